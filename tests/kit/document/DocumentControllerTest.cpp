/*
 * Tests of the shared document controller: opening files by any spelling of their path, the open
 * command, the recent list, the review of unsaved documents at quit, window titles and closing,
 * frame autosave, and window restoration. Each test gets a freshly reset controller and user
 * defaults, a factory that always makes a TextDoc, and an alert responder that records each
 * alert's message text and answers from the queue in `answers`. Documents are reached through
 * `open`, which hides the error, so tests check for a null result instead.
 */
#include "kit/Alert.h"
#include "kit/Log.h"
#include "kit/UserDefaults.h"
#include "kit/document/Document.h"
#include "kit/document/DocumentController.h"
#include "kit/document/DocumentTestSupport.h"
#include "kit/document/WindowController.h"
#include "kit/document/WindowRestoration.h"
#include "SeededRandom.h"

#include <gtest/gtest.h>

#include <QTest>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QMessageBox>
#include <QTimer>
#include <QTemporaryDir>
#include <QWidget>

using namespace kit;
using testsupport::fileBytes;
using testsupport::writeBytes;

namespace {

// A document whose contents are the file's bytes read as UTF-8; reading never fails, and writing
// returns the current text, so tests can edit `text` and compare bytes on disk.
class TextDoc : public Document {
public:
    QString text;
    bool readFromData(const QByteArray& data, const QString&, Error*) override
    {
        text = QString::fromUtf8(data);
        return true;
    }
    std::optional<QByteArray> dataOfType(const QString&, Error*) override { return text.toUtf8(); }
};

// Only the restoration class name differs from a plain controller; the restoration test registers
// a handler under this same name, so the two strings must match.
class TestWindowController : public WindowController {
public:
    using WindowController::WindowController;
    QString restorationClassName() const override { return QStringLiteral("TestWindow"); }
};

class DocumentControllerTest : public ::testing::Test {
protected:
    // Defaults and the shared controller are reset before the reference is taken, so `controller`
    // points at this test's controller and not at one a previous test filled.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        UserDefaults::standard().resetForTesting();
        DocumentController::resetSharedForTesting();
        controller = &DocumentController::sharedDocumentController();
        controller->setDocumentFactory([](const QString&) { return std::make_unique<TextDoc>(); });
        // Each alert's message text is logged, then the next queued answer is used; with the queue
        // empty every alert gets FirstButtonReturn, so a test that queues nothing still runs
        // through without blocking.
        Alert::setResponderForTesting([this](const Alert& alert) {
            alerts << alert.messageText();
            return answers.isEmpty() ? Alert::FirstButtonReturn : answers.takeFirst();
        });
    }
    // The responder is cleared first so later tests see real alerts, then the controller is reset
    // so documents opened here do not leak into the next test.
    void TearDown() override
    {
        Alert::setResponderForTesting({});
        DocumentController::resetSharedForTesting();
    }
    QString path(const QString& name) const { return dir.filePath(name); }
    // Opens without displaying; returns null on failure. The static_cast holds only because the
    // fixture's factory makes nothing but TextDoc.
    TextDoc* open(const QString& name)
    {
        Error error;
        return static_cast<TextDoc*>(controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(path(name)), false, &error));
    }

    QTemporaryDir dir;
    DocumentController* controller = nullptr;
    QStringList alerts;
    QList<int> answers;
};

TEST_F(DocumentControllerTest, OpeningAFileTwiceGivesTheSameDocument)
{
    ASSERT_TRUE(writeBytes(path("a.html"), "<p>"));
    TextDoc* first = open("a.html");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->text, "<p>");
    EXPECT_EQ(open("a.html"), first);
    Error error;
    // A "." part in the path still finds the same document.
    EXPECT_EQ(controller->documentForURL(QUrl::fromLocalFile(dir.path() + "/./a.html")), first);
    EXPECT_EQ(controller->documentForURL(QUrl::fromLocalFile(path("A.html"))), nullptr) << "paths are case-sensitive";
    EXPECT_EQ(controller->documents().size(), 1);

    // A failed open reports FileReadNoSuchFileError and leaves the document list unchanged at one.
    EXPECT_EQ(controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(path("missing.html")), false, &error), nullptr);
    EXPECT_EQ(error.code(), FileReadNoSuchFileError);
    EXPECT_EQ(controller->documents().size(), 1);
}

// Any spelling of a file's path ("." and ".." parts, doubled slashes, a linked folder on
// the way, a ".." after one, a link to the file) opens the one document of that file,
// in any order, and finds it; a file that only a lexical reading would take for it
// keeps a document of its own.
TEST_F(DocumentControllerTest, EverySpellingOfAPathOpensTheOneDocumentOfItsFile)
{
    for (const char* folder : {"site/pages", "site/sub", "pages"})
        ASSERT_TRUE(QDir(dir.path()).mkpath(QLatin1String(folder)));
    ASSERT_TRUE(writeBytes(path("site/pages/a.html"), "page"));
    ASSERT_TRUE(writeBytes(path("pages/a.html"), "decoy")); // where "deep/../pages" reads lexically
    // Link targets are relative to the folder holding the link: "linked" and "twice" both end at
    // site, "deep" at site/pages, and alias.html at a.html beside it.
    ASSERT_TRUE(QFile::link(QStringLiteral("site"), path("linked")));
    ASSERT_TRUE(QFile::link(QStringLiteral("linked"), path("twice")));
    ASSERT_TRUE(QFile::link(QStringLiteral("site/pages"), path("deep")));
    ASSERT_TRUE(QFile::link(QStringLiteral("a.html"), path("site/pages/alias.html")));
    struct Spelling {
        const char* path;
        const char* text; // of the file it names
    };
    // Links resolve before "..": "deep/../pages/a.html" goes deep to site/pages, up to site, then
    // to site/pages/a.html ("page"), while "linked/../pages/a.html" goes up from site to the root
    // and reaches the decoy.
    const Spelling spellings[] = {
        {"site/pages/a.html", "page"}, {"site/./pages/a.html", "page"}, {"site/pages/../pages/a.html", "page"},
        {"site/sub/../pages/a.html", "page"}, {"site//pages/a.html", "page"}, {"linked/pages/a.html", "page"},
        {"twice/pages/a.html", "page"}, {"deep/a.html", "page"}, {"deep/../pages/a.html", "page"},
        {"site/pages/alias.html", "page"}, {"linked/pages/alias.html", "page"}, {"deep/./alias.html", "page"},
        {"pages/a.html", "decoy"}, {"./pages/a.html", "decoy"}, {"site/../pages/a.html", "decoy"},
        {"linked/../pages/a.html", "decoy"},
    };
    const qsizetype count = qsizetype(std::size(spellings));
    // Eight seeds give eight reproducible orders; each index is inserted at a position drawn from
    // the seeded generator below order.size() + 1, so every order is a permutation of all sixteen
    // spellings.
    for (quint32 seed = 1; seed <= 8; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        SeededRandom next(seed);
        QList<qsizetype> order;
        for (qsizetype i = 0; i < count; ++i)
            order.insert(next(order.size() + 1), i);
        // Maps each file's text to the first document opened for it; before that first open,
        // value() gives null, which is what documentForURL must return.
        QHash<QString, Document*> byText;
        for (qsizetype i : std::as_const(order)) {
            const Spelling& spelling = spellings[i];
            SCOPED_TRACE(spelling.path);
            const QUrl url = QUrl::fromLocalFile(dir.path() + QLatin1Char('/') + QLatin1String(spelling.path));
            Document* found = controller->documentForURL(url);
            // A spelling not opened yet must already find the document if another spelling of the
            // same file was opened earlier.
            EXPECT_EQ(found, byText.value(QLatin1String(spelling.text)));
            Error error;
            auto* opened = static_cast<TextDoc*>(controller->openDocumentWithContentsOfURL(url, false, &error));
            ASSERT_TRUE(opened);
            EXPECT_EQ(opened->text, QLatin1String(spelling.text));
            if (Document* first = byText.value(QLatin1String(spelling.text))) {
                EXPECT_EQ(opened, first);
            }
            byText.insert(QLatin1String(spelling.text), opened);
            EXPECT_EQ(controller->documentForURL(url), opened);
        }
        // However the sixteen spellings were ordered, only two documents exist, one per file; all
        // are closed so the next seed starts from nothing.
        EXPECT_EQ(controller->documents().size(), 2);
        for (Document* document : controller->documents())
            document->close();
        ASSERT_TRUE(controller->documents().isEmpty());
    }
}

TEST_F(DocumentControllerTest, TheOpenCommandOpensEveryChosenFileAndReportsEachFailure)
{
    ASSERT_TRUE(writeBytes(path("a.html"), "A"));
    ASSERT_TRUE(writeBytes(path("b.html"), "B"));
    // The open panel is answered with three files in this order, the middle one missing, without
    // showing a dialog.
    DocumentController::setOpenPanelResponderForTesting([this] {
        return QList<QUrl>{QUrl::fromLocalFile(path("a.html")), QUrl::fromLocalFile(path("gone.html")), QUrl::fromLocalFile(path("b.html"))};
    });
    controller->openDocument();
    DocumentController::setOpenPanelResponderForTesting({});
    // The files are read on a worker, one after another in the order chosen.
    EXPECT_TRUE(controller->documents().isEmpty());
    // Waiting on the last chosen file is enough because files are read in the chosen order; by
    // then the missing one has produced its single alert and b.html is the newest recent entry.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !controller->isOpeningURL(QUrl::fromLocalFile(path("b.html"))); }, 10000));
    EXPECT_EQ(controller->documents().size(), 2);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts[0].contains("gone.html"));
    EXPECT_EQ(controller->recentDocumentURLs().value(0), QUrl::fromLocalFile(path("b.html")));
}

TEST_F(DocumentControllerTest, RecentDocumentsAreNewestFirstWithoutDuplicatesAndLimited)
{
    // With a limit of 3 the list goes 1; 2,1; 3,2,1; 2,3,1 (the duplicate moves to the front);
    // 4,2,3,1, and trimming drops 1, leaving 4,2,3.
    UserDefaults::standard().setValue(DocumentController::RecentDocumentsLimitKey, 3);
    for (const char* name : {"1", "2", "3", "2", "4"})
        controller->noteNewRecentDocumentURL(QUrl::fromLocalFile(path(name)));
    QList<QUrl> expected;
    for (const char* name : {"4", "2", "3"})
        expected << QUrl::fromLocalFile(path(name));
    EXPECT_EQ(controller->recentDocumentURLs(), expected);
    controller->clearRecentDocuments();
    EXPECT_TRUE(controller->recentDocumentURLs().isEmpty());
}

// Answers are consumed in order: the first answers the "You have 2 documents" question, and any
// further ones answer each document's save question. b.txt is never saved in any case, so it stays
// "B".
TEST_F(DocumentControllerTest, ReviewingUnsavedDocumentsAtQuit)
{
    struct Case {
        QList<int> answers;
        bool terminate;
        const char* aOnDisk;
    } cases[] = {
        // Review, save the first, cancel at the second: no quit, the first is saved.
        {{Alert::FirstButtonReturn, Document::SaveChangesSave, Document::SaveChangesCancel}, false, "A2"},
        // Discard everything.
        {{Alert::ThirdButtonReturn}, true, "A"},
        // Cancel at once.
        {{Alert::SecondButtonReturn}, false, "A"},
        // Review, don't save either.
        {{Alert::FirstButtonReturn, Document::SaveChangesDontSave, Document::SaveChangesDontSave}, true, "A"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(writeBytes(path("a.txt"), "A"));
        ASSERT_TRUE(writeBytes(path("b.txt"), "B"));
        TextDoc* a = open("a.txt");
        TextDoc* b = open("b.txt");
        ASSERT_TRUE(a && b);
        a->text = "A2";
        b->text = "B2";
        a->updateChangeCount(ChangeType::Done);
        b->updateChangeCount(ChangeType::Done);
        answers = c.answers;
        alerts.clear();
        std::optional<bool> terminate;
        // The responder answers at once, so the completion is checked straight after the call
        // without waiting.
        controller->reviewUnsavedDocuments([&](bool ok) { terminate = ok; });
        ASSERT_TRUE(terminate.has_value());
        EXPECT_EQ(*terminate, c.terminate);
        EXPECT_EQ(fileBytes(path("a.txt")), c.aOnDisk);
        EXPECT_EQ(fileBytes(path("b.txt")), "B");
        EXPECT_TRUE(alerts.value(0).startsWith("You have 2 documents with unsaved changes."));
        // Start the next case with nothing open.
        for (Document* d : controller->documents())
            d->close();
        // Delivers pending deferred deletions so documents closed above are gone before the next
        // case opens the same paths again.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The question at quit fits a screen of 1,000 pixels with its buttons, however many
// documents are unsaved and however deep their folders: a replace across a project
// leaves a hundred changed documents that no window shows, each named with its folder.
TEST_F(DocumentControllerTest, TheQuitQuestionKeepsItsButtonsOnTheScreenForAnyNumberOfDocuments)
{
    // With the responder cleared, a real message box appears; the timer below finds it, measures
    // it and presses Cancel.
    Alert::setResponderForTesting({});
    // Two path components of 200 characters each, to make a named document's folder very long.
    const QString deep = QString(200, QLatin1Char('d')) + QLatin1Char('/') + QString(200, QLatin1Char('e'));
    struct Case {
        int documents;
        bool deepFolder;
    } cases[] = { { 0, false }, { 1, false }, { 1, true }, { 2, false }, { 8, false }, { 9, true }, { 102, false },
        { 102, true } };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.documents) + (c.deepFolder ? " documents, deep folder" : " documents"));
        const QString folder = c.deepFolder ? deep + QLatin1Char('/') : QString();
        ASSERT_TRUE(QDir(dir.path()).mkpath(folder.isEmpty() ? QStringLiteral(".") : folder));
        for (int n = 0; n < c.documents; ++n) {
            const QString name = folder + QStringLiteral("page%1.html").arg(n);
            ASSERT_TRUE(writeBytes(path(name), "A"));
            TextDoc* document = open(name);
            ASSERT_TRUE(document);
            document->text = "A2";
            document->updateChangeCount(ChangeType::Done);
        }
        // The question as it shows: its size and its buttons; Cancel answers it.
        QSize size;
        QStringList outside;
        QString informative;
        QTimer poll;
        // Reads the box only once (size stays invalid until then), records any button whose
        // rectangle is not wholly inside the box, and clicks Cancel so the review ends.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || size.isValid())
                return;
            // Expanding to the size hint measures the box at least at the size its layout asks
            // for, even if it has not been resized yet.
            size = box->size().expandedTo(box->sizeHint());
            informative = box->informativeText();
            QAbstractButton* cancel = nullptr;
            for (QAbstractButton* button : box->buttons()) {
                if (!box->rect().contains(QRect(button->mapTo(box, QPoint(0, 0)), button->size())))
                    outside << button->text();
                if (button->text() == QLatin1String("Cancel"))
                    cancel = button;
            }
            if (cancel)
                cancel->click();
        });
        poll.start(10);
        std::optional<bool> terminate;
        controller->reviewUnsavedDocuments([&](bool ok) { terminate = ok; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return terminate.has_value(); }, 20000));
        poll.stop();
        // With no unsaved documents no question is asked and quitting goes ahead; with any, Cancel
        // stops it.
        EXPECT_EQ(*terminate, c.documents == 0);
        if (c.documents > 0) {
            ASSERT_TRUE(size.isValid()) << "no question";
            EXPECT_LE(size.height(), 1000);
            EXPECT_LE(size.width(), 1000);
            EXPECT_TRUE(outside.isEmpty()) << outside.join(QStringLiteral(", ")).toStdString();
        }
        if (c.documents > 1) {
            // The first ones named, with their folders; how many more, said.
            const int named = int(informative.count(QStringLiteral(".html”")));
            EXPECT_EQ(named, std::min(c.documents, 8)) << informative.toStdString();
            EXPECT_EQ(informative.contains(QStringLiteral(" and %1 more.").arg(c.documents - 8)), c.documents > 8)
                << informative.toStdString();
        }
        for (Document* d : controller->documents())
            d->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(DocumentControllerTest, WindowTitleFollowsTheDocumentAndClosingAsks)
{
    ASSERT_TRUE(writeBytes(path("page.html"), "x"));
    TextDoc* doc = open("page.html");
    ASSERT_TRUE(doc);
    // The controller owns itself, so closing its window deletes it; the QPointer shows whether
    // that happened.
    auto* wc = new WindowController(new QWidget);
    wc->setOwnsItself(true);
    QPointer<WindowController> guard(wc);
    wc->setDocument(doc);
    // "[*]" is Qt's placeholder for the modified mark, shown only while isWindowModified is true.
    EXPECT_EQ(wc->window()->windowTitle(), "page.html[*]");
    EXPECT_FALSE(wc->window()->isWindowModified());
    doc->updateChangeCount(ChangeType::Done);
    EXPECT_TRUE(wc->window()->isWindowModified());

    wc->window()->show();
    answers = {Document::SaveChangesCancel};
    // A Cancel answer to the save question refuses the close: the window stays shown and the
    // document stays open.
    EXPECT_FALSE(wc->window()->close());
    EXPECT_TRUE(wc->window()->isVisible());
    EXPECT_EQ(controller->documents().size(), 1);

    // Don't Save lets the window close: the document leaves the controller, the self-owned
    // controller is deleted once deferred deletions run, and the file keeps its original "x".
    answers = {Document::SaveChangesDontSave};
    wc->window()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(controller->documents().isEmpty());
    EXPECT_TRUE(guard.isNull());
    EXPECT_EQ(fileBytes(path("page.html")), "x");
}

// The first controller saves its frame under "Test" before being destroyed; adopting that name in
// a fresh controller applies the saved frame, checked here by size only.
TEST_F(DocumentControllerTest, FrameIsSavedAndRestoredByName)
{
    {
        WindowController wc(new QWidget);
        wc.window()->setGeometry(40, 50, 300, 200);
        wc.saveFrameUsingName("Test");
    }
    WindowController wc(new QWidget);
    wc.window()->setGeometry(0, 0, 100, 100);
    wc.setWindowFrameAutosaveName("Test");
    EXPECT_EQ(wc.window()->size(), QSize(300, 200));
}

TEST_F(DocumentControllerTest, WindowsAreRestoredWithTheirDocuments)
{
    ASSERT_TRUE(writeBytes(path("saved.html"), "saved text"));
    TextDoc* saved = open("saved.html");
    TextDoc* untitled = static_cast<TextDoc*>(controller->openUntitledDocumentAndDisplay(false, nullptr));
    ASSERT_TRUE(saved && untitled);
    untitled->text = "typed, never saved";
    untitled->updateChangeCount(ChangeType::Done);
    // Autosaving gives the edited untitled document a side file; without one its typed text could
    // not come back.
    controller->autosaveAllDocuments({});
    ASSERT_FALSE(untitled->autosavedContentsFileURL().isEmpty());

    TestWindowController w1(new QWidget), w2(new QWidget);
    WindowController plain(new QWidget); // no restoration class: not saved
    w1.setDocument(saved);
    w2.setDocument(untitled);
    const QString store = path("state/windows.plist");
    Error error;
    // Only w1 and w2 have a restoration class, so restoreWindows hands exactly two windows to the
    // registered handler.
    ASSERT_TRUE(WindowRestoration::saveWindows({&w1, &w2, &plain}, store, &error));

    QList<QVariantMap> seen;
    WindowRestoration::registerRestorationClass("TestWindow", [&](const QVariantMap& window) { seen << window; });
    EXPECT_EQ(WindowRestoration::restoreWindows(store), 2);
    // Unregistered before the checks so the handler, which captures local state, is not left
    // registered for later tests.
    WindowRestoration::unregisterRestorationClass("TestWindow");
    ASSERT_EQ(seen.size(), 2);

    // Each saved document comes back: the file as saved, the untitled one from its side file.
    QStringList texts;
    for (const QVariantMap& window : seen) {
        for (const QVariant& entry : window.value(WindowRestoration::DocumentsKey).toList()) {
            const QVariantMap d = entry.toMap();
            // Each entry carries the file URL, autosave URL and type; the untitled document comes
            // back from its autosave with its edited state, the saved one from its file unedited.
            std::unique_ptr<Document> doc = controller->makeDocumentForRestoration(
                QUrl(d.value(WindowRestoration::FileURLKey).toString()),
                QUrl(d.value(WindowRestoration::AutosaveURLKey).toString()),
                d.value(WindowRestoration::FileTypeKey).toString(), &error);
            ASSERT_TRUE(doc);
            texts << static_cast<TextDoc*>(doc.get())->text + (doc->isDocumentEdited() ? " (edited)" : "");
        }
    }
    EXPECT_EQ(texts, (QStringList{"saved text", "typed, never saved (edited)"}));
}

TEST_F(DocumentControllerTest, BrokenRestorationFileRestoresNothing)
{
    // A file that is not a property list restores no windows and logs the reason; a missing file
    // also restores none.
    ASSERT_TRUE(writeBytes(path("windows.plist"), "\x01\x02 not a property list"));
    LogCapture capture;
    EXPECT_EQ(WindowRestoration::restoreWindows(path("windows.plist")), 0);
    EXPECT_TRUE(capture.contains("Could not restore windows"));
    EXPECT_EQ(WindowRestoration::restoreWindows(path("none.plist")), 0);
}

} // namespace
