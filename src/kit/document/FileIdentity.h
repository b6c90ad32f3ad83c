#pragma once
// Which file a path names, whatever its spelling: "." and ".." parts, a linked folder
// on the way, a link to the file. Two paths name one file when their identities are
// equal; open documents are matched to files by it.

#include <QString>

namespace kit {

/// The file's canonical path (every link and "." and ".." part resolved as the file
/// system does). For a path that names nothing (yet), its folder's canonical path with
/// its name; the cleaned path when the folder does not exist either. Empty for empty.
QString fileIdentity(const QString& path);

/// Whether the path names the folder or a file inside it (by identity).
bool isInsideFolder(const QString& path, const QString& folder);

/// The path spelled plainly, links kept: "." parts and repeated slashes dropped, and
/// each ".." taken as the file system takes it (after a link, from the link's target).
/// A relative path is taken from the working folder. Empty for empty.
QString plainSpelling(const QString& path);

/// The path spelled under the folder as the folder is spelled, when it names the folder
/// or a file inside it (a project opened through a link, a file by its real path, or
/// the other way round); empty when it lies elsewhere.
QString pathUnderFolder(const QString& path, const QString& folder);

} // namespace kit
