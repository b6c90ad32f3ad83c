#pragma once
// The base of every document: a file (URL and type), a change count hooked to
// an undo manager, the save operations, autosave to a side file, revert, the
// save-changes question and errors with recovery options.
//
// Writes are safe: the new contents are produced in full first, then written to
// a temporary file in the same folder that replaces the old file by a rename,
// so a failed save leaves the file as it was. An autosave never touches the
// user's file: it writes a side file under the application data folder.

#include "kit/Error.h"
#include "kit/document/FileRecovery.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <limits>
#include <optional>
#include <vector>

class QFileDialog;
class QTimer;
class QWidget;

namespace kit {

class UndoManager;
class WindowController;

enum class SaveOperation : int { Save = 0, SaveAs = 1, SaveTo = 2, Autosave = 3 };

enum class ChangeType {
    Done,      // a change was made
    Undone,    // a change was undone
    Redone,    // an undone change was redone
    Cleared,   // the document now matches its file (saved or reverted)
    Autosaved, // the side file now holds the changes
};

class Document : public QObject {
    Q_OBJECT
public:
    explicit Document(QObject* parent = nullptr);
    ~Document() override;

    // -- The file
    QUrl fileURL() const { return m_fileURL; }
    virtual void setFileURL(const QUrl& url);
    /// The file's path; empty while untitled.
    QString filePath() const;
    QString fileType() const { return m_fileType; }
    virtual void setFileType(const QString& type) { m_fileType = type; }
    /// The file name, or "Untitled" while there is no file.
    virtual QString displayName() const;

    /// The file's modification date as last seen by this document (read, saved,
    /// reverted); compared with the disk to notice changes made by others.
    QDateTime fileModificationDate() const { return m_fileModificationDate; }
    /// Also notes the size the file has on disk now, which a save compares too.
    void setFileModificationDate(const QDateTime& date);
    /// While the document's own file is read on a worker, which takes the fingerprint of
    /// its bytes: a note of the file's date meanwhile does not read the whole file for
    /// it on this thread (the read's fingerprint comes with its result).
    void setReadingOwnFile(bool reading) { m_readingOwnFile = reading; }
    /// The file's size as last seen with the date; -1 when unknown.
    qint64 fileSizeSeen() const { return m_fileSize; }
    /// The modification date of the file on disk now; invalid when there is none.
    static QDateTime modificationDateOnDisk(const QUrl& url);
    /// The file on disk is newer than the date this document last saw.
    bool fileChangedOnDisk() const;
    /// The file on disk is not the one this document last read or saved: another
    /// date or size, or (a copy that kept both, "cp -p", "rsync -t", "touch -r")
    /// another file or a later change to it whose bytes differ from those seen.
    /// False when there is no file or it was never seen.
    bool fileContentsChangedOnDisk() const;
    /// The version of its file this document last read or saved (invalid when none).
    FileVersion fileVersionSeen() const;
    /// Takes the version as the one last read or saved (a document recovered from
    /// its side file was based on the version the side file records); invalid: the file now.
    void setFileVersionSeen(const FileVersion& version);
    /// The user keeps the changes over another program's version of the file, taken as
    /// the one seen: the side file is written again to record it, so that a start after a
    /// kill knows the changes stand over that version and asks nothing while it is there.
    void keepChangesOverVersionSeen();

    // -- Autosave side files
    QUrl autosavedContentsFileURL() const { return m_autosaveURL; }
    virtual void setAutosavedContentsFileURL(const QUrl& url);
    /// The folder of the side files, under the application data folder.
    static QString autosaveFolder();
    /// Deletes the side file: the user chose to discard the changes it holds (or
    /// the file now holds them). A side file still being written is never made.
    void removeAutosaveFile();

    // -- Recovery after the program ended unexpectedly
    enum class Recovery {
        None,               // not brought back from a side file
        Recovered,          // its unsaved changes came back from its side file
        RecoveredFileChanged, // ... and another program changed its file since
    };
    Recovery recovery() const { return m_recovery; }
    void setRecovery(Recovery recovery) { m_recovery = recovery; }
    /// The document's text was just taken from the side file (of a process that ended):
    /// its changes stay there, it is edited, and it was based on the version of its file
    /// the side file records (a file changed since is noticed, and a save asks first).
    void adoptSideFile(const QUrl& sideFile);

    // -- Side files while editing
    /// A change is written to the side file once editing pauses for `idleMs`, and
    /// at the latest `longestMs` after the first change it lacks, so a crash loses
    /// only the last seconds of typing.
    static void setSideFileDelays(int idleMs, int longestMs);
    static int sideFileIdleDelay();
    static int sideFileLongestDelay();
    /// Starts writing the side file at once when it lacks changes: before something
    /// that may block, such as a modal alert or a print. This thread only hands the text
    /// (shared, not copied) to the worker; nothing is tried while side files fail.
    void writeSideFileNow();
    /// Starts writing the side file now, on a worker as after edits, when it lacks changes:
    /// before something that runs away from the window but may end badly, such as a check.
    void writeSideFileSoon();
    /// What the side file is to hold, taken now on this thread (a copy of the text);
    /// the function makes the bytes, on a worker thread for the writes after edits.
    /// None: the document has no such copy, and its side file is written by autosave.
    using SideFileContents = std::function<std::optional<QByteArray>(Error* error)>;
    virtual SideFileContents sideFileContents() { return {}; }
    /// How long the text is that the writes after edits copy (0: they take
    /// `sideFileContents()` as it is). The memory for the copy is then made ready on a
    /// worker first, and the copy is taken into it in the window's turn: a plain copy,
    /// and no worker shares the text being typed in (an edit would then copy all of it,
    /// a wait of a tenth of a second on a large page).
    virtual qsizetype sideFileCopyLength() const { return 0; }
    /// The contents with the text copied into `room`, made ready for at least the length
    /// asked; a text that has since outgrown it is taken as `sideFileContents()` does.
    virtual SideFileContents sideFileContentsCopiedInto(QString room)
    {
        Q_UNUSED(room);
        return sideFileContents();
    }
    /// Whether a change is still being made a part a turn (a whole page replaced in
    /// steps): the side file then waits for its end instead of making the rest at once.
    virtual bool isChangeUnderWay() const { return false; }

    // -- Change count
    virtual void updateChangeCount(ChangeType change);
    /// The changes since the text the file holds: made and redone ones count up, undone
    /// ones down. Zero also when a change made since left that text behind for good
    /// (see isDocumentEdited).
    int changeCount() const { return m_changeCount; }
    /// One text in the document's history of changes, followed from the moment it is
    /// taken: undo and redo may bring the document back to it, but a change made while
    /// it was undone, or typing that runs on into the undo step that made it, leaves it
    /// behind for good. The document follows it while the caller holds it.
    struct ChangeMark
    {
        qint64 position = 0; // undo steps from where the document started
        qint64 leftBehind = std::numeric_limits<qint64>::max(); // the lowest step changed since
        bool awaitsOpenGroup = false; // taken while the group that makes its step was open
    };
    /// The text as it is now.
    std::shared_ptr<const ChangeMark> markChanges();
    /// Whether the text is the one of the mark (taken by this document).
    bool isAtMark(const ChangeMark& mark) const;
    /// Whether the text differs from the one the file holds.
    virtual bool isDocumentEdited() const;
    /// Another program wrote the file and the user kept their text: no text of the
    /// document's history is the file's any more, so no undo makes it unedited; a save does.
    void forgetSavedText();
    virtual bool hasUnautosavedChanges() const;
    /// The document's undo manager (made on first use); its groups, undos and
    /// redos count as changes.
    UndoManager* undoManager();
    void setUndoManager(UndoManager* manager);

    // -- Reading
    /// Reads the file's bytes (with clear errors for a missing, unreadable,
    /// non-regular or too large file) and hands them to readFromData.
    virtual bool readFromURL(const QUrl& url, const QString& type, Error* error);
    virtual bool readFromData(const QByteArray& data, const QString& type, Error* error);
    /// Reads the file again; the change count is cleared and undo forgotten only
    /// when the read succeeded, so a failed revert keeps the edits.
    virtual bool revertToContentsOfURL(const QUrl& url, const QString& type, Error* error);
    /// Files larger than this are refused with a clear message.
    virtual qint64 maximumFileSize() const;
    /// Reads a whole file with the checks of readFromURL.
    static std::optional<QByteArray> readFileData(const QString& path, qint64 maximumSize, Error* error);

    // -- Reading on a worker thread
    /// What the worker's half of a read hands to the main thread (a subclass keeps
    /// its decoded text here).
    struct ReadResult
    {
        virtual ~ReadResult() = default;
        /// The bytes read; none with the error when the file could not be read.
        std::optional<QByteArray> data;
        /// The fingerprint of the bytes, taken on the worker.
        QByteArray fingerprint;
        Error error;
    };
    /// The slow half of reading the URL: made here, on the main thread, with every
    /// setting it needs taken now, then run on a worker thread (it touches no
    /// document, setting or widget). This one reads the bytes.
    using BackgroundRead = std::function<std::shared_ptr<ReadResult>()>;
    virtual BackgroundRead backgroundReadOfURL(const QUrl& url, const QString& type);
    /// The other half, on the main thread: takes the result into the document as
    /// readFromURL would (here through readFromData); false with the read's error.
    /// readFromURL is both halves run one after the other.
    virtual bool readFromResult(const QUrl& url, const QString& type, ReadResult& result, Error* error);

    // -- Writing
    /// The bytes to write; none with an error when they cannot be made.
    virtual std::optional<QByteArray> dataOfType(const QString& type, Error* error);
    /// Writes dataOfType to the URL safely.
    virtual bool writeToURL(const QUrl& url, const QString& type, Error* error);
    /// Called by every save of the file or a copy, once its questions are answered and
    /// before the text to write is marked: a subclass that changes the text for the save
    /// (a step of its own) does it here, so that the mark is of the text the file then
    /// holds. False, with the error, ends the save unwritten.
    virtual bool prepareTextForWriting(const QUrl& url, const QString& type, SaveOperation operation, Error* error);
    /// Writes for a save operation (the hook for subclasses around writeToURL).
    virtual bool writeSafelyToURL(const QUrl& url, const QString& type, SaveOperation operation, Error* error);
    /// Saves: Save and Save As write the file and make it the document's file,
    /// Save To writes a copy, Autosave writes the side file.
    virtual bool saveToURL(const QUrl& url, const QString& type, SaveOperation operation, Error* error);
    /// The same, reporting through a completion (a null error means success).
    virtual void saveToURL(const QUrl& url, const QString& type, SaveOperation operation,
                           std::function<void(const Error&)> completion);
    /// A save whose file is still being written on a worker (none here: a subclass
    /// that writes on a worker says so).
    virtual bool hasSaveUnderWay() const { return false; }
    /// Calls `then` once no save is under way (at once when none is).
    virtual void afterSaveUnderWay(std::function<void()> then) { then(); }
    /// Writes bytes to a file without ever leaving it half written: a temporary
    /// file in the same folder is renamed over the old one (whose permissions are
    /// kept). On failure the old file is untouched.
    static bool writeDataSafely(const QByteArray& data, const QString& path, Error* error);

    /// Before a save writes over the document's own file: when another program
    /// changed the file since this document read or saved it (its date or size
    /// differ), the user chooses to keep the other version (the document reverts
    /// to it), overwrite it, or save elsewhere. Answers whether to go on writing;
    /// otherwise *handled tells whether the save is nonetheless settled (reverted or
    /// saved elsewhere, with *saved its outcome) or cancelled.
    virtual bool checkFileUnchangedBeforeSaving(const QUrl& url, bool* handled, bool* saved, Error* error);
    /// Before a save replaces a file that its permissions keep the saver from
    /// writing (for root: its owner), the user confirms, saves elsewhere or cancels;
    /// answers as checkFileUnchangedBeforeSaving does.
    virtual bool confirmReplacingReadOnlyFile(const QUrl& url, bool* handled, bool* saved, Error* error);
    /// The answers of the question above.
    enum ChangedFileAnswer { ChangedFileSaveElsewhere = 1000, ChangedFileKeepOther = 1001,
                             ChangedFileOverwrite = 1002, ChangedFileCancel = 1003 };

    /// Whether an autosave may run now; false with an error that may offer recovery.
    virtual bool checkAutosavingSafety(Error* error);
    virtual void autosaveWithImplicitCancellability(bool implicitlyCancellable,
                                                    std::function<void(const Error&)> completion);
    /// The autosave of the periodic timer: a document whose edits go to its side file on a
    /// worker writes it there now; any other autosaves as above.
    void autosaveInBackground(std::function<void(const Error&)> completion);

    // -- User commands
    /// Save: asks for a place when untitled; errors are presented. done gets
    /// whether the document was saved.
    virtual void saveDocumentWithDelegate(std::function<void(Document*, bool didSave)> done);
    void saveDocument() { saveDocumentWithDelegate({}); }
    void saveDocumentAs();
    void saveDocumentTo();
    /// Asks for a place and saves there with the operation (Save As, Save To or,
    /// for an untitled document, Save).
    virtual void runModalSavePanel(SaveOperation operation, std::function<void(Document*, bool didSave)> done);
    /// Saves to the place the user chose in the save dialog (Save As, Save To or the
    /// first Save of an untitled document); errors are presented. done gets whether it
    /// saved. A subclass may write on a worker.
    virtual void saveToChosenURL(const QUrl& url, SaveOperation operation, std::function<void(Document*, bool didSave)> done);
    /// Lets a subclass adjust the save dialog; false cancels.
    virtual bool prepareSavePanel(QFileDialog& panel);
    /// The extension proposed for a new file name.
    virtual QString fileNameExtensionForType(const QString& type, SaveOperation operation) const;
    /// Asks, then reverts to the file; failures are presented and keep the edits.
    virtual void revertDocumentToSaved();

    // -- Errors
    /// Shows the error (with its recovery options as buttons); answers whether
    /// the chosen option recovered.
    virtual bool presentError(const Error& error);
    virtual Error willPresentError(const Error& error) { return error; }

    // -- Closing
    /// Asks the save-changes question when the document is edited; done gets
    /// whether the document may close (it was saved, or the user discarded).
    virtual void canCloseDocument(std::function<void(bool shouldClose)> done);
    /// Closes: window controllers let go, the document leaves the controller and
    /// its side file is removed. The object is deleted later.
    virtual void close();
    bool isClosed() const { return m_closed; }

    // -- Windows
    QList<WindowController*> windowControllers() const;
    void addWindowController(WindowController* controller);
    void removeWindowController(WindowController* controller);
    virtual void makeWindowControllers() {}
    /// The file's name and its folder ("“index.html” in /site/blog"); the display
    /// name of a document without a file.
    QString nameWithFolder() const;
    virtual void showWindows();
    /// The window sheets and alerts of this document belong to.
    virtual QWidget* windowForSheet() const;

    // -- Restorable state
    virtual void encodeRestorableState(QVariantMap& state) const;
    virtual void restoreState(const QVariantMap& state);
    virtual void invalidateRestorableState();

    // -- Tests
    /// Answers save dialogs: returns the chosen URL, or an empty URL to cancel.
    using SavePanelResponder = std::function<QUrl(Document&, SaveOperation)>;
    static void setSavePanelResponderForTesting(SavePanelResponder responder);

    /// The save-changes question's answers.
    enum SaveChangesAnswer { SaveChangesSave = 1000, SaveChangesCancel = 1001, SaveChangesDontSave = 1002 };

Q_SIGNALS:
    void editedStateChanged(bool edited);
    void fileURLChanged();
    void autosaveURLChanged();
    void documentWillClose();
    void restorableStateInvalidated();

protected:
    /// The questions a save asks before it writes `url` (the file changed on disk, a
    /// read-only file). False when the file is not to be written: *saved then says
    /// whether the answer saved the document anyway, *error why not.
    bool confirmWriting(const QUrl& url, bool* saved, Error* error);
    /// The file at `url` now holds the text of the mark (taken when the text to write was
    /// made): a Save or Save As makes it the document's file, and the document stays
    /// edited, with its side file kept and written again, when its text is another now.
    void noteWritten(const QUrl& url, const QString& type, SaveOperation operation,
                     const std::shared_ptr<const ChangeMark>& written);
    /// The bytes just read from or written to the document's own file: the next
    /// note of its date keeps their fingerprint, so that the file need not be read again.
    void noteFileContents(const QByteArray& data);
    /// The same with the bytes' fingerprint taken already (on a worker).
    void noteFileFingerprint(const QByteArray& fingerprint) { m_pendingFingerprint = fingerprint; }
    /// Tells one version of a file from another; a worker thread may take it.
    static QByteArray fingerprint(const QByteArray& data);
    /// Emits editedStateChanged when the answer of isDocumentEdited changed.
    void noteEditedStateMayHaveChanged();
    /// The file's name for messages (display name in quotes is the caller's).
    static Error fileError(int code, const QString& path, const QString& reason);

private:
    QUrl newAutosaveURL() const;
    struct SideFileState;
    /// The side file's place: the one in use, the one a write is making, or a new one.
    QUrl sideFileTarget();
    /// A change the side file lacks: it is written once editing pauses, or at once.
    void noteChangeForSideFile(bool atOnce = false);
    void sideFileTimerFired();
    void writeSideFileInBackground(QString room = QString());
    /// Hands the contents to the worker that writes side files, one at a time.
    void startSideFileWrite(SideFileContents contents);
    void prepareSideFileRoom(qsizetype length);
    void sideFileRoomReady(QString room);
    void sideFileWritten(quint64 generation, const QUrl& target, bool written, const Error& error);
    void sideFileFailed(const Error& error);
    // Counts the document among those whose changes failed to reach their side file.
    void setSideFileFailing(bool failing);
    /// What a side file written now records beside the text.
    FileRecovery::SideFileRecord sideFileRecord() const;
    /// What identifies a file's contents short of reading it.
    struct FileIdentity
    {
        bool valid = false;
        qint64 size = -1;
        qint64 modifiedNanoseconds = 0;
        qint64 changedNanoseconds = 0;
        quint64 device = 0;
        quint64 inode = 0;
        bool operator==(const FileIdentity& other) const = default;
    };
    static FileIdentity fileIdentity(const QString& path);
    static bool isRecent(const FileIdentity& identity);
    static std::optional<QByteArray> fingerprintOfFile(const QString& path);

    QUrl m_fileURL;
    QString m_fileType;
    QDateTime m_fileModificationDate;
    qint64 m_fileSize = -1;
    FileIdentity m_fileIdentity;
    // Changed so lately when seen that a change in the same clock tick would not show.
    mutable bool m_fileIdentityRacy = false;
    QByteArray m_fileFingerprint;
    QByteArray m_pendingFingerprint;
    bool m_readingOwnFile = false;
    QUrl m_autosaveURL;
    QUrl m_pendingSideFileURL;
    std::shared_ptr<SideFileState> m_sideFile;
    QTimer* m_sideFileTimer = nullptr;
    QElapsedTimer m_firstUnwrittenChange;
    quint64 m_changeGeneration = 0;
    bool m_sideFileWriting = false;
    bool m_sideFileAgain = false;
    bool m_sideFileFailing = false; // its newest changes failed to reach the side file
    int m_savingDepth = 0;
    int m_changeCount = 0;
    // Steps made count up, undone ones down; the text of the file is the saved mark's.
    qint64 m_position = 0;
    std::shared_ptr<ChangeMark> m_savedMark = std::make_shared<ChangeMark>();
    // The marks held (the saved one among them), told of every change.
    std::vector<std::weak_ptr<ChangeMark>> m_marks;
    void noteChangedAt(qint64 step, bool groupClosed = false);
    bool m_hasUnautosavedChanges = false;
    bool m_lastEdited = false;
    bool m_closed = false;
    Recovery m_recovery = Recovery::None;
    UndoManager* m_undoManager = nullptr;
    bool m_ownsUndoManager = false;
    QList<QPointer<WindowController>> m_windowControllers;
};

} // namespace kit
