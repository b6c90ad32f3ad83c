/*
 * Checks MyDocumentController against files written into a temporary directory, with a fresh
 * controller for every test. Files are opened either at once, through the overload that takes an
 * error pointer, or on a worker, through the overload that takes a callback. The tests pin the
 * order of active-document notifications, one-shot encoding choices, replacement of a pristine
 * untitled document, and recent-file bookkeeping during a project open. They also cover close
 * announcements and how worker reads merge with, or yield to, other opens of the same file.
 */
#include "support/DefaultsKeys.h"
#include "document/KELFilePrefsManager.h"
#include "document/MyDocument.h"
#include "document/MyDocumentController.h"
#include "kit/Alert.h"
#include "kit/NotificationCenter.h"
#include "kit/StringEncodings.h"
#include "kit/UserDefaults.h"
#include "kit/document/DocumentTestSupport.h"
#include "kit/document/WindowController.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

namespace {

class MyDocumentControllerTest : public ::testing::Test {
protected:
    // Defaults and file prefs are reset before the shared controller, so the new controller starts
    // from clean state. It is parented to the application object, and the fixture never deletes
    // it; TearDown only resets the shared controller.
    void SetUp() override
    {
        // A fatal failure here makes gtest skip the test body, so no file is written against an
        // invalid directory.
        ASSERT_TRUE(dir.isValid());
        kit::UserDefaults::standard().resetForTesting();
        KELFilePrefsManager::resetSharedForTesting();
        kit::DocumentController::resetSharedForTesting();
        controller = new MyDocumentController(QCoreApplication::instance());
    }
    void TearDown() override { kit::DocumentController::resetSharedForTesting(); }
    // Writes the bytes (one byte "x" by default) and returns the path even if the write failed;
    // EXPECT records the failure and the test goes on.
    QString file(const QString& name, const QByteArray& bytes = "x")
    {
        EXPECT_TRUE(testsupport::writeBytes(dir.filePath(name), bytes));
        return dir.filePath(name);
    }
    // Yields nullptr both when the open fails and when the document is not a MyDocument; the error
    // is discarded.
    MyDocument* open(const QString& path)
    {
        kit::Error error;
        return qobject_cast<MyDocument*>(controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(path), false, &error));
    }

    QTemporaryDir dir;
    MyDocumentController* controller = nullptr;
};

TEST_F(MyDocumentControllerTest, ActiveDocumentChangesAreAnnouncedInOrder)
{
    MyDocument* one = open(file("one.html"));
    MyDocument* two = open(file("two.html"));
    ASSERT_TRUE(one && two);
    // The window of `other` has no document, so making it active leaves no active document.
    kit::WindowController w1(new QWidget), w2(new QWidget), other(new QWidget);
    w1.setDocument(one);
    w2.setDocument(two);

    QStringList seen;
    auto& center = kit::NotificationCenter::defaultCenter();
    QObject context;
    for (const QString& name : {KELDocumentDidResignActiveNotification, KELDocumentDidBecomeActiveNotification,
                                KELActiveDocumentDidChangeNotification}) {
        // A null object observes every sender; the label maps the sender to "one", "two", or
        // "none" for any other or null object.
        center.addObserver(name, nullptr, [&, one, two](const kit::Notification& n) {
            const QString who = n.object == one ? "one" : n.object == two ? "two" : "none";
            seen << n.name + ":" + who;
        }, &context);
    }
    // Trace: w1 gives become:one, change:one; w2 gives resign:one, become:two, change:two; `other`
    // gives resign:two, change:none. Resign always precedes become, and change follows.
    controller->sendDocumentNotificationsIfNeeded(w1.window());
    controller->sendDocumentNotificationsIfNeeded(w2.window());
    controller->sendDocumentNotificationsIfNeeded(other.window());
    controller->sendDocumentNotificationsIfNeeded(other.window()); // no change, nothing posted
    // The expected strings pin the notification names as posted: two are phrases, the change
    // notification is named by its identifier.
    EXPECT_EQ(seen, (QStringList{
                        "Document Did Become Active:one", "KELActiveDocumentDidChangeNotification:one",
                        "Document Did Resign Active:one", "Document Did Become Active:two", "KELActiveDocumentDidChangeNotification:two",
                        "Document Did Resign Active:two", "KELActiveDocumentDidChangeNotification:none",
                    }));
    EXPECT_EQ(controller->activeDocument(), nullptr);
}

TEST_F(MyDocumentControllerTest, AnEncodingPickedInTheOpenDialogServesOneOpenOfEachFile)
{
    // The lone bytes 0xE9 and 0xEF are not valid UTF-8; in Latin-1 they read as é and ï.
    const QString a = file("a.html", "caf\xe9");
    const QString b = file("b.html", "na\xefve");
    // Both choices are set before either open, so choices are kept per URL rather than as one
    // pending value.
    controller->setSelectedEncodingForURL(QUrl::fromLocalFile(a), kit::ISOLatin1StringEncoding);
    controller->setSelectedEncodingForURL(QUrl::fromLocalFile(b), kit::ISOLatin1StringEncoding);
    MyDocument* docA = open(a);
    MyDocument* docB = open(b);
    ASSERT_TRUE(docA && docB);
    EXPECT_EQ(docA->currentString(), QStringLiteral("café"));
    EXPECT_EQ(docB->currentString(), QStringLiteral("naïve"));
    // Each open consumes its URL's choice, leaving NoEncoding, so a later open of the same file
    // would not reuse it.
    EXPECT_EQ(controller->lastSelectedEncodingForURL(QUrl::fromLocalFile(a)), kit::NoEncoding);
    EXPECT_EQ(controller->lastSelectedEncodingForURL(QUrl::fromLocalFile(b)), kit::NoEncoding);
}

TEST_F(MyDocumentControllerTest, APristineUntitledDocumentMakesWayForTheFirstFile)
{
    struct Case {
        bool createNewDocument;
        bool edited;
        bool untitledStays;
    } cases[] = {{true, false, false}, {true, true, true}, {false, false, true}};
    for (const Case& c : cases) {
        kit::UserDefaults::standard().setValue(KELCreateNewDocumentKey, c.createNewDocument);
        kit::Error error;
        // QPointer goes null if the untitled document is deleted, so contains() below still works
        // after it is gone.
        QPointer<kit::Document> untitled = controller->openUntitledDocumentAndDisplay(false, &error);
        ASSERT_TRUE(untitled);
        if (c.edited)
            untitled->updateChangeCount(kit::ChangeType::Done);
        ASSERT_TRUE(open(file("page.html")));
        EXPECT_EQ(controller->documents().contains(untitled.data()), c.untitledStays);
        EXPECT_EQ(controller->allUntitledDocuments().size(), c.untitledStays ? 1 : 0);
        // Closing everything and flushing deferred deletes leaves the next case with no documents
        // from this one.
        for (kit::Document* d : controller->documents())
            d->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(MyDocumentControllerTest, FilesOpenedWhileAProjectOpensAreNotRecent)
{
    // Opens between begin and end are kept out of the recent list; the open after end is listed
    // normally.
    controller->beginOpeningProject();
    ASSERT_TRUE(open(file("inside.html")));
    controller->endOpeningProject();
    EXPECT_TRUE(controller->recentDocumentURLs().isEmpty());
    ASSERT_TRUE(open(file("alone.html")));
    EXPECT_EQ(controller->recentDocumentURLs(), QList<QUrl>{QUrl::fromLocalFile(dir.filePath("alone.html"))});
}

TEST_F(MyDocumentControllerTest, ClosingADocumentIsAnnouncedBeforeItLeaves)
{
    MyDocument* doc = open(file("page.html"));
    ASSERT_TRUE(doc);
    int listedWhenAnnounced = -1;
    QObject context;
    kit::NotificationCenter::defaultCenter().addObserver(KELDocumentDidCloseNotification, doc, [&](const kit::Notification&) {
        // The observer reads the document count when the notification arrives: 1 there and 0
        // afterwards shows it is posted before removal.
        listedWhenAnnounced = int(controller->documents().size());
    }, &context);
    doc->close();
    EXPECT_EQ(listedWhenAnnounced, 1);
    EXPECT_TRUE(controller->documents().isEmpty());
}

// File > Open reads each chosen file on a worker: the command returns before the
// document is made, the document comes whole (text, encoding, recent entry), and
// a file that cannot be opened is still reported with its own message.
TEST_F(MyDocumentControllerTest, FileOpenReadsOnAWorkerAndReportsEachFailure)
{
    const QString page = file("page.html", "<p>caf\xc3\xa9</p>\n");
    // The explicit length 12 keeps the embedded NULs; from a bare literal, QByteArray would stop
    // at the first NUL, after 4 bytes.
    const QString binary = file("data.html", QByteArray("\x89PNG\0\0\0\rIHDR", 12));
    QStringList alerts;
    // Recording each alert and answering with the first button keeps any alert from waiting on a
    // user.
    kit::Alert::setResponderForTesting([&](const kit::Alert& alert) {
        alerts << alert.messageText() + QLatin1Char(' ') + alert.informativeText();
        return kit::Alert::FirstButtonReturn;
    });
    kit::DocumentController::setOpenPanelResponderForTesting(
        [&] { return QList<QUrl>{QUrl::fromLocalFile(page), QUrl::fromLocalFile(binary)}; });
    controller->openDocument();
    // Right after the command the page is still being read, and no document exists for it yet.
    EXPECT_TRUE(controller->isOpeningURL(QUrl::fromLocalFile(page)));
    EXPECT_EQ(controller->documentForURL(QUrl::fromLocalFile(page)), nullptr);
    // Waits both for the binary file's alert and for the page's read to finish, up to 10 seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !alerts.isEmpty() && !controller->isOpeningURL(QUrl::fromLocalFile(page)); }, 10000));
    kit::DocumentController::setOpenPanelResponderForTesting({});
    kit::Alert::setResponderForTesting({});

    auto* doc = qobject_cast<MyDocument*>(controller->documentForURL(QUrl::fromLocalFile(page)));
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->currentString(), QStringLiteral("<p>café</p>\n"));
    EXPECT_EQ(doc->documentEncoding(), kit::UTF8StringEncoding);
    EXPECT_FALSE(doc->isDocumentEdited());
    EXPECT_FALSE(doc->fileContentsChangedOnDisk());
    // The binary file produced no document, only its alert.
    EXPECT_EQ(controller->documents().size(), 1);
    EXPECT_EQ(controller->recentDocumentURLs(), QList<QUrl>{QUrl::fromLocalFile(page)});
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts.first().contains(QLatin1String("not a text file"))) << alerts.first().toStdString();
}

// Asking again for a file while it is read, either way, never makes a second
// document: everyone who asked gets the one document.
TEST_F(MyDocumentControllerTest, AFileAskedForAgainWhileItIsReadOpensOnce)
{
    const QUrl url = QUrl::fromLocalFile(file("page.html", "<p>one</p>"));
    QList<kit::Document*> heard;
    auto listen = [&](kit::Document* d, const kit::Error&) { heard << d; };
    // Two worker requests for one URL; both callbacks are expected to receive one shared document.
    controller->openDocumentWithContentsOfURL(url, false, listen);
    controller->openDocumentWithContentsOfURL(url, false, listen);
    EXPECT_TRUE(controller->isOpeningURL(url));
    // An open at once meanwhile (a script, a project) reads the file itself ...
    kit::Error error;
    // A synchronous open while the worker read is in flight returns a document at once.
    kit::Document* atOnce = controller->openDocumentWithContentsOfURL(url, false, &error);
    ASSERT_TRUE(atOnce);
    // ... and the read on the worker then yields to that document.
    ASSERT_TRUE(QTest::qWaitFor([&] { return heard.size() == 2; }, 10000));
    // Both waiting callbacks receive the synchronous document, and the controller holds only that
    // one.
    EXPECT_EQ(heard, (QList<kit::Document*>{atOnce, atOnce}));
    EXPECT_EQ(controller->documents(), QList<kit::Document*>{atOnce});
    // Once open, the document is answered at once.
    controller->openDocumentWithContentsOfURL(url, false, listen);
    // No wait is needed: for an open document the callback runs before the call returns.
    EXPECT_EQ(heard.size(), 3);
}

// Opening as text on a worker (a file picked in a project's tree) takes any file
// as text, an image too, without a window; a folder gives nothing and no error.
TEST_F(MyDocumentControllerTest, OpeningAsTextOnAWorkerTakesAnyFileAndNoFolder)
{
    // The .png name with text content checks that the text open goes by content, not extension.
    const QUrl image = QUrl::fromLocalFile(file("picture.png", "not really a picture"));
    QList<MyDocument*> heard;
    QList<kit::Error> errors;
    auto listen = [&](MyDocument* document, const kit::Error& error) {
        heard << document;
        errors << error;
    };
    controller->openTextDocumentWithContentsOfURL(image, false, listen);
    EXPECT_TRUE(controller->isOpeningURL(image));
    ASSERT_TRUE(QTest::qWaitFor([&] { return heard.size() == 1; }, 10000));
    ASSERT_TRUE(heard.first());
    EXPECT_EQ(heard.first()->currentString(), QStringLiteral("not really a picture"));
    EXPECT_EQ(controller->documentForURL(image), heard.first());
    EXPECT_EQ(heard.first()->windowController(), nullptr);

    QDir(dir.path()).mkpath(QStringLiteral("folder"));
    controller->openTextDocumentWithContentsOfURL(QUrl::fromLocalFile(dir.filePath("folder")), false, listen);
    // The folder's callback has already run when the call returns, with a null document and a null
    // error; the document count stays 1.
    ASSERT_EQ(heard.size(), 2);
    EXPECT_EQ(heard.last(), nullptr);
    EXPECT_TRUE(errors.last().isNull());
    EXPECT_EQ(controller->documents().size(), 1);
}

// The controller may go away while a worker reads (the application quits): the
// read comes back to nothing.
TEST_F(MyDocumentControllerTest, AReadOutlivingItsControllerComesBackToNothing)
{
    bool heard = false;
    // 1 << 20 is 1,048,576 bytes, large enough that the read is likely still running when the
    // controller is replaced.
    controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(file("page.html", QByteArray(1 << 20, 'x'))), false,
        [&](kit::Document*, const kit::Error&) { heard = true; });
    kit::DocumentController::resetSharedForTesting();
    controller = new MyDocumentController(QCoreApplication::instance());
    // Files are read one after another: once a later read is back, the first one is too.
    bool later = false;
    controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(file("later.html")), false,
        [&](kit::Document* d, const kit::Error&) { later = d != nullptr; });
    // Reads run in order, so once later.html is back the first read has ended; its callback never
    // fired, and the new controller holds one document.
    ASSERT_TRUE(QTest::qWaitFor([&] { return later; }, 10000));
    EXPECT_FALSE(heard);
    EXPECT_EQ(controller->documents().size(), 1);
}

} // namespace
