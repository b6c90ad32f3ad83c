#include "document/MyDocument.h"
#include "kit/document/SaveNotes.h"
#include "kit/document/FileRecovery.h"

#include "support/DefaultsKeys.h"
#include "document/DocumentWindowController.h"
#include "support/KELComponentChecksum.h"
#include "document/KELFilePrefsManager.h"
#include "document/MyDocumentController.h"
#include "editor/KELHTMLView.h"
#include "editor/KELTokenParser.h"
#include "kit/Accessibility.h"
#include "kit/Alert.h"
#include "kit/FreedMemory.h"
#include "kit/Log.h"
#include "kit/NotificationCenter.h"
#include "kit/StringEncodings.h"
#include "kit/Timers.h"
#include "kit/TypingHold.h"
#include "kit/text/LayoutManager.h"
#include "kit/text/TextStorage.h"
#include "kit/UndoManager.h"
#include "kit/UserDefaults.h"
#include "support/KELEncodingManager.h"
#include "support/KELEncodingPopUpButtonCell.h"
#include "support/KELFileTypeManager.h"
#include "support/UtilityFunctions.h"
#include "syntax/DocumentColoringManager.h"

#include <QApplication>
#include <QFile>
#include <QScopeGuard>
#include <QThreadPool>
#include <QMutex>
#include <QWaitCondition>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>

namespace {
// One "Save" or "Unlock" silences the component-library warning until quit.
bool g_suppressComponentLibraryWarning = false;

MyDocument::ChecksumVerifier& checksumVerifier()
{
    // Every open checks for an unchanged file written by the component library.
    static MyDocument::ChecksumVerifier verifier = [](const QString& text) {
        return KELComponentChecksum::verifyChecksumForFileContents(text);
    };
    return verifier;
}

QString encodingName(kit::StringEncoding encoding)
{
    if (std::optional<QString> name = KELEncodingManager::nameForEncoding(encoding))
        return *name;
    return kit::localizedNameOfStringEncoding(encoding);
}

// An encoding stored in the defaults; NoEncoding when unset.
kit::StringEncoding defaultEncoding(const QString& key)
{
    const QVariant value = kit::UserDefaults::standard().value(key);
    if (!value.isValid())
        return kit::NoEncoding;
    const auto encoding = kit::StringEncoding(value.toULongLong());
    return encoding == 0 ? kit::NoEncoding : encoding;
}

// Text has no NUL and few control characters; data that has them is not text,
// whatever its name says (an 8-bit encoding would read it all the same).
unsigned codeAt(QStringView text, qsizetype i) { return text[i].unicode(); }
unsigned codeAt(QByteArrayView data, qsizetype i) { return uchar(data[i]); }

template<typename View>
bool looksBinary(View data)
{
    const qsizetype sample = qMin<qsizetype>(data.size(), 64 * 1024);
    qsizetype controls = 0;
    for (qsizetype i = 0; i < sample; ++i) {
        const unsigned c = codeAt(data, i);
        if (c == 0)
            return true;
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v' && c != 0x1B)
            ++controls;
    }
    return controls > 8 && controls * 50 > sample;
}

MyDocumentController* documentController()
{
    return qobject_cast<MyDocumentController*>(kit::DocumentController::existingSharedDocumentController());
}
} // namespace

MyDocument::MyDocument(QObject* parent) : kit::Document(parent), m_textStorage(new kit::TextStorage(this))
{
    static const bool lookupInstalled = [] {
        KELFilePrefsManager::installFileEncodingLookup();
        return true;
    }();
    Q_UNUSED(lookupInstalled);

    if (std::optional<QString> text = UtilityFunctions::stringForNewDocument(&m_documentEncoding))
        m_textStorage->setString(*text);
    connect(this, &kit::Document::editedStateChanged, this, &MyDocument::editedStateDidChange);
    connect(m_textStorage, &kit::TextStorage::charactersReplaced, this, &MyDocument::moveDocumentErrorsForReplacement);
    auto& center = kit::NotificationCenter::defaultCenter();
    center.addObserver(
        KELDocumentDidBecomeActiveNotification, this, [this](const kit::Notification&) { checkForExternalFileChanges(); }, this);
    // Per-file settings are written at quit as at close.
    center.addObserver(QStringLiteral("KELApplicationWillTerminateNotification"), nullptr,
                       [this](const kit::Notification&) { cleanupDoc(); }, this);
    center.addObserver(QStringLiteral("KELFileManagerWillMoveURLToTrashNotification"), nullptr,
                       [this](const kit::Notification& note) { willMoveURLToTrash(note); }, this);
}

MyDocument::~MyDocument()
{
    tearDownEditor();
}

void MyDocument::setChecksumVerifier(ChecksumVerifier verifier)
{
    checksumVerifier() = std::move(verifier);
}

void MyDocument::resetComponentLibraryWarningSuppression()
{
    g_suppressComponentLibraryWarning = false;
}

QString MyDocument::displayName() const
{
    if (!kit::Document::fileURL().isEmpty())
        return kit::Document::displayName();
    // Untitled numbers are given in the order names are first asked for.
    if (m_sequenceNumber == 0)
        const_cast<MyDocument*>(this)->setSequenceNumber(nextUntitledNumber());
    if (m_sequenceNumber == 1)
        return QStringLiteral("Untitled");
    return QStringLiteral("Untitled %1").arg(m_sequenceNumber);
}

QString MyDocument::syntaxTypeName() const
{
    const QUrl url = fileURL();
    // Untitled documents take the default type, which a setting changes.
    if (url.isEmpty())
        return KELFileTypeManager::sharedInstance().typeNameForDocument(this);
    const quint64 revision = KELFileTypeManager::revision();
    if (!m_knownSyntaxType || m_knownSyntaxType->url != url || m_knownSyntaxType->typesRevision != revision)
        m_knownSyntaxType = KnownSyntaxType{url, revision, KELFileTypeManager::sharedInstance().typeNameForDocument(this)};
    return m_knownSyntaxType->name;
}

const QString& MyDocument::currentString() const
{
    return m_textStorage->string();
}

void MyDocument::setInitialString(const QString& text)
{
    m_textStorage->setString(text);
}

std::optional<QString> MyDocument::textOfFileLikeOwn(const QString& path) const
{
    const std::optional<QByteArray> data = readFileData(path, maximumFileSize(), nullptr);
    if (!data)
        return std::nullopt;
    const QString own = filePath().isEmpty() ? path : filePath();
    return UtilityFunctions::readText(*data, own, UtilityFunctions::readingChoicesForPath(own, m_documentEncoding)).text;
}

void MyDocument::takeRecoveredText(const QString& text)
{
    if (text == currentString())
        return;
    m_textStorage->setString(text);
    undoManager()->removeAllActions();
    updateChangeCount(kit::ChangeType::Done);
    if (recovery() == Recovery::None)
        setRecovery(Recovery::Recovered);
    writeSideFileNow();
}

bool MyDocument::takeSideFileOfEndedProcess(const QUrl& sideFile)
{
    const QString path = sideFile.toLocalFile();
    const QUrl own = autosavedContentsFileURL();
    if (path.isEmpty() || sideFile == own || m_documentClosed)
        return sideFile == own;
    if (isDocumentEdited()) {
        // Changes made here are the user's newest; changes brought back from an older
        // side file give way to the newer one.
        const QFileInfo ownInfo(own.toLocalFile());
        if (recovery() == Recovery::None || own.isEmpty() || !ownInfo.exists()
            || ownInfo.lastModified() > QFileInfo(path).lastModified())
            return false;
    }
    kit::Error error;
    const std::optional<QByteArray> data = readFileData(path, 0, &error);
    if (!data) {
        kit::log(QStringLiteral("Could not read the unsaved changes in %1: %2").arg(path, error.localizedDescription()));
        return false;
    }
    m_textStorage->finishPendingReplacements();
    const QString text = QString::fromUtf8(kit::FileRecovery::splitSideFile(*data).text);
    if (text != currentString())
        m_textStorage->setString(text);
    undoManager()->removeAllActions();
    // The older copy of this document's changes goes: the one taken holds the newer text.
    if (!own.isEmpty())
        removeAutosaveFile();
    adoptSideFile(sideFile);
    return true;
}

void MyDocument::replaceCharactersInRange(kit::Range range, const QString& replacement)
{
    const qsizetype length = m_textStorage->length();
    range.location = qBound<qsizetype>(0, range.location, length);
    range.length = qBound<qsizetype>(0, range.length, length - range.location);
    const QString old = m_textStorage->substring(range);
    // The selection stays on the text it was on: the change moves the text after it.
    const std::optional<kit::Range> selected = m_textView ? std::optional(m_textView->selectedRange()) : std::nullopt;
    m_textStorage->replaceCharacters(range, replacement);
    if (selected && m_textView)
        m_textView->setSelectedRange(KELHTMLView::selectionAfterEdit(*selected, range, replacement.size(), m_textStorage->length()));
    const kit::Range inserted(range.location, replacement.size());
    QPointer<MyDocument> self(this);
    undoManager()->registerUndo([self, inserted, old] {
        if (self)
            self->replaceCharactersInRange(inserted, old);
    });
    validateEditInRange(inserted);
}

// ---------------------------------------------------------------- encodings

void MyDocument::setDocumentEncoding(kit::StringEncoding encoding, bool countsAsEdit)
{
    // Chosen, not fallen back to.
    if (encoding != m_documentEncoding)
        m_encodingIsFallback = false;
    m_documentEncoding = encoding;
    if (!countsAsEdit)
        return;
    m_hasUnsavedEncodingChange = true;
    noteEditedStateMayHaveChanged();
}

kit::StringEncoding MyDocument::suggestedDocumentEncoding() const
{
    const kit::StringEncoding forSave = defaultEncoding(KELDefaultEncodingForSave);
    if (forSave == kit::UTF8StringEncoding || forSave == kit::UTF16StringEncoding)
        return forSave;
    if (forSave != kit::NoEncoding && kit::canEncodeString(currentString(), forSave))
        return forSave;
    // Plain ASCII text is UTF-8 byte for byte: UTF-8 writes the same bytes and
    // still holds the first "é" typed later.
    return kit::UTF8StringEncoding;
}

bool MyDocument::isTextEncodableForDocumentEncoding(const QString& text) const
{
    if (m_documentEncoding == kit::UTF8StringEncoding || m_documentEncoding == kit::NoEncoding)
        return true;
    return kit::canEncodeString(text, m_documentEncoding);
}

void MyDocument::updateFilePrefsWithDocumentEncoding(kit::StringEncoding encoding)
{
    const QString path = filePath();
    if (path.isEmpty())
        return;
    KELFilePrefs& record = KELFilePrefsManager::sharedFilePrefsManager().filePrefsForFile(path);
    if (record.encoding() == encoding)
        return;
    const kit::StringEncoding openDefault = defaultEncoding(KELDefaultEncodingForOpen);
    kit::StringEncoding value = encoding;
    // What the chain finds by itself needs no record. (Plain ASCII is found as
    // UTF-8; ASCII itself is only ever the user's choice, and is kept.)
    if (encoding == openDefault)
        value = kit::NoEncoding;
    if (value != record.encoding()) {
        record.setEncoding(value);
        KELFilePrefsManager::sharedFilePrefsManager().saveFilePrefs(record);
    }
}

void MyDocument::validateEditInRange(kit::Range range)
{
    if (m_willShowEncodingAlert || m_documentEncoding == kit::UTF8StringEncoding || m_documentEncoding == kit::NoEncoding)
        return;
    // Called after every keystroke: reads the edit alone, not the whole text.
    if (range.length <= 0 || range.location < 0 || range.end() > m_textStorage->length())
        return;
    // Whole characters: an edit that ends between the two halves of a pair of
    // surrogates is read with the other half (alone, a half fits no encoding).
    const qsizetype length = m_textStorage->length();
    if (range.location > 0 && m_textStorage->characterAt(range.location).isLowSurrogate()
        && m_textStorage->characterAt(range.location - 1).isHighSurrogate()) {
        --range.location;
        ++range.length;
    }
    if (range.end() < length && m_textStorage->characterAt(range.end()).isLowSurrogate()
        && m_textStorage->characterAt(range.end() - 1).isHighSurrogate())
        ++range.length;
    if (kit::canEncodeString(m_textStorage->substring(range), m_documentEncoding))
        return;
    m_willShowEncodingAlert = true;
    const bool undoing = undoManager()->isUndoing();
    // The keys typed on reach neither the text nor the alert until the user has
    // seen it: the alert waits for the keys already on their way, and they are
    // given back to the text once it is answered.
    QPointer<MyDocument> self(this);
    QWidget* target = m_textView ? static_cast<QWidget*>(m_textView.data()) : QApplication::focusWidget();
    if (!target) {
        // No one is typing: nothing to hold.
        kit::performOnNextTurn(this, [self, undoing] {
            if (self)
                self->showEncodingAlert(undoing);
        });
        return;
    }
    m_typingHold = new kit::TypingHold(target, this);
    m_typingHold->whenQuiet(
        EncodingAlertQuietMilliseconds,
        [self, undoing] {
            if (self)
                self->showEncodingAlert(undoing);
        },
        EncodingAlertLatestMilliseconds);
}

void MyDocument::showEncodingAlert(bool editWasUndo)
{
    m_willShowEncodingAlert = false;
    kit::Alert alert;
    alert.setWindow(windowForSheet());
    alert.setMessageText(QStringLiteral("The document \"%1\" can no longer be saved using its original encoding: %2.")
                             .arg(displayName(), encodingName(m_documentEncoding)));
    alert.setInformativeText(QStringLiteral("Please, use the UTF-8 encoding, so that your document can be saved. If you "
                                            "prefer a different encoding, you may later select one in %1's Get Info panel.")
                                 .arg(UtilityFunctions::currentApplicationName()));
    alert.addButton(QStringLiteral("Use UTF-8"));
    alert.addButton(QStringLiteral("Undo Changes"));
    // Keys typed while the alert is new are still held; once the typing stops,
    // the alert takes the keyboard (keys for any other window stay held). The
    // windows behind are not blocked for keys meanwhile: the system still sends a
    // key typed on to the text until the alert has the keyboard, and a blocked
    // window would lose it.
    QPointer<kit::TypingHold> hold = m_typingHold;
    m_typingHold = nullptr;
    const int answer = !hold ? alert.runModal() : alert.runModalKeepingKeys([hold](QWidget* alertWindow) {
        QPointer<QWidget> window = alertWindow;
        if (hold) {
            hold->whenQuiet(EncodingAlertKeyboardQuietMilliseconds, [hold, window] {
                if (hold)
                    hold->passOnlyTo(window);
            });
        }
    });
    if (answer == kit::Alert::FirstButtonReturn) {
        // Recorded in the per-file settings when the file is saved in it: until
        // then the file on disk still has its old encoding.
        m_documentEncoding = kit::UTF8StringEncoding;
    } else if (editWasUndo) {
        undoManager()->redo();
    } else {
        undoManager()->undo();
    }
    // What was typed meanwhile follows the edit, as typed.
    if (hold)
        hold->giveBack();
}

void MyDocument::showReadingNotice()
{
    if (m_readingNotice.isEmpty())
        return;
    kit::Alert alert;
    alert.setMessageText(std::exchange(m_readingNotice, QString()));
    alert.setInformativeText(std::exchange(m_readingNoticeDetails, QString()));
    alert.addButton(QStringLiteral("OK"));
    QPointer<MyDocument> self(this);
    kit::performOnNextTurn(this, [self, alert]() mutable {
        if (self && !self->m_documentClosed)
            alert.beginSheet(self->windowForSheet(), std::function<void(int)>());
    });
}

bool MyDocument::isHoldingTypedKeys() const
{
    for (const kit::TypingHold* hold : findChildren<kit::TypingHold*>(Qt::FindDirectChildrenOnly)) {
        if (hold->isHolding())
            return true;
    }
    return false;
}

// ---------------------------------------------------------------- reading

qint64 MyDocument::maximumFileSize() const
{
    // Bigger files are logs or data dumps rather than pages to edit.
    return qint64(64) * 1024 * 1024;
}

namespace {
// Bytes from this many on are let go of on a worker.
constexpr qsizetype LetGoAwayFrom = 1024 * 1024;

// A text file read and decoded on a worker.
struct TextReadResult : kit::Document::ReadResult
{
    QString path;
    // A side file (crash recovery or a restored window) rather than the document's own file.
    bool sideFile = false;
    std::optional<QString> text;
    // The encoding the text was read with, for the document to take; NoEncoding: keep its own.
    kit::StringEncoding encoding = kit::NoEncoding;
    kit::Error chainError;
    bool binary = false;
    bool componentLibraryFile = false;
    // Only ISO Latin 1 read the bytes: not UTF-8, no encoding recognized.
    bool lastResort = false;
    // Bytes the encoding does not read, each shown as a replacement character.
    QList<QByteArray> invalidBytes;
    // What the reader is told of the read (the document's own file only).
    QString notice;
    QString noticeDetails;
    QByteArray byteOrderMark;
    // The text's paragraphs, for its layout: found here rather than on the window's thread.
    std::shared_ptr<kit::ParagraphIndex> paragraphs;
    // Where "<#" stands in the text, for the placeholders made tokens once it shows.
    std::shared_ptr<const std::vector<qsizetype>> placeholderOpenings;
    // For a page read again: the replacements that make the document's text this one,
    // worked out on a worker against the text of characters version `changeVersion`.
    // The text goes in by them (the window's work is what changed, not the page), and
    // `textInPlace` runs once it is all there.
    std::shared_ptr<const kit::TextReplacements> change;
    quint64 changeVersion = 0;
    std::function<void()> textInPlace;
};
} // namespace

kit::Document::BackgroundRead MyDocument::backgroundReadOfURL(const QUrl& url, const QString&)
{
    // Everything the read needs from the settings and the document is taken here.
    const QString path = url.isLocalFile() ? url.toLocalFile() : QString();
    const qint64 maximumSize = maximumFileSize();
    const bool sideFile = fileURL().isEmpty() || url != fileURL();
    const QString ownPath = fileURL().isLocalFile() ? fileURL().toLocalFile() : QString();
    kit::StringEncoding first = kit::NoEncoding;
    if (!sideFile)
        if (MyDocumentController* controller = documentController())
            first = controller->lastSelectedEncodingForURL(url);
    const UtilityFunctions::ReadingChoices choices = UtilityFunctions::readingChoicesForPath(path, first);
    const UtilityFunctions::ReadingChoices ownChoices = UtilityFunctions::readingChoicesForPath(ownPath);
    const ChecksumVerifier verifier = checksumVerifier();

    return [=]() -> std::shared_ptr<ReadResult> {
        auto result = std::make_shared<TextReadResult>();
        result->path = path;
        result->sideFile = sideFile;
        result->data = readFileData(path, maximumSize, &result->error);
        if (!result->data)
            return result;
        const QByteArray& data = *result->data;
        if (sideFile) {
            // A side file is always UTF-8, whatever the document's own encoding: it
            // is read back in UTF-8, and the encoding comes from the file and the
            // saved window state. The record after the text is not the document's.
            *result->data = kit::FileRecovery::splitSideFile(std::move(*result->data)).text;
            result->text = kit::decodeString(data, kit::UTF8StringEncoding, &result->chainError);
            if (!result->text) // not one of ours: read it as any file
                result->text = UtilityFunctions::readText(data, path, choices).text;
            if (result->text && !ownPath.isEmpty()) {
                QFile own(ownPath);
                // Read as its own file is, faulty bytes and all: they are saved back as they were.
                if (own.open(QIODevice::ReadOnly)) {
                    UtilityFunctions::TextReading reading = UtilityFunctions::readText(own.readAll(), ownPath, ownChoices);
                    if (reading.text) {
                        result->encoding = reading.encoding;
                        result->invalidBytes = std::move(reading.invalidBytes);
                    }
                }
            }
        } else {
            UtilityFunctions::TextReading reading = UtilityFunctions::readText(data, path, choices);
            result->text = std::move(reading.text);
            result->chainError = reading.error;
            if (result->text) {
                result->encoding = reading.encoding;
                result->invalidBytes = std::move(reading.invalidBytes);
                result->lastResort = reading.lastResort;
                result->notice = reading.notice;
                result->noticeDetails = reading.noticeDetails;
            }
            result->fingerprint = fingerprint(data);
        }
        result->binary = result->text ? looksBinary(QStringView(*result->text)) : looksBinary(QByteArrayView(data));
        if (result->text && !result->binary) {
            result->componentLibraryFile = verifier && verifier(*result->text);
            result->byteOrderMark = kit::byteOrderMarkOfData(data);
            result->paragraphs = kit::LayoutManager::paragraphsOfPlainText(*result->text);
            result->placeholderOpenings =
                std::make_shared<const std::vector<qsizetype>>(KELTokenParser::placeholderOpenings(*result->text));
        }
        return result;
    };
}

bool MyDocument::readFromResult(const QUrl&, const QString&, ReadResult& base, kit::Error* error)
{
    auto* result = dynamic_cast<TextReadResult*>(&base);
    if (!result || !result->data) {
        kit::setError(error, base.error.isNull() ? kit::Error(kit::ErrorDomainCocoa, kit::FileReadUnknownError) : base.error);
        return false;
    }
    const QString& path = result->path;
    if (result->sideFile) {
        if (result->encoding != kit::NoEncoding)
            m_documentEncoding = result->encoding;
        m_restoredFromSideFile = bool(result->text);
    } else if (result->text && result->encoding != kit::NoEncoding) {
        m_documentEncoding = result->encoding;
    }

    if (result->binary) {
        const QString name = QFileInfo(path).fileName();
        kit::Error binary(kit::ErrorDomainCocoa, kit::FileReadCorruptFileError,
                          {{kit::FilePathErrorKey, path},
                           {kit::LocalizedDescriptionKey, QStringLiteral("The file “%1” couldn’t be opened because it is not a text file.").arg(name)},
                           {kit::LocalizedRecoverySuggestionKey, QStringLiteral("It holds binary data, which the editor cannot show.")}});
        kit::setError(error, binary);
        return false;
    }
    if (!result->text) {
        kit::Error chainError = result->chainError;
        if (chainError.isNull())
            chainError = kit::Error(kit::ErrorDomainCocoa, kit::FileReadInapplicableStringEncodingError, {{kit::FilePathErrorKey, path}});
        chainError.userInfo()[kit::LocalizedRecoverySuggestionKey] =
            QStringLiteral("No text encoding reads this file. Try opening it with another encoding.");
        kit::setError(error, chainError);
        return false;
    }

    m_encodingIsFallback = result->lastResort && !result->sideFile;
    m_invalidBytes = result->invalidBytes;
    m_invalidBytesEncoding = m_documentEncoding;
    m_faultyFileBytes = hasInvalidBytes() && !result->sideFile && result->data ? *result->data : QByteArray();
    if (!result->sideFile) {
        m_readingNotice = result->notice;
        m_readingNoticeDetails = result->noticeDetails;
    }
    if (!m_showComponentLibraryWarning && result->componentLibraryFile)
        m_showComponentLibraryWarning = true;
    m_byteOrderMark = result->byteOrderMark;
    if (!result->sideFile)
        noteFileFingerprint(result->fingerprint);
    // What changed goes in as one edit. A change longer than a step of the window (a page
    // rewritten from its top to its end) goes in as the whole text read anew: each step of
    // it would hold the window longer than the one replacement of the whole (with the
    // colouring and outline it renews, 100-180 ms a step against 60 ms for the 19 MB page).
    const auto spansAStepAtMost = [](const kit::TextReplacements& change) {
        return change.isEmpty() || std::max(change.ranges[0].length, change.text(0).size()) <= kit::TextStorage::StepSpan;
    };
    if (result->change && spansAStepAtMost(*result->change) && result->changeVersion == m_textStorage->charactersVersion()) {
        QPointer<MyDocument> self(this);
        putChangedText(*result->change, [self, then = std::move(result->textInPlace)] {
            if (self)
                self->markFaultyCharacters();
            if (then)
                then();
        });
        updateFilePrefsWithDocumentEncoding(m_documentEncoding);
        return true;
    }
    // The text moves into the storage: the result is done with it.
    m_textStorage->setString(*result->text, std::exchange(result->paragraphs, nullptr));
    markFaultyCharacters();
    // Kept for the editor made next (an editor there already made its tokens as the text went in).
    m_placeholderOpenings = m_textView ? nullptr : std::exchange(result->placeholderOpenings, nullptr);
    m_placeholderOpeningsVersion = m_textStorage->charactersVersion();
    result->text.reset();
    // The page's bytes are let go of away from the window (giving back their memory
    // takes a while for a large page).
    if (std::optional<QByteArray> data = std::exchange(result->data, std::nullopt); data && data->size() >= LetGoAwayFrom)
        QThreadPool::globalInstance()->start([data = std::move(data)]() mutable { data.reset(); });
    updateView();
    updateFilePrefsWithDocumentEncoding(m_documentEncoding);
    if (result->textInPlace)
        std::exchange(result->textInPlace, {})();
    return true;
}

void MyDocument::putChangedText(const kit::TextReplacements& change, std::function<void()> then)
{
    if (!change.isEmpty())
        m_textStorage->replaceCharacters(change);
    updateView();
    if (then)
        then();
}

bool MyDocument::revertToSaved()
{
    kit::Error error;
    if (!revertToContentsOfURL(kit::Document::fileURL(), fileType(), &error)) {
        // The edits stay, and the document stays edited.
        presentError(error);
        return false;
    }
    return true;
}

struct MyDocument::Reload {
    quint64 ticket = 0;
    QUrl url;
    QString type;
    std::shared_ptr<const kit::Document::ChangeMark> editsBefore; // the text the question about edits compares with
    quint64 savesBefore = 0;
    std::function<void(bool reverted)> done;
    std::shared_ptr<ReadResult> result;
    bool textIn = false;  // the new text is all in the storage
    bool settled = false; // the document took the rest of what was read
    void finish(bool reverted)
    {
        if (std::function<void(bool)> d = std::exchange(done, {}))
            d(reverted);
    }
};

void MyDocument::revertToSavedInBackground(std::function<void(bool reverted)> done)
{
    const QUrl url = kit::Document::fileURL();
    const QString type = fileType();
    BackgroundRead read = url.isLocalFile() ? backgroundReadOfURL(url, type) : BackgroundRead();
    if (!read) {
        setReadingOwnFile(false);
        const bool reverted = revertToSaved();
        if (done)
            done(reverted);
        return;
    }
    auto reload = std::make_shared<Reload>();
    reload->ticket = ++m_revertTicket;
    reload->url = url;
    reload->type = type;
    reload->editsBefore = markChanges();
    reload->savesBefore = m_savesFinished;
    QPointer<MyDocument> self(this);
    // The read brings the file's fingerprint: the file is not read here for it meanwhile
    // (hashing a large page would hold the window). Once the last reload ends without
    // taking the file, the fingerprint is taken again as it was before.
    setReadingOwnFile(true);
    // Memory is not given back meanwhile either: the window would wait on the heap as it
    // takes the page.
    reload->done = [self, ticket = reload->ticket, done = std::move(done), hold = kit::holdGiveBacks()](bool reverted) {
        if (self && self->m_revertTicket == ticket)
            self->setReadingOwnFile(false);
        if (done)
            done(reverted);
    };
    QThreadPool::globalInstance()->start([self, read = std::move(read), reload]() {
        reload->result = read();
        if (QObject* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, [self, reload] {
                if (self)
                    self->continueReload(reload);
                else
                    reload->finish(false);
            }, Qt::QueuedConnection);
    });
}

bool MyDocument::reloadIsCurrent(const std::shared_ptr<Reload>& reload)
{
    if (!m_documentClosed && reload->ticket == m_revertTicket && reload->url == kit::Document::fileURL())
        return true;
    releaseReload(reload); // a later reload, or a closing, made it stale
    reload->finish(false);
    return false;
}

void MyDocument::releaseReload(const std::shared_ptr<Reload>& reload)
{
    // The page's bytes and text are let go of away from the window.
    if (std::shared_ptr<ReadResult> result = std::exchange(reload->result, nullptr))
        QThreadPool::globalInstance()->start([result = std::move(result)]() mutable { result.reset(); });
}

void MyDocument::continueReload(const std::shared_ptr<Reload>& reload)
{
    if (!reloadIsCurrent(reload))
        return;
    QPointer<MyDocument> self(this);
    if (hasSaveUnderWay()) {
        afterSaveUnderWay([self, reload] {
            if (self)
                self->continueReload(reload);
            else
                reload->finish(false);
        });
        return;
    }
    if (m_savesFinished != reload->savesBefore) {
        // A save wrote the file since it was read: what was read may be older than what
        // the file holds now. Read again only should the file have changed since the save.
        releaseReload(reload);
        reload->finish(false);
        checkForExternalFileChangesAfterDelay();
        return;
    }
    // Typed while the file was read: those edits are not thrown away unasked.
    if (!isAtMark(*reload->editsBefore) && isDocumentEdited()) {
        if (!askKeepOrRevert()) {
            keepCurrentVersion();
            releaseReload(reload);
            reload->finish(false);
            return;
        }
        if (!self || !reloadIsCurrent(reload))
            return;
    }
    reload->editsBefore = markChanges();
    auto* text = dynamic_cast<TextReadResult*>(reload->result.get());
    if (!text || !text->data || !text->text || text->binary) {
        finishReload(reload); // the read failed: said as it is
        return;
    }
    if (m_textStorage->hasPendingReplacements()) {
        // A change made in steps (a reload before this one) ends first.
        QTimer::singleShot(10, this, [this, reload] { continueReload(reload); });
        return;
    }
    // What changed is worked out on a worker, against the text shared as it stands.
    const quint64 version = m_textStorage->charactersVersion();
    QThreadPool::globalInstance()->start([self, reload, result = reload->result, text, version,
                                          snapshot = m_textStorage->sharedSnapshot()]() mutable {
        text->change = std::make_shared<const kit::TextReplacements>(kit::TextStorage::replacementsBetween(snapshot, *text->text));
        text->changeVersion = version;
        snapshot = {}; // the window's text is its own again before the window takes the result
        if (QObject* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, [self, reload, version] {
                if (!self) {
                    reload->finish(false);
                    return;
                }
                if (!self->reloadIsCurrent(reload))
                    return;
                // Edited or saved meanwhile: asked and worked out again.
                if (self->m_textStorage->charactersVersion() != version || self->hasSaveUnderWay()
                    || self->m_savesFinished != reload->savesBefore)
                    self->continueReload(reload);
                else
                    self->finishReload(reload);
            }, Qt::QueuedConnection);
    });
}

void MyDocument::finishReload(const std::shared_ptr<Reload>& reload)
{
    kit::Error error;
    if (auto* text = dynamic_cast<TextReadResult*>(reload->result.get()))
        text->textInPlace = [reload] {
            reload->textIn = true;
            if (reload->settled)
                reload->finish(true);
        };
    const bool reverted = reload->result && readFromResult(reload->url, reload->type, *reload->result, &error);
    if (reverted) {
        setFileModificationDate(modificationDateOnDisk(reload->url));
        updateChangeCount(kit::ChangeType::Cleared);
        undoManager()->removeAllActions();
        removeAutosaveFile();
        m_hasUnsavedEncodingChange = false;
        noteEditedStateMayHaveChanged();
    } else {
        if (error.isNull() && reload->result)
            error = reload->result->error;
        // The edits stay, and the document stays edited.
        presentError(error);
    }
    if (auto* text = dynamic_cast<TextReadResult*>(reload->result.get()))
        text->textInPlace = {};
    releaseReload(reload);
    // A change made in steps is done once it is all in.
    reload->settled = true;
    if (!reverted || reload->textIn)
        reload->finish(reverted);
}

bool MyDocument::askKeepOrRevert()
{
    kit::Alert alert;
    alert.setWindow(windowForSheet());
    alert.setMessageText(QStringLiteral("Warning"));
    alert.setInformativeText(QStringLiteral("The file for the document at %1 has been modified by another "
                                            "application.  There are also unsaved changes in %2.  Do you want to "
                                            "keep the current version or revert to the version on disk?")
                                 .arg(filePath(), UtilityFunctions::currentApplicationName()));
    alert.addButton(QStringLiteral("Keep Current Version"));
    alert.addButton(QStringLiteral("Revert"));
    return alert.runModal() == kit::Alert::SecondButtonReturn;
}

void MyDocument::keepCurrentVersion()
{
    // Undoing back to the old text leaves it edited; the side file records the version
    // kept over.
    forgetSavedText();
    keepChangesOverVersionSeen();
}

bool MyDocument::revertToContentsOfURL(const QUrl& url, const QString& type, kit::Error* error)
{
    m_knownSyntaxType.reset(); // the file may have become another kind
    if (!kit::Document::revertToContentsOfURL(url, type, error))
        return false;
    m_hasUnsavedEncodingChange = false;
    noteEditedStateMayHaveChanged();
    return true;
}

// ---------------------------------------------------------------- saving

namespace {
// The length from which a save writes its file on a worker.
qsizetype s_backgroundSaveLength = 256 * 1024;

// The document as it is being saved, for the messages of the save: the file a Save
// As or Save To writes (empty outside of a write: the document's own name).
QString& nameBeingSaved()
{
    static QString name;
    return name;
}
} // namespace

namespace {
// The bytes of the text's characters as they stand after the range was replaced by
// `length` characters (none of which carries bytes).
kit::CharacterBytes characterBytesAfterReplacing(const kit::CharacterBytes& bytes, kit::Range range, qsizetype length)
{
    kit::CharacterBytes moved;
    for (const auto& [at, held] : bytes) {
        if (at < range.location)
            moved.emplace_back(at, held);
        else if (at >= range.end())
            moved.emplace_back(at + length - range.length, held);
    }
    return moved;
}

// How far from the start a page's declaration is looked for (one byte a character finds
// it where it is in the text).
constexpr qsizetype DeclarationReach = 4096;

// The text of a copy that declares `name` in place of what its declaration names now
// (typing since the question may have moved or changed it); `replaced` gets the range
// replaced, and `length` the length put there (none when the text declares nothing).
QString declaringName(const QString& text, const QString& name, kit::Range* replaced, qsizetype* length)
{
    const kit::EncodingDeclaration found = kit::encodingDeclaration(text.left(DeclarationReach).toLatin1());
    *replaced = kit::Range(0, 0);
    *length = 0;
    if (found.position < 0 || found.name.isEmpty())
        return text;
    *replaced = kit::Range(found.position, found.name.size());
    *length = name.size();
    QString updated = text;
    updated.replace(replaced->location, replaced->length, name);
    return updated;
}
} // namespace

kit::CharacterBytes MyDocument::characterBytesToWrite(kit::StringEncoding encoding) const
{
    // The bytes are of the encoding they were read in.
    if (encoding != m_invalidBytesEncoding)
        return {};
    return m_textStorage->characterBytes(kit::Range(0, m_textStorage->length()));
}

void MyDocument::markFaultyCharacters()
{
    const kit::AttributeKey key = kit::characterBytesKey();
    if (m_textStorage->hasRunsFor(key))
        m_textStorage->setValueId(key, 0, kit::Range(0, m_textStorage->length()));
    m_faultyFileCharacterBytes.clear();
    if (!hasInvalidBytes())
        return;
    // Each replacement character read from bytes carries them from now on, through every edit.
    const QString& text = currentString();
    kit::CharacterBytes bytes;
    qsizetype at = text.indexOf(QChar(0xFFFD));
    for (qsizetype k = 0; at >= 0 && k < m_invalidBytes.size(); ++k, at = text.indexOf(QChar(0xFFFD), at + 1)) {
        if (!m_invalidBytes[k].isEmpty())
            bytes.emplace_back(at, m_invalidBytes[k]);
    }
    m_textStorage->setCharacterBytes(0, bytes);
    if (!m_faultyFileBytes.isEmpty())
        m_faultyFileCharacterBytes = std::move(bytes);
}

kit::Error MyDocument::encodingError(kit::StringEncoding encoding) const
{
    const QString name = nameBeingSaved().isEmpty() ? displayName() : nameBeingSaved();
    kit::Error error(KELErrorDomain, KELErrorCannotSaveInEncoding);
    error.userInfo()[kit::LocalizedDescriptionKey] =
        QStringLiteral("The document \"%1\" cannot be saved with encoding %2.").arg(name, encodingName(encoding));
    error.userInfo()[kit::LocalizedRecoverySuggestionKey] = syntaxTypeName() == QLatin1String("HTML")
        ? QStringLiteral("You can save the file with the UTF-8 encoding and include the following meta tag for browsers "
                         "to read:\n<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\n\nDo you "
                         "want to use the UTF8 encoding to save this file?")
        : QStringLiteral("Do you want to use the UTF-8 encoding to save this file instead?");
    error.setRecoveryOptions({QStringLiteral("Use UTF-8"), QStringLiteral("Cancel")});
    QPointer<MyDocument> self(const_cast<MyDocument*>(this));
    error.setRecoveryAttempter([self](int option) { return self && self->attemptRecoveryFromError(KELErrorCannotSaveInEncoding, option); });
    return error;
}

bool MyDocument::writeText(const QString& path, kit::StringEncoding encoding, kit::Error* error)
{
    std::optional<QByteArray> bytes = kit::encodeString(currentString(), encoding, false, error);
    if (!bytes)
        return false;
    return writeDataSafely(*bytes, path, error);
}

bool MyDocument::writeToURL(const QUrl& url, const QString& type, kit::Error* error)
{
    // A Replace All or Organize Tags still being made in steps is finished before
    // its text is written: a file never holds half of one.
    m_textStorage->finishPendingReplacements();
    const kit::StringEncoding encoding = encodingToSaveIn();
    setFileType(type);
    const QString path = url.toLocalFile();
    // The messages name the document being saved: the file a Save As or Save To writes.
    const bool elsewhere = m_currentOperation == kit::SaveOperation::SaveAs || m_currentOperation == kit::SaveOperation::SaveTo;
    const QString savedName = elsewhere && url.isLocalFile() ? QFileInfo(path).fileName() : displayName();
    nameBeingSaved() = savedName;
    const auto saved = qScopeGuard([] { nameBeingSaved().clear(); });
    if (m_currentOperation == kit::SaveOperation::Autosave) {
        // Side files are UTF-8 (any text fits) and are read back so.
        return writeText(path, kit::UTF8StringEncoding, error);
    }

    // The bytes are made before anything is written, so a text that does not
    // fit never touches the file.
    // Faulty bytes the file was read with are written back as they were, in the
    // encoding they were read in.
    const kit::CharacterBytes carried = characterBytesToWrite(encoding);
    std::optional<QByteArray> bytes;
    const std::optional<DeclarationEdit> copyEdit = std::exchange(m_declarationForCopy, std::nullopt);
    if (copyEdit && m_currentOperation == kit::SaveOperation::SaveTo) {
        // The copy declares the encoding it is in; the document's text stays as it is.
        kit::Range replaced;
        qsizetype length = 0;
        const QString updated = declaringName(currentString(), copyEdit->name, &replaced, &length);
        bytes = kit::encodeStringWithCharacterBytes(updated, encoding, m_byteOrderMark,
                                                    characterBytesAfterReplacing(carried, replaced, length));
    } else if (!carried.empty() && carried == m_faultyFileCharacterBytes && !m_faultyFileBytes.isEmpty()
        && kit::decodeStringLeniently(m_faultyFileBytes, encoding) == currentString())
        bytes = m_faultyFileBytes; // unchanged: the file as it was, shifts and all
    else
        bytes = kit::encodeStringWithCharacterBytes(currentString(), encoding, m_byteOrderMark, carried);
    if (bytes) {
        if (!writeDataSafely(*bytes, path, error))
            return false;
        m_encodingForSaving = encoding;
        if (m_currentOperation == kit::SaveOperation::Save || m_currentOperation == kit::SaveOperation::SaveAs) {
            m_byteOrderMark = kit::byteOrderMarkOfData(*bytes);
            noteFileContents(*bytes);
            if (!carried.empty()) {
                m_faultyFileBytes = *bytes;
                m_faultyFileCharacterBytes = carried;
            }
        }
        return true;
    }

    if (m_currentOperation == kit::SaveOperation::Autosave || (kit::Document::fileURL().isEmpty() && !m_isUserInitiatedSave)) {
        // A side file keeps the changes whatever the encoding.
        m_encodingForSaving = encoding;
        return writeText(path, kit::UTF8StringEncoding, error);
    }
    if (!kit::Document::fileURL().isEmpty()) {
        m_encodingForSaving = encoding;
        kit::setError(error, encodingError(encoding));
        return false;
    }

    kit::Alert alert;
    alert.setWindow(windowForSheet());
    alert.setMessageText(QStringLiteral("Cannot Save"));
    if (syntaxTypeName() == QLatin1String("HTML")) {
        alert.setInformativeText(
            QStringLiteral("The document \"%1\" contains characters that cannot be saved with the \"%2\" text encoding.  "
                           "You can save the file with the UTF-8 encoding and include the following meta tag for browsers "
                           "to read:\n<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\n\nDo you "
                           "want to use the UTF8 encoding to save this file?")
                .arg(savedName, encodingName(encoding)));
    } else {
        alert.setInformativeText(QStringLiteral("The document \"%1\" contains characters that cannot be saved with the "
                                                "\"%2\" text encoding.\n\nDo you want to use the UTF-8 encoding to save "
                                                "this file instead?")
                                     .arg(savedName, encodingName(encoding)));
    }
    alert.addButton(QStringLiteral("Use UTF-8"));
    alert.addButton(QStringLiteral("Cancel"));
    if (alert.runModal() == kit::Alert::FirstButtonReturn) {
        const bool written = writeText(path, kit::UTF8StringEncoding, error);
        m_encodingForSaving = kit::UTF8StringEncoding;
        return written;
    }
    m_encodingForSaving = encoding;
    kit::setError(error, kit::Error::userCancelled());
    return false;
}

kit::StringEncoding MyDocument::encodingToSaveIn() const
{
    kit::StringEncoding encoding = m_encodingForSaving;
    if (encoding == kit::NoEncoding)
        encoding = m_documentEncoding;
    if (encoding == kit::NoEncoding)
        encoding = suggestedDocumentEncoding();
    return encoding;
}

std::optional<kit::EncodingDeclaration> MyDocument::declarationToReconcile(kit::StringEncoding encoding) const
{
    // In UTF-16 and UTF-32 the byte-order mark tells browsers the encoding.
    switch (encoding) {
    case kit::UTF16StringEncoding:
    case kit::UTF16BigEndianStringEncoding:
    case kit::UTF16LittleEndianStringEncoding:
    case kit::UTF32StringEncoding:
    case kit::UTF32BigEndianStringEncoding:
    case kit::UTF32LittleEndianStringEncoding:
        return std::nullopt;
    default:
        break;
    }
    const kit::EncodingDeclaration declaration
        = kit::encodingDeclaration(m_textStorage->substring(kit::Range(0, qMin(DeclarationReach, m_textStorage->length()))).toLatin1());
    if (declaration.encoding == kit::NoEncoding || declaration.encoding == encoding)
        return std::nullopt;
    // Saved unedited in the encoding it was read in, the page's file keeps the bytes it
    // holds: nothing to ask (Save All reaches every open page, edited or not).
    if (!isDocumentEdited() && encoding == m_documentEncoding)
        return std::nullopt;
    // The encoding that reads every byte was taken because none was recognized: it
    // says nothing of what the page is in.
    if (m_encodingIsFallback && encoding == m_documentEncoding)
        return std::nullopt;
    if (m_keptDeclaration == qMakePair(declaration.name, encoding))
        return std::nullopt;
    return declaration;
}

int MyDocument::askAboutDeclaration(const kit::EncodingDeclaration& declaration, kit::StringEncoding encoding)
{
    kit::Alert alert;
    alert.setWindow(windowForSheet());
    alert.setMessageText(QStringLiteral("The document “%1” declares the encoding “%2”, but is being saved in %3.")
                             .arg(nameBeingSaved().isEmpty() ? displayName() : nameBeingSaved(), declaration.name,
                                  encodingName(encoding)));
    alert.setInformativeText(QStringLiteral("Browsers read a page in the encoding it declares: saved like this, its "
                                            "characters will look wrong. Do you want to change the declaration to “%1”?")
                                 .arg(kit::ianaCharsetName(encoding)));
    alert.addButton(QStringLiteral("Update Declaration"));
    alert.addButton(QStringLiteral("Keep Declaration"));
    alert.addButton(QStringLiteral("Cancel"));
    const int answer = alert.runModal();
    if (answer == kit::Alert::SecondButtonReturn)
        m_keptDeclaration = qMakePair(declaration.name, encoding);
    return answer;
}

bool MyDocument::prepareTextForWriting(const QUrl& url, const QString&, kit::SaveOperation operation, kit::Error* error)
{
    m_currentOperation = operation;
    m_declarationForCopy.reset();
    if (operation == kit::SaveOperation::Autosave)
        return true;
    // A Replace All still being made in steps is part of the text asked about.
    m_textStorage->finishPendingReplacements();
    const kit::StringEncoding encoding = encodingToSaveIn();
    const std::optional<kit::EncodingDeclaration> declaration = declarationToReconcile(encoding);
    if (!declaration)
        return true;
    // Bytes that read the same in the declared encoding (plain ASCII) are read right;
    // a text the encoding cannot hold is told of when it is written.
    const QString& text = currentString();
    const std::optional<QByteArray> bytes
        = kit::encodeStringWithCharacterBytes(text, encoding, m_byteOrderMark, characterBytesToWrite(encoding));
    if (!bytes || kit::decodeString(*bytes, declaration->encoding) == text)
        return true;
    // Named as the file being written (the document's own name for a Save).
    nameBeingSaved() = operation == kit::SaveOperation::Save || !url.isLocalFile() ? QString()
                                                                                   : QFileInfo(url.toLocalFile()).fileName();
    const auto named = qScopeGuard([] { nameBeingSaved().clear(); });
    return settleDeclaration(*declaration, encoding, operation, &m_declarationForCopy, error);
}

bool MyDocument::settleDeclaration(const kit::EncodingDeclaration& declaration, kit::StringEncoding encoding,
                                   kit::SaveOperation operation, std::optional<DeclarationEdit>* copyEdit,
                                   kit::Error* error)
{
    const int answer = askAboutDeclaration(declaration, encoding);
    if (answer == kit::Alert::SecondButtonReturn)
        return true;
    if (answer != kit::Alert::FirstButtonReturn) {
        kit::setError(error, kit::Error::userCancelled());
        return false;
    }
    const kit::Range name(declaration.position, declaration.name.size());
    const QString updatedName = kit::ianaCharsetName(encoding);
    if (operation == kit::SaveOperation::Save || operation == kit::SaveOperation::SaveAs) {
        // The document's own file: its text says what its file now holds. An undoable step
        // of its own, apart from the typing before it, counted before the save marks the
        // text it writes: the file and the text agree, and an undo makes the page edited.
        undoManager()->breakCoalescing();
        replaceCharactersInRange(name, updatedName);
        undoManager()->setActionName(QStringLiteral("Update Encoding Declaration"));
        undoManager()->breakCoalescing();
    } else if (copyEdit) {
        *copyEdit = DeclarationEdit{updatedName};
    }
    return true;
}

bool MyDocument::writeSafelyToURL(const QUrl& url, const QString& type, kit::SaveOperation operation, kit::Error* error)
{
    m_currentOperation = operation;
    return kit::Document::writeSafelyToURL(url, type, operation, error);
}

bool MyDocument::saveToURL(const QUrl& url, const QString& type, kit::SaveOperation operation, kit::Error* error)
{
    // A write of the file waits for the one under way: the later text is the one kept.
    while (operation != kit::SaveOperation::Autosave && m_saveUnderWay)
        finishSaveUnderWay();
    m_isUserInitiatedSave = operation != kit::SaveOperation::Autosave;
    QPointer<MyDocument> other;
    if (!mayReplaceOpenDocument(url, operation, &other)) {
        m_isUserInitiatedSave = false;
        m_encodingForSaving = kit::NoEncoding;
        kit::setError(error, kit::Error::userCancelled());
        return false;
    }
    const bool saved = kit::Document::saveToURL(url, type, operation, error);
    if (saved && other)
        other->closeWithWindowUpdate();
    completeSaveToURL(url, type, operation, saved);
    m_isUserInitiatedSave = false;
    return saved;
}

bool MyDocument::mayReplaceOpenDocument(const QUrl& url, kit::SaveOperation operation, QPointer<MyDocument>* other)
{
    if (operation == kit::SaveOperation::SaveAs && !url.isEmpty()) {
        if (kit::DocumentController* controller = kit::DocumentController::existingSharedDocumentController()) {
            auto* open = qobject_cast<MyDocument*>(controller->documentForURL(url));
            if (open && open != this)
                *other = open;
        }
    }
    if (!*other || !(*other)->isDocumentEdited())
        return true;
    // Replacing the file of an open document would throw away its edits: ask.
    kit::Alert alert;
    alert.setWindow(windowForSheet());
    alert.setMessageText(QStringLiteral("The document “%1” is open and has unsaved changes.").arg((*other)->displayName()));
    alert.setInformativeText(QStringLiteral("Saving here replaces its file and closes it; its unsaved changes will be lost."));
    alert.addButton(QStringLiteral("Replace"));
    alert.addButton(QStringLiteral("Cancel"));
    return alert.runModal() == kit::Alert::FirstButtonReturn;
}

void MyDocument::saveToChosenURL(const QUrl& url, kit::SaveOperation operation, std::function<void(kit::Document*, bool)> done)
{
    if (m_saveUnderWay) {
        // One save at a time: this one writes the text as it is once the other ended.
        QPointer<MyDocument> self(this);
        m_afterSave.append([self, url, operation, done = std::move(done)]() mutable {
            if (self)
                self->saveToChosenURL(url, operation, std::move(done));
            else if (done)
                done(nullptr, false);
        });
        return;
    }
    if (!url.isLocalFile() || !m_textStorage || m_textStorage->length() < s_backgroundSaveLength) {
        kit::Document::saveToChosenURL(url, operation, std::move(done));
        return;
    }
    QPointer<MyDocument> other;
    if (!mayReplaceOpenDocument(url, operation, &other)) {
        m_encodingForSaving = kit::NoEncoding;
        if (done)
            done(this, false);
        return;
    }
    saveInBackground(url, fileType(), operation, [other, done = std::move(done)](kit::Document* document, bool saved) {
        // The document whose file this one took goes (after the save, as in the window's turn).
        if (saved && other)
            other->closeWithWindowUpdate();
        if (done)
            done(document, saved);
    });
}

void MyDocument::saveInWindowTurn(const QUrl& url, kit::SaveOperation operation, std::function<void(kit::Document*, bool)> done)
{
    if (operation == kit::SaveOperation::Save)
        kit::Document::saveDocumentWithDelegate(std::move(done));
    else
        kit::Document::saveToChosenURL(url, operation, std::move(done));
}

void MyDocument::completeSaveToURL(const QUrl& url, const QString&, kit::SaveOperation operation, bool success)
{
    m_knownSyntaxType.reset(); // what was written may read as another kind
    if (success && (operation == kit::SaveOperation::Save || operation == kit::SaveOperation::SaveAs)) {
        ++m_savesFinished;
        // Only a save of the document's own file carries the new encoding to disk.
        m_hasUnsavedEncodingChange = false;
        if (m_encodingForSaving != kit::NoEncoding)
            m_documentEncoding = m_encodingForSaving;
        updateFilePrefsWithDocumentEncoding(m_documentEncoding);
        updateCodeFoldingPrefs();
        if (operation == kit::SaveOperation::SaveAs) {
            QPointer<MyDocument> self(this);
            kit::performOnNextTurn(this, [self, url] {
                if (self)
                    self->setFileURLIfOpen(url);
            });
            if (kit::DocumentController* controller = kit::DocumentController::existingSharedDocumentController())
                controller->noteNewRecentDocument(this);
        }
    }
    m_encodingForSaving = kit::NoEncoding;
    noteEditedStateMayHaveChanged();
    // Saving shows only as a title without its mark: a reader says it.
    if (success && operation != kit::SaveOperation::Autosave)
        kit::announceStatus(m_textView, tr("%1 saved").arg(url.isLocalFile() ? QFileInfo(url.toLocalFile()).fileName() : displayName()));
}

namespace {
std::function<void(MyDocument::SaveWorkerPoint)> s_saveWorkerPause;
} // namespace

qsizetype MyDocument::setBackgroundSaveLengthForTesting(qsizetype length)
{
    return std::exchange(s_backgroundSaveLength, length);
}

void MyDocument::setSaveWorkerPauseForTesting(std::function<void(SaveWorkerPoint)> pause)
{
    s_saveWorkerPause = std::move(pause);
}

struct MyDocument::BackgroundSave {
    // Taken in the window's turn when the save starts.
    QUrl url;
    QString type;
    kit::SaveOperation operation = kit::SaveOperation::Save;
    kit::StringEncoding encoding = kit::NoEncoding;
    std::shared_ptr<const kit::Document::ChangeMark> mark; // the text being written
    bool keepsBytes = false; // the file's faulty bytes are kept to be written back
    std::function<void(kit::Document*, bool)> done;
    std::optional<DeclarationEdit> declarationEdit; // Save To with the declaration updated
    bool started = false; // the text taken and handed to the worker
    bool taken = false;
    // Made by the worker.
    QMutex mutex;
    QWaitCondition ended;
    bool finished = false;
    bool needsWindow = false; // a question to ask first, in the window's turn
    bool unencodable = false; // ... that the text does not fit the encoding
    bool written = false;
    kit::Error error;
    QByteArray byteOrderMark;
    QByteArray fingerprint;
    QByteArray bytes;
    kit::CharacterBytes characterBytes; // what the faulty bytes kept carry, with keepsBytes
    // The notes of the finished write, removed once the side file is let go of.
    QStringList heldNotes;
};

void MyDocument::afterSaveUnderWay(std::function<void()> then)
{
    if (!m_saveUnderWay) {
        then();
        return;
    }
    m_afterSave.append(std::move(then));
}

void MyDocument::saveInBackground(const QUrl& url, const QString& type, kit::SaveOperation operation,
                                  std::function<void(kit::Document*, bool)> done, bool confirmed,
                                  std::optional<DeclarationEdit> declarationEdit)
{
    if (!confirmed) {
        kit::Error error;
        bool saved = false;
        if (!confirmWriting(url, &saved, &error)) {
            if (!saved && !error.isNull() && !error.isUserCancelled()) {
                if (presentError(error)) {
                    saveInWindowTurn(url, operation, std::move(done));
                    return;
                }
            }
            if (!saved)
                m_encodingForSaving = kit::NoEncoding;
            if (done)
                done(this, saved);
            return;
        }
    }
    auto save = std::make_shared<BackgroundSave>();
    save->url = url;
    save->type = type;
    save->operation = operation;
    save->encoding = encodingToSaveIn();
    save->done = std::move(done);
    save->declarationEdit = std::move(declarationEdit);
    m_saveUnderWay = save;
    // The worker is given a copy of the text made in memory made ready on another
    // thread, not the storage's own buffer: a key typed while the worker read that
    // would copy the whole text in the window's turn, every page of it new. The text
    // is taken once the memory is there (keys typed until then are saved with it).
    const qsizetype roomLength = m_textStorage->copyRoomLength();
    QPointer<MyDocument> self(this);
    QThreadPool::globalInstance()->start([self, save, roomLength] {
        auto room = std::make_shared<QString>(kit::TextStorage::roomForCopy(roomLength));
        if (QObject* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, [self, save, room] {
                if (self && !save->started && self->m_saveUnderWay == save)
                    self->startSaveWorker(save, std::move(*room));
            }, Qt::QueuedConnection);
    });
}

void MyDocument::startSaveWorker(const std::shared_ptr<BackgroundSave>& save, QString room)
{
    save->started = true;
    const kit::SaveOperation operation = save->operation;
    const std::optional<DeclarationEdit> declarationEdit = save->declarationEdit;
    // A Replace All or Organize Tags still being made in steps is finished first:
    // a file never holds half of one.
    m_textStorage->finishPendingReplacements();
    // Typing from now on is a step of its own, as after a save in the window's turn: an
    // undo stops at the text the file is to hold.
    undoManager()->breakCoalescing();
    save->mark = markChanges();
    kit::CharacterBytes carried = characterBytesToWrite(save->encoding);
    save->keepsBytes = !carried.empty()
        && (operation == kit::SaveOperation::Save || operation == kit::SaveOperation::SaveAs);
    const QByteArray faulty = carried.empty() || carried != m_faultyFileCharacterBytes || declarationEdit ? QByteArray()
                                                                                                    : m_faultyFileBytes;
    if (save->keepsBytes)
        save->characterBytes = carried;
    kit::TextStorage::SharedSnapshot snapshot;
    if (m_textStorage->copyTextInto(room))
        snapshot.buffer = std::move(room);
    else
        snapshot = m_textStorage->sharedSnapshot(); // shared only when the room is short or missing
    QPointer<MyDocument> self(this);
    if (s_saveWorkerPause)
        s_saveWorkerPause(SaveWorkerPoint::Started);
    QThreadPool::globalInstance()->start([self, save, snapshot = std::move(snapshot), carried = std::move(carried), faulty,
                                          declaration = declarationEdit ? std::nullopt : declarationToReconcile(save->encoding),
                                          declarationEdit, mark = m_byteOrderMark, path = save->url.toLocalFile(),
                                          pause = s_saveWorkerPause]() mutable {
        auto reach = [&pause](SaveWorkerPoint point) {
            if (pause)
                pause(point);
        };
        reach(SaveWorkerPoint::Encoding);
        // The text is encoded from the two sides of the storage's typing gap, not from
        // a joined copy; it is joined only to be compared with (a page read with faulty
        // bytes, a declaration of another encoding) or to change its declaration.
        QString text;
        auto joined = [&]() -> const QString& {
            if (text.isNull())
                text = snapshot.joined();
            return text;
        };
        const QStringView buffer(snapshot.buffer);
        const qsizetype gapEnd = snapshot.gapStart + snapshot.gapLength;
        const QStringView before = snapshot.gapLength > 0 ? buffer.first(snapshot.gapStart) : buffer;
        const QStringView after = snapshot.gapLength > 0 ? buffer.sliced(gapEnd) : QStringView();
        std::optional<QByteArray> bytes;
        if (declarationEdit) {
            // Save To of a page whose declaration the user chose to update: the copy
            // declares the encoding it is in, the document's text stays as it is.
            kit::Range replaced;
            qsizetype length = 0;
            const QString updated = declaringName(joined(), declarationEdit->name, &replaced, &length);
            bytes = kit::encodeStringWithCharacterBytes(updated, save->encoding, mark,
                                                        characterBytesAfterReplacing(carried, replaced, length));
        } else if (!faulty.isEmpty() && kit::decodeStringLeniently(faulty, save->encoding) == joined()) {
            bytes = faulty; // unchanged: the file as it was, shifts and all
        } else if (!carried.empty()) {
            bytes = kit::encodeStringWithCharacterBytes(joined(), save->encoding, mark, carried);
        } else {
            bytes = kit::encodeStringPartsKeepingInvalidBytes(before, after, save->encoding, mark, {});
        }
        // Characters the encoding lacks, or a declaration browsers would misread the
        // bytes by: the user is asked, in the window's turn.
        const bool unencodable = !bytes;
        const bool needsWindow = unencodable || (declaration && kit::decodeString(*bytes, declaration->encoding) != joined());
        text = QString();
        snapshot = {};
        kit::Error error;
        bool written = false;
        QByteArray fingerprint;
        QStringList heldNotes;
        reach(SaveWorkerPoint::Writing);
        if (!needsWindow) {
            kit::heldSaveNotesOfThisThread() = &heldNotes;
            written = writeDataSafely(*bytes, path, &error);
            kit::heldSaveNotesOfThisThread() = nullptr;
            if (written)
                fingerprint = Document::fingerprint(*bytes);
        }
        {
            QMutexLocker lock(&save->mutex);
            save->needsWindow = needsWindow;
            save->unencodable = unencodable;
            save->written = written;
            save->error = error;
            save->heldNotes = heldNotes;
            if (written) {
                save->byteOrderMark = kit::byteOrderMarkOfData(*bytes);
                save->fingerprint = fingerprint;
                if (save->keepsBytes)
                    save->bytes = *bytes;
            }
            save->finished = true;
            save->ended.wakeAll();
        }
        reach(SaveWorkerPoint::Reporting);
        if (QObject* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, [self, save] {
                if (self)
                    self->backgroundSaveEnded(save);
            }, Qt::QueuedConnection);
        reach(SaveWorkerPoint::Reported);
    });
}

void MyDocument::finishSaveUnderWay()
{
    const std::shared_ptr<BackgroundSave> save = m_saveUnderWay;
    if (!save)
        return;
    if (!save->started)
        startSaveWorker(save, QString());
    {
        QMutexLocker lock(&save->mutex);
        while (!save->finished)
            save->ended.wait(&save->mutex);
    }
    backgroundSaveEnded(save);
}

void MyDocument::askAboutDeclarationAndSave(const std::shared_ptr<BackgroundSave>& save,
                                            std::function<void(kit::Document*, bool)> done)
{
    const kit::SaveOperation operation = save->operation;
    // Asked of the text as it is now: typing since may have moved or changed the declaration.
    const std::optional<kit::EncodingDeclaration> declaration = declarationToReconcile(save->encoding);
    if (!declaration) {
        saveInBackground(save->url, save->type, operation, std::move(done), true);
        return;
    }
    // Named as the file being written (the document's own name for a Save).
    nameBeingSaved() = operation == kit::SaveOperation::Save ? QString() : QFileInfo(save->url.toLocalFile()).fileName();
    std::optional<DeclarationEdit> copyEdit;
    kit::Error error;
    const bool goesOn = settleDeclaration(*declaration, save->encoding, operation, &copyEdit, &error);
    nameBeingSaved().clear();
    if (!goesOn) {
        completeSaveToURL(save->url, save->type, operation, false);
        if (done)
            done(this, false);
        return;
    }
    // The save starts again: it marks the text as it is after the declaration's change.
    saveInBackground(save->url, save->type, operation, std::move(done), true, std::move(copyEdit));
}

void MyDocument::backgroundSaveEnded(const std::shared_ptr<BackgroundSave>& save)
{
    if (save->taken)
        return;
    save->taken = true;
    if (m_saveUnderWay == save)
        m_saveUnderWay.reset();
    std::function<void(kit::Document*, bool)> done = std::move(save->done);
    const kit::SaveOperation operation = save->operation;
    const bool ownFile = operation == kit::SaveOperation::Save || operation == kit::SaveOperation::SaveAs;
    // Until the side file is let go of (below), a kill leaves the save's note, by
    // which the next start knows the file is newer than the side file.
    const auto releaseNotes = qScopeGuard([notes = std::move(save->heldNotes)] {
        for (const QString& note : notes)
            kit::FileRecovery::noteSaveFinished(note);
    });
    if (m_documentClosed) {
        if (done)
            done(this, save->written);
    } else if (save->needsWindow && !save->unencodable) {
        // The question is asked here; the file is still written on a worker.
        askAboutDeclarationAndSave(save, std::move(done));
    } else if (save->needsWindow) {
        saveInWindowTurn(save->url, operation, std::move(done));
    } else if (save->written) {
        m_encodingForSaving = save->encoding;
        if (ownFile) {
            m_byteOrderMark = save->byteOrderMark;
            noteFileFingerprint(save->fingerprint);
            if (save->keepsBytes) {
                m_faultyFileBytes = save->bytes;
                m_faultyFileCharacterBytes = save->characterBytes;
            }
        }
        noteWritten(save->url, save->type, operation, save->mark);
        completeSaveToURL(save->url, save->type, operation, true);
        if (done)
            done(this, true);
    } else {
        completeSaveToURL(save->url, save->type, operation, false);
        bool saved = false;
        if (!save->error.isNull() && !save->error.isUserCancelled() && presentError(save->error)) {
            // A recovery is what the user chose to save with.
            kit::Error again;
            saved = saveToURL(save->url, save->type, operation, &again);
            if (!saved && !again.isNull() && !again.isUserCancelled())
                presentError(again);
        }
        if (done)
            done(this, saved);
    }
    QPointer<MyDocument> self(this);
    while (self && !m_saveUnderWay && !m_afterSave.isEmpty())
        m_afterSave.takeFirst()();
}

void MyDocument::saveDocumentWithDelegate(std::function<void(kit::Document*, bool)> done)
{
    if (m_saveUnderWay) {
        // One save at a time: this one writes the text as it is once the other ended.
        QPointer<MyDocument> self(this);
        m_afterSave.append([self, done = std::move(done)]() mutable {
            if (self)
                self->saveDocumentWithDelegate(std::move(done));
            else if (done)
                done(nullptr, false);
        });
        return;
    }
    if (!kit::Document::fileURL().isEmpty() && showComponentLibraryWarning() && isDocumentEdited()) {
        kit::Alert alert;
        alert.setWindow(windowForSheet());
        alert.setMessageText(QStringLiteral("Are you sure that you want to save changes to the Component Library file \"%1\"?").arg(displayName()));
        alert.setInformativeText(QStringLiteral("Making changes to this file may cause components to stop functioning correctly on your web pages."));
        alert.addButton(QStringLiteral("Save"));
        alert.addButton(QStringLiteral("Cancel"));
        if (alert.runModal() != kit::Alert::FirstButtonReturn) {
            if (done)
                done(this, false);
            return;
        }
        setShowComponentLibraryWarning(false);
    }
    if (!kit::Document::fileURL().isEmpty() && m_textStorage && m_textStorage->length() >= s_backgroundSaveLength) {
        saveInBackground(kit::Document::fileURL(), fileType(), kit::SaveOperation::Save, std::move(done));
        return;
    }
    kit::Document::saveDocumentWithDelegate(std::move(done));
}

bool MyDocument::checkAutosavingSafety(kit::Error* error)
{
    if (!showComponentLibraryWarning())
        return true;
    kit::Error locked(KELErrorDomain, KELErrorComponentLibraryLocked);
    locked.userInfo()[kit::LocalizedDescriptionKey] =
        QStringLiteral("Are you sure that you want to unlock the Component Library file \"%1\"?").arg(displayName());
    locked.userInfo()[kit::LocalizedRecoverySuggestionKey] =
        QStringLiteral("Making changes to this file may cause components to stop functioning correctly on your web pages.");
    locked.setRecoveryOptions({QStringLiteral("Unlock"), QStringLiteral("Cancel")});
    QPointer<MyDocument> self(this);
    locked.setRecoveryAttempter([self](int option) { return self && self->attemptRecoveryFromError(KELErrorComponentLibraryLocked, option); });
    kit::setError(error, locked);
    return false;
}

bool MyDocument::attemptRecoveryFromError(int code, int optionIndex)
{
    bool recovered = false;
    if (code == KELErrorCannotSaveInEncoding && optionIndex == 0) {
        setDocumentEncoding(kit::UTF8StringEncoding);
        updateFilePrefsWithDocumentEncoding(kit::UTF8StringEncoding);
        recovered = true;
    } else if (code == KELErrorComponentLibraryLocked && optionIndex == 0) {
        setShowComponentLibraryWarning(false);
        recovered = true;
    }
    if (recovered) {
        QPointer<MyDocument> self(this);
        kit::performOnNextTurn(this, [self] {
            if (self)
                self->autosaveAfterError();
        });
    }
    return recovered;
}

void MyDocument::autosaveAfterError()
{
    QPointer<MyDocument> self(this);
    autosaveWithImplicitCancellability(false, [self](const kit::Error& error) {
        if (error.isNull() || error.isUserCancelled() || !self)
            return;
        kit::performOnNextTurn(self, [self, error] {
            if (self)
                self->presentError(error);
        });
    });
}

bool MyDocument::prepareSavePanel(QFileDialog& panel)
{
    if (kit::Document::fileURL().isEmpty())
        panel.selectFile(QStringLiteral("Untitled.") + fileNameExtensionForType(fileType(), kit::SaveOperation::SaveAs));
    else if (!filePath().isEmpty())
        // The file's own name, whatever name the document shows (an external editor's
        // client may show its own address for it).
        panel.selectFile(QFileInfo(filePath()).fileName());
    m_encodingForSaving = m_documentEncoding != kit::NoEncoding ? m_documentEncoding : suggestedDocumentEncoding();
    if (auto* grid = qobject_cast<QGridLayout*>(panel.layout())) {
        auto* label = new QLabel(QStringLiteral("Text Encoding:"), &panel);
        auto* popUp = new KELEncodingPopUpButtonCell(false, m_encodingForSaving, &panel);
        label->setBuddy(popUp);
        const int row = grid->rowCount();
        grid->addWidget(label, row, 0);
        grid->addWidget(popUp, row, 1, 1, grid->columnCount() - 1);
        QPointer<MyDocument> self(this);
        QObject::connect(popUp, &QComboBox::currentIndexChanged, &panel, [self, popUp] {
            if (self && popUp->selectedEncoding() != kit::NoEncoding)
                self->setEncodingForSaving(popUp->selectedEncoding());
        });
    }
    return true;
}

QString MyDocument::fileNameExtensionForType(const QString&, kit::SaveOperation) const
{
    const QString extension = QFileInfo(filePath()).suffix();
    if (!extension.isEmpty())
        return extension;
    const QString fallback = kit::UserDefaults::standard().stringValue(KELDefaultFileExtensionKey);
    return fallback.isEmpty() ? QStringLiteral("html") : fallback;
}

bool MyDocument::isDocumentEdited() const
{
    return kit::Document::isDocumentEdited() || m_hasUnsavedEncodingChange;
}

bool MyDocument::hasUnautosavedChanges() const
{
    return m_hasUnsavedEncodingChange || kit::Document::hasUnautosavedChanges();
}

kit::Document::SideFileContents MyDocument::sideFileContents()
{
    // The write shares the storage's buffer and joins the text around the typing gap
    // on its own thread: the window does not copy a large page (38 MB for 19 MB) each
    // time the side file is written. The buffer goes once the text is encoded.
    // A batch still being made in steps is finished first: a side file never holds half of it.
    m_textStorage->finishPendingReplacements();
    return [snapshot = m_textStorage->sharedSnapshot()](kit::Error* error) mutable {
        QString text = snapshot.joined();
        snapshot = {};
        // A lone surrogate (half a pasted character) must not cost the rest of the text.
        return kit::encodeString(text, kit::UTF8StringEncoding, true, error);
    };
}

qsizetype MyDocument::sideFileCopyLength() const
{
    return m_textStorage ? m_textStorage->copyRoomLength() : 0;
}

kit::Document::SideFileContents MyDocument::sideFileContentsCopiedInto(QString room)
{
    m_textStorage->finishPendingReplacements();
    if (!m_textStorage->copyTextInto(room))
        return sideFileContents();
    return [text = std::move(room)](kit::Error* error) {
        return kit::encodeString(text, kit::UTF8StringEncoding, true, error);
    };
}

bool MyDocument::isChangeUnderWay() const
{
    return m_textStorage && m_textStorage->hasPendingReplacements();
}

void MyDocument::editedStateDidChange()
{
    const bool edited = isDocumentEdited();
    if (edited == m_isEdited)
        return;
    m_isEdited = edited;
    kit::NotificationCenter::defaultCenter().post(KELDocumentEditedStateDidChangeNotification, this);
}

// ---------------------------------------------------------------- component library files

bool MyDocument::showComponentLibraryWarning() const
{
    return m_showComponentLibraryWarning && !g_suppressComponentLibraryWarning;
}

void MyDocument::setShowComponentLibraryWarning(bool show)
{
    m_showComponentLibraryWarning = show;
    if (!show)
        g_suppressComponentLibraryWarning = true;
}

// ---------------------------------------------------------------- outside changes

void MyDocument::checkForExternalFileChanges()
{
    QPointer<MyDocument> self(this);
    kit::performOnNextTurn(this, [self] {
        if (self)
            self->checkForExternalFileChangesAfterDelay();
    });
}

QDateTime MyDocument::lastModifiedDateFromFileSystem() const
{
    return modificationDateOnDisk(kit::Document::fileURL());
}

void MyDocument::updateLastModifiedDateFromFileSystem()
{
    setLastModifiedDate(lastModifiedDateFromFileSystem());
}

void MyDocument::checkForExternalFileChangesAfterDelay()
{
    if (m_documentClosed)
        return;
    const QDateTime onDisk = lastModifiedDateFromFileSystem();
    const QDateTime seen = lastModifiedDate();
    // A later date, or a copy that kept its date and size but not its bytes.
    const bool changed = onDisk.isValid() && seen.isValid() && (onDisk > seen || fileContentsChangedOnDisk());
    if (changed && !QApplication::activeModalWidget()) {
        // Remember the date first: a revert that fails must not ask again and again. An
        // unedited page is read again at once, and the read brings its fingerprint.
        const bool edited = isDocumentEdited();
        setReadingOwnFile(!edited);
        setLastModifiedDate(onDisk);
        // The file is read again on a worker: a large page does not hold the window.
        if (!edited || askKeepOrRevert())
            revertToSavedInBackground();
        else
            keepCurrentVersion();
    }
    if (!onDisk.isValid() && seen.isValid() && !QFileInfo::exists(filePath()) && !QApplication::activeModalWidget()) {
        // The file went away (moved or deleted by another program): the text is
        // now only here, so say so and let closing ask before it is lost.
        setLastModifiedDate(QDateTime());
        if (!isDocumentEdited())
            updateChangeCount(kit::ChangeType::Done);
        kit::Alert alert;
        alert.setWindow(windowForSheet());
        alert.setMessageText(QStringLiteral("The file of the document “%1” has been moved or deleted.").arg(displayName()));
        alert.setInformativeText(QStringLiteral("Its text is still open here. Save the document to write the file again."));
        alert.addButton(QStringLiteral("OK"));
        alert.runModal();
        return;
    }
    setLastModifiedDate(onDisk);
}

// ---------------------------------------------------------------- file and closing

void MyDocument::setFileURL(const QUrl& url)
{
    const QUrl oldURL = kit::Document::fileURL();
    const bool changed = url != oldURL;
    const QString oldType = m_viewLoaded ? syntaxTypeName() : QString();
    kit::Document::setFileURL(url);
    if (!changed)
        return;
    // A new extension may mean another language.
    if (m_viewLoaded && coloringManager() && syntaxTypeName() != oldType)
        coloringManager()->recolorAllTags();
    if (oldURL.isEmpty() && !url.isEmpty())
        updateCurrentSequenceNumber();
    if (m_viewLoaded && m_windowController && m_windowController->isProjectWindow() && !oldURL.isEmpty()
        && oldURL.adjusted(QUrl::NormalizePathSegments) != url.adjusted(QUrl::NormalizePathSegments)) {
        m_windowController->setNeedsDirectoryUpdate();
        QPointer<MyDocument> self(this);
        kit::performOnNextTurn(this, [self] {
            if (self)
                self->moveDocumentToCorrectWindowController();
        });
    }
    updateLastModifiedDateFromFileSystem();
    kit::NotificationCenter::defaultCenter().post(KELDocumentFileURLDidChangeNotification, this);
}

void MyDocument::setFileURLIfOpen(const QUrl& url)
{
    if (!m_documentClosed)
        setFileURL(url);
}

void MyDocument::setAutosavedContentsFileURL(const QUrl& url)
{
    // Side files are written every few seconds of typing, mostly to the same place.
    const bool changed = url != autosavedContentsFileURL();
    kit::Document::setAutosavedContentsFileURL(url);
    if (!changed)
        return;
    if (m_windowController && !url.isEmpty())
        m_windowController->addAutosaveURL(url);
    kit::NotificationCenter::defaultCenter().post(KELDocumentAutosaveURLDidChangeNotification, this);
}

void MyDocument::closeWithWindowUpdate()
{
    for (kit::WindowController* controller : windowControllers()) {
        if (auto* window = qobject_cast<DocumentWindowController*>(controller))
            window->removeDocument(this);
    }
    if (m_windowController)
        m_windowController->removeDocument(this);
    kit::NotificationCenter::defaultCenter().post(KELDocumentDidCloseWithWindowUpdateNotification, this);
    close();
}

void MyDocument::close()
{
    if (m_documentClosed)
        return;
    cleanupDoc();
    m_documentClosed = true;
    QList<DocumentWindowController*> windows;
    for (kit::WindowController* controller : windowControllers()) {
        if (auto* window = qobject_cast<DocumentWindowController*>(controller))
            windows << window;
    }
    if (m_windowController && !windows.contains(m_windowController.data()))
        windows << m_windowController.data();
    for (DocumentWindowController* window : windows) {
        // A window that is closing lets go of its documents itself.
        if (window->isClosingWindow())
            window->removeDocumentForHardClose(this);
        else
            window->removeDocument(this);
        removeWindowController(window);
    }
    m_windowController = nullptr;
    if (editorHooks().willCloseEditor && m_viewLoaded)
        editorHooks().willCloseEditor(this);
    const bool wasUntitled = kit::Document::fileURL().isEmpty();
    kit::Document::close();
    tearDownEditor();
    if (wasUntitled)
        updateCurrentSequenceNumber();
}

void MyDocument::invalidateRestorableState()
{
    kit::Document::invalidateRestorableState();
    kit::NotificationCenter::defaultCenter().post(KELDocumentDidInvalidateRestorableStateNotification, this);
}
