// Pages of real sentences in many languages, each written in every encoding of the
// list made for its script, read with no declared charset: the text read must be
// the text written, for every encoding of the web's list; a page in another (a DOS or
// Mac code page) is read as written or in an encoding of the web's list, never in
// another code page outside it. The detector alone is counted beside, on the same pages.

#include "EncodingCorpus.h"
#include "kit/StringEncodings.h"

#include <QMap>
#include <gtest/gtest.h>
#include <iostream>
#include <uchardet/uchardet.h>

using namespace kit;
using namespace encodingcorpus;

namespace {

// The detection library's own answer, as it names it.
StringEncoding detectorAlone(const QByteArray& bytes)
{
    StringEncoding answer = NoEncoding;
    uchardet_t detector = uchardet_new();
    if (uchardet_handle_data(detector, bytes.constData(), size_t(bytes.size())) == 0) {
        uchardet_data_end(detector);
        const char* charset = uchardet_get_charset(detector);
        if (charset && *charset)
            answer = encodingForIANACharsetName(QString::fromLatin1(charset));
    }
    uchardet_delete(detector);
    return answer;
}

// Romanian's cedilla letters as the comma letters they stand in for.
QString withCommaLetters(QString text)
{
    return text.replace(QChar(0x015F), QChar(0x0219)).replace(QChar(0x0163), QChar(0x021B))
        .replace(QChar(0x015E), QChar(0x0218)).replace(QChar(0x0162), QChar(0x021A));
}

// The text written, or for Romanian, whose bytes read alike in the code pages of either
// form of its letters (the cedilla ones and today's comma ones), the same in the other form.
bool readsAs(const QByteArray& bytes, StringEncoding encoding, const QString& text)
{
    if (encoding == NoEncoding)
        return false;
    const std::optional<QString> read = decodeString(bytes, encoding);
    return read == text || (read && withCommaLetters(*read) == withCommaLetters(text) && text.contains(QChar(0x0103)));
}

// A page read wrong: one in an encoding of the web's list not read as written, or one
// read in an encoding outside that list that it was not written in.
bool readWrong(StringEncoding written, StringEncoding detected, bool right)
{
    return !right && (isWebEncoding(written) || (detected != NoEncoding && !isWebEncoding(detected)));
}

struct Count {
    int pages = 0;
    int read = 0;         // right by detectStringEncoding
    int readByDetector = 0; // right by the detection library alone
};

} // namespace

TEST(EncodingCorpusTest, EveryPageReadsAsWritten)
{
    QMap<QString, Count> longPages, shortPages;
    QStringList wrongLongPages;
    QSet<QString> languagesSeen;
    for (const Language& language : Languages) {
        for (const bool isLong : {true, false}) {
            const QString page = isLong ? longPage(language) : shortPage(language);
            for (const auto& [encoding, text] : encodingsFor(language, page)) {
                const std::optional<QByteArray> bytes = encodeString(text, encoding);
                ASSERT_TRUE(bytes) << language.name;
                const StringEncoding detected = detectStringEncoding(*bytes);
                const bool right = readsAs(*bytes, detected, text);
                Count& count = (isLong ? longPages : shortPages)[ianaCharsetName(encoding)];
                ++count.pages;
                count.read += right;
                count.readByDetector += readsAs(*bytes, detectorAlone(*bytes), text);
                if (isLong && readWrong(encoding, detected, right)) {
                    wrongLongPages << QStringLiteral("%1 in %2 read as %3")
                                          .arg(QString::fromUtf8(language.name), ianaCharsetName(encoding),
                                               detected == NoEncoding ? QStringLiteral("nothing") : ianaCharsetName(detected));
                }
                languagesSeen << QString::fromUtf8(language.name) + QLatin1Char('/') + ianaCharsetName(encoding);
            }
        }
    }

    // The counts, per encoding: pages read right, by the editor and by the detector alone.
    std::cout << "encoding                 long: read / detector alone / pages    short: read / detector alone / pages\n";
    Count longTotal, shortTotal;
    for (auto it = longPages.cbegin(); it != longPages.cend(); ++it) {
        const Count& l = it.value();
        const Count s = shortPages.value(it.key());
        std::cout << it.key().leftJustified(24).toStdString() << "  " << l.read << " / " << l.readByDetector << " / "
                  << l.pages << "        " << s.read << " / " << s.readByDetector << " / " << s.pages << "\n";
        longTotal.pages += l.pages, longTotal.read += l.read, longTotal.readByDetector += l.readByDetector;
        shortTotal.pages += s.pages, shortTotal.read += s.read, shortTotal.readByDetector += s.readByDetector;
    }
    std::cout << "all long pages: " << longTotal.read << " read right, " << longTotal.readByDetector
              << " by the detector alone, of " << longTotal.pages << "\n"
              << "all short pages: " << shortTotal.read << " read right, " << shortTotal.readByDetector
              << " by the detector alone, of " << shortTotal.pages << std::endl;

    EXPECT_TRUE(wrongLongPages.isEmpty()) << wrongLongPages.join(QLatin1Char('\n')).toStdString();
    // At least as many as the detector alone, in every encoding of the web's list and in all.
    for (const auto* pages : {&longPages, &shortPages}) {
        for (auto it = pages->cbegin(); it != pages->cend(); ++it) {
            if (isWebEncoding(encodingForIANACharsetName(it.key()))) {
                EXPECT_GE(it.value().read, it.value().readByDetector)
                    << (pages == &longPages ? "long" : "short") << " pages in " << it.key().toStdString();
            }
        }
    }
    EXPECT_GE(shortTotal.read, shortTotal.readByDetector);
    // The corpus holds what it is for: at least fifteen languages, and the pages
    // that were read as another encoding before.
    QSet<QString> languages;
    for (const QString& seen : languagesSeen)
        languages << seen.section(QLatin1Char('/'), 0, 0);
    EXPECT_GE(languages.size(), 15);
    for (const char* needed : {"Hungarian/iso-8859-2", "Hungarian/windows-1250", "Romanian/iso-8859-2", "Romanian/windows-1250",
                               "Turkish/iso-8859-9", "Turkish/windows-1254", "Ukrainian/koi8-u", "Lithuanian/windows-1257",
                               "Japanese/iso-2022-jp"})
        EXPECT_TRUE(languagesSeen.contains(QLatin1String(needed))) << needed;
}

// Each kind of oddity a misreading shows, counted where it stands and nowhere in
// the real text around it.
TEST(EncodingCorpusTest, OdditiesOfAMisreading)
{
    struct Case {
        const char* text;
        qsizetype TextOddities::*kind; // nullptr: none at all
        qsizetype count;
    };
    const Case cases[] = {
        {"Příliš žluťoučký kůň úpěl ďábelské ódy.", nullptr, 0},
        {"Le musée rouvrira à l’automne — «enfin» ! 20 °C, 5 µm, Nº 3, Kelp™.", nullptr, 0},
        {"Городская библиотека, «Читатели» — ещё.", nullptr, 0},
        {"市立図書館は来月から日曜日も開館。", nullptr, 0},
        {"caf\u0081 au lait", &TextOddities::noText, 1},
        {"lu\u00BBou\u00E8k\u00FD", &TextOddities::symbolsInWords, 1},         // "luťoučký" read as Latin 1
        {"caf\u201A au lait", &TextOddities::symbolsInWords, 1},               // "café" of a DOS page read as Windows
        {"caf\u00DA au lait", &TextOddities::caseBreaks, 1},
        {"R\u0443ssia", &TextOddities::scriptBreaks, 2},                       // a Cyrillic letter in a Latin word
        {"A f\u00F5v\u00E1ros k\u00F6zgy\u00FBl\u00E9se", &TextOddities::foreignLetters, 1}, // "főváros közgyűlése" read as Western
        {"\u2502\u2524 \u2561", &TextOddities::rareCharacters, 3},
        {"\u041E\u0411\u0429\u0418\u041D\u0410", &TextOddities::capitalsInWords, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const TextOddities odd = textOddities(QString::fromUtf8(c.text));
        if (!c.kind) {
            EXPECT_EQ(odd.weight(), 0.0);
            continue;
        }
        EXPECT_EQ(odd.*c.kind, c.count);
        EXPECT_GT(odd.weight(), 0.0);
    }
}

// A page in its declared encoding (or in UTF-8) with a few bytes the encoding does
// not read is in that encoding: read with those bytes as replacement characters, and
// written back with them as they were, in every multi-byte encoding of the list.
TEST(EncodingCorpusTest, FaultyBytesAreShownAndKept)
{
    int tried = 0;
    for (const EncodedPage& page : pagePerEncoding()) {
        const StringEncoding encoding = page.encoding;
        const std::optional<QString> text = page.text;
        const QByteArray bytes = encodeString(*text, encoding).value_or(QByteArray());
        const qsizetype end = bytes.indexOf("</p>");
        if (end < 0)
            continue; // UTF-16 and UTF-32: no byte is faulty by itself
        QByteArray faulty;
        for (const char* candidate : {"\xFF", "\x80", "\x81\x20", "\xA0", "\x8E\x20", "\xFE\xFE\x20"}) {
            QByteArray trial = bytes;
            trial.insert(end, candidate);
            if (!decodeString(trial, encoding) && decodeStringLeniently(trial, encoding)) {
                faulty = trial;
                break;
            }
        }
        if (faulty.isEmpty())
            continue; // every byte reads (a single-byte table full to the brim)
        SCOPED_TRACE(ianaCharsetName(encoding).toStdString());
        ++tried;
        QList<QByteArray> invalid;
        const std::optional<QString> read = decodeStringLeniently(faulty, encoding, &invalid);
        ASSERT_TRUE(read);
        EXPECT_GE(read->count(QChar(0xFFFD)), 1);
        EXPECT_EQ(invalid.size(), read->count(QChar(0xFFFD)));
        // Written back piece by piece: byte for byte, but for the encodings that shift
        // (each piece shifts back by itself); the document keeps their bytes whole.
        const bool shifts = ianaCharsetName(encoding).startsWith(QLatin1String("iso-2022"))
            || ianaCharsetName(encoding).startsWith(QLatin1String("hz"));
        const std::optional<QByteArray> written = encodeStringKeepingInvalidBytes(*read, encoding, byteOrderMarkOfData(faulty), invalid);
        ASSERT_TRUE(written);
        if (!shifts) {
            EXPECT_EQ(*written, faulty);
        }
        EXPECT_EQ(decodeStringLeniently(*written, encoding), read);
        // Declared, the page is still in its encoding, and the reader is told it has
        // faulty bytes; undeclared it is passed over only for the declaration's sake.
        const QString iana = ianaCharsetName(encoding);
        if (mostCompatibleMacStringEncoding(coreStringEncoding(encoding)) == 0x100 && encoding != UTF8StringEncoding)
            continue;
        const QByteArray declared = "<meta charset=\"" + iana.toLatin1() + "\">" + faulty;
        // Names the web reads as another encoding ("big5-hkscs" as Big5) are left out.
        if (declaredStringEncoding(declared) != encoding || !decodeStringLeniently(declared, encoding))
            continue;
        bool withInvalid = false;
        EXPECT_EQ(detectStringEncoding(declared, nullptr, nullptr, &withInvalid), encoding);
        EXPECT_TRUE(withInvalid);
    }
    EXPECT_GE(tried, 10);

    // A Latin-1 page that says it is UTF-8 is no UTF-8 page with faults: the
    // declaration is passed over.
    bool withInvalid = true;
    QString passedOver;
    const QByteArray mislabelled = "<meta charset=\"utf-8\"><p>Le caf\xE9 est pr\xEAt \xE0 \xEAtre servi.</p>";
    EXPECT_NE(detectStringEncoding(mislabelled, nullptr, &passedOver, &withInvalid), UTF8StringEncoding);
    EXPECT_FALSE(withInvalid);
    EXPECT_EQ(passedOver, QStringLiteral("utf-8"));
}

// A large page is weighed by the stretches around its bytes beyond ASCII, and its
// sample ends between characters: it still reads as written in every encoding of the
// web's list, and a page in another is never read in yet another outside it.
TEST(EncodingCorpusTest, LargePagesReadAsWritten)
{
    QStringList wrong;
    for (const EncodedPage& page : pagePerEncoding()) {
        QString large;
        while (large.size() < 300 * 1024)
            large += page.text;
        const std::optional<QByteArray> bytes = encodeString(large, page.encoding);
        ASSERT_TRUE(bytes);
        const StringEncoding detected = detectStringEncoding(*bytes);
        if (readWrong(page.encoding, detected, readsAs(*bytes, detected, large)))
            wrong << QStringLiteral("%1 in %2 read as %3").arg(QString::fromUtf8(page.language), ianaCharsetName(page.encoding), ianaCharsetName(detected));
    }
    EXPECT_TRUE(wrong.isEmpty()) << wrong.join(QLatin1Char('\n')).toStdString();
}
