#include "kit/document/Document.h"
#include "kit/text/TextStorage.h"
#include "kit/document/SaveNotes.h"

#include "kit/Alert.h"
#include "kit/FileErrors.h"
#include "kit/FreedMemory.h"
#include "kit/Log.h"
#include "kit/UndoManager.h"
#include "kit/document/DocumentController.h"
#include "kit/document/FileRecovery.h"
#include "kit/document/WindowController.h"

#include <QApplication>
#include <QDir>
#include <QMutex>
#include <QMutexLocker>
#include <QThreadPool>
#include <QTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHashFunctions>
#include <QSaveFile>
#include <QTemporaryFile>
#include <QStandardPaths>
#include <QRandomGenerator>
#include <QUuid>
#include <QScopeGuard>
#include <QWidget>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace kit {

namespace {
Document::SavePanelResponder& savePanelResponder()
{
    static Document::SavePanelResponder responder;
    return responder;
}

int& sideFileIdle()
{
    static int ms = 1000;
    return ms;
}

int& sideFileLongest()
{
    static int ms = 3000;
    return ms;
}

// Side files after edits are written one at a time, off the main thread.
QThreadPool* sideFilePool()
{
    static QPointer<QThreadPool> pool;
    if (!pool) {
        pool = new QThreadPool(QCoreApplication::instance());
        pool->setMaxThreadCount(1);
    }
    return pool;
}
} // namespace

// Shared by a document and the side-file writes it started; a write takes the
// lock, so a slower, older write never replaces a newer side file, and none is
// made once the document has let go of its side file.
struct Document::SideFileState {
    QMutex mutex;
    quint64 written = 0; // the newest change the side file holds
    quint64 discarded = 0; // changes up to this one are not to be written any more
};

namespace {
// Writes the side file for the change unless it holds a newer one or was let go
// of; *written tells whether it was written. The bytes (the text, then the record
// of what it holds) go to a temporary named after the side file first; only the
// rename that puts them in place holds the lock. A temporary left by a kill is
// found by the next start from its name, and taken when whole.
bool writeSideFile(QMutex& mutex, quint64& writtenGeneration, const quint64& discarded, quint64 generation,
                   const QString& path, const Document::SideFileContents& contents,
                   FileRecovery::SideFileRecord record, Error* error, bool* written)
{
    *written = false;
    auto stale = [&] { return generation <= writtenGeneration || generation <= discarded; };
    {
        QMutexLocker lock(&mutex);
        if (stale())
            return true;
    }
    const std::optional<QByteArray> text = contents(error);
    if (!text)
        return false;
    record.sequence = generation;
    record.owner = FileRecovery::processTag();
    const QByteArray data = FileRecovery::sideFileBytes(*text, record);
    const QString folder = QFileInfo(path).absolutePath();
    auto failed = [&](const QString& reason) {
        setError(error, Error::withDescription(ErrorDomainCocoa, FileWriteUnknownError,
                                               QStringLiteral("The unsaved changes could not be kept in “%1”: %2")
                                                   .arg(path, reason)));
        return false;
    };
    QDir().mkpath(folder);
    QByteArray temporary = QFile::encodeName(FileRecovery::sideFileTemporaryTemplate(path));
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return failed(QString::fromLocal8Bit(std::strerror(errno)));
    const bool whole = writeAllBytes(fd, data.constData(), data.size()) && ::fsync(fd) == 0;
    const int writeErrno = errno;
    ::close(fd);
    if (!whole) {
        ::unlink(temporary.constData());
        return failed(QString::fromLocal8Bit(std::strerror(writeErrno)));
    }
    QMutexLocker lock(&mutex);
    if (stale()) {
        ::unlink(temporary.constData());
        return true;
    }
    if (::rename(temporary.constData(), QFile::encodeName(path).constData()) != 0) {
        const int renameErrno = errno;
        ::unlink(temporary.constData());
        return failed(QString::fromLocal8Bit(std::strerror(renameErrno)));
    }
    writtenGeneration = generation;
    *written = true;
    return true;
}
} // namespace

Document::Document(QObject* parent) : QObject(parent), m_sideFile(std::make_shared<SideFileState>())
{
    m_marks.push_back(m_savedMark);
}

Document::~Document()
{
    setSideFileFailing(false);
    if (DocumentController* controller = DocumentController::existingSharedDocumentController())
        controller->forgetDocument(this);
    giveBackFreedMemorySoon();
}

void Document::setFileURL(const QUrl& url)
{
    if (url == m_fileURL)
        return;
    m_fileURL = url;
    Q_EMIT fileURLChanged();
    invalidateRestorableState();
}

QString Document::filePath() const
{
    return m_fileURL.isLocalFile() ? m_fileURL.toLocalFile() : QString();
}

QString Document::displayName() const
{
    const QString path = filePath();
    if (path.isEmpty())
        return QStringLiteral("Untitled");
    return QFileInfo(path).fileName();
}

QDateTime Document::modificationDateOnDisk(const QUrl& url)
{
    if (!url.isLocalFile())
        return {};
    QFileInfo info(url.toLocalFile());
    if (!info.exists())
        return {};
    return info.lastModified();
}

void Document::setFileModificationDate(const QDateTime& date)
{
    m_fileModificationDate = date;
    const QString path = filePath();
    const QFileInfo info(path);
    m_fileSize = date.isValid() && info.isFile() ? info.size() : -1;
    const FileIdentity now = date.isValid() ? fileIdentity(path) : FileIdentity();
    if (!now.valid) {
        m_fileIdentity = FileIdentity();
        m_fileFingerprint.clear();
        m_pendingFingerprint.clear();
        return;
    }
    if (!m_pendingFingerprint.isEmpty()) {
        m_fileFingerprint = m_pendingFingerprint;
        m_pendingFingerprint.clear();
    } else if (m_readingOwnFile) {
        m_fileFingerprint.clear(); // the read under way brings it
    } else if ((!(now == m_fileIdentity) || m_fileFingerprint.isEmpty()) && now.size <= maximumFileSize()) {
        // Seen anew without its bytes in hand (a change accepted as it is). A file
        // too large to open is never read for it: the read is refused before.
        m_fileFingerprint = fingerprintOfFile(path).value_or(QByteArray());
    } else if (now.size > maximumFileSize()) {
        m_fileFingerprint.clear();
    }
    m_fileIdentity = now;
    m_fileIdentityRacy = isRecent(now);
}

bool Document::isRecent(const FileIdentity& identity)
{
    // File times move in clock ticks of a few milliseconds: a change made in the
    // same tick as the one seen leaves every time as it was. Until the file is
    // older than that, only its bytes tell.
    const qint64 now = QDateTime::currentMSecsSinceEpoch() * 1000000;
    return identity.changedNanoseconds > now - qint64(2000) * 1000000;
}

void Document::noteFileContents(const QByteArray& data)
{
    m_pendingFingerprint = fingerprint(data);
}

bool Document::fileChangedOnDisk() const
{
    const QDateTime onDisk = modificationDateOnDisk(m_fileURL);
    return onDisk.isValid() && m_fileModificationDate.isValid() && onDisk > m_fileModificationDate;
}

bool Document::fileContentsChangedOnDisk() const
{
    if (!m_fileModificationDate.isValid() || !m_fileIdentity.valid)
        return false;
    const QString path = filePath();
    const FileIdentity now = fileIdentity(path);
    if (!now.valid)
        return false;
    if (now == m_fileIdentity) {
        if (!m_fileIdentityRacy || m_fileFingerprint.isEmpty())
            return false;
        const std::optional<QByteArray> onDisk = fingerprintOfFile(path);
        if (onDisk && *onDisk == m_fileFingerprint) {
            m_fileIdentityRacy = isRecent(now);
            return false;
        }
        return true;
    }
    if (now.size != m_fileIdentity.size || now.modifiedNanoseconds != m_fileIdentity.modifiedNanoseconds)
        return true;
    // Same date and size, but another file or touched since: only the bytes tell
    // a copy that kept the date from a change of owner or permissions.
    const std::optional<QByteArray> onDisk = fingerprintOfFile(path);
    return !onDisk || m_fileFingerprint.isEmpty() || *onDisk != m_fileFingerprint;
}

Document::FileIdentity Document::fileIdentity(const QString& path)
{
    FileIdentity identity;
    struct stat info;
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return identity;
    identity.valid = true;
    identity.size = qint64(info.st_size);
    identity.modifiedNanoseconds = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    identity.changedNanoseconds = qint64(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
    identity.device = quint64(info.st_dev);
    identity.inode = quint64(info.st_ino);
    return identity;
}

QByteArray Document::fingerprint(const QByteArray& data)
{
    // Stable across processes: side files record the fingerprint of the file
    // their text was based on, compared at the next start.
    return contentHash(data);
}

std::optional<QByteArray> Document::fingerprintOfFile(const QString& path)
{
    return contentHashOfFile(path);
}

FileVersion Document::fileVersionSeen() const
{
    FileVersion version;
    if (!m_fileIdentity.valid)
        return version;
    version.valid = true;
    version.device = m_fileIdentity.device;
    version.inode = m_fileIdentity.inode;
    version.size = m_fileIdentity.size;
    version.modifiedNanoseconds = m_fileIdentity.modifiedNanoseconds;
    version.hash = m_fileFingerprint;
    return version;
}

void Document::setFileVersionSeen(const FileVersion& version)
{
    if (!version.valid) {
        setFileModificationDate(modificationDateOnDisk(m_fileURL));
        return;
    }
    m_fileModificationDate = version.modificationDate();
    m_fileSize = version.size;
    m_fileIdentity = FileIdentity();
    m_fileIdentity.valid = true;
    m_fileIdentity.device = version.device;
    m_fileIdentity.inode = version.inode;
    m_fileIdentity.size = version.size;
    m_fileIdentity.modifiedNanoseconds = version.modifiedNanoseconds;
    m_fileFingerprint = version.hash;
    m_pendingFingerprint.clear();
    m_fileIdentityRacy = false;
}

void Document::keepChangesOverVersionSeen()
{
    if (m_closed || !isDocumentEdited())
        return;
    m_hasUnautosavedChanges = true;
    noteChangeForSideFile(true);
}

// ---------------------------------------------------------------- autosave

void Document::setAutosavedContentsFileURL(const QUrl& url)
{
    if (url == m_pendingSideFileURL)
        m_pendingSideFileURL.clear();
    if (url == m_autosaveURL)
        return;
    m_autosaveURL = url;
    Q_EMIT autosaveURLChanged();
}

QString Document::autosaveFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/Autosave Information");
}

QUrl Document::newAutosaveURL() const
{
    QString name = displayName();
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    return QUrl::fromLocalFile(autosaveFolder() + QLatin1Char('/')
                               + QUuid::createUuid().toString(QUuid::WithoutBraces) + QLatin1Char(' ') + name);
}

void Document::removeAutosaveFile()
{
    {
        // A write under way either finished (its file goes now) or makes nothing.
        QMutexLocker lock(&m_sideFile->mutex);
        m_sideFile->discarded = m_changeGeneration;
        if (!m_pendingSideFileURL.isEmpty())
            QFile::remove(m_pendingSideFileURL.toLocalFile());
        if (!m_autosaveURL.isEmpty())
            QFile::remove(m_autosaveURL.toLocalFile());
    }
    m_pendingSideFileURL.clear();
    if (m_autosaveURL.isEmpty())
        return;
    setAutosavedContentsFileURL({});
}

void Document::adoptSideFile(const QUrl& sideFile)
{
    setAutosavedContentsFileURL(sideFile);
    Recovery recovery = Recovery::Recovered;
    if (!m_fileURL.isEmpty()) {
        // The text was based on the version of the file the side file records: a
        // file changed since is noticed (and a save asks before replacing it).
        const std::optional<FileRecovery::SideFileRecord> record = FileRecovery::readSideFileRecord(sideFile.toLocalFile());
        const FileVersion now = FileVersion::ofFile(m_fileURL.toLocalFile());
        if (record && record->base.valid && now.valid) {
            bool unchanged = now.sameFileAndTime(record->base);
            if (!unchanged && !record->base.hash.isEmpty())
                unchanged = contentHashOfFile(m_fileURL.toLocalFile()) == record->base.hash;
            if (unchanged) {
                setFileModificationDate(modificationDateOnDisk(m_fileURL));
            } else {
                setFileVersionSeen(record->base);
                recovery = Recovery::RecoveredFileChanged;
            }
        } else {
            // A side file of an earlier version (no record), or the file is gone.
            setFileModificationDate(modificationDateOnDisk(m_fileURL));
        }
    }
    // The side file holds changes the file does not.
    updateChangeCount(ChangeType::Done);
    updateChangeCount(ChangeType::Autosaved);
    setRecovery(recovery);
}

void Document::setSideFileDelays(int idleMs, int longestMs)
{
    sideFileIdle() = idleMs;
    sideFileLongest() = qMax(idleMs, longestMs);
}

int Document::sideFileIdleDelay()
{
    return sideFileIdle();
}

int Document::sideFileLongestDelay()
{
    return sideFileLongest();
}

QUrl Document::sideFileTarget()
{
    if (!m_autosaveURL.isEmpty())
        return m_autosaveURL;
    if (m_pendingSideFileURL.isEmpty())
        m_pendingSideFileURL = newAutosaveURL();
    return m_pendingSideFileURL;
}

void Document::noteChangeForSideFile(bool atOnce)
{
    ++m_changeGeneration;
    if (m_closed || sideFileIdle() < 0)
        return;
    if (!m_sideFileTimer) {
        m_sideFileTimer = new QTimer(this);
        m_sideFileTimer->setSingleShot(true);
        connect(m_sideFileTimer, &QTimer::timeout, this, [this] { sideFileTimerFired(); });
    }
    if (!m_firstUnwrittenChange.isValid())
        m_firstUnwrittenChange.start();
    // Once typing pauses, but never later than the longest delay after the first
    // change the side file lacks: steady typing is saved too. An undo or redo is one
    // command, with no keys after it to wait for: its text is kept at once.
    const qint64 left = sideFileLongest() - m_firstUnwrittenChange.elapsed();
    m_sideFileTimer->start(atOnce ? 0 : int(std::clamp<qint64>(std::min<qint64>(sideFileIdle(), left), 0, sideFileIdle())));
}

void Document::sideFileTimerFired()
{
    if (m_sideFileWriting) {
        m_sideFileAgain = true;
        return;
    }
    if (m_savingDepth > 0 || isChangeUnderWay()) {
        // Its own save is under way (perhaps waiting for an answer), or a change made in
        // steps: after it.
        m_sideFileTimer->start(sideFileIdle());
        return;
    }
    writeSideFileInBackground();
}

void Document::writeSideFileSoon()
{
    // The timer stands only where changes are written after edits; a write under way
    // is followed by another.
    if (m_closed || !m_hasUnautosavedChanges || !m_sideFileTimer)
        return;
    m_sideFileTimer->stop();
    sideFileTimerFired();
}

void Document::writeSideFileInBackground(QString room)
{
    if (m_closed || !m_hasUnautosavedChanges)
        return;
    if (!isDocumentEdited()) {
        // Undone back to the file: nothing to recover.
        removeAutosaveFile();
        updateChangeCount(ChangeType::Autosaved);
        return;
    }
    Error refused;
    if (!checkAutosavingSafety(&refused))
        return;
    const qsizetype copyLength = sideFileCopyLength();
    if (copyLength > 0 && room.isNull()) {
        prepareSideFileRoom(copyLength);
        return;
    }
    SideFileContents contents = copyLength > 0 ? sideFileContentsCopiedInto(std::move(room)) : sideFileContents();
    if (!contents) {
        autosaveWithImplicitCancellability(false, [](const Error& error) {
            if (!error.isNull() && !error.isUserCancelled())
                log(QStringLiteral("Error autosaving: %1").arg(error.localizedDescription()));
        });
        return;
    }
    startSideFileWrite(std::move(contents));
}

void Document::startSideFileWrite(SideFileContents contents)
{
    const QUrl target = sideFileTarget();
    const quint64 generation = m_changeGeneration;
    m_firstUnwrittenChange.invalidate();
    m_sideFileWriting = true;
    std::shared_ptr<SideFileState> state = m_sideFile;
    QPointer<Document> guard(this);
    sideFilePool()->start([state, generation, target, contents = std::move(contents), record = sideFileRecord(), guard] {
        Error error;
        bool written = false;
        if (writeSideFile(state->mutex, state->written, state->discarded, generation, target.toLocalFile(), contents,
                          record, &error, &written))
            error = Error();
        else if (error.isNull())
            error = Error(ErrorDomainCocoa, FileWriteUnknownError);
        if (QCoreApplication* app = QCoreApplication::instance()) {
            QMetaObject::invokeMethod(app, [guard, generation, target, written, error] {
                if (guard)
                    guard->sideFileWritten(generation, target, written, error);
            }, Qt::QueuedConnection);
        }
    });
}

void Document::prepareSideFileRoom(qsizetype length)
{
    // One write at a time: the room counts as the write under way.
    m_sideFileWriting = true;
    QPointer<Document> guard(this);
    sideFilePool()->start([length, guard] {
        auto room = std::make_shared<QString>(TextStorage::roomForCopy(length));
        if (QCoreApplication* app = QCoreApplication::instance()) {
            QMetaObject::invokeMethod(app, [guard, room] {
                if (guard)
                    guard->sideFileRoomReady(std::move(*room));
            }, Qt::QueuedConnection);
        }
    });
}

void Document::sideFileRoomReady(QString room)
{
    m_sideFileWriting = false;
    // The write now takes the newest text: a turn of the timer meanwhile is answered.
    m_sideFileAgain = false;
    if (m_closed)
        return;
    if (m_savingDepth > 0 || isChangeUnderWay()) {
        if (m_sideFileTimer)
            m_sideFileTimer->start(sideFileIdle());
        return;
    }
    writeSideFileInBackground(std::move(room));
}

FileRecovery::SideFileRecord Document::sideFileRecord() const
{
    FileRecovery::SideFileRecord record;
    record.filePath = filePath();
    record.displayName = displayName();
    record.base = fileVersionSeen();
    return record;
}

namespace {
// Whether the user was told that unsaved changes are not kept: once while side
// files keep failing, for all documents. A spell ends when no document holds
// changes whose side file failed (written since, saved, undone or closed); the
// first failure after that tells again, at once.
bool& toldSideFilesFail()
{
    static bool told = false;
    return told;
}

// The documents whose newest changes failed to reach their side file.
int& failingSideFiles()
{
    static int count = 0;
    return count;
}

// Tells the user, once while side files keep failing, that unsaved changes are
// not kept for a crash (a full disk): the program goes on trying.
void tellSideFilesFail(QWidget* window, const Error& error)
{
    if (toldSideFilesFail())
        return;
    toldSideFilesFail() = true;
    Alert alert;
    alert.setMessageText(QStringLiteral("Your unsaved changes are not protected against a crash"));
    alert.setInformativeText(
        QStringLiteral("%1\n\nUntil this copy can be written, unsaved changes would be lost if the program ended "
                       "without warning. The program keeps trying; free some space or save your documents.")
            .arg(error.localizedDescription()));
    alert.addButton(QStringLiteral("OK"));
    alert.beginSheet(window, std::function<void(int)>());
}
} // namespace

void Document::setSideFileFailing(bool failing)
{
    if (failing == m_sideFileFailing)
        return;
    m_sideFileFailing = failing;
    failingSideFiles() += failing ? 1 : -1;
    if (failingSideFiles() == 0)
        toldSideFilesFail() = false;
}

void Document::sideFileFailed(const Error& error)
{
    // Logged once per spell of the document.
    if (!m_sideFileFailing)
        log(QStringLiteral("Error autosaving: %1").arg(error.localizedDescription()));
    setSideFileFailing(true);
    tellSideFilesFail(windowForSheet(), error);
}

void Document::sideFileWritten(quint64 generation, const QUrl& target, bool written, const Error& error)
{
    m_sideFileWriting = false;
    if (!error.isNull()) {
        // Tried again while the changes stay unwritten, also when no more typing comes.
        if (!m_closed && m_sideFileTimer && sideFileIdle() >= 0)
            m_sideFileTimer->start(sideFileLongest());
        // A failure that ends after the changes were saved (or undone) leaves nothing unprotected.
        if (!m_closed && m_hasUnautosavedChanges)
            sideFileFailed(error);
    } else if (written) {
        if (m_sideFileFailing)
            log(QStringLiteral("Unsaved changes are kept again in %1").arg(target.toLocalFile()));
        setSideFileFailing(false);
    }
    if (written && !m_closed && generation > m_sideFile->discarded) {
        setAutosavedContentsFileURL(target);
        if (generation == m_changeGeneration)
            updateChangeCount(ChangeType::Autosaved);
    }
    if (m_sideFileAgain) {
        m_sideFileAgain = false;
        if (m_sideFileTimer && !m_closed)
            m_sideFileTimer->start(0);
    }
}

void Document::writeSideFileNow()
{
    // An alert may come up in the middle of the very event that made a change,
    // before its undo group closes and counts it.
    const bool changing = m_undoManager && m_undoManager->hasOpenChanges();
    if (m_closed || m_savingDepth > 0 || (!m_hasUnautosavedChanges && !changing))
        return;
    if (!changing && !isDocumentEdited()) {
        removeAutosaveFile();
        updateChangeCount(ChangeType::Autosaved);
        return;
    }
    // While side files fail (a full disk) a modal window tries nothing more: the user
    // was told at the first failure, and the writes after edits go on trying.
    if (failingSideFiles() > 0)
        return;
    Error refused;
    if (!checkAutosavingSafety(&refused))
        return;
    if (m_sideFileWriting) {
        // The write under way is followed by another as soon as it ends.
        m_sideFileAgain = true;
        return;
    }
    // Only handed to the worker here: the text is shared, not copied, and encoding and
    // writing a large page would hold the window (before every modal window).
    SideFileContents contents = sideFileContents();
    if (!contents) {
        autosaveWithImplicitCancellability(false, {});
        return;
    }
    // A write after edits still under way is older: it is passed over when it ends.
    if (changing)
        ++m_changeGeneration;
    startSideFileWrite(std::move(contents));
}

// ---------------------------------------------------------------- change count

void Document::updateChangeCount(ChangeType change)
{
    switch (change) {
    case ChangeType::Done:
        ++m_position;
        // A new step where undone ones stood: those are gone, with their texts.
        noteChangedAt(m_position, true);
        ++m_changeCount;
        m_hasUnautosavedChanges = true;
        noteChangeForSideFile();
        break;
    case ChangeType::Redone:
        ++m_position;
        ++m_changeCount;
        m_hasUnautosavedChanges = true;
        noteChangeForSideFile(true);
        break;
    case ChangeType::Undone:
        --m_position;
        --m_changeCount;
        m_hasUnautosavedChanges = true;
        noteChangeForSideFile(true);
        break;
    case ChangeType::Cleared:
        // Typing after this point is a change of its own, never part of the
        // run (or the event's group) that the saved text already holds.
        if (m_undoManager)
            m_undoManager->breakCoalescing();
        m_savedMark = std::const_pointer_cast<ChangeMark>(markChanges());
        m_changeCount = 0;
        m_hasUnautosavedChanges = false;
        setSideFileFailing(false);
        m_firstUnwrittenChange.invalidate();
        if (m_sideFileTimer)
            m_sideFileTimer->stop();
        break;
    case ChangeType::Autosaved:
        // Nothing unsaved is left without its copy (or nothing unsaved at all).
        setSideFileFailing(false);
        m_hasUnautosavedChanges = false;
        m_firstUnwrittenChange.invalidate();
        if (m_sideFileTimer)
            m_sideFileTimer->stop();
        break;
    }
    noteEditedStateMayHaveChanged();
}

bool Document::isDocumentEdited() const
{
    return !isAtMark(*m_savedMark);
}

void Document::forgetSavedText()
{
    auto unreachable = std::make_shared<ChangeMark>();
    unreachable->leftBehind = std::numeric_limits<qint64>::min();
    m_savedMark = unreachable;
    noteEditedStateMayHaveChanged();
}

std::shared_ptr<const Document::ChangeMark> Document::markChanges()
{
    auto mark = std::make_shared<ChangeMark>();
    mark->position = m_position;
    // Changes recorded in a group still open belong to the step it makes.
    if (m_undoManager && m_undoManager->hasOpenChanges()) {
        mark->position += 1;
        mark->awaitsOpenGroup = true;
    }
    std::erase_if(m_marks, [](const std::weak_ptr<ChangeMark>& held) { return held.expired(); });
    m_marks.push_back(mark);
    return mark;
}

bool Document::isAtMark(const ChangeMark& mark) const
{
    // Changes of a group still open are not a step yet, but the text already differs
    // from every mark taken before them (one taken in the group is reached when it closes).
    if (m_undoManager && m_undoManager->hasOpenChanges())
        return false;
    return m_position == mark.position && mark.leftBehind > mark.position;
}

void Document::noteChangedAt(qint64 step, bool groupClosed)
{
    // The text of that step and of every later one is another now (a new step made
    // there, or typing run on into it): no undo or redo brings those back. A mark
    // taken while the group was open is of the step the group makes.
    for (const std::weak_ptr<ChangeMark>& held : m_marks) {
        const std::shared_ptr<ChangeMark> mark = held.lock();
        if (!mark)
            continue;
        if (groupClosed && mark->awaitsOpenGroup && mark->position == step)
            mark->awaitsOpenGroup = false;
        else
            mark->leftBehind = std::min(mark->leftBehind, step);
    }
}

bool Document::hasUnautosavedChanges() const
{
    return m_hasUnautosavedChanges;
}

void Document::noteEditedStateMayHaveChanged()
{
    const bool edited = isDocumentEdited();
    if (edited == m_lastEdited)
        return;
    m_lastEdited = edited;
    Q_EMIT editedStateChanged(edited);
}

UndoManager* Document::undoManager()
{
    if (!m_undoManager) {
        setUndoManager(new UndoManager(this));
        m_ownsUndoManager = true;
    }
    return m_undoManager;
}

void Document::setUndoManager(UndoManager* manager)
{
    if (manager == m_undoManager)
        return;
    if (m_undoManager) {
        disconnect(m_undoManager, nullptr, this, nullptr);
        if (m_ownsUndoManager)
            m_undoManager->deleteLater();
    }
    m_ownsUndoManager = false;
    m_undoManager = manager;
    if (!manager)
        return;
    connect(manager, &UndoManager::didCloseUndoGroup, this, [this] {
        if (!m_undoManager->isUndoing() && !m_undoManager->isRedoing())
            updateChangeCount(ChangeType::Done);
    });
    // Typing that runs on in one undo step changes the text all the same: the side
    // file follows it.
    connect(manager, &UndoManager::changedWithinStep, this, [this] {
        // The step is the last one made, or the one its open group is to make.
        noteChangedAt(m_position + (m_undoManager->hasOpenChanges() ? 1 : 0));
        m_hasUnautosavedChanges = true;
        noteChangeForSideFile();
        noteEditedStateMayHaveChanged();
    });
    connect(manager, &UndoManager::didUndo, this, [this] { updateChangeCount(ChangeType::Undone); });
    connect(manager, &UndoManager::didRedo, this, [this] { updateChangeCount(ChangeType::Redone); });
}

// ---------------------------------------------------------------- reading

Error Document::fileError(int code, const QString& path, const QString& reason)
{
    QVariantMap info;
    info[FilePathErrorKey] = path;
    if (!reason.isEmpty()) {
        info[LocalizedFailureReasonKey] = reason;
        info[LocalizedRecoverySuggestionKey] = reason;
    }
    return Error(ErrorDomainCocoa, code, info);
}

qint64 Document::maximumFileSize() const
{
    return qint64(512) * 1024 * 1024;
}

std::optional<QByteArray> Document::readFileData(const QString& path, qint64 maximumSize, Error* error)
{
    if (path.isEmpty()) {
        setError(error, fileError(FileNoSuchFileError, path, QStringLiteral("The document has no file.")));
        return std::nullopt;
    }
    const QFileInfo info(path);
    if (!info.exists()) {
        setError(error, fileError(FileReadNoSuchFileError, path, QStringLiteral("The file “%1” does not exist (it may have been moved, renamed or deleted).").arg(info.fileName())));
        return std::nullopt;
    }
    if (info.isDir()) {
        setError(error, fileError(FileReadUnknownError, path, QStringLiteral("“%1” is a folder, not a file.").arg(info.fileName())));
        return std::nullopt;
    }
    if (!info.isFile()) {
        // Devices and pipes could block or never end.
        setError(error, fileError(FileReadUnknownError, path, QStringLiteral("“%1” is not a regular file.").arg(info.fileName())));
        return std::nullopt;
    }
    if (maximumSize > 0 && info.size() > maximumSize) {
        setError(error, fileError(FileReadTooLargeError, path,
                                  QStringLiteral("The file “%1” is too large (%2 MB). Files larger than %3 MB cannot be opened.")
                                      .arg(info.fileName())
                                      .arg(double(info.size()) / (1024.0 * 1024.0), 0, 'f', 1)
                                      .arg(maximumSize / (1024 * 1024))));
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, fileReadError(path, 0, file.errorString()));
        return std::nullopt;
    }
    QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        setError(error, fileReadError(path, 0, file.errorString()));
        return std::nullopt;
    }
    return data;
}

bool Document::readFromURL(const QUrl& url, const QString& type, Error* error)
{
    const BackgroundRead read = backgroundReadOfURL(url, type);
    const std::shared_ptr<ReadResult> result = read ? read() : nullptr;
    if (!result) {
        setError(error, Error(ErrorDomainCocoa, FileReadUnknownError));
        return false;
    }
    return readFromResult(url, type, *result, error);
}

Document::BackgroundRead Document::backgroundReadOfURL(const QUrl& url, const QString&)
{
    const QString path = url.isLocalFile() ? url.toLocalFile() : QString();
    const qint64 maximumSize = maximumFileSize();
    const bool ownFile = url == m_fileURL;
    return [path, maximumSize, ownFile] {
        auto result = std::make_shared<ReadResult>();
        result->data = readFileData(path, maximumSize, &result->error);
        if (result->data && ownFile)
            result->fingerprint = fingerprint(*result->data);
        else if (result->data) // a side file: its text, without the record after it
            *result->data = FileRecovery::splitSideFile(std::move(*result->data)).text;
        return result;
    };
}

bool Document::readFromResult(const QUrl& url, const QString& type, ReadResult& result, Error* error)
{
    if (!result.data) {
        setError(error, result.error);
        return false;
    }
    if (!readFromData(*result.data, type, error))
        return false;
    if (url == m_fileURL)
        noteFileFingerprint(result.fingerprint.isEmpty() ? fingerprint(*result.data) : result.fingerprint);
    return true;
}

bool Document::readFromData(const QByteArray&, const QString&, Error* error)
{
    setError(error, Error(ErrorDomainCocoa, FileReadUnknownError));
    return false;
}

bool Document::revertToContentsOfURL(const QUrl& url, const QString& type, Error* error)
{
    if (!readFromURL(url, type, error))
        return false;
    setFileModificationDate(modificationDateOnDisk(url));
    updateChangeCount(ChangeType::Cleared);
    if (m_undoManager)
        m_undoManager->removeAllActions();
    removeAutosaveFile();
    return true;
}

// ---------------------------------------------------------------- writing

std::optional<QByteArray> Document::dataOfType(const QString&, Error* error)
{
    setError(error, Error(ErrorDomainCocoa, FileWriteUnknownError));
    return std::nullopt;
}

namespace {
// While a document saves, the notes of its finished writes are kept until it has
// let go of its side file: a start after a kill in between then knows the side
// file is older than the file.
thread_local QStringList* t_heldSaveNotes = nullptr;

// Whether the file carries the immutable or append-only flag (chattr +i, +a):
// then nothing may replace it, not even its owner or root.
bool isLockedAgainstChanges(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    const bool locked = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL));
    ::close(fd);
    return locked;
}

// Gives the new file what the old one carried: owner and group (as far as the
// saver may give them), permissions, extended attributes and access lists.
// What cannot be copied is logged; the save goes on.
void copyFileAttributes(const QString& from, int toDescriptor, const struct stat& old, const QString& path)
{
    if (::fchown(toDescriptor, old.st_uid, old.st_gid) != 0) {
        // Not the owner's to give away: the group at least, where the saver belongs to it.
        if (::fchown(toDescriptor, uid_t(-1), old.st_gid) != 0 && old.st_gid != ::getegid())
            log(QStringLiteral("Saving “%1” made it the saver's: its owner could not be kept (%2)")
                    .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    }
    // After the owner: a change of owner clears the set-id bits.
    if (::fchmod(toDescriptor, old.st_mode & 07777) != 0)
        log(QStringLiteral("Saving “%1”: its permissions could not be kept (%2)").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    const QByteArray source = QFile::encodeName(from);
    const ssize_t listSize = ::listxattr(source.constData(), nullptr, 0);
    if (listSize <= 0)
        return;
    QByteArray names(qsizetype(listSize), '\0');
    const ssize_t got = ::listxattr(source.constData(), names.data(), size_t(names.size()));
    if (got <= 0)
        return;
    for (const QByteArray& name : names.left(qsizetype(got)).split('\0')) {
        if (name.isEmpty())
            continue;
        const ssize_t valueSize = ::getxattr(source.constData(), name.constData(), nullptr, 0);
        if (valueSize < 0)
            continue;
        QByteArray value(qsizetype(valueSize), '\0');
        const ssize_t read = ::getxattr(source.constData(), name.constData(), value.data(), size_t(value.size()));
        if (read < 0)
            continue;
        if (::fsetxattr(toDescriptor, name.constData(), value.constData(), size_t(read), 0) != 0)
            log(QStringLiteral("Saving “%1”: its attribute %2 could not be kept (%3)")
                    .arg(path, QString::fromLatin1(name), QString::fromLocal8Bit(std::strerror(errno))));
    }
}

// Whether a new file made by this process can be given the owner and group of
// the old one: root can give any; another user only its own file, in one of its groups.
bool canGiveOwnerOf(const struct stat& old)
{
    const uid_t user = ::geteuid();
    if (user == 0)
        return true;
    if (old.st_uid != user)
        return false;
    if (old.st_gid == ::getegid())
        return true;
    QList<gid_t> groups(::getgroups(0, nullptr));
    groups.resize(qMax(0, ::getgroups(int(groups.size()), groups.data())));
    return groups.contains(old.st_gid);
}

// Writes all the bytes at the start of the open file and cuts it there.
bool overwriteFile(int fd, const QByteArray& data)
{
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t written = ::pwrite(fd, data.constData() + done, size_t(data.size() - done), off_t(done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += written;
    }
    return ::ftruncate(fd, off_t(data.size())) == 0 && ::fsync(fd) == 0;
}

// Writes the bytes into the file itself (its owner stays), once the temporary
// beside it holds them; the temporary and its note go when it is done. Should the
// writing fail halfway, the old bytes are put back, or else the temporary and
// its note stay to bring the new text back at the next start.
// Makes a new file of ours named after `base` in `folder` (hidden, with a random
// part); answers its descriptor, or -1 with errno set.
int makeOwnTemporary(const QString& folder, const QString& base, const char* kind, QString* made)
{
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        *made = folder + QStringLiteral("/.%1.kelp-%2-%3")
                             .arg(base, QLatin1String(kind))
                             .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        fd = ::open(QFile::encodeName(*made).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    return fd;
}

// Writes the bytes into the file itself (its owner stays), once the temporary
// beside it holds them; the temporary and its note go when it is done. Should the
// writing fail halfway, the old bytes are put back, or else the temporary and
// its note stay to bring the new text back at the next start. With a folder for
// it, the old bytes are also kept in a file there until the new ones are whole.
bool writeInPlace(const QByteArray& data, const QString& target, const QString& temporary, const QString& note,
                  const QString& path, Error* error, const QString& oldCopyFolder = QString())
{
    const QByteArray targetName = QFile::encodeName(target);
    const QByteArray temporaryName = QFile::encodeName(temporary);
    QString oldCopy;
    auto finished = [&] {
        ::unlink(temporaryName.constData());
        if (!oldCopy.isEmpty())
            ::unlink(QFile::encodeName(oldCopy).constData());
        if (t_heldSaveNotes)
            t_heldSaveNotes->append(note);
        else
            FileRecovery::noteSaveFinished(note);
    };
    // What it held, to put back should the writing fail halfway (a full disk).
    std::optional<QByteArray> before;
    {
        QFile old(target);
        if (old.open(QIODevice::ReadOnly))
            before = old.readAll();
    }
    if (!oldCopyFolder.isEmpty()) {
        // Should this process end midway, the old text is still on the disk.
        const int copy = before ? makeOwnTemporary(oldCopyFolder, QFileInfo(target).fileName().left(60), "before", &oldCopy) : -1;
        const bool kept = copy >= 0 && writeAllBytes(copy, before->constData(), before->size()) && ::fsync(copy) == 0;
        const int code = errno;
        if (copy >= 0)
            ::close(copy);
        if (!kept) {
            finished();
            setError(error, fileWriteError(path, before ? code : EACCES, data.size()));
            return false;
        }
    }
    const int fd = ::open(targetName.constData(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        const int code = errno;
        finished();
        setError(error, fileWriteError(path, code, data.size()));
        return false;
    }
    if (overwriteFile(fd, data)) {
        ::close(fd);
        finished();
        return true;
    }
    const int code = errno;
    const bool restored = before && overwriteFile(fd, *before);
    ::close(fd);
    if (restored) {
        finished();
        setError(error, fileWriteError(path, code, data.size()));
        return false;
    }
    // Neither: the temporary keeps the new text, and its note brings it back at
    // the next start should this process end first.
    Error kept = fileWriteError(path, code, data.size());
    kept.userInfo()[LocalizedRecoverySuggestionKey] = oldCopy.isEmpty()
        ? QStringLiteral("The new text is kept in “%1”.").arg(temporary)
        : QStringLiteral("The new text is kept in “%1”, the file’s earlier text in “%2”.").arg(temporary, oldCopy);
    setError(error, kept);
    return false;
}

// A file the user may write in a folder that refuses new files: it is written in
// place. The new bytes wait in a folder of ours first (noted, so that the next start
// brings them back should this process end midway), beside a copy of the old ones.
bool writeInPlaceFromOwnFolder(const QByteArray& data, const QString& target, const QByteArray& hash,
                               const QString& path, Error* error)
{
    const QString folder = FileRecovery::savesInPlaceFolder();
    if (!QDir().mkpath(folder)) {
        setError(error, fileWriteError(path, EACCES, data.size()));
        return false;
    }
    QString base = QFileInfo(target).fileName();
    if (base.toUtf8().size() > 200)
        base = base.left(60);
    QString temporary;
    const int fd = makeOwnTemporary(folder, base, "saving", &temporary);
    if (fd < 0) {
        setError(error, fileWriteError(path, errno, data.size()));
        return false;
    }
    const QString note = FileRecovery::noteSaveInProgress(target, temporary, data.size(), hash);
    if (!writeAllBytes(fd, data.constData(), data.size()) || ::fsync(fd) != 0) {
        const int code = errno;
        ::close(fd);
        ::unlink(QFile::encodeName(temporary).constData());
        FileRecovery::noteSaveFinished(note);
        setError(error, fileWriteError(path, code, data.size()));
        return false;
    }
    ::close(fd);
    return writeInPlace(data, target, temporary, note, path, error, folder);
}

} // namespace

QStringList*& heldSaveNotesOfThisThread()
{
    return t_heldSaveNotes;
}

bool Document::writeDataSafely(const QByteArray& data, const QString& path, Error* error)
{
    if (path.isEmpty()) {
        setError(error, fileError(FileWriteUnknownError, path, QStringLiteral("No file was given.")));
        return false;
    }
    QFileInfo info(path);
    if (info.isDir()) {
        Error folder = fileError(FileWriteUnknownError, path,
                                 QStringLiteral("A folder named “%1” is where the file should be. Save the document "
                                                "under another name, or move the folder away.")
                                     .arg(info.fileName()));
        folder.userInfo()[LocalizedDescriptionKey] =
            QStringLiteral("The file “%1” couldn’t be saved because a folder is in its place.").arg(info.fileName());
        setError(error, folder);
        return false;
    }
    // A link stays a link: the file it points to is the one replaced.
    QString target = path;
    if (info.isSymLink() && QFileInfo(info.symLinkTarget()).isFile())
        target = info.symLinkTarget();
    const QFileInfo targetInfo(target);
    const QString name = info.fileName();
    const QString folderPath = targetInfo.absolutePath();
    auto fail = [&](int code) {
        setError(error, fileWriteError(path, code, data.size()));
        return false;
    };
    struct stat old;
    const bool exists = ::stat(QFile::encodeName(target).constData(), &old) == 0;
    if (exists && isLockedAgainstChanges(target)) {
        Error locked = fileError(FileWriteUnknownError, path,
                                 QStringLiteral("“%1” is locked against changes (it is marked immutable). Unlock it, or save "
                                                "the document under another name.").arg(name));
        locked.userInfo()[LocalizedDescriptionKey] =
            QStringLiteral("The file “%1” couldn’t be saved because it is locked.").arg(name);
        setError(error, locked);
        return false;
    }
    if (!QFileInfo(folderPath).isDir())
        return fail(ENOENT);

    // The temporary's name says what it is (and keeps it out of sight); a note
    // made first lets the next start find it if this process never finishes.
    QString base = targetInfo.fileName();
    if (base.toUtf8().size() > 200)
        base = base.left(60);
    QString temporary;
    QString note;
    int fd = -1;
    const QByteArray hash = contentHash(data);
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temporary = folderPath + QStringLiteral("/.%1.kelp-saving-%2").arg(base).arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        if (QFileInfo::exists(temporary))
            continue;
        FileRecovery::noteSaveFinished(note);
        note = FileRecovery::noteSaveInProgress(target, temporary, data.size(), hash);
        fd = ::open(QFile::encodeName(temporary).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, exists ? 0600 : 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        const int code = errno;
        FileRecovery::noteSaveFinished(note);
        // The folder refuses new files, but the file may be written: it is, in place.
        if ((code == EACCES || code == EPERM) && exists && S_ISREG(old.st_mode)
            && ::access(QFile::encodeName(target).constData(), W_OK) == 0)
            return writeInPlaceFromOwnFolder(data, target, hash, path, error);
        return fail(code);
    }
    auto abandon = [&](int code) {
        ::close(fd);
        ::unlink(QFile::encodeName(temporary).constData());
        FileRecovery::noteSaveFinished(note);
        return fail(code);
    };
    if (!writeAllBytes(fd, data.constData(), data.size()))
        return abandon(errno);
    // A file of another owner that this user may write (root's, in a folder the
    // user may write to): a new file put in its place would be the saver's. It is
    // written in place instead, once the temporary holds the new bytes safely.
    if (exists && !canGiveOwnerOf(old) && ::access(QFile::encodeName(target).constData(), W_OK) == 0) {
        if (::fsync(fd) != 0)
            return abandon(errno);
        ::close(fd);
        return writeInPlace(data, target, temporary, note, path, error);
    }
    if (exists)
        copyFileAttributes(target, fd, old, path);
    // On the disk before it takes the file's place: a crash then leaves the old
    // file or the new one, never one cut short.
    if (::fsync(fd) != 0)
        return abandon(errno);
    if (::close(fd) != 0) {
        const int code = errno;
        ::unlink(QFile::encodeName(temporary).constData());
        FileRecovery::noteSaveFinished(note);
        return fail(code);
    }
    if (::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(target).constData()) != 0) {
        const int code = errno;
        ::unlink(QFile::encodeName(temporary).constData());
        FileRecovery::noteSaveFinished(note);
        return fail(isLockedAgainstChanges(target) ? EPERM : code);
    }
    const int folderDescriptor = ::open(QFile::encodeName(folderPath).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderDescriptor >= 0) {
        ::fsync(folderDescriptor);
        ::close(folderDescriptor);
    }
    if (t_heldSaveNotes)
        t_heldSaveNotes->append(note);
    else
        FileRecovery::noteSaveFinished(note);
    return true;
}

bool Document::writeToURL(const QUrl& url, const QString& type, Error* error)
{
    const std::optional<QByteArray> data = dataOfType(type, error);
    if (!data)
        return false;
    return writeDataSafely(*data, url.toLocalFile(), error);
}

bool Document::writeSafelyToURL(const QUrl& url, const QString& type, SaveOperation, Error* error)
{
    return writeToURL(url, type, error);
}

bool Document::saveToURL(const QUrl& url, const QString& type, SaveOperation operation, Error* error)
{
    ++m_savingDepth;
    QStringList heldNotes;
    QStringList* outerNotes = t_heldSaveNotes;
    t_heldSaveNotes = &heldNotes;
    const auto saving = qScopeGuard([this, &heldNotes, outerNotes] {
        --m_savingDepth;
        t_heldSaveNotes = outerNotes;
        for (const QString& note : std::as_const(heldNotes))
            FileRecovery::noteSaveFinished(note);
    });
    if (operation == SaveOperation::Autosave) {
        // Only ever the side file: the user's file changes on an explicit save.
        if (!checkAutosavingSafety(error))
            return false;
        const QUrl target = sideFileTarget();
        QDir().mkpath(QFileInfo(target.toLocalFile()).absolutePath());
        if (const SideFileContents contents = sideFileContents()) {
            bool written = false;
            // The change now is newer than any write under way.
            const quint64 generation = ++m_changeGeneration;
            if (!writeSideFile(m_sideFile->mutex, m_sideFile->written, m_sideFile->discarded, generation,
                               target.toLocalFile(), contents, sideFileRecord(), error, &written))
                return false;
            if (written)
                setAutosavedContentsFileURL(target);
            updateChangeCount(ChangeType::Autosaved);
            return true;
        }
        {
            // Side-file writes after edits that are still under way are older.
            QMutexLocker lock(&m_sideFile->mutex);
            if (!writeSafelyToURL(target, type, operation, error))
                return false;
            m_sideFile->written = qMax(m_sideFile->written, m_changeGeneration);
        }
        setAutosavedContentsFileURL(target);
        updateChangeCount(ChangeType::Autosaved);
        return true;
    }
    bool saved = false;
    if (!confirmWriting(url, &saved, error))
        return saved;
    if (!prepareTextForWriting(url, type, operation, error))
        return false;
    // Typing from here on is a step of its own: the mark is of the text written.
    if (m_undoManager)
        m_undoManager->breakCoalescing();
    const std::shared_ptr<const ChangeMark> written = markChanges();
    if (!writeSafelyToURL(url, type, operation, error))
        return false;
    noteWritten(url, type, operation, written);
    return true;
}

bool Document::prepareTextForWriting(const QUrl&, const QString&, SaveOperation, Error*)
{
    return true;
}

bool Document::confirmWriting(const QUrl& url, bool* saved, Error* error)
{
    *saved = false;
    if (!url.isLocalFile()) {
        setError(error, fileError(FileWriteUnknownError, QString(), QStringLiteral("Only local files can be saved.")));
        return false;
    }
    if (!m_fileURL.isEmpty()
        && QDir::cleanPath(url.toLocalFile()) == QDir::cleanPath(m_fileURL.toLocalFile())) {
        bool handled = false;
        if (!checkFileUnchangedBeforeSaving(url, &handled, saved, error)) {
            if (!handled)
                setError(error, Error::userCancelled());
            *saved = handled && *saved;
            return false;
        }
    }
    bool handled = false;
    if (!confirmReplacingReadOnlyFile(url, &handled, saved, error)) {
        if (!handled)
            setError(error, Error::userCancelled());
        *saved = handled && *saved;
        return false;
    }
    return true;
}

void Document::noteWritten(const QUrl& url, const QString& type, SaveOperation operation,
                           const std::shared_ptr<const ChangeMark>& written)
{
    if (operation != SaveOperation::Save && operation != SaveOperation::SaveAs)
        return;
    setFileType(type);
    setFileURL(url);
    setFileModificationDate(modificationDateOnDisk(url));
    if (isAtMark(*written)) {
        updateChangeCount(ChangeType::Cleared);
        removeAutosaveFile();
        return;
    }
    // Edited while the file was written: it holds the text of the moment of the
    // save, and undoing back to that text makes the document unedited again.
    m_savedMark = std::const_pointer_cast<ChangeMark>(written);
    m_changeCount = int(m_position - written->position);
    // The side file keeps the newer text, and is written again: what it records of
    // the file is the version just written.
    m_hasUnautosavedChanges = true;
    noteChangeForSideFile(true);
    noteEditedStateMayHaveChanged();
}

void Document::saveToURL(const QUrl& url, const QString& type, SaveOperation operation,
                         std::function<void(const Error&)> completion)
{
    Error error;
    const bool ok = saveToURL(url, type, operation, &error);
    if (ok)
        error = Error();
    else if (error.isNull())
        error = Error::userCancelled();
    if (completion)
        completion(error);
}

bool Document::checkFileUnchangedBeforeSaving(const QUrl& url, bool* handled, bool* saved, Error* error)
{
    *handled = false;
    *saved = false;
    const QFileInfo info(url.toLocalFile());
    // Nothing to lose when the file is gone (it is written anew) or was never
    // seen; a folder in its place fails with its own message when written.
    if (!info.exists() || info.isDir() || !m_fileModificationDate.isValid())
        return true;
    if (m_fileIdentity.valid ? !fileContentsChangedOnDisk()
                             : info.lastModified() == m_fileModificationDate && (m_fileSize < 0 || info.size() == m_fileSize))
        return true;
    Alert alert;
    alert.setWindow(windowForSheet());
    alert.setMessageText(QStringLiteral("The file “%1” has been changed by another application since it was opened or saved.")
                             .arg(info.fileName()));
    alert.setInformativeText(QStringLiteral("Do you want to keep the other version (the changes in this window are "
                                            "discarded), overwrite it with this document, or save this document elsewhere?"));
    alert.addButton(QStringLiteral("Save Elsewhere…"));
    alert.addButton(QStringLiteral("Keep Other Version"));
    alert.addButton(QStringLiteral("Overwrite"));
    alert.addButton(QStringLiteral("Cancel"));
    switch (alert.runModal()) {
    case ChangedFileOverwrite:
        return true;
    case ChangedFileKeepOther:
        *handled = true;
        *saved = revertToContentsOfURL(m_fileURL, m_fileType, error);
        return false;
    case ChangedFileSaveElsewhere: {
        *handled = true;
        runModalSavePanel(SaveOperation::SaveAs, [saved](Document*, bool didSave) { *saved = didSave; });
        if (!*saved)
            setError(error, Error::userCancelled());
        return false;
    }
    default:
        return false;
    }
}

bool Document::confirmReplacingReadOnlyFile(const QUrl& url, bool* handled, bool* saved, Error* error)
{
    *handled = false;
    *saved = false;
    const QString path = QFileInfo(url.toLocalFile()).canonicalFilePath();
    struct stat info;
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return true;
    // The write permission of the saver's class: the owner's for its owner and for
    // root, who may write anything but should not replace a read-only file unasked.
    const uid_t user = ::geteuid();
    mode_t bit = S_IWOTH;
    if (user == 0 || user == info.st_uid) {
        bit = S_IWUSR;
    } else {
        QList<gid_t> groups(::getgroups(0, nullptr));
        groups.resize(qMax(0, ::getgroups(int(groups.size()), groups.data())));
        if (::getegid() == info.st_gid || groups.contains(info.st_gid))
            bit = S_IWGRP;
    }
    if ((info.st_mode & bit) && (user == 0 || ::access(QFile::encodeName(path).constData(), W_OK) == 0))
        return true;
    const QString name = QFileInfo(url.toLocalFile()).fileName();
    Alert alert;
    alert.setWindow(windowForSheet());
    alert.setMessageText(QStringLiteral("The file “%1” is read-only.").arg(name));
    QString informative = QStringLiteral("Do you want to overwrite it anyway (it stays read-only), or save the "
                                         "document elsewhere?");
    // It cannot be written where it is: a new file takes its place, which is the saver's.
    if (user != 0 && user != info.st_uid) {
        const struct passwd* owner = ::getpwuid(info.st_uid);
        informative += QStringLiteral(" Overwritten, it belongs to you instead of %1.")
                           .arg(owner ? QStringLiteral("“%1”").arg(QString::fromLocal8Bit(owner->pw_name))
                                      : QStringLiteral("user %1").arg(info.st_uid));
    }
    alert.setInformativeText(informative);
    alert.addButton(QStringLiteral("Overwrite"));
    alert.addButton(QStringLiteral("Save Elsewhere…"));
    alert.addButton(QStringLiteral("Cancel"));
    switch (alert.runModal()) {
    case Alert::FirstButtonReturn:
        return true;
    case Alert::SecondButtonReturn:
        *handled = true;
        runModalSavePanel(SaveOperation::SaveAs, [saved](Document*, bool didSave) { *saved = didSave; });
        if (!*saved)
            setError(error, Error::userCancelled());
        return false;
    default:
        return false;
    }
}

bool Document::checkAutosavingSafety(Error*)
{
    return true;
}

void Document::autosaveWithImplicitCancellability(bool, std::function<void(const Error&)> completion)
{
    if (!hasUnautosavedChanges() || m_closed) {
        if (completion)
            completion(Error());
        return;
    }
    saveToURL(m_autosaveURL, m_fileType, SaveOperation::Autosave, std::move(completion));
}

void Document::autosaveInBackground(std::function<void(const Error&)> completion)
{
    // Written here, a large page's side file would hold the window while it is encoded
    // and written (the timer fires whatever the user is doing).
    if (m_sideFileTimer && m_hasUnautosavedChanges && !m_closed) {
        writeSideFileSoon();
        if (completion)
            completion(Error());
        return;
    }
    autosaveWithImplicitCancellability(false, std::move(completion));
}

// ---------------------------------------------------------------- user commands

void Document::saveDocumentWithDelegate(std::function<void(Document*, bool)> done)
{
    if (m_fileURL.isEmpty()) {
        runModalSavePanel(SaveOperation::Save, std::move(done));
        return;
    }
    Error error;
    bool saved = saveToURL(m_fileURL, m_fileType, SaveOperation::Save, &error);
    if (!saved && !error.isNull() && !error.isUserCancelled()) {
        // A recovery (such as another encoding) is what the user chose to save with.
        if (presentError(error)) {
            Error again;
            saved = saveToURL(m_fileURL, m_fileType, SaveOperation::Save, &again);
            if (!saved && !again.isNull() && !again.isUserCancelled())
                presentError(again);
        }
    }
    if (done)
        done(this, saved);
}

void Document::saveDocumentAs()
{
    runModalSavePanel(SaveOperation::SaveAs, {});
}

void Document::saveDocumentTo()
{
    runModalSavePanel(SaveOperation::SaveTo, {});
}

bool Document::prepareSavePanel(QFileDialog&)
{
    return true;
}

QString Document::fileNameExtensionForType(const QString&, SaveOperation) const
{
    const QString suffix = QFileInfo(filePath()).suffix();
    return suffix;
}

void Document::runModalSavePanel(SaveOperation operation, std::function<void(Document*, bool)> done)
{
    // Saving an untitled document gives it its file, as Save As does.
    const SaveOperation effective = operation == SaveOperation::Save ? SaveOperation::SaveAs : operation;
    QUrl url;
    if (savePanelResponder()) {
        url = savePanelResponder()(*this, effective);
    } else {
        QFileDialog panel(windowForSheet());
        panel.setAcceptMode(QFileDialog::AcceptSave);
        // The panel names the command: Save To writes a copy and keeps the document where it is.
        panel.setWindowTitle(operation == SaveOperation::SaveTo ? QStringLiteral("Save To")
                                 : operation == SaveOperation::Save ? QStringLiteral("Save")
                                                                     : QStringLiteral("Save As"));
        panel.setFileMode(QFileDialog::AnyFile);
        panel.setOption(QFileDialog::DontUseNativeDialog, true);
        const QString path = filePath();
        panel.setDirectory(path.isEmpty() ? QDir::homePath() : QFileInfo(path).absolutePath());
        QString name = displayName();
        const QString extension = fileNameExtensionForType(m_fileType, effective);
        if (path.isEmpty() && !extension.isEmpty() && QFileInfo(name).suffix().isEmpty())
            name += QLatin1Char('.') + extension;
        panel.selectFile(name);
        if (!extension.isEmpty())
            panel.setDefaultSuffix(extension);
        if (prepareSavePanel(panel) && panel.exec() == QDialog::Accepted && !panel.selectedFiles().isEmpty())
            url = QUrl::fromLocalFile(panel.selectedFiles().constFirst());
    }
    if (url.isEmpty()) {
        if (done)
            done(this, false);
        return;
    }
    saveToChosenURL(url, effective, std::move(done));
}

void Document::saveToChosenURL(const QUrl& url, SaveOperation effective, std::function<void(Document*, bool)> done)
{
    Error error;
    bool saved = saveToURL(url, m_fileType, effective, &error);
    if (!saved && !error.isNull() && !error.isUserCancelled()) {
        if (presentError(error)) {
            Error again;
            saved = saveToURL(url, m_fileType, effective, &again);
            if (!saved && !again.isNull() && !again.isUserCancelled())
                presentError(again);
        }
    }
    if (saved && effective == SaveOperation::SaveAs) {
        if (DocumentController* controller = DocumentController::existingSharedDocumentController())
            controller->noteNewRecentDocument(this);
    }
    if (done)
        done(this, saved);
}

void Document::revertDocumentToSaved()
{
    if (m_fileURL.isEmpty())
        return;
    Alert alert;
    alert.setWindow(windowForSheet());
    alert.setMessageText(QStringLiteral("Do you want to revert to the most recently saved version of the document “%1”?").arg(displayName()));
    alert.setInformativeText(QStringLiteral("Your current changes will be lost."));
    alert.addButton(QStringLiteral("Revert"));
    alert.addButton(QStringLiteral("Cancel"));
    if (alert.runModal() != Alert::FirstButtonReturn)
        return;
    Error error;
    if (!revertToContentsOfURL(m_fileURL, m_fileType, &error))
        presentError(error);
}

// ---------------------------------------------------------------- errors

bool Document::presentError(const Error& error)
{
    return Alert::presentError(willPresentError(error), windowForSheet());
}

// ---------------------------------------------------------------- closing

void Document::canCloseDocument(std::function<void(bool)> done)
{
    if (hasSaveUnderWay()) {
        // The save decides whether anything is left unsaved.
        QPointer<Document> self(this);
        afterSaveUnderWay([self, done] {
            if (self)
                self->canCloseDocument(done);
            else
                done(true);
        });
        return;
    }
    if (!isDocumentEdited()) {
        done(true);
        return;
    }
    Alert alert;
    alert.setMessageText(QStringLiteral("Do you want to save the changes made to the document “%1”?").arg(displayName()));
    QString informative = QStringLiteral("Your changes will be lost if you don’t save them.");
    // A document changed without a window of its own is named with its folder:
    // the question is all the user sees of it.
    if (windowControllers().isEmpty() && m_fileURL.isLocalFile())
        informative = QStringLiteral("It is %1, changed without being shown in a window. ").arg(nameWithFolder()) + informative;
    alert.setInformativeText(informative);
    alert.addButton(QStringLiteral("Save"));
    alert.addButton(QStringLiteral("Cancel"));
    alert.addButton(QStringLiteral("Don't Save"));
    QPointer<Document> self(this);
    alert.beginSheet(windowForSheet(), [self, done](int response) {
        if (!self) {
            done(false);
            return;
        }
        switch (response) {
        case SaveChangesSave:
            self->saveDocumentWithDelegate([self, done](Document*, bool saved) {
                // Keys typed while the file was written are not in it: the question is
                // asked again rather than the document closed with them.
                if (saved && self && self->isDocumentEdited()) {
                    self->canCloseDocument(done);
                    return;
                }
                done(saved);
            });
            break;
        case SaveChangesDontSave:
            done(true);
            break;
        default:
            done(false);
            break;
        }
    });
}

QString Document::nameWithFolder() const
{
    if (!m_fileURL.isLocalFile())
        return QStringLiteral("“%1”").arg(displayName());
    const QFileInfo info(m_fileURL.toLocalFile());
    // A folder deep enough would fill a question by itself: its middle gives way.
    constexpr qsizetype LongestFolder = 80;
    QString folder = QDir::toNativeSeparators(info.absolutePath());
    if (folder.size() > LongestFolder)
        folder = folder.left(LongestFolder / 2 - 1) + QChar(0x2026) + folder.right(LongestFolder / 2);
    return QStringLiteral("“%1” in %2").arg(info.fileName(), folder);
}

void Document::close()
{
    if (m_closed)
        return;
    m_closed = true;
    setSideFileFailing(false);
    Q_EMIT documentWillClose();
    const QList<QPointer<WindowController>> controllers = m_windowControllers;
    for (const QPointer<WindowController>& controller : controllers) {
        if (!controller || controller->document() != this)
            continue;
        controller->setDocument(nullptr);
        // A window that stands for this document alone goes with it.
        if (controller && controller->shouldCloseDocument())
            controller->close();
    }
    m_windowControllers.clear();
    if (DocumentController* controller = DocumentController::existingSharedDocumentController())
        controller->removeDocument(this);
    removeAutosaveFile();
    deleteLater();
}

// ---------------------------------------------------------------- windows

QList<WindowController*> Document::windowControllers() const
{
    QList<WindowController*> list;
    for (const QPointer<WindowController>& controller : m_windowControllers) {
        if (controller)
            list << controller.data();
    }
    return list;
}

void Document::addWindowController(WindowController* controller)
{
    if (!controller || m_windowControllers.contains(controller))
        return;
    m_windowControllers << controller;
    if (controller->document() != this)
        controller->setDocument(this);
}

void Document::removeWindowController(WindowController* controller)
{
    m_windowControllers.removeAll(controller);
}

void Document::showWindows()
{
    for (WindowController* controller : windowControllers())
        controller->showWindow();
}

QWidget* Document::windowForSheet() const
{
    for (const QPointer<WindowController>& controller : m_windowControllers) {
        if (controller && controller->window())
            return controller->window();
    }
    return QApplication::activeWindow();
}

// ---------------------------------------------------------------- restorable state

void Document::encodeRestorableState(QVariantMap& state) const
{
    if (!m_fileURL.isEmpty())
        state[QStringLiteral("fileURL")] = m_fileURL.toString();
    if (!m_autosaveURL.isEmpty())
        state[QStringLiteral("autosaveURL")] = m_autosaveURL.toString();
    state[QStringLiteral("fileType")] = m_fileType;
}

void Document::restoreState(const QVariantMap&) {}

void Document::invalidateRestorableState()
{
    Q_EMIT restorableStateInvalidated();
}

void Document::setSavePanelResponderForTesting(SavePanelResponder responder)
{
    savePanelResponder() = std::move(responder);
}

} // namespace kit
