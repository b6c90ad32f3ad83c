// The live preview of a page and the other documents open beside it: what the
// author types in a style sheet in another tab reaches the page's preview
// without saving.

#include "app/RegisteredDefaults.h"
#include "document/DocumentSystem.h"
#include "document/DocumentWindowController.h"
#include "document/KELFilePrefsManager.h"
#include "document/MyDocument.h"
#include "document/MyDocumentCommands.h"
#include "document/MyDocumentController.h"
#include "editor/KELHTMLView.h"
#include "kit/UserDefaults.h"
#include "kit/document/DocumentTestSupport.h"
#include "kit/text/TextStorage.h"
#include "preview/KELDocumentURLProtocol.h"
#include "web/KELHTMLPreviewManager.h"
#include "support/DefaultsKeys.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QWebEnginePage>

namespace {

// Spins the event loop in 20 ms slices until the condition holds, and returns false once the
// deadline has passed. The condition is checked before the deadline, so one that already holds
// returns true at once.
bool waitUntil(const std::function<bool()>& condition, int milliseconds = 60000)
{
    QDeadlineTimer deadline(milliseconds);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Runs the script in the page and waits up to 10 s for its callback. The result goes through
// QVariant::toString, so a computed color comes back as text such as rgb(4, 5, 6); a timeout
// leaves the empty string.
QString evaluate(QWebEnginePage& page, const QString& script)
{
    bool done = false;
    QString value;
    page.runJavaScript(script, [&](const QVariant& result) {
        value = result.toString();
        done = true;
    });
    waitUntil([&] { return done; }, 10000);
    return value;
}

class PreviewOfOpenDocumentsTest : public ::testing::Test
{
protected:
    // Each test starts with reset defaults plus the registered ones, spell checking off, a fresh
    // shared document controller, and the document system started on a path inside the temporary
    // folder.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        kit::UserDefaults::standard().resetForTesting();
        KELRegisterDefaults();
        kit::UserDefaults::standard().setValue(KELCheckSpellingAsYouType, false);
        KELFilePrefsManager::resetSharedForTesting();
        kit::DocumentController::resetSharedForTesting();
        // Default command services, so toggleLivePreview in the test runs the real path; TearDown
        // empties them again.
        MyDocumentCommands::services() = MyDocumentCommands::defaultServices();
        controller = new MyDocumentController(QCoreApplication::instance());
        KELStartDocumentSystem(dir.filePath(QStringLiteral("none.plist")));
    }
    void TearDown() override
    {
        // Closes every document window, then lets the event loop run for 50 ms before the shared
        // controller is reset. The condition never holds, so waitUntil always runs to its
        // deadline.
        for (kit::WindowController* window : kit::WindowController::allWindowControllers()) {
            if (auto* documents = qobject_cast<DocumentWindowController*>(window))
                documents->closeWindowNow();
        }
        waitUntil([] { return false; }, 50);
        kit::DocumentController::resetSharedForTesting();
        MyDocumentCommands::services() = {};
    }
    // Creates any missing parent folders, so nested paths such as site/css/s.css work. A failed
    // write is only an expectation, so the test goes on with the path.
    QString file(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        QDir().mkpath(QFileInfo(path).path());
        EXPECT_TRUE(testsupport::writeBytes(path, bytes));
        return path;
    }
    // Opens and displays the document through the shared controller. On failure it reports the
    // path and returns null, which the test's ASSERT then stops on.
    MyDocument* open(const QString& path)
    {
        kit::Error error;
        auto* document = qobject_cast<MyDocument*>(
            controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(path), true, &error));
        EXPECT_NE(document, nullptr) << path.toStdString();
        return document;
    }

    QTemporaryDir dir;
    MyDocumentController* controller = nullptr;
};

TEST_F(PreviewOfOpenDocumentsTest, AnEditedStyleSheetInAnotherTabReachesThePagesPreviewUnsaved)
{
    file(QStringLiteral("site/css/s.css"), "p { color: rgb(1, 2, 3); }\n");
    MyDocument* page = open(file(QStringLiteral("site/index.html"),
        "<html><head><link rel=\"stylesheet\" href=\"css/s.css\"></head><body><p id=\"t\">page</p></body></html>\n"));
    MyDocument* sheet = open(dir.filePath(QStringLiteral("site/css/s.css")));
    ASSERT_TRUE(page && sheet);

    // The sheet is edited before the page is previewed, and never saved.
    KELHTMLView* sheetView = sheet->textView();
    const QString text = sheetView->textStorage()->string();
    // Selects the 7 characters of "1, 2, 3", so the insertion replaces exactly the color's
    // numbers.
    sheetView->setSelectedRange(kit::Range(text.indexOf(QStringLiteral("1, 2, 3")), 7));
    sheetView->insertText(QStringLiteral("4, 5, 6"));
    ASSERT_TRUE(sheetView->textStorage()->string().contains(QStringLiteral("4, 5, 6")));
    // The edit counts once its event is over.
    ASSERT_TRUE(waitUntil([&] { return sheet->isDocumentEdited(); }));

    // The preview starts only after the unsaved edit, while the file on disk still says rgb(1, 2,
    // 3), so the first load must already take the sheet's text from the open document.
    MyDocumentCommands::services().toggleLivePreview(page);
    ASSERT_TRUE(page->isLivePreviewing());
    auto* web = page->currentEditView()->findChild<KELLivePreviewWebView*>();
    ASSERT_NE(web, nullptr);
    const QString color = QStringLiteral("(function() { const p = document.getElementById('t');"
                                         " return p ? getComputedStyle(p).color : ''; })()");
    // Polls the computed color until it matches. While the page is still loading, evaluate yields
    // an empty string and the poll keeps going.
    EXPECT_TRUE(waitUntil([&] { return evaluate(*web->page(), color) == QStringLiteral("rgb(4, 5, 6)"); }))
        << evaluate(*web->page(), color).toStdString();

    // Typing in the sheet: the page follows after the pause, the file stays as saved.
    sheetView->setSelectedRange(kit::Range(sheetView->textStorage()->string().indexOf(QStringLiteral("4, 5, 6")), 7));
    sheetView->insertText(QStringLiteral("7, 8, 9"));
    EXPECT_TRUE(waitUntil([&] { return evaluate(*web->page(), color) == QStringLiteral("rgb(7, 8, 9)"); }))
        << evaluate(*web->page(), color).toStdString();
    QFile saved(dir.filePath(QStringLiteral("site/css/s.css")));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // The file on disk still holds the original text, so both edits reached the preview without a
    // save.
    EXPECT_EQ(saved.readAll(), QByteArray("p { color: rgb(1, 2, 3); }\n"));
}

} // namespace
