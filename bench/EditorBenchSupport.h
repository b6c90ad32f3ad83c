#pragma once
// The editor as a user has it, for benchmarks of what the user waits for: the
// real document windows (with the code navigator beside the text when asked),
// the longest step of the main thread while something runs, the memory the
// process holds, and the pages to work on.

#include <benchmark/benchmark.h>
#include <QStandardPaths>
#include <QDialog> // before the editor view, which holds one by a guarded pointer

#include "StepTiming.h"
#include "kit/FreedMemory.h"
#include "kit/WebViewGraphics.h"
#include "app/Application.h"
#include "app/RegisteredDefaults.h"
#include "document/DocumentSystem.h"
#include "document/DocumentWindowController.h"
#include "document/KELFilePrefsManager.h"
#include "document/MyDocument.h"
#include "document/MyDocumentController.h"
#include "document/StandaloneDocumentController.h"
#include "editor/KELHTMLView.h"
#include "kit/UserDefaults.h"
#include "kit/document/DocumentController.h"
#include "kit/document/WindowController.h"
#include "support/DefaultsKeys.h"
#include "syntax/DocumentColoringManager.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <ctime>

namespace benchsupport {

using ::StepTimingApplication;

inline StepTimingApplication* application()
{
    return static_cast<StepTimingApplication*>(QCoreApplication::instance());
}

// The process's share of memory (a kB field of /proc/self/smaps_rollup: "Pss:",
// "Pss_Anon:"), in MB.
inline double rollupMegabytes(const char* field)
{
    QFile f(QStringLiteral("/proc/self/smaps_rollup"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(strlen(field))).trimmed().split(' ').first().toDouble() / 1024;
    return 0;
}

/// The process's resident memory, in megabytes.
inline double residentMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

/// The 19 MB page (KELP_BENCH_INPUT when set, else bench/make-pages's).
inline QByteArray largePage()
{
    QByteArray path = qgetenv("KELP_BENCH_INPUT");
    if (path.isEmpty())
        path = "/tmp/kelp-pages/page-19MB.html";
    QFile f(QString::fromLocal8Bit(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Runs the event loop until the condition holds (or two minutes have gone by).
template <typename Condition> bool runUntil(Condition condition)
{
    QElapsedTimer clock;
    clock.start();
    // The thread sleeps between events, as the program's event loop does: processEvents()
    // given a time spins through it instead, taking a core from the worker threads and
    // counting as the main thread's processor time. The tick looks at a condition that
    // no event of this thread changes.
    QTimer tick;
    tick.start(5);
    while (!condition()) {
        if (clock.elapsed() > 120000)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

struct EditorSettings {
    bool navigator = false; // the code navigator beside the text
    bool spelling = false;  // spelling checked as the user types
    QSize windowSize;       // of each window opened; empty: as the window makes itself
};

/// The document system with standalone windows, as the settings say.
class Editor
{
public:
    explicit Editor(EditorSettings settings = {})
    {
        kit::UserDefaults::standard().resetForTesting();
        KELRegisterDefaults();
        m_windowSize = settings.windowSize;
        kit::UserDefaults::standard().setValue(KELCheckSpellingAsYouType, settings.spelling);
        kit::UserDefaults::standard().setValue(KELStandaloneShowCodeNavigatorKey, settings.navigator);
        KELFilePrefsManager::resetSharedForTesting();
        kit::DocumentController::resetSharedForTesting();
        DocumentWindowController::setFadeDurationForTesting(0);
        KELInstallCodeNavigator();
        m_controller = new MyDocumentController(QCoreApplication::instance());
        KELStartDocumentSystem(m_dir.filePath(QStringLiteral("none.plist")));
    }
    ~Editor()
    {
        for (kit::WindowController* window : kit::WindowController::allWindowControllers())
            if (auto* documents = qobject_cast<DocumentWindowController*>(window))
                documents->closeWindowNow();
        settle();
        kit::DocumentController::resetSharedForTesting();
        settle();
    }
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(bytes);
        return path;
    }
    // Opens the file as the File menu does, with its window in front.
    MyDocument* open(const QString& path)
    {
        kit::Error error;
        auto* document = qobject_cast<MyDocument*>(
            m_controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(path), true, &error));
        if (document && document->textView()) {
            QWidget* window = document->textView()->window();
            if (!m_windowSize.isEmpty())
                window->resize(m_windowSize);
            QApplication::setActiveWindow(window);
        }
        return document;
    }
    // Opens the file as open() does, with the keyboard in its text, and waits until it is
    // coloured to the end (null when either does not happen).
    MyDocument* openColoured(const QString& path)
    {
        MyDocument* document = open(path);
        if (!document || !document->textView())
            return nullptr;
        document->textView()->setFocus();
        DocumentColoringManager* coloring = document->coloringManager();
        if (!coloring || !runUntil([coloring] { return coloring->isColoringComplete(); }))
            return nullptr;
        settle();
        return document;
    }
    // openColoured(), and the benchmark skipped with a word when it fails.
    MyDocument* openColoured(const QString& path, benchmark::State& state)
    {
        MyDocument* document = openColoured(path);
        if (!document)
            state.SkipWithError("the page did not open and colour");
        return document;
    }
    static bool showsNavigator(MyDocument* document)
    {
        auto* window = document ? qobject_cast<StandaloneDocumentController*>(document->windowController()) : nullptr;
        return window && window->isShowingCodeNavigator();
    }
    void close(MyDocument* document)
    {
        if (DocumentWindowController* window = document ? document->windowController() : nullptr)
            window->closeWindowNow();
        settle();
    }
    static void settle()
    {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

private:
    QTemporaryDir m_dir;
    MyDocumentController* m_controller = nullptr;
    QSize m_windowSize;
};

// Runs the program's benchmarks, in the application the program made, named as the
// editor's (its settings and folders are looked up by those names).
inline int runBenchmarks(int argc, char** argv)
{
    QApplication::setApplicationName(QStringLiteral("Kelp Studio"));
    QApplication::setOrganizationName(QStringLiteral("Kelp Studio"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// Runs the program's benchmarks in an application started as the editor starts: with its
// allocator settings (which decide what of the freed memory goes back) and its web views'
// drawing put off.
inline int runAsTheProgramStarts(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    kit::giveLargeBlocksBackWhenFreed();
    kit::deferWebViewGraphics();
    StepTimingApplication app(argc, argv);
    return runBenchmarks(argc, argv);
}

} // namespace benchsupport
