#include "kit/WebModule.h"

#include "kit/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <optional>

namespace kit {

namespace {
// The module's one entry: registers its views with the layers that show them.
// Answers false (and why) when it cannot.
using RegisterFunction = bool (*)(QString* error);
constexpr const char* RegisterFunctionName = "kelpRegisterWebViews";

struct State
{
    WebModuleLoader loader;
    QStringList folders;
    std::optional<bool> loaded;
    QString error;
};

State& state()
{
    static State s;
    return s;
}

bool loadFile(QString* error)
{
    QStringList tried;
    for (const QString& folder : webModuleFolders()) {
        const QString path = QDir(folder).filePath(QString::fromLatin1(WebModuleFileName));
        if (!QFileInfo::exists(path)) {
            tried << path;
            continue;
        }
        // Every symbol is bound now: a module that does not fit this program fails
        // here, with a reason, and not at its first call.
        QLibrary library(path);
        library.setLoadHints(QLibrary::ResolveAllSymbolsHint);
        if (!library.load()) {
            *error = library.errorString();
            return false;
        }
        auto entry = reinterpret_cast<RegisterFunction>(library.resolve(RegisterFunctionName));
        if (!entry) {
            *error = QStringLiteral("%1 has no %2").arg(path, QString::fromLatin1(RegisterFunctionName));
            return false;
        }
        // The module stays loaded to the end (QLibrary does not unload on destruction).
        return entry(error);
    }
    *error = QStringLiteral("The web view module was not found (looked for %1).").arg(tried.join(QStringLiteral(", ")));
    return false;
}
} // namespace

QStringList webModuleFolders()
{
    if (!state().folders.isEmpty())
        return state().folders;
    const QString programFolder = QCoreApplication::applicationDirPath();
    return {programFolder, QDir::cleanPath(programFolder + QStringLiteral("/../lib/kelp-studio"))};
}

bool loadWebModule(QString* error)
{
    State& s = state();
    if (!s.loaded) {
        QString why;
        s.loaded = s.loader ? s.loader(&why) : loadFile(&why);
        s.error = *s.loaded ? QString() : (why.isEmpty() ? QStringLiteral("The web view module failed to load.") : why);
        if (!*s.loaded)
            kit::log(QStringLiteral("Web views are not available: %1").arg(s.error));
    }
    if (error)
        *error = s.error;
    return *s.loaded;
}

bool isWebModuleLoaded()
{
    const State& s = state();
    return s.loaded.value_or(false);
}

void setWebModuleFoldersForTesting(const QStringList& folders)
{
    state().folders = folders;
    state().loaded.reset();
    state().error.clear();
}

void setWebModuleLoaderForTesting(WebModuleLoader loader)
{
    state().loader = std::move(loader);
    state().loaded.reset();
    state().error.clear();
}

} // namespace kit
