/*
 * Tests the Get Info controller and the manager that keeps one Get Info window per path. They
 * cover size and kind texts, which sections a file shows, window lifetime, placement, and how the
 * encoding pop-up rereads or relabels an open document. Each test writes its files into a
 * temporary directory. The encoding tests open the document through the document controller, pick
 * a row in the pop-up and call selectEncoding, then check the document's encoding, text, edited
 * flag and stored file prefs. Alerts are answered by a scripted responder that records what was
 * asked.
 */
#include "project/KELGetInfoController.h"

#include "ProjectTestSupport.h"
#include "../kit/EncodingCorpus.h"
#include "document/KELFilePrefsManager.h"
#include "document/MyDocument.h"
#include "document/MyDocumentController.h"
#include "kit/Alert.h"
#include "kit/StringEncodings.h"
#include "kit/UserDefaults.h"
#include "kit/WindowPlacement.h"
#include "project/KELGetInfoManager.h"
#include "support/DefaultsKeys.h"
#include "support/KELEncodingManager.h"
#include "support/KELEncodingPopUpButtonCell.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QScreen>
#include <QDialog>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

using projecttest::writeFile;

namespace {

// Shared state (defaults, file prefs, the document controller, the encoding manager, open Get Info
// windows, the alert responder) is reset around every test so one test's choices cannot leak into
// the next.
class KELGetInfoControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Defaults are cleared before anything is built, so the objects created next start from an
        // empty preference store.
        kit::UserDefaults::standard().resetForTesting();
        KELFilePrefsManager::resetSharedForTesting();
        kit::DocumentController::resetSharedForTesting();
        // Parented to the application object, so Qt deletes it no later than the application; the
        // shared controller is reset again in TearDown.
        controller = new MyDocumentController(QCoreApplication::instance());
    }
    void TearDown() override
    {
        // Closing every Get Info window first keeps a window from this test out of the next test's
        // controllerForPath lookups.
        KELGetInfoManager::sharedInstance().closeAll();
        // The responders capture test locals by reference, so they must be dropped before those
        // locals go out of scope.
        kit::Alert::setResponderForTesting(nullptr);
        kit::DocumentController::resetSharedForTesting();
        kit::UserDefaults::standard().resetForTesting();
        // Tests change the encoding list in the defaults and reset this manager so it picks that
        // list up; resetting it after the defaults leaves it on the default list.
        KELEncodingManager::sharedInstance().resetForTesting();
    }
    QTemporaryDir dir;
    MyDocumentController* controller = nullptr;
};

TEST_F(KELGetInfoControllerTest, SizesInBothFields)
{
    struct Case {
        quint64 size;
        const char* field;
        const char* summary;
    };
    // Traced thresholds: under 1024 stays in bytes. 10239/1024 = 9.999 shows as "10.0 KB" (one
    // decimal below ten units), while 10240 shows as "10 KB". 1048575 rounds to "1024 KB" rather
    // than becoming MB. 5000000000/1048576 = 4768.4 gives "4768 MB", so no unit above MB is
    // expected.
    const Case cases[] = {
        {0, "0 bytes", "0 b"},          {1023, "1023 bytes", "1023 b"}, {1024, "1.0 KB", "1.0 KB"},
        {10239, "10.0 KB", "10.0 KB"},  {10240, "10 KB", "10 KB"},      {1048575, "1024 KB", "1024 KB"},
        {1048576, "1.0 MB", "1.0 MB"},  {10485760, "10 MB", "10 MB"},   {5000000000ULL, "4768 MB", "4768 MB"},
    };
    for (const Case& c : cases) {
        QString field;
        QString summary;
        // Static helper that fills both texts through out pointers; the summary differs from the
        // field only in writing "b" for "bytes".
        KELGetInfoController::sizeTexts(c.size, &field, &summary);
        // Streaming the size into the failure message identifies the failing row of the table.
        EXPECT_EQ(field, QString::fromLatin1(c.field)) << c.size;
        EXPECT_EQ(summary, QString::fromLatin1(c.summary)) << c.size;
    }
}

TEST_F(KELGetInfoControllerTest, KindsAndSections)
{
    // A real 7×3 image, so the kind can report the dimensions read from the file.
    QImage image(7, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(dir.filePath("logo.png")));
    // Same extension but undecodable content: the kind falls back to plain "Image" without
    // dimensions.
    writeFile(dir.filePath("broken.png"), "not an image");
    // The size checks below expect writeFile's default content to be 9 bytes.
    writeFile(dir.filePath("index.html"));
    QDir().mkpath(dir.filePath("folder"));

    EXPECT_EQ(KELGetInfoController::kindForPath(dir.filePath("logo.png")), QStringLiteral("Image (7 \u00d7 3 pixels)"));
    EXPECT_EQ(KELGetInfoController::kindForPath(dir.filePath("broken.png")), "Image");
    EXPECT_EQ(KELGetInfoController::kindForPath(dir.filePath("index.html")), "HTML Document");
    EXPECT_EQ(KELGetInfoController::kindForPath(dir.filePath("folder")), "Folder");

    // A folder has no size text and shows neither the encoding nor the preview-file section.
    KELGetInfoController folder(dir.filePath("folder"));
    EXPECT_EQ(folder.kindText(), "Folder");
    EXPECT_TRUE(folder.sizeText().isEmpty());
    EXPECT_FALSE(folder.showsEncodingSection());
    EXPECT_FALSE(folder.showsPreviewFileSection());

    KELGetInfoController html(dir.filePath("index.html"));
    EXPECT_EQ(html.fileNameText(), "index.html");
    EXPECT_EQ(html.sizeText(), "9 bytes");
    EXPECT_EQ(html.titleSizeText(), "9 b");
    EXPECT_TRUE(html.showsEncodingSection());
    EXPECT_TRUE(html.titleModifiedText().startsWith("Modified: "));
    EXPECT_FALSE(html.modifiedText().isEmpty());
    // The location ends with the "▸ " separator followed by the name of the folder holding the
    // file.
    EXPECT_TRUE(html.locationText().endsWith(QStringLiteral("\u25b8 ") + QFileInfo(dir.path()).fileName()));

    KELGetInfoController png(dir.filePath("logo.png"));
    // An image file gets no encoding section, unlike the HTML text file above.
    EXPECT_FALSE(png.showsEncodingSection());
}

TEST_F(KELGetInfoControllerTest, OneWindowPerPath)
{
    writeFile(dir.filePath("a.html"));
    KELGetInfoManager& manager = KELGetInfoManager::sharedInstance();
    // A path that does not exist opens no window and registers no controller.
    manager.showGetInfoForPath(dir.filePath("missing.html"));
    EXPECT_EQ(manager.controllerForPath(dir.filePath("missing.html")), nullptr);
    manager.showGetInfoForPath(dir.filePath("a.html"));
    KELGetInfoController* first = manager.controllerForPath(dir.filePath("a.html"));
    ASSERT_TRUE(first);
    // Showing the same path again reuses the registered controller instead of making a second
    // window.
    manager.showGetInfoForPath(dir.filePath("a.html"));
    EXPECT_EQ(manager.controllerForPath(dir.filePath("a.html")), first);
    // Closing the window removes its controller from the manager, so the next show builds a new
    // one.
    first->window()->close();
    EXPECT_EQ(manager.controllerForPath(dir.filePath("a.html")), nullptr);
    manager.showGetInfoForPath(dir.filePath("a.html"));
    EXPECT_NE(manager.controllerForPath(dir.filePath("a.html")), nullptr);
}

TEST_F(KELGetInfoControllerTest, WindowClosesWhenItsFileIsGone)
{
    writeFile(dir.filePath("a.html"));
    KELGetInfoManager& manager = KELGetInfoManager::sharedInstance();
    manager.showGetInfoForPath(dir.filePath("a.html"));
    KELGetInfoController* info = manager.controllerForPath(dir.filePath("a.html"));
    ASSERT_TRUE(info);
    QFile::remove(dir.filePath("a.html"));
    // Called directly rather than waiting for a refresh: finding the file gone closes the window
    // and unregisters it.
    info->updateGetInfoValues();
    EXPECT_EQ(manager.controllerForPath(dir.filePath("a.html")), nullptr);
}

TEST_F(KELGetInfoControllerTest, EncodingChangeOffersReloadOnlyForACleanDocument)
{
    // "café\n" written as UTF-8, so the same bytes read differently in an 8-bit encoding.
    writeFile(dir.filePath("a.html"), "caf\xc3\xa9\n");
    kit::Error error;
    auto* document = qobject_cast<MyDocument*>(controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(dir.filePath("a.html")), false, &error));
    ASSERT_TRUE(document);
    QStringList asked;
    QList<bool> editedWhileAsked;
    // Captured by reference, so changing this later changes the responder's answer to every
    // following alert.
    int answer = kit::Alert::SecondButtonReturn; // Cancel: no reload
    kit::Alert::setResponderForTesting([&](const kit::Alert& alert) {
        asked << alert.messageText();
        // Records whether the document was already edited at the moment of the question, to prove
        // nothing changed before the user answered.
        editedWhileAsked << document->isDocumentEdited();
        return answer;
    });
    // The 8-bit Western encodings offered beside the usual ones.
    kit::UserDefaults::standard().setValue(KELDefaultEncodingsKey,
        QVariantList{qulonglong(kit::UTF8StringEncoding), qulonglong(kit::ISOLatin1StringEncoding), qulonglong(kit::MacOSRomanStringEncoding)});
    // Reset after storing the three-encoding list, so the pop-up built next offers exactly those.
    KELEncodingManager::sharedInstance().resetForTesting();
    KELGetInfoController info(dir.filePath("a.html"));
    KELEncodingPopUpButtonCell* popUp = info.encodingPopUp();
    ASSERT_TRUE(popUp);
    // Another encoding than the document's: the first one offered that is not UTF-8.
    auto choose = [popUp](bool utf8) -> kit::StringEncoding {
        for (int i = 0; i < popUp->count(); ++i) {
            const QVariant data = popUp->itemData(i, KELEncodingPopUpButtonCell::EncodingRole);
            if (data.isValid() && (data.toULongLong() == kit::UTF8StringEncoding) == utf8) {
                popUp->setCurrentIndex(i);
                return data.toULongLong();
            }
        }
        return kit::NoEncoding;
    };
    const kit::StringEncoding other = choose(false);
    ASSERT_NE(other, kit::NoEncoding);
    // Acts on the pop-up's current row. On Cancel the document and its stored prefs switch to the
    // new encoding, but the text is not reread.
    info.selectEncoding();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.first(), "Would you like to reload the document \"a.html\" using the selected encoding?");
    // The question comes before anything changes, and Cancel leaves the document
    // unedited, to be saved in the chosen encoding when it is saved next.
    EXPECT_EQ(editedWhileAsked, QList<bool>{false});
    EXPECT_FALSE(document->isDocumentEdited());
    EXPECT_EQ(document->currentString(), QStringLiteral("caf\u00e9\n"));
    EXPECT_EQ(document->documentEncoding(), other);
    EXPECT_EQ(KELFilePrefsManager::sharedFilePrefsManager().filePrefsForFile(dir.filePath("a.html")).encoding(), other);

    // Reload reads the file again in the chosen encoding, and the document is as saved.
    answer = kit::Alert::FirstButtonReturn;
    asked.clear();
    editedWhileAsked.clear();
    // Takes whichever Western 8-bit encoding was not chosen first, so this is a real change; e.g.
    // if other is ISO Latin-1, the reload uses Mac OS Roman.
    const kit::StringEncoding eightBit
        = other == kit::ISOLatin1StringEncoding ? kit::MacOSRomanStringEncoding : kit::ISOLatin1StringEncoding;
    int row = -1;
    for (int i = 0; i < popUp->count() && row < 0; ++i)
        if (popUp->itemData(i, KELEncodingPopUpButtonCell::EncodingRole).toULongLong() == eightBit)
            row = i;
    ASSERT_GE(row, 0);
    popUp->setCurrentIndex(row);
    info.selectEncoding();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(editedWhileAsked, QList<bool>{false});
    EXPECT_FALSE(document->isDocumentEdited());
    EXPECT_EQ(document->documentEncoding(), eightBit);
    // Reread from disk, the two UTF-8 bytes of "é" decode as two separate characters in an 8-bit
    // encoding, so the text no longer equals "café\n".
    EXPECT_EQ(document->currentString(), kit::decodeString(QByteArray("caf\xc3\xa9\n"), eightBit).value_or(QString()));
    EXPECT_NE(document->currentString(), QStringLiteral("caf\u00e9\n"));
    answer = kit::Alert::SecondButtonReturn;

    // An edited document is not asked and keeps its text.
    document->replaceCharactersInRange(kit::Range{0, 0}, QStringLiteral("x"));
    // Marks the document edited, the case in which selectEncoding does not offer a reload.
    document->updateChangeCount(kit::ChangeType::Done);
    asked.clear();
    ASSERT_EQ(choose(true), kit::UTF8StringEncoding);
    info.selectEncoding();
    // No question for an edited document, and its unsaved text stays in place.
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_TRUE(document->currentString().startsWith("x"));
}

// With no encoding stored for a file, the pop-up says so; it never shows the first
// encoding of the list as if the user had picked it. Choosing "Automatic" keeps
// none stored.
TEST_F(KELGetInfoControllerTest, NoStoredEncodingShowsAutomatic)
{
    writeFile(dir.filePath("plain.html"));
    KELGetInfoController info(dir.filePath("plain.html"));
    KELEncodingPopUpButtonCell* popUp = info.encodingPopUp();
    ASSERT_TRUE(popUp);
    // With nothing stored, the pop-up shows an "Automatic" row whose selected encoding is
    // NoEncoding.
    EXPECT_EQ(popUp->currentText(), QStringLiteral("Automatic"));
    EXPECT_EQ(popUp->selectedEncoding(), kit::NoEncoding);
    // Applying "Automatic" must leave the stored encoding at NoEncoding rather than storing a
    // concrete one.
    info.selectEncoding();
    EXPECT_EQ(KELFilePrefsManager::sharedFilePrefsManager().filePrefsForFile(dir.filePath("plain.html")).encoding(), kit::NoEncoding);

    // A stored encoding is shown as chosen, without the "Automatic" entry.
    writeFile(dir.filePath("stored.html"));
    KELFilePrefs& prefs = KELFilePrefsManager::sharedFilePrefsManager().filePrefsForFile(dir.filePath("stored.html"));
    prefs.setEncoding(kit::UTF8StringEncoding);
    // Saved before the controller is built, since the stored encoding is what the new pop-up shows
    // as chosen.
    KELFilePrefsManager::sharedFilePrefsManager().saveFilePrefs(prefs);
    KELGetInfoController stored(dir.filePath("stored.html"));
    ASSERT_TRUE(stored.encodingPopUp());
    EXPECT_EQ(stored.encodingPopUp()->selectedEncoding(), kit::UTF8StringEncoding);
    EXPECT_EQ(stored.encodingPopUp()->findText(QStringLiteral("Automatic")), -1);
}

// Reload in the encoding a page is written in reads the page, for every encoding of
// the list; in one that does not read the file, the reader falls back on one that
// does and says so, and the pop-up shows the encoding in use, which saving writes.
TEST_F(KELGetInfoControllerTest, ReloadReadsInTheChosenEncodingOrSaysItCannot)
{
    QStringList told;
    kit::Alert::setResponderForTesting([&](const kit::Alert& alert) {
        // Each alert is kept as message and informative text joined by '|', so one string checks
        // both.
        told << alert.messageText() + QLatin1Char('|') + alert.informativeText();
        return kit::Alert::FirstButtonReturn; // "Reload", "OK"
    });
    QVariantList all;
    // Every available encoding is offered, so each corpus page's own encoding has a row in the
    // pop-up.
    for (kit::StringEncoding e : kit::availableStringEncodings())
        all << qulonglong(e);
    kit::UserDefaults::standard().setValue(KELDefaultEncodingsKey, all);
    KELEncodingManager::sharedInstance().resetForTesting();
    auto choose = [](KELEncodingPopUpButtonCell* popUp, kit::StringEncoding encoding) {
        // findData gives -1 for an encoding not offered; setting -1 clears the selection and the
        // lambda reports false.
        const int row = popUp->findData(QVariant::fromValue<quint64>(encoding), KELEncodingPopUpButtonCell::EncodingRole);
        popUp->setCurrentIndex(row);
        return row >= 0;
    };
    int n = 0;
    for (const encodingcorpus::EncodedPage& page : encodingcorpus::pagePerEncoding()) {
        SCOPED_TRACE(QStringLiteral("%1 in %2").arg(QString::fromUtf8(page.language), kit::ianaCharsetName(page.encoding)).toStdString());
        const QString file = dir.filePath(QStringLiteral("page%1.html").arg(++n));
        // value_or writes an empty file if the page's text cannot be encoded in its encoding.
        writeFile(file, kit::encodeString(page.text, page.encoding).value_or(QByteArray()));
        kit::Error error;
        auto* document = qobject_cast<MyDocument*>(controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(file), false, &error));
        ASSERT_TRUE(document);
        // Read first in another encoding, as a wrong guess would have.
        KELGetInfoController info(file);
        // UTF-16 and UTF-32 pages without a byte order mark get no pop-up, so there is nothing to
        // switch.
        if (!info.encodingPopUp()) {
            // Get Info takes wide text without a mark for data, and offers no encoding.
            const QString name = kit::ianaCharsetName(page.encoding);
            EXPECT_TRUE(name.startsWith(QLatin1String("utf-16")) || name.startsWith(QLatin1String("utf-32")));
            document->close();
            continue;
        }
        // Latin-1 is the usual wrong guess; a Latin-1 page takes UTF-16 instead, because picking
        // Latin-1 for it would be no change.
        const kit::StringEncoding other = page.encoding == kit::ISOLatin1StringEncoding ? kit::UTF16StringEncoding : kit::ISOLatin1StringEncoding;
        ASSERT_TRUE(choose(info.encodingPopUp(), other));
        told.clear();
        info.selectEncoding();
        // An unchanged encoding means the reread in the wrong encoding was refused; the two alerts
        // are the reload question and the notice.
        if (document->documentEncoding() == page.encoding) {
            // Not text in the other encoding (wide text read byte by byte, control bytes of
            // a shifting one): refused and said so; the page, its encoding and the window's
            // choice stay as they were.
            EXPECT_EQ(told.size(), 2) << told.join(QLatin1Char('\n')).toStdString();
            EXPECT_EQ(document->documentEncoding(), page.encoding);
            EXPECT_EQ(document->currentString(), page.text);
            EXPECT_EQ(info.encodingPopUp()->currentData(KELEncodingPopUpButtonCell::EncodingRole).toULongLong(),
                      qulonglong(page.encoding));
            document->close();
            continue;
        }
        // Otherwise the wrong reading was accepted, and choosing the page's real encoding must
        // restore its exact text with only the reload question.
        ASSERT_TRUE(choose(info.encodingPopUp(), page.encoding));
        told.clear();
        info.selectEncoding();
        EXPECT_EQ(document->documentEncoding(), page.encoding) << told.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(document->currentString(), page.text);
        EXPECT_EQ(told.size(), 1) << told.join(QLatin1Char('\n')).toStdString(); // the question to reload, no more
        document->close();
    }

    // A Latin-1 file reloaded as UTF-8.
    writeFile(dir.filePath("latin.html"), "<p>Le caf\xe9 est pr\xeat \xe0 \xeatre servi.</p>\n");
    kit::Error error;
    auto* document = qobject_cast<MyDocument*>(
        controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(dir.filePath("latin.html")), false, &error));
    ASSERT_TRUE(document);
    // The encoding the reader settled on when opening, which the fallback below must return to.
    const kit::StringEncoding western = document->documentEncoding();
    ASSERT_NE(western, kit::UTF8StringEncoding);
    KELGetInfoController info(dir.filePath("latin.html"));
    ASSERT_TRUE(choose(info.encodingPopUp(), kit::UTF8StringEncoding));
    told.clear();
    info.selectEncoding();
    // The reload question comes first; told[1] is the notice that UTF-8 could not read the file.
    ASSERT_EQ(told.size(), 2) << told.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(told[1].toStdString(), QStringLiteral("The file \"latin.html\" cannot be read as Unicode (UTF-8).|It was read as %1, "
                                                    "the encoding it is shown and saved in.")
                                         .arg(kit::localizedNameOfStringEncoding(western)).toStdString());
    EXPECT_EQ(document->documentEncoding(), western);
    // The pop-up is set back to the encoding actually in use, the one saving will write.
    EXPECT_EQ(info.encodingPopUp()->selectedEncoding(), western);
    EXPECT_TRUE(document->currentString().contains(QStringLiteral("caf\u00e9")));
}

// The first Get Info window opens over the window in front, not in the screen's
// corner; the next one steps down from it; both wholly on screen.
TEST_F(KELGetInfoControllerTest, WindowsOpenOverTheWindowInFrontAndCascade)
{
    writeFile(dir.filePath("a.html"));
    writeFile(dir.filePath("b.html"));
    // The available geometry excludes areas the system reserves, such as panels and docks.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget front;
    front.resize(area.width() / 2, area.height() / 2);
    // The front window is half the area's size and centered, away from the top-left corner the
    // first Get Info window must avoid.
    front.move(area.center() - QPoint(area.width() / 4, area.height() / 4));
    front.show();
    front.activateWindow();
    // Made the active window, since placement is checked against the window in front.
    QApplication::setActiveWindow(&front);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&front));
    // Clears any cascade position from earlier windows, so the first window placed here starts
    // over the front window.
    KELGetInfoController::resetCascadeForTesting();
    KELGetInfoManager& manager = KELGetInfoManager::sharedInstance();
    manager.showGetInfoForPath(dir.filePath("a.html"));
    manager.showGetInfoForPath(dir.filePath("b.html"));
    QWidget* first = manager.controllerForPath(dir.filePath("a.html"))->window();
    QWidget* second = manager.controllerForPath(dir.filePath("b.html"))->window();
    // Compared by the frame, decorations included, so "wholly on screen" covers the title bar too.
    const QRect firstFrame = kit::windowFrame(first);
    EXPECT_NE(firstFrame.topLeft(), area.topLeft());
    EXPECT_TRUE(kit::windowFrame(&front).contains(firstFrame.center()));
    EXPECT_TRUE(area.contains(firstFrame));
    EXPECT_TRUE(area.contains(kit::windowFrame(second)));
    // The second window is expected below and to the right of the first, one cascade step away.
    EXPECT_GT(kit::windowFrame(second).top(), firstFrame.top());
    EXPECT_GT(kit::windowFrame(second).left(), firstFrame.left());
}

} // namespace
