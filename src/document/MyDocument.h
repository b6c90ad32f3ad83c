#pragma once
// The text document: one open text file (HTML, CSS, JavaScript, PHP or any
// other text). Reads through the chain of encodings, saves in the encoding the
// user chose (offering UTF-8 when the text does not fit), guards files made by
// the component library, notices changes made by other programs and records
// the file's encoding in its per-file settings.

#include "support/KELErrors.h"
#include "support/KELSyntaxCheckError.h"
#include "editor/EditorDocument.h"
#include "editor/KELCodeFoldDataSource.h"
#include "editor/KELTextView.h"
#include "kit/Error.h"
#include "kit/text/RulerView.h"
#include "kit/text/ScrollView.h"
#include "kit/Types.h"
#include "kit/document/Document.h"
#include "kit/StringEncodings.h"

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <functional>
#include <vector>
#include <optional>
#include <memory>

// Posted with the document as object.
inline const QString KELDocumentEditedStateDidChangeNotification = QStringLiteral("KELDocumentEditedStateDidChangeNotification");
inline const QString KELDocumentFileURLDidChangeNotification = QStringLiteral("KELDocumentFileURLDidChangeNotification");
inline const QString KELDocumentAutosaveURLDidChangeNotification = QStringLiteral("KELDocumentAutosaveURLDidChangeNotification");
inline const QString KELDocumentDidInvalidateRestorableStateNotification = QStringLiteral("KELDocumentDidInvalidateRestorableStateNotification");
inline const QString KELDocumentDidCloseWithWindowUpdateNotification = QStringLiteral("KELDocumentDidCloseWithWindowUpdateNotification");

namespace kit {
class TypingHold;
class TextStorage;
struct TextReplacements;
class ScrollView;
class RulerView;
struct Notification;
}
class DocumentWindowController;
class KELHTMLView;
class KELLineNumberView;
class MyDocumentCommands;
class DocumentColoringManager;
class QWidget;

class MyDocument : public kit::Document, public EditorDocument, public KELCodeFoldDataSource {
    Q_OBJECT
public:
    explicit MyDocument(QObject* parent = nullptr);
    ~MyDocument() override;

    // -- DocumentContents
    QString displayName() const override;
    QUrl fileURL() const override { return kit::Document::fileURL(); }
    std::optional<QString> docContents() override { return currentString(); }
    kit::StringEncoding encoding() override { return m_documentEncoding; }
    QObject* documentObject() override { return this; }

    // -- Text
    /// The document's text, held in the text storage the editor shows.
    const QString& currentString() const;
    kit::TextStorage* textStorage() const { return m_textStorage; }
    QString initialString() const { return currentString(); }
    void setInitialString(const QString& text);
    /// The text of a file read as this document reads its own (its encoding first);
    /// none when it cannot be read. For a copy of the document's file written by
    /// a save that never finished, and for the file itself after a recovery.
    std::optional<QString> textOfFileLikeOwn(const QString& path) const;
    /// Takes the text as unsaved changes brought back after the program ended
    /// (kept in a side file at once); nothing when it equals the current text.
    void takeRecoveredText(const QString& text);
    /// A side file of a process that ended, for this document's file, found after the
    /// document was opened (by a restored window, from its file or an older side file):
    /// its text becomes the document's unsaved changes, kept there. False, leaving both
    /// as they are, when the document holds changes of its own or newer ones.
    bool takeSideFileOfEndedProcess(const QUrl& sideFile);
    /// An edit made by the user: recorded for undo and checked against the encoding.
    void replaceCharactersInRange(kit::Range range, const QString& replacement);
    /// The path of the file; empty while untitled.
    QString fileURLPath() const { return filePath(); }
    /// The syntax type name of the document's file ("HTML", "CSS" ...).
    virtual QString syntaxTypeName() const;

    // -- Encodings
    kit::StringEncoding documentEncoding() const { return m_documentEncoding; }
    /// Sets the encoding to save with; the document counts as edited until saved,
    /// unless the change is only for its next save (countsAsEdit false).
    void setDocumentEncoding(kit::StringEncoding encoding, bool countsAsEdit = true);
    kit::StringEncoding encodingForSaving() const { return m_encodingForSaving; }
    void setEncodingForSaving(kit::StringEncoding encoding) { m_encodingForSaving = encoding; }
    bool hasUnsavedEncodingChange() const { return m_hasUnsavedEncodingChange; }
    kit::StringEncoding suggestedDocumentEncoding() const;
    bool isTextEncodableForDocumentEncoding(const QString& text) const;
    void updateFilePrefsWithDocumentEncoding(kit::StringEncoding encoding);
    /// After an edit: warns (on the next turn) when the edited text no longer fits the encoding.
    void validateEditInRange(kit::Range range);
    void showEncodingAlert(bool editWasUndo);
    /// Tells once, in a sheet on its window, how the file had to be read (nothing when
    /// there is nothing to tell, or it was told). The window calls it whenever the
    /// document becomes its current one, which every way of showing a document does.
    void showReadingNotice();

    // -- Reading
    /// Reads the document's own file and decodes it through the chain of encodings
    /// (with the encoding picked in the Open dialog, the stored one and the open
    /// default taken now); a side file is read here, on the main thread.
    BackgroundRead backgroundReadOfURL(const QUrl& url, const QString& type) override;
    bool readFromResult(const QUrl& url, const QString& type, ReadResult& result, kit::Error* error) override;
    qint64 maximumFileSize() const override;
    /// Reads the file again; a failure is reported and keeps the edits.
    bool revertToSaved();
    /// The same with the file read and decoded on a worker (a change made by another
    /// program): the window goes on answering meanwhile. Edits typed before the text
    /// arrives are not dropped: the user is asked. done hears whether it reverted.
    void revertToSavedInBackground(std::function<void(bool reverted)> done = {});
    /// Also drops an unsaved change of encoding once the file is read again.
    bool revertToContentsOfURL(const QUrl& url, const QString& type, kit::Error* error) override;
    /// The byte-order mark of the file as read (empty when none): an unchanged
    /// save writes it again, in the same byte order.
    QByteArray byteOrderMark() const { return m_byteOrderMark; }
    /// The file held bytes its encoding does not read, shown as replacement characters.
    bool hasInvalidBytes() const
    {
        return std::any_of(m_invalidBytes.begin(), m_invalidBytes.end(), [](const QByteArray& b) { return !b.isEmpty(); });
    }

    // -- Saving
    bool writeToURL(const QUrl& url, const QString& type, kit::Error* error) override;
    bool writeSafelyToURL(const QUrl& url, const QString& type, kit::SaveOperation operation, kit::Error* error) override;
    bool saveToURL(const QUrl& url, const QString& type, kit::SaveOperation operation, kit::Error* error) override;
    using kit::Document::saveToURL;
    /// The work after a save (per-file encoding, the file URL after Save As ...).
    virtual void completeSaveToURL(const QUrl& url, const QString& type, kit::SaveOperation operation, bool success);
    void saveDocumentWithDelegate(std::function<void(kit::Document*, bool)> done) override;
    /// Save As and Save To of a long text write on a worker, as Save does.
    void saveToChosenURL(const QUrl& url, kit::SaveOperation operation, std::function<void(kit::Document*, bool)> done) override;
    bool checkAutosavingSafety(kit::Error* error) override;
    bool attemptRecoveryFromError(int code, int optionIndex);
    void autosaveAfterError();
    bool prepareSavePanel(QFileDialog& panel) override;
    QString fileNameExtensionForType(const QString& type, kit::SaveOperation operation) const override;
    bool isUserInitiatedSave() const { return m_isUserInitiatedSave; }
    /// A Save of a long text writes its file on a worker: the window goes on
    /// answering, and the text typed meanwhile stays an unsaved change.
    bool hasSaveUnderWay() const override { return m_saveUnderWay != nullptr; }
    void afterSaveUnderWay(std::function<void()> then) override;
    /// Tests: the length from which a Save writes on a worker; answers the one before.
    static qsizetype setBackgroundSaveLengthForTesting(qsizetype length);
    /// Tests: the points of a Save's work on a worker (handed to it, in the window's turn;
    /// then on the worker before the text is encoded, before the file is written, before
    /// the window is told, and after), and a function called at each, which may hold the
    /// worker there; none: no calls.
    enum class SaveWorkerPoint { Started, Encoding, Writing, Reporting, Reported };
    static void setSaveWorkerPauseForTesting(std::function<void(SaveWorkerPoint)> pause);

    bool isDocumentEdited() const override;
    bool hasUnautosavedChanges() const override;
    /// The text as it is now, written as UTF-8 (any text fits, and side files are read so).
    SideFileContents sideFileContents() override;
    qsizetype sideFileCopyLength() const override;
    SideFileContents sideFileContentsCopiedInto(QString room) override;
    bool isChangeUnderWay() const override;

    // -- Files made by the component library
    bool showComponentLibraryWarning() const;
    void setShowComponentLibraryWarning(bool show);
    /// How a text is recognised as generated by the component library (its checksum line).
    using ChecksumVerifier = std::function<bool(const QString& text)>;
    static void setChecksumVerifier(ChecksumVerifier verifier);
    /// Tests: forget that a confirmation silenced the warning.
    static void resetComponentLibraryWarningSuppression();

    // -- Outside changes
    void checkForExternalFileChanges();
    void checkForExternalFileChangesAfterDelay();
    QDateTime lastModifiedDateFromFileSystem() const;
    void updateLastModifiedDateFromFileSystem();
    QDateTime lastModifiedDate() const { return fileModificationDate(); }
    void setLastModifiedDate(const QDateTime& date) { setFileModificationDate(date); }

    // -- File and closing
    void setFileURL(const QUrl& url) override;
    /// Sets the URL unless the document was closed meanwhile.
    void setFileURLIfOpen(const QUrl& url);
    void setAutosavedContentsFileURL(const QUrl& url) override;
    void closeWithWindowUpdate();
    void close() override;
    bool documentClosed() const override { return m_documentClosed; }
    void invalidateRestorableState() override;

    /// Tests: the encoding alert and the outside-change check are scheduled.
    bool willShowEncodingAlert() const { return m_willShowEncodingAlert; }
    /// Keys typed now are kept from every widget (an encoding alert is coming or new).
    bool isHoldingTypedKeys() const;
    /// The encoding alert comes once no key was typed for this long (the keys on
    /// their way are held first), at the latest after the second time.
    static constexpr int EncodingAlertQuietMilliseconds = 150;
    static constexpr int EncodingAlertLatestMilliseconds = 1000;
    /// The alert takes keys once the typing stopped for this long.
    static constexpr int EncodingAlertKeyboardQuietMilliseconds = 1000;

    // -- The editor (made on first use)
    /// What later parts of the program add to the editor: colouring (made when
    /// the editor is, let go when the document closes) and the fold candidates of
    /// the document's structure.
    struct EditorHooks {
        std::function<void(MyDocument*)> didLoadEditor;
        std::function<void(MyDocument*)> willCloseEditor;
        std::function<QList<KELCodeFoldOpportunityRef>(MyDocument*, kit::Range)> foldOpportunities;
    };
    static void setEditorHooks(EditorHooks hooks);
    static const EditorHooks& editorHooks();

    void loadViewObjects();
    bool viewLoaded() const { return m_viewLoaded; }
    KELHTMLView* textView() override;
    bool hasTextView() const override { return m_textView != nullptr; }
    /// The spelling checker made (the first document's), the placeholders made tokens,
    /// then the view: a turn each.
    void prepareTextViewInSteps(std::function<void()> ready) override;
    KELHTMLView* existingTextView() const;
    kit::ScrollView* scrollView();
    KELLineNumberView* gutter() const;
    /// The document's commands (a responder after the editor view).
    MyDocumentCommands* commands() const;
    /// Colours the editor and keeps the document's outline (made with the editor).
    DocumentColoringManager* coloringManager() const;
    /// Fold candidates for the gutter.
    QList<KELCodeFoldOpportunityRef> foldOpportunitiesInRange(kit::Range range) override;
    /// The editor area view (gutter, text and whatever stands beside it).
    QWidget* primaryEditView();
    /// The view the window shows for this document.
    QWidget* currentEditView();
    /// Another view takes the window's place (the live preview), or null for the editor again.
    void setCurrentEditView(QWidget* view);
    /// The text view's visible characters, as last taken from the editor.
    kit::Range visibleTextRange() const { return m_visibleTextRange; }
    void setVisibleTextRange(kit::Range range) { m_visibleTextRange = range; }
    void updateVisibleTextRange();
    /// Scrolls the editor to the remembered visible range (when the window shows it).
    void scrollToVisibleTextRange();
    /// Puts the caret where the saved windows say it was (once, when the editor shows).
    void applyRestoredSelection();
    bool isLivePreviewing() const { return m_isLivePreviewing; }
    void setLivePreviewing(bool on) { m_isLivePreviewing = on; }
    bool isInViewingMode() const { return false; }
    bool isDocumentLocked() const override;

    const QList<KELSyntaxCheckError>& documentErrors() const { return m_documentErrors; }
    void setDocumentErrors(QList<KELSyntaxCheckError> errors);
    /// Keeps the errors on their text as a piece of an edit replaces characters.
    void moveDocumentErrorsForReplacement(kit::Range range, qsizetype changeInLength);
    /// The text a check runs over, taken now: the edits made until its errors come
    /// (setDocumentErrors) move them too.
    QString textForErrors();

    // -- Untitled names
    qint64 sequenceNumber() const { return m_sequenceNumber; }
    void setSequenceNumber(qint64 number);
    /// The next untitled number: one past the largest number still in use.
    static void updateCurrentSequenceNumber();
    static qint64 nextUntitledNumber();
    static void resetUntitledNumbersForTesting();

    // -- Windows
    DocumentWindowController* windowController() const;
    /// Called by the window controllers when they take the document.
    void setWindowController(DocumentWindowController* controller, bool addToList);
    void makeWindowControllers() override;
    void showWindows() override { showWindows(true); }
    void showWindows(bool makeTextViewFirstResponder);
    void revealWindows() override;
    QWidget* windowForSheet() const override;
    /// After a move of the file: the window that should hold it now takes it.
    void moveDocumentToCorrectWindowController();

    // -- Restorable state and per-file settings
    void encodeRestorableState(QVariantMap& state) const override;
    void restoreState(const QVariantMap& state) override;
    /// Writes the visible range, folds and live-preview flag (once per document).
    void cleanupDoc();
    void updateCodeFoldingPrefs();
    void willMoveURLToTrash(const kit::Notification& notification);

Q_SIGNALS:
    void documentErrorsChanged();
    void currentEditViewChanged();

protected:
    /// Puts read text in place (the editor, once there is one).
    virtual void updateView();

private:
    void editedStateDidChange();
    kit::Error encodingError(kit::StringEncoding encoding) const;
    bool writeText(const QString& path, kit::StringEncoding encoding, kit::Error* error);
    /// A save in the window's turn: asks about a declaration of another encoding before
    /// the text to write is marked (see settleDeclaration).
    bool prepareTextForWriting(const QUrl& url, const QString& type, kit::SaveOperation operation,
                               kit::Error* error) override;
    /// The page's declaration when it names another encoding than the one saved in and
    /// the user may have to be asked (depending on the bytes); none otherwise.
    std::optional<kit::EncodingDeclaration> declarationToReconcile(kit::StringEncoding encoding) const;
    kit::StringEncoding encodingToSaveIn() const;
    /// Save of the document's own file, written on a worker.
    struct BackgroundSave;
    /// A change of the page's encoding declaration made only in the bytes written: the
    /// name it is to give (to the declaration the text has when the copy is made).
    struct DeclarationEdit {
        QString name;
    };
    /// Writes the text to `url` on a worker (Save, Save As or Save To); `confirmed`: the
    /// questions before writing were asked already.
    void saveInBackground(const QUrl& url, const QString& type, kit::SaveOperation operation,
                          std::function<void(kit::Document*, bool)> done, bool confirmed = false,
                          std::optional<DeclarationEdit> declarationEdit = std::nullopt);
    /// A save on a worker met a declaration of another encoding: the user is asked
    /// here, and the file is written on a worker as they chose.
    void askAboutDeclarationAndSave(const std::shared_ptr<BackgroundSave>& save,
                                    std::function<void(kit::Document*, bool)> done);
    /// The save of a worker made again in the window's turn (for a question it cannot ask).
    void saveInWindowTurn(const QUrl& url, kit::SaveOperation operation, std::function<void(kit::Document*, bool)> done);
    /// Save As onto the file of another open document: asks when that one has unsaved
    /// changes; `other` gets it. False when the user cancelled.
    bool mayReplaceOpenDocument(const QUrl& url, kit::SaveOperation operation, QPointer<MyDocument>* other);
    /// What every save does once its bytes would be misread by the page's declaration of
    /// another encoding, before it marks the text it writes: the user updates the
    /// declaration (in the text, as a step of its own, for the document's own file; in
    /// `copyEdit`, for the bytes only, for Save To) or keeps it. False when cancelled.
    bool settleDeclaration(const kit::EncodingDeclaration& declaration, kit::StringEncoding encoding,
                           kit::SaveOperation operation, std::optional<DeclarationEdit>* copyEdit, kit::Error* error);
    /// The page declares another encoding: Update Declaration, Keep Declaration or Cancel
    /// (the alert's answer); keeping is remembered.
    int askAboutDeclaration(const kit::EncodingDeclaration& declaration, kit::StringEncoding encoding);
    /// Takes the text for a save asked for (copied into `room` when it holds it, else
    /// shared with the worker) and starts the worker that writes it.
    void startSaveWorker(const std::shared_ptr<BackgroundSave>& save, QString room);
    void backgroundSaveEnded(const std::shared_ptr<BackgroundSave>& save);
    /// Waits for the save under way to end and takes its outcome (before another write).
    void finishSaveUnderWay();
    std::shared_ptr<BackgroundSave> m_saveUnderWay;
    // Save To in the window's turn with the declaration updated in its bytes only.
    std::optional<DeclarationEdit> m_declarationForCopy;
    QList<std::function<void()>> m_afterSave;

    kit::TextStorage* m_textStorage = nullptr;
    bool m_isEdited = false;
    bool m_documentClosed = false;
    kit::StringEncoding m_documentEncoding = kit::NoEncoding;
    kit::StringEncoding m_encodingForSaving = kit::NoEncoding;
    QByteArray m_byteOrderMark;
    bool m_hasUnsavedEncodingChange = false;
    bool m_restoredFromSideFile = false; // until the saved window state is applied
    QString m_readingNotice; // how the file was read, told once its window shows
    QString m_readingNoticeDetails;
    // The bytes of each replacement character the file was read with (one entry per
    // U+FFFD of the text as read; empty for a U+FFFD the file held as such).
    QList<QByteArray> m_invalidBytes;
    kit::StringEncoding m_invalidBytesEncoding = kit::NoEncoding; // the encoding they were read in
    QByteArray m_faultyFileBytes; // the file as read, written back whole while its text is unchanged
    kit::CharacterBytes m_faultyFileCharacterBytes; // where its faulty bytes stand in that text
    /// The replacement characters read from bytes carry them in the text storage.
    void markFaultyCharacters();
    /// The bytes the text's characters carry, for a save in the encoding (none in another).
    kit::CharacterBytes characterBytesToWrite(kit::StringEncoding encoding) const;
    // The encoding is the one that reads every byte, taken when none was recognized:
    // the page's declaration is not to be changed to it.
    bool m_encodingIsFallback = false;
    bool m_showComponentLibraryWarning = false;
    bool m_willShowEncodingAlert = false;
    QPointer<kit::TypingHold> m_typingHold;
    bool m_isUserInitiatedSave = false;
    kit::SaveOperation m_currentOperation = kit::SaveOperation::Save;
    // The background revert under way (a later one, or a closing, makes it stale).
    quint64 m_revertTicket = 0;
    // Saves of the document's own file so far: a file read before one may be older than the file.
    quint64 m_savesFinished = 0;
    struct Reload;
    void continueReload(const std::shared_ptr<Reload>& reload);
    void finishReload(const std::shared_ptr<Reload>& reload);
    bool reloadIsCurrent(const std::shared_ptr<Reload>& reload);
    static void releaseReload(const std::shared_ptr<Reload>& reload);
    /// Puts in the replacement that makes the text the one read, then shows it as a text
    /// read does; `then` runs once it is in.
    void putChangedText(const kit::TextReplacements& change, std::function<void()> then);
    bool askKeepOrRevert();
    /// Keep Current Version: the text stays edited over the file another program wrote.
    void keepCurrentVersion();
    // A declaration the user chose to keep apart from the encoding saved in: not asked again.
    QPair<QString, kit::StringEncoding> m_keptDeclaration{QString(), kit::NoEncoding};

    // Editor
    void tearDownEditor();
    QPointer<QWidget> m_primaryEditView;
    QPointer<QWidget> m_currentEditView;
    QPointer<kit::ScrollView> m_scrollView;
    QPointer<KELTextView> m_textView;
    QPointer<kit::RulerView> m_gutter;
    QPointer<QObject> m_commands; // a MyDocumentCommands
    // The text's placeholders become tokens, from the places found on reading when they still hold.
    void tokenizePlaceholders();
    QPointer<QObject> m_coloringManager; // a DocumentColoringManager
    bool m_viewLoaded = false;
    bool m_loadingView = false;
    // The editor is being made a part a turn: its first colouring comes in a turn of its own.
    bool m_colorsInTurnOfItsOwn = false;
    // Where "<#" stands in the text read, found on the worker that read it; for the
    // text of that characters version only.
    std::shared_ptr<const std::vector<qsizetype>> m_placeholderOpenings;
    quint64 m_placeholderOpeningsVersion = 0;
    quint64 m_tokenizedVersion = 0; // the text's version when its placeholders became tokens (0: never)
    bool m_isCleanedUp = false;
    bool m_isLivePreviewing = false;
    kit::Range m_visibleTextRange{0, 0};
    std::optional<kit::Range> m_restoredSelection; // from the saved windows, until the editor shows
    mutable qint64 m_sequenceNumber = 0;
    // The file's type, asked at every colouring step: finding it looks at the disk (is
    // it a folder, are its contents binary). Kept for the file it was found for until
    // the file is written or read again or the types change.
    struct KnownSyntaxType {
        QUrl url;
        quint64 typesRevision = 0;
        QString name;
    };
    mutable std::optional<KnownSyntaxType> m_knownSyntaxType;
    QPointer<DocumentWindowController> m_windowController;
    QList<KELSyntaxCheckError> m_documentErrors;
    struct ErrorMove {
        kit::Range range;
        qsizetype changeInLength = 0;
        std::shared_ptr<const kit::TextReplacements> pieces;
    };
    /// The edits since a check took the text, until its errors come.
    std::optional<std::vector<ErrorMove>> m_editsSinceTextForErrors;
};
