#pragma once
// Why a file could not be read or written, in words that name the cause: a full
// disk, a read-only disk, a folder that went away, a file the user may not
// change. Qt's file classes do not always keep the system's reason (a write that
// fails while buffered data is flushed says "Unknown error", or nothing), so a
// failure without one is explained from the disk as it is just after it.

#include "kit/Error.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace kit {

enum class FileAccess { Read, Write };

/// The cause of a failure with this errno value, as a sentence naming the item
/// (a folder for ENOENT on a write: the one that is gone); empty for 0.
QString describeFileFailure(int code, const QString& path, FileAccess access);

/// The errno that the disk as it is now explains a failed write at path with: the
/// folder gone (ENOENT), not a folder (ENOTDIR), a folder in the file's place
/// (EISDIR), a read-only file system (EROFS), no room for bytes more (ENOSPC), no
/// permission (EACCES), a file or folder marked immutable (EPERM); 0 for none.
int diagnoseWriteFailure(const QString& path, qint64 bytes = 0);
/// The same for a failed read: gone (ENOENT), a folder (EISDIR), no permission (EACCES).
int diagnoseReadFailure(const QString& path);

/// An error of the Cocoa domain for a write at path that failed with code (an
/// errno; 0 when not known: then diagnosed from the disk). Its description and
/// reason name the cause; fallbackReason is said when nothing does.
Error fileWriteError(const QString& path, int code, qint64 bytes = 0, const QString& fallbackReason = {});
/// The same for a read.
Error fileReadError(const QString& path, int code, const QString& fallbackReason = {});

/// Writes all of data to the open descriptor fd, going on after interruptions;
/// false with errno set on failure.
bool writeAllBytes(int fd, const char* data, qsizetype size);

/// Writes data to path through a temporary file in the same folder that replaces
/// the old file only once every byte is on disk; nothing is left behind on
/// failure, and the error names the cause.
bool writeFileReplacing(const QString& path, const QByteArray& data, Error* error);
/// The same with the data given in pieces, written one after the other.
bool writeFileReplacing(const QString& path, const QList<QByteArray>& pieces, Error* error);

} // namespace kit
