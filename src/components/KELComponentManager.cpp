/*
 * Builds the component catalogue by scanning library folders in the order given. Each subfolder
 * except "Shared" is handed to KELComponent::componentWithDirectoryPath and goes either into the
 * component list or, with its problem, into the unreadable list. Name and path lookups walk the
 * list in reading order, so the first match wins. Path lookups compare the standardized form of
 * the asked path. The unreadable list feeds the user-facing explanation of a missing name.
 */
#include "components/KELComponentManager.h"

#include "kit/Resources.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

KELComponentManager& KELComponentManager::sharedInstance()
{
    // Both libraries are read on the first call only; a function-local static is initialized once,
    // and thread-safely, under C++11.
    static KELComponentManager instance({ componentsDirectory(), userComponentsDirectory() });
    return instance;
}

KELComponentManager::KELComponentManager(const QStringList& libraryDirectories)
{
    for (const QString& directory : libraryDirectories) {
        // An empty entry, as userComponentsDirectory gives when there is no data location, is
        // skipped; read as QDir("") it would scan the current directory.
        if (!directory.isEmpty())
            readComponents(directory);
    }
}

QString KELComponentManager::componentsDirectory()
{
    return kit::resourcesPath() + QStringLiteral("/Components");
}

QString KELComponentManager::componentsSharedResourcesDirectory()
{
    return componentsDirectory() + QStringLiteral("/Shared");
}

QString KELComponentManager::userComponentsDirectory()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return data.isEmpty() ? QString() : data + QStringLiteral("/Components");
}

QString KELComponentManager::standardizedPath(const QString& path)
{
    const QString clean = QDir::cleanPath(path);
    const QString canonical = QFileInfo(clean).canonicalFilePath();
    // canonicalFilePath is empty for a path that does not exist, so the cleaned path stands then;
    // e.g. "/a/./b/../c" becomes "/a/c".
    return canonical.isEmpty() ? clean : canonical;
}

void KELComponentManager::readComponents(const QString& directory)
{
    // Sorted by name, so that which of two equally named components wins never
    // depends on the file system's order.
    const QFileInfoList entries = QDir(directory).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        if (entry.fileName() == QLatin1String("Shared"))
            continue;
        QString problem;
        if (auto component = KELComponent::componentWithDirectoryPath(standardizedPath(entry.filePath()), &problem))
            m_components.append(std::move(component));
        else
            m_unreadable.append({entry.filePath(), problem});
    }
}

QString KELComponentManager::whyNoComponentNamed(const QString& name) const
{
    // A component's folder is mostly its name without spaces.
    QString squeezed = name;
    // E.g. "Photo Gallery" is matched against folder names as "PhotoGallery", ignoring case.
    squeezed.remove(QLatin1Char(' '));
    for (const auto& [folder, problem] : m_unreadable) {
        if (QFileInfo(folder).fileName().compare(squeezed, Qt::CaseInsensitive) == 0)
            return QStringLiteral("Its folder “%1” is in the library, but %2").arg(folder, problem.left(1).toLower() + problem.mid(1));
    }
    QString why = QStringLiteral("The component library has no component of that name.");
    // With no folder matching, every unreadable folder is listed with its problem.
    if (!m_unreadable.isEmpty()) {
        QStringList folders;
        for (const auto& unreadable : m_unreadable)
            folders << QStringLiteral("“%1”: %2").arg(QFileInfo(unreadable.first).fileName(), unreadable.second);
        why += QStringLiteral(" These component folders could not be read: %1").arg(folders.join(QLatin1Char(' ')));
    }
    return why;
}

std::shared_ptr<KELComponent> KELComponentManager::componentWithName(const QString& name) const
{
    for (const auto& component : m_components) {
        if (component->name() == name)
            return component;
    }
    return nullptr;
}

std::shared_ptr<KELComponent> KELComponentManager::componentWithPath(const QString& path) const
{
    const QString wanted = standardizedPath(path);
    for (const auto& component : m_components) {
        if (component->path() == wanted)
            return component;
    }
    return nullptr;
}
