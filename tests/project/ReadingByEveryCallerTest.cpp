// Every caller that turns a file into text reads a page as its own text, in its own
// encoding: Batch Find's list, Replace All (which finds the text it searched), the
// preview, placeholders and the document's open; for pages in every encoding of the
// web's list and for pages with faulty bytes in the encoding they declare.
#include "editor/BatchTextFinder.h"

#include "../kit/EncodingCorpus.h"
#include "ProjectFixture.h"
#include "ProjectTestSupport.h"
#include "app/RegisteredDefaults.h"
#include "document/MyDocument.h"
#include "document/MyDocumentController.h"
#include "document/MyDocumentPlaceholder.h"
#include "editor/FindParameters.h"
#include "kit/Alert.h"
#include "kit/StringEncodings.h"
#include "kit/UserDefaults.h"
#include "kit/text/TextStorage.h"
#include "preview/KELPreviewGenerator.h"
#include "preview/KELPreviewGeneratorResult.h"
#include "project/ProjectDocumentController.h"
#include "support/DefaultsKeys.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using projecttest::writeFile;

namespace {

struct Page {
    QString name;
    QByteArray bytes;
    // The page's own text and encoding. NoEncoding: any encoding that writes the text
    // as these bytes (a page that declares nothing may read in a superset).
    QString text;
    kit::StringEncoding encoding;
};

QList<Page> pages()
{
    QList<Page> list;
    // A page in each encoding of the web's list that Batch Find reads (not UTF-16 or -32,
    // whose zeros make it binary to a search).
    for (const auto& [encoding, text, language] : encodingcorpus::pagePerEncoding()) {
        if (!kit::isWebEncoding(encoding) || QByteArray(language).startsWith("Romanian"))
            continue;
        const QString name = kit::ianaCharsetName(encoding);
        if (name.startsWith(QLatin1String("utf-16"), Qt::CaseInsensitive) || name.startsWith(QLatin1String("utf-32"), Qt::CaseInsensitive))
            continue;
        list << Page{name + QStringLiteral(".html"), kit::encodeString(text, encoding).value_or(QByteArray()), text, kit::NoEncoding};
    }
    const QByteArray japanese = kit::encodeString(QStringLiteral("日本語のページです"), kit::ShiftJISStringEncoding).value_or(QByteArray());
    const QByteArray sjis = "<meta charset=\"shift_jis\">\n<p>";
    const kit::StringEncoding greek = kit::encodingForIANACharsetName(QStringLiteral("ISO-8859-7"));
    const QByteArray greekBytes = kit::encodeString(QStringLiteral("Καλημέρα κόσμε"), greek).value_or(QByteArray());
    list << QList<Page>{
        {"only-invalid.html", "<meta charset=\"utf-8\">\n<p>caf\xC3\x28 \xFF</p>\n",
         QStringLiteral("<meta charset=\"utf-8\">\n<p>caf\uFFFD( \uFFFD</p>\n"), kit::UTF8StringEncoding},
        {"stray.html", "<meta charset=\"utf-8\">\n<p>\xD0\x9C\xD0\xB8\xD1\x80 \x98</p>\n",
         QStringLiteral("<meta charset=\"utf-8\">\n<p>Мир \uFFFD</p>\n"), kit::UTF8StringEncoding},
        {"cut.html", "<p>Prix : 5 \xE2\x82\xAC, 6 \xE2\x82", QStringLiteral("<p>Prix : 5 €, 6 \uFFFD"), kit::UTF8StringEncoding},
        {"cut-declared.html", "<meta charset=\"utf-8\">\n<p>na\xC3\xAFve caf\xC3\xA9, na\xC3\xAFve caf\xC3",
         QStringLiteral("<meta charset=\"utf-8\">\n<p>naïve café, naïve caf\uFFFD"), kit::UTF8StringEncoding},
        {"sjis-one.html", sjis + japanese + "\x85\x9F</p>\n",
         QStringLiteral("<meta charset=\"shift_jis\">\n<p>日本語のページです\uFFFD</p>\n"), kit::ShiftJISStringEncoding},
        {"sjis-two.html", sjis + japanese.left(4) + "\x85\x9F" + japanese.mid(4) + "\x85\x9F</p>\n",
         QStringLiteral("<meta charset=\"shift_jis\">\n<p>日本\uFFFD語のページです\uFFFD</p>\n"), kit::ShiftJISStringEncoding},
        {"sjis-three.html", sjis + japanese.left(4) + "\x85\x9F" + japanese.mid(4, 4) + "\x85\x9F" + japanese.mid(8) + "\x85\x9F</p>\n",
         QStringLiteral("<meta charset=\"shift_jis\">\n<p>日本\uFFFD語の\uFFFDページです\uFFFD</p>\n"), kit::ShiftJISStringEncoding},
        // 0xAE, 0xD2 and 0xFF are no characters of ISO 8859-7.
        {"greek-three.html", "<meta charset=\"iso-8859-7\">\n<p>" + greekBytes.left(4) + "\xAE" + greekBytes.mid(4, 5) + "\xD2"
                                 + greekBytes.mid(9) + "\xFF</p>\n",
         QStringLiteral("<meta charset=\"iso-8859-7\">\n<p>Καλη\uFFFDμέρα \uFFFDκόσμε\uFFFD</p>\n"), greek},
        {"western.html", "<meta charset=\"utf-8\">\n<p>Caf\xE9 na\xEFve</p>\n",
         QStringLiteral("<meta charset=\"utf-8\">\n<p>Café naïve</p>\n"), kit::WindowsCP1252StringEncoding},
        {"umlauts.html", "<p>\xC4\xD6\xDC \xE4\xF6\xFC \xDF</p>\n", QStringLiteral("<p>ÄÖÜ äöü ß</p>\n"), kit::WindowsCP1252StringEncoding},
        {"hours.html", "<p>Mo\x96" "Fr</p>\n", QStringLiteral("<p>Mo–Fr</p>\n"), kit::WindowsCP1252StringEncoding},
        {"latin1.html", "<meta charset=\"latin1\">\n<p>\x93" "caf\xE9\x94 \x96 5 \x80</p>\n",
         QStringLiteral("<meta charset=\"latin1\">\n<p>“café” – 5 €</p>\n"), kit::WindowsCP1252StringEncoding},
    };
    return list;
}

// The words that hold a character beyond ASCII: where a page read in the wrong
// encoding differs. The same pattern for the search and for the oracle.
const QString WordBeyondAscii = QStringLiteral("[^ \\t\\r\\n<>\"=]*[^\\x{1}-\\x{7F}][^ \\t\\r\\n<>\"=]*");

QStringList wordsBeyondAscii(const QString& text)
{
    QStringList words;
    QRegularExpressionMatchIterator it = QRegularExpression(WordBeyondAscii).globalMatch(text);
    while (it.hasNext())
        words << it.next().captured();
    return words;
}

class ReadingByEveryCallerTest : public projecttest::ProjectFixture {
protected:
    void SetUp() override
    {
        ProjectFixture::SetUp();
        KELRegisterDefaults();
        kit::Alert::setResponderForTesting([](const kit::Alert&) { return kit::Alert::FirstButtonReturn; });
        finder().resetValues();
        finder().fileField()->clear();
        finder().ignoreCaseButton()->setChecked(false);
        kit::UserDefaults::standard().setValue(KELBatchFindRegexTypeKey, qlonglong(FindRegexTypeAdvanced));
    }
    void TearDown() override
    {
        finder().window()->hide();
        finder().resetValues();
        closeDocuments();
        kit::Alert::setResponderForTesting({});
        ProjectFixture::TearDown();
    }
    void closeDocuments()
    {
        for (kit::Document* document : controller->documents())
            document->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    static BatchTextFinder& finder() { return BatchTextFinder::shared(); }
};

TEST_F(ReadingByEveryCallerTest, EveryCallerReadsEachPageAsItsOwnTextInItsOwnEncoding)
{
    const QList<Page> all = pages();
    ASSERT_GE(all.size(), 40);
    for (const Page& page : all) {
        ASSERT_FALSE(page.bytes.isEmpty()) << page.name.toStdString();
        ASSERT_TRUE(writeFile(root + QLatin1Char('/') + page.name, page.bytes));
    }
    // Failures as "caller: page", so the table shows at a glance which rows differ.
    QStringList failures;
    auto check = [&](const char* caller, const Page& page, const std::optional<QString>& text, std::optional<kit::StringEncoding> encoding) {
        const QString row = QStringLiteral("%1: %2").arg(QLatin1String(caller), page.name);
        if (text != page.text) {
            failures << row + QStringLiteral(" read as \"%1\"").arg(text.value_or(QStringLiteral("(nothing)")).left(80));
            return;
        }
        if (!encoding)
            return;
        const bool right = page.encoding != kit::NoEncoding ? *encoding == page.encoding
                                                            : kit::encodeString(page.text, *encoding) == page.bytes;
        if (!right)
            failures << row + QStringLiteral(" in %1").arg(kit::localizedNameOfStringEncoding(*encoding));
    };
    auto pathOf = [&](const Page& page) { return root + QLatin1Char('/') + page.name; };

    // Placeholders and the preview, with no document open.
    for (const Page& page : all) {
        MyDocumentPlaceholder placeholder(pathOf(page));
        const std::optional<QString> text = placeholder.docContents();
        check("placeholder", page, text, placeholder.encoding());

        std::unique_ptr<KELPreviewGenerator> generator = KELPreviewGenerator::generatorWithFileName(pathOf(page));
        const KELPreviewGenerator::Contents contents = generator->docContents();
        check("preview", page, contents.text, contents.encoding);
        // The page as the preview shows it: its text, and its bytes labelled with its encoding.
        for (const int type : {KELPreviewGenerator::StringResult, KELPreviewGenerator::DataResult}) {
            std::optional<KELPreviewGeneratorResult> result;
            generator->generatePreview([&](KELPreviewGenerator*, bool, const std::optional<KELPreviewGeneratorResult>& answer, void*) {
                result = answer;
            }, nullptr, type);
            if (type == KELPreviewGenerator::StringResult)
                check("preview's text", page, result ? std::optional(result->previewFileContents()) : std::nullopt, std::nullopt);
            else
                check("preview's bytes", page, result ? kit::decodeStringLeniently(result->previewFileData(), result->textEncoding()) : std::nullopt,
                      result ? result->textEncoding() : kit::NoEncoding);
        }
    }

    // Batch Find over the project: each page's words beyond ASCII, found where they stand.
    ProjectDocumentController* project = ProjectDocumentController::openProject(root, true);
    ASSERT_TRUE(project);
    finder().showWindow();
    finder().findComboBox()->setEditText(WordBeyondAscii);
    finder().replaceField()->setText(QStringLiteral("W"));
    QSignalSpy found(&finder(), &BatchTextFinder::findFinished);
    ASSERT_TRUE(finder().find());
    ASSERT_TRUE(found.wait(30000));
    QHash<QString, QStringList> listed;
    for (const auto& file : finder().outlineViewItemsArray()) {
        QStringList& words = listed[QFileInfo(file->filePath).fileName()];
        for (const auto& match : file->containedItemsArray)
            words << match->title.mid(match->titleMark.location, match->titleMark.length);
    }
    for (const Page& page : all) {
        QStringList expected = wordsBeyondAscii(page.text);
        for (QString& word : expected) {
            for (QChar& c : word)
                c = c.isSpace() ? QLatin1Char(' ') : c; // the list shows every space as one
        }
        if (listed.value(page.name) != expected)
            failures << QStringLiteral("Batch Find: %1 lists %2").arg(page.name, listed.value(page.name).join(QLatin1Char(' ')).left(80));
    }

    // Replace All: every page's words replaced, none passed by as changed since the search.
    QSignalSpy replaced(&finder(), &BatchTextFinder::replaceFinished);
    finder().replaceAll();
    ASSERT_TRUE(replaced.wait(60000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !finder().isFinding(); }, 30000));
    EXPECT_FALSE(finder().findStatusField()->text().contains(QStringLiteral("skipped"))) << finder().findStatusField()->text().toStdString();
    for (const Page& page : all) {
        auto* document = qobject_cast<MyDocument*>(controller->documentForURL(QUrl::fromLocalFile(pathOf(page))));
        const QString expected = QString(page.text).replace(QRegularExpression(WordBeyondAscii), QStringLiteral("W"));
        if (!document || document->currentString() != expected)
            failures << QStringLiteral("Replace All: %1 reads \"%2\"").arg(page.name, document ? document->currentString().left(80) : QStringLiteral("(not open)"));
    }
    closeDocuments();

    // The document's open.
    for (const Page& page : all) {
        kit::Error error;
        auto* document = qobject_cast<MyDocument*>(controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(pathOf(page)), false, &error));
        check("document", page, document ? std::optional(document->currentString()) : std::nullopt,
              document ? document->documentEncoding() : kit::NoEncoding);
        closeDocuments();
    }
    EXPECT_TRUE(failures.isEmpty()) << failures.size() << " rows differ:\n" << failures.join(QLatin1Char('\n')).toStdString();
}

} // namespace
