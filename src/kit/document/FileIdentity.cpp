#include "kit/document/FileIdentity.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <optional>

namespace kit {

QString fileIdentity(const QString& path)
{
    if (path.isEmpty())
        return QString();
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (!canonical.isEmpty())
        return canonical;
    // Named by its folder: the folder resolved as the file system would, the name kept.
    // (Split by hand: a ".." after a linked folder goes up from the link's target.)
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash >= 0) {
        const QString name = path.mid(slash + 1);
        const QString folder = QFileInfo(slash == 0 ? QStringLiteral("/") : path.left(slash)).canonicalFilePath();
        if (!folder.isEmpty() && !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String(".."))
            return QDir::cleanPath(folder + u'/' + name);
    }
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

bool isInsideFolder(const QString& path, const QString& folder)
{
    const QString file = fileIdentity(path);
    QString root = fileIdentity(folder);
    if (file.isEmpty() || root.isEmpty())
        return false;
    if (file == root)
        return true;
    if (!root.endsWith(u'/'))
        root += u'/';
    return file.startsWith(root);
}

QString plainSpelling(const QString& path)
{
    if (path.isEmpty())
        return QString();
    const QString absolute = QFileInfo(path).isAbsolute() ? path : QDir::current().absoluteFilePath(path);
    QString spelled;
    for (const QString& part : absolute.split(u'/', Qt::SkipEmptyParts)) {
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            // Up from a link is up from its target.
            if (!spelled.isEmpty() && QFileInfo(spelled).isSymLink()) {
                const QString target = QFileInfo(spelled).canonicalFilePath();
                if (!target.isEmpty())
                    spelled = target;
            }
            spelled.truncate(std::max<qsizetype>(0, spelled.lastIndexOf(u'/')));
            continue;
        }
        spelled += u'/' + part;
    }
    return spelled.isEmpty() ? QStringLiteral("/") : spelled;
}

namespace {
// The rest of path after root (with its "/", but after "/" itself); nullopt when path
// is not root or inside it.
std::optional<QString> restAfter(const QString& path, const QString& root)
{
    if (path == root)
        return QString();
    if (root == QLatin1String("/"))
        return path.startsWith(u'/') ? std::optional(path.mid(1)) : std::nullopt;
    if (path.startsWith(root) && path.at(root.size()) == u'/')
        return path.mid(root.size());
    return std::nullopt;
}
} // namespace

QString pathUnderFolder(const QString& path, const QString& folder)
{
    if (path.isEmpty() || folder.isEmpty())
        return QString();
    const QString spelled = plainSpelling(path);
    const QString root = plainSpelling(folder);
    if (restAfter(spelled, root))
        return spelled;
    // The folder under another spelling: its real path, or the file's.
    const QString realRoot = fileIdentity(folder);
    if (const std::optional<QString> rest = restAfter(spelled, realRoot))
        return root + *rest;
    // A link on the way: the longest start of the path whose real path lies in the
    // folder places it (a file through a linked folder keeps the link's spelling).
    QString start = spelled;
    QString remainder;
    while (!start.isEmpty() && start != QLatin1String("/")) {
        if (const std::optional<QString> rest = restAfter(fileIdentity(start), realRoot))
            return root + *rest + remainder;
        const qsizetype slash = start.lastIndexOf(u'/');
        remainder.prepend(start.mid(slash));
        start.truncate(slash);
    }
    return QString();
}

} // namespace kit
