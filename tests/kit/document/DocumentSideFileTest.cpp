// Side files written while editing: soon after the typing pauses, during steady
// typing too, at once when a modal window opens, and never left behind by a
// save that overtakes a write under way.

#include "kit/Alert.h"
#include "kit/UndoManager.h"
#include "kit/UserDefaults.h"
#include "kit/document/Document.h"
#include "kit/document/DocumentController.h"
#include "kit/document/DocumentTestSupport.h"
#include "kit/document/FileRecovery.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSemaphore>
#include <QThread>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <QScopeGuard>

#include <array>
#include <atomic>

using namespace kit;
using testsupport::fileBytes;
using testsupport::writeBytes;

namespace {

// The text a side file holds (the record of what it holds follows it).
QByteArray sideText(const QString& path)
{
    return FileRecovery::splitSideFile(fileBytes(path)).text;
}

// A document of UTF-8 text whose side file holds a copy of the text; a test may
// hold the copy's encoding back to catch a write under way.
class TextDoc : public Document {
public:
    QString text;
    std::shared_ptr<QSemaphore> gate; // when set, a side-file write waits for it
    std::shared_ptr<std::atomic<int>> writesStarted = std::make_shared<std::atomic<int>>(0);
    // When set, side-file writes fail as on a full disk.
    std::shared_ptr<std::atomic<bool>> full = std::make_shared<std::atomic<bool>>(false);
    // Set when a side file's text was made in the window's turn.
    std::shared_ptr<std::atomic<bool>> madeByWindow = std::make_shared<std::atomic<bool>>(false);

    bool readFromData(const QByteArray& data, const QString&, Error*) override
    {
        text = QString::fromUtf8(data);
        return true;
    }
    std::optional<QByteArray> dataOfType(const QString&, Error*) override { return text.toUtf8(); }
    SideFileContents sideFileContents() override
    {
        return [copy = text, gate = gate, started = writesStarted, full = full,
                byWindow = madeByWindow](Error* error) -> std::optional<QByteArray> {
            ++*started;
            if (QThread::currentThread() == QCoreApplication::instance()->thread())
                *byWindow = true;
            if (gate)
                gate->acquire();
            if (*full) {
                setError(error, Error::withDescription(ErrorDomainPOSIX, 28, QStringLiteral("No space left on device")));
                return std::nullopt;
            }
            return copy.toUtf8();
        };
    }
    void type(const QString& more)
    {
        const QString old = text;
        text += more;
        undoManager()->registerUndo([this, old] { text = old; });
    }
};

class DocumentSideFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QDir(Document::autosaveFolder()).removeRecursively();
        Document::setSideFileDelays(40, 200);
        file = dir.filePath(QStringLiteral("page.html"));
        ASSERT_TRUE(writeBytes(file, "on disk"));
        doc.setFileURL(QUrl::fromLocalFile(file));
        doc.text = QStringLiteral("on disk");
    }
    void TearDown() override { Document::setSideFileDelays(1000, 3000); }
    // A document of the shared controller on the page, whose edits reach its side file
    // only when asked (the delays after edits are a minute).
    TextDoc* addDocumentWrittenOnlyOnDemand()
    {
        Document::setSideFileDelays(60000, 60000);
        DocumentController::resetSharedForTesting();
        auto* owned = new TextDoc;
        owned->setFileURL(QUrl::fromLocalFile(file));
        owned->text = QStringLiteral("on disk");
        DocumentController::sharedDocumentController().addDocument(owned);
        return owned;
    }
    QString sideFile() const { return doc.autosavedContentsFileURL().toLocalFile(); }
    QStringList sideFiles() const { return QDir(Document::autosaveFolder()).entryList(QDir::Files | QDir::Hidden); }

    QTemporaryDir dir;
    QString file;
    TextDoc doc;
};

TEST_F(DocumentSideFileTest, EditsReachTheSideFileSoonAndTheFileNever)
{
    doc.type(QStringLiteral(" and typed"));
    EXPECT_TRUE(sideFile().isEmpty()); // not on the keystroke itself
    EXPECT_TRUE(QTest::qWaitFor([&] { return sideText(sideFile()) == QByteArray("on disk and typed"); }, 10000));
    EXPECT_EQ(sideText(sideFile()), QByteArray("on disk and typed"));
    EXPECT_FALSE(doc.hasUnautosavedChanges());
    EXPECT_TRUE(doc.isDocumentEdited());
    EXPECT_EQ(fileBytes(file), "on disk");
    EXPECT_TRUE(sideFile().startsWith(Document::autosaveFolder()));

    // Steady typing, never pausing as long as the idle delay: the side file still
    // follows, before the typing stops.
    QElapsedTimer typing;
    typing.start();
    QElapsedTimer sinceKey;
    sinceKey.start();
    int keys = 0;
    bool followed = false;
    while (!followed && typing.elapsed() < 20000) {
        if (sinceKey.elapsed() >= 10) {
            doc.type(QStringLiteral("x"));
            ++keys;
            sinceKey.restart();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        followed = keys > 0 && sideText(sideFile()).endsWith('x');
    }
    EXPECT_TRUE(followed);

    // Undone back to the file: the side file has nothing left to recover.
    while (doc.isDocumentEdited())
        doc.undoManager()->undo();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sideFiles().isEmpty(); }, 10000));
    EXPECT_TRUE(doc.autosavedContentsFileURL().isEmpty());
}

TEST_F(DocumentSideFileTest, ASaveThatOvertakesAWriteUnderWayLeavesNoSideFile)
{
    doc.gate = std::make_shared<QSemaphore>();
    doc.type(QStringLiteral(" one"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return *doc.writesStarted == 1; }, 10000));
    Error error;
    ASSERT_TRUE(doc.saveToURL(doc.fileURL(), QStringLiteral("HTML"), SaveOperation::Save, &error));
    EXPECT_EQ(fileBytes(file), "on disk one");
    doc.gate->release();

    // A later write goes after the held one (one at a time): once it is in place,
    // the held one has finished, and made nothing.
    doc.gate.reset();
    doc.type(QStringLiteral(" two"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return sideText(sideFile()) == QByteArray("on disk one two"); }, 10000));
    EXPECT_EQ(sideText(sideFile()), QByteArray("on disk one two"));
    EXPECT_EQ(sideFiles().size(), 1) << sideFiles().join(QLatin1Char(' ')).toStdString();
    doc.close();
    EXPECT_TRUE(sideFiles().isEmpty());
}

// A modal window over an edited document hands its side file to the worker as it
// opens: the window's turn neither encodes nor writes the text, and the side file holds
// it while the window waits. On a full disk, once told, a modal window (the notice
// itself among them) tries nothing more: the writes after edits go on trying.
TEST_F(DocumentSideFileTest, AModalWindowHandsTheSideFileToAWorkerBeforeItWaits)
{
    TextDoc* owned = addDocumentWrittenOnlyOnDemand();
    owned->type(QStringLiteral(" and more"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !owned->undoManager()->hasOpenChanges(); }, 10000));
    ASSERT_TRUE(owned->autosavedContentsFileURL().isEmpty());

    QWidget window;
    window.show();
    QDialog alert(&window);
    alert.setWindowModality(Qt::WindowModal);
    alert.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !owned->hasUnautosavedChanges(); }, 10000)) << "nothing was written";
    EXPECT_EQ(*owned->writesStarted, 1);
    const QString side = owned->autosavedContentsFileURL().toLocalFile();
    EXPECT_EQ(sideText(side), "on disk and more");
    EXPECT_FALSE(*owned->madeByWindow) << "the window's turn made the side file";
    alert.reject();

    // A full disk: the first failure tells, and a modal window then tries no write.
    Document::setSideFileDelays(20, 60000);
    *owned->full = true;
    int told = 0;
    Alert::setResponderForTesting([&](const Alert& notice) {
        if (notice.messageText().startsWith(QStringLiteral("Your unsaved changes are not protected")))
            ++told;
        return int(Alert::FirstButtonReturn);
    });
    const auto restore = qScopeGuard([] { Alert::setResponderForTesting({}); });
    owned->type(QStringLiteral(" on a full disk"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return told == 1; }, 10000)) << "the first failure did not tell";
    const int tried = *owned->writesStarted;
    for (int k = 0; k < 5; ++k) {
        QDialog another(&window);
        another.setWindowModality(Qt::WindowModal);
        another.open();
        QCoreApplication::processEvents();
        another.reject();
    }
    EXPECT_EQ(*owned->writesStarted, tried) << "a modal window tried the full disk again";
    EXPECT_EQ(told, 1);
    EXPECT_FALSE(*owned->madeByWindow);
    *owned->full = false;
    owned->close();
    EXPECT_FALSE(QFileInfo::exists(side));
    DocumentController::resetSharedForTesting();
}

// Before something that runs away from the window (a check), the side files are
// started at once on a worker: the caller goes on while the write is held, and a
// change made meanwhile is written after it.
TEST_F(DocumentSideFileTest, WritingSideFilesSoonLeavesTheWindowFree)
{
    TextDoc* owned = addDocumentWrittenOnlyOnDemand();
    owned->gate = std::make_shared<QSemaphore>();
    DocumentController& controller = DocumentController::sharedDocumentController();
    controller.writeSideFilesSoon(); // nothing to write yet
    owned->type(QStringLiteral(" one"));
    // The change counts once its undo group closes, on the next turn.
    ASSERT_TRUE(QTest::qWaitFor([&] { return owned->hasUnautosavedChanges(); }, 10000));

    controller.writeSideFilesSoon(); // returns while its write is held
    ASSERT_TRUE(QTest::qWaitFor([&] { return *owned->writesStarted == 1; }, 10000));
    owned->type(QStringLiteral(" two"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !owned->undoManager()->hasOpenChanges(); }, 10000));
    controller.writeSideFilesSoon();
    owned->gate->release(2);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return sideText(owned->autosavedContentsFileURL().toLocalFile()) == QByteArray("on disk one two") && !owned->hasUnautosavedChanges();
    }, 10000));
    EXPECT_EQ(*owned->writesStarted, 2);
    owned->close();
    DocumentController::resetSharedForTesting();
}

// On a full disk the user is told at the first side-file write that fails after
// an edit, whenever no document's changes were left unprotected before; once told,
// not again while the spell lasts. A spell ends when every document whose side file
// failed has its changes kept again: written, saved, undone or closed.
TEST_F(DocumentSideFileTest, TheFirstFailingWriteOfASpellTellsAtOnce)
{
    Document::setSideFileDelays(20, 60);
    auto full = std::make_shared<std::atomic<bool>>(false);
    std::array<TextDoc*, 2> docs{};
    QList<std::array<int, 2>> told; // the write attempts of each document by then
    Alert::setResponderForTesting([&](const Alert& alert) {
        if (alert.messageText().startsWith(QStringLiteral("Your unsaved changes are not protected")))
            told.append({int(*docs[0]->writesStarted), int(*docs[1]->writesStarted)});
        return int(Alert::FirstButtonReturn);
    });
    const auto restore = qScopeGuard([] { Alert::setResponderForTesting({}); });
    for (int i = 0; i < 2; ++i) {
        const QString path = dir.filePath(QStringLiteral("doc%1.html").arg(i));
        ASSERT_TRUE(writeBytes(path, "on disk"));
        docs[i] = new TextDoc;
        docs[i]->full = full;
        docs[i]->setFileURL(QUrl::fromLocalFile(path));
        docs[i]->text = QStringLiteral("on disk");
    }
    // Types into the document and waits for its next write to be made and its
    // outcome taken (a failed one is tried again, so the next attempt shows it was
    // taken): answers that write's number among the document's attempts.
    auto typeAndWrite = [&](int i) -> int {
        TextDoc& doc = *docs[i];
        const int first = *doc.writesStarted + 1;
        doc.type(QStringLiteral("x"));
        if (!*full)
            EXPECT_TRUE(QTest::qWaitFor([&] { return !doc.hasUnautosavedChanges(); }, 10000));
        else
            EXPECT_TRUE(QTest::qWaitFor([&] { return *doc.writesStarted >= first + 1; }, 10000));
        return first;
    };
    struct Step {
        enum Kind { Type, Fill, Free, Save, Undo, Close } kind;
        int doc = 0;
        bool tells = false; // the first failing write of this step tells
    };
    const Step steps[] = {
        {Step::Fill},
        {Step::Type, 0, true}, // the first failure tells
        {Step::Type, 0},       // once
        {Step::Type, 1},       // the same spell: the other document fails too
        {Step::Save, 0},       // the first is kept (its own file has room), the second is not
        {Step::Type, 1},       // still the same spell
        {Step::Save, 1},       // no change left unprotected: the spell ends
        {Step::Type, 0, true}, // a new spell tells at once, though no write succeeded between
        {Step::Free},
        {Step::Type, 0},       // written: the spell ends
        {Step::Fill},
        {Step::Type, 1, true},
        {Step::Undo, 1},       // undone back to the file: nothing unprotected
        {Step::Type, 0, true},
        {Step::Close, 0},      // closed: its changes are gone, not unprotected
        {Step::Type, 1, true},
    };
    int expected = 0;
    for (size_t n = 0; n < std::size(steps); ++n) {
        const Step& step = steps[n];
        SCOPED_TRACE(int(n));
        TextDoc& doc = *docs[step.doc];
        switch (step.kind) {
        case Step::Fill: *full = true; break;
        case Step::Free: *full = false; break;
        case Step::Save: {
            Error error;
            EXPECT_TRUE(doc.saveToURL(doc.fileURL(), QStringLiteral("HTML"), SaveOperation::Save, &error));
            break;
        }
        case Step::Undo:
            while (doc.isDocumentEdited())
                doc.undoManager()->undo();
            ASSERT_TRUE(QTest::qWaitFor([&] { return !doc.hasUnautosavedChanges(); }, 10000));
            break;
        case Step::Close:
            doc.close();
            docs[step.doc] = new TextDoc; // stands in its place, untouched
            break;
        case Step::Type: {
            const int first = typeAndWrite(step.doc);
            if (step.tells) {
                ++expected;
                ASSERT_EQ(told.size(), expected);
                // Told by the first write that failed, before the next was tried.
                EXPECT_EQ(told.constLast()[step.doc], first);
            }
            EXPECT_EQ(told.size(), expected);
            break;
        }
        }
    }
    for (TextDoc* doc : docs)
        delete doc;
    *full = false;
}

} // namespace

namespace {
// Sets the document's text as an undoable change (its undo sets the text back, with a redo).
void setTextWithUndo(TextDoc& doc, const QString& now)
{
    const QString old = doc.text;
    doc.text = now;
    doc.undoManager()->registerUndo([&doc, old] { setTextWithUndo(doc, old); });
}
} // namespace

// An undo or redo is one command with no keys after it to wait for: its text reaches
// the side file without the pause that typing waits for (here a minute), so that a
// kill soon after it does not bring back the text it took away.
TEST_F(DocumentSideFileTest, UndoAndRedoReachTheSideFileWithoutWaitingForAPause)
{
    Document::setSideFileDelays(60000, 60000);
    setTextWithUndo(doc, QStringLiteral("on disk one"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !doc.undoManager()->hasOpenChanges(); }, 10000));
    setTextWithUndo(doc, QStringLiteral("on disk one two"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !doc.undoManager()->hasOpenChanges(); }, 10000));
    ASSERT_TRUE(doc.hasUnautosavedChanges()) << "typing waits for its pause";
    doc.writeSideFileNow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !doc.hasUnautosavedChanges(); }, 10000));
    ASSERT_EQ(sideText(sideFile()), QByteArray("on disk one two"));

    const struct {
        bool undo;
        QByteArray text;
    } commands[] = {{true, "on disk one"}, {false, "on disk one two"}, {true, "on disk one"}};
    for (const auto& command : commands) {
        SCOPED_TRACE(command.undo ? "undo" : "redo");
        command.undo ? doc.undoManager()->undo() : doc.undoManager()->redo();
        ASSERT_EQ(doc.text.toUtf8(), command.text);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !doc.hasUnautosavedChanges(); }, 10000));
        EXPECT_EQ(sideText(sideFile()), command.text);
    }
    // Undone back to the file: the side file goes as soon.
    doc.undoManager()->undo();
    ASSERT_EQ(doc.text, QStringLiteral("on disk"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return sideFiles().isEmpty(); }, 10000));
}
