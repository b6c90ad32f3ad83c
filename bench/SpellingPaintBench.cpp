// Repaints of an editor whose page holds a very long misspelled word, as the caret's
// blink asks for twice a second: the longest repaint of the visible part, with
// spelling while typing on and off. Two pages: text with one word of 262,000 letters,
// and one line of 600,000 letters.
#include <QDialog> // before the editor view, which holds one by a guarded pointer

#include "editor/HTMLSpellChecker.h"
#include "editor/KELHTMLView.h"
#include "kit/text/ScrollView.h"
#include "kit/text/TextStorage.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

namespace {

QString pageWithOneLongWord()
{
    QString s = QStringLiteral("<html>\n<body>\n");
    for (int i = 0; i < 200; ++i)
        s += QStringLiteral("<p>Some words of a paragraph, %1 of them.</p>\n").arg(i);
    s += QStringLiteral("<p>") + QString(262000, QLatin1Char('z')) + QStringLiteral("</p>\n");
    for (int i = 0; i < 200; ++i)
        s += QStringLiteral("<p>More words after the long one, %1.</p>\n").arg(i);
    return s + QStringLiteral("</body>\n</html>\n");
}

QString oneLongLine() { return QStringLiteral("<p>") + QString(600000, QLatin1Char('q')) + QStringLiteral("</p>"); }

// Paints the view's visible part as its window would; state.range(0): the word marked
// misspelled (spelling on) or not. The caret is in the middle of the word.
void paintRepeatedly(benchmark::State& state, const QString& text)
{
    kit::ScrollView scroll;
    auto* view = new KELHTMLView;
    scroll.setDocumentView(view);
    QFont f(QStringLiteral("DejaVu Sans Mono"));
    f.setPixelSize(13);
    view->setFont(f);
    scroll.resize(1000, 800);
    scroll.show();
    view->setString(text);
    const qsizetype start = text.indexOf(QStringLiteral("<p>") + QString(8, text.at(text.size() / 2))) + 3;
    qsizetype end = start;
    while (end < text.size() && text.at(end).isLetter())
        ++end;
    if (state.range(0))
        view->setSpellingState(1, kit::Range(start, end - start));
    const kit::Range middle((start + end) / 2, 0);
    view->setSelectedRange(middle);
    view->scrollRangeToVisible(middle);
    QCoreApplication::processEvents();
    // The view is as large as what shows of the page.
    QImage image(view->size(), QImage::Format_RGB32);
    double longest = 0;
    QElapsedTimer timer;
    for (auto _ : state) {
        timer.start();
        QPainter painter(&image);
        view->render(&painter);
        painter.end();
        longest = std::max(longest, double(timer.nsecsElapsed()) / 1e6);
    }
    state.counters["longest_paint_ms"] = longest;
    state.counters["marked"] = double(view->misspelledRanges().size());
}

void BM_PaintPageWithOneLongWord(benchmark::State& state) { paintRepeatedly(state, pageWithOneLongWord()); }
BENCHMARK(BM_PaintPageWithOneLongWord)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_PaintLineOf600000Characters(benchmark::State& state) { paintRepeatedly(state, oneLongLine()); }
BENCHMARK(BM_PaintLineOf600000Characters)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    HTMLSpellChecker::installAsSharedSpellChecker();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
