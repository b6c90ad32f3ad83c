#include "kit/document/FileIdentity.h"

#include <QDir>
#include <QFileInfo>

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

} // namespace kit
