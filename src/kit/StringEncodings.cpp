#include "kit/StringEncodings.h"

#include <QHash>
#include <QStringEncoder>
#include <QMutex>
#include <QSysInfo>
#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ucnv_err.h>
#include <unicode/udata.h>
#include <uchardet/uchardet.h>

namespace kit {

namespace {

// Script groups (the most compatible Mac encoding of each row).
enum : CoreStringEncoding {
    MacRoman = 0x00,
    MacJapanese = 0x01,
    MacChineseTrad = 0x02,
    MacKorean = 0x03,
    MacArabic = 0x04,
    MacHebrew = 0x05,
    MacGreek = 0x06,
    MacCyrillic = 0x07,
    MacThai = 0x15,
    MacChineseSimp = 0x19,
    MacCentralEurRoman = 0x1D,
    MacVietnamese = 0x1E,
    MacTurkish = 0x23,
    MacIcelandic = 0x25,
    MacRomanian = 0x26,
    MacUkrainian = 0x98,
    UnicodeGroup = 0x100,
};

struct EncodingRow {
    StringEncoding number;     // our persisted number
    CoreStringEncoding core;   // the core-level value
    const char* converter;     // ICU converter name
    const char* iana;          // IANA charset name
    const char* name;          // display name
    CoreStringEncoding group;  // script group, for ordering
    bool listed = true;        // offered in lists (false: accepted but a duplicate of another row)
};

// The one table. Rows whose converter ICU lacks are dropped at first use.
const EncodingRow Rows[] = {
    {1, 0x0600, "US-ASCII", "us-ascii", "Western (ASCII)", MacRoman},
    {3, 0x0920, "EUC-JP", "euc-jp", "Japanese (EUC)", MacJapanese},
    {4, 0x08000100, "UTF-8", "utf-8", "Unicode (UTF-8)", UnicodeGroup},
    {5, 0x0201, "ISO-8859-1", "iso-8859-1", "Western (ISO Latin 1)", MacRoman},
    {8, 0x0420, "Shift_JIS", "shift_jis", "Japanese (Shift JIS)", MacJapanese},
    {9, 0x0202, "ISO-8859-2", "iso-8859-2", "Central European (ISO Latin 2)", MacCentralEurRoman},
    {10, 0x0100, "UTF-16", "utf-16", "Unicode (UTF-16)", UnicodeGroup},
    {11, 0x0502, "windows-1251", "windows-1251", "Cyrillic (Windows)", MacCyrillic},
    {12, 0x0500, "windows-1252", "windows-1252", "Western (Windows Latin 1)", MacRoman},
    {13, 0x0503, "windows-1253", "windows-1253", "Greek (Windows)", MacGreek},
    {14, 0x0504, "windows-1254", "windows-1254", "Turkish (Windows Latin 5)", MacTurkish},
    {15, 0x0501, "windows-1250", "windows-1250", "Central European (Windows Latin 2)", MacCentralEurRoman},
    {21, 0x0820, "ISO-2022-JP", "iso-2022-jp", "Japanese (ISO 2022-JP)", MacJapanese},
    {30, 0x0000, "macintosh", "macintosh", "Western (Mac OS Roman)", MacRoman},
    {0x90000100ULL, 0x10000100, "UTF-16BE", "utf-16be", "Unicode (UTF-16BE)", UnicodeGroup},
    {0x94000100ULL, 0x14000100, "UTF-16LE", "utf-16le", "Unicode (UTF-16LE)", UnicodeGroup},
    {0x8c000100ULL, 0x0c000100, "UTF-32", "utf-32", "Unicode (UTF-32)", UnicodeGroup},
    {0x98000100ULL, 0x18000100, "UTF-32BE", "utf-32be", "Unicode (UTF-32BE)", UnicodeGroup},
    {0x9c000100ULL, 0x1c000100, "UTF-32LE", "utf-32le", "Unicode (UTF-32LE)", UnicodeGroup},
    // Mac OS script encodings that the converters know.
    {0x80000006ULL, 0x0006, "x-mac-greek", "x-mac-greek", "Greek (Mac OS)", MacGreek},
    {0x80000007ULL, 0x0007, "x-mac-cyrillic", "x-mac-cyrillic", "Cyrillic (Mac OS)", MacCyrillic},
    {0x8000001DULL, 0x001D, "x-mac-centraleurroman", "x-mac-centraleurroman", "Central European (Mac OS)", MacCentralEurRoman},
    {0x80000023ULL, 0x0023, "x-mac-turkish", "x-mac-turkish", "Turkish (Mac OS)", MacTurkish},
    // ISO 8859.
    {0x80000203ULL, 0x0203, "ISO-8859-3", "iso-8859-3", "Western (ISO Latin 3)", MacRoman},
    {0x80000204ULL, 0x0204, "ISO-8859-4", "iso-8859-4", "Central European (ISO Latin 4)", MacCentralEurRoman},
    {0x80000205ULL, 0x0205, "ISO-8859-5", "iso-8859-5", "Cyrillic (ISO 8859-5)", MacCyrillic},
    {0x80000206ULL, 0x0206, "ISO-8859-6", "iso-8859-6", "Arabic (ISO 8859-6)", MacArabic},
    {0x80000207ULL, 0x0207, "ISO-8859-7", "iso-8859-7", "Greek (ISO 8859-7)", MacGreek},
    {0x80000208ULL, 0x0208, "ISO-8859-8", "iso-8859-8", "Hebrew (ISO 8859-8)", MacHebrew},
    {0x80000209ULL, 0x0209, "ISO-8859-9", "iso-8859-9", "Turkish (ISO Latin 5)", MacTurkish},
    {0x8000020AULL, 0x020A, "ISO-8859-10", "iso-8859-10", "Nordic (ISO Latin 6)", MacRoman},
    {0x8000020BULL, 0x020B, "ISO-8859-11", "iso-8859-11", "Thai (ISO 8859-11)", MacThai},
    {0x8000020DULL, 0x020D, "ISO-8859-13", "iso-8859-13", "Baltic (ISO Latin 7)", MacCentralEurRoman},
    {0x8000020EULL, 0x020E, "ISO-8859-14", "iso-8859-14", "Celtic (ISO Latin 8)", MacRoman},
    {0x8000020FULL, 0x020F, "ISO-8859-15", "iso-8859-15", "Western (ISO Latin 9)", MacRoman},
    {0x80000210ULL, 0x0210, "ISO-8859-16", "iso-8859-16", "Romanian (ISO Latin 10)", MacRomanian},
    // DOS code pages.
    {0x80000400ULL, 0x0400, "IBM437", "cp437", "Latin-US (DOS)", MacRoman},
    {0x80000405ULL, 0x0405, "ibm-737", "ibm737", "Greek (DOS)", MacGreek},
    {0x80000406ULL, 0x0406, "IBM775", "ibm775", "Baltic (DOS)", MacCentralEurRoman},
    {0x80000410ULL, 0x0410, "IBM850", "ibm850", "Western (DOS Latin 1)", MacRoman},
    {0x80000412ULL, 0x0412, "IBM852", "ibm852", "Central European (DOS Latin 2)", MacCentralEurRoman},
    {0x80000413ULL, 0x0413, "IBM855", "ibm855", "Cyrillic (DOS)", MacCyrillic},
    {0x80000414ULL, 0x0414, "IBM857", "ibm857", "Turkish (DOS)", MacTurkish},
    {0x80000415ULL, 0x0415, "IBM860", "ibm860", "Portuguese (DOS)", MacRoman},
    {0x80000416ULL, 0x0416, "IBM861", "ibm861", "Icelandic (DOS)", MacIcelandic},
    {0x80000417ULL, 0x0417, "IBM862", "ibm862", "Hebrew (DOS)", MacHebrew},
    {0x80000418ULL, 0x0418, "IBM863", "ibm863", "Canadian French (DOS)", MacRoman},
    {0x80000419ULL, 0x0419, "IBM864", "ibm864", "Arabic (DOS)", MacArabic},
    {0x8000041AULL, 0x041A, "IBM865", "ibm865", "Nordic (DOS)", MacRoman},
    {0x8000041BULL, 0x041B, "IBM866", "ibm866", "Russian (DOS)", MacCyrillic},
    {0x8000041CULL, 0x041C, "IBM869", "ibm869", "Greek (DOS Greek 2)", MacGreek},
    {0x8000041DULL, 0x041D, "windows-874", "windows-874", "Thai (Windows, DOS)", MacThai},
    {0x80000421ULL, 0x0421, "windows-936", "gbk", "Simplified Chinese (Windows, DOS)", MacChineseSimp},
    {0x80000422ULL, 0x0422, "windows-949", "ks_c_5601-1987", "Korean (Windows, DOS)", MacKorean},
    {0x80000423ULL, 0x0423, "windows-950", "cp950", "Traditional Chinese (Windows, DOS)", MacChineseTrad},
    // Windows code pages.
    {0x80000505ULL, 0x0505, "windows-1255", "windows-1255", "Hebrew (Windows)", MacHebrew},
    {0x80000506ULL, 0x0506, "windows-1256", "windows-1256", "Arabic (Windows)", MacArabic},
    {0x80000507ULL, 0x0507, "windows-1257", "windows-1257", "Baltic (Windows)", MacCentralEurRoman},
    {0x80000508ULL, 0x0508, "windows-1258", "windows-1258", "Vietnamese (Windows)", MacVietnamese},
    // East Asian.
    {0x80000632ULL, 0x0632, "GB18030", "gb18030", "Chinese (GB 18030)", MacChineseSimp},
    {0x80000821ULL, 0x0821, "ISO-2022-JP-2", "iso-2022-jp-2", "Japanese (ISO 2022-JP-2)", MacJapanese},
    {0x80000822ULL, 0x0822, "ISO-2022-JP-1", "iso-2022-jp-1", "Japanese (ISO 2022-JP-1)", MacJapanese},
    {0x80000830ULL, 0x0830, "ISO-2022-CN", "iso-2022-cn", "Chinese (ISO 2022-CN)", MacChineseSimp},
    {0x80000840ULL, 0x0840, "ISO-2022-KR", "iso-2022-kr", "Korean (ISO 2022-KR)", MacKorean},
    {0x80000930ULL, 0x0930, "GB2312", "gb2312", "Simplified Chinese (GB 2312)", MacChineseSimp},
    {0x80000931ULL, 0x0931, "EUC-TW", "euc-tw", "Traditional Chinese (EUC)", MacChineseTrad},
    {0x80000940ULL, 0x0940, "EUC-KR", "euc-kr", "Korean (EUC)", MacKorean},
    {0x80000A01ULL, 0x0A01, "Shift_JIS", "shift_jis", "Japanese (Shift JIS)", MacJapanese, false},
    {0x80000A02ULL, 0x0A02, "KOI8-R", "koi8-r", "Cyrillic (KOI8-R)", MacCyrillic},
    {0x80000A03ULL, 0x0A03, "Big5", "big5", "Traditional Chinese (Big 5)", MacChineseTrad},
    {0x80000A05ULL, 0x0A05, "HZ-GB-2312", "hz-gb-2312", "Simplified Chinese (HZ GB 2312)", MacChineseSimp},
    {0x80000A06ULL, 0x0A06, "Big5-HKSCS", "big5-hkscs", "Traditional Chinese (Big 5 HKSCS)", MacChineseTrad},
    {0x80000A08ULL, 0x0A08, "KOI8-U", "koi8-u", "Ukrainian (KOI8-U)", MacUkrainian},
    {0x80000C02ULL, 0x0C02, "ibm-37", "ibm037", "Western (EBCDIC Latin 1)", MacRoman},
};

// Extra IANA names (and the names the detector reports) for some rows.
struct Alias {
    const char* name;
    StringEncoding number;
};
const Alias Aliases[] = {
    {"ascii", 1},        {"ansi_x3.4-1968", 1}, {"utf8", 4},           {"latin1", 5},
    {"l1", 5},           {"iso_8859-1", 5},     {"cp1252", 12},        {"x-sjis", 8},
    {"sjis", 8},         {"cp932", 8},          {"windows-31j", 8},    {"ms_kanji", 8},
    {"x-euc-jp", 3},     {"ucs-2", 10},         {"mac", 30},           {"x-mac-roman", 30},
    {"cp1251", 11},      {"cp1250", 15},        {"cp1253", 13},        {"cp1254", 14},
    {"latin2", 9},       {"euc-cn", 0x80000930ULL}, {"x-euc-tw", 0x80000931ULL},
    {"cp866", 0x8000041BULL}, {"ibm866", 0x8000041BULL}, {"ibm437", 0x80000400ULL},
    {"ibm855", 0x80000413ULL}, {"cp850", 0x80000410ULL}, {"cp852", 0x80000412ULL},
    {"iso-8859-8-i", 0x80000208ULL}, {"tis-620", 0x8000041DULL}, {"cp874", 0x8000041DULL},
    {"cp936", 0x80000421ULL}, {"cp949", 0x80000422ULL}, {"uhc", 0x80000422ULL},
    {"big5", 0x80000A03ULL}, {"latin9", 0x8000020FULL},
    {"mac-centraleurope", 0x8000001DULL}, {"mac-cyrillic", 0x80000007ULL},
    {"x-mac-cyrillic", 0x80000007ULL}, {"maccyrillic", 0x80000007ULL}, {"ucs-4", 0x8c000100ULL},
};

struct Table {
    std::vector<const EncodingRow*> available; // rows with a working converter
    QHash<StringEncoding, const EncodingRow*> byNumber;
    QHash<CoreStringEncoding, const EncodingRow*> byCore;
    QHash<QString, StringEncoding> byIana;      // lower case
    QHash<QString, StringEncoding> byCanonical; // ICU canonical converter names
    QList<StringEncoding> ordered;
};

// Whether ICU has the converter, and ICU's own name of it, without opening it: an opened
// converter loads its tables (ISO-2022 those of several), and ICU keeps them for the life
// of the program, so opening every encoding of the table to see which work held 2 MB of
// ICU's data from the first file read on. A converter of tables is an item of that data;
// those worked out by rule are built into the library.
bool converterWorks(const char* name, QString* canonical)
{
    UErrorCode status = U_ZERO_ERROR;
    const char* own = ucnv_getAlias(name, 0, &status);
    if (U_FAILURE(status) || !own || !*own)
        return false;
    static constexpr std::string_view ByRule[] = {"UTF-8", "UTF-16", "UTF-16BE", "UTF-16LE", "UTF-32",
        "UTF-32BE", "UTF-32LE", "UTF-7", "CESU-8", "SCSU", "BOCU-1", "US-ASCII", "ISO-8859-1", "ISO_2022",
        "HZ", "IMAP-mailbox", "LMBCS-1", "ISCII", "x11-compound-text"};
    const std::string_view ownName(own);
    const std::string_view kind = ownName.substr(0, ownName.find(','));
    bool works = std::find(std::begin(ByRule), std::end(ByRule), kind) != std::end(ByRule);
    if (!works) {
        UDataMemory* data = udata_open(nullptr, "cnv", own, &status);
        works = U_SUCCESS(status) && data;
        if (data)
            udata_close(data);
    }
    if (works && canonical)
        *canonical = QString::fromLatin1(own);
    return works;
}

// ISO 8859-16 (Romanian, with the comma letters) from 0xA0 on, for ICU builds without
// its table; below 0xA0 it is ISO 8859-1. Every byte reads.
constexpr const char* BuiltInIso885916 = "ISO-8859-16";
const char16_t Iso885916FromA0[96] = {
    0x00A0, 0x0104, 0x0105, 0x0141, 0x20AC, 0x201E, 0x0160, 0x00A7, 0x0161, 0x00A9, 0x0218, 0x00AB, 0x0179, 0x00AD, 0x017A, 0x017B,
    0x00B0, 0x00B1, 0x010C, 0x0142, 0x017D, 0x201D, 0x00B6, 0x00B7, 0x017E, 0x010D, 0x0219, 0x00BB, 0x0152, 0x0153, 0x0178, 0x017C,
    0x00C0, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0106, 0x00C6, 0x00C7, 0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,
    0x0110, 0x0143, 0x00D2, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x015A, 0x0170, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x0118, 0x021A, 0x00DF,
    0x00E0, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x0107, 0x00E6, 0x00E7, 0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,
    0x0111, 0x0144, 0x00F2, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x015B, 0x0171, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x0119, 0x021B, 0x00FF,
};

// Whether the row is converted by the table above rather than by ICU.
bool isBuiltInTable(const EncodingRow* row)
{
    static const bool iso885916Missing = !converterWorks(BuiltInIso885916, nullptr);
    return row && iso885916Missing && std::strcmp(row->converter, BuiltInIso885916) == 0;
}

QString decodeBuiltInTable(const QByteArray& data)
{
    QString out(data.size(), Qt::Uninitialized);
    QChar* to = out.data();
    for (const char byte : data) {
        const uchar b = uchar(byte);
        *to++ = QChar(b < 0xA0 ? char16_t(b) : Iso885916FromA0[b - 0xA0]);
    }
    return out;
}

// The bytes of the text; the index of the first character the table lacks when there
// is one and lossy is not allowed (then it is written as '?').
std::optional<QByteArray> encodeBuiltInTable(const QString& text, bool allowLossy, qsizetype* badIndex)
{
    static const QHash<char16_t, char> bytes = [] {
        QHash<char16_t, char> h;
        for (int i = 0; i < 96; ++i)
            h.insert(Iso885916FromA0[i], char(0xA0 + i));
        return h;
    }();
    QByteArray out(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < 0xA0) {
            out[i] = char(c);
            continue;
        }
        const auto it = bytes.constFind(c);
        if (it != bytes.constEnd()) {
            out[i] = it.value();
        } else if (allowLossy) {
            out[i] = '?';
        } else {
            *badIndex = i;
            return std::nullopt;
        }
    }
    return out;
}

// The order of the encoding lists: ASCII first, then the Unicode forms, then by
// script group and value.
bool comesBefore(const EncodingRow* x, const EncodingRow* y)
{
    const CoreStringEncoding a = x->core, b = y->core;
    if (a == b)
        return false;
    if (a == 0x0600)
        return true;
    if (b == 0x0600)
        return false;
    const CoreStringEncoding ma = x->group, mb = y->group;
    if (ma == UnicodeGroup || mb == UnicodeGroup) {
        if (ma == mb)
            return a < b;
        return ma == UnicodeGroup;
    }
    if (ma != mb)
        return ma < mb;
    return a < b;
}

const Table& table()
{
    static const Table t = [] {
        Table t;
        for (const EncodingRow& row : Rows) {
            QString canonical;
            if (!converterWorks(row.converter, &canonical) && !isBuiltInTable(&row))
                continue;
            t.available.push_back(&row);
            t.byNumber.insert(row.number, &row);
            if (!t.byCore.contains(row.core) || row.listed)
                t.byCore.insert(row.core, &row);
            const QString iana = QString::fromLatin1(row.iana).toLower();
            if (!t.byIana.contains(iana) || row.listed)
                t.byIana.insert(iana, row.number);
            if (!canonical.isEmpty() && (!t.byCanonical.contains(canonical) || row.listed))
                t.byCanonical.insert(canonical, row.number);
        }
        for (const Alias& alias : Aliases)
            if (t.byNumber.contains(alias.number))
                t.byIana.insert(QString::fromLatin1(alias.name), alias.number);
        std::vector<const EncodingRow*> listed;
        for (const EncodingRow* row : t.available)
            if (row->listed)
                listed.push_back(row);
        std::stable_sort(listed.begin(), listed.end(), comesBefore);
        for (const EncodingRow* row : listed)
            t.ordered.append(row->number);
        return t;
    }();
    return t;
}

const EncodingRow* rowFor(StringEncoding encoding)
{
    const Table& t = table();
    if (const EncodingRow* row = t.byNumber.value(encoding))
        return row;
    // A converted core value whose encoding has a number of its own (0x80000201 is 5).
    if ((encoding & 0xFFFFFFFF00000000ULL) == 0 && (encoding & 0x80000000ULL) && encoding != NoEncoding)
        return t.byCore.value(CoreStringEncoding(encoding & 0x7FFFFFFFULL));
    return nullptr;
}

Error unknownEncodingError(StringEncoding encoding, bool writing = false)
{
    QVariantMap info;
    info[StringEncodingErrorKey] = QVariant::fromValue<qulonglong>(encoding);
    info[LocalizedDescriptionKey] = QStringLiteral("The text encoding %1 (0x%2) is not known.")
                                        .arg(encoding)
                                        .arg(encoding, 0, 16);
    return Error(ErrorDomainCocoa, writing ? FileWriteInapplicableStringEncodingError : FileReadInapplicableStringEncodingError, info);
}

struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

Converter openConverter(const EncodingRow* row)
{
    UErrorCode status = U_ZERO_ERROR;
    Converter cnv(ucnv_open(row->converter, &status));
    if (U_FAILURE(status))
        return nullptr;
    return cnv;
}

bool isUnicodeRow(const EncodingRow* row) { return row->group == UnicodeGroup; }

bool hostIsLittleEndian() { return QSysInfo::ByteOrder == QSysInfo::LittleEndian; }

// Converts the bytes from `source` on into `out` from unit `written` on, growing `out`
// as the converter asks; `beforeEachCall` runs where `out` may have moved. Gives the
// converter's status, leaves `source` after the last byte read and `written` after the
// last unit written.
template <typename BeforeEachCall>
UErrorCode convertInto(UConverter* cnv, const QByteArray& data, const char*& source, QString& out, qsizetype& written,
                       BeforeEachCall beforeEachCall)
{
    const char* const sourceLimit = data.constData() + data.size();
    for (;;) {
        beforeEachCall();
        UChar* target = reinterpret_cast<UChar*>(out.data()) + written;
        UChar* const targetLimit = reinterpret_cast<UChar*>(out.data()) + out.size();
        UErrorCode status = U_ZERO_ERROR;
        ucnv_toUnicode(cnv, &target, targetLimit, &source, sourceLimit, nullptr, true, &status);
        written = target - reinterpret_cast<UChar*>(out.data());
        if (status != U_BUFFER_OVERFLOW_ERROR)
            return status;
        out.resize(out.size() * 2 + 16);
    }
}

} // namespace

StringEncoding stringEncodingFromCore(CoreStringEncoding core)
{
    if (core == InvalidCoreStringEncoding)
        return NoEncoding;
    if (const EncodingRow* row = table().byCore.value(core))
        return row->number;
    return 0x80000000ULL | core;
}

CoreStringEncoding coreStringEncoding(StringEncoding encoding)
{
    if (const EncodingRow* row = rowFor(encoding))
        return row->core;
    if (encoding != NoEncoding && (encoding & 0x80000000ULL) && encoding <= 0xFFFFFFFFULL)
        return CoreStringEncoding(encoding & 0x7FFFFFFFULL);
    return InvalidCoreStringEncoding;
}

CoreStringEncoding mostCompatibleMacStringEncoding(CoreStringEncoding core)
{
    if (const EncodingRow* row = table().byCore.value(core))
        return row->group;
    return InvalidCoreStringEncoding;
}

QString localizedNameOfStringEncoding(StringEncoding encoding)
{
    if (const EncodingRow* row = rowFor(encoding))
        return QString::fromUtf8(row->name);
    return {};
}

QList<StringEncoding> availableStringEncodings() { return table().ordered; }

bool isKnownStringEncoding(StringEncoding encoding) { return rowFor(encoding) != nullptr; }

QString converterNameOfStringEncoding(StringEncoding encoding)
{
    if (const EncodingRow* row = rowFor(encoding))
        return QString::fromLatin1(row->converter);
    return {};
}

QString ianaCharsetName(StringEncoding encoding)
{
    if (const EncodingRow* row = rowFor(encoding))
        return QString::fromLatin1(row->iana);
    return {};
}

StringEncoding encodingForIANACharsetName(const QString& name)
{
    const QString key = name.trimmed().toLower();
    if (key.isEmpty())
        return NoEncoding;
    const Table& t = table();
    auto it = t.byIana.constFind(key);
    if (it != t.byIana.constEnd())
        return it.value();
    // Fall back on the converters' own alias lists.
    QString canonical;
    const QByteArray latin = key.toLatin1();
    if (converterWorks(latin.constData(), &canonical))
        return t.byCanonical.value(canonical, NoEncoding);
    return NoEncoding;
}

namespace {

// The web platform's encoding list: each encoding with the labels pages name it by.
// The labels of its "replacement" encoding (HZ, ISO 2022 CN and KR) and
// "x-user-defined" are left to the IANA names.
struct WebEncoding {
    StringEncoding encoding;
    const char* labels; // separated by spaces
};
const WebEncoding WebEncodings[] = {
    {UTF8StringEncoding, "unicode-1-1-utf-8 unicode11utf8 unicode20utf8 utf-8 utf8 x-unicode20utf8"},
    {0x8000041BULL, "866 cp866 csibm866 ibm866"},
    {ISOLatin2StringEncoding, "csisolatin2 iso-8859-2 iso-ir-101 iso8859-2 iso88592 iso_8859-2 iso_8859-2:1987 l2 latin2"},
    {0x80000203ULL, "csisolatin3 iso-8859-3 iso-ir-109 iso8859-3 iso88593 iso_8859-3 iso_8859-3:1988 l3 latin3"},
    {0x80000204ULL, "csisolatin4 iso-8859-4 iso-ir-110 iso8859-4 iso88594 iso_8859-4 iso_8859-4:1988 l4 latin4"},
    {0x80000205ULL, "csisolatincyrillic cyrillic iso-8859-5 iso-ir-144 iso8859-5 iso88595 iso_8859-5 iso_8859-5:1988"},
    {0x80000206ULL, "arabic asmo-708 csiso88596e csiso88596i csisolatinarabic ecma-114 iso-8859-6 iso-8859-6-e "
                    "iso-8859-6-i iso-ir-127 iso8859-6 iso88596 iso_8859-6 iso_8859-6:1987"},
    {0x80000207ULL, "csisolatingreek ecma-118 elot_928 greek greek8 iso-8859-7 iso-ir-126 iso8859-7 iso88597 "
                    "iso_8859-7 iso_8859-7:1987 sun_eu_greek"},
    // ISO 8859-8 and its logical order ("-i") read alike in an editor.
    {0x80000208ULL, "csiso88598e csisolatinhebrew hebrew iso-8859-8 iso-8859-8-e iso-ir-138 iso8859-8 iso88598 "
                    "iso_8859-8 iso_8859-8:1988 visual csiso88598i iso-8859-8-i logical"},
    {0x8000020AULL, "csisolatin6 iso-8859-10 iso-ir-157 iso8859-10 iso885910 l6 latin6"},
    {0x8000020DULL, "iso-8859-13 iso8859-13 iso885913"},
    {0x8000020EULL, "iso-8859-14 iso8859-14 iso885914"},
    {ISOLatin9StringEncoding, "csisolatin9 iso-8859-15 iso8859-15 iso885915 iso_8859-15 l9"},
    {0x80000210ULL, "iso-8859-16"},
    {KOI8RStringEncoding, "cskoi8r koi koi8 koi8-r koi8_r"},
    {0x80000A08ULL, "koi8-ru koi8-u"},
    {MacOSRomanStringEncoding, "csmacintosh mac macintosh x-mac-roman"},
    {0x8000041DULL, "dos-874 iso-8859-11 iso8859-11 iso885911 tis-620 windows-874"},
    {WindowsCP1250StringEncoding, "cp1250 windows-1250 x-cp1250"},
    {WindowsCP1251StringEncoding, "cp1251 windows-1251 x-cp1251"},
    {WindowsCP1252StringEncoding, "ansi_x3.4-1968 ascii cp1252 cp819 csisolatin1 ibm819 iso-8859-1 iso-ir-100 iso8859-1 "
                                  "iso88591 iso_8859-1 iso_8859-1:1987 l1 latin1 us-ascii windows-1252 x-cp1252"},
    {WindowsCP1253StringEncoding, "cp1253 windows-1253 x-cp1253"},
    {WindowsCP1254StringEncoding, "cp1254 csisolatin5 iso-8859-9 iso-ir-148 iso8859-9 iso88599 iso_8859-9 "
                                  "iso_8859-9:1989 l5 latin5 windows-1254 x-cp1254"},
    {0x80000505ULL, "cp1255 windows-1255 x-cp1255"},
    {0x80000506ULL, "cp1256 windows-1256 x-cp1256"},
    {0x80000507ULL, "cp1257 windows-1257 x-cp1257"},
    {0x80000508ULL, "cp1258 windows-1258 x-cp1258"},
    {0x80000007ULL, "x-mac-cyrillic x-mac-ukrainian"},
    {0x80000421ULL, "chinese csgb2312 csiso58gb231280 gb2312 gb_2312 gb_2312-80 gbk iso-ir-58 x-gbk"},
    {GB18030StringEncoding, "gb18030"},
    {Big5StringEncoding, "big5 big5-hkscs cn-big5 csbig5 x-x-big5"},
    {JapaneseEUCStringEncoding, "cseucpkdfmtjapanese euc-jp x-euc-jp"},
    {ISO2022JPStringEncoding, "csiso2022jp iso-2022-jp"},
    {ShiftJISStringEncoding, "csshiftjis ms932 ms_kanji shift-jis shift_jis sjis windows-31j x-sjis"},
    {KoreanEUCStringEncoding, "cseuckr csksc56011987 euc-kr iso-ir-149 korean ks_c_5601-1987 ks_c_5601-1989 ksc5601 "
                              "ksc_5601 windows-949"},
    {UTF16BigEndianStringEncoding, "unicodefffe utf-16be"},
    {UTF16LittleEndianStringEncoding, "csunicode iso-10646-ucs-2 ucs-2 unicode unicodefeff utf-16 utf-16le"},
};

const QHash<QString, StringEncoding>& webLabels()
{
    static const QHash<QString, StringEncoding> labels = [] {
        QHash<QString, StringEncoding> h;
        for (const WebEncoding& web : WebEncodings)
            for (const QString& label : QString::fromLatin1(web.labels).split(QLatin1Char(' ')))
                h.insert(label, web.encoding);
        return h;
    }();
    return labels;
}

} // namespace

StringEncoding encodingForWebLabel(const QString& label)
{
    const QString key = label.trimmed().toLower();
    auto it = webLabels().constFind(key);
    if (it == webLabels().constEnd())
        return encodingForIANACharsetName(key);
    return isKnownStringEncoding(it.value()) ? it.value() : NoEncoding;
}

bool isWebEncoding(StringEncoding encoding)
{
    return std::any_of(std::begin(WebEncodings), std::end(WebEncodings),
                       [encoding](const WebEncoding& web) { return web.encoding == encoding; });
}

std::optional<QString> decodeString(const QByteArray& data, StringEncoding encoding, Error* error)
{
    const EncodingRow* row = rowFor(encoding);
    if (!row) {
        setError(error, unknownEncodingError(encoding));
        return std::nullopt;
    }
    if (isBuiltInTable(row))
        return decodeBuiltInTable(data);
    Converter cnv = openConverter(row);
    if (!cnv) {
        setError(error, unknownEncodingError(encoding));
        return std::nullopt;
    }
    UErrorCode status = U_ZERO_ERROR;
    ucnv_setToUCallBack(cnv.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);

    // The text is written after some room, given back below as room before it (taking
    // characters off the front moves nothing), and as much room is left after it: an
    // editor's first edits of a large text (a gap opened anywhere) then fill that room
    // instead of copying the whole text. The block is allocated to that size: growing
    // it by resize() would round a large text's block up to the next power of two and
    // hold the difference for the text's life.
    const qsizetype room = editingRoomFor(data.size());
    QString out(room + data.size() + 16 + room, Qt::Uninitialized);
    const char* source = data.constData();
    qsizetype written = room;
    status = convertInto(cnv.get(), data, source, out, written, [] {});
    if (U_FAILURE(status)) {
        char bad[32];
        int8_t badLength = sizeof bad;
        UErrorCode ignored = U_ZERO_ERROR;
        ucnv_getInvalidChars(cnv.get(), bad, &badLength, &ignored);
        const qsizetype offset = (source - data.constData()) - (U_SUCCESS(ignored) ? badLength : 0);
        QVariantMap info;
        info[StringEncodingErrorKey] = QVariant::fromValue<qulonglong>(row->number);
        info[LocalizedDescriptionKey] =
            QStringLiteral("The text couldn’t be read as %1: the bytes at offset %2 are not valid in this encoding.")
                .arg(QString::fromUtf8(row->name))
                .arg(offset);
        info[QStringLiteral("ByteOffset")] = qlonglong(offset);
        setError(error, Error(ErrorDomainCocoa, FileReadInapplicableStringEncodingError, info));
        return std::nullopt;
    }
    out.resize(written);
    out.remove(0, room);
    // The byte-order mark is not part of the text. The converters of UTF-16 and
    // UTF-32 without a stated order take it off themselves: what starts their
    // text then is a character of the text.
    if (isUnicodeRow(row) && row->number != UTF16StringEncoding && row->number != UTF32StringEncoding
        && out.startsWith(QChar(0xFEFF)))
        out.remove(0, 1);
    return out;
}

namespace {

// Notes where each sequence the converter cannot read goes into the text, and puts a
// replacement character there.
struct InvalidBytesLog {
    const UChar* base = nullptr;
    QList<QPair<qsizetype, QByteArray>> sequences;
};

void logInvalidBytes(const void* context, UConverterToUnicodeArgs* args, const char* codeUnits, int32_t length,
                     UConverterCallbackReason reason, UErrorCode* status)
{
    if (reason > UCNV_IRREGULAR)
        return;
    auto* log = static_cast<InvalidBytesLog*>(const_cast<void*>(context));
    log->sequences.append({qsizetype(args->target - log->base), QByteArray(codeUnits, length)});
    *status = U_ZERO_ERROR;
    const UChar replacement = 0xFFFD;
    ucnv_cbToUWriteUChars(args, &replacement, 1, 0, status);
}

} // namespace

std::optional<QString> decodeStringLeniently(const QByteArray& data, StringEncoding encoding, QList<QByteArray>* invalid)
{
    if (invalid)
        invalid->clear();
    const EncodingRow* row = rowFor(encoding);
    if (isBuiltInTable(row))
        return decodeBuiltInTable(data);
    Converter cnv = row ? openConverter(row) : nullptr;
    if (!cnv)
        return std::nullopt;
    InvalidBytesLog log;
    UErrorCode status = U_ZERO_ERROR;
    ucnv_setToUCallBack(cnv.get(), logInvalidBytes, &log, nullptr, nullptr, &status);
    QString out(data.size() + 16, Qt::Uninitialized);
    const char* source = data.constData();
    qsizetype written = 0;
    // The log reads the replacement characters' places in the text as it is written.
    status = convertInto(cnv.get(), data, source, out, written,
                         [&] { log.base = reinterpret_cast<const UChar*>(out.constData()); });
    if (U_FAILURE(status))
        return std::nullopt;
    out.resize(written);
    qsizetype dropped = 0;
    if (isUnicodeRow(row) && row->number != UTF16StringEncoding && row->number != UTF32StringEncoding
        && out.startsWith(QChar(0xFEFF))) {
        out.remove(0, 1);
        dropped = 1;
    }
    if (invalid) {
        // One entry for each replacement character of the text, in order: the bytes it
        // stands for, or nothing where the bytes held that character itself.
        qsizetype next = 0;
        for (qsizetype i = 0; i < out.size(); ++i) {
            if (out.at(i) != QChar(0xFFFD))
                continue;
            while (next < log.sequences.size() && log.sequences[next].first - dropped < i)
                ++next;
            if (next < log.sequences.size() && log.sequences[next].first - dropped == i)
                invalid->append(log.sequences[next++].second);
            else
                invalid->append(QByteArray());
        }
    }
    return out;
}

std::optional<QByteArray> encodeStringKeepingInvalidBytes(const QString& text, StringEncoding encoding,
                                                          const QByteArray& mark, const QList<QByteArray>& invalid,
                                                          Error* error)
{
    // A page read cleanly (the common case) is not searched for replacement characters.
    const bool keeps = std::any_of(invalid.begin(), invalid.end(), [](const QByteArray& b) { return !b.isEmpty(); })
        && text.count(QChar(0xFFFD)) == invalid.size();
    if (!keeps)
        return encodeStringWithByteOrderMark(text, encoding, mark, error);
    // The text between the replacement characters is encoded piece by piece, and each
    // replacement character read from bytes the encoding did not read is those bytes.
    QByteArray out;
    qsizetype from = 0;
    qsizetype k = 0;
    bool first = true;
    auto piece = [&](const QString& part) -> bool {
        std::optional<QByteArray> bytes = first ? encodeStringWithByteOrderMark(part, encoding, mark, error)
                                                : encodeString(part, encoding, false, error);
        if (!bytes)
            return false;
        // Only the first piece carries a byte-order mark.
        if (!first && isUnicodeRow(rowFor(encoding)) && (encoding == UTF16StringEncoding || encoding == UTF32StringEncoding))
            *bytes = bytes->mid(encoding == UTF16StringEncoding ? 2 : 4);
        first = false;
        out += *bytes;
        return true;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) != QChar(0xFFFD))
            continue;
        if (!piece(text.mid(from, i - from)))
            return std::nullopt;
        const QByteArray& bytes = invalid.at(k++);
        if (bytes.isEmpty()) {
            if (!piece(QString(QChar(0xFFFD))))
                return std::nullopt;
        } else {
            out += bytes;
        }
        from = i + 1;
    }
    if (!piece(text.mid(from)))
        return std::nullopt;
    return out;
}

std::optional<QByteArray> encodeStringWithCharacterBytes(QStringView text, StringEncoding encoding, const QByteArray& mark,
                                                         const CharacterBytes& bytes, Error* error)
{
    // The text between the characters that carry bytes is encoded piece by piece; only
    // the first piece carries a byte-order mark.
    QByteArray out;
    qsizetype from = 0;
    bool first = true;
    auto piece = [&](qsizetype end) -> bool {
        if (end <= from && !first)
            return true;
        const QString part = text.sliced(from, end - from).toString();
        std::optional<QByteArray> encoded = first ? encodeStringWithByteOrderMark(part, encoding, mark, error)
                                                  : encodeString(part, encoding, false, error);
        if (!encoded)
            return false;
        if (!first && (encoding == UTF16StringEncoding || encoding == UTF32StringEncoding))
            *encoded = encoded->mid(encoding == UTF16StringEncoding ? 2 : 4);
        first = false;
        out += *encoded;
        return true;
    };
    for (const auto& [at, held] : bytes) {
        if (at < from || at >= text.size() || held.isEmpty() || text.at(at) != QChar(0xFFFD))
            continue;
        if (!piece(at))
            return std::nullopt;
        out += held;
        from = at + 1;
    }
    if (!piece(text.size()))
        return std::nullopt;
    return out;
}

std::optional<QByteArray> encodeStringPartsKeepingInvalidBytes(QStringView before, QStringView after,
                                                               StringEncoding encoding, const QByteArray& mark,
                                                               const QList<QByteArray>& invalid, Error* error)
{
    const bool mayKeepBytes = std::any_of(invalid.begin(), invalid.end(), [](const QByteArray& b) { return !b.isEmpty(); });
    if (encoding == UTF8StringEncoding && !mayKeepBytes) {
        // Each piece is encoded on its own; a pair of surrogates the parts cut in two is
        // a piece of its own, whole again.
        QChar pair[2];
        QStringView pieces[3] = {before, QStringView(), after};
        if (!before.isEmpty() && !after.isEmpty() && before.back().isHighSurrogate() && after.front().isLowSurrogate()) {
            pair[0] = before.back();
            pair[1] = after.front();
            pieces[0] = before.chopped(1);
            pieces[1] = QStringView(pair, 2);
            pieces[2] = after.sliced(1);
        }
        // A text that starts with U+FEFF, or a file that had the mark, starts with it.
        const QStringView first = before.isEmpty() ? after : before;
        const QByteArray utf8Mark("\xEF\xBB\xBF");
        const bool marked = mark == utf8Mark || (!first.isEmpty() && first.front() == QChar(0xFEFF));
        QStringEncoder utf8(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
        QByteArray out;
        const qsizetype start = marked ? utf8Mark.size() : 0;
        out.resize(start + utf8.requiredSpace(before.size() + after.size()));
        if (marked)
            std::memcpy(out.data(), utf8Mark.constData(), size_t(start));
        char* end = out.data() + start;
        for (const QStringView piece : pieces)
            end = utf8.appendToBuffer(end, piece);
        // A lone surrogate has no UTF-8 form: the whole text tells where it is.
        if (!utf8.hasError()) {
            out.truncate(end - out.constData());
            return out;
        }
    }
    QString text;
    text.reserve(before.size() + after.size());
    text.append(before);
    text.append(after);
    return encodeStringKeepingInvalidBytes(text, encoding, mark, invalid, error);
}

namespace {
// The text has a character at `index` that the encoding cannot hold.
void setUnencodableError(Error* error, const EncodingRow& row, qsizetype index)
{
    QVariantMap info;
    info[StringEncodingErrorKey] = QVariant::fromValue<qulonglong>(row.number);
    info[LocalizedDescriptionKey] =
        QStringLiteral("The text can’t be written as %1: the character at position %2 has no place in this encoding.")
            .arg(QString::fromUtf8(row.name))
            .arg(index);
    info[QStringLiteral("CharacterIndex")] = qlonglong(index);
    setError(error, Error(ErrorDomainCocoa, FileWriteInapplicableStringEncodingError, info));
}
} // namespace

std::optional<QByteArray> encodeString(const QString& text, StringEncoding encoding, bool allowLossy, Error* error)
{
    const EncodingRow* row = rowFor(encoding);
    if (!row) {
        setError(error, unknownEncodingError(encoding, true));
        return std::nullopt;
    }
    // UTF-16 and UTF-32 without a stated order: the machine's order with a mark.
    const char* converterName = row->converter;
    QByteArray prefix;
    if (row->number == UTF16StringEncoding) {
        converterName = hostIsLittleEndian() ? "UTF-16LE" : "UTF-16BE";
        prefix = hostIsLittleEndian() ? QByteArray("\xFF\xFE", 2) : QByteArray("\xFE\xFF", 2);
    } else if (row->number == UTF32StringEncoding) {
        converterName = hostIsLittleEndian() ? "UTF-32LE" : "UTF-32BE";
        prefix = hostIsLittleEndian() ? QByteArray("\xFF\xFE\0\0", 4) : QByteArray("\0\0\xFE\xFF", 4);
    } else if (isUnicodeRow(row) && text.startsWith(QChar(0xFEFF))) {
        // Reading drops a leading U+FEFF as the byte-order mark: a text that
        // starts with that character gets a mark in front, so it reads back whole.
        switch (row->number) {
        case UTF8StringEncoding: prefix = QByteArray("\xEF\xBB\xBF"); break;
        case UTF16BigEndianStringEncoding: prefix = QByteArray("\xFE\xFF"); break;
        case UTF16LittleEndianStringEncoding: prefix = QByteArray("\xFF\xFE"); break;
        case UTF32BigEndianStringEncoding: prefix = QByteArray("\0\0\xFE\xFF", 4); break;
        case UTF32LittleEndianStringEncoding: prefix = QByteArray("\xFF\xFE\0\0", 4); break;
        default: break;
        }
    }
    // UTF-8, the common case, through Qt's vectorised encoder: several times faster
    // than the converter on a large page. A lone surrogate (which has no UTF-8 form)
    // leaves it to the converter below, which reports or substitutes it.
    if (row->number == UTF8StringEncoding) {
        QStringEncoder utf8(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
        QByteArray body = utf8.encode(text);
        if (!utf8.hasError())
            return prefix.isEmpty() ? body : prefix + body;
    }
    if (isBuiltInTable(row)) {
        qsizetype index = 0;
        if (std::optional<QByteArray> bytes = encodeBuiltInTable(text, allowLossy, &index))
            return bytes;
        setUnencodableError(error, *row, index);
        return std::nullopt;
    }
    UErrorCode status = U_ZERO_ERROR;
    Converter cnv(ucnv_open(converterName, &status));
    if (U_FAILURE(status) || !cnv) {
        setError(error, unknownEncodingError(encoding, true));
        return std::nullopt;
    }
    status = U_ZERO_ERROR;
    if (allowLossy) {
        ucnv_setSubstChars(cnv.get(), "?", 1, &status);
        status = U_ZERO_ERROR;
        ucnv_setFromUCallBack(cnv.get(), UCNV_FROM_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr, &status);
    } else {
        ucnv_setFromUCallBack(cnv.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    }

    QByteArray out = prefix;
    const qsizetype start = out.size();
    out.resize(start + text.size() * 4 + 16);
    const UChar* source = reinterpret_cast<const UChar*>(text.constData());
    const UChar* const sourceLimit = source + text.size();
    qsizetype written = start;
    for (;;) {
        char* target = out.data() + written;
        char* const targetLimit = out.data() + out.size();
        status = U_ZERO_ERROR;
        ucnv_fromUnicode(cnv.get(), &target, targetLimit, &source, sourceLimit, nullptr, true, &status);
        written = target - out.data();
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.resize(out.size() * 2 + 16);
            continue;
        }
        break;
    }
    if (U_FAILURE(status)) {
        UChar bad[8];
        int8_t badLength = 8;
        UErrorCode ignored = U_ZERO_ERROR;
        ucnv_getInvalidUChars(cnv.get(), bad, &badLength, &ignored);
        const qsizetype index = (source - reinterpret_cast<const UChar*>(text.constData())) - (U_SUCCESS(ignored) ? badLength : 0);
        setUnencodableError(error, *row, index);
        return std::nullopt;
    }
    out.resize(written);
    if (!allowLossy && !isUnicodeRow(row)) {
        // A converter may drop characters it cannot map without reporting them
        // (zero-width spaces, direction marks, joiners, variation selectors) or
        // map them to look-alikes: only a text that reads back as itself fits.
        const std::optional<QString> back = decodeString(out, row->number);
        if (!back || *back != text) {
            qsizetype index = 0;
            if (back) {
                const qsizetype n = qMin(back->size(), text.size());
                while (index < n && back->at(index) == text.at(index))
                    ++index;
            }
            setUnencodableError(error, *row, index);
            return std::nullopt;
        }
    }
    return out;
}

QByteArray byteOrderMarkOfData(const QByteArray& data)
{
    if (data.startsWith("\xEF\xBB\xBF"))
        return data.left(3);
    if (data.startsWith(QByteArray("\xFF\xFE\0\0", 4)) || data.startsWith(QByteArray("\0\0\xFE\xFF", 4)))
        return data.left(4);
    if (data.startsWith("\xFF\xFE") || data.startsWith("\xFE\xFF"))
        return data.left(2);
    return {};
}

std::optional<QByteArray> encodeStringWithByteOrderMark(const QString& text, StringEncoding encoding,
                                                        const QByteArray& mark, Error* error)
{
    const QByteArray utf8Mark("\xEF\xBB\xBF");
    const QByteArray utf16BE("\xFE\xFF"), utf16LE("\xFF\xFE");
    const QByteArray utf32BE("\0\0\xFE\xFF", 4), utf32LE("\xFF\xFE\0\0", 4);
    // The mark the file had, and the fixed-order form that writes text after it.
    StringEncoding body = NoEncoding;
    if (mark == utf8Mark && encoding == UTF8StringEncoding)
        body = UTF8StringEncoding;
    else if (mark == utf16BE && (encoding == UTF16StringEncoding || encoding == UTF16BigEndianStringEncoding))
        body = UTF16BigEndianStringEncoding;
    else if (mark == utf16LE && (encoding == UTF16StringEncoding || encoding == UTF16LittleEndianStringEncoding))
        body = UTF16LittleEndianStringEncoding;
    else if (mark == utf32BE && (encoding == UTF32StringEncoding || encoding == UTF32BigEndianStringEncoding))
        body = UTF32BigEndianStringEncoding;
    else if (mark == utf32LE && (encoding == UTF32StringEncoding || encoding == UTF32LittleEndianStringEncoding))
        body = UTF32LittleEndianStringEncoding;
    if (body == NoEncoding)
        return encodeString(text, encoding, false, error);
    std::optional<QByteArray> bytes = encodeString(text, body, false, error);
    if (!bytes)
        return std::nullopt;
    // A text that starts with U+FEFF already comes with the mark in front.
    if (text.startsWith(QChar(0xFEFF)) && bytes->startsWith(mark))
        return bytes;
    return mark + *bytes;
}

bool canEncodeString(const QString& text, StringEncoding encoding)
{
    return encodeString(text, encoding, false, nullptr).has_value();
}

namespace {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(const QByteArray& data, bool* pureAscii)
{
    const auto* p = reinterpret_cast<const unsigned char*>(data.constData());
    const qsizetype n = data.size();
    bool ascii = true;
    for (qsizetype i = 0; i < n;) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        ascii = false;
        int length = 0;
        unsigned int min = 0, cp = 0;
        if ((c & 0xE0) == 0xC0) {
            length = 2, min = 0x80, cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3, min = 0x800, cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4, min = 0x10000, cp = c & 0x07;
        } else {
            return false;
        }
        if (i + length > n)
            return false;
        for (int k = 1; k < length; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += length;
    }
    *pureAscii = ascii;
    return true;
}

constexpr qsizetype DetectionSampleBytes = 256 * 1024;

// UTF-16 without a mark: text in Latin scripts has a zero in every other byte.
StringEncoding guessUnmarkedUtf16(const QByteArray& data)
{
    if (data.size() < 4 || data.size() % 2)
        return NoEncoding;
    qsizetype evenZeros = 0, oddZeros = 0;
    for (qsizetype i = 0; i + 1 < data.size(); i += 2) {
        evenZeros += data[i] == '\0';
        oddZeros += data[i + 1] == '\0';
    }
    const qsizetype pairs = data.size() / 2;
    if (oddZeros * 10 >= pairs * 9 && evenZeros * 10 < pairs)
        return UTF16LittleEndianStringEncoding;
    if (evenZeros * 10 >= pairs * 9 && oddZeros * 10 < pairs)
        return UTF16BigEndianStringEncoding;
    return NoEncoding;
}

// -- What a text says of its own encoding

constexpr qsizetype DeclarationScanBytes = 1024;

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool isSpaceByte(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

bool startsWithLower(const QByteArray& data, qsizetype at, const char* word)
{
    for (qsizetype i = 0; word[i]; ++i) {
        if (at + i >= data.size() || lowerAscii(data[at + i]) != word[i])
            return false;
    }
    return true;
}

// The charset named in a Content-Type value ("text/html; charset=shift_jis");
// position gets where the name starts in the value.
QByteArray charsetFromContentType(const QByteArray& value, qsizetype* position)
{
    qsizetype at = 0;
    while ((at = value.toLower().indexOf("charset", at)) >= 0) {
        at += 7;
        while (at < value.size() && isSpaceByte(value[at]))
            ++at;
        if (at >= value.size() || value[at] != '=')
            continue;
        ++at;
        while (at < value.size() && isSpaceByte(value[at]))
            ++at;
        if (at >= value.size())
            return {};
        if (value[at] == '"' || value[at] == '\'') {
            const char quote = value[at++];
            const qsizetype end = value.indexOf(quote, at);
            *position = at;
            return end < 0 ? QByteArray() : value.mid(at, end - at);
        }
        qsizetype end = at;
        while (end < value.size() && !isSpaceByte(value[end]) && value[end] != ';')
            ++end;
        *position = at;
        return value.mid(at, end - at);
    }
    return {};
}

// One attribute of a tag from `at` on, as a browser's pre-scan reads it; false at
// the tag's end. `at` ends after the attribute; valueStart gets where its value starts.
bool nextAttribute(const QByteArray& data, qsizetype& at, qsizetype end, QByteArray* name, QByteArray* value,
                   qsizetype* valueStart = nullptr)
{
    name->clear();
    value->clear();
    while (at < end && (isSpaceByte(data[at]) || data[at] == '/'))
        ++at;
    if (at >= end || data[at] == '>')
        return false;
    while (at < end && !isSpaceByte(data[at]) && data[at] != '=' && data[at] != '>' && data[at] != '/')
        *name += lowerAscii(data[at++]);
    while (at < end && isSpaceByte(data[at]))
        ++at;
    if (at >= end || data[at] != '=')
        return true;
    ++at;
    while (at < end && isSpaceByte(data[at]))
        ++at;
    if (valueStart)
        *valueStart = at < end && (data[at] == '"' || data[at] == '\'') ? at + 1 : at;
    if (at < end && (data[at] == '"' || data[at] == '\'')) {
        const char quote = data[at++];
        while (at < end && data[at] != quote)
            *value += data[at++];
        if (at < end)
            ++at;
        return true;
    }
    while (at < end && !isSpaceByte(data[at]) && data[at] != '>')
        *value += data[at++];
    return true;
}

// A name a script or a template fills in when it serves the page ("<?php bloginfo(
// 'charset' ); ?>", "<?= $charset ?>", "{{ charset }}", "<!--#echo var=...", "<%= ... %>",
// "${charset}", "@Model.Charset"): the file itself declares nothing. No encoding's
// label holds any of these characters.
bool isWrittenByScript(const QByteArray& name)
{
    for (char c : name) {
        switch (c) {
        case '<': case '>': case '{': case '}': case '$': case '%': case '?': case '#': case '[': case ']': case '@':
        case '`': case '\\':
            return true;
        default:
            break;
        }
    }
    return false;
}

// A <meta charset> or http-equiv Content-Type among the first bytes, skipping
// comments, the attributes of other tags and names written by a script (as browsers
// skip a name they do not know); position gets where the name starts.
QByteArray metaCharset(const QByteArray& data, qsizetype* position)
{
    const qsizetype end = qMin<qsizetype>(data.size(), DeclarationScanBytes);
    qsizetype at = 0;
    while (at < end) {
        if (data[at] != '<') {
            ++at;
            continue;
        }
        if (data.mid(at, 4) == "<!--") {
            const qsizetype close = data.indexOf("-->", at + 4);
            if (close < 0)
                return {};
            at = close + 3;
            continue;
        }
        if (startsWithLower(data, at, "<meta") && at + 5 < end && (isSpaceByte(data[at + 5]) || data[at + 5] == '/')) {
            at += 5;
            QByteArray name, value, charset, content;
            qsizetype valueStart = 0, charsetStart = 0, contentStart = 0;
            bool pragma = false;
            while (nextAttribute(data, at, end, &name, &value, &valueStart)) {
                if (name == "charset" && charset.isEmpty()) {
                    charset = value;
                    charsetStart = valueStart;
                } else if (name == "content" && content.isEmpty()) {
                    content = value;
                    contentStart = valueStart;
                } else if (name == "http-equiv" && value.trimmed().toLower() == "content-type") {
                    pragma = true;
                }
            }
            if (!charset.isEmpty() && !isWrittenByScript(charset)) {
                *position = charsetStart;
                return charset;
            }
            if (pragma) {
                qsizetype inContent = 0;
                const QByteArray fromContent = charsetFromContentType(content, &inContent);
                if (!fromContent.isEmpty() && !isWrittenByScript(fromContent)) {
                    *position = contentStart + inContent;
                    return fromContent;
                }
            }
            continue;
        }
        const bool tag = at + 1 < end
            && (QChar::isLetter(uchar(data[at + 1]))
                || (data[at + 1] == '/' && at + 2 < end && QChar::isLetter(uchar(data[at + 2]))));
        if (tag) {
            // Quoted values may hold ">".
            at += data[at + 1] == '/' ? 2 : 1;
            while (at < end && !isSpaceByte(data[at]) && data[at] != '>')
                ++at;
            QByteArray name, value;
            while (nextAttribute(data, at, end, &name, &value)) {
            }
            continue;
        }
        if (at + 1 < end && (data[at + 1] == '!' || data[at + 1] == '?' || data[at + 1] == '/')) {
            const qsizetype close = data.indexOf('>', at + 1);
            if (close < 0)
                return {};
            at = close + 1;
            continue;
        }
        ++at;
    }
    return {};
}

QByteArray xmlDeclarationEncoding(const QByteArray& data, qsizetype* position)
{
    if (!data.startsWith("<?xml") || data.size() < 6 || !isSpaceByte(data[5]))
        return {};
    const qsizetype close = data.indexOf("?>");
    if (close < 0 || close > DeclarationScanBytes)
        return {};
    const QByteArray declaration = data.left(close);
    qsizetype at = declaration.indexOf("encoding");
    if (at < 0)
        return {};
    at += 8;
    while (at < declaration.size() && isSpaceByte(declaration[at]))
        ++at;
    if (at >= declaration.size() || declaration[at] != '=')
        return {};
    ++at;
    while (at < declaration.size() && isSpaceByte(declaration[at]))
        ++at;
    if (at >= declaration.size() || (declaration[at] != '"' && declaration[at] != '\''))
        return {};
    const char quote = declaration[at++];
    const qsizetype end = declaration.indexOf(quote, at);
    *position = at;
    return end < 0 ? QByteArray() : declaration.mid(at, end - at);
}

QByteArray cssCharset(const QByteArray& data, qsizetype* position)
{
    // Only exactly at the start, as style sheets are read.
    if (!data.startsWith("@charset \""))
        return {};
    const qsizetype end = data.indexOf("\";", 10);
    if (end < 0 || end > DeclarationScanBytes)
        return {};
    *position = 10;
    return data.mid(10, end - 10);
}

} // namespace

EncodingDeclaration encodingDeclaration(const QByteArray& data)
{
    qsizetype position = 0;
    QByteArray name = xmlDeclarationEncoding(data, &position);
    if (name.isEmpty() || isWrittenByScript(name))
        name = cssCharset(data, &position);
    if (name.isEmpty() || isWrittenByScript(name))
        name = metaCharset(data, &position);
    // The name without the blanks around it.
    qsizetype lead = 0;
    while (lead < name.size() && isSpaceByte(name[lead]))
        ++lead;
    name = name.trimmed();
    EncodingDeclaration declaration;
    if (name.isEmpty())
        return declaration;
    declaration.name = QString::fromLatin1(name);
    declaration.position = position + lead;
    declaration.encoding = encodingForWebLabel(declaration.name);
    return declaration;
}

StringEncoding declaredStringEncoding(const QByteArray& data, QString* declaredName)
{
    const EncodingDeclaration declaration = encodingDeclaration(data);
    if (declaredName)
        *declaredName = declaration.name;
    if (declaration.name.isEmpty())
        return NoEncoding;
    const StringEncoding encoding = declaration.encoding;
    // Found by reading the bytes as ASCII, the text is no UTF-16 or UTF-32 whatever
    // it says: browsers take such a declaration for UTF-8.
    switch (encoding) {
    case UTF16StringEncoding:
    case UTF16BigEndianStringEncoding:
    case UTF16LittleEndianStringEncoding:
    case UTF32StringEncoding:
    case UTF32BigEndianStringEncoding:
    case UTF32LittleEndianStringEncoding:
        return UTF8StringEncoding;
    default:
        return encoding;
    }
}

StringEncoding unmarkedUtf16Encoding(const QByteArray& data)
{
    return guessUnmarkedUtf16(data);
}

namespace {

// Where a sample of the bytes may end: a byte that is never inside a character of any
// encoding the detector weighs (all of them keep ASCII's spaces and angle brackets).
qsizetype sampleEnd(const QByteArray& data, qsizetype limit)
{
    if (data.size() <= limit)
        return data.size();
    for (qsizetype at = limit; at > limit / 2; --at) {
        const char c = data[at];
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '<' || c == '>')
            return at;
    }
    return limit;
}

// Invalid sequences and the characters beyond ASCII read around them, when the bytes
// are read in the encoding with replacement characters.
struct InvalidShare {
    qsizetype invalid = 0;
    qsizetype valid = 0;
};

InvalidShare invalidShare(const QByteArray& data, StringEncoding encoding)
{
    QList<QByteArray> invalid;
    const std::optional<QString> text = decodeStringLeniently(data, encoding, &invalid);
    InvalidShare share;
    if (!text)
        return share;
    share.invalid = std::count_if(invalid.begin(), invalid.end(), [](const QByteArray& b) { return !b.isEmpty(); });
    share.valid = std::count_if(text->begin(), text->end(), [](QChar c) { return c.unicode() >= 0x80; }) - share.invalid;
    return share;
}

// A page whose whole UTF-8 sequences are at least as many as its faulty ones is a UTF-8
// page with faults (a character cut in two, a stray byte pasted in): a whole sequence
// seldom forms by chance in text of a single-byte encoding, where nearly every letter
// beyond ASCII stands alone, a fault in UTF-8.
bool isFaultyUtf8Page(const QByteArray& data)
{
    const InvalidShare share = invalidShare(data, UTF8StringEncoding);
    return share.invalid > 0 && share.valid >= share.invalid;
}

// A UTF-8 page whose last character was cut off, as a download that stopped leaves it:
// whole UTF-8 up to a lead byte and at least one of the bytes that follow it, which a
// page of a single-byte encoding ends with hardly ever.
bool isUtf8CutAtItsEnd(const QByteArray& data)
{
    qsizetype lead = data.size() - 1;
    while (lead >= 0 && lead >= data.size() - 3 && (uchar(data[lead]) & 0xC0) == 0x80)
        --lead;
    if (lead < 0 || lead == data.size() - 1)
        return false;
    const uchar c = uchar(data[lead]);
    const qsizetype length = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (length == 0 || data.size() - lead >= length)
        return false;
    bool pureAscii = false;
    return isValidUtf8(data.first(lead), &pureAscii) && decodeStringLeniently(data, UTF8StringEncoding).has_value()
        && invalidShare(data, UTF8StringEncoding).invalid == 1;
}

// At most this many faults, each a UTF-8 character cut short, make a page with a stray
// fault rather than a page in another encoding.
constexpr qsizetype FewCutCharacters = 2;

// A page whose only characters beyond ASCII in UTF-8 are a few faults, each the start
// of a UTF-8 character cut short (a lead byte and fewer of the bytes that follow it than
// it calls for: "\xC3(", "\xE2\x82 ").
bool hasOnlyFewCutUtf8Characters(const QByteArray& data)
{
    QList<QByteArray> invalid;
    const std::optional<QString> text = decodeStringLeniently(data, UTF8StringEncoding, &invalid);
    if (!text || std::any_of(text->begin(), text->end(), [](QChar c) { return c.unicode() >= 0x80 && c.unicode() != 0xFFFD; }))
        return false;
    qsizetype faults = 0;
    for (const QByteArray& bytes : invalid) {
        if (bytes.isEmpty())
            continue;
        const uchar lead = uchar(bytes[0]);
        const qsizetype length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
        if (length == 0 || bytes.size() >= length || ++faults > FewCutCharacters)
            return false;
        for (qsizetype i = 1; i < bytes.size(); ++i)
            if ((uchar(bytes[i]) & 0xC0) != 0x80)
                return false;
    }
    return faults > 0;
}

// A reading with no more oddities than characters beyond ASCII is text.
bool readsAsText(const WeighedReading& reading) { return reading.weight <= double(reading.beyondAscii); }

// The reading of eight-bit bytes taken: the most plausible among the encodings of the
// web's list that read them all, when it reads as text; else the most plausible of
// any encoding (DOS and Mac code pages, which only such pages are in) when it reads
// cleanly; else the web's most plausible one when it holds no character that no text
// holds. NoEncoding when none fits; readsCleanly (when given) tells whether the
// reading has next to no oddity (one small one in sixteen characters beyond ASCII);
// tells (when given) whether it also says something of the encoding: it holds two
// characters beyond ASCII or more, or a Latin letter (one sign or one letter of another
// script reads cleanly in many encodings and is no sign of any).
StringEncoding eightBitReading(const QByteArray& data, const QByteArray& sampled, StringEncoding guess,
                               bool* readsCleanly = nullptr, bool* tells = nullptr)
{
    const QList<WeighedReading> readings = weighedReadings(sampled, guess, ReadingKind::EightBit);
    auto readsWhole = [&](const WeighedReading& r) { return sampled.size() == data.size() || decodeString(data, r.encoding).has_value(); };
    std::optional<WeighedReading> web, any;
    for (const WeighedReading& r : readings) {
        if (web && any)
            break;
        const bool onTheWebsList = isWebEncoding(r.encoding);
        if ((!any || (!web && onTheWebsList)) && readsWhole(r)) {
            if (!any)
                any = r;
            if (!web && onTheWebsList)
                web = r;
        }
    }
    auto clean = [](const WeighedReading& r) { return r.weight * 16 <= double(r.beyondAscii); };
    std::optional<WeighedReading> taken;
    if (web && readsAsText(*web))
        taken = web;
    else if (any && clean(*any))
        taken = any;
    else if (web && web->noText == 0)
        taken = web;
    if (readsCleanly)
        *readsCleanly = taken && clean(*taken);
    if (tells) {
        *tells = false;
        if (taken && clean(*taken)) {
            if (taken->beyondAscii >= 2) {
                *tells = true;
            } else {
                const QString text = decodeString(sampled, taken->encoding).value_or(QString());
                *tells = std::any_of(text.begin(), text.end(), [](QChar c) {
                    return c.unicode() >= 0x80 && c.isLetter() && c.script() == QChar::Script_Latin;
                });
            }
        }
    }
    return taken ? taken->encoding : NoEncoding;
}

// The detector's guess at eight-bit bytes, from their first part.
StringEncoding detectorGuess(const QByteArray& sampled)
{
    StringEncoding guess = NoEncoding;
    if (uchardet_t detector = uchardet_new()) {
        // The statistics settle long before the end of a large file; the full text is
        // still checked after.
        if (uchardet_handle_data(detector, sampled.constData(), size_t(sampled.size())) == 0) {
            uchardet_data_end(detector);
            const char* charset = uchardet_get_charset(detector);
            if (charset && *charset)
                guess = encodingForIANACharsetName(QString::fromLatin1(charset));
        }
        uchardet_delete(detector);
    }
    return guess;
}

} // namespace

StringEncoding detectStringEncoding(const QByteArray& data, bool* hadByteOrderMark, QString* passedOverDeclaration,
                                    bool* withInvalidBytes)
{
    if (hadByteOrderMark)
        *hadByteOrderMark = false;
    if (passedOverDeclaration)
        passedOverDeclaration->clear();
    if (withInvalidBytes)
        *withInvalidBytes = false;
    // A mark counts only when the rest reads in its encoding: "\xFE\xFF" may as
    // well begin a Latin-1 text ("þÿ"), or a file cut short.
    auto marked = [&](StringEncoding e) {
        if (!decodeString(data, e))
            return NoEncoding;
        if (hadByteOrderMark)
            *hadByteOrderMark = true;
        return e;
    };
    StringEncoding byMark = NoEncoding;
    if (data.startsWith("\xEF\xBB\xBF"))
        byMark = marked(UTF8StringEncoding);
    else if (data.startsWith(QByteArray("\xFF\xFE\0\0", 4)) || data.startsWith(QByteArray("\0\0\xFE\xFF", 4)))
        byMark = marked(UTF32StringEncoding);
    if (byMark == NoEncoding && (data.startsWith("\xFF\xFE") || data.startsWith("\xFE\xFF")))
        byMark = marked(UTF16StringEncoding);
    if (byMark != NoEncoding)
        return byMark;

    const qsizetype sample = sampleEnd(data, DetectionSampleBytes);
    const QByteArray sampled = data.first(sample);

    // What the text says of itself comes next, as browsers read it. A page its
    // declared encoding does not read cleanly is still in it, its faulty bytes shown
    // as such and kept, up to half of its characters; but for a page that is whole
    // UTF-8, or one most of whose characters do not read in the declared encoding (the
    // declaration of a template over a page in another encoding: the few that do are
    // there by chance) and that a common encoding of the web reads cleanly: it is in
    // that one.
    QString declaredName;
    const StringEncoding declared = declaredStringEncoding(data, &declaredName);
    if (!declaredName.isEmpty()) {
        bool pureAscii = false;
        const bool reads = declared == UTF8StringEncoding ? isValidUtf8(data, &pureAscii)
                                                          : declared != NoEncoding && decodeString(data, declared);
        if (reads)
            return declared;
        if (passedOverDeclaration)
            *passedOverDeclaration = declaredName;
        if (declared != NoEncoding) {
            if (isValidUtf8(data, &pureAscii) && !pureAscii)
                return UTF8StringEncoding;
            // UTF-8 tells its faults by its form: a page of a single-byte encoding has
            // each of its letters beyond ASCII faulty in it. In another encoding, a page
            // with no valid character beyond ASCII (a short page with a pair damaged)
            // says nothing of another encoding: it stays in its own.
            const InvalidShare share = invalidShare(data, declared);
            if (share.valid < share.invalid && (share.valid > 0 || declared == UTF8StringEncoding)) {
                bool clean = false;
                const StringEncoding other = eightBitReading(data, sampled, detectorGuess(sampled), &clean);
                if (other != NoEncoding && clean)
                    return other;
            }
            if (withInvalidBytes) {
                if (passedOverDeclaration)
                    passedOverDeclaration->clear();
                *withInvalidBytes = true;
                return declared;
            }
        }
    }

    // The first reading of the kind that reads all the bytes.
    auto firstReadingOfWhole = [&](const QList<StringEncoding>& readings) {
        for (StringEncoding e : readings)
            if (decodeString(data, e))
                return e;
        return NoEncoding;
    };
    // UTF-16 or UTF-32 without a mark: the most plausible reading of whole units of
    // four bytes (the sample must not cut one), with its text.
    auto wideReading = [&]() -> std::pair<StringEncoding, QString> {
        const QByteArray units = data.first(qMin<qsizetype>(data.size(), DetectionSampleBytes) & ~qsizetype(3));
        for (StringEncoding reading : plausibleReadings(units, NoEncoding, ReadingKind::Wide)) {
            if (units.size() == data.size() || decodeString(data, reading))
                return {reading, decodeString(units, reading).value_or(QString())};
        }
        return {NoEncoding, QString()};
    };
    if (data.contains('\0')) {
        // A reading with no more oddities than one in fifty characters is text,
        // anything else binary data.
        const auto [e, text] = wideReading();
        if (e != NoEncoding && textOddities(text).weight() * 50 <= double(text.size()))
            return e;
    }
    bool pureAscii = false;
    if (isValidUtf8(data, &pureAscii)) {
        if (!pureAscii)
            return UTF8StringEncoding;
        // Seven bits may still shift into another character set (ISO 2022, HZ).
        const TextOddities asAscii = textOddities(QString::fromLatin1(sampled));
        if (data.contains('\x1B') || data.contains("~{")) {
            const StringEncoding e = firstReadingOfWhole(plausibleReadings(sampled, NoEncoding, ReadingKind::SevenBit));
            if (e != NoEncoding) {
                const QString text = decodeString(sampled, e).value_or(QString());
                const double weight = textOddities(text).weight();
                if (weight < asAscii.weight())
                    return e;
                // HZ is all printable: taken only for text that reads as Chinese.
                const qsizetype han = std::count_if(text.begin(), text.end(),
                                                    [](QChar c) { return c.script() == QChar::Script_Han; });
                if (weight == 0 && han >= 2)
                    return e;
            }
        }
        // Controls throughout: UTF-16 of a script whose units hold no zero byte (Thai).
        if (asAscii.noText > 0) {
            const auto [e, text] = wideReading();
            if (e != NoEncoding && textOddities(text).weight() < asAscii.weight())
                return e;
        }
        return ASCIIStringEncoding;
    }
    // Mostly UTF-8, with a few bytes that are not, or cut off at its end: UTF-8 with faults.
    if (withInvalidBytes && (isFaultyUtf8Page(data) || isUtf8CutAtItsEnd(data))) {
        *withInvalidBytes = true;
        return UTF8StringEncoding;
    }
    bool tells = false;
    const StringEncoding reading = eightBitReading(data, sampled, detectorGuess(sampled), nullptr, &tells);
    // A page whose only bytes beyond ASCII are a UTF-8 character or two cut short, which
    // no encoding reads as telling text (one half-width kana, one kanji, "Ã(" ...): UTF-8,
    // the web's own, with those faults, as a declared page would be.
    if (withInvalidBytes && !tells && hasOnlyFewCutUtf8Characters(data)) {
        *withInvalidBytes = true;
        return UTF8StringEncoding;
    }
    return reading;
}

} // namespace kit
