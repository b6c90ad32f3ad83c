// What a crash leaves on disk brings the typing back: seconds after the last key
// the side file holds the text and the saved windows name it.

#include "app/RegisteredDefaults.h"
#include "document/DocumentSystem.h"
#include "document/DocumentWindowController.h"
#include "document/KELFilePrefsManager.h"
#include "document/MyDocument.h"
#include "document/MyDocumentController.h"
#include "editor/KELHTMLView.h"
#include "kit/Alert.h"
#include "kit/NotificationCenter.h"
#include "kit/UndoManager.h"
#include "kit/UserDefaults.h"
#include "kit/document/DocumentTestSupport.h"
#include "kit/document/FileRecovery.h"
#include "kit/document/WindowRestoration.h"
#include "kit/PropertyList.h"
#include "kit/text/TextStorage.h"
#include "support/DefaultsKeys.h"
#include "support/Notifications.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QHash>
#include <QPointer>
#include <QScopeGuard>
#include <QTest>
#include <QUuid>

namespace {

class CrashRecoveryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        kit::UserDefaults::standard().resetForTesting();
        KELRegisterDefaults();
        kit::UserDefaults::standard().setValue(KELCheckSpellingAsYouType, false);
        KELFilePrefsManager::resetSharedForTesting();
        kit::DocumentController::resetSharedForTesting();
        DocumentWindowController::setFadeDurationForTesting(0);
        kit::Document::setSideFileDelays(30, 100);
        store = dir.filePath(QStringLiteral("windows.plist"));
        controller = new MyDocumentController(QCoreApplication::instance());
        KELStartDocumentSystem(store);
    }
    void TearDown() override
    {
        closeAll();
        kit::DocumentController::resetSharedForTesting();
        testsupport::drainPostedEvents();
        kit::Document::setSideFileDelays(1000, 3000);
    }
    static void closeAll()
    {
        for (kit::WindowController* window : kit::WindowController::allWindowControllers()) {
            if (auto* documents = qobject_cast<DocumentWindowController*>(window))
                documents->closeWindowNow();
        }
        testsupport::drainPostedEvents();
    }
    // The side file the saved windows name for the page, when there is one.
    QString sideFileSavedFor(const QString& page) const
    {
        for (const QVariant& window : kit::WindowRestoration::readWindows(store)) {
            for (const QVariant& entry : window.toMap().value(kit::WindowRestoration::DocumentsKey).toList()) {
                const QVariantMap document = entry.toMap();
                if (QUrl(document.value(kit::WindowRestoration::FileURLKey).toString()).toLocalFile() == page)
                    return QUrl(document.value(kit::WindowRestoration::AutosaveURLKey).toString()).toLocalFile();
            }
        }
        return QString();
    }

    QTemporaryDir dir;
    QString store;
    MyDocumentController* controller = nullptr;
};

TEST_F(CrashRecoveryTest, TypingIsBackAfterACrashFromWhatItLeftOnDisk)
{
    const QString page = dir.filePath(QStringLiteral("page.html"));
    ASSERT_TRUE(testsupport::writeBytes(page, "<p>saved</p>\n"));
    kit::Error error;
    auto* document = qobject_cast<MyDocument*>(
        controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(page), true, &error));
    ASSERT_TRUE(document);
    testsupport::drainPostedEvents();
    KELHTMLView* view = document->textView();
    ASSERT_TRUE(view);
    view->setSelectedRange(kit::Range(view->textStorage()->length(), 0));
    QTest::keyClicks(view, QStringLiteral("typed words"));

    QString side;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            side = sideFileSavedFor(page);
            return !side.isEmpty() && kit::FileRecovery::splitSideFile(testsupport::fileBytes(side)).text == QByteArray("<p>saved</p>\ntyped words");
        },
        10000));
    EXPECT_EQ(testsupport::fileBytes(page), QByteArray("<p>saved</p>\n"));

    // What a process killed now leaves behind; this session then ends normally.
    const QByteArray windows = testsupport::fileBytes(store);
    const QByteArray unsaved = testsupport::fileBytes(side);
    closeAll();
    ASSERT_TRUE(testsupport::writeBytes(store, windows));
    QDir().mkpath(QFileInfo(side).absolutePath());
    ASSERT_TRUE(testsupport::writeBytes(side, unsaved));

    EXPECT_EQ(KELStartDocumentSystem(store), 1);
    testsupport::drainPostedEvents();
    auto* restored = qobject_cast<MyDocument*>(controller->documentForURL(QUrl::fromLocalFile(page)));
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->currentString(), QStringLiteral("<p>saved</p>\ntyped words"));
    EXPECT_TRUE(restored->isDocumentEdited());
}

// A side file of a process that ended, for a page a restored window opened from its file
// (the windows were saved before the side file came, or a window before the one that names
// the side file opened the page): the page takes its text, whatever opened it first, and
// keeps it there; a second crash then brings it back again.
TEST_F(CrashRecoveryTest, ARestoredPageTakesItsSideFileWhateverOpenedItFirst)
{
    enum class Named { ByNoWindow, ByASecondWindow };
    const struct {
        Named named;
        const char* what;
    } cases[] = {{Named::ByNoWindow, "the saved windows name no side file"},
                 {Named::ByASecondWindow, "a window before the one that names the side file opens the page"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString page = dir.filePath(QStringLiteral("page.html"));
        ASSERT_TRUE(testsupport::writeBytes(page, "<p>needle</p>\n"));
        kit::Error error;
        ASSERT_TRUE(controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(page), true, &error));
        testsupport::drainPostedEvents();
        ASSERT_TRUE(KELSaveWindowsForRestoration(store));
        QVariantList windows = kit::WindowRestoration::readWindows(store);
        ASSERT_EQ(windows.size(), 1);
        closeAll();

        // What the process that ended left: its side file, which no saved window names, or
        // which only a later window does.
        QDir().mkpath(kit::Document::autosaveFolder());
        const QString side = kit::Document::autosaveFolder() + QLatin1Char('/')
            + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(" page.html");
        kit::FileRecovery::SideFileRecord record;
        record.filePath = page;
        record.displayName = QStringLiteral("page.html");
        record.base = kit::FileVersion::ofFile(page, true);
        record.sequence = 7;
        record.owner = QStringLiteral("1-ended");
        const QByteArray replaced("<p>pin</p>\n");
        ASSERT_TRUE(testsupport::writeBytes(side, kit::FileRecovery::sideFileBytes(replaced, record)));
        if (c.named == Named::ByASecondWindow) {
            QVariantMap second = windows.constFirst().toMap();
            QVariantList documents = second.value(kit::WindowRestoration::DocumentsKey).toList();
            ASSERT_EQ(documents.size(), 1);
            QVariantMap entry = documents.constFirst().toMap();
            entry[kit::WindowRestoration::AutosaveURLKey] = QUrl::fromLocalFile(side).toString();
            documents[0] = entry;
            second[kit::WindowRestoration::DocumentsKey] = documents;
            windows << second;
        }
        ASSERT_TRUE(kit::writePropertyList(windows, store));

        for (int start = 1; start <= 2; ++start) {
            SCOPED_TRACE(testing::Message() << "start " << start);
            KELStartDocumentSystem(store);
            testsupport::drainPostedEvents();
            auto* restored = qobject_cast<MyDocument*>(controller->documentForURL(QUrl::fromLocalFile(page)));
            ASSERT_TRUE(restored);
            EXPECT_EQ(restored->currentString(), QString::fromUtf8(replaced)) << "the replaced text was lost";
            EXPECT_TRUE(restored->isDocumentEdited());
            EXPECT_EQ(restored->autosavedContentsFileURL().toLocalFile(), side);
            EXPECT_EQ(testsupport::fileBytes(page), QByteArray("<p>needle</p>\n"));
            // Killed again: what the process leaves are its saved windows and the side file.
            ASSERT_TRUE(KELSaveWindowsForRestoration(store));
            const QByteArray saved = testsupport::fileBytes(store);
            const QByteArray unsaved = testsupport::fileBytes(side);
            closeAll();
            ASSERT_TRUE(testsupport::writeBytes(store, saved));
            QDir().mkpath(QFileInfo(side).absolutePath());
            ASSERT_TRUE(testsupport::writeBytes(side, unsaved));
        }
        closeAll();
        QFile::remove(side);
        QFile::remove(store);
    }
}

} // namespace

namespace {

// Typing that runs on after its first side file (one undo step) reaches the side
// file too: a kill then loses only the last moments.
TEST_F(CrashRecoveryTest, TypingThatRunsOnReachesTheSideFile)
{
    const QString page = dir.filePath(QStringLiteral("page.html"));
    ASSERT_TRUE(testsupport::writeBytes(page, "<p>saved</p>\n"));
    kit::Error error;
    auto* document = qobject_cast<MyDocument*>(controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(page), true, &error));
    ASSERT_TRUE(document);
    ASSERT_TRUE(QTest::qWaitFor([&] { return document->textView() != nullptr; }, 10000));
    KELHTMLView* view = document->textView();
    view->setSelectedRange(kit::Range(0, 0));
    auto sideText = [&] {
        const QString side = document->autosavedContentsFileURL().toLocalFile();
        return side.isEmpty() ? QByteArray() : kit::FileRecovery::splitSideFile(testsupport::fileBytes(side)).text;
    };
    QTest::keyClicks(view, QStringLiteral("first "));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sideText() == "first <p>saved</p>\n"; }, 10000));
    // The same run of typing, one undo step.
    QTest::keyClicks(view, QStringLiteral("second "));
    EXPECT_TRUE(QTest::qWaitFor([&] { return sideText() == "first second <p>saved</p>\n"; }, 10000)) << sideText().toStdString();
    view->undoManager()->undo();
    EXPECT_EQ(document->currentString(), QStringLiteral("<p>saved</p>\n"));
    EXPECT_FALSE(document->isDocumentEdited());
}

// The side file of a large page is written while the user types on: no key finds the
// text shared with the write (the key would then copy the whole page, a wait of a
// tenth of a second at 19 MB), and the side file ends with every key.
TEST_F(CrashRecoveryTest, KeysTypedWhileTheSideFileIsWrittenCopyNoText)
{
    const QString page = dir.filePath(QStringLiteral("large.html"));
    QByteArray bytes;
    for (int k = 0; k < 20000; ++k)
        bytes += "<p>line " + QByteArray::number(k) + "</p>\n";
    ASSERT_TRUE(testsupport::writeBytes(page, bytes));
    kit::Error error;
    auto* document = qobject_cast<MyDocument*>(controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(page), true, &error));
    ASSERT_TRUE(document);
    ASSERT_TRUE(QTest::qWaitFor([&] { return document->textView() != nullptr; }, 10000));
    KELHTMLView* view = document->textView();
    kit::TextStorage* storage = view->textStorage();
    view->setSelectedRange(kit::Range(storage->length() / 2, 0));
    QTest::keyClick(view, Qt::Key_A);
    const quint64 copies = storage->copiesOfSharedText();
    for (int k = 0; k < 30; ++k) {
        // A write falls due, and a key comes at once, before any worker has run.
        document->writeSideFileSoon();
        QTest::keyClick(view, Qt::Key_B);
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(storage->copiesOfSharedText(), copies);
    auto sideText = [&] {
        const QString side = document->autosavedContentsFileURL().toLocalFile();
        return side.isEmpty() ? QByteArray() : kit::FileRecovery::splitSideFile(testsupport::fileBytes(side)).text;
    };
    const QByteArray typed = document->currentString().toUtf8();
    ASSERT_EQ(typed.count('b'), 30);
    EXPECT_TRUE(QTest::qWaitFor([&] { return sideText() == typed; }, 20000)) << sideText().size() << " " << typed.size();
}

} // namespace

namespace {

// Text recovered from a side file was based on the version of the file the side
// file records: when another program changed the file since, the document says
// so and the user is told before anything replaces the newer file.
TEST_F(CrashRecoveryTest, RecoveredTextRemembersTheVersionOfTheFileItWasBasedOn)
{
    const QString page = dir.filePath(QStringLiteral("page.html"));
    ASSERT_TRUE(testsupport::writeBytes(page, "<p>one</p>\n"));
    kit::Error error;
    auto* document = qobject_cast<MyDocument*>(controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(page), true, &error));
    ASSERT_TRUE(document);
    ASSERT_TRUE(QTest::qWaitFor([&] { return document->textView() != nullptr; }, 10000));
    document->textView()->setSelectedRange(kit::Range(0, 0));
    QTest::keyClicks(document->textView(), QStringLiteral("typed "));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sideFileSavedFor(page).isEmpty(); }, 10000));
    const QString side = sideFileSavedFor(page);
    const QByteArray windows = testsupport::fileBytes(store);
    const QByteArray unsaved = testsupport::fileBytes(side);
    closeAll();
    ASSERT_TRUE(testsupport::writeBytes(store, windows));
    ASSERT_TRUE(testsupport::writeBytes(side, unsaved));

    struct Case {
        const char* name;
        QByteArray onDisk; // what another program left
        kit::Document::Recovery recovery;
    };
    const Case cases[] = {
        {"unchanged", "<p>one</p>\n", kit::Document::Recovery::Recovered},
        {"changed", "<p>two, by another program</p>\n", kit::Document::Recovery::RecoveredFileChanged},
    };
    QStringList told;
    // What the user is told before anything replaces the file; the document's
    // version is kept (as the user may choose).
    kit::Alert::setResponderForTesting([&told](const kit::Alert& alert) {
        told << alert.messageText() + QLatin1Char(' ') + alert.informativeText();
        return int(kit::Alert::FirstButtonReturn);
    });
    kit::Document::setSavePanelResponderForTesting([](kit::Document&, kit::SaveOperation) { return QUrl(); });
    const auto answered = qScopeGuard([] {
        kit::Alert::setResponderForTesting({});
        kit::Document::setSavePanelResponderForTesting({});
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(testsupport::writeBytes(page, c.onDisk));
        ASSERT_TRUE(testsupport::writeBytes(side, unsaved));
        told.clear();
        ASSERT_EQ(KELStartDocumentSystem(store), 1);
        MyDocument* restored = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            restored = qobject_cast<MyDocument*>(controller->documentForURL(QUrl::fromLocalFile(page)));
            return restored != nullptr;
        }, 10000));
        EXPECT_EQ(restored->currentString(), QStringLiteral("typed <p>one</p>\n"));
        if (c.recovery == kit::Document::Recovery::RecoveredFileChanged) {
            // Told as soon as its window is in front, before any save.
            EXPECT_TRUE(QTest::qWaitFor([&] { return !told.isEmpty(); }, 10000));
            EXPECT_EQ(told.filter(QStringLiteral("modified by another application")).size(), 1) << told.join(QLatin1Char('\n')).toStdString();
        } else {
            // What would be told comes on the turns after the window shows.
            testsupport::drainPostedEvents();
            EXPECT_TRUE(told.isEmpty()) << told.join(QLatin1Char('\n')).toStdString();
        }
        restored->saveDocument();
        EXPECT_EQ(testsupport::fileBytes(page), QByteArray("typed <p>one</p>\n"));
        closeAll();
        ASSERT_TRUE(testsupport::writeBytes(store, windows));
    }
}

} // namespace

namespace {

// What the user is told of recovered documents stands in front of a window that shows
// one of them, one document or several.
TEST_F(CrashRecoveryTest, TheRecoveryNoticeStandsInFrontOfARecoveredDocumentsWindow)
{
    for (const int count : { 1, 3 }) {
        SCOPED_TRACE(count);
        QStringList pages;
        for (int k = 0; k < count; ++k) {
            pages << dir.filePath(QStringLiteral("page%1-%2.html").arg(count).arg(k));
            ASSERT_TRUE(testsupport::writeBytes(pages.last(), "<p>one</p>\n"));
            kit::Error error;
            auto* document = qobject_cast<MyDocument*>(
                controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(pages.last()), true, &error));
            ASSERT_TRUE(document);
            ASSERT_TRUE(QTest::qWaitFor([&] { return document->textView() != nullptr; }, 10000));
            document->textView()->setSelectedRange(kit::Range(0, 0));
            QTest::keyClicks(document->textView(), QStringLiteral("typed "));
        }
        for (const QString& page : std::as_const(pages))
            ASSERT_TRUE(QTest::qWaitFor([&] { return !sideFileSavedFor(page).isEmpty(); }, 10000));
        QHash<QString, QByteArray> sides;
        for (const QString& page : std::as_const(pages))
            sides.insert(sideFileSavedFor(page), testsupport::fileBytes(sideFileSavedFor(page)));
        const QByteArray windows = testsupport::fileBytes(store);
        closeAll();
        ASSERT_TRUE(testsupport::writeBytes(store, windows));
        for (auto it = sides.cbegin(); it != sides.cend(); ++it)
            ASSERT_TRUE(testsupport::writeBytes(it.key(), it.value()));

        QList<std::pair<QString, QPointer<QWidget>>> told;
        kit::Alert::setResponderForTesting([&told](const kit::Alert& alert) {
            told.append({ alert.messageText(), alert.window() });
            return int(kit::Alert::FirstButtonReturn);
        });
        const auto answered = qScopeGuard([] { kit::Alert::setResponderForTesting({}); });
        ASSERT_GE(KELStartDocumentSystem(store), 1); // one window or several
        QList<QWidget*> shown;
        for (const QString& page : std::as_const(pages)) {
            MyDocument* restored = nullptr;
            ASSERT_TRUE(QTest::qWaitFor([&] {
                restored = qobject_cast<MyDocument*>(controller->documentForURL(QUrl::fromLocalFile(page)));
                return restored && restored->windowForSheet();
            }, 10000));
            shown << restored->windowForSheet();
        }
        KELReviewRecoveredDocuments();
        ASSERT_EQ(told.size(), 1);
        EXPECT_TRUE(told.first().first.contains(QLatin1String("were recovered"))) << told.first().first.toStdString();
        EXPECT_TRUE(told.first().second && shown.contains(told.first().second.data()));
        for (const QString& page : std::as_const(pages))
            if (auto* restored = qobject_cast<MyDocument*>(controller->documentForURL(QUrl::fromLocalFile(page))))
                restored->saveDocument();
        closeAll();
    }
}

} // namespace

namespace {

// Changes the user kept over another program's version of the file (Keep Current Version
// while the page is open, Keep Recovered Changes at a start) stand over that version from
// then on: a start after a kill brings them back and speaks of a changed file only when
// the file changed again since.
TEST_F(CrashRecoveryTest, ChangesKeptOverAnotherProgramsVersionStandOverItAfterAKill)
{
    enum Keep { CurrentVersion, RecoveredChanges };
    struct Case {
        const char* name;
        Keep keep;
        bool changedAgain; // the next start asks about the file
    };
    const Case cases[] = {
        {"current version, file as kept", CurrentVersion, false},
        {"current version, changed again", CurrentVersion, true},
        {"recovered changes, file as kept", RecoveredChanges, false},
        {"recovered changes, changed again", RecoveredChanges, true},
    };
    QStringList told;
    // Keep Current Version, Keep Recovered Changes, OK.
    kit::Alert::setResponderForTesting([&told](const kit::Alert& alert) {
        told << alert.messageText() + QLatin1Char(' ') + alert.informativeText();
        return int(kit::Alert::FirstButtonReturn);
    });
    const auto answered = qScopeGuard([] { kit::Alert::setResponderForTesting({}); });
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString page = dir.filePath(QStringLiteral("kept-%1.html").arg(++run));
        ASSERT_TRUE(testsupport::writeBytes(page, "<p>one</p>\n"));
        kit::Error error;
        auto* document = qobject_cast<MyDocument*>(controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(page), true, &error));
        ASSERT_TRUE(document);
        ASSERT_TRUE(QTest::qWaitFor([&] { return document->textView() != nullptr; }, 10000));
        document->textView()->setSelectedRange(kit::Range(0, 0));
        QTest::keyClicks(document->textView(), QStringLiteral("typed "));
        // The typing is in its side file, and nothing more is to be written.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            const QString named = sideFileSavedFor(page);
            return !named.isEmpty() && kit::FileRecovery::splitSideFile(testsupport::fileBytes(named)).text == "typed <p>one</p>\n"
                && !document->undoManager()->hasOpenChanges() && !document->hasUnautosavedChanges();
        }, 10000));
        const QString side = sideFileSavedFor(page);
        // A kill: what it leaves on disk, and a start from it.
        const auto killAndStart = [&] {
            const QByteArray windows = testsupport::fileBytes(store);
            const QByteArray unsaved = testsupport::fileBytes(side);
            closeAll();
            EXPECT_TRUE(testsupport::writeBytes(store, windows));
            EXPECT_TRUE(testsupport::writeBytes(side, unsaved));
            told.clear();
            // As the program starts: what came back is told of before anything else.
            EXPECT_EQ(KELStartDocumentSystem(store), 1);
            KELReviewRecoveredDocuments();
            testsupport::drainPostedEvents();
            return qobject_cast<MyDocument*>(controller->documentForURL(QUrl::fromLocalFile(page)));
        };
        // Another program writes the file; the user keeps the changes over it.
        told.clear();
        ASSERT_TRUE(testsupport::writeBytes(page, "<p>two, by another program</p>\n"));
        if (c.keep == CurrentVersion) {
            kit::NotificationCenter::defaultCenter().post(KELDocumentDidBecomeActiveNotification, document);
            ASSERT_TRUE(QTest::qWaitFor([&] { return !told.isEmpty(); }, 10000));
            ASSERT_TRUE(told.constFirst().contains(QStringLiteral("modified by another application"))) << told.join('\n').toStdString();
        } else {
            document = killAndStart();
            ASSERT_TRUE(document);
            ASSERT_TRUE(told.constFirst().contains(QStringLiteral("was changed by another program"))) << told.join('\n').toStdString();
        }
        testsupport::drainPostedEvents();
        ASSERT_EQ(document->currentString(), QStringLiteral("typed <p>one</p>\n"));
        ASSERT_TRUE(document->isDocumentEdited());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !document->hasUnautosavedChanges(); }, 10000));
        if (c.changedAgain) {
            ASSERT_TRUE(testsupport::writeBytes(page, "<p>three, by another program again</p>\n"));
        }

        MyDocument* restored = killAndStart();
        ASSERT_TRUE(restored);
        EXPECT_EQ(restored->currentString(), QStringLiteral("typed <p>one</p>\n"));
        // Told once: of a changed file, or of recovered changes only.
        ASSERT_EQ(told.size(), 1) << told.join('\n').toStdString();
        EXPECT_TRUE(told.constFirst().contains(QStringLiteral("were recovered"))) << told.constFirst().toStdString();
        EXPECT_EQ(told.constFirst().contains(QStringLiteral("was changed by another program")), c.changedAgain)
            << told.constFirst().toStdString();
        closeAll();
    }
}

} // namespace
