// Pages at the edges of reading, as tables of generated cases with the page's own
// text as the oracle: a grid of whole and faulty sequences on both sides of every
// ratio the reading weighs; declared pages with one, a tenth and half of their
// characters faulty; pages declared in one encoding and written in another; a last
// UTF-8 character cut off; one-sentence pages in every language and encoding of the
// web's list; languages whose letters code pages share, in the commonest of them;
// declarations a script writes in; labels the web does not know; pages with only a
// fault or two; and every label of the web's encoding list read as browsers read it.

#include "EncodingCorpus.h"
#include "kit/StringEncodings.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <tuple>

using namespace kit;
using namespace encodingcorpus;

namespace {

// A page as the read chain opens it: its declaration first, faulty bytes kept.
struct Opened {
    StringEncoding encoding = NoEncoding;
    QString text;
    QString passedOver;    // a declaration the page was not opened in
    bool withInvalid = false;
};

// The text on one line, its start and its end, for a failure's message.
QString oneLine(const QString& text)
{
    QString line = text.size() > 100 ? text.left(50) + QStringLiteral("…") + text.right(50) : text;
    return line.replace(QLatin1Char('\n'), QStringLiteral("⏎"));
}

Opened openBytes(const QByteArray& bytes)
{
    Opened o;
    o.encoding = detectStringEncoding(bytes, nullptr, &o.passedOver, &o.withInvalid);
    if (o.encoding == NoEncoding)
        return o;
    o.text = (o.withInvalid ? decodeStringLeniently(bytes, o.encoding) : decodeString(bytes, o.encoding)).value_or(QStringLiteral("<unreadable>"));
    return o;
}

QString describe(const Opened& o)
{
    return QStringLiteral("%1%2%3: \"%4\"")
        .arg(o.encoding == NoEncoding ? QStringLiteral("nothing") : ianaCharsetName(o.encoding),
             o.withInvalid ? QStringLiteral(" with faulty bytes") : QString(),
             o.passedOver.isEmpty() ? QString() : QStringLiteral(", declaration %1 passed over").arg(o.passedOver),
             oneLine(o.text));
}

QByteArray latin(const QString& text, StringEncoding encoding)
{
    return encodeString(text, encoding).value_or(QByteArray("<not encodable>"));
}

QByteArray declared(const char* name) { return QByteArray("<meta charset=\"") + name + "\">\n"; }

// One row: the bytes, and what they must open as.
struct Row {
    QString what;
    QByteArray bytes;
    StringEncoding encoding;  // the encoding expected, or one that gives the same text
    QString text;             // the text expected, exactly
    bool withInvalid = false; // opened with faulty bytes shown as U+FFFD
    bool passedOver = false;  // the page's declaration was not the encoding opened in
};

// Checks every row; gives the rows that failed, one line each.
QStringList failures(const QList<Row>& rows)
{
    QStringList failed;
    for (const Row& row : rows) {
        const Opened o = openBytes(row.bytes);
        const bool sameText = o.text == row.text;
        const bool sameEncoding = o.encoding == row.encoding
            || (o.encoding != NoEncoding && !row.withInvalid && decodeString(row.bytes, row.encoding) == decodeString(row.bytes, o.encoding));
        if (!sameText || !sameEncoding || o.withInvalid != row.withInvalid || o.passedOver.isEmpty() == row.passedOver) {
            failed << QStringLiteral("%1: expected %2%3%4 \"%5\", opened as %6")
                          .arg(row.what, ianaCharsetName(row.encoding), row.withInvalid ? QStringLiteral(" with faulty bytes") : QString(),
                               row.passedOver ? QStringLiteral(" (declaration passed over)") : QString(), oneLine(row.text), describe(o));
        }
    }
    return failed;
}

constexpr StringEncoding RomanianLatin10 = 0x80000210ULL; // ISO 8859-16

// Romanian's comma letters as the cedilla letters that stood in for them.
QString withCedillaLetters(QString text)
{
    return text.replace(QChar(0x0219), QChar(0x015F)).replace(QChar(0x021B), QChar(0x0163))
        .replace(QChar(0x0218), QChar(0x015E)).replace(QChar(0x021A), QChar(0x0162));
}

// The row of a page written in an encoding: it reads as its own text, but for Romanian
// in the comma letters of ISO 8859-16 whose bytes read alike in Windows Latin 2, the
// commoner encoding: that reading, in the cedilla letters.
Row asWritten(const QString& what, const QByteArray& bytes, StringEncoding encoding, const QString& text, bool passedOver = false)
{
    if (encoding == RomanianLatin10 && withCedillaLetters(text) != text
        && decodeString(bytes, WindowsCP1250StringEncoding) == withCedillaLetters(text))
        return Row{what + QStringLiteral(" (read alike in windows-1250)"), bytes, WindowsCP1250StringEncoding,
                   withCedillaLetters(text), false, passedOver};
    return Row{what, bytes, encoding, text, false, passedOver};
}

QString repeated(const QString& piece, int n)
{
    QString s;
    for (int i = 0; i < n; ++i)
        s += piece;
    return s;
}

QByteArray repeated(const QByteArray& piece, int n)
{
    QByteArray s;
    for (int i = 0; i < n; ++i)
        s += piece;
    return s;
}

} // namespace

// k whole sequences and m faulty ones, on both sides of one to one and of eight to one:
// a declared page opens in its encoding while its whole characters are at least as
// many as its faulty ones, and with fewer too unless a common encoding reads it all
// cleanly; an undeclared page is UTF-8 with faults while its whole sequences are at
// least as many as its faulty ones.
TEST(EncodingEdgesTest, GridOfWholeAndFaultySequences)
{
    const QList<int> ks = {0, 1, 2, 3, 7, 8, 9, 15, 16, 17};
    const QList<int> ms = {0, 1, 2};
    // Whole: "café" in UTF-8; faulty: "thé" in Windows Latin 1.
    const QByteArray wholeUtf8("caf\xC3\xA9 "), faultyUtf8("th\xE9 ");
    // Shift_JIS: "日本" whole; an unassigned pair, read as one replacement character.
    const QByteArray wholeSjis = latin(QStringLiteral("日本 "), ShiftJISStringEncoding);
    const QByteArray faultySjis("\x85\x9F ");
    ASSERT_EQ(decodeStringLeniently(faultySjis, ShiftJISStringEncoding), QStringLiteral("\uFFFD "));
    QList<Row> rows;
    for (int k : ks) {
        for (int m : ms) {
            const QString grid = QStringLiteral("k=%1 m=%2").arg(k).arg(m);
            const QByteArray body = "<p>" + repeated(wholeUtf8, k) + repeated(faultyUtf8, m) + "</p>\n";
            const QString asUtf8 = "<p>" + repeated(QStringLiteral("café "), k) + repeated(QStringLiteral("th\uFFFD "), m) + "</p>\n";
            const QString asWestern = "<p>" + repeated(QStringLiteral("cafÃ© "), k) + repeated(QStringLiteral("thé "), m) + "</p>\n";
            // Declared UTF-8.
            const QByteArray head = declared("utf-8");
            if (k == 0 && m > 0)
                rows << Row{"declared UTF-8 " + grid, head + body, WindowsCP1252StringEncoding, QString::fromLatin1(head) + asWestern, false, true};
            else
                rows << Row{"declared UTF-8 " + grid, head + body, UTF8StringEncoding, QString::fromLatin1(head) + asUtf8, m > 0, false};
            // Declared Shift_JIS, with Japanese in it.
            if (k > 0) {
                const QByteArray sjisHead = declared("shift_jis");
                const QByteArray sjis = sjisHead + "<p>" + repeated(wholeSjis, k) + repeated(faultySjis, m) + "</p>\n";
                const QString text = QString::fromLatin1(sjisHead) + "<p>" + repeated(QStringLiteral("日本 "), k)
                    + repeated(QStringLiteral("\uFFFD "), m) + "</p>\n";
                rows << Row{"declared Shift_JIS " + grid, sjis, ShiftJISStringEncoding, text, m > 0, false};
            }
            // Undeclared: UTF-8 with faults while whole sequences are at least as many.
            if (k == 0 && m == 0)
                rows << Row{"undeclared " + grid, body, ASCIIStringEncoding, QString::fromLatin1(body), false, false};
            else if (k >= m)
                rows << Row{"undeclared " + grid, body, UTF8StringEncoding, asUtf8, m > 0, false};
            else if (k == 0)
                rows << Row{"undeclared " + grid, body, WindowsCP1252StringEncoding, asWestern, false, false};
        }
    }
    const QStringList failed = failures(rows);
    EXPECT_TRUE(failed.isEmpty()) << failed.size() << " of " << rows.size() << " rows:\n"
                                  << failed.join(QLatin1Char('\n')).toStdString();

    // Fewer whole UTF-8 sequences than faulty ones, undeclared: a page of a single-byte
    // encoding of the web's list, whose own letters come back.
    for (int m : {2, 3, 9}) {
        for (int k = 1; k < m; ++k) {
            const QByteArray body = "<p>" + repeated(wholeUtf8, k) + repeated(faultyUtf8, m) + "</p>\n";
            const Opened o = openBytes(body);
            EXPECT_NE(o.encoding, UTF8StringEncoding) << k << "/" << m;
            EXPECT_EQ(o.text.count(QStringLiteral("thé")), m) << k << "/" << m << " " << describe(o).toStdString();
        }
    }
}

// Declared pages in every encoding of the web's list (but those that shift) with one
// faulty character, a tenth and half of their characters beyond ASCII faulty: opened
// in the declared encoding, each faulty sequence one replacement character.
TEST(EncodingEdgesTest, DeclaredPagesWithFaultyCharactersOpenInTheirEncoding)
{
    QList<Row> rows;
    QStringList encodingsTried;
    for (const EncodedPage& page : pagePerEncoding()) {
        const StringEncoding encoding = page.encoding;
        const QString iana = ianaCharsetName(encoding);
        if (!isWebEncoding(encoding) || iana.startsWith(QLatin1String("iso-2022")) || iana.startsWith(QLatin1String("utf-16")))
            continue;
        if (encodingDeclaration(declared(iana.toLatin1().constData())).encoding != encoding)
            continue;
        const QByteArray head = declared(iana.toLatin1().constData());
        // A byte the encoding does not read, read as one replacement character
        // wherever it stands.
        QByteArray fault;
        for (const char* candidate : {"\xFF", "\x80", "\xA0", "\x81", "\x98", "\x8E", "\xFE", "\xDB", "\xA1"}) {
            const QByteArray b(candidate);
            if (decodeStringLeniently("a" + b + "a", encoding) == QStringLiteral("a\uFFFDa")
                && decodeStringLeniently("a" + b + "<", encoding) == QStringLiteral("a\uFFFD<")) {
                fault = b;
                break;
            }
        }
        if (fault.isEmpty())
            continue; // every byte reads
        // The characters beyond ASCII, each encoded by itself.
        const QString text = page.text;
        QList<qsizetype> beyond;
        for (qsizetype i = 0; i < text.size(); ++i)
            if (text.at(i).unicode() >= 0x80 && !text.at(i).isSurrogate() && !text.at(i).isMark()
                && !(i + 1 < text.size() && text.at(i + 1).isMark()))
                beyond << i;
        if (beyond.size() < 4)
            continue;
        encodingsTried << iana;
        for (const int percent : {0, 10, 50}) {
            const qsizetype n = percent == 0 ? 1 : std::max<qsizetype>(1, beyond.size() * percent / 100);
            QSet<qsizetype> faulty;
            for (qsizetype j = 0; j < n; ++j)
                faulty << beyond.at((j * beyond.size()) / n);
            QByteArray bytes = head;
            QString expected = QString::fromLatin1(head);
            for (qsizetype i = 0; i < text.size(); ++i) {
                if (faulty.contains(i)) {
                    bytes += fault;
                    expected += QChar(0xFFFD);
                } else {
                    bytes += latin(text.mid(i, 1), encoding);
                    expected += text.at(i);
                }
            }
            if (decodeStringLeniently(bytes, encoding) != expected)
                continue; // the fault joins a neighbour in this encoding
            rows << Row{QStringLiteral("%1 in %2, %3 faulty").arg(QString::fromUtf8(page.language), iana,
                                                                  percent == 0 ? QStringLiteral("one") : QStringLiteral("%1 %").arg(percent)),
                        bytes, encoding, expected, true, false};
        }
    }
    // The multi-byte encodings of the web's list, and single-byte ones with bytes they leave unassigned.
    for (const char* needed : {"utf-8", "shift_jis", "euc-jp", "gb18030", "euc-kr", "windows-1253", "windows-1255"})
        EXPECT_TRUE(encodingsTried.contains(QLatin1String(needed))) << needed << " not tried; tried " << encodingsTried.join(QLatin1Char(' ')).toStdString();
    const QStringList failed = failures(rows);
    EXPECT_TRUE(failed.isEmpty()) << failed.size() << " of " << rows.size() << " rows:\n"
                                  << failed.join(QLatin1Char('\n')).toStdString();
}

// A page declared in one encoding and written in another: opened in the one that
// reads it all cleanly, with the declaration passed over (and said so).
TEST(EncodingEdgesTest, PagesDeclaredInOneEncodingAndWrittenInAnother)
{
    QList<Row> rows;
    const struct {
        const char* declaration;
        StringEncoding written;
    } pairs[] = {
        {"utf-8", WindowsCP1252StringEncoding},
        {"utf-8", WindowsCP1250StringEncoding},
        {"utf-8", WindowsCP1251StringEncoding},
        {"utf-8", WindowsCP1253StringEncoding},
        {"utf-8", ShiftJISStringEncoding},
        {"shift_jis", UTF8StringEncoding},
        {"euc-kr", UTF8StringEncoding},
        {"gb2312", UTF8StringEncoding},
        {"windows-1251", UTF8StringEncoding},
    };
    for (const auto& pair : pairs) {
        const StringEncoding declaredEncoding = encodingForWebLabel(QString::fromLatin1(pair.declaration));
        for (const Language& language : Languages) {
            for (const bool isLong : {true, false}) {
                const QString page = isLong ? longPage(language) : shortPage(language);
                const std::optional<Script> script = scriptOfEncoding(pair.written);
                if ((script && *script != language.script) || !canEncodeString(page, pair.written))
                    continue;
                const QByteArray bytes = declared(pair.declaration) + latin(page, pair.written);
                // Only pages that the declared encoding does not read.
                if (decodeString(bytes, declaredEncoding))
                    continue;
                rows << asWritten(QStringLiteral("%1 %2 page in %3 declared %4")
                                      .arg(isLong ? QStringLiteral("long") : QStringLiteral("short"), QString::fromUtf8(language.name),
                                           ianaCharsetName(pair.written), QString::fromLatin1(pair.declaration)),
                                  bytes, pair.written, QString::fromLatin1(declared(pair.declaration)) + page, true);
            }
        }
    }
    EXPECT_GE(rows.size(), 60);
    const QStringList failed = failures(rows);
    EXPECT_TRUE(failed.isEmpty()) << failed.size() << " of " << rows.size() << " rows:\n"
                                  << failed.join(QLatin1Char('\n')).toStdString();
}

// A UTF-8 page whose last character was cut off (a download that stopped): UTF-8,
// with the cut character a replacement character, declared or not, in every language.
TEST(EncodingEdgesTest, ALastUtf8CharacterCutOff)
{
    QList<Row> rows;
    for (const Language& language : Languages) {
        for (const bool isLong : {true, false}) {
            const QString page = isLong ? longPage(language) : shortPage(language) + QStringLiteral("…");
            // Up to the last character beyond ASCII, and all but the last byte of it.
            qsizetype last = page.size() - 1;
            while (last >= 0 && page.at(last).unicode() < 0x80)
                --last;
            if (last > 0 && page.at(last).isLowSurrogate())
                --last;
            const QByteArray cut = page.left(last).toUtf8() + page.mid(last, 1 + page.at(last).isHighSurrogate()).toUtf8().chopped(1);
            for (const bool withDeclaration : {false, true}) {
                const QByteArray head = withDeclaration ? declared("utf-8") : QByteArray();
                rows << Row{QStringLiteral("%1 %2 page%3").arg(isLong ? QStringLiteral("long") : QStringLiteral("short"),
                                                               QString::fromUtf8(language.name),
                                                               withDeclaration ? QStringLiteral(", declared") : QString()),
                            head + cut, UTF8StringEncoding, QString::fromLatin1(head) + page.left(last) + QChar(0xFFFD), true, false};
            }
        }
    }
    const QStringList failed = failures(rows);
    EXPECT_TRUE(failed.isEmpty()) << failed.size() << " of " << rows.size() << " rows:\n"
                                  << failed.join(QLatin1Char('\n')).toStdString();
}

// One sentence, undeclared, in every language and every encoding of the web's list
// made for its script: its own text comes back, in an encoding of the web's list. A
// few short sentences hold one letter beyond ASCII that a commoner encoding reads as a
// letter or sign that fits as well: they read in that one.
TEST(EncodingEdgesTest, OneSentencePagesReadAsWritten)
{
    const struct {
        const char* language;
        StringEncoding written;
        StringEncoding read;
        const char* as;
    } alike[] = {
        {"Spanish", MacOSRomanStringEncoding, WindowsCP1252StringEncoding, "anunci— ayer"},
        {"Danish", MacOSRomanStringEncoding, WindowsCP1252StringEncoding, "Œbner"},
        {"Swedish", MacOSRomanStringEncoding, WindowsCP1252StringEncoding, "šppnar"},
        {"Turkish", WindowsCP1254StringEncoding, WindowsCP1252StringEncoding, "þehir"},
        {"Slovenian", RomanianLatin10, ISOLatin2StringEncoding, "obšina"},
    };
    QList<Row> rows;
    auto add = [&](const Language& language, const QString& kind, const QList<std::pair<StringEncoding, QString>>& pages) {
        for (const auto& [encoding, text] : pages) {
            if (!isWebEncoding(encoding))
                continue;
            const QString what = QStringLiteral("%1%2 in %3").arg(QString::fromUtf8(language.name), kind, ianaCharsetName(encoding));
            const QByteArray bytes = latin(text, encoding);
            Row row = asWritten(what, bytes, encoding, text);
            for (const auto& a : alike) {
                const bool oneLetter = std::count_if(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x80; }) == 1;
                if ((kind.isEmpty() || oneLetter) && QLatin1String(a.language) == QLatin1String(language.name) && a.written == encoding
                    && decodeString(bytes, a.read).value_or(QString()).contains(QString::fromUtf8(a.as)))
                    row = Row{what + QStringLiteral(" (read alike in ") + ianaCharsetName(a.read) + QLatin1Char(')'), bytes, a.read,
                              decodeString(bytes, a.read).value_or(QString())};
            }
            rows << row;
        }
    };
    for (const Language& language : Languages) {
        add(language, QString(), encodingsFor(language, shortPage(language)));
        // The sentence whole, in a paragraph.
        add(language, QStringLiteral(" paragraph"),
            encodingsFor(language, QStringLiteral("<p>%1</p>").arg(QString::fromUtf8(language.first))));
    }
    // Short Western pages read as written, in Windows Latin 1.
    for (const char* western : {"ÄÖÜ äöü ß", "Mo–Fr 9–18 Uhr", "Öffnungszeiten: Mo–Fr", "Café naïve", "Noël à Paris",
                                "«Señor» dijo él", "smørrebrød og øl", "Grüße aus Köln", "Ça coûte 5 €"}) {
        const QString text = QString::fromUtf8(western);
        rows << Row{QStringLiteral("Western \"%1\"").arg(text), latin(text, WindowsCP1252StringEncoding), WindowsCP1252StringEncoding, text,
                    false, false};
    }
    const QStringList failed = failures(rows);
    EXPECT_TRUE(failed.isEmpty()) << failed.size() << " of " << rows.size() << " rows:\n"
                                  << failed.join(QLatin1Char('\n')).toStdString();
}

// Central European pages, whose letters the Windows and ISO code pages share in part
// (Romanian's lower-case letters are the same bytes in Windows Latin 2, ISO Latin 2 and
// ISO 8859-16), read in the encoding the web writes the language in most: the first of
// Windows Latin 2, ISO Latin 2 and ISO 8859-16 whose reading is the page's own text
// (for Romanian, in either form of its letters); ISO 8859-16 only when its reading
// alone is. Long pages, short ones and one sentence, in each of the three that holds
// them; the pages of the user met in the editor; and declared pages, in their
// declaration.
TEST(EncodingEdgesTest, LanguagesSharingLettersReadInTheirCommonestCodePage)
{
    constexpr StringEncoding WindowsLatin2 = WindowsCP1250StringEncoding;
    const StringEncoding commonestFirst[] = {WindowsLatin2, ISOLatin2StringEncoding, RomanianLatin10};
    auto toComma = [](QString t) {
        return t.replace(QChar(0x015F), QChar(0x0219)).replace(QChar(0x0163), QChar(0x021B))
            .replace(QChar(0x015E), QChar(0x0218)).replace(QChar(0x0162), QChar(0x021A));
    };
    // The first of the three that reads the bytes as the text, in either form of Romanian's letters.
    auto expectedRow = [&](const QString& what, const QByteArray& bytes, const QString& text) {
        // A short Slovenian page in ISO 8859-16 whose only letter, "č", is "š" in ISO Latin
        // 2: a word either way, in the commoner code page.
        if (text.startsWith(QStringLiteral("Mestna občina")) && decodeString(bytes, ISOLatin2StringEncoding).value_or(QString()).contains(QStringLiteral("obšina")))
            return Row{what + QStringLiteral(" (read alike in iso-8859-2)"), bytes, ISOLatin2StringEncoding, *decodeString(bytes, ISOLatin2StringEncoding)};
        for (StringEncoding e : commonestFirst) {
            const std::optional<QString> read = decodeString(bytes, e);
            if (read && (*read == text || toComma(*read) == toComma(text)))
                return Row{what + QStringLiteral(" (expected in ") + ianaCharsetName(e) + QLatin1Char(')'), bytes, e, *read};
        }
        return Row{what + QStringLiteral(" (read in none)"), bytes, NoEncoding, text};
    };
    QList<Row> rows;
    int romanianAlike = 0;
    for (const Language& language : Languages) {
        if (language.script != Script::Latin)
            continue;
        const QList<std::pair<QString, QString>> pages = {
            {QStringLiteral("long"), longPage(language)},
            {QStringLiteral("short"), shortPage(language)},
            {QStringLiteral("sentence"), QStringLiteral("<p>%1</p>").arg(QString::fromUtf8(language.first))},
        };
        for (const auto& [kind, page] : pages) {
            for (StringEncoding written : commonestFirst) {
                if (!canEncodeString(page, written))
                    continue;
                const QByteArray bytes = latin(page, written);
                const Row row = expectedRow(QStringLiteral("%1 %2 page in %3").arg(kind, QString::fromUtf8(language.name), ianaCharsetName(written)),
                                            bytes, page);
                romanianAlike += QString::fromUtf8(language.name).startsWith(QLatin1String("Romanian")) && row.encoding != written;
                rows << row;
            }
        }
    }
    EXPECT_GE(rows.size(), 30);
    EXPECT_GE(romanianAlike, 4); // the pages whose bytes read alike in a commoner code page are there

    // The user's page, in cedilla letters (the only ones Windows Latin 2 has), undeclared.
    const QString cedilla = QStringLiteral("<p>Şi în această dimineaţă, în staţie, Guvernul a anunţat ieri noile măsuri.</p>\n");
    const QString comma = toComma(cedilla);
    const QString quotedComma = QStringLiteral("<p>„Ședința” de mâine: podul e gata în martie.</p>\n");
    const QString quotedCedilla = QStringLiteral("<p>„Primăria” anunţă: podul e gata – în martie.</p>\n");
    const QString shortCedilla = QStringLiteral("<p>Staţia de lângă piaţă</p>");
    rows << Row{"the user's page in windows-1250", latin(cedilla, WindowsLatin2), WindowsLatin2, cedilla}
         << Row{"the user's page in iso-8859-2", latin(cedilla, ISOLatin2StringEncoding), WindowsLatin2, cedilla}
         << Row{"the user's page in comma letters, iso-8859-16", latin(comma, RomanianLatin10), WindowsLatin2, cedilla}
         << Row{"short page in windows-1250", latin(shortCedilla, WindowsLatin2), WindowsLatin2, shortCedilla}
         << Row{"Windows quotes and dash, windows-1250", latin(quotedCedilla, WindowsLatin2), WindowsLatin2, quotedCedilla}
         // ISO 8859-16's own quotes read as "Ą" and "µ" in the Latin 2 code pages: it alone reads clean.
         << Row{"its own quotes, iso-8859-16", latin(quotedComma, RomanianLatin10), RomanianLatin10, quotedComma}
         << Row{"comma letters in UTF-8", comma.toUtf8(), UTF8StringEncoding, comma}
         << Row{"declared iso-8859-16", declared("iso-8859-16") + latin(comma, RomanianLatin10), RomanianLatin10,
                QString::fromLatin1(declared("iso-8859-16")) + comma}
         << Row{"declared iso-8859-2", declared("iso-8859-2") + latin(cedilla, ISOLatin2StringEncoding), ISOLatin2StringEncoding,
                QString::fromLatin1(declared("iso-8859-2")) + cedilla}
         << Row{"declared windows-1250", declared("windows-1250") + latin(cedilla, WindowsLatin2), WindowsLatin2,
                QString::fromLatin1(declared("windows-1250")) + cedilla};
    const QStringList failed = failures(rows);
    EXPECT_TRUE(failed.isEmpty()) << failed.size() << " of " << rows.size() << " rows:\n"
                                  << failed.join(QLatin1Char('\n')).toStdString();
}

// The pages met by trying the editor, byte for byte.
TEST(EncodingEdgesTest, PagesMetInTheEditor)
{
    const QByteArray sjisHead = declared("shift_jis");
    const QByteArray japanese = latin(QStringLiteral("日本語のページ"), ShiftJISStringEncoding);
    const QString japaneseText = QString::fromLatin1(sjisHead) + QStringLiteral("日本語のページ");
    const QList<Row> rows = {
        {"declared UTF-8, only invalid bytes", declared("utf-8") + "caf\xC3\x28 \xFF", UTF8StringEncoding,
         QString::fromLatin1(declared("utf-8")) + QStringLiteral("caf\uFFFD( \uFFFD"), true, false},
        {"declared UTF-8, written in Windows Latin 1", declared("utf-8") + "<p>Caf\xE9 na\xEFve</p>", WindowsCP1252StringEncoding,
         QString::fromLatin1(declared("utf-8")) + QStringLiteral("<p>Café naïve</p>"), false, true},
        {"declared UTF-8, one stray byte", declared("utf-8") + "<p>\xD0\x9C\xD0\xB8\xD1\x80 \x98</p>", UTF8StringEncoding,
         QString::fromLatin1(declared("utf-8")) + QStringLiteral("<p>Мир \uFFFD</p>"), true, false},
        {"short Shift_JIS, one bad pair", sjisHead + japanese + "\x85\x9F", ShiftJISStringEncoding, japaneseText + QChar(0xFFFD), true, false},
        {"short Shift_JIS, three bad pairs", sjisHead + japanese.left(4) + "\x85\x9F" + japanese.mid(4, 4) + "\x85\x9F" + japanese.mid(8) + "\x85\x9F",
         ShiftJISStringEncoding,
         QString::fromLatin1(sjisHead) + QStringLiteral("日本\uFFFD語の\uFFFDページ\uFFFD"), true, false},
        {"Windows Latin 1 ÄÖÜ", "\xC4\xD6\xDC \xE4\xF6\xFC \xDF", WindowsCP1252StringEncoding, QStringLiteral("ÄÖÜ äöü ß")},
        {"Windows Latin 1 Mo–Fr", "Mo\x96" "Fr", WindowsCP1252StringEncoding, QStringLiteral("Mo–Fr")},
        {"latin1 with Windows punctuation", declared("latin1") + "<p>\x93Mo\x96" "Fr\x94 \x80 5\x85</p>", WindowsCP1252StringEncoding,
         QString::fromLatin1(declared("latin1")) + QStringLiteral("<p>“Mo–Fr” € 5…</p>")},
        {"iso-8859-1 with Windows punctuation", declared("iso-8859-1") + "<p>\x91" "a\x92 \x97 \x80</p>", WindowsCP1252StringEncoding,
         QString::fromLatin1(declared("iso-8859-1")) + QStringLiteral("<p>‘a’ — €</p>")},
        {"ascii with Windows punctuation", declared("ascii") + "<p>\x80 \x96</p>", WindowsCP1252StringEncoding,
         QString::fromLatin1(declared("ascii")) + QStringLiteral("<p>€ –</p>")},
    };
    const QStringList failed = failures(rows);
    EXPECT_TRUE(failed.isEmpty()) << failed.size() << " of " << rows.size() << " rows:\n"
                                  << failed.join(QLatin1Char('\n')).toStdString();
}

// A declaration a script or a template writes in when it serves the page (PHP, SSI,
// template placeholders) declares nothing in the file: the page reads as the same page
// undeclared, with no declaration passed over, and none is found to rewrite; a real
// declaration after it still counts. Pages in ASCII, UTF-8, Windows Latin 1 and
// Shift_JIS, long and short.
TEST(EncodingEdgesTest, DeclarationsWrittenByScriptsDeclareNothing)
{
    const char* heads[] = {
        "<meta charset=\"<?php bloginfo( 'charset' ); ?>\">\n",
        "<meta charset=\"<?= $charset ?>\">\n",
        "<meta charset=\"{{ charset }}\">\n",
        "<meta charset=\"<!--#echo var=\"CHARSET\" -->\">\n",
        "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=<?php echo get_option('blog_charset'); ?>\">\n",
        "<meta charset=\"<%= @charset %>\">\n",
        "<meta charset=\"${charset}\">\n",
        "<?xml version=\"1.0\" encoding=\"{{ charset }}\"?>\n",
        "<?php header('X-Kelp: 1'); ?>\n<meta charset='{$site.charset}'>\n",
    };
    const Language& french = Languages[1];
    const Language& japanese = Languages[32];
    ASSERT_EQ(QString::fromUtf8(japanese.name), QStringLiteral("Japanese"));
    const struct {
        const char* what;
        QString text;
        StringEncoding encoding; // as the page reads undeclared
    } bodies[] = {
        {"ASCII", QStringLiteral("<p>Hello</p>\n"), ASCIIStringEncoding},
        {"short UTF-8", shortPage(french), UTF8StringEncoding},
        {"long UTF-8", longPage(french), UTF8StringEncoding},
        {"short windows-1252", QStringLiteral("<p>Café naïve</p>\n"), WindowsCP1252StringEncoding},
        {"long windows-1252", longPage(french), WindowsCP1252StringEncoding},
        {"long shift_jis", longPage(japanese), ShiftJISStringEncoding},
    };
    QList<Row> rows;
    QStringList rewritable;
    for (const char* head : heads) {
        for (const auto& body : bodies) {
            const QByteArray bytes = QByteArray(head) + latin(body.text, body.encoding);
            rows << Row{QStringLiteral("%1 page under %2").arg(QLatin1String(body.what), oneLine(QString::fromLatin1(head))), bytes,
                        body.encoding, QString::fromLatin1(head) + body.text};
            const EncodingDeclaration declaration = encodingDeclaration(bytes);
            if (!declaration.name.isEmpty() || declaration.position != -1)
                rewritable << QStringLiteral("%1: \"%2\"").arg(QString::fromLatin1(head).trimmed(), declaration.name);
        }
    }
    // A real declaration after one a template writes counts, as browsers read it.
    const Language& russian = Languages[24];
    const QByteArray then = "<meta charset=\"{{ charset }}\">\n<meta charset=\"windows-1251\">\n";
    rows << Row{"a real declaration after a template's", then + latin(longPage(russian), WindowsCP1251StringEncoding),
                WindowsCP1251StringEncoding, QString::fromLatin1(then) + longPage(russian)};
    EXPECT_EQ(encodingDeclaration(then).name, QStringLiteral("windows-1251"));
    EXPECT_TRUE(rewritable.isEmpty()) << rewritable.join(QLatin1Char('\n')).toStdString();
    const QStringList failed = failures(rows);
    EXPECT_TRUE(failed.isEmpty()) << failed.size() << " of " << rows.size() << " rows:\n"
                                  << failed.join(QLatin1Char('\n')).toStdString();
}

// A name that names no encoding the web knows: the page reads as undeclared, and the
// name is given back to be told (the notice says it is not known, and what was used).
TEST(EncodingEdgesTest, LabelsTheWebDoesNotKnow)
{
    QList<Row> rows;
    for (const char* label : {"x-no-such", "utf-9", "latin-99", "unicode-2-0"}) {
        const QByteArray head = declared(label);
        EXPECT_EQ(encodingDeclaration(head).name, QString::fromLatin1(label));
        EXPECT_EQ(encodingDeclaration(head).encoding, NoEncoding);
        rows << Row{QStringLiteral("ASCII under %1").arg(QLatin1String(label)), head + "<p>Hello</p>", ASCIIStringEncoding,
                    QString::fromLatin1(head) + QStringLiteral("<p>Hello</p>"), false, true}
             << Row{QStringLiteral("UTF-8 under %1").arg(QLatin1String(label)), head + longPage(Languages[1]).toUtf8(), UTF8StringEncoding,
                    QString::fromLatin1(head) + longPage(Languages[1]), false, true}
             << Row{QStringLiteral("windows-1252 under %1").arg(QLatin1String(label)), head + "<p>Caf\xE9 na\xEFve</p>",
                    WindowsCP1252StringEncoding, QString::fromLatin1(head) + QStringLiteral("<p>Café naïve</p>"), false, true};
    }
    const QStringList failed = failures(rows);
    EXPECT_TRUE(failed.isEmpty()) << failed.size() << " of " << rows.size() << " rows:\n"
                                  << failed.join(QLatin1Char('\n')).toStdString();
}

// Pages with no valid character beyond ASCII, only a fault or two: no evidence of
// another encoding. Undeclared, a UTF-8 character or two cut short ("\xC3(", "\xE2\x82")
// is UTF-8 with faults, in a short page and a long one; three, or a letter another
// encoding reads as text ("thé", "café”"), are not. Declared Shift_JIS or EUC-JP with
// one or two bad pairs and nothing else beyond ASCII: in the declaration, the pairs
// shown as replacement characters; with a whole word beside them too.
TEST(EncodingEdgesTest, PagesWithOnlyAFaultOrTwo)
{
    const QByteArray prose = repeated(QByteArray("The library opens on Monday, and readers can borrow books for free. "), 40);
    const QString proseText = QString::fromLatin1(prose);
    QList<Row> rows;
    const struct {
        const char* what;
        QByteArray bytes;
        QString asUtf8;
    } cut[] = {
        {"\\xC3(", "\xC3(", QStringLiteral("\uFFFD(")},
        {"\\xE2\\x82(", "\xE2\x82(", QStringLiteral("\uFFFD(")},
        {"\\xE2\\x82 space", "\xE2\x82 ", QStringLiteral("\uFFFD ")},
        {"caf\\xC3( au lait", "caf\xC3( au lait", QStringLiteral("caf\uFFFD( au lait")},
        {"5 \\xE2\\x82 net", "5 \xE2\x82 net", QStringLiteral("5 \uFFFD net")},
        {"a cut emoji", "ok \xF0\x9F\x98 ok", QStringLiteral("ok \uFFFD ok")},
        {"two cut", "\xC3( and \xE2\x82(", QStringLiteral("\uFFFD( and \uFFFD(")},
    };
    for (const auto& c : cut) {
        rows << Row{QStringLiteral("short undeclared %1").arg(QLatin1String(c.what)), "<p>" + c.bytes + "</p>\n", UTF8StringEncoding,
                    QStringLiteral("<p>") + c.asUtf8 + QStringLiteral("</p>\n"), true, false}
             << Row{QStringLiteral("long undeclared %1").arg(QLatin1String(c.what)), "<p>" + prose + c.bytes + prose + "</p>\n",
                    UTF8StringEncoding, QStringLiteral("<p>") + proseText + c.asUtf8 + proseText + QStringLiteral("</p>\n"), true, false};
    }
    // The other side: letters another encoding reads as words.
    rows << Row{"short undeclared th\\xE9", "<p>th\xE9 </p>\n", WindowsCP1252StringEncoding, QStringLiteral("<p>thé </p>\n")}
         << Row{"long undeclared th\\xE9", "<p>" + prose + "th\xE9 " + prose + "</p>\n", WindowsCP1252StringEncoding,
                QStringLiteral("<p>") + proseText + QStringLiteral("thé ") + proseText + QStringLiteral("</p>\n")}
         << Row{"short undeclared caf\\xE9\\x94", "<p>caf\xE9\x94 </p>\n", WindowsCP1252StringEncoding, QStringLiteral("<p>café” </p>\n")};

    // Declared Japanese pages with bad pairs and no valid character beyond ASCII.
    const QByteArray sjisPair("\x85\x9F"), eucPair("\xA9\xA1");
    ASSERT_EQ(decodeStringLeniently(sjisPair, ShiftJISStringEncoding), QStringLiteral("\uFFFD"));
    ASSERT_EQ(decodeStringLeniently(eucPair, JapaneseEUCStringEncoding), QStringLiteral("\uFFFD"));
    const QByteArray sjisWhole = latin(QStringLiteral("日本"), ShiftJISStringEncoding);
    const QByteArray eucWhole = latin(QStringLiteral("日本"), JapaneseEUCStringEncoding);
    for (const auto& [label, encoding, pair, whole] :
         {std::tuple{"shift_jis", ShiftJISStringEncoding, sjisPair, sjisWhole}, std::tuple{"euc-jp", JapaneseEUCStringEncoding, eucPair, eucWhole}}) {
        const QByteArray head = declared(label);
        for (const int pairs : {1, 2}) {
            for (const bool isLong : {false, true}) {
                const QByteArray around = isLong ? prose : QByteArray("Hello ");
                const QString aroundText = QString::fromLatin1(around);
                QByteArray bytes = head + "<p>" + around;
                QString text = QString::fromLatin1(head) + QStringLiteral("<p>") + aroundText;
                for (int i = 0; i < pairs; ++i) {
                    bytes += pair + " ";
                    text += QStringLiteral("\uFFFD ");
                }
                rows << Row{QStringLiteral("%1 %2, %3 bad pair(s) and nothing else").arg(QLatin1String(isLong ? "long" : "short"), QLatin1String(label)).arg(pairs),
                            bytes + "</p>\n", encoding, text + QStringLiteral("</p>\n"), true, false};
                // A whole word beside them: the declaration too.
                rows << Row{QStringLiteral("%1 %2, %3 bad pair(s) and a whole word").arg(QLatin1String(isLong ? "long" : "short"), QLatin1String(label)).arg(pairs),
                            bytes + whole + "</p>\n", encoding, text + QStringLiteral("日本</p>\n"), true, false};
            }
        }
    }
    const QStringList failed = failures(rows);
    EXPECT_TRUE(failed.isEmpty()) << failed.size() << " of " << rows.size() << " rows:\n"
                                  << failed.join(QLatin1Char('\n')).toStdString();
}

// Every label of the web's encoding list names the encoding browsers read it in; the
// Latin 1 and ASCII labels read bytes 0x80 to 0x9F as Windows Latin 1 does.
TEST(EncodingEdgesTest, LabelsAsTheWebReadsThem)
{
    const struct {
        StringEncoding encoding;
        const char* labels;
    } list[] = {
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
    QStringList wrong;
    int labels = 0;
    for (const auto& entry : list) {
        for (const QString& label : QString::fromLatin1(entry.labels).split(QLatin1Char(' '))) {
            ++labels;
            // As written, in capitals and with blanks around it.
            for (const QString& written : {label, label.toUpper(), QStringLiteral(" %1\t").arg(label)}) {
                if (encodingForWebLabel(written) != entry.encoding)
                    wrong << QStringLiteral("\"%1\" names %2, not %3").arg(written, ianaCharsetName(encodingForWebLabel(written)),
                                                                          ianaCharsetName(entry.encoding));
            }
            // Declared in a page: UTF-16 and UTF-32 labels, found in ASCII bytes, are UTF-8.
            const bool wide = entry.encoding == UTF16BigEndianStringEncoding || entry.encoding == UTF16LittleEndianStringEncoding;
            const QByteArray page = "<meta charset=\"" + label.toLatin1() + "\"><p>x</p>";
            if (declaredStringEncoding(page) != (wide ? UTF8StringEncoding : entry.encoding))
                wrong << QStringLiteral("declared \"%1\" read as %2").arg(label, ianaCharsetName(declaredStringEncoding(page)));
            EXPECT_TRUE(isWebEncoding(entry.encoding)) << label.toStdString();
        }
    }
    EXPECT_EQ(labels, 221);
    EXPECT_TRUE(wrong.isEmpty()) << wrong.join(QLatin1Char('\n')).toStdString();

    // Every byte from 0x80 to 0x9F under a Latin 1 or ASCII label reads as Windows Latin 1
    // reads it (the five it leaves unassigned as the faulty bytes they are).
    for (const char* label : {"iso-8859-1", "latin1", "ascii", "us-ascii", "l1", "iso_8859-1", "cp819"}) {
        SCOPED_TRACE(label);
        const QByteArray head = declared(label);
        QByteArray bytes = head;
        QString expected = QString::fromLatin1(head);
        for (int b = 0x80; b <= 0x9F; ++b) {
            const QByteArray byte(1, char(b));
            bytes += byte;
            expected += decodeString(byte, WindowsCP1252StringEncoding).value_or(QStringLiteral("\uFFFD"));
        }
        const Opened o = openBytes(bytes);
        EXPECT_EQ(o.encoding, WindowsCP1252StringEncoding) << describe(o).toStdString();
        EXPECT_EQ(o.text, expected) << describe(o).toStdString();
        EXPECT_TRUE(o.passedOver.isEmpty());
    }
}

// Candidates are weighed by how common they are on the web: an encoding outside the
// web's list (the DOS and most Mac code pages) is taken only where no encoding of the
// list reads the page as text.
TEST(EncodingEdgesTest, EncodingsOutsideTheWebsListOnlyWhereNoneOfItReads)
{
    QStringList wrong;
    for (const Language& language : Languages) {
        for (const bool isLong : {true, false}) {
            const QString page = isLong ? longPage(language) : shortPage(language);
            for (const auto& [encoding, text] : encodingsFor(language, page)) {
                if (!isWebEncoding(encoding))
                    continue;
                const QByteArray bytes = latin(text, encoding);
                const StringEncoding opened = openBytes(bytes).encoding;
                if (opened != NoEncoding && !isWebEncoding(opened) && opened != ASCIIStringEncoding)
                    wrong << QStringLiteral("%1 %2 page in %3 opened as %4")
                                 .arg(isLong ? QStringLiteral("long") : QStringLiteral("short"), QString::fromUtf8(language.name),
                                      ianaCharsetName(encoding), localizedNameOfStringEncoding(opened));
            }
        }
    }
    EXPECT_TRUE(wrong.isEmpty()) << wrong.join(QLatin1Char('\n')).toStdString();
}
