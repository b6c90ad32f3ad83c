// Opening a large page whose text holds placeholders: the text is in the storage before
// the view exists (as a document reads its file); the document makes the placeholder
// tokens and gives the storage to its view. That is one step of the main thread; it must
// stay far below a noticeable stall even for a 19 MB page. Input: KELP_BENCH_INPUT when set, else a
// generated page of about 20 MB with a placeholder every 500 lines.
// BM_OpenPageOfPlaceholders/N: a template page of N placeholders, two a line; its sizes
// lie 4x apart (and 20x), so that a cost growing faster than the count shows in the
// ratio of their times (the `work` counter, which scripts/bench --compare reads).
#include "editor/KELTextView.h"
#include "editor/KELTokenParser.h"
#include "kit/text/ScrollView.h"
#include "kit/text/TextStorage.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <benchmark/benchmark.h>

#include <memory>

namespace {

const QString& inputText()
{
    static const QString text = [] {
        const QByteArray path = qgetenv("KELP_BENCH_INPUT");
        if (!path.isEmpty()) {
            QFile f(QString::fromLocal8Bit(path));
            if (f.open(QIODevice::ReadOnly))
                return QString::fromUtf8(f.readAll());
        }
        QString s;
        s.reserve(21 * 1000 * 1000);
        s += QStringLiteral("<!DOCTYPE html>\n<html>\n<body>\n");
        for (int i = 0; i < 400000; ++i) {
            if (i % 500 == 0)
                s += QStringLiteral("  <p><#text of row %1#></p>\n").arg(i);
            else
                s += QStringLiteral("  <div class=\"row-%1\"><p>Row %1 of the table</p></div>\n").arg(i);
        }
        s += QStringLiteral("</body>\n</html>\n");
        return s;
    }();
    return text;
}

// Opens the text as a document does, state's iterations over; the longest open.
void openWithPlaceholders(benchmark::State& state, const QString& text)
{
    qint64 tokens = 0;
    double longestMs = 0;
    double tokenizeMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto storage = std::make_unique<kit::TextStorage>();
        storage->setString(text);
        kit::ScrollView scroll;
        auto* view = new KELTextView;
        scroll.setDocumentView(view);
        scroll.resize(1000, 800);
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        KELTokenParser::sharedTokenParser().tokenizeUntokenizedText(storage.get());
        tokenizeMs = std::max(tokenizeMs, clock.nsecsElapsed() / 1e6);
        view->setTextStorage(storage.get());
        longestMs = std::max(longestMs, clock.nsecsElapsed() / 1e6);
        state.PauseTiming();
        tokens = 0;
        KELTokenParser& parser = KELTokenParser::sharedTokenParser();
        for (qsizetype i = text.indexOf(QStringLiteral("<#")); i >= 0; i = text.indexOf(QStringLiteral("<#"), i + 2))
            tokens += parser.textStorageHasTokenStartingAtIndex(storage.get(), i);
        view->setTextStorage(nullptr);
        state.ResumeTiming();
    }
    state.counters["tokens"] = double(tokens);
    state.counters["longest_stall_ms"] = longestMs;
    state.counters["tokenize_ms"] = tokenizeMs;
    state.counters["megabytes"] = double(text.size()) * 2 / (1024 * 1024);
}

void BM_OpenStoredTextWithPlaceholders(benchmark::State& state) { openWithPlaceholders(state, inputText()); }
BENCHMARK(BM_OpenStoredTextWithPlaceholders)->Unit(benchmark::kMillisecond)->Iterations(5);

// A template: a line of two placeholders each.
QString placeholderPage(qsizetype placeholders)
{
    QString s = QStringLiteral("<!DOCTYPE html>\n<html>\n<body>\n");
    for (qsizetype i = 0; i < placeholders / 2; ++i)
        s += QStringLiteral("<p>item <#name%1#> and <#v%1#></p>\n").arg(i);
    return s + QStringLiteral("</body>\n</html>\n");
}

void BM_OpenPageOfPlaceholders(benchmark::State& state)
{
    const QString text = placeholderPage(state.range(0));
    openWithPlaceholders(state, text);
    if (state.counters["tokens"] != double(state.range(0)))
        state.SkipWithError("the page did not hold the placeholders asked for");
    state.counters["work"] = double(state.range(0));
}
BENCHMARK(BM_OpenPageOfPlaceholders)->Arg(5000)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
