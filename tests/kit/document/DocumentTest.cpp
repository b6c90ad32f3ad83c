/*
 * Checks how a document reads, saves, reverts and autosaves, using a document of UTF-8 text stored
 * in a temporary folder. It also covers what the user is asked and told, and whether a closed
 * document's memory goes back to the system. Each test builds its own document. The fixture resets
 * user defaults and routes every alert to a responder that records the alert's text. The responder
 * answers from the queued answers, or with the first button once the queue is empty. TearDown
 * clears both the alert responder and the save-panel responder, so no test's answers reach the
 * next one.
 */
#include "kit/Alert.h"
#include "TestRequirements.h"
#include "Unprivileged.h"
#include "kit/FreedMemory.h"
#include "kit/UndoManager.h"
#include "kit/UserDefaults.h"
#include "kit/document/Document.h"
#include "kit/document/DocumentController.h"
#include "kit/document/DocumentTestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QScopeGuard>
#include <QFileInfo>
#include <QTest>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace kit;
using testsupport::fileBytes;
using testsupport::writeBytes;

namespace {

// A document of UTF-8 text.
class TextDoc : public Document {
public:
    QString text;
    // A read limit in bytes: 0 or less keeps the base class's maximum, and a positive value
    // replaces it.
    qint64 limit = 0;
    bool readFromData(const QByteArray& data, const QString&, Error*) override
    {
        text = QString::fromUtf8(data);
        return true;
    }
    std::optional<QByteArray> dataOfType(const QString&, Error*) override { return text.toUtf8(); }
    qint64 maximumFileSize() const override { return limit > 0 ? limit : Document::maximumFileSize(); }
    // The undo it registers calls edit again with the old text, so undoing registers a redo and
    // the undo manager can step both ways.
    void edit(const QString& newText)
    {
        const QString old = text;
        text = newText;
        undoManager()->registerUndo([this, old] { edit(old); });
    }
};

class DocumentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        UserDefaults::standard().resetForTesting();
        // Every alert a test raises lands here. Tests check `alerts` to count what the user was
        // shown, and fill `answers` to choose the buttons.
        Alert::setResponderForTesting([this](const Alert& alert) {
            alerts << alert.messageText();
            return answers.isEmpty() ? Alert::FirstButtonReturn : answers.takeFirst();
        });
    }
    void TearDown() override
    {
        Alert::setResponderForTesting({});
        Document::setSavePanelResponderForTesting({});
    }
    QString path(const QString& name) const { return dir.filePath(name); }

    QTemporaryDir dir;
    QStringList alerts;
    QList<int> answers;
};

TEST_F(DocumentTest, SaveOperationsSetTheFileOnlyForSaveAndSaveAs)
{
    TextDoc doc;
    doc.text = QStringLiteral("hello");
    // Marks the document edited without the undo manager, so the save operations below have
    // something to clear.
    doc.updateChangeCount(ChangeType::Done);

    Error error;
    // SaveTo writes a copy only: the document keeps no file and stays edited. SaveAs then adopts
    // the file, which clears the edited state and sets the name and modification date.
    ASSERT_TRUE(doc.saveToURL(QUrl::fromLocalFile(path("copy.txt")), "Plain Text", SaveOperation::SaveTo, &error));
    EXPECT_TRUE(doc.fileURL().isEmpty());
    EXPECT_TRUE(doc.isDocumentEdited());
    EXPECT_EQ(fileBytes(path("copy.txt")), "hello");

    ASSERT_TRUE(doc.saveToURL(QUrl::fromLocalFile(path("a.txt")), "Plain Text", SaveOperation::SaveAs, &error));
    EXPECT_EQ(doc.filePath(), path("a.txt"));
    EXPECT_FALSE(doc.isDocumentEdited());
    EXPECT_EQ(doc.displayName(), "a.txt");
    EXPECT_EQ(doc.fileModificationDate(), QFileInfo(path("a.txt")).lastModified());
}

TEST_F(DocumentTest, FailedWriteLeavesTheFileAsItWasAndTheDocumentEdited)
{
    QDir().mkpath(path("locked"));
    const QString file = path("locked/page.html");
    ASSERT_TRUE(writeBytes(file, "original bytes"));
    TextDoc doc;
    doc.setFileURL(QUrl::fromLocalFile(file));
    doc.text = QStringLiteral("new text");
    doc.updateChangeCount(ChangeType::Done);
    {
        // The guard makes the folder refuse new files; where that cannot be done here, the test is
        // skipped rather than failed.
        testsupport::UnwritableFolder guard(path("locked"));
        if (!guard.effective())
            KELP_REQUIRE_OR_SKIP("immutable", "cannot make a folder refuse writes here");
        // A writable file in such a folder is saved in place: this one refuses writes too.
        ASSERT_EQ(QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), file}), 0);
        // Removes the immutable flag however the block ends; otherwise the temporary folder could
        // not be deleted afterwards.
        const auto unlock = qScopeGuard([&file] { QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), file}); });
        Error error;
        EXPECT_FALSE(doc.saveToURL(doc.fileURL(), "Plain Text", SaveOperation::Save, &error));
        EXPECT_FALSE(error.isNull());
        EXPECT_FALSE(error.localizedRecoverySuggestion().isEmpty());
        // The user's command reports the failure and saves nothing.
        bool saved = true;
        // The user's save command reports its failure through one alert, which the fixture's
        // responder records.
        doc.saveDocumentWithDelegate([&](Document*, bool didSave) { saved = didSave; });
        EXPECT_FALSE(saved);
        EXPECT_EQ(alerts.size(), 1);
    }
    EXPECT_EQ(fileBytes(file), "original bytes");
    EXPECT_TRUE(doc.isDocumentEdited());
    // Only the original file remains: the failed save left no temporary file beside it.
    EXPECT_EQ(QDir(path("locked")).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST_F(DocumentTest, SafeWriteKeepsPermissionsAndLeavesNoTemporaryFile)
{
    const QString file = path("script.sh");
    ASSERT_TRUE(writeBytes(file, "old"));
    ::chmod(QFile::encodeName(file).constData(), 0750);
    Error error;
    // The file was set to mode 0750 just before this call; the safe write must replace the
    // contents and still keep those bits.
    ASSERT_TRUE(Document::writeDataSafely("new contents", file, &error));
    EXPECT_EQ(fileBytes(file), "new contents");
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0750u);
    // Only the rewritten file remains in the folder, so no temporary copy was left behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST_F(DocumentTest, AutosaveWritesOnlyTheSideFile)
{
    const QString file = path("page.html");
    ASSERT_TRUE(writeBytes(file, "on disk"));
    TextDoc doc;
    doc.setFileURL(QUrl::fromLocalFile(file));
    doc.text = QStringLiteral("unsaved");
    doc.updateChangeCount(ChangeType::Done);
    ASSERT_TRUE(doc.hasUnautosavedChanges());

    // Starts as a non-null error, so the check below passes only if the handler ran and handed
    // back a null error.
    Error seen(QStringLiteral("x"), 1);
    doc.autosaveWithImplicitCancellability(false, [&](const Error& e) { seen = e; });
    EXPECT_TRUE(seen.isNull());
    EXPECT_EQ(fileBytes(file), "on disk");
    const QString side = doc.autosavedContentsFileURL().toLocalFile();
    ASSERT_FALSE(side.isEmpty());
    EXPECT_TRUE(side.startsWith(Document::autosaveFolder()));
    // The side file holds the unsaved text, while the document's own file still holds "on disk".
    EXPECT_EQ(fileBytes(side), "unsaved");
    EXPECT_TRUE(doc.isDocumentEdited());
    EXPECT_FALSE(doc.hasUnautosavedChanges());

    // An explicit save writes the file and the side file goes.
    Error error;
    // A Save to the document's own file writes it and removes the side file, which leaves no
    // autosaved URL.
    ASSERT_TRUE(doc.saveToURL(doc.fileURL(), "Plain Text", SaveOperation::Save, &error));
    EXPECT_EQ(fileBytes(file), "unsaved");
    EXPECT_FALSE(QFileInfo::exists(side));
    EXPECT_TRUE(doc.autosavedContentsFileURL().isEmpty());
}

TEST_F(DocumentTest, RevertThatFailsKeepsTheEdits)
{
    const QString file = path("page.html");
    ASSERT_TRUE(writeBytes(file, "saved"));
    TextDoc doc;
    Error error;
    doc.setFileURL(QUrl::fromLocalFile(file));
    ASSERT_TRUE(doc.readFromURL(doc.fileURL(), "Plain Text", &error));
    doc.edit(QStringLiteral("edited"));
    QCoreApplication::processEvents(); // closes the undo group
    ASSERT_TRUE(doc.isDocumentEdited());

    // With the file gone, the revert must fail with a no-such-file error and leave the text, the
    // edited state and the undo stack as they were.
    QFile::remove(file);
    EXPECT_FALSE(doc.revertToContentsOfURL(doc.fileURL(), "Plain Text", &error));
    EXPECT_EQ(error.code(), FileReadNoSuchFileError);
    EXPECT_EQ(doc.text, "edited");
    EXPECT_TRUE(doc.isDocumentEdited());
    EXPECT_TRUE(doc.undoManager()->canUndo());

    // The user's Revert shows the failure and still keeps everything.
    answers = {Alert::FirstButtonReturn, Alert::FirstButtonReturn};
    // The user's Revert raises two alerts here, each answered with the queued first button, and
    // the edits still stay.
    doc.revertDocumentToSaved();
    EXPECT_EQ(alerts.size(), 2);
    EXPECT_TRUE(doc.isDocumentEdited());

    ASSERT_TRUE(writeBytes(file, "back on disk"));
    // A revert that succeeds takes the file's text, clears the edited state and empties the undo
    // stack.
    ASSERT_TRUE(doc.revertToContentsOfURL(doc.fileURL(), "Plain Text", &error));
    EXPECT_EQ(doc.text, "back on disk");
    EXPECT_FALSE(doc.isDocumentEdited());
    EXPECT_FALSE(doc.undoManager()->canUndo());
}

TEST_F(DocumentTest, ReadErrorsAreClear)
{
    // At 2048 bytes this file is twice the 1024-byte limit set below, so its read must fail as too
    // large.
    ASSERT_TRUE(writeBytes(path("big.txt"), QByteArray(2048, 'a')));
    QDir().mkpath(path("folder"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("pipe")).constData(), 0600), 0);
    struct Case {
        const char* name;
        int code;
        const char* fragment;
    } cases[] = {
        {"missing.txt", FileReadNoSuchFileError, "does not exist"},
        {"folder", FileReadUnknownError, "is a folder"},
        {"pipe", FileReadUnknownError, "not a regular file"},
        {"big.txt", FileReadTooLargeError, "too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextDoc doc;
        // This limit applies to every case; only "big.txt" exceeds it.
        doc.limit = 1024;
        doc.text = QStringLiteral("kept");
        Error error;
        EXPECT_FALSE(doc.readFromURL(QUrl::fromLocalFile(path(c.name)), "Plain Text", &error));
        EXPECT_EQ(error.code(), c.code);
        EXPECT_TRUE(error.localizedRecoverySuggestion().contains(QLatin1String(c.fragment)))
            << error.localizedRecoverySuggestion().toStdString();
        // A failed read must leave the earlier text in place.
        EXPECT_EQ(doc.text, "kept");
    }
}

TEST_F(DocumentTest, UnreadableFileIsReported)
{
    KELP_RUN_UNPRIVILEGED(); // root reads what permission bits forbid
    ASSERT_TRUE(writeBytes(path("secret.txt"), "x"));
    // An empty permission set forbids reading even to the owner.
    QFile::setPermissions(path("secret.txt"), QFileDevice::Permissions());
    TextDoc doc;
    Error error;
    EXPECT_FALSE(doc.readFromURL(QUrl::fromLocalFile(path("secret.txt")), "Plain Text", &error));
    EXPECT_TRUE(error.localizedRecoverySuggestion().contains("permission"));
}

TEST_F(DocumentTest, UndoManagerDrivesTheChangeCount)
{
    TextDoc doc;
    QList<bool> states;
    // Records each change of the edited state. The expected list is: the edit (true), undo
    // (false), redo (true), marking saved (false), then undoing past the save (true).
    QObject::connect(&doc, &Document::editedStateChanged, [&](bool edited) { states << edited; });
    doc.edit(QStringLiteral("one"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(doc.isDocumentEdited());
    doc.undoManager()->undo();
    EXPECT_FALSE(doc.isDocumentEdited());
    doc.undoManager()->redo();
    EXPECT_TRUE(doc.isDocumentEdited());
    // Makes the current state the saved one, so the following undo moves away from the file and
    // the document counts as edited.
    doc.updateChangeCount(ChangeType::Cleared);
    doc.undoManager()->undo();
    EXPECT_TRUE(doc.isDocumentEdited()) << "undoing past the save differs from the file";
    EXPECT_EQ(states, (QList<bool>{true, false, true, false, true}));
}

TEST_F(DocumentTest, SaveChangesQuestion)
{
    struct Case {
        int answer;
        bool mayClose;
        const char* onDisk;
    } cases[] = {
        {Document::SaveChangesSave, true, "changed"},
        {Document::SaveChangesDontSave, true, "saved"},
        {Document::SaveChangesCancel, false, "saved"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        const QString file = path("q.txt");
        ASSERT_TRUE(writeBytes(file, "saved"));
        TextDoc doc;
        doc.setFileURL(QUrl::fromLocalFile(file));
        doc.text = QStringLiteral("changed");
        doc.updateChangeCount(ChangeType::Done);
        alerts.clear();
        answers = {c.answer};
        std::optional<bool> result;
        // The responder answers at once, so the handler has already run when this returns; the
        // assertion below relies on that.
        doc.canCloseDocument([&](bool ok) { result = ok; });
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(*result, c.mayClose);
        EXPECT_EQ(fileBytes(file), c.onDisk);
        ASSERT_EQ(alerts.size(), 1);
        EXPECT_EQ(alerts[0], QStringLiteral("Do you want to save the changes made to the document “q.txt”?"));
    }
}

TEST_F(DocumentTest, SavingAnUntitledDocumentAsksForAPlace)
{
    TextDoc doc;
    doc.text = QStringLiteral("new");
    doc.updateChangeCount(ChangeType::Done);
    QList<SaveOperation> asked;
    Document::setSavePanelResponderForTesting([&](Document&, SaveOperation op) {
        asked << op;
        // The first request returns an empty URL, which acts as cancelling the panel. The second
        // names "new.txt", and the save succeeds there.
        return asked.size() == 1 ? QUrl() : QUrl::fromLocalFile(path("new.txt"));
    });
    bool saved = true;
    doc.saveDocumentWithDelegate([&](Document*, bool ok) { saved = ok; });
    EXPECT_FALSE(saved) << "cancelled";
    doc.saveDocumentWithDelegate([&](Document*, bool ok) { saved = ok; });
    EXPECT_TRUE(saved);
    EXPECT_EQ(asked, (QList<SaveOperation>{SaveOperation::SaveAs, SaveOperation::SaveAs}));
    EXPECT_EQ(doc.filePath(), path("new.txt"));
    EXPECT_EQ(fileBytes(path("new.txt")), "new");
}

} // namespace

namespace {
// The process's anonymous memory (what its heaps hold from the system), in MB.
double anonymousMegabytes()
{
    // Returns -1 wherever this file is missing or lacks the line, and the test then skips.
    QFile f(QStringLiteral("/proc/self/smaps_rollup"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("Anonymous:"))
            return line.mid(10).trimmed().split(' ').first().toDouble() / 1024;
    return -1;
}
} // namespace

TEST_F(DocumentTest, TheMemoryOfAClosedDocumentGoesBackToTheSystem)
{
    if (anonymousMegabytes() < 0)
        KELP_REQUIRE_OR_SKIP("memory", "no memory figures here");
    // A document of many small pieces (as a page's runs and outline are), and after them
    // something that stays: the freed pieces lie below the end of the heap, which the
    // allocator alone never gives back.
    struct PiecesDoc : TextDoc {
        std::vector<QString> pieces;
    };
    auto* doc = new PiecesDoc;
    // 200000 strings of 200 UTF-16 units take 200000 × 400 bytes.
    for (int i = 0; i < 200000; ++i)
        doc->pieces.push_back(QString(200, QChar(u'a' + i % 26)));
    // Allocated after the pieces and used at the end of the test, so it stays live above them for
    // the whole wait.
    const QString staying(200, u'z');
    const double open = anonymousMegabytes();
    // The count before the close; the wait below needs a return made after it.
    const int returned = freedMemoryReturns();
    // The suite may run beside other work: the give-back is not held for a busy machine.
    setProcessorsBusyProbeForTesting([] { return false; });

    doc->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return freedMemoryReturns() > returned; }, 10000));
    // The pieces took 80 MB. A return that another close asked for can run before this
    // document's pieces are freed: wait for the one that follows them.
    const bool givenBack = QTest::qWaitFor([&] { return anonymousMegabytes() < open - 40; }, 10000);
    EXPECT_TRUE(givenBack) << "open: " << open << " MB, now: " << anonymousMegabytes() << " MB";
    // Restores the real busy probe so later tests see the machine as it is.
    setProcessorsBusyProbeForTesting({});
    EXPECT_EQ(staying.size(), 200);
}
