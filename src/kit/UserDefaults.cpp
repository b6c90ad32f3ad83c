#include "kit/UserDefaults.h"

#include "kit/FileErrors.h"
#include "kit/Log.h"
#include "kit/PropertyList.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDate>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QPointer>
#include <QScopeGuard>
#include <QTimer>
#include <QTimeZone>
#include <QUrl>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

namespace kit {

namespace {

// Changes reach the file this long after the last of a burst.
constexpr int WriteDelayMs = 500;
// A file this long is not read again only to be sure it is the one written.
constexpr qsizetype LongFile = qsizetype(1) << 20;

QString defaultsFileName() { return QStringLiteral("defaults.plist"); }

// Values are kept in the forms a property list reads back, so a value compares
// equal before and after a round trip through the file.
QVariant normalized(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        QVariantMap out;
        const QVariantMap in = v.toMap();
        for (auto it = in.constBegin(); it != in.constEnd(); ++it)
            if (it.value().isValid())
                out.insert(it.key(), normalized(it.value()));
        return out;
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        QVariantList out;
        for (const QVariant& item : v.toList())
            out.append(item.isValid() ? normalized(item) : QVariant(QString()));
        return out;
    }
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::SChar:
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::UChar:
    case QMetaType::ULongLong:
        return QVariant::fromValue<qlonglong>(v.toLongLong());
    case QMetaType::Float:
        return v.toDouble();
    case QMetaType::QDate:
        return QDateTime(v.toDate(), QTime(0, 0), Qt::UTC);
    case QMetaType::QDateTime: {
        // Whole seconds in UTC, as the file keeps them.
        QDateTime dt = v.toDateTime().toUTC();
        dt.setTime(QTime(dt.time().hour(), dt.time().minute(), dt.time().second()));
        return dt;
    }
    case QMetaType::QColor:
        return UserDefaults::colorToString(v.value<QColor>());
    case QMetaType::QFont:
        return v.value<QFont>().toString();
    case QMetaType::QUrl:
        return v.toUrl().toString();
    case QMetaType::QChar:
        return QString(v.toChar());
    default:
        return v;
    }
}

// Whether the file can keep the (normalized) value as it is.
bool isStorable(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::QVariantMap:
        for (const QVariant& item : v.toMap())
            if (!isStorable(item))
                return false;
        return true;
    case QMetaType::QVariantList:
        for (const QVariant& item : v.toList())
            if (!isStorable(item))
                return false;
        return true;
    case QMetaType::QString:
    case QMetaType::Bool:
    case QMetaType::LongLong:
    case QMetaType::Double:
    case QMetaType::QDateTime:
    case QMetaType::QByteArray:
        return true;
    default:
        return false;
    }
}

bool isTrueString(const QString& s)
{
    const QString t = s.trimmed();
    if (t.compare(QLatin1String("YES"), Qt::CaseInsensitive) == 0 || t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    // Numbers in strings count by their value ("1", "2" are true).
    return t.toLongLong() != 0;
}

bool isNumber(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Double:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

} // namespace

UserDefaults& UserDefaults::standard()
{
    // Made on first use, after the application has its name.
    static UserDefaults* instance = [] {
        UserDefaults* d;
        if (QStandardPaths::isTestModeEnabled()) {
            // Tests never share a file with each other or with the user.
            d = new UserDefaults(QString());
            d->resetForTesting();
        } else {
            d = new UserDefaults(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + QLatin1Char('/')
                                 + defaultsFileName());
        }
        return d;
    }();
    return *instance;
}

namespace {

QVariantMap storableValues(const QVariantMap& values)
{
    QVariantMap storable;
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        if (isStorable(it.value()))
            storable.insert(it.key(), it.value());
    return storable;
}

// The keys whose values differ between two sets of values (one missing from a set counts).
QSet<QString> differingKeys(const QVariantMap& a, const QVariantMap& b)
{
    QSet<QString> keys;
    for (auto it = a.constBegin(); it != a.constEnd(); ++it) {
        const auto other = b.constFind(it.key());
        if (other == b.constEnd() || other.value() != it.value() || other.value().typeId() != it.value().typeId())
            keys.insert(it.key());
    }
    for (auto it = b.constBegin(); it != b.constEnd(); ++it)
        if (!a.contains(it.key()))
            keys.insert(it.key());
    return keys;
}

// Writes of a defaults file go one at a time within the process (and, through a
// lock beside the file, among the processes that share it). Each write reads the
// file again and changes only the keys its instance changed, so that two
// instances on one home keep each other's settings.
struct DefaultsWrites {
    // Taken for a whole read and write of a file; `mutex` only for the figures below,
    // so that the window never waits for a file being written to note a change.
    std::mutex turn;
    std::mutex mutex;
    std::condition_variable ended;
    QHash<QString, QHash<QString, quint64>> keyWritten; // by file: the newest change of each key that reached it
    QHash<QString, quint64> reads;                      // by file: how many times it was read for a write
    QHash<QString, int> onWorkers;                      // by file: writes handed to a worker, not yet ended
    QSet<QString> failed;                               // files a worker could not write since the last synchronize()
    // By file: what it held when this process last read or wrote it, and which file
    // that was; read again only once it changed. A file changed within the same tick
    // of the file system's clock can look the same to stat(): while its time of change
    // is that recent, its bytes are compared too.
    struct Seen {
        QByteArray identity;
        QVariantMap values;
        QByteArray digest;
        bool settled = false; // changed long enough before it was seen
    };
    QHash<QString, Seen> seen;
    // By file: the forms of its long entries as last written (used in the turn only).
    QHash<QString, PropertyListEntryForms> forms;
    QSet<QString> lockStuck; // files whose lock another program held past the wait
};

DefaultsWrites& defaultsWrites()
{
    static DefaultsWrites* writes = new DefaultsWrites;
    return *writes;
}

// Every change of a key in this process has a number of its own, the newest the largest.
quint64 nextChangeNumber()
{
    static std::atomic<quint64> last{0};
    return ++last;
}

void noteWriteOnWorker(const QString& path)
{
    std::lock_guard lock(defaultsWrites().mutex);
    ++defaultsWrites().onWorkers[path];
}

// What a synchronize() writes is the newest: it waits for those on their way, and
// answers whether one of them failed.
bool waitForDefaultsWrites(const QString& path)
{
    DefaultsWrites& writes = defaultsWrites();
    std::unique_lock lock(writes.mutex);
    writes.ended.wait(lock, [&] { return writes.onWorkers.value(path) == 0; });
    return !writes.failed.remove(path);
}

std::atomic<int> g_lockWaitMs{2000};

// How long after a change of a file a later change surely shows in its times. The local
// file systems of Linux stamp files with the kernel's clock, which moves on at every tick
// (10 ms at most); others, such as a network share or a memory card, keep coarser times,
// as coarse as two seconds.
qint64 stampTickNs(const QString& path)
{
    struct statfs fs {};
    if (::statfs(QFile::encodeName(path).constData(), &fs) == 0) {
        switch (quint64(fs.f_type)) {
        case EXT4_SUPER_MAGIC:
        case XFS_SUPER_MAGIC:
        case BTRFS_SUPER_MAGIC:
        case TMPFS_MAGIC:
        case F2FS_SUPER_MAGIC:
        case OVERLAYFS_SUPER_MAGIC:
            return qint64(50) * 1000000;
        default:
            break;
        }
    }
    return qint64(3) * 1000000000;
}

// What tells one version of the file from another short of reading it: which file,
// its size and its time of change (empty when there is none). `settled`: whether that
// change is old enough that any later one shows in the time; `settlesIn`, the
// nanoseconds until it is.
QByteArray fileIdentity(const QString& path, bool* settled = nullptr, qint64* settlesIn = nullptr)
{
    struct stat st {};
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    if (settled || settlesIn) {
        const auto ns = [](const struct timespec& t) { return qint64(t.tv_sec) * 1000000000 + t.tv_nsec; };
        const qint64 left = qMax(ns(st.st_mtim), ns(st.st_ctim)) + stampTickNs(path) - ns(now);
        if (settled)
            *settled = left < 0;
        if (settlesIn)
            *settlesIn = left;
    }
    return QByteArray::number(quint64(st.st_dev)) + ':' + QByteArray::number(quint64(st.st_ino)) + ':'
        + QByteArray::number(qint64(st.st_size)) + ':' + QByteArray::number(qint64(st.st_mtim.tv_sec)) + '.'
        + QByteArray::number(qint64(st.st_mtim.tv_nsec)) + ':' + QByteArray::number(qint64(st.st_ctim.tv_sec)) + '.'
        + QByteArray::number(qint64(st.st_ctim.tv_nsec));
}

// Held while a defaults file is read and written again: other processes on the same
// file wait, so that neither writes over a change the other has just made. Another
// program that keeps the lock is waited for a while only: the settings are then
// written without it (and said in the log), not held back until it lets go. Once
// that happened, later writes do not wait again until the lock is free.
class FileLock {
public:
    explicit FileLock(const QString& path)
    {
        const QString lockPath = path + QStringLiteral(".lock");
        m_fd = ::open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd < 0)
            return; // no room for it, say: the write goes on, as alone
        bool stuck = false;
        {
            std::lock_guard lock(defaultsWrites().mutex);
            stuck = defaultsWrites().lockStuck.contains(path);
        }
        QDeadlineTimer deadline(stuck ? 0 : g_lockWaitMs.load());
        for (;;) {
            if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
                if (stuck) {
                    std::lock_guard lock(defaultsWrites().mutex);
                    defaultsWrites().lockStuck.remove(path);
                }
                return;
            }
            if (errno != EWOULDBLOCK && errno != EINTR)
                break; // locks not to be had here: as alone
            if (deadline.hasExpired()) {
                if (!stuck) {
                    log(QStringLiteral("Another program has held “%1” for %2 seconds; the settings are saved without "
                                       "waiting for it any longer")
                            .arg(lockPath)
                            .arg(g_lockWaitMs.load() / 1000.0));
                    std::lock_guard lock(defaultsWrites().mutex);
                    defaultsWrites().lockStuck.insert(path);
                }
                break;
            }
            QThread::msleep(qMin<qint64>(10, qMax<qint64>(1, deadline.remainingTime())));
        }
        ::close(m_fd);
        m_fd = -1;
    }
    /// False when the file is written without the lock (none could be had, or another
    /// program kept it).
    bool held() const { return m_fd >= 0; }
    ~FileLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int m_fd = -1;
};

} // namespace

struct UserDefaults::Changes {
    struct Change {
        QString key;
        QVariant value; // invalid: removed (or a value the file cannot keep)
        quint64 number = 0;
    };
    QList<Change> changes;
    // What the file holds as far as this instance knows: written where the file is
    // missing or cannot be read.
    QVariantMap known;
};

namespace {

QByteArray contentDigest(const QList<QByteArray>& pieces)
{
    QCryptographicHash hash(QCryptographicHash::Md5);
    for (const QByteArray& piece : pieces)
        hash.addData(piece);
    return hash.result();
}

// Notes what the file holds now that this process wrote it: `data` its bytes. Written
// without the lock, another program may have replaced it since: then it is read again.
void noteDefaultsFileWritten(const QString& path, const QList<QByteArray>& data, const QVariantMap& values, bool lockHeld)
{
    bool settled = false;
    qint64 settlesIn = 0;
    QByteArray identity = lockHeld ? fileIdentity(path, &settled, &settlesIn) : QByteArray();
    // A long file is not read again to be sure of it: once the file system's clock has
    // moved on (a few milliseconds on a local disk), its times tell any later change.
    qsizetype size = 0;
    for (const QByteArray& piece : data)
        size += piece.size();
    if (!identity.isEmpty() && !settled && size >= LongFile && settlesIn < qint64(100) * 1000000) {
        ::usleep(useconds_t(settlesIn / 1000 + 1000));
        if (fileIdentity(path, &settled) != identity)
            identity.clear();
    }
    DefaultsWrites& writes = defaultsWrites();
    std::lock_guard lock(writes.mutex);
    if (identity.isEmpty())
        writes.seen.remove(path);
    else
        writes.seen.insert(path, {identity, values, settled ? QByteArray() : contentDigest(data), settled});
}

// What the file holds now: read again only when it is not the version this process
// last read or wrote. None when it is missing or cannot be read. Called in the turn.
// `identity`, when given, receives the identity of the version read.
std::optional<QVariantMap> readDefaultsFile(const QString& path, QByteArray* identityRead = nullptr)
{
    DefaultsWrites& writes = defaultsWrites();
    bool settled = false;
    const QByteArray identity = fileIdentity(path, &settled);
    if (identityRead)
        *identityRead = identity;
    if (identity.isEmpty())
        return std::nullopt;
    std::optional<DefaultsWrites::Seen> seen;
    {
        std::lock_guard lock(writes.mutex);
        const auto it = writes.seen.constFind(path);
        if (it != writes.seen.constEnd() && it->identity == identity) {
            if (it->settled)
                return it->values;
            seen = *it;
        }
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray data;
    if (!readWholeFile(file, &data))
        return std::nullopt;
    if (seen && seen->digest == contentDigest({data})) {
        if (settled) {
            std::lock_guard lock(writes.mutex);
            const auto it = writes.seen.find(path);
            if (it != writes.seen.end() && it->identity == identity)
                it->settled = true;
        }
        return seen->values;
    }
    const QVariant onDisk = propertyListFromData(data);
    if (onDisk.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap values = onDisk.toMap();
    std::lock_guard lock(writes.mutex);
    writes.seen.insert(path, {identity, values, settled ? QByteArray() : contentDigest({data}), settled});
    return values;
}

// Reads the file, puts the changes in it and writes it back; what it then holds
// (and which read that was) comes back in `holds`. False when it could not be written.

bool writeDefaultsChanges(const UserDefaults::Changes& changes, const QString& path, bool onWorker,
                          std::optional<QVariantMap>* holds, quint64* read, Error* error)
{
    DefaultsWrites& writes = defaultsWrites();
    std::lock_guard turn(writes.turn);
    const auto ended = qScopeGuard([&] {
        if (!onWorker)
            return;
        std::lock_guard lock(writes.mutex);
        if (--writes.onWorkers[path] == 0) {
            writes.onWorkers.remove(path);
            writes.ended.notify_all();
        }
    });
    QDir().mkpath(QFileInfo(path).absolutePath());
    FileLock fileLock(path);
    QVariantMap file;
    QVariantMap before;
    QHash<QString, quint64> nowWritten;
    bool missing = true;
    bool changed = false;
    QList<QByteArray> data;
    // Without the lock, another program may write the file meanwhile: what it holds
    // just before it is written over is what the changes go into.
    for (int attempt = 0;; ++attempt) {
        QByteArray identityRead;
        std::optional<QVariantMap> onDisk = readDefaultsFile(path, &identityRead);
        missing = !onDisk;
        file = onDisk ? std::move(*onDisk) : changes.known;
        QHash<QString, quint64> written;
        {
            std::lock_guard lock(writes.mutex);
            written = writes.keyWritten.value(path);
            *read = ++writes.reads[path];
        }
        before = file;
        nowWritten.clear();
        changed = false;
        for (const UserDefaults::Changes::Change& change : changes.changes) {
            // A newer change of the key in this process is there already.
            if (written.value(change.key) >= change.number)
                continue;
            const auto there = file.constFind(change.key);
            if (change.value.isValid()) {
                if (there == file.constEnd() || there.value() != change.value
                    || there.value().typeId() != change.value.typeId()) {
                    file.insert(change.key, change.value);
                    changed = true;
                }
            } else if (there != file.constEnd()) {
                file.remove(change.key);
                changed = true;
            }
            nowWritten.insert(change.key, change.number);
        }
        if (!missing && !changed)
            break;
        data = writes.forms[path].pieces(file);
        if (fileLock.held() || attempt == 3 || fileIdentity(path) == identityRead)
            break;
    }
    if (missing || changed) {
        if (!writeFileReplacing(path, data, error)) {
            std::lock_guard lock(writes.mutex);
            if (onWorker)
                writes.failed.insert(path);
            if (!missing)
                *holds = before;
            return false;
        }
        noteDefaultsFileWritten(path, data, file, fileLock.held());
    }
    {
        std::lock_guard lock(writes.mutex);
        QHash<QString, quint64>& keys = writes.keyWritten[path];
        for (auto it = nowWritten.constBegin(); it != nowWritten.constEnd(); ++it)
            keys.insert(it.key(), it.value());
    }
    *holds = file;
    return true;
}

} // namespace

UserDefaults::UserDefaults(const QString& filePath, QObject* parent) : QObject(parent), m_path(filePath)
{
    m_writeTimer = new QTimer(this);
    m_writeTimer->setSingleShot(true);
    m_writeTimer->setInterval(WriteDelayMs);
    connect(m_writeTimer, &QTimer::timeout, this, [this] {
        // Written on a worker: a file is only written once the disk has it, which on a
        // busy disk takes most of a second that the window would not answer in.
        if (m_changed.isEmpty() || m_path.isEmpty() || m_writeBlocked)
            return;
        noteWriteOnWorker(m_path);
        QPointer<UserDefaults> self(this);
        QThreadPool::globalInstance()->start([changes = pendingChanges(), path = m_path, self] {
            Error error;
            std::optional<QVariantMap> holds;
            quint64 read = 0;
            const bool written = writeDefaultsChanges(changes, path, true, &holds, &read, &error);
            const QString reason = written ? QString() : error.localizedFailureReason();
            // Compared here, not in the window's turn: a value may be long.
            const QSet<QString> differing = holds ? differingKeys(changes.known, *holds) : QSet<QString>();
            QCoreApplication* app = QCoreApplication::instance();
            if (!app)
                return;
            QMetaObject::invokeMethod(app, [self, path, written, changes, holds, read, reason, differing] {
                // Unwritten changes stay pending: written with the next change, or at quit.
                if (!written)
                    log(QStringLiteral("Could not save the defaults: %1").arg(reason));
                if (self && self->m_path == path)
                    self->takeWriteResult(written ? &changes : nullptr, holds, read, &changes.known, &differing);
            }, Qt::QueuedConnection);
        });
    });
    watchForQuit();
    load();
}

namespace {
// Defaults given a folder of their own for a test: the folders go when the application
// does (the shared defaults object itself is never deleted).
QSet<UserDefaults*>& defaultsWithTestFolders()
{
    static QSet<UserDefaults*> set;
    return set;
}
} // namespace

UserDefaults::~UserDefaults()
{
    if (!m_changed.isEmpty())
        synchronize();
    defaultsWithTestFolders().remove(this);
}

UserDefaults::Changes UserDefaults::pendingChanges() const
{
    Changes pending;
    for (auto it = m_changed.constBegin(); it != m_changed.constEnd(); ++it) {
        const QVariant v = m_persistent.value(it.key());
        pending.changes.append({it.key(), v.isValid() && isStorable(v) ? v : QVariant(), it.value()});
    }
    pending.known = storableValues(m_persistent);
    return pending;
}

void UserDefaults::takeWriteResult(const Changes* written, const std::optional<QVariantMap>& holds, quint64 read,
                                   const QVariantMap* known, const QSet<QString>* differing)
{
    if (written) {
        // A key changed again since stays pending.
        for (const Changes::Change& change : written->changes) {
            auto it = m_changed.find(change.key);
            if (it != m_changed.end() && it.value() == change.number)
                m_changed.erase(it);
        }
    }
    // What another instance changed in the file meanwhile, for the keys this one
    // did not change; an older read than one taken already is passed over.
    if (!holds || read <= m_lastRead)
        return;
    m_lastRead = read;
    QSet<QString> keys(holds->keyBegin(), holds->keyEnd());
    for (auto it = m_persistent.constBegin(); it != m_persistent.constEnd(); ++it)
        keys.insert(it.key());
    for (const QString& key : std::as_const(keys)) {
        if (m_changed.contains(key))
            continue;
        const auto mine = m_persistent.constFind(key);
        // The file holds what this instance held when the work began (compared on the
        // worker), and this instance still holds that very value: nothing to take.
        if (known && differing && !differing->contains(key)) {
            const auto then = known->constFind(key);
            if (then == known->constEnd() ? mine == m_persistent.constEnd()
                                          : mine != m_persistent.constEnd() && sharesValue(mine.value(), then.value()))
                continue;
        }
        // A value the file cannot keep lasts for this session.
        if (mine != m_persistent.constEnd() && !isStorable(mine.value()))
            continue;
        const auto theirs = holds->constFind(key);
        const QVariant before = value(key);
        if (theirs == holds->constEnd()) {
            if (mine == m_persistent.constEnd())
                continue;
            m_persistent.remove(key);
        } else {
            if (mine != m_persistent.constEnd() && mine.value() == theirs.value()
                && mine.value().typeId() == theirs.value().typeId())
                continue;
            m_persistent.insert(key, theirs.value());
        }
        const QVariant after = value(key);
        if (after != before || after.typeId() != before.typeId())
            Q_EMIT valueChanged(key);
    }
}

void UserDefaults::readChangesFromFile()
{
    // Never folded into a read already on its way: that one may be older than a
    // write taken up since, and so be passed over.
    if (m_path.isEmpty())
        return;
    QPointer<UserDefaults> self(this);
    QThreadPool::globalInstance()->start([path = m_path, self, known = storableValues(m_persistent)] {
        std::optional<QVariantMap> holds;
        quint64 read = 0;
        {
            DefaultsWrites& writes = defaultsWrites();
            std::lock_guard turn(writes.turn);
            // Only a whole, readable file says what another instance changed.
            holds = readDefaultsFile(path);
            std::lock_guard lock(writes.mutex);
            read = ++writes.reads[path];
        }
        const QSet<QString> differing = holds ? differingKeys(known, *holds) : QSet<QString>();
        if (QCoreApplication* app = QCoreApplication::instance()) {
            QMetaObject::invokeMethod(app, [self, path, holds, read, known, differing] {
                if (self && self->m_path == path)
                    self->takeWriteResult(nullptr, holds, read, &known, &differing);
            }, Qt::QueuedConnection);
        }
    });
}

namespace {
// A name beside the file that nothing holds yet: earlier copies are never replaced.
QString nameAside(const QString& path)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = QStringLiteral("%1.damaged-%2").arg(path, stamp);
    for (int n = 2; QFileInfo::exists(aside) || QFileInfo(aside).isSymLink(); ++n)
        aside = QStringLiteral("%1.damaged-%2-%3").arg(path, stamp).arg(n);
    return aside;
}
} // namespace

void UserDefaults::load()
{
    m_persistent.clear();
    m_changed.clear();
    m_writeBlocked = false;
    m_loadProblem.clear();
    if (m_path.isEmpty())
        return;
    const QFileInfo info(m_path);
    if (info.isDir()) {
        // A folder where the file belongs: moved aside whole (nothing in it is
        // touched), so that the settings can be kept again.
        const QString aside = nameAside(m_path);
        if (QDir().rename(m_path, aside)) {
            m_loadProblem = QStringLiteral("The settings file “%1” was a folder. The folder was moved to “%2” with "
                                           "everything in it, and the settings start from their defaults.")
                                .arg(m_path, aside);
        } else {
            m_writeBlocked = true;
            m_loadProblem = QStringLiteral("The settings file “%1” is a folder, which could not be moved aside. The "
                                           "settings start from their defaults, and changes to them will not be kept "
                                           "until the folder is moved away.")
                                .arg(m_path);
        }
        log(m_loadProblem);
        return;
    }
    if (!info.exists() && !info.isSymLink())
        return;
    Error error;
    bool settled = false;
    const QByteArray identity = fileIdentity(m_path, &settled);
    // The long entries are kept as the file holds them: the first write need not
    // convert them again (unless a write on its way has the forms of the file already).
    DefaultsWrites& writes = defaultsWrites();
    std::unique_lock turn(writes.turn, std::try_to_lock);
    PropertyListEntryForms read;
    const QVariant v = readPropertyList(m_path, &error, turn.owns_lock() ? &read : nullptr);
    if (turn.owns_lock() && v.typeId() == QMetaType::QVariantMap)
        writes.forms.insert(m_path, read);
    if (turn.owns_lock()) // a write held the turn: nothing to give back
        turn.unlock();
    if (v.typeId() == QMetaType::QVariantMap) {
        m_persistent = v.toMap();
        // The first write need not read a long file again.
        if (settled && !identity.isEmpty() && fileIdentity(m_path) == identity) {
            std::lock_guard lock(defaultsWrites().mutex);
            defaultsWrites().seen.insert(m_path, {identity, m_persistent, QByteArray(), true});
        }
        return;
    }
    QString problem = error ? error.localizedFailureReason() : QStringLiteral("the top level is not a dictionary");
    if (problem.startsWith(m_path + QStringLiteral(": ")))
        problem = problem.mid(m_path.size() + 2);
    // The damaged file is copied aside (whole or not at all) before anything can
    // be written over it; an earlier copy is never replaced.
    const QString aside = nameAside(m_path);
    if (QFile::copy(m_path, aside)) {
        m_loadProblem = QStringLiteral("The settings file “%1” is damaged and could not be read (%2). A copy of it was "
                                       "kept as “%3”, and the settings start from their defaults.")
                            .arg(m_path, problem, aside);
    } else {
        // Without a copy, leave the file alone rather than overwrite it.
        m_writeBlocked = true;
        m_loadProblem = QStringLiteral("The settings file “%1” is damaged and could not be read (%2), nor copied to "
                                       "“%3”. The settings start from their defaults, and changes to them will not be "
                                       "kept, so that the file stays as it is.")
                            .arg(m_path, problem, aside);
    }
    log(m_loadProblem);
}

void UserDefaults::registerDefaults(const QVariantMap& values)
{
    QStringList changed;
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        if (!it.value().isValid())
            continue;
        const QVariant v = normalized(it.value());
        const QVariant before = value(it.key());
        m_registered.insert(it.key(), v);
        if (!m_persistent.contains(it.key()) && before != v)
            changed.append(it.key());
    }
    for (const QString& key : changed)
        Q_EMIT valueChanged(key);
}

QVariant UserDefaults::value(const QString& key) const
{
    auto it = m_persistent.constFind(key);
    if (it != m_persistent.constEnd())
        return it.value();
    return m_registered.value(key);
}

void UserDefaults::setValue(const QString& key, const QVariant& v)
{
    if (!v.isValid()) {
        removeValue(key);
        return;
    }
    const QVariant stored = normalized(v);
    if (!isStorable(stored))
        log(QStringLiteral("The default “%1” holds a value of type %2, which the defaults file cannot keep; it lasts "
                           "for this session only.")
                .arg(key, QString::fromLatin1(v.typeName())));
    auto it = m_persistent.constFind(key);
    if (it != m_persistent.constEnd() && it.value() == stored && it.value().typeId() == stored.typeId())
        return;
    const QVariant before = value(key);
    m_persistent.insert(key, stored);
    scheduleWrite(key);
    if (before != stored || before.typeId() != stored.typeId())
        Q_EMIT valueChanged(key);
}

void UserDefaults::removeValue(const QString& key)
{
    if (!m_persistent.contains(key))
        return;
    const QVariant before = value(key);
    m_persistent.remove(key);
    scheduleWrite(key);
    if (value(key) != before)
        Q_EMIT valueChanged(key);
}

bool UserDefaults::boolValue(const QString& key) const
{
    const QVariant v = value(key);
    if (v.typeId() == QMetaType::QString)
        return isTrueString(v.toString());
    if (isNumber(v))
        return v.toDouble() != 0;
    return false;
}

qint64 UserDefaults::integerValue(const QString& key) const
{
    const QVariant v = value(key);
    if (v.typeId() == QMetaType::QString) {
        bool ok = false;
        const double d = v.toString().trimmed().toDouble(&ok);
        return ok ? qint64(d) : 0;
    }
    if (v.typeId() == QMetaType::Double)
        return qint64(v.toDouble());
    return isNumber(v) ? v.toLongLong() : 0;
}

double UserDefaults::doubleValue(const QString& key) const
{
    const QVariant v = value(key);
    if (v.typeId() == QMetaType::QString)
        return v.toString().trimmed().toDouble();
    return isNumber(v) ? v.toDouble() : 0.0;
}

QString UserDefaults::stringValue(const QString& key) const
{
    const QVariant v = value(key);
    if (v.typeId() == QMetaType::QString)
        return v.toString();
    if (isNumber(v) && v.typeId() != QMetaType::Bool)
        return v.toString();
    return {};
}

QStringList UserDefaults::stringListValue(const QString& key) const
{
    const QVariant v = value(key);
    if (v.typeId() != QMetaType::QVariantList && v.typeId() != QMetaType::QStringList)
        return {};
    QStringList out;
    for (const QVariant& item : v.toList()) {
        if (item.typeId() != QMetaType::QString)
            return {};
        out.append(item.toString());
    }
    return out;
}

QVariantMap UserDefaults::mapValue(const QString& key) const
{
    const QVariant v = value(key);
    return v.typeId() == QMetaType::QVariantMap ? v.toMap() : QVariantMap();
}

QVariantList UserDefaults::listValue(const QString& key) const
{
    const QVariant v = value(key);
    if (v.typeId() == QMetaType::QVariantList || v.typeId() == QMetaType::QStringList)
        return v.toList();
    return {};
}

QString UserDefaults::colorToString(const QColor& color)
{
    const QColor c = color.toRgb();
    return QStringLiteral("#%1%2%3%4")
        .arg(c.red(), 2, 16, QLatin1Char('0'))
        .arg(c.green(), 2, 16, QLatin1Char('0'))
        .arg(c.blue(), 2, 16, QLatin1Char('0'))
        .arg(c.alpha(), 2, 16, QLatin1Char('0'));
}

QColor UserDefaults::colorFromString(const QString& text)
{
    const QString t = text.trimmed();
    if (!t.startsWith(QLatin1Char('#')) || (t.size() != 7 && t.size() != 9))
        return {};
    bool ok = false;
    const uint value = t.mid(1).toUInt(&ok, 16);
    if (!ok)
        return {};
    if (t.size() == 7)
        return QColor((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
    return QColor((value >> 24) & 0xFF, (value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
}

QColor UserDefaults::colorValue(const QString& key) const
{
    const QVariant v = value(key);
    if (v.typeId() == QMetaType::QColor)
        return v.value<QColor>();
    return colorFromString(v.toString());
}

void UserDefaults::setColor(const QString& key, const QColor& color)
{
    if (!color.isValid()) {
        removeValue(key);
        return;
    }
    setValue(key, colorToString(color));
}

QFont UserDefaults::fontValue(const QString& key) const
{
    const QVariant v = value(key);
    if (v.typeId() == QMetaType::QFont)
        return v.value<QFont>();
    QFont font;
    const QString text = v.toString();
    if (text.isEmpty() || !font.fromString(text))
        return QFont();
    return font;
}

void UserDefaults::setFont(const QString& key, const QFont& font) { setValue(key, font.toString()); }

void UserDefaults::watchForQuit()
{
    // Pending changes are written when the application quits; defaults made before
    // the application object catch up on their first change.
    QCoreApplication* app = QCoreApplication::instance();
    if (m_watchingQuit || !app)
        return;
    m_watchingQuit = true;
    connect(app, &QCoreApplication::aboutToQuit, this, [this] {
        m_writeTimer->stop();
        synchronize();
    });
    // Another instance on the same home may have changed settings while this one
    // was in the background: taken up when the user comes back to it.
    if (auto* gui = qobject_cast<QGuiApplication*>(app)) {
        connect(gui, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                readChangesFromFile();
        });
    }
}

void UserDefaults::scheduleWrite(const QString& key)
{
    watchForQuit();
    m_changed.insert(key, nextChangeNumber());
    if (!m_path.isEmpty())
        m_writeTimer->start();
}

bool UserDefaults::synchronize()
{
    if (m_writeTimer->isActive() && QCoreApplication::instance())
        m_writeTimer->stop();
    // Those on their way end first; one that failed left its changes pending.
    if (!m_path.isEmpty())
        waitForDefaultsWrites(m_path);
    if (m_changed.isEmpty())
        return true;
    if (m_path.isEmpty() || m_writeBlocked)
        return false;
    Error error;
    const Changes changes = pendingChanges();
    std::optional<QVariantMap> holds;
    quint64 read = 0;
    const bool written = writeDefaultsChanges(changes, m_path, false, &holds, &read, &error);
    if (!written)
        log(QStringLiteral("Could not save the defaults: %1").arg(error.localizedFailureReason()));
    takeWriteResult(written ? &changes : nullptr, holds, read);
    return written;
}

void UserDefaults::setWriteDelayForTesting(int milliseconds) { m_writeTimer->setInterval(milliseconds); }

int UserDefaults::setLockWaitForTesting(int milliseconds) { return g_lockWaitMs.exchange(milliseconds); }

void UserDefaults::resetForTesting()
{
    if (QCoreApplication::instance())
        m_writeTimer->stop();
    m_registered.clear();
    m_persistent.clear();
    m_changed.clear();
    m_lastRead = 0;
    m_writeBlocked = false;
    m_loadProblem.clear();
    m_testDir = std::make_unique<QTemporaryDir>();
    static const bool removedAtExit = [] {
        qAddPostRoutine([] {
            for (UserDefaults* defaults : std::as_const(defaultsWithTestFolders()))
                defaults->m_testDir.reset();
            defaultsWithTestFolders().clear();
        });
        return true;
    }();
    Q_UNUSED(removedAtExit);
    defaultsWithTestFolders().insert(this);
    m_path = m_testDir->isValid() ? m_testDir->filePath(defaultsFileName()) : QString();
}

} // namespace kit
