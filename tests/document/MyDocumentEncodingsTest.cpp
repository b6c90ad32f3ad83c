// A page in any encoding of the list reads the same by every road a document reads
// a file (an open, a reload, the copy kept against a crash) and is saved back byte
// for byte; a page whose bytes do not all read in its declared encoding opens in it
// all the same, says so, and keeps them; the page's declaration is changed only to
// an encoding the page was read in, and the change leaves the caret where it was.

#include "../kit/EncodingCorpus.h"
#include "document/DocumentWindowController.h"
#include "document/ExternalDocument.h"
#include "document/KELFilePrefsManager.h"
#include "document/MyDocument.h"
#include "document/MyDocumentController.h"
#include "editor/KELHTMLView.h"
#include "kit/Alert.h"
#include "kit/StringEncodings.h"
#include "kit/UserDefaults.h"
#include "kit/document/DocumentTestSupport.h"
#include "kit/text/TextStorage.h"
#include "support/UtilityFunctions.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using testsupport::fileBytes;
using testsupport::writeBytes;

namespace {

class MyDocumentEncodingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        kit::UserDefaults::standard().resetForTesting();
        KELFilePrefsManager::resetSharedForTesting();
        kit::DocumentController::resetSharedForTesting();
        controller = new MyDocumentController(qApp);
        kit::Alert::setResponderForTesting([this](const kit::Alert& alert) {
            alerts << (alert.messageText() + QLatin1Char('|') + alert.informativeText());
            return answers.isEmpty() ? kit::Alert::FirstButtonReturn : answers.takeFirst();
        });
    }
    void TearDown() override
    {
        closeAll();
        kit::Alert::setResponderForTesting({});
        kit::DocumentController::resetSharedForTesting();
        KELFilePrefsManager::resetSharedForTesting();
    }
    void closeAll()
    {
        for (kit::Document* d : controller->documents())
            d->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    MyDocument* open(const QString& file, bool onAWorker = false)
    {
        kit::Error error;
        if (!onAWorker)
            return qobject_cast<MyDocument*>(controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(file), false, &error));
        bool done = false;
        QPointer<kit::Document> document;
        controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(file), false, [&](kit::Document* d, const kit::Error&) {
            done = true;
            document = d;
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
        return qobject_cast<MyDocument*>(document.data());
    }
    static bool save(MyDocument* document)
    {
        document->kit::Document::updateChangeCount(kit::ChangeType::Done);
        bool saved = false;
        document->saveDocumentWithDelegate([&](kit::Document*, bool ok) { saved = ok; });
        return saved;
    }

    QTemporaryDir dir;
    MyDocumentController* controller = nullptr;
    QStringList alerts;
    QList<int> answers;
};

TEST_F(MyDocumentEncodingsTest, EveryEncodingReadsAlikeByEveryRoadAndSavesBackItsBytes)
{
    const QList<encodingcorpus::EncodedPage> pages = encodingcorpus::pagePerEncoding();
    ASSERT_GE(pages.size(), 50);
    int n = 0;
    for (const auto& [encoding, text, language] : pages) {
        SCOPED_TRACE(QStringLiteral("%1 in %2").arg(QString::fromUtf8(language), kit::ianaCharsetName(encoding)).toStdString());
        KELFilePrefsManager::resetSharedForTesting();
        const QString file = dir.filePath(QStringLiteral("page%1.html").arg(++n));
        const QByteArray bytes = kit::encodeString(text, encoding).value_or(QByteArray());
        ASSERT_TRUE(writeBytes(file, bytes));
        // What the page reads as: its own text in an encoding of the web's list (or, for
        // Romanian in cedilla letters, today's comma letters); a page in a DOS or Mac code
        // page may read in an encoding of the list, alike by every road.
        const QString read = UtilityFunctions::readText(bytes, file, UtilityFunctions::ReadingChoices()).text.value_or(QString());
        if (kit::isWebEncoding(encoding)) {
            EXPECT_TRUE(read == text || (text.contains(QChar(0x0103)) && read.contains(QChar(0x021B)))) << read.toStdString();
        }

        // Opened, read at once or on a worker, then saved unchanged.
        kit::StringEncoding opened = kit::NoEncoding;
        for (const bool onAWorker : {false, true}) {
            KELFilePrefsManager::resetSharedForTesting();
            MyDocument* document = open(file, onAWorker);
            ASSERT_TRUE(document);
            EXPECT_EQ(document->currentString(), read);
            opened = document->documentEncoding();
            EXPECT_TRUE(save(document));
            EXPECT_EQ(fileBytes(file), bytes);
            closeAll();
        }

        // Reloaded after an edit: the file's text again, in the same encoding.
        MyDocument* document = open(file);
        ASSERT_TRUE(document);
        document->replaceCharactersInRange(kit::Range(0, 5), QStringLiteral("edit"));
        EXPECT_TRUE(document->revertToSaved());
        EXPECT_EQ(document->currentString(), read);
        EXPECT_EQ(document->documentEncoding(), opened);
        closeAll();

        // Brought back from the copy kept against a crash (always UTF-8): the file's
        // encoding comes from the file, and the next save writes in it.
        const QString side = dir.filePath(QStringLiteral("side%1").arg(n));
        const QString typed = read + QStringLiteral("<p>typed</p>\n");
        ASSERT_TRUE(writeBytes(side, typed.toUtf8()));
        kit::Error error;
        std::unique_ptr<kit::Document> made = controller->makeDocumentForRestoration(
            QUrl::fromLocalFile(file), QUrl::fromLocalFile(side), QStringLiteral("HTML"), &error);
        auto* restored = qobject_cast<MyDocument*>(made.get());
        ASSERT_TRUE(restored) << error.localizedDescription().toStdString();
        EXPECT_EQ(restored->currentString(), typed);
        EXPECT_EQ(restored->documentEncoding(), opened);
        controller->addDocument(made.release());
        EXPECT_TRUE(save(restored));
        EXPECT_EQ(fileBytes(file), kit::encodeString(typed, opened).value_or(QByteArray("none")));
        closeAll();
    }
}

// A Shift_JIS page whose one pair of bytes is no character: it is still a Shift_JIS
// page, shown so with that pair as a replacement character; the reader is told, and
// saving keeps the pair; no question offers to declare another encoding.
TEST_F(MyDocumentEncodingsTest, APageWithFaultyBytesOpensInItsDeclaredEncoding)
{
    const QString japanese = QStringLiteral("市立図書館は来月から日曜日も開館することになりました。利用者は無料でパソコンを使えます。");
    const QByteArray head = "<html><head><meta charset=\"shift_jis\"><title>t</title></head><body>\n<p>";
    const QByteArray body = kit::encodeString(japanese, kit::ShiftJISStringEncoding).value_or(QByteArray());
    ASSERT_FALSE(body.isEmpty());
    // A pair in a lead byte's row that holds no character.
    QByteArray faulty;
    for (const char* pair : {"\x85\x40", "\xEB\x40", "\xEF\x40", "\x86\xA0"}) {
        const QByteArray page = head + body.left(20) + pair + body.mid(20) + "</p>\n</body></html>\n";
        QList<QByteArray> invalid;
        if (!kit::decodeString(page, kit::ShiftJISStringEncoding)
            && kit::decodeStringLeniently(page, kit::ShiftJISStringEncoding, &invalid) && invalid.size() == 1) {
            faulty = page;
            break;
        }
    }
    ASSERT_FALSE(faulty.isEmpty()) << "no unassigned pair found";
    const QString file = dir.filePath(QStringLiteral("broken.html"));
    ASSERT_TRUE(writeBytes(file, faulty));

    for (const bool onAWorker : {false, true}) {
        SCOPED_TRACE(onAWorker ? "read on a worker" : "read at once");
        alerts.clear();
        MyDocument* document = open(file, onAWorker);
        ASSERT_TRUE(document);
        EXPECT_EQ(document->documentEncoding(), kit::ShiftJISStringEncoding);
        EXPECT_EQ(document->currentString().count(QChar(0xFFFD)), 1);
        EXPECT_TRUE(document->currentString().contains(japanese.left(10)));
        EXPECT_TRUE(document->hasInvalidBytes());
        document->showWindows();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !alerts.isEmpty(); }, 10000));
        EXPECT_TRUE(alerts.first().startsWith(QStringLiteral("The file \"broken.html\" has bytes that are not valid Japanese (Shift JIS).")))
            << alerts.first().toStdString();
        alerts.clear();
        // Saved unchanged: every byte as it was, with no question.
        EXPECT_TRUE(save(document));
        EXPECT_EQ(fileBytes(file), faulty);
        EXPECT_TRUE(alerts.isEmpty()) << alerts.join(QLatin1Char('\n')).toStdString();
        // Edited elsewhere: the faulty pair is still written as it was.
        document->replaceCharactersInRange(kit::Range(document->currentString().size(), 0), QStringLiteral("<!-- 追記 -->\n"));
        EXPECT_TRUE(save(document));
        const QByteArray edited = fileBytes(file);
        EXPECT_TRUE(edited.startsWith(faulty));
        EXPECT_TRUE(alerts.isEmpty()) << alerts.join(QLatin1Char('\n')).toStdString();
        closeAll();
        ASSERT_TRUE(writeBytes(file, faulty));
    }
}

// Pages at the edges of reading, opened as a user would: each in the encoding it is
// in, with a word where its declaration did not read it; saved unchanged, every byte
// stays, and no question offers to declare the encoding of a page that is in the
// encoding it declares.
TEST_F(MyDocumentEncodingsTest, PagesAtTheEdgesOpenAsTheyAreAndSaveBackTheirBytes)
{
    const QByteArray japanese = kit::encodeString(QStringLiteral("日本語のページです"), kit::ShiftJISStringEncoding).value_or(QByteArray());
    ASSERT_FALSE(japanese.isEmpty());
    const QByteArray sjis = "<meta charset=\"shift_jis\">\n<p>";
    const struct Case {
        const char* name;
        QByteArray bytes;
        kit::StringEncoding encoding;
        QString text;
        const char* says;       // the notice's start; nullptr: none
        const char* saveAsks;   // the question a save asks; nullptr: none
    } cases[] = {
        {"only-invalid.html", "<meta charset=\"utf-8\">\n<p>caf\xC3\x28 \xFF</p>\n", kit::UTF8StringEncoding,
         QStringLiteral("<meta charset=\"utf-8\">\n<p>caf\uFFFD( \uFFFD</p>\n"), "has bytes that are not valid Unicode (UTF-8)", nullptr},
        {"stray.html", "<meta charset=\"utf-8\">\n<p>\xD0\x9C\xD0\xB8\xD1\x80 \x98</p>\n", kit::UTF8StringEncoding,
         QStringLiteral("<meta charset=\"utf-8\">\n<p>Мир \uFFFD</p>\n"), "has bytes that are not valid Unicode (UTF-8)", nullptr},
        {"cut.html", "<p>Prix : 5 \xE2\x82\xAC, 6 \xE2\x82", kit::UTF8StringEncoding, QStringLiteral("<p>Prix : 5 €, 6 \uFFFD"),
         "has bytes that are not valid Unicode (UTF-8)", nullptr},
        {"sjis-one.html", sjis + japanese + "\x85\x9F</p>\n", kit::ShiftJISStringEncoding,
         QStringLiteral("<meta charset=\"shift_jis\">\n<p>日本語のページです\uFFFD</p>\n"), "has bytes that are not valid Japanese (Shift JIS)", nullptr},
        {"sjis-three.html", sjis + japanese.left(4) + "\x85\x9F" + japanese.mid(4, 4) + "\x85\x9F" + japanese.mid(8) + "\x85\x9F</p>\n",
         kit::ShiftJISStringEncoding, QStringLiteral("<meta charset=\"shift_jis\">\n<p>日本\uFFFD語の\uFFFDページです\uFFFD</p>\n"),
         "has bytes that are not valid Japanese (Shift JIS)", nullptr},
        {"western.html", "<meta charset=\"utf-8\">\n<p>Caf\xE9 na\xEFve</p>\n", kit::WindowsCP1252StringEncoding,
         QStringLiteral("<meta charset=\"utf-8\">\n<p>Café naïve</p>\n"), "declares the encoding \"utf-8\"",
         "declares the encoding “utf-8”, but is being saved in Western (Windows Latin 1)"},
        {"umlauts.html", "<p>\xC4\xD6\xDC \xE4\xF6\xFC \xDF</p>\n", kit::WindowsCP1252StringEncoding,
         QStringLiteral("<p>ÄÖÜ äöü ß</p>\n"), nullptr, nullptr},
        {"hours.html", "<p>Mo\x96" "Fr</p>\n", kit::WindowsCP1252StringEncoding, QStringLiteral("<p>Mo–Fr</p>\n"), nullptr, nullptr},
        {"latin1.html", "<meta charset=\"latin1\">\n<p>\x93" "caf\xE9\x94 \x96 5 \x80</p>\n", kit::WindowsCP1252StringEncoding,
         QStringLiteral("<meta charset=\"latin1\">\n<p>“café” – 5 €</p>\n"), nullptr, nullptr},
        // Romanian in Windows Latin 2, whose letters ISO 8859-16 reads alike: the commoner code page.
        {"romanian.html", "<p>\xAAi \xEEn aceast\xE3 diminea\xFE\xE3, \xEEn sta\xFEie, Guvernul a anun\xFE" "at ieri noile m\xE3suri.</p>\n",
         kit::WindowsCP1250StringEncoding,
         QStringLiteral("<p>Şi în această dimineaţă, în staţie, Guvernul a anunţat ieri noile măsuri.</p>\n"), nullptr, nullptr},
        // One bad pair and nothing else beyond ASCII: no sign of another encoding.
        {"sjis-only-bad.html", sjis + "Hello \x85\x9F</p>\n", kit::ShiftJISStringEncoding,
         QStringLiteral("<meta charset=\"shift_jis\">\n<p>Hello \uFFFD</p>\n"), "has bytes that are not valid Japanese (Shift JIS)", nullptr},
        {"eucjp-only-bad.html", "<meta charset=\"euc-jp\">\n<p>Hello \xA9\xA1</p>\n", kit::JapaneseEUCStringEncoding,
         QStringLiteral("<meta charset=\"euc-jp\">\n<p>Hello \uFFFD</p>\n"), "has bytes that are not valid Japanese (EUC)", nullptr},
        // Declarations a script writes in declare nothing: no notice, no question.
        {"header.php", "<meta charset=\"<?php bloginfo( 'charset' ); ?>\">\n<p>Caf\xC3\xA9</p>\n", kit::UTF8StringEncoding,
         QStringLiteral("<meta charset=\"<?php bloginfo( 'charset' ); ?>\">\n<p>Café</p>\n"), nullptr, nullptr},
        {"short-echo.php", "<meta charset=\"<?= $charset ?>\">\n<p>Caf\xC3\xA9</p>\n", kit::UTF8StringEncoding,
         QStringLiteral("<meta charset=\"<?= $charset ?>\">\n<p>Café</p>\n"), nullptr, nullptr},
        {"page.twig", "<meta charset=\"{{ charset }}\">\n<p>Caf\xC3\xA9</p>\n", kit::UTF8StringEncoding,
         QStringLiteral("<meta charset=\"{{ charset }}\">\n<p>Café</p>\n"), nullptr, nullptr},
        {"page.shtml", "<meta charset=\"<!--#echo var=\"CHARSET\" -->\">\n<p>Caf\xC3\xA9</p>\n", kit::UTF8StringEncoding,
         QStringLiteral("<meta charset=\"<!--#echo var=\"CHARSET\" -->\">\n<p>Café</p>\n"), nullptr, nullptr},
        {"content.php", "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=<?php echo get_option('blog_charset'); ?>\">\n"
                        "<p>Caf\xC3\xA9</p>\n", kit::UTF8StringEncoding,
         QStringLiteral("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=<?php echo get_option('blog_charset'); ?>\">\n"
                        "<p>Café</p>\n"), nullptr, nullptr},
        // A name no encoding goes by: told as such, with the encoding used.
        {"unknown.html", "<meta charset=\"x-no-such\">\n<p>Hello</p>\n", kit::UTF8StringEncoding,
         QStringLiteral("<meta charset=\"x-no-such\">\n<p>Hello</p>\n"),
         "declares the encoding \"x-no-such\", which is not a known encoding.|It was opened as Unicode (UTF-8)", nullptr},
        // Undeclared, a UTF-8 character cut short is all there is beyond ASCII: UTF-8 with that fault.
        {"cut-undeclared.html", "<p>caf\xC3( au lait, 5 \xE2\x82</p>\n", kit::UTF8StringEncoding,
         QStringLiteral("<p>caf\uFFFD( au lait, 5 \uFFFD</p>\n"), "has bytes that are not valid Unicode (UTF-8)", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KELFilePrefsManager::resetSharedForTesting();
        const QString file = dir.filePath(QString::fromLatin1(c.name));
        ASSERT_TRUE(writeBytes(file, c.bytes));
        alerts.clear();
        answers = {kit::Alert::FirstButtonReturn, kit::Alert::SecondButtonReturn}; // the notice's "OK", then "Keep Declaration"
        MyDocument* document = open(file);
        ASSERT_TRUE(document);
        EXPECT_EQ(document->documentEncoding(), c.encoding) << kit::localizedNameOfStringEncoding(document->documentEncoding()).toStdString();
        EXPECT_EQ(document->currentString(), c.text);
        document->showWindows();
        if (c.says) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !alerts.isEmpty(); }, 10000));
            EXPECT_TRUE(alerts.first().contains(QLatin1String(c.says))) << alerts.first().toStdString();
        } else {
            QCoreApplication::processEvents();
            EXPECT_TRUE(alerts.isEmpty()) << alerts.join(QLatin1Char('\n')).toStdString();
        }
        alerts.clear();
        // Saved unedited, by Save and by Save All (which saves every page of the window):
        // its bytes, and no question.
        for (const bool all : {false, true}) {
            SCOPED_TRACE(all ? "Save All, unedited" : "Save, unedited");
            bool ended = false;
            if (all) {
                ASSERT_TRUE(document->windowController());
                document->windowController()->saveAll();
                document->afterSaveUnderWay([&] { ended = true; });
            } else {
                document->saveDocumentWithDelegate([&](kit::Document*, bool) { ended = true; });
            }
            ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }, 10000));
            EXPECT_EQ(fileBytes(file), c.bytes);
            EXPECT_TRUE(alerts.isEmpty()) << alerts.join(QLatin1Char('\n')).toStdString();
            alerts.clear();
        }
        EXPECT_TRUE(save(document));
        EXPECT_EQ(fileBytes(file), c.bytes);
        if (c.saveAsks) {
            ASSERT_EQ(alerts.size(), 1);
            EXPECT_TRUE(alerts.first().contains(QString::fromUtf8(c.saveAsks))) << alerts.first().toStdString();
        } else {
            EXPECT_TRUE(alerts.isEmpty()) << alerts.join(QLatin1Char('\n')).toStdString();
        }
        closeAll();
    }
}

// The page's declaration rewritten at a save leaves the caret and the selection on
// the user's text, wherever they are, before or after the declaration.
TEST_F(MyDocumentEncodingsTest, UpdatingTheDeclarationLeavesTheSelectionOnTheSameText)
{
    const QString page = QStringLiteral("<html><head><meta charset=\"utf-8\"></head>\n<body><p>Le café ouvre à neuf heures.</p></body></html>\n");
    const qsizetype name = page.indexOf(QStringLiteral("utf-8"));
    for (qsizetype length : {0, 3}) {
        for (qsizetype at = 0; at + length <= page.size(); ++at) {
            // The selection inside the name changes with it: not the user's text.
            if (at + length > name && at < name + 5)
                continue;
            SCOPED_TRACE(QStringLiteral("selection %1, %2").arg(at).arg(length).toStdString());
            // A file of its own each time: the encoding saved is kept for the file.
            const QString file = dir.filePath(QStringLiteral("declared-%1-%2.html").arg(at).arg(length));
            ASSERT_TRUE(writeBytes(file, page.toUtf8()));
            KELFilePrefsManager::resetSharedForTesting();
            MyDocument* document = open(file);
            ASSERT_TRUE(document);
            KELHTMLView* view = document->textView();
            ASSERT_TRUE(view);
            view->setSelectedRange(kit::Range(at, length));
            answers = {kit::Alert::FirstButtonReturn}; // "Update Declaration"
            alerts.clear();
            document->setEncodingForSaving(kit::ISOLatin1StringEncoding);
            ASSERT_TRUE(save(document));
            ASSERT_EQ(alerts.size(), 1);
            const QString latin1 = QStringLiteral("iso-8859-1");
            ASSERT_EQ(document->currentString().toStdString(), (page.left(name) + latin1 + page.mid(name + 5)).toStdString());
            // Where the selection was, moved on by the longer name when it came after it.
            const qsizetype moved = at >= name + 5 ? latin1.size() - 5 : 0;
            const kit::Range selected = view->selectedRange();
            EXPECT_EQ(selected.location, at + moved);
            EXPECT_EQ(selected.length, length);
            closeAll();
        }
    }
}

// Save As of a document an external editor's client opened proposes the file's own
// name, not the address the client shows for it.
TEST_F(MyDocumentEncodingsTest, SaveAsOfAnExternalEditorsDocumentProposesTheFilesName)
{
    const QString file = dir.filePath(QStringLiteral("ext.html"));
    ASSERT_TRUE(writeBytes(file, "<p>x</p>\n"));
    kit::Error error;
    MyDocument* document = controller->openDocumentForExternalEditor(
        QUrl::fromLocalFile(file), {QStringLiteral("org.example.Client"), std::nullopt, QStringLiteral("ftp://host.example/site/ext.html")},
        false, &error);
    ASSERT_TRUE(qobject_cast<ExternalDocument*>(document));
    ASSERT_EQ(document->displayName(), QStringLiteral("ftp://host.example/site/ext.html"));
    QString proposed;
    bool looked = false;
    QTimer::singleShot(0, [&] {
        ASSERT_TRUE(QTest::qWaitFor([&] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()); }, 10000));
        auto* panel = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        proposed = panel->selectedFiles().value(0);
        looked = true;
        panel->reject();
    });
    bool saved = true;
    document->runModalSavePanel(kit::SaveOperation::SaveAs, [&](kit::Document*, bool ok) { saved = ok; });
    ASSERT_TRUE(looked);
    EXPECT_FALSE(saved);
    EXPECT_EQ(QFileInfo(proposed).fileName(), QStringLiteral("ext.html"));
    EXPECT_EQ(QFileInfo(proposed).absolutePath(), QFileInfo(file).absolutePath());
}

} // namespace
