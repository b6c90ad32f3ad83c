#include "kit/WebModule.h"

#include "kit/Log.h"
#include "kit/UserPause.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFileInfo>
#include <QLibrary>
#include <QMutex>
#include <QThreadPool>
#include <QWaitCondition>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kit {

namespace {
// The module's one entry: registers its views with the layers that show them.
// Answers false (and why) when it cannot.
using RegisterFunction = bool (*)(QString* error);
constexpr const char* RegisterFunctionName = "kelpRegisterWebViews";

// The slow half of loading, which touches nothing of the program's: the file mapped
// with every symbol bound (the web engine's libraries with it), its entry found.
struct Opened
{
    RegisterFunction entry = nullptr;
    QString error;
};

// A load under way on a worker.
struct Background
{
    QMutex mutex;
    QWaitCondition opened;
    bool done = false;
    Opened result;
    std::vector<std::function<void()>> waiting;
};

struct State
{
    WebModuleLoader loader;
    QStringList folders;
    std::optional<bool> loaded;
    QString error;
    std::shared_ptr<Background> background;
    std::vector<WebViewPreparation> preparations;
    bool prepared = false;
    bool preparing = false;
    // Those that wait for the preparations to end.
    std::vector<std::function<void()>> waitingForPreparations;
    // Made ready ahead of need: the preparations wait while the user types.
    bool ahead = false;
    int aheadIdleMilliseconds = 1500;
    // The step held back until the user pauses, if any.
    std::optional<std::size_t> heldStep;
    QTimer* heldTimer = nullptr;
    WebViewsStartGate startGate;
};

State& state()
{
    static State s;
    return s;
}

Opened openFile(const QStringList& folders)
{
    Opened opened;
    QStringList tried;
    for (const QString& folder : folders) {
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
            opened.error = library.errorString();
            return opened;
        }
        opened.entry = reinterpret_cast<RegisterFunction>(library.resolve(RegisterFunctionName));
        if (!opened.entry)
            opened.error = QStringLiteral("%1 has no %2").arg(path, QString::fromLatin1(RegisterFunctionName));
        // The module stays loaded to the end (QLibrary does not unload on destruction).
        return opened;
    }
    opened.error = QStringLiteral("The web view module was not found (looked for %1).").arg(tried.join(QStringLiteral(", ")));
    return opened;
}

// The main thread's half: the module registers its views; the answer is kept.
void settle(const Opened& opened)
{
    State& s = state();
    QString why = opened.error;
    s.loaded = opened.entry && opened.entry(&why);
    s.error = *s.loaded ? QString() : (why.isEmpty() ? QStringLiteral("The web view module failed to load.") : why);
    if (!*s.loaded)
        kit::log(QStringLiteral("Web views are not available: %1").arg(s.error));
}

// The preparations made ahead of need wait until the user pauses.
std::unique_ptr<kit::InputWatch>& inputWatch()
{
    static std::unique_ptr<kit::InputWatch> watch;
    return watch;
}

// How long until the user has paused long enough for a step made ahead of need
// (0: now).
int aheadWaitMilliseconds()
{
    const State& s = state();
    const std::unique_ptr<kit::InputWatch>& watch = inputWatch();
    if (!watch)
        return 0;
    return int(std::max<qint64>(0, s.aheadIdleMilliseconds - watch->idleMilliseconds()));
}

bool needsPreparing()
{
    const State& s = state();
    return s.loaded.value_or(false) && !s.prepared && !s.preparations.empty();
}

// The rest between two preparations.
constexpr int PreparationRestMilliseconds = 8;

// Each preparation in a turn of its own; then those waiting, each in its own turn.
void runPreparation(std::size_t index)
{
    State& s = state();
    // Made ahead of need, with no view waiting: a step (the engine's start holds the
    // window for a fifth of a second) runs only while the user has paused.
    if (index < s.preparations.size() && s.waitingForPreparations.empty()) {
        if (const int wait = aheadWaitMilliseconds(); wait > 0) {
            if (!s.heldTimer) {
                s.heldTimer = new QTimer(QCoreApplication::instance());
                s.heldTimer->setSingleShot(true);
                QObject::connect(s.heldTimer, &QTimer::timeout, [] {
                    if (const std::optional<std::size_t> held = std::exchange(state().heldStep, std::nullopt))
                        runPreparation(*held);
                });
            }
            s.heldStep = index;
            s.heldTimer->start(wait);
            return;
        }
    }
    if (index >= s.preparations.size()) {
        s.prepared = true;
        s.preparing = false;
        inputWatch().reset();
        for (std::function<void()>& done : std::exchange(s.waitingForPreparations, {}))
            QTimer::singleShot(0, QCoreApplication::instance(), std::move(done));
        return;
    }
    // A copy: a step may register the preparations again.
    const WebViewPreparation step = s.preparations.at(index);
    // The next step after a short rest: the loop first serves what came in meanwhile
    // (keys, drawing, other programs' requests), which a step queued at once would keep
    // waiting until it ends as well.
    step([index] {
        QTimer::singleShot(PreparationRestMilliseconds, QCoreApplication::instance(),
            [index] { runPreparation(index + 1); });
    });
}

// Done runs once the module is made ready for its first view.
void whenPrepared(std::function<void()> done)
{
    State& s = state();
    const bool aView = bool(done);
    if (done)
        s.waitingForPreparations.push_back(std::move(done));
    if (s.preparing) {
        // A view asked for while a step made ahead waits for the user to pause: now.
        if (aView && s.heldStep) {
            s.heldTimer->stop();
            QTimer::singleShot(0, QCoreApplication::instance(), [] {
                if (const std::optional<std::size_t> held = std::exchange(state().heldStep, std::nullopt))
                    runPreparation(*held);
            });
        }
        return;
    }
    s.preparing = true;
    QTimer::singleShot(0, QCoreApplication::instance(), [] { runPreparation(0); });
}

// The preparations made ahead of need, once the module is there; each step waits
// for the user to pause.
void prepareAhead()
{
    if (needsPreparing() && !state().preparing)
        whenPrepared(nullptr);
    else if (!state().preparing)
        inputWatch().reset();
}

// Ends a background load on the main thread: its answer taken (unless a load that
// could not wait took it first), then those waiting hear of it on the next turn.
void finishBackground(const std::shared_ptr<Background>& background)
{
    State& s = state();
    Opened opened;
    {
        QMutexLocker lock(&background->mutex);
        while (!background->done)
            background->opened.wait(&background->mutex);
        opened = background->result;
    }
    if (s.background == background) {
        s.background.reset();
        if (!s.loaded)
            settle(opened);
    }
    std::vector<std::function<void()>> waiting = std::exchange(background->waiting, {});
    if (s.ahead && waiting.empty()) {
        prepareAhead();
        return;
    }
    if (needsPreparing() && !waiting.empty()) {
        for (std::function<void()>& done : waiting)
            whenPrepared(std::move(done));
        return;
    }
    for (std::function<void()>& done : waiting)
        QTimer::singleShot(0, QCoreApplication::instance(), std::move(done));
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
        if (std::shared_ptr<Background> background = s.background) {
            // A load already under way on a worker: its end is waited for (the worker
            // waits on nothing of this thread's).
            finishBackground(background);
        } else if (s.loader) {
            QString why;
            s.loaded = s.loader(&why);
            s.error = *s.loaded ? QString() : (why.isEmpty() ? QStringLiteral("The web view module failed to load.") : why);
            if (!*s.loaded)
                kit::log(QStringLiteral("Web views are not available: %1").arg(s.error));
        } else {
            settle(openFile(webModuleFolders()));
        }
    }
    if (error)
        *error = s.error;
    return *s.loaded;
}

void loadWebModuleInBackground(std::function<void()> done)
{
    State& s = state();
    if (s.loaded || s.loader) {
        // Settled already, or a stand-in that loads nothing from disk: at once, on the next turn.
        if (!s.loaded)
            loadWebModule();
        if (needsPreparing())
            whenPrepared(std::move(done));
        else if (done)
            QTimer::singleShot(0, QCoreApplication::instance(), std::move(done));
        return;
    }
    if (!s.background) {
        auto background = std::make_shared<Background>();
        s.background = background;
        const QStringList folders = webModuleFolders();
        QCoreApplication* application = QCoreApplication::instance();
        // The shared pool: the application waits for its work before it goes.
        QThreadPool::globalInstance()->start([background, folders, application] {
            const Opened result = openFile(folders);
            {
                QMutexLocker lock(&background->mutex);
                background->result = result;
                background->done = true;
                background->opened.wakeAll();
            }
            QMetaObject::invokeMethod(application, [background] {
                const WebViewsStartGate gate = state().startGate;
                if (gate)
                    gate([background] { finishBackground(background); });
                else
                    finishBackground(background);
            }, Qt::QueuedConnection);
        });
    }
    if (done)
        s.background->waiting.push_back(std::move(done));
}

void prepareWebViewsAhead()
{
    State& s = state();
    if (s.ahead || s.prepared || s.preparing || (s.loaded && !*s.loaded))
        return;
    s.ahead = true;
    if (!inputWatch())
        inputWatch() = std::make_unique<kit::InputWatch>();
    if (s.loaded || s.loader) {
        if (!s.loaded)
            loadWebModule();
        QTimer::singleShot(0, QCoreApplication::instance(), [] { prepareAhead(); });
        return;
    }
    // Mapped on a worker; the preparations follow, each once the user pauses.
    loadWebModuleInBackground(nullptr);
}

bool isWebModuleLoaded()
{
    const State& s = state();
    return s.loaded.value_or(false);
}

bool isWebModuleSettled() { return state().loaded.has_value(); }

void setWebViewPreparations(std::vector<WebViewPreparation> steps) { state().preparations = std::move(steps); }

bool isWebModuleReady()
{
    const State& s = state();
    return s.loaded.has_value() && !s.background && !s.preparing && !needsPreparing();
}

void setWebViewsAheadPauseForTesting(int milliseconds) { state().aheadIdleMilliseconds = milliseconds; }

void setWebViewsStartGateForTesting(WebViewsStartGate gate) { state().startGate = std::move(gate); }

void setWebModuleFoldersForTesting(const QStringList& folders)
{
    state().ahead = false;
    state().heldStep.reset();
    inputWatch().reset();
    state().folders = folders;
    state().prepared = false;
    state().loaded.reset();
    state().error.clear();
}

void setWebModuleLoaderForTesting(WebModuleLoader loader)
{
    state().ahead = false;
    state().heldStep.reset();
    inputWatch().reset();
    state().loader = std::move(loader);
    state().prepared = false;
    state().loaded.reset();
    state().error.clear();
}

} // namespace kit
