// Speed of the code generator: one preview generation of a shipped component with
// its default values, into a bare page, with its resource files written. The
// component window regenerates after every edit, so one generation must stay
// well under a frame's worth of time (target: under 5 ms). The richest shipped
// components are measured; KELP_BENCH_INPUT names another component folder.
//
// And opening a component's window (the Tabs component, from the library or the Insert
// menu), with its live preview: the longest main-thread step from the command until the
// preview has shown the component's page, and the time to it; the first window of the
// process (the web engine's start with it) and the next ones apart.
//
// And Insert from the component window into the 19 MB page (KELP_LARGE_PAGE, else
// bench/make-pages's page-19MB.html) as the user does it: the sheet opened, the page
// read, Insert pressed, until the page holds the component. It reports the longest step
// of the main thread (target: none over 100 ms; see StepTiming.h for the figures) and
// the time to the result.
#include "../tests/StreamingServer.h"
#include "../tests/components/ComponentTestSupport.h"
#include "EditorBenchSupport.h"

#include <QLabel> // before the component window, which holds these by guarded pointers
#include <QListWidget>
#include <QPushButton>
#include <QTabBar>

#include "StepTiming.h"
#include "support/DefaultsKeys.h"
#include "componentui/KELComponentController.h"
#include "componentui/KELComponentInsertSheet.h"
#include "componentui/KELURLAsyncConnection.h"
#include "components/KELComponentCodeGenerator.h"
#include "components/KELComponentManager.h"
#include "kit/UndoManager.h"
#include "kit/UserDefaults.h"
#include "kit/WebModule.h"
#include "kit/WebViewGraphics.h"
#include "web/KELWebModule.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPointer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QWebEngineView>

#include <atomic>
#include <memory>
#include <unistd.h>

namespace {

void generate(benchmark::State& state, const QString& componentName)
{
    std::shared_ptr<KELComponent> component;
    const QString input = qEnvironmentVariable("KELP_BENCH_INPUT");
    if (!input.isEmpty())
        component = KELComponent::componentWithDirectoryPath(input);
    else
        component = KELComponentManager({ KELComponentManager::componentsDirectory() }).componentWithName(componentName);
    std::shared_ptr<KELComponentDefinition> definition = KELComponentDefinition::definitionWithComponent(component);
    if (!definition || !definition->variableGroup()) {
        state.SkipWithError("component not found");
        return;
    }
    auto root = componenttest::makeDefaultValues(definition->variableGroup());
    KELComponentCodeGenerator generator(root, definition);
    QTemporaryDir folder;
    const QString location = folder.filePath(QStringLiteral("preview.html"));
    const KELComponentCodeGeneratorResourcePaths paths(folder.path());
    qsizetype bytes = 0;
    for (auto _ : state) {
        QString page = componenttest::barePage();
        const KELCodeGeneratorResult result = generator.generateCodeWithHtmlTemplate(page, location, paths, KELInsertType::Preview);
        bytes += page.size();
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(bytes * qsizetype(sizeof(QChar)));
}

void BM_GenerateDropDownMenu(benchmark::State& state)
{
    generate(state, QStringLiteral("Drop-down Menu"));
}
BENCHMARK(BM_GenerateDropDownMenu)->Unit(benchmark::kMillisecond)->Iterations(1000);

void BM_GenerateImageMap(benchmark::State& state)
{
    generate(state, QStringLiteral("Image Map"));
}
BENCHMARK(BM_GenerateImageMap)->Unit(benchmark::kMillisecond)->Iterations(1000);

void BM_GenerateTabs(benchmark::State& state)
{
    generate(state, QStringLiteral("Tabs"));
}
BENCHMARK(BM_GenerateTabs)->Unit(benchmark::kMillisecond)->Iterations(1000);

StepTimingApplication* application() { return StepTimingApplication::instance(); }

QByteArray largePageForInsert()
{
    QByteArray path = qgetenv("KELP_LARGE_PAGE");
    if (path.isEmpty())
        path = "/tmp/kelp-pages/page-19MB.html";
    QFile f(QString::fromLocal8Bit(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// state.range(0): 0 a component of one line and no files, 1 Simple Link, 2 Drop-down
// Menu (ids, files, links in the head), at a point; 3 Simple Font over words of a
// paragraph in the middle of the page, which it takes (the selection taken as whole
// elements, and placed where a span may stand).
void BM_InsertIntoALargePage(benchmark::State& state)
{
    const QByteArray bytes = largePageForInsert();
    if (bytes.isEmpty()) {
        state.SkipWithError("no large page: run bench/make-pages or set KELP_LARGE_PAGE");
        return;
    }
    benchsupport::Editor editor;
    const QString path = editor.write(QStringLiteral("page.html"), bytes);
    QTemporaryDir componentFolder;
    double longest = 0;
    double longestUnstalled = 0;
    double result = 0;
    for (auto _ : state) {
        MyDocument* document = editor.openColoured(path, state);
        if (!document)
            return;
        KELHTMLView* view = document->textView();
        const qsizetype before = view->textStorage()->length();
        if (state.range(0) == 3) {
            // Words of a paragraph, from just inside its start tag.
            const qsizetype paragraph = view->string().indexOf(QStringLiteral("<p>"), before / 2);
            view->setSelectedRange(kit::Range(paragraph + 3, 12));
        } else {
            view->setSelectedRange(kit::Range(view->textStorage()->lineRange(kit::Range(before / 2, 0)).location, 0));
        }
        QPointer<KELComponentController> controller;
        switch (state.range(0)) {
        case 0:
            controller = KELOpenComponentWindow(componenttest::makeComponent(componentFolder.path(), QStringLiteral("Nothing"),
                QStringLiteral("<c:varGroup><c:text var=\"t\" name=\"T\" default=\"nothing\"/></c:varGroup>"
                               "<c:insert><p><c:print value=\"${t.value}\"/></p></c:insert>")));
            break;
        case 1:
            controller = KELOpenComponentWindowNamed(QStringLiteral("Simple Link"));
            break;
        case 3:
            controller = KELOpenComponentWindowNamed(QStringLiteral("Simple Font"));
            break;
        default:
            controller = KELOpenComponentWindowNamed(QStringLiteral("Drop-down Menu"));
            break;
        }
        if (!controller) {
            state.SkipWithError("the component did not open");
            return;
        }
        benchsupport::Editor::settle();
        application()->resetLongestStep();
        QElapsedTimer clock;
        clock.start();
        QTimer::singleShot(0, controller, [controller] { controller->insert(); });
        const bool inserted = benchsupport::runUntil([&] {
            KELComponentInsertSheet* sheet = controller ? controller->insertSheet() : nullptr;
            if (sheet && sheet->isVisible() && !sheet->isReadingPage() && sheet->completeInsertButton()->isEnabled())
                QTimer::singleShot(0, sheet, [sheet] { sheet->completeInsert(); });
            return view->textStorage()->length() != before && !controller;
        });
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        benchsupport::Editor::settle();
        if (!inserted) {
            state.SkipWithError("the insert did not happen");
            return;
        }
        longest = std::max(longest, application()->longestStepMilliseconds());
        longestUnstalled = std::max(longestUnstalled, application()->longestStepUnstalledMilliseconds());
        result = std::max(result, ms);
        state.PauseTiming();
        view->undoManager()->undo();
        document->updateChangeCount(kit::ChangeType::Cleared);
        editor.close(document);
        state.ResumeTiming();
    }
    state.counters["longest_step_ms"] = longest;
    state.counters["longest_step_unstalled_ms"] = longestUnstalled;
    state.counters["result_ms"] = result;
}
BENCHMARK(BM_InsertIntoALargePage)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->Iterations(2);


qint64 peakResidentKiB(bool reset)
{
    if (reset) {
        QFile refs(QStringLiteral("/proc/self/clear_refs"));
        if (refs.open(QIODevice::WriteOnly))
            refs.write("5");
    }
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// A picture's address that streams without end (state.range(0) 1) or a 40 MB body (0),
// read as the image editor reads it: the longest main-thread step until the message or
// the body arrives, the time to it, and how much the memory grew meanwhile.
void BM_RemotePicture(benchmark::State& state)
{
    const bool endless = state.range(0) == 1;
    KELURLAsyncConnection::networkAccessManager().setProxy(QNetworkProxy::NoProxy);
    StreamingServer server;
    double longest = 0;
    double result = 0;
    double grewMiB = 0;
    for (auto _ : state) {
        benchsupport::Editor::settle();
        const qint64 before = peakResidentKiB(true);
        application()->resetLongestStep();
        bool done = false;
        qint64 size = 0;
        QElapsedTimer clock;
        clock.start();
        KELURLAsyncConnection connection(
            server.url(endless ? "/endless" : "/large"),
            [&](KELURLAsyncConnection&, const QByteArray& data) {
                size = data.size();
                done = true;
            },
            [&](KELURLAsyncConnection&, const kit::Error&) { done = true; });
        if (!benchsupport::runUntil([&] { return done; })) {
            state.SkipWithError("no answer");
            return;
        }
        result = std::max(result, double(clock.nsecsElapsed()) / 1e6);
        longest = std::max(longest, application()->longestStepMilliseconds());
        grewMiB = std::max(grewMiB, double(peakResidentKiB(false) - before) / 1024);
        if (!endless && size != StreamingServer::LargeBody) {
            state.SkipWithError("the body did not arrive whole");
            return;
        }
    }
    state.counters["longest_step_ms"] = longest;
    state.counters["result_ms"] = result;
    state.counters["memory_growth_MiB"] = grewMiB;
}
BENCHMARK(BM_RemotePicture)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

// The window of the Tabs component opened as the library's choice or the Insert menu
// opens it, until its preview has loaded the component's page; then closed. The first
// iteration is the first web view of the process.
void BM_OpenTabsWindow(benchmark::State& state)
{
    // The web views are linked into this program: they register as the module's would.
    kit::setWebModuleLoaderForTesting(&kelpRegisterWebViews);
    struct Figures {
        double longest = 0, unstalled = 0, result = 0;
    } firstWindow, laterWindows;
    bool first = true;
    for (auto _ : state) {
        benchsupport::Editor::settle();
        application()->resetLongestStep();
        QElapsedTimer clock;
        clock.start();
        QPointer<KELComponentController> controller;
        bool asked = false;
        QTimer::singleShot(0, [&] {
            controller = KELOpenComponentWindowNamed(QStringLiteral("Tabs"));
            asked = true;
        });
        QPointer<QWebEngineView> view;
        bool loaded = false;
        const bool shown = benchsupport::runUntil([&] {
            if (asked && !controller)
                return true;
            if (controller && !view && (view = qobject_cast<QWebEngineView*>(controller->webView())))
                QObject::connect(view, &QWebEngineView::loadFinished, view, [&](bool ok) {
                    loaded = ok && view->url().path().endsWith(QLatin1String("/KelpStudioTemp.html"));
                });
            return loaded;
        });
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        if (!shown || !controller) {
            state.SkipWithError("the window did not open or its preview did not load");
            return;
        }
        Figures& figures = first ? firstWindow : laterWindows;
        figures.longest = std::max(figures.longest, application()->longestStepMilliseconds());
        figures.unstalled = std::max(figures.unstalled, application()->longestStepUnstalledMilliseconds());
        figures.result = std::max(figures.result, ms);
        first = false;
        state.PauseTiming();
        controller->window()->close();
        benchsupport::Editor::settle();
        state.ResumeTiming();
    }
    state.counters["first_longest_step_ms"] = firstWindow.longest;
    state.counters["first_longest_step_unstalled_ms"] = firstWindow.unstalled;
    state.counters["first_result_ms"] = firstWindow.result;
    state.counters["longest_step_ms"] = laterWindows.longest;
    state.counters["longest_step_unstalled_ms"] = laterWindows.unstalled;
    state.counters["result_ms"] = laterWindows.result;
}
// Last: the rows before it run without web views.
BENCHMARK(BM_OpenTabsWindow)->Unit(benchmark::kMillisecond)->Iterations(4)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    // As the program does for root, whom the engine's sandbox refuses.
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    kit::deferWebViewGraphics(); // starts as the program does
    StepTimingApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Kelp Studio"));
    kit::UserDefaults::standard().registerDefaults({
        { KELShowHTML5Completions, true },
        { KELOrganizeTagsSpacer, qlonglong(1) },
    });
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
