#pragma once
// The one table of text encodings: the platform's encoding numbers, their names,
// their IANA charset names and their converters; strict conversion and detection.

#include "kit/CharacterBytes.h"
#include "kit/Error.h"
#include "kit/Types.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>
#include <algorithm>
#include <optional>

namespace kit {

inline constexpr StringEncoding ASCIIStringEncoding = 1;
inline constexpr StringEncoding NEXTSTEPStringEncoding = 2;
inline constexpr StringEncoding JapaneseEUCStringEncoding = 3;
inline constexpr StringEncoding UTF8StringEncoding = 4;
inline constexpr StringEncoding ISOLatin1StringEncoding = 5;
inline constexpr StringEncoding SymbolStringEncoding = 6;
inline constexpr StringEncoding NonLossyASCIIStringEncoding = 7;
inline constexpr StringEncoding ShiftJISStringEncoding = 8;
inline constexpr StringEncoding ISOLatin2StringEncoding = 9;
/// UTF-16 in the machine's byte order, written with a byte-order mark.
inline constexpr StringEncoding UTF16StringEncoding = 10;
inline constexpr StringEncoding UnicodeStringEncoding = 10;
inline constexpr StringEncoding WindowsCP1251StringEncoding = 11;
inline constexpr StringEncoding WindowsCP1252StringEncoding = 12;
inline constexpr StringEncoding WindowsCP1253StringEncoding = 13;
inline constexpr StringEncoding WindowsCP1254StringEncoding = 14;
inline constexpr StringEncoding WindowsCP1250StringEncoding = 15;
inline constexpr StringEncoding ISO2022JPStringEncoding = 21;
inline constexpr StringEncoding MacOSRomanStringEncoding = 30;
inline constexpr StringEncoding UTF16BigEndianStringEncoding = 0x90000100ULL;
inline constexpr StringEncoding UTF16LittleEndianStringEncoding = 0x94000100ULL;
inline constexpr StringEncoding UTF32StringEncoding = 0x8c000100ULL;
inline constexpr StringEncoding UTF32BigEndianStringEncoding = 0x98000100ULL;
inline constexpr StringEncoding UTF32LittleEndianStringEncoding = 0x9c000100ULL;

/// A few converted platform (CF) encodings that callers name directly.
inline constexpr StringEncoding ISOLatin9StringEncoding = 0x8000020FULL;
inline constexpr StringEncoding KOI8RStringEncoding = 0x80000A02ULL;
inline constexpr StringEncoding Big5StringEncoding = 0x80000A03ULL;
inline constexpr StringEncoding GB18030StringEncoding = 0x80000632ULL;
inline constexpr StringEncoding KoreanEUCStringEncoding = 0x80000940ULL;

/// The platform's core-level encoding values (32-bit) and the conversion to and
/// from our numbers; 0xFFFFFFFF is "invalid". Used where the core values order
/// or name encodings (0x0600 ASCII, 0x0100 UTF-16, 0x08000100 UTF-8).
using CoreStringEncoding = quint32;
inline constexpr CoreStringEncoding InvalidCoreStringEncoding = 0xFFFFFFFFU;
StringEncoding stringEncodingFromCore(CoreStringEncoding core);
CoreStringEncoding coreStringEncoding(StringEncoding encoding);
/// The script group of an encoding (its most compatible Mac encoding, 0x0100 for Unicode).
CoreStringEncoding mostCompatibleMacStringEncoding(CoreStringEncoding core);

/// The display name ("Unicode (UTF-8)", "Western (ISO Latin 1)" ...); empty when unknown.
QString localizedNameOfStringEncoding(StringEncoding encoding);
/// Every encoding the converters support: ASCII first, then Unicode, then grouped by script.
QList<StringEncoding> availableStringEncodings();
bool isKnownStringEncoding(StringEncoding encoding);

/// The room a text of this length keeps free on each side of it (a text read in, a
/// text built anew by an edit): an editor's first edits of a large text, a gap opened
/// anywhere, then fill it instead of copying the whole text.
inline qsizetype editingRoomFor(qsizetype length) { return std::min<qsizetype>(length / 16, 64 * 1024); }

/// Decodes strictly: invalid or unmappable bytes fail with an error that names
/// the encoding and the byte offset. A leading byte-order mark of a Unicode
/// encoding is dropped.
std::optional<QString> decodeString(const QByteArray& data, StringEncoding encoding, kit::Error* error = nullptr);
/// Decodes, each sequence of bytes the encoding does not read becoming a replacement
/// character (U+FFFD); invalid gets one entry per replacement character of the text,
/// in order: the bytes it stands for, or nothing where the bytes held that character.
/// nullopt only for an unknown encoding.
std::optional<QString> decodeStringLeniently(const QByteArray& data, StringEncoding encoding,
                                             QList<QByteArray>* invalid = nullptr);
/// Encodes; characters the encoding cannot hold fail unless allowLossy (then
/// they become '?'). UTF-16 (10) and UTF-32 write a byte-order mark.
std::optional<QByteArray> encodeString(const QString& text, StringEncoding encoding, bool allowLossy = false,
                                       kit::Error* error = nullptr);
bool canEncodeString(const QString& text, StringEncoding encoding);

/// The byte-order mark the data starts with (UTF-8, UTF-16 or UTF-32, either
/// order); empty when none.
QByteArray byteOrderMarkOfData(const QByteArray& data);
/// Encodes as encodeString, but when `mark` (a file's byte-order mark) belongs to
/// the encoding, the bytes start with that same mark and follow its byte order: a
/// file saved unchanged keeps its bytes.
std::optional<QByteArray> encodeStringWithByteOrderMark(const QString& text, StringEncoding encoding,
                                                        const QByteArray& mark, kit::Error* error = nullptr);

/// Encodes as encodeStringWithByteOrderMark, but when the text has as many replacement
/// characters as `invalid` has entries (as decodeStringLeniently gave them), each is
/// written as the bytes its entry holds: a page read with faulty bytes and saved
/// unchanged keeps its bytes.
std::optional<QByteArray> encodeStringKeepingInvalidBytes(const QString& text, StringEncoding encoding,
                                                          const QByteArray& mark, const QList<QByteArray>& invalid,
                                                          kit::Error* error = nullptr);

/// Encodes as encodeStringWithByteOrderMark, but each replacement character at a place
/// `bytes` names is written as the bytes given there (a character there that is not a
/// replacement character any more is encoded as it is): the faulty bytes a page was read
/// with stay with their characters through any edit.
std::optional<QByteArray> encodeStringWithCharacterBytes(QStringView text, StringEncoding encoding,
                                                         const QByteArray& mark, const CharacterBytes& bytes,
                                                         kit::Error* error = nullptr);

/// The same for the text `before` followed by `after` (a buffer's two sides of its
/// typing gap): UTF-8, the common case, is encoded side by side, without a copy of the
/// whole text first; other encodings join the sides.
std::optional<QByteArray> encodeStringPartsKeepingInvalidBytes(QStringView before, QStringView after,
                                                               StringEncoding encoding, const QByteArray& mark,
                                                               const QList<QByteArray>& invalid,
                                                               kit::Error* error = nullptr);

/// Where a text names its encoding: an XML declaration, a CSS "@charset" at its start,
/// or an HTML <meta charset> or http-equiv Content-Type within its first 1,024 bytes.
/// A name a script or a template writes in when it serves the page ("<?php bloginfo(
/// 'charset' ); ?>", "{{ charset }}", an SSI echo) is no declaration of the file's: it
/// is passed by, as browsers pass by a name they do not know.
struct EncodingDeclaration {
    QString name;                       ///< as written; empty when the text declares none
    qsizetype position = -1;            ///< where the name starts in the bytes
    StringEncoding encoding = NoEncoding; ///< the encoding of that name; NoEncoding when unknown
};
EncodingDeclaration encodingDeclaration(const QByteArray& data);
/// The encoding a text declares of itself: an XML declaration, a CSS "@charset" at
/// its start, or an HTML <meta charset> or http-equiv Content-Type within its
/// first 1,024 bytes. NoEncoding when it declares none or names one that is not
/// known; declaredName gets the name as written (empty when none, and for a name a
/// script or a template writes in: see encodingDeclaration).
StringEncoding declaredStringEncoding(const QByteArray& data, QString* declaredName = nullptr);
/// Byte-order mark, then the text's own declaration (its name read as browsers read
/// it), then strict UTF-8 (pure ASCII answers ASCII), then the most plausible reading
/// among the encodings of the web's list, then among the others; NoEncoding when
/// nothing fits.
/// A page its declared encoding does not read cleanly is still in it, faulty bytes and
/// all, whatever their share; but for a page that is whole UTF-8, or one fewer of whose
/// characters beyond ASCII read in the declaration than not (at least one of them, but
/// in UTF-8) and that an encoding of the web's list reads cleanly: it is in that one,
/// and passedOverDeclaration gets the declared name (also for a name that names no
/// known encoding). A name written by a script or a template ("<?php ... ?>",
/// "{{ charset }}") declares nothing.
/// An undeclared page is UTF-8 with faults when its whole UTF-8 sequences are at least
/// as many as its faulty ones, when only its last character was cut off, or when a
/// character or two cut short are its only faults and no encoding reads it as telling
/// text.
/// withInvalidBytes, when given, is set for a page in an encoding with faulty bytes,
/// to be read with decodeStringLeniently; without it, a declaration that does not read
/// the page is passed over.
StringEncoding detectStringEncoding(const QByteArray& data, bool* hadByteOrderMark = nullptr,
                                    QString* passedOverDeclaration = nullptr, bool* withInvalidBytes = nullptr);

/// What in a text shows it was read in the wrong encoding, counted: characters no
/// text holds (controls, replacement characters, unassigned code points), a capital
/// right after a small letter (and, weighing less, capitals after capitals), a symbol
/// against a word's letters, letters of two scripts
/// together, letters that the alphabet of no one language holds with the others,
/// and characters text hardly holds (box drawing, half-width kana).
struct TextOddities {
    qsizetype noText = 0;
    qsizetype caseBreaks = 0;
    qsizetype symbolsInWords = 0;
    qsizetype scriptBreaks = 0;
    qsizetype foreignLetters = 0;
    qsizetype rareCharacters = 0;
    qsizetype capitalsInWords = 0;
    /// The oddities weighed together; 0 for a text with none.
    double weight() const;
};
TextOddities textOddities(QStringView text);

/// The bytes a reading is chosen for: wide (zeros among them: UTF-16 or UTF-32
/// without a mark), seven-bit with shifts (ISO 2022, HZ), or eight-bit.
enum class ReadingKind { Wide, SevenBit, EightBit };
/// The encodings of that kind that read the bytes, the most plausible reading first:
/// the one with the fewest oddities; among equals the detector's guess where its text
/// differs (Romanian in cedilla or in comma letters is one text), else the commonest
/// encoding. Encodings that give the same text follow each other,
/// commonest first.
/// A short page (few characters beyond ASCII) gives the commonest encoding of the web
/// the benefit of the doubt over a reading only a little less odd.
QList<StringEncoding> plausibleReadings(const QByteArray& sample, StringEncoding guess, ReadingKind kind);
/// The same readings, in the same order, with what they were weighed by.
struct WeighedReading {
    StringEncoding encoding = NoEncoding;
    double weight = 0;          ///< TextOddities::weight() of the reading
    qsizetype beyondAscii = 0;  ///< its characters beyond ASCII
    qsizetype noText = 0;       ///< its characters no text holds (controls ...)
};
QList<WeighedReading> weighedReadings(const QByteArray& sample, StringEncoding guess, ReadingKind kind);

/// UTF-16 without a byte-order mark, told by the zero in every other byte of text in
/// Latin scripts: its byte order, or NoEncoding.
StringEncoding unmarkedUtf16Encoding(const QByteArray& data);

/// The encoding a label of the web platform's encoding list names, as browsers read
/// it ("latin1", "iso-8859-1" and "ascii" are Windows Latin 1, "tis-620" Windows Thai,
/// "gb2312" GBK ...); case and blanks around it do not count. A name outside that list
/// is looked up as an IANA charset name. NoEncoding when unknown.
StringEncoding encodingForWebLabel(const QString& label);
/// Whether the web platform's encoding list holds the encoding: the encodings pages are
/// written in. The DOS code pages (but one), most Mac ones, EBCDIC and the rarer
/// forms are outside it.
bool isWebEncoding(StringEncoding encoding);

/// The IANA charset name ("utf-8", "iso-8859-1", "shift_jis" ...); empty when none.
QString ianaCharsetName(StringEncoding encoding);
/// Case-insensitive, aliases included; NoEncoding when unknown.
StringEncoding encodingForIANACharsetName(const QString& name);

/// The converter name used for the encoding; empty when unknown.
QString converterNameOfStringEncoding(StringEncoding encoding);

} // namespace kit
