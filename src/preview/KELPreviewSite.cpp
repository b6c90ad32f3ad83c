/*
 * Decides which folders count as a web page's site, and resolves paths the way the system opens
 * them. realPath follows links one component at a time and also names files that do not exist yet.
 * Every containment check compares paths in that resolved form. whyFolderIsNoSite refuses the
 * home, temporary, top-level system, world-writable, other users' and hidden folders.
 * siteFoldersForPage combines the page's folder with the open project's folder, or else with a
 * root found by walking up to repository or index markers.
 */
#include "preview/KELPreviewSite.h"

#include "preview/KELPreviewDocument.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Finding one of these ends siteRootForPage's upward walk at once: that folder is the root.
const QStringList& repositoryMarkers()
{
    // The root of a checked-out or packaged project.
    static const QStringList markers { QStringLiteral(".git"), QStringLiteral(".hg"), QStringLiteral(".svn"),
        QStringLiteral("package.json"), QStringLiteral("composer.json") };
    return markers;
}

// Unlike repository markers, these only mark candidates: the walk keeps climbing and remembers the
// outermost unbroken run of them.
const QStringList& indexMarkers()
{
    static const QStringList markers { QStringLiteral("index.html"), QStringLiteral("index.php") };
    return markers;
}

bool holdsAny(const QString& folder, const QStringList& names)
{
    for (const QString& name : names) {
        if (QFileInfo::exists(folder + QLatin1Char('/') + name))
            return true;
    }
    return false;
}

// "/a/b" gives "/a", while "/a", "/" and a path with no slash all give "/", so ".." never climbs
// above the root.
QString parentOf(const QString& folder)
{
    const qsizetype slash = folder.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : folder.left(slash);
}

// Keeps "/" from becoming "//name".
QString joined(const QString& folder, const QString& name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// Compares text only, so both paths must already be in the same form; the added slash keeps
// "/site2" out of "/site".
bool isInside(const QString& path, const QString& folder)
{
    if (path == folder)
        return true;
    return path.startsWith(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
}

} // namespace

// Returns empty for a relative path. Each existing component is canonicalised before later ".." is
// applied, so if link points to /x/y, "/a/link/../b" becomes "/x/b", not "/a/b".
QString KELPreviewSite::realPath(const QString& path)
{
    if (!path.startsWith(QLatin1Char('/')))
        return QString();
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString current = QStringLiteral("/");
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString& part = parts[i];
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            current = parentOf(current);
            continue;
        }
        const QString next = joined(current, part);
        const QFileInfo info(next);
        // isSymLink also catches a dangling link, which exists() reports as absent; its empty
        // canonical path then yields empty.
        if (info.isSymLink() || info.exists()) {
            // Links resolved: what the system opens, whatever the text says.
            const QString real = info.canonicalFilePath();
            if (real.isEmpty())
                return QString(); // a link to nothing
            current = real;
            continue;
        }
        // Nothing there: the rest names a file that does not exist (yet). Going
        // up from inside a missing folder names nothing at all.
        QString rest = next;
        // "/s/new/p.html" with "new" missing gives "/s/new/p.html", while "/s/new/../p" gives
        // empty.
        for (qsizetype j = i + 1; j < parts.size(); ++j) {
            if (parts[j] == QLatin1String(".."))
                return QString();
            if (parts[j] != QLatin1String("."))
                rest = joined(rest, parts[j]);
        }
        return rest;
    }
    return current;
}

// Both sides are resolved, so a link inside a folder that points elsewhere counts as outside it.
// Folders that resolve to nothing are skipped.
bool KELPreviewSite::isPathInsideFolders(const QString& path, const QStringList& folders)
{
    const QString target = realPath(path);
    if (target.isEmpty())
        return false;
    for (const QString& folder : folders) {
        const QString root = realPath(folder);
        if (!root.isEmpty() && isInside(target, root))
            return true;
    }
    return false;
}

QStringList KELPreviewSite::siteMarkers()
{
    return repositoryMarkers() + indexMarkers();
}

// Page /w/s/a/p.html, where /w/s/a holds index.html, /w/s holds index.php and /w holds neither:
// the walk stops at /w and returns /w/s.
QString KELPreviewSite::siteRootForPage(const QString& page)
{
    if (page.isEmpty())
        return QString();
    QString folder = realPath(QFileInfo(page).absolutePath());
    QString outermostIndex;
    // The walk stops at "/" or when realPath fails.
    while (!folder.isEmpty() && folder != QLatin1String("/")) {
        // Neither the home folder nor what holds it, nor a top-level system folder
        // (/tmp, /srv), the temporary folder or a hidden folder: none of them is a web site.
        if (!whyFolderIsNoSite(folder).isEmpty())
            break;
        if (holdsAny(folder, repositoryMarkers()))
            return folder;
        if (holdsAny(folder, indexMarkers()))
            outermostIndex = folder;
        else if (!outermostIndex.isEmpty())
            break; // the pages of a site hang together: a gap ends it
        folder = parentOf(folder);
    }
    return outermostIndex;
}

bool KELPreviewSite::hasHiddenComponent(const QString& path)
{
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        if (part.startsWith(QLatin1Char('.')) && part != QLatin1String(".") && part != QLatin1String(".."))
            return true;
    }
    return false;
}

// Only the part below the deepest folder holding the path is checked, so a site lying inside a
// hidden folder is not refused for it. The path is only cleaned, so each folder is tried in both
// cleaned and resolved form.
bool KELPreviewSite::hasHiddenComponentBelow(const QString& path, const QStringList& folders)
{
    const QString clean = QDir::cleanPath(path);
    qsizetype deepest = -1;
    for (const QString& folder : folders) {
        for (const QString& form : { QDir::cleanPath(folder), realPath(folder) }) {
            if (!form.isEmpty() && isInside(clean, form) && form.size() > deepest)
                deepest = form.size();
        }
    }
    return hasHiddenComponent(deepest < 0 ? clean : clean.mid(deepest));
}

// The result is a reason for the preview, or empty when the folder may be a site. If stat fails,
// the ownership checks are skipped.
QString KELPreviewSite::whyFolderIsNoSite(const QString& folder)
{
    const QString real = realPath(folder);
    if (real.isEmpty())
        return QStringLiteral("%1 names no folder").arg(folder);
    const QString temporary = realPath(QDir::tempPath());
    if (!temporary.isEmpty() && real == temporary)
        return QStringLiteral("%1 is the temporary folder every program shares").arg(real);
    const QString home = realPath(QDir::homePath());
    if (!home.isEmpty() && real == home)
        return QStringLiteral("%1 is the home folder").arg(real);
    if (!home.isEmpty() && isInside(home, real))
        return QStringLiteral("%1 holds the home folder").arg(real);
    // parentOf(real) == "/" means a top-level folder such as /srv.
    if (real == QLatin1String("/") || parentOf(real) == QLatin1String("/"))
        return QStringLiteral("%1 is a folder of the whole system").arg(real);
    // A folder every user may write to (/var/tmp, /dev/shm), or another user's:
    // what lies beside the page there is not the user's site.
    struct stat info;
    if (::stat(QFile::encodeName(real).constData(), &info) == 0) {
        if (info.st_mode & S_IWOTH)
            return QStringLiteral("%1 is a folder every user may write to").arg(real);
        if (info.st_uid != ::geteuid())
            return QStringLiteral("%1 belongs to another user").arg(real);
    }
    // Both forms are checked, since a link can hide a dotted name in the text or in its target.
    if (hasHiddenComponent(real) || hasHiddenComponent(folder))
        return QStringLiteral("%1 is a hidden folder or lies in one").arg(real);
    return QString();
}

QString KELPreviewSite::whyPageIsAlone(const QString& page)
{
    if (page.isEmpty())
        return QString();
    return whyFolderIsNoSite(QFileInfo(page).absolutePath());
}

QStringList KELPreviewSite::siteFoldersForPage(const QString& page)
{
    if (page.isEmpty())
        return {};
    // A page saved straight into the home folder (or /tmp) would otherwise read
    // everything beside and below it.
    if (!whyPageIsAlone(page).isEmpty())
        return { page };
    // When a project holds the page, the marker search is skipped; the project is added only if it
    // may be a site.
    QStringList folders { QFileInfo(page).absolutePath() };
    const QString project = KELPreviewDocument::projectDirectoryContainingPath(page);
    if (!project.isEmpty()) {
        if (whyFolderIsNoSite(project).isEmpty())
            folders << project;
        return folders;
    }
    const QString root = siteRootForPage(page);
    // A root already covered by the page's folder is not listed twice.
    if (!root.isEmpty() && !isPathInsideFolders(root, folders))
        folders << root;
    return folders;
}

// The shortest folder string counts as the outermost, and the first wins a tie. With no usable
// folder, the page's own resolved path is returned.
QString KELPreviewSite::siteName(const QStringList& folders, const QString& page)
{
    if (page.isEmpty())
        return QString();
    QString outermost;
    for (const QString& folder : folders) {
        if (!folder.isEmpty() && (outermost.isEmpty() || folder.size() < outermost.size()))
            outermost = folder;
    }
    return realPath(outermost.isEmpty() ? page : outermost);
}
