// What the user waits for when a page open in the editor changes on disk: another
// program rewrites the 19 MB page, the window comes forward, and the page is read
// again (an unedited page without a question): a comment added at its end (0), and its
// title changed as well, at its top (1). The longest main-thread step from
// the window coming forward until the new text is in the editor, and the time that
// takes. Input: KELP_BENCH_INPUT, else bench/make-pages's 19 MB page.
//
// Target: no step over 100 ms.
#include "EditorBenchSupport.h"

#include "kit/NotificationCenter.h"
#include "kit/WebViewGraphics.h"
#include "kit/text/TextStorage.h"
#include "support/Notifications.h"

#include <QDateTime>
#include <QStandardPaths>

namespace {

void BM_ReloadLargePageChangedOnDisk(benchmark::State& state)
{
    const QByteArray page = benchsupport::largePage();
    if (page.isEmpty()) {
        state.SkipWithError("no input page (run bench/make-pages)");
        return;
    }
    benchsupport::Editor editor;
    const QString path = editor.write(QStringLiteral("page.html"), page);
    MyDocument* document = editor.openColoured(path, state);
    if (!document)
        return;
    double longest = 0;
    double longestUnstalled = 0;
    double toText = 0;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Another program writes the page anew (a comment added at its end; with the
        // second argument its title changed too), later than the editor last saw it.
        QByteArray changed = page + "<!-- changed " + QByteArray::number(++round) + " -->\n";
        if (state.range(0) == 1) {
            const qsizetype title = changed.indexOf("<title>");
            if (title >= 0)
                changed.insert(title + 7, "Draft " + QByteArray::number(round) + ": ");
        }
        editor.write(QStringLiteral("page.html"), changed);
        QFile file(path);
        file.open(QIODevice::ReadWrite);
        file.setFileTime(QDateTime::currentDateTime().addSecs(10 * round), QFileDevice::FileModificationTime);
        file.close();
        benchsupport::Editor::settle();
        benchsupport::application()->resetLongestStep();
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        kit::NotificationCenter::defaultCenter().post(KELDocumentDidBecomeActiveNotification, document);
        const QString marker = QStringLiteral("<!-- changed %1 -->").arg(round);
        const bool reloaded = benchsupport::runUntil([document, &marker] {
            const kit::TextStorage* text = document->textStorage();
            const qsizetype length = text->length();
            return length > marker.size() + 1 && text->substring(kit::Range(length - marker.size() - 1, marker.size())) == marker;
        });
        toText = std::max(toText, double(clock.nsecsElapsed()) / 1e6);
        if (!reloaded)
            state.SkipWithError("the page was not read again");
        longest = std::max(longest, benchsupport::application()->longestStepMilliseconds());
        longestUnstalled = std::max(longestUnstalled, benchsupport::application()->longestStepUnstalledMilliseconds());
    }
    state.counters["longest_step_ms"] = longest;
    state.counters["longest_step_unstalled_ms"] = longestUnstalled;
    state.counters["to_text_ms"] = toText;
    state.counters["page_mb"] = double(page.size()) / (1024.0 * 1024.0);
    editor.close(document);
}
BENCHMARK(BM_ReloadLargePageChangedOnDisk)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    kit::deferWebViewGraphics(); // starts as the program does
    StepTimingApplication app(argc, argv);
    return benchsupport::runBenchmarks(argc, argv);
}
