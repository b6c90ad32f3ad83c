// Weighing the readings of a page in the encodings that read its bytes: the
// detector's statistics know the common languages well but take any short or rarer
// page for one of them; a reading in the wrong encoding shows on its face (control
// characters, a symbol or a capital inside a word, letters of two scripts or of no
// one language together), which holds for every language alike.

#include "kit/StringEncodings.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringView>
#include <algorithm>
#include <vector>

namespace kit {

namespace {

// The letters beyond ASCII that each language of a script writes with, lower case.
// A reading whose letters no one language holds together is a wrong reading.
struct Alphabet {
    QChar::Script script;
    const char* letters; // UTF-8
};

const Alphabet Alphabets[] = {
    // Latin script.
    {QChar::Script_Latin, "àâæçéèêëîïôœùûüÿ"},            // French
    {QChar::Script_Latin, "äöüßé"},                        // German
    {QChar::Script_Latin, "áéíñóúü"},                      // Spanish, Galician, Basque
    {QChar::Script_Latin, "áâãàçéêíóôõúü"},                // Portuguese
    {QChar::Script_Latin, "àèéìíîòóùú"},                   // Italian
    {QChar::Script_Latin, "àçéèíïòóúü"},                   // Catalan
    {QChar::Script_Latin, "áéèëïóöüúíäâêôû"},              // Dutch, Afrikaans
    {QChar::Script_Latin, "æøåéèòóôü"},                    // Danish, Norwegian
    {QChar::Script_Latin, "åäöéü"},                        // Swedish
    {QChar::Script_Latin, "äöåšž"},                        // Finnish
    {QChar::Script_Latin, "áðéíóúýþæö"},                   // Icelandic
    {QChar::Script_Latin, "áðíóúýæø"},                     // Faroese
    {QChar::Script_Latin, "äöõüšž"},                       // Estonian
    {QChar::Script_Latin, "ąćęłńóśźż"},                    // Polish
    {QChar::Script_Latin, "áčďéěíňóřšťúůýž"},              // Czech
    {QChar::Script_Latin, "áäčďéíĺľňóôŕšťúýž"},            // Slovak
    {QChar::Script_Latin, "čćđšž"},                        // Slovenian, Croatian, Bosnian, Serbian
    {QChar::Script_Latin, "áéíóöőúüű"},                    // Hungarian
    {QChar::Script_Latin, "ăâîșțşţ"},                      // Romanian
    {QChar::Script_Latin, "çğıöşüâîû"},                    // Turkish
    {QChar::Script_Latin, "çəğıöşü"},                      // Azerbaijani
    {QChar::Script_Latin, "çë"},                           // Albanian
    {QChar::Script_Latin, "ąčęėįšųūž"},                    // Lithuanian
    {QChar::Script_Latin, "āčēģīķļņšūž"},                  // Latvian
    {QChar::Script_Latin, "àċèġħìòùż"},                    // Maltese
    {QChar::Script_Latin, "âêîôûŵŷáéíóúàëïöü"},             // Welsh
    {QChar::Script_Latin, "ĉĝĥĵŝŭ"},                       // Esperanto
    {QChar::Script_Latin, "äëéèö"},                        // Luxembourgish
    // Vietnamese is made below from its vowels and tones.
    // Cyrillic script.
    {QChar::Script_Cyrillic, "абвгдеёжзийклмнопрстуфхцчшщъыьэюя"},  // Russian
    {QChar::Script_Cyrillic, "абвгґдеєжзиіїйклмнопрстуфхцчшщьюя"},  // Ukrainian
    {QChar::Script_Cyrillic, "абвгдеёжзійклмнопрстуўфхцчшыьэюя"},   // Belarusian
    {QChar::Script_Cyrillic, "абвгдежзийклмнопрстуфхцчшщъьюя"},     // Bulgarian
    {QChar::Script_Cyrillic, "абвгдђежзијклљмнњопрстћуфхцчџш"},     // Serbian
    {QChar::Script_Cyrillic, "абвгдѓежзѕијклљмнњопрстќуфхцчџш"},    // Macedonian
    // Greek script.
    {QChar::Script_Greek, "αάβγδεέζηήθιίϊΐκλμνξοόπρσςτυύϋΰφχψωώ"},
};

struct AlphabetSet {
    QChar::Script script;
    QSet<char32_t> letters;
};

const std::vector<AlphabetSet>& alphabets()
{
    static const std::vector<AlphabetSet> sets = [] {
        std::vector<AlphabetSet> result;
        for (const Alphabet& alphabet : Alphabets) {
            AlphabetSet set{alphabet.script, {}};
            for (char32_t c : QString::fromUtf8(alphabet.letters).toUcs4())
                set.letters.insert(c);
            result.push_back(std::move(set));
        }
        // Vietnamese: its vowels under each of its five tones, and "đ".
        AlphabetSet vietnamese{QChar::Script_Latin, {U'đ'}};
        const QString vowels = QString::fromUtf8("aăâeêioôơuưy");
        const char16_t tones[] = {0, 0x0300, 0x0301, 0x0309, 0x0303, 0x0323};
        for (QChar vowel : vowels) {
            for (char16_t tone : tones) {
                QString letter(vowel);
                if (tone)
                    letter += QChar(tone);
                const QList<uint> composed = letter.normalized(QString::NormalizationForm_C).toUcs4();
                if (composed.size() == 1 && composed.first() >= 0x80)
                    vietnamese.letters.insert(composed.first());
            }
        }
        result.push_back(std::move(vietnamese));
        return result;
    }();
    return sets;
}

// Scripts that write one text together: Japanese mixes kanji and kana.
int scriptFamily(QChar::Script script)
{
    switch (script) {
    case QChar::Script_Common:
    case QChar::Script_Inherited:
    case QChar::Script_Unknown:
        return 0;
    case QChar::Script_Han:
    case QChar::Script_Hiragana:
    case QChar::Script_Katakana:
    case QChar::Script_Bopomofo:
        return -1;
    default:
        return int(script);
    }
}

bool isLetter(QChar::Category category)
{
    return category >= QChar::Letter_Uppercase && category <= QChar::Letter_Other;
}

// Words made of one letter beyond ASCII ("à", "è", "á", "в", "ο", "و"); any other such
// letter standing alone is a misreading.
bool isOneLetterWord(char32_t c)
{
    static const QSet<char32_t> words = [] {
        QSet<char32_t> set;
        for (char32_t w : QString::fromUtf8("àèéòóáíåöúýôêởạồờừ"
                                            "абвжзиійкосуяєїе"
                                            "οηήωὁἡ"
                                            "و")
                              .toUcs4())
            set.insert(w);
        return set;
    }();
    return words.contains(c);
}

bool isDoubledLetter(char32_t c)
{
    return c == U'ä' || c == U'ö' || c == U'õ' || c == U'ü' || c == U'é';
}

// Scripts whose words are made of letters (a syllable script's sign is a word in itself).
bool hasWordsOfLetters(int family)
{
    switch (family) {
    case QChar::Script_Latin: case QChar::Script_Cyrillic: case QChar::Script_Greek: case QChar::Script_Armenian:
    case QChar::Script_Georgian: case QChar::Script_Hebrew: case QChar::Script_Arabic:
        return true;
    default:
        return false;
    }
}

// Characters that pages hardly ever hold in their text but that wrong readings are
// full of: box drawing and blocks, half-width kana and hangul.
bool isRare(char32_t c)
{
    return (c >= 0x2500 && c <= 0x259F) || (c >= 0xFF61 && c <= 0xFFDC);
}

// Signs that close a word ("word»", "Nº", "km²", "Kelp™") or open one ("«word", "¿Qué",
// "°C"); others are not written against a word's letters.
bool closesWords(char32_t c)
{
    switch (c) {
    case 0x2019: case 0x201D: case 0x201C: case 0x2018: case 0x00BB: case 0x00AB: case 0x203A: case 0x2039:
    case 0x2026: case 0x2122: case 0x00AE: case 0x00B2: case 0x00B3: case 0x00B9: case 0x00B0:
    case 0x2032: case 0x2033: case 0x2030: case 0x2014: case 0x2013: case 0x00B7: case 0x00BA: case 0x00AA:
    case 0x2020: case 0x2021: case 0x00A0: case 0x2010: case 0x2011: case 0x02BC: case 0x3002: case 0x3001:
    case 0x05F3: case 0x05F4: case 0x060C: case 0x061B: case 0x061F: case 0x06D4: case 0x0964: case 0x00AD:
        return true;
    default:
        return QChar::category(c) == QChar::Separator_Space;
    }
}

bool opensWords(char32_t c)
{
    switch (c) {
    case 0x2018: case 0x201C: case 0x201E: case 0x201A: case 0x00AB: case 0x00BB: case 0x2039: case 0x203A:
    case 0x00BF: case 0x00A1: case 0x2014: case 0x2013: case 0x00A9: case 0x00B0: case 0x00B7: case 0x2022:
    case 0x2026: case 0x2019: case 0x00A0: case 0x2010: case 0x2011: case 0x02BC: case 0x00A7: case 0x00AD:
    case 0x00B5:
        return true;
    default:
        return QChar::category(c) == QChar::Separator_Space;
    }
}

// Characters that stand inside words in some language: apostrophes, the middle dot
// of Catalan, hyphens, the Hebrew geresh and gershayim, the katakana middle dot.
bool standsInsideWords(char32_t c)
{
    switch (c) {
    case 0x2019: case 0x2018: case 0x02BC: case 0x00B7: case 0x2010: case 0x2011:
    case 0x05F3: case 0x05F4: case 0x30FB: case 0x00AD:
        return true;
    default:
        return false;
    }
}

// A character no text is written with: a control (other than the line and tab
// controls), a replacement character, a private or unassigned code point.
bool isNoText(char32_t c, QChar::Category category)
{
    if (c < 0x20)
        return c != '\t' && c != '\n' && c != '\r' && c != '\f';
    if (c >= 0x7F && c <= 0x9F)
        return true;
    return c == 0xFFFD || category == QChar::Other_PrivateUse || category == QChar::Other_NotAssigned
        || category == QChar::Other_Surrogate;
}

} // namespace

double TextOddities::weight() const
{
    return 8.0 * double(noText) + 4.0 * double(caseBreaks + symbolsInWords + scriptBreaks) + 2.0 * double(foreignLetters)
        + double(rareCharacters) + 0.5 * double(capitalsInWords);
}

TextOddities textOddities(QStringView view)
{
    QString normalized;
    // Decomposed accents (Vietnamese in its Windows code page) are weighed as the
    // letters they make.
    const bool decomposed = std::any_of(view.begin(), view.end(), [](QChar c) { return c.unicode() >= 0x0300 && c.unicode() <= 0x036F; });
    if (decomposed) {
        normalized = view.toString().normalized(QString::NormalizationForm_C);
        view = normalized;
    }
    TextOddities odd;
    // How often each letter beyond ASCII occurs, per script.
    QHash<char32_t, qsizetype> letterCounts;
    struct Seen {
        char32_t c = ' ';
        QChar::Category category = QChar::Separator_Space;
        int family = 0;
    };
    Seen before;
    auto look = [](char32_t c) {
        Seen s;
        s.c = c;
        if (c < 0x80) {
            const bool lower = c >= 'a' && c <= 'z', upper = c >= 'A' && c <= 'Z';
            s.category = lower ? QChar::Letter_Lowercase : upper ? QChar::Letter_Uppercase : QChar::Punctuation_Other;
            s.family = (lower || upper) ? int(QChar::Script_Latin) : 0;
            return s;
        }
        s.category = QChar::category(c);
        s.family = scriptFamily(QChar::script(c));
        // Letters of no script (the caron "ˇ", the micro sign) and the ordinal
        // indicators are letters to Unicode, signs to a reader.
        if ((isLetter(s.category) && s.family == 0) || c == 0x00AA || c == 0x00BA)
            s.category = QChar::Symbol_Modifier;
        return s;
    };
    const qsizetype n = view.size();
    qsizetype i = 0;
    auto next = [&](qsizetype& at) -> char32_t {
        const QChar c = view[at++];
        if (c.isHighSurrogate() && at < n && view[at].isLowSurrogate())
            return QChar::surrogateToUcs4(c, view[at++]);
        return c.unicode();
    };
    Seen current = look(i < n ? next(i) : U' ');
    bool atEnd = n == 0;
    while (!atEnd) {
        atEnd = i >= n;
        const Seen after = atEnd ? look(U' ') : look(next(i));
        const char32_t c = current.c;
        const bool nonAscii = c >= 0x80;
        if (nonAscii || c < 0x20 || c == 0x7F) {
            if (isNoText(c, current.category)) {
                ++odd.noText;
            } else if (nonAscii && isRare(c)) {
                ++odd.rareCharacters;
            } else if (nonAscii && isLetter(current.category)) {
                // A capital right after a small letter, inside a word; capitals after
                // capitals are a heading's, or a misreading's.
                if (current.category == QChar::Letter_Uppercase && before.category == QChar::Letter_Lowercase)
                    ++odd.caseBreaks;
                else if (current.category == QChar::Letter_Uppercase && before.category == QChar::Letter_Uppercase)
                    ++odd.capitalsInWords;
                // Letters of two scripts in one word.
                if (current.family != 0 && before.family != 0 && isLetter(before.category) && current.family != before.family)
                    ++odd.scriptBreaks;
                letterCounts[QChar::toLower(c)] += 1;
                // A Latin letter beyond ASCII twice over, which only a few languages
                // write ("jää", "één").
                if (current.family == int(QChar::Script_Latin) && QChar::toLower(before.c) == QChar::toLower(c)
                    && !isDoubledLetter(QChar::toLower(c)))
                    ++odd.foreignLetters;
                // A letter beyond ASCII standing as a word by itself, which few are.
                if (hasWordsOfLetters(current.family) && !isLetter(before.category) && !isLetter(after.category)
                    && !isOneLetterWord(QChar::toLower(c)))
                    ++odd.foreignLetters;
            } else if (nonAscii && (current.category == QChar::Mark_NonSpacing || current.category == QChar::Mark_SpacingCombining)) {
                // A mark belongs on a letter, of its own script.
                if (!isLetter(before.category) && before.category != QChar::Mark_NonSpacing
                    && before.category != QChar::Mark_SpacingCombining)
                    ++odd.symbolsInWords;
                else if (current.family != 0 && before.family != 0 && current.family != before.family)
                    ++odd.scriptBreaks;
            } else if (nonAscii && c < 0x3000) {
                // A symbol, a sign or a number against the letters of a word, where
                // text puts none ("žluťoučký" read as "¾lu»ouèký", "café" as "caf‚").
                const bool letterBefore = isLetter(before.category) && before.family > 0;
                const bool letterAfter = isLetter(after.category) && after.family > 0;
                if (letterBefore && letterAfter ? !standsInsideWords(c)
                    : letterBefore              ? !closesWords(c)
                    : letterAfter               ? !opensWords(c)
                                                : false)
                    ++odd.symbolsInWords;
            }
        } else if (isLetter(current.category) && before.c >= 0x80 && isLetter(before.category)) {
            // An ASCII capital after a small letter beyond ASCII, or a Latin letter
            // right after a letter of another script.
            if (current.category == QChar::Letter_Uppercase && before.category == QChar::Letter_Lowercase)
                ++odd.caseBreaks;
            else if (current.category == QChar::Letter_Uppercase && before.category == QChar::Letter_Uppercase)
                ++odd.capitalsInWords;
            if (before.family != 0 && before.family != current.family)
                ++odd.scriptBreaks;
        }
        before = current;
        current = after;
    }
    // The language of each script whose alphabet holds most of the letters read;
    // the rest are foreign to it.
    QHash<int, qsizetype> totals;
    for (auto it = letterCounts.cbegin(); it != letterCounts.cend(); ++it)
        totals[int(QChar::script(it.key()))] += it.value();
    for (auto total = totals.cbegin(); total != totals.cend(); ++total) {
        const auto script = QChar::Script(total.key());
        bool hasAlphabet = false;
        qsizetype best = 0;
        for (const AlphabetSet& alphabet : alphabets()) {
            if (alphabet.script != script)
                continue;
            hasAlphabet = true;
            qsizetype fit = 0;
            for (auto it = letterCounts.cbegin(); it != letterCounts.cend(); ++it)
                if (alphabet.letters.contains(it.key()))
                    fit += it.value();
            best = std::max(best, fit);
        }
        if (hasAlphabet)
            odd.foreignLetters += total.value() - best;
    }
    return odd;
}

namespace {

// How widely pages are written in each encoding, most first: of readings that are
// equally plausible, the first one here is taken.
const StringEncoding CommonEncodings[] = {
    UTF8StringEncoding, WindowsCP1252StringEncoding, ISOLatin1StringEncoding, WindowsCP1251StringEncoding,
    ShiftJISStringEncoding, JapaneseEUCStringEncoding, GB18030StringEncoding, 0x80000421ULL /* GBK */,
    0x80000930ULL /* GB 2312 */, Big5StringEncoding, 0x80000423ULL /* cp950 */, KoreanEUCStringEncoding,
    0x80000422ULL /* cp949 */, WindowsCP1250StringEncoding, ISOLatin2StringEncoding, 0x80000506ULL /* Arabic */,
    WindowsCP1254StringEncoding, 0x80000209ULL /* Turkish */, WindowsCP1253StringEncoding, 0x80000207ULL /* Greek */,
    0x80000505ULL /* Hebrew */, 0x80000208ULL, 0x8000041DULL /* Thai */, ISOLatin9StringEncoding,
    0x80000507ULL /* Baltic */, 0x8000020DULL, KOI8RStringEncoding, 0x80000A08ULL /* KOI8-U */,
    0x80000508ULL /* Vietnamese */, 0x80000205ULL /* Cyrillic */, 0x80000204ULL, 0x8000020AULL, 0x80000210ULL,
    0x80000203ULL, 0x8000020EULL, 0x8000020BULL, 0x80000206ULL, 0x80000A06ULL /* Big 5 HKSCS */,
    0x80000931ULL /* EUC-TW */, MacOSRomanStringEncoding, 0x80000007ULL, 0x8000001DULL, 0x80000006ULL, 0x80000023ULL,
    0x8000041BULL /* DOS Russian */, 0x80000410ULL, 0x80000400ULL, 0x80000412ULL, 0x80000413ULL,
};

int commonness(StringEncoding encoding)
{
    static const QHash<StringEncoding, int> ranks = [] {
        QHash<StringEncoding, int> r;
        int rank = 0;
        for (StringEncoding e : CommonEncodings)
            r.insert(e, rank++);
        return r;
    }();
    return ranks.value(encoding, 1000);
}

bool isStateful(StringEncoding encoding)
{
    const QString name = ianaCharsetName(encoding);
    return name.startsWith(QLatin1String("iso-2022")) || name.startsWith(QLatin1String("hz-"));
}

bool isUnicodeForm(StringEncoding encoding)
{
    return mostCompatibleMacStringEncoding(coreStringEncoding(encoding)) == 0x100;
}

struct Reading {
    StringEncoding encoding;
    QString text;
    double weight;
    qsizetype ascii;
    int rank;
    qsizetype beyondAscii;
    qsizetype noText;
};

// Of the oddities a short page's reading may show, those a reading in the commonest
// encoding may have more of and still be taken (one letter foreign to the others, a
// word of one letter): too few characters tell a language apart for more.
constexpr double ShortPageDoubt = 2.0;
// A page with fewer characters beyond ASCII than this is short.
constexpr qsizetype ShortPageCharacters = 24;

// The text with Romanian's cedilla letters as the comma letters they stand for: the
// same page to its reader.
QString withRomanianCommaLetters(QString text)
{
    return text.replace(QChar(0x015F), QChar(0x0219)).replace(QChar(0x0163), QChar(0x021B))
        .replace(QChar(0x015E), QChar(0x0218)).replace(QChar(0x0162), QChar(0x021A));
}

// The readings in order: the most plausible text first (of equally odd ones the
// detector's, else the commonest encoding's; on a short page, the commonest encoding of
// the web's list within the doubt of a reading with oddities), each text in its
// commonest encoding first.
QList<WeighedReading> orderReadings(std::vector<Reading>& readings, StringEncoding guess)
{
    QList<WeighedReading> order;
    if (readings.empty())
        return order;
    std::stable_sort(readings.begin(), readings.end(), [](const Reading& a, const Reading& b) {
        if (a.weight != b.weight)
            return a.weight < b.weight;
        if (a.ascii != b.ascii)
            return a.ascii > b.ascii;
        return a.rank < b.rank;
    });
    const Reading* chosen = &readings.front();
    // The detector tells apart texts, not the forms of one text: Romanian read in the
    // cedilla letters of Windows Latin 2 or in the comma letters of ISO 8859-16 is one
    // page, and the commoner encoding keeps it (the one its author's system writes).
    const QString commonest = withRomanianCommaLetters(chosen->text);
    for (const Reading& r : readings) {
        if (r.weight != chosen->weight || r.ascii != chosen->ascii)
            break;
        if (r.encoding == guess) {
            if (withRomanianCommaLetters(r.text) != commonest)
                chosen = &r;
            break;
        }
    }
    // The doubt is for a reading with oddities of its own: one without any stands.
    if (chosen->weight > 0 && chosen->beyondAscii < ShortPageCharacters && chosen->ascii == 0) {
        for (const Reading& r : readings) {
            if (r.weight > chosen->weight + ShortPageDoubt)
                break;
            if (r.rank < chosen->rank && r.noText == 0 && r.weight <= double(r.beyondAscii) && isWebEncoding(r.encoding))
                chosen = &r;
        }
    }
    const QString text = chosen->text;
    auto add = [&order](const Reading& r) { order.append({r.encoding, r.weight, r.beyondAscii, r.noText}); };
    for (const Reading& r : readings)
        if (r.text == text)
            add(r);
    for (const Reading& r : readings)
        if (r.text != text)
            add(r);
    return order;
}

// The script an encoding is made for, when it is made for one other than Latin
// (QChar::Script_Unknown for the Latin ones and the Unicode forms); the CJK
// encodings answer Han, which stands for their family.
QChar::Script scriptOfEncoding(StringEncoding encoding)
{
    switch (mostCompatibleMacStringEncoding(coreStringEncoding(encoding))) {
    case 0x01: case 0x02: case 0x03: case 0x19:
        return QChar::Script_Han;
    case 0x04:
        return QChar::Script_Arabic;
    case 0x05:
        return QChar::Script_Hebrew;
    case 0x06:
        return QChar::Script_Greek;
    case 0x07: case 0x98:
        return QChar::Script_Cyrillic;
    case 0x15:
        return QChar::Script_Thai;
    default:
        return QChar::Script_Unknown;
    }
}

// Whether the text holds a letter of the script: a page is written in the encoding
// of a script for that script's letters, not for a sign that other encodings hold too.
bool holdsLettersOf(const QString& text, QChar::Script script)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.unicode() < 0x80 || !c.isLetter())
            continue;
        const QChar::Script s = c.script();
        if (script == QChar::Script_Han ? scriptFamily(s) == -1 || s == QChar::Script_Hangul : s == script)
            return true;
    }
    return false;
}

qsizetype asciiCount(const QString& text)
{
    return std::count_if(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

} // namespace

namespace {

// The stretches of the bytes that hold bytes beyond ASCII, each from the ASCII space,
// control or punctuation before to the one after (below "0" or between "9" and "@":
// no encoding weighed has such a byte inside a character), up to a size: what the
// readings differ in, without the markup between.
QByteArray stretchesBeyondAscii(const QByteArray& data, qsizetype size)
{
    auto isCut = [](char c) { return uchar(c) < 0x30 || (uchar(c) >= 0x3A && uchar(c) < 0x40); };
    QByteArray stretches;
    qsizetype at = 0;
    while (at < data.size() && stretches.size() < size) {
        if (uchar(data[at]) < 0x80) {
            ++at;
            continue;
        }
        qsizetype start = at, end = at;
        while (start > 0 && !isCut(data[start - 1]))
            --start;
        while (end < data.size() && !isCut(data[end]))
            ++end;
        stretches += data.mid(start, end - start);
        stretches += '\n';
        at = end;
    }
    return stretches;
}

constexpr qsizetype WeighedBytes = 8 * 1024;

} // namespace

QList<StringEncoding> plausibleReadings(const QByteArray& sample, StringEncoding guess, ReadingKind kind)
{
    QList<StringEncoding> order;
    for (const WeighedReading& r : weighedReadings(sample, guess, kind))
        order << r.encoding;
    return order;
}

QList<WeighedReading> weighedReadings(const QByteArray& sample, StringEncoding guess, ReadingKind kind)
{
    // Eight-bit readings differ only around the bytes beyond ASCII: those are weighed.
    const bool stretched = kind == ReadingKind::EightBit && sample.size() > WeighedBytes;
    const QByteArray weighed = stretched ? stretchesBeyondAscii(sample, WeighedBytes) : QByteArray();
    std::vector<Reading> readings;
    auto consider = [&](StringEncoding encoding) {
        for (const Reading& r : readings)
            if (r.encoding == encoding)
                return;
        // A large sample is read only where the readings differ; the reading taken is
        // checked against all the bytes after.
        std::optional<QString> text = decodeString(stretched ? weighed : sample, encoding);
        // Shifts that shift nothing make no reading of their own.
        if (!text || (kind == ReadingKind::SevenBit && *text == QLatin1String(sample)))
            return;
        const TextOddities odd = textOddities(*text);
        double weight = odd.weight();
        // A reading in the encoding of another script than Latin without a letter of it.
        const QChar::Script script = scriptOfEncoding(encoding);
        if (script != QChar::Script_Unknown && !holdsLettersOf(*text, script))
            weight += 1;
        const qsizetype ascii = isUnicodeForm(encoding) ? asciiCount(*text) : 0;
        const qsizetype beyond = text->size() - asciiCount(*text);
        readings.push_back({encoding, std::move(*text), weight, ascii, commonness(encoding), beyond, odd.noText});
    };
    switch (kind) {
    case ReadingKind::Wide:
        for (StringEncoding e : {UTF16LittleEndianStringEncoding, UTF16BigEndianStringEncoding,
                                 UTF32LittleEndianStringEncoding, UTF32BigEndianStringEncoding})
            consider(e);
        break;
    case ReadingKind::SevenBit:
        for (StringEncoding e : availableStringEncodings())
            if (isStateful(e))
                consider(e);
        break;
    case ReadingKind::EightBit:
        if (guess != NoEncoding && !isUnicodeForm(guess) && !isStateful(guess))
            consider(guess);
        for (StringEncoding e : availableStringEncodings())
            if (e != ASCIIStringEncoding && !isUnicodeForm(e) && !isStateful(e))
                consider(e);
        // A text of CJK or Thai signs alone, without a space, a line or a tag, may be
        // UTF-16 or UTF-32 without a mark and without a zero byte.
        if (!std::any_of(sample.begin(), sample.end(), [](char c) { return c == ' ' || c == '\n' || c == '<'; })) {
            for (StringEncoding e : {UTF16LittleEndianStringEncoding, UTF16BigEndianStringEncoding,
                                     UTF32LittleEndianStringEncoding, UTF32BigEndianStringEncoding})
                consider(e);
        }
        break;
    }
    // One byte beyond ASCII is no statistics: the detector's guess then counts for nothing.
    const qsizetype beyondAscii = std::count_if(sample.begin(), sample.end(), [](char c) { return uchar(c) >= 0x80; });
    return orderReadings(readings, beyondAscii >= 2 ? guess : NoEncoding);
}

} // namespace kit
