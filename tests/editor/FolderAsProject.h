#pragma once
// A folder of a test standing for an open project of Batch Find: its files, walked
// in the order of their names.

#include "editor/BatchTextFinder.h"

#include <QDir>

inline void searchFolderAsProject(const QString& folder, bool hasProjects = false)
{
    BatchTextFinder::setProjectFilesProvider([folder, hasProjects] {
        BatchFindProjectFiles files;
        files.walk = [folder](const std::function<bool(const QString&)>& visit) {
            for (const QString& name : QDir(folder).entryList(QDir::Files, QDir::Name)) {
                if (!visit(QDir(folder).filePath(name)))
                    return;
            }
        };
        files.expectedCount = QDir(folder).entryList(QDir::Files).size();
        files.contains = [folder](const QString& path) { return path.startsWith(folder + QLatin1Char('/')); };
        files.hasProjects = hasProjects;
        return files;
    });
}
