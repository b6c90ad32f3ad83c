/*
 * Keeps enough on disk that work can be found again after the process ends without warning. A
 * 128-bit content hash, taken over a mapped or read file, identifies versions of bytes, and
 * FileVersion pairs it with stat data so that a change can be noticed without reading the file.
 * processTag takes an advisory flock on a per-process lock file once, and isProcessRunning tests
 * other tags by trying that same lock; this decides whether what another process left behind may
 * be settled. Side files append a JSON record and a fixed 16-byte tail to their text. Notes
 * written and synced before a save, or before a file placed among the user's files, let the next
 * start find and clean up what an interrupted process left.
 */
#include "kit/document/FileRecovery.h"

#include "kit/FileErrors.h"
#include "kit/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kit {

// ---------------------------------------------------------------- hashing

namespace {
// Fixed constants mixed into every round; changing any of them changes every hash, so hashes
// already stored in side files and notes would stop matching.
constexpr quint64 Prime1 = 0x9E3779B185EBCA87ull;
constexpr quint64 Prime2 = 0xC2B2AE3D27D4EB4Full;
constexpr quint64 Prime3 = 0x165667B19E3779F9ull;
constexpr quint64 Prime4 = 0x85EBCA77C2B2AE63ull;
constexpr quint64 Prime5 = 0x27D4EB2F165667C5ull;

// Every caller passes a count between 1 and 41; a count of 0 would shift by 64, which C++ leaves
// undefined.
inline quint64 rotateLeft(quint64 value, int bits) { return (value << bits) | (value >> (64 - bits)); }
// Reads through memcpy, so p need not be aligned, and as little-endian, so the hash is the same on
// any host byte order.
inline quint64 read64(const uchar* p)
{
    quint64 value;
    std::memcpy(&value, p, 8);
    return qFromLittleEndian(value);
}
inline quint32 read32(const uchar* p)
{
    quint32 value;
    std::memcpy(&value, p, 4);
    return qFromLittleEndian(value);
}
// One lane step: folds an 8-byte input into the accumulator by multiply, add, rotate and multiply.
inline quint64 mixRound(quint64 accumulator, quint64 input)
{
    return rotateLeft(accumulator + input * Prime2, 31) * Prime1;
}
// Final mixing by alternating shifts and multiplies, so that each input bit spreads over many
// output bits.
inline quint64 avalanche(quint64 h)
{
    h ^= h >> 33;
    h *= Prime2;
    h ^= h >> 29;
    h *= Prime3;
    h ^= h >> 32;
    return h;
}
} // namespace

QByteArray contentHash(const void* data, qsizetype size)
{
    // Four independent lanes over 32-byte stripes keep the multiplier busy.
    const auto* p = static_cast<const uchar*>(data);
    const uchar* end = p + size;
    // Lane seeds; v4 wraps modulo 2^64 to the two's-complement negation of Prime1.
    quint64 v1 = Prime1 + Prime2, v2 = Prime2, v3 = 0, v4 = 0 - Prime1;
    quint64 h;
    // Inputs under 32 bytes skip the lanes and start from Prime5, but v1 to v4 keep their seeds
    // and still feed the second word below.
    if (size >= 32) {
        // Consumes whole 32-byte stripes; e.g. 70 bytes take two stripes (64 bytes) and leave 6
        // for the tail loops.
        for (; end - p >= 32; p += 32) {
            v1 = mixRound(v1, read64(p));
            v2 = mixRound(v2, read64(p + 8));
            v3 = mixRound(v3, read64(p + 16));
            v4 = mixRound(v4, read64(p + 24));
        }
        // Merges the lanes with different rotations, then folds each lane in again, so swapping
        // two stripes' lanes changes the result.
        h = rotateLeft(v1, 1) + rotateLeft(v2, 7) + rotateLeft(v3, 12) + rotateLeft(v4, 18);
        for (quint64 v : {v1, v2, v3, v4})
            h = (h ^ mixRound(0, v)) * Prime1 + Prime4;
    } else {
        h = Prime5;
    }
    // The length is mixed in before the tail, so inputs whose tails would mix alike still differ
    // by size.
    h += quint64(size);
    // The tail goes largest piece first: 8-byte words, then at most one 4-byte word, then single
    // bytes; the 6 bytes left from 70 go as one 4-byte word and two single bytes.
    for (; end - p >= 8; p += 8)
        h = rotateLeft(h ^ mixRound(0, read64(p)), 27) * Prime1 + Prime4;
    if (end - p >= 4) {
        h = rotateLeft(h ^ (quint64(read32(p)) * Prime1), 23) * Prime2 + Prime3;
        p += 4;
    }
    for (; p < end; ++p)
        h = rotateLeft(h ^ (quint64(*p) * Prime5), 11) * Prime1;
    const quint64 first = avalanche(h);
    // A second word from the lanes in another order, so that two versions must
    // agree on 128 bits to pass for one.
    const quint64 second = avalanche(first ^ (rotateLeft(v4, 3) + rotateLeft(v3, 17) * Prime3 + (v2 ^ rotateLeft(v1, 41))));
    // First word then second, each little-endian, so the 16 bytes and their hex form are the same
    // on every host.
    QByteArray out(16, Qt::Uninitialized);
    const quint64 words[2] = {qToLittleEndian(first), qToLittleEndian(second)};
    std::memcpy(out.data(), words, 16);
    return out;
}

// Maps a non-empty file when mapping succeeds, avoiding a copy of large files; otherwise reads it
// whole. A read error gives nullopt, while an empty file hashes as zero bytes.
std::optional<QByteArray> contentHashOfFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const qint64 size = file.size();
    if (size > 0) {
        if (const uchar* mapped = file.map(0, size)) {
            QByteArray result = contentHash(mapped, qsizetype(size));
            // unmap needs the pointer that map returned, which was only stored as const.
            file.unmap(const_cast<uchar*>(mapped));
            return result;
        }
    }
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return contentHash(data);
}

// ---------------------------------------------------------------- file versions

FileVersion FileVersion::ofFile(const QString& path, bool withHash)
{
    // Starts invalid, which is what an empty path, a failing stat or anything but a regular file
    // returns.
    FileVersion version;
    struct stat info;
    // stat follows symbolic links, so a link to a regular file gives the target's device, inode
    // and times.
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return version;
    version.valid = true;
    version.device = quint64(info.st_dev);
    version.inode = quint64(info.st_ino);
    version.size = qint64(info.st_size);
    // Nanoseconds since the epoch; e.g. 1 s and 500000000 ns give 1500000000.
    version.modifiedNanoseconds = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    if (withHash)
        version.hash = contentHashOfFile(path).value_or(QByteArray());
    return version;
}

// Either side invalid never matches, so two missing files are not the same version. Hashes are not
// compared.
bool FileVersion::sameFileAndTime(const FileVersion& other) const
{
    return valid && other.valid && device == other.device && inode == other.inode && size == other.size
        && modifiedNanoseconds == other.modifiedNanoseconds;
}

QDateTime FileVersion::modificationDate() const
{
    if (!valid)
        return {};
    // Truncates to milliseconds: 1500000000 ns gives 1500 ms.
    return QDateTime::fromMSecsSinceEpoch(modifiedNanoseconds / 1000000);
}

QVariantMap FileVersion::toMap() const
{
    if (!valid)
        return {};
    // Numbers are kept as strings because the map goes through JSON, whose numbers are doubles and
    // lose precision above 2^53, which inodes and nanosecond times can exceed.
    return {{QStringLiteral("device"), QString::number(device)},
            {QStringLiteral("inode"), QString::number(inode)},
            {QStringLiteral("size"), QString::number(size)},
            {QStringLiteral("modified"), QString::number(modifiedNanoseconds)},
            {QStringLiteral("hash"), QString::fromLatin1(hash.toHex())}};
}

FileVersion FileVersion::fromMap(const QVariantMap& map)
{
    FileVersion version;
    // An empty map, as toMap writes for an invalid version, reads back invalid.
    if (map.isEmpty())
        return version;
    bool ok[4] = {};
    version.device = map.value(QStringLiteral("device")).toString().toULongLong(&ok[0]);
    version.inode = map.value(QStringLiteral("inode")).toString().toULongLong(&ok[1]);
    version.size = map.value(QStringLiteral("size")).toString().toLongLong(&ok[2]);
    version.modifiedNanoseconds = map.value(QStringLiteral("modified")).toString().toLongLong(&ok[3]);
    version.hash = QByteArray::fromHex(map.value(QStringLiteral("hash")).toString().toLatin1());
    // Valid only when all four numbers parsed; a missing or malformed hash just stays empty.
    version.valid = ok[0] && ok[1] && ok[2] && ok[3];
    return version;
}

namespace FileRecovery {

namespace {

// Every folder here is under the application's writable data location, which Qt derives from the
// application and organization names.
QString dataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString runningFolder()
{
    return dataFolder() + QStringLiteral("/Running");
}

QString lockPath(const QString& tag)
{
    return runningFolder() + QLatin1Char('/') + tag + QStringLiteral(".lock");
}

// Marks the end of a side file that carries a record; files without it are read as text only.
constexpr char SideFileMagic[8] = {'K', 'E', 'L', 'P', 'S', 'I', 'D', 'E'};
constexpr qsizetype SideFileTail = 16; // record length, then the magic
// Caps the record's JSON at 1 MiB, so a stray tail cannot make the reader load an arbitrary
// amount.
constexpr qsizetype LongestRecord = 1 << 20;

// Adds the text's size and hash to the record, so a reader can tell a cut-short text from a whole
// one.
QByteArray recordJson(const SideFileRecord& record, const QByteArray& text)
{
    QJsonObject json = QJsonObject::fromVariantMap(record.toMap());
    json[QStringLiteral("textSize")] = QString::number(text.size());
    json[QStringLiteral("textHash")] = QString::fromLatin1(contentHash(text).toHex());
    return QJsonDocument(json).toJson(QJsonDocument::Compact);
}

// The record's length from a side file's last bytes; -1 when they are not a record's end.
qint64 recordLength(const char* tail, qint64 fileSize)
{
    // tail points at the last 16 bytes: an 8-byte little-endian length, then the magic.
    if (std::memcmp(tail + 8, SideFileMagic, 8) != 0)
        return -1;
    quint64 length = 0;
    std::memcpy(&length, tail, 8);
    length = qFromLittleEndian(length);
    // Rejects a zero length, one above LongestRecord and one longer than the bytes before the
    // tail; e.g. a 100-byte file allows at most 84.
    if (length == 0 || qint64(length) > LongestRecord || qint64(length) > fileSize - SideFileTail)
        return -1;
    return qint64(length);
}

} // namespace

// The tag is the pid and 32 random bits in eight hex digits, e.g. 4242-0a1b2c3d, so a reused pid
// still gets a new tag. A failed lock is only logged: the tag is still returned, but other
// processes will then see this one as gone.
QString processTag()
{
    static QString tag;
    static int lockDescriptor = -1;
    static std::once_flag once;
    // call_once makes concurrent first calls from several threads wait for one of them to create
    // the tag and the lock.
    std::call_once(once, [] {
        tag = QStringLiteral("%1-%2").arg(::getpid()).arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
        QDir().mkpath(runningFolder());
        lockDescriptor = ::open(QFile::encodeName(lockPath(tag)).constData(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
        if (lockDescriptor < 0 || ::flock(lockDescriptor, LOCK_EX | LOCK_NB) != 0)
            log(QStringLiteral("Could not mark this process as running in %1: %2")
                    .arg(runningFolder(), QString::fromLocal8Bit(std::strerror(errno))));
        // The descriptor stays open (and locked) until the process ends, however it ends.
    });
    return tag;
}

bool isProcessRunning(const QString& tag)
{
    if (tag.isEmpty())
        return false;
    // The own tag answers true without touching the lock file, even when this process failed to
    // take its lock.
    if (tag == processTag())
        return true;
    // A missing lock file means the process is gone or never locked.
    const int fd = ::open(QFile::encodeName(lockPath(tag)).constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Only EWOULDBLOCK counts as held; any other failure counts as not running. A successful try
    // takes the lock briefly, and closing the descriptor releases it.
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

void removeLocksOfEndedProcesses()
{
    // The own lock is skipped by name, since it must never be unlinked while this process relies
    // on it.
    const QString own = processTag() + QStringLiteral(".lock");
    const QStringList names = QDir(runningFolder()).entryList({QStringLiteral("*.lock")}, QDir::Files | QDir::Hidden);
    for (const QString& name : names) {
        if (name == own)
            continue;
        const QByteArray path = QFile::encodeName(runningFolder() + QLatin1Char('/') + name);
        const int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC);
        if (fd < 0)
            continue;
        // Removed while held by us, so that no process can be holding it.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlink(path.constData());
        ::close(fd);
    }
}

// ---------------------------------------------------------------- side files

QVariantMap SideFileRecord::toMap() const
{
    // sequence goes as a string for the same JSON precision reason as FileVersion's numbers;
    // textSize is left out because recordJson adds it from the text itself.
    QVariantMap map;
    map[QStringLiteral("file")] = filePath;
    map[QStringLiteral("name")] = displayName;
    map[QStringLiteral("base")] = base.toMap();
    map[QStringLiteral("sequence")] = QString::number(sequence);
    map[QStringLiteral("owner")] = owner;
    return map;
}

SideFileRecord SideFileRecord::fromMap(const QVariantMap& map)
{
    SideFileRecord record;
    record.filePath = map.value(QStringLiteral("file")).toString();
    record.displayName = map.value(QStringLiteral("name")).toString();
    record.base = FileVersion::fromMap(map.value(QStringLiteral("base")).toMap());
    // A missing or malformed sequence reads as 0.
    record.sequence = map.value(QStringLiteral("sequence")).toString().toULongLong();
    record.owner = map.value(QStringLiteral("owner")).toString();
    return record;
}

// Layout: text, compact JSON record, 8-byte little-endian record length, 8-byte magic; e.g. 10
// bytes of text and a 200-byte record give 226 bytes.
QByteArray sideFileBytes(const QByteArray& text, const SideFileRecord& record)
{
    const QByteArray json = recordJson(record, text);
    QByteArray bytes;
    bytes.reserve(text.size() + json.size() + SideFileTail);
    bytes += text;
    bytes += json;
    const quint64 length = qToLittleEndian(quint64(json.size()));
    bytes.append(reinterpret_cast<const char*>(&length), 8);
    bytes.append(SideFileMagic, 8);
    return bytes;
}

// Works from the end: a valid tail gives the record's length, the JSON sits just before the tail,
// and everything before it is text.
SideFileContents splitSideFile(QByteArray data)
{
    SideFileContents contents;
    const qint64 length = data.size() >= SideFileTail ? recordLength(data.constData() + data.size() - SideFileTail, data.size()) : -1;
    if (length < 0) {
        // No record: a side file of an earlier version, or one cut short before its record.
        contents.text = std::move(data);
        return contents;
    }
    // E.g. 226 bytes with a length of 200 give a textSize of 10.
    const qsizetype textSize = data.size() - SideFileTail - qsizetype(length);
    const QJsonObject json = QJsonDocument::fromJson(data.mid(textSize, qsizetype(length))).object();
    // Unparsable JSON, or JSON that is not an object, counts as no record, so all the data, tail
    // included, comes back as text.
    if (json.isEmpty()) {
        contents.text = std::move(data);
        return contents;
    }
    contents.record = SideFileRecord::fromMap(json.toVariantMap());
    // textSize is what the record claims; whole below checks that claim and the hash against the
    // text actually present.
    contents.record->textSize = json.value(QStringLiteral("textSize")).toString().toLongLong();
    data.truncate(textSize);
    // whole needs both the claimed size and the claimed hash to match the text left after
    // truncation.
    contents.whole = json.value(QStringLiteral("textSize")).toString().toLongLong() == textSize
        && QByteArray::fromHex(json.value(QStringLiteral("textHash")).toString().toLatin1()) == contentHash(data);
    contents.text = std::move(data);
    return contents;
}

// Reads only the tail and the record, not the text, so large side files are cheap to inspect; it
// does not check that the text is whole.
std::optional<SideFileRecord> readSideFileRecord(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() < SideFileTail)
        return std::nullopt;
    if (!file.seek(file.size() - SideFileTail))
        return std::nullopt;
    const QByteArray tail = file.read(SideFileTail);
    if (tail.size() != SideFileTail)
        return std::nullopt;
    const qint64 length = recordLength(tail.constData(), file.size());
    if (length < 0 || !file.seek(file.size() - SideFileTail - length))
        return std::nullopt;
    const QJsonObject json = QJsonDocument::fromJson(file.read(length)).object();
    if (json.isEmpty())
        return std::nullopt;
    SideFileRecord record = SideFileRecord::fromMap(json.toVariantMap());
    record.textSize = json.value(QStringLiteral("textSize")).toString().toLongLong();
    return record;
}

namespace {
// Separates a side file's name from a temporary's writer tag: the side file's name, this mark, the
// tag, then '-' and six characters.
const QString TemporaryMark = QStringLiteral(".writing-");
} // namespace

QString sideFileTemporaryTemplate(const QString& sideFile)
{
    // The tag sits between the mark and the last '-', which is how settleSideFileTemporaries finds
    // the writer.
    return sideFile + TemporaryMark + processTag() + QStringLiteral("-XXXXXX");
}

// For each temporary whose writer is gone, renames it over its side file when it is whole and
// newer, else deletes it; temporaries of running writers are left alone.
void settleSideFileTemporaries(const QString& folder)
{
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    for (const QString& name : names) {
        const qsizetype mark = name.lastIndexOf(TemporaryMark);
        // mark <= 0 skips names without the mark and names that begin with it, which have no side
        // file name before it.
        if (mark <= 0)
            continue;
        const QString rest = name.mid(mark + TemporaryMark.size());
        // E.g. doc.writing-4242-0a1b2c3d-Ab12Cd gives 4242-0a1b2c3d; a tag holds a '-' itself, so
        // the last one must be used.
        const QString owner = rest.left(rest.lastIndexOf(QLatin1Char('-')));
        if (owner.isEmpty() || isProcessRunning(owner))
            continue;
        const QString temporary = folder + QLatin1Char('/') + name;
        const QString target = folder + QLatin1Char('/') + name.left(mark);
        QFile file(temporary);
        const SideFileContents contents = file.open(QIODevice::ReadOnly) ? splitSideFile(file.readAll()) : SideFileContents();
        file.close();
        bool newer = false;
        // Only a whole temporary with a record can replace anything.
        if (contents.record && contents.whole) {
            const std::optional<SideFileRecord> current = readSideFileRecord(target);
            // A missing target is replaced outright; an existing one only when its record is
            // readable and has a lower sequence, so a target without a record keeps its place.
            newer = !QFileInfo::exists(target) || (current && contents.record->sequence > current->sequence);
        }
        // rename replaces the target in one step on one filesystem, so the side file is never
        // absent in between; a failed rename falls through to deleting the temporary.
        if (newer && ::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(target).constData()) == 0) {
            log(QStringLiteral("Kept the unsaved changes that were being written to %1").arg(target));
            continue;
        }
        QFile::remove(temporary);
    }
}

// ---------------------------------------------------------------- saves in progress

namespace {
// Writes a note of its own name into the folder, on disk before it returns; "" (with
// errno set) when it cannot. The caller notes first and then makes what the note tells
// of, so that a kill at any moment leaves nothing unaccounted for.
QString writeNewNote(const QString& folder, const QByteArray& bytes)
{
    QDir().mkpath(folder);
    // Random 64-bit names in 16 hex digits; O_EXCL refuses an existing file, so a clash retries
    // with a new name, up to 8 times.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QString note = folder + QStringLiteral("/%1.json").arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
        const int fd = ::open(QFile::encodeName(note).constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            break;
        }
        // fsync puts the bytes on disk before the name is returned, so the note is durable before
        // the caller acts on it.
        const bool written = writeAllBytes(fd, bytes.constData(), bytes.size()) && ::fsync(fd) == 0;
        // errno is saved before close can change it, so the caller's log shows the write's own
        // failure.
        const int code = errno;
        ::close(fd);
        if (written)
            return note;
        // A partly written note is removed rather than left to be misread at the next start.
        QFile::remove(note);
        errno = code;
        break;
    }
    return {};
}
} // namespace


QString savesInProgressFolder()
{
    return dataFolder() + QStringLiteral("/Saves in Progress");
}

QString savesInPlaceFolder()
{
    return dataFolder() + QStringLiteral("/Saves in Place");
}

// size and hash are those of the bytes the temporary will hold, which lets the next start tell a
// whole temporary and a finished save apart.
QString noteSaveInProgress(const QString& target, const QString& temporary, qint64 size, const QByteArray& hash)
{
    const QString folder = savesInProgressFolder();
    const QJsonObject json{{QStringLiteral("target"), target},
                           {QStringLiteral("temporary"), temporary},
                           {QStringLiteral("size"), QString::number(size)},
                           {QStringLiteral("hash"), QString::fromLatin1(hash.toHex())},
                           {QStringLiteral("owner"), processTag()}};
    const QByteArray bytes = QJsonDocument(json).toJson(QJsonDocument::Compact);
    if (const QString note = writeNewNote(folder, bytes); !note.isEmpty())
        return note;
    // errno still carries the cause set in writeNewNote.
    log(QStringLiteral("Could not note the save of %1 in %2: %3")
            .arg(target, folder, QString::fromLocal8Bit(std::strerror(errno))));
    return {};
}

void noteSaveFinished(const QString& note)
{
    if (!note.isEmpty())
        QFile::remove(note);
}

// Unreadable notes and notes whose owner still runs are skipped. A note with unparsable JSON has
// no owner, so it counts as not running and yields a save with empty paths.
QList<InterruptedSave> interruptedSaves()
{
    QList<InterruptedSave> saves;
    const QString folder = savesInProgressFolder();
    for (const QString& name : QDir(folder).entryList({QStringLiteral("*.json")}, QDir::Files)) {
        InterruptedSave save;
        save.note = folder + QLatin1Char('/') + name;
        QFile file(save.note);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QJsonObject json = QJsonDocument::fromJson(file.readAll()).object();
        if (isProcessRunning(json.value(QStringLiteral("owner")).toString()))
            continue;
        save.target = json.value(QStringLiteral("target")).toString();
        save.temporary = json.value(QStringLiteral("temporary")).toString();
        const qint64 size = json.value(QStringLiteral("size")).toString().toLongLong();
        const QByteArray hash = QByteArray::fromHex(json.value(QStringLiteral("hash")).toString().toLatin1());
        const QFileInfo temporary(save.temporary);
        // whole: the temporary exists as a regular file with the noted size and hash.
        save.whole = !save.temporary.isEmpty() && temporary.isFile() && temporary.size() == size
            && contentHashOfFile(save.temporary) == hash;
        // The file holds the save's bytes: its temporary was renamed into place, or
        // (a file written in place) copied into it whole.
        save.finished = (!temporary.exists() || save.whole)
            && QFileInfo(save.target).size() == size && contentHashOfFile(save.target) == hash;
        // A finished save has nothing to offer, so whole is cleared; e.g. a temporary already
        // renamed into place no longer exists while the target matches the note.
        if (save.finished)
            save.whole = false;
        saves << save;
    }
    return saves;
}

void forgetInterruptedSave(const InterruptedSave& save)
{
    // Only a name a save made: a note never names the user's own file as its temporary.
    if (!save.temporary.isEmpty() && save.temporary != save.target && QFileInfo(save.temporary).fileName().startsWith(QLatin1Char('.')))
        QFile::remove(save.temporary);
    // The note goes in every case, so the save is not reported again.
    QFile::remove(save.note);
}

// ---------------------------------------------------------------- files among the user's

QString filesAmongUsersFolder()
{
    return dataFolder() + QStringLiteral("/Files Among Yours");
}

// The note is on disk before the file is made, so a kill in between leaves a note whose file
// either does not exist or holds the noted hash.
QString noteFileAmongUsers(const QString& path, const QByteArray& hash)
{
    const QString folder = filesAmongUsersFolder();
    const QJsonObject json{{QStringLiteral("file"), path},
                           {QStringLiteral("hash"), QString::fromLatin1(hash.toHex())},
                           {QStringLiteral("owner"), processTag()}};
    const QByteArray bytes = QJsonDocument(json).toJson(QJsonDocument::Compact);
    if (const QString note = writeNewNote(folder, bytes); !note.isEmpty())
        return note;
    log(QStringLiteral("Could not note the file %1 in %2: %3").arg(path, folder, QString::fromLocal8Bit(std::strerror(errno))));
    return {};
}

void noteFileAmongUsersRemoved(const QString& note)
{
    if (!note.isEmpty())
        QFile::remove(note);
}

// Like interruptedSaves, skips notes of running owners; the file goes only while it still holds
// the noted bytes.
void removeFilesAmongUsersOfEndedProcesses()
{
    const QString folder = filesAmongUsersFolder();
    for (const QString& name : QDir(folder).entryList({QStringLiteral("*.json")}, QDir::Files)) {
        const QString note = folder + QLatin1Char('/') + name;
        QFile file(note);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QJsonObject json = QJsonDocument::fromJson(file.readAll()).object();
        file.close();
        if (isProcessRunning(json.value(QStringLiteral("owner")).toString()))
            continue;
        const QString path = json.value(QStringLiteral("file")).toString();
        const QByteArray hash = QByteArray::fromHex(json.value(QStringLiteral("hash")).toString().toLatin1());
        // A file of that name that holds other bytes is not the one noted.
        if (!path.isEmpty() && QFileInfo(path).isFile() && contentHashOfFile(path) == hash) {
            if (QFile::remove(path))
                log(QStringLiteral("Removed %1, left by a preview that never finished").arg(path));
        }
        // The note is removed even when the file was not, so a changed or missing file is never
        // tried again.
        QFile::remove(note);
    }
}

} // namespace FileRecovery

} // namespace kit
