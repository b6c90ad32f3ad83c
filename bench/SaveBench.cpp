// Saving a large page: the time Save takes on the main thread, with everything a
// safe save does (the bytes made, a note of the save in progress, a temporary
// beside the file given the file's owner, permissions and attributes, written to
// the disk, then renamed into place). Input: KELP_BENCH_INPUT when set, else a
// generated page of about 19 MB. Target: under 100 ms on a local disk.
#include "document/MyDocument.h"
#include "document/MyDocumentController.h"
#include "kit/UndoManager.h"
#include "kit/UserDefaults.h"
#include "kit/text/TextStorage.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>

namespace {

QByteArray inputBytes()
{
    const QByteArray path = qgetenv("KELP_BENCH_INPUT");
    if (!path.isEmpty()) {
        QFile f(QString::fromLocal8Bit(path));
        if (f.open(QIODevice::ReadOnly))
            return f.readAll();
    }
    QByteArray s;
    s.reserve(20 * 1000 * 1000);
    s += "<!DOCTYPE html>\n<html>\n<body>\n";
    for (int i = 0; i < 360000; ++i)
        s += "  <div class=\"row-" + QByteArray::number(i) + "\"><p>Row " + QByteArray::number(i) + " of the table</p></div>\n";
    s += "</body>\n</html>\n";
    return s;
}

void BM_SaveLargePage(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString page = dir.filePath(QStringLiteral("large.html"));
    {
        QFile f(page);
        if (!f.open(QIODevice::WriteOnly) || f.write(inputBytes()) < 0) {
            state.SkipWithError("cannot write the input page");
            return;
        }
    }
    kit::UserDefaults::standard().resetForTesting();
    auto* controller = new MyDocumentController(qApp);
    kit::Error error;
    auto* document = qobject_cast<MyDocument*>(
        controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(page), false, &error));
    if (!document) {
        state.SkipWithError("cannot open the input page");
        return;
    }
    for (QElapsedTimer settle; settle.start(), QCoreApplication::processEvents(), settle.elapsed() > 5;) { }
    kit::TextStorage* storage = document->textStorage();
    qint64 longestNs = 0;
    int key = 0;
    for (auto _ : state) {
        state.PauseTiming();
        storage->replaceCharacters(kit::Range(0, 0), QString(QChar(u'a' + key++ % 26)));
        document->undoManager()->registerUndo([] {});
        QCoreApplication::processEvents();
        state.ResumeTiming();
        QElapsedTimer save;
        save.start();
        document->saveDocument();
        longestNs = std::max(longestNs, save.nsecsElapsed());
        if (document->isDocumentEdited())
            state.SkipWithError("the save failed");
    }
    state.counters["longest_save_ms"] = double(longestNs) / 1e6;
    state.counters["page_mb"] = double(QFile(page).size()) / (1024.0 * 1024.0);
    document->close();
    delete controller;
}
BENCHMARK(BM_SaveLargePage)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
