// Speed of the HTML check over a large page: the walk, the vocabulary checks and
// the style and script checks it hands on, in bytes of text per second; also the
// bare tag parse and Organize Tags. KELP_BENCH_INPUT names another page.
#include "support/DefaultsKeys.h"
#include "checker/KELSyntaxCheckResult.h"
#include "checker/KELSyntaxCheckTypeCSSCheck.h"
#include "checker/KELSyntaxCheckTypeHTML.h"
#include "checker/KELSyntaxCheckTypeJavaScript.h"
#include "kit/UserDefaults.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>

namespace {

// One screenful of a typical site: navigation, articles with inline markup and
// entities, a table, a form, inline styles, comments, and a small script.
QString pageBlock(int n)
{
    return QStringLiteral(R"(
<!-- section %1 -->
<section id="s%1" class="content-block" data-index="%1">
  <header class="block-header"><h2 class="title">Section %1 &mdash; news &amp; notes</h2>
    <nav aria-label="Section %1"><ul class="menu"><li><a href="/a/%1.html" title="First">First</a></li>
      <li><a href="/b/%1.html?x=1&amp;y=2" target="_blank" rel="noopener">Second</a></li><li class="active"><a href="#s%1">Here</a></li></ul></nav>
  </header>
  <article class="post" itemscope itemtype="https://schema.org/Article">
    <p style="margin: 0 0 1em; color: #333; font-size: 14px">Lorem ipsum <b>dolor</b> sit amet, <em>consectetur</em> adipiscing elit,
    sed do <span class="hl">eiusmod</span> tempor incididunt ut labore et dolore magna aliqua.<br>
    Ut enim ad <a href="https://example.com/%1">minim veniam</a>, quis nostrud exercitation ullamco laboris.</p>
    <figure><img src="img/%1.jpg" alt="Picture %1" width="640" height="360" loading="lazy"><figcaption>Caption %1</figcaption></figure>
    <table class="data"><thead><tr><th>Name</th><th>Value</th></tr></thead>
      <tbody><tr><td>Alpha</td><td align="right">%1</td></tr><tr><td>Beta</td><td colspan="1">2</td></tr></tbody></table>
    <form action="/search" method="get"><label for="q%1">Search</label><input id="q%1" type="search" name="q" placeholder="Find">
      <select name="s"><option value="1" selected>One</option><option value="2">Two</option></select><button type="submit">Go</button></form>
  </article>
  <script>
    (function () { var el = document.getElementById("s%1"); if (el && el.dataset.index < 100) { el.classList.add("seen"); } })();
  </script>
</section>
)")
        .arg(n);
}

QString loadPage()
{
    const QString path = qEnvironmentVariable("KELP_BENCH_INPUT");
    if (!path.isEmpty()) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            return QString::fromUtf8(file.readAll());
    }
    QString page = QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Large page</title>\n"
                                  "<link rel=\"stylesheet\" href=\"site.css\">\n<style>\nbody { margin: 0; font: 14px/1.5 sans-serif }\n"
                                  ".menu li { display: inline-block; padding: 0 8px }\n.hl { background: #ffa }\n</style>\n</head>\n<body>\n");
    // About one megabyte of text.
    for (int n = 0; page.size() < (1 << 20); ++n)
        page += pageBlock(n);
    page += QStringLiteral("</body>\n</html>\n");
    return page;
}

const QString& page()
{
    static const QString text = loadPage();
    return text;
}

enum class Check { Again, First, ProgramsFirst };
bool s_checkedBefore = false; // whether this process has checked a page

void BM_CheckPage(benchmark::State& state)
{
    const QString& text = page();
    s_checkedBefore = true;
    for (auto _ : state) {
        KELSyntaxCheckResult result;
        KELSyntaxCheckTypeHTML::sharedInstance().checkForErrors(result, text, false);
        benchmark::DoNotOptimize(result.typeResults().size());
    }
    state.SetBytesProcessed(state.iterations() * text.toUtf8().size());
}
// A few runs, so the figure is the steady state and not the first touch of fresh memory.
BENCHMARK(BM_CheckPage)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The real page (KELP_BENCH_INPUT, else the largest page of bench/make-pages) cut to a
// given number of characters (the argument, in units of 2^20), as `head -c` cuts it: a
// change of the time per character at some size shows, 2^24 characters among them. A
// page shorter than the size asked for skips that size (it is never repeated: a page
// of one part over and over checks differently from a real one).
const QString& largePage()
{
    static const QString source = [] {
        QString path = qEnvironmentVariable("KELP_BENCH_INPUT");
        if (path.isEmpty())
            path = QStringLiteral("/tmp/kelp-pages/page-40MB.html");
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }();
    return source;
}

// A whole check as the checker's thread makes it, to the result the window shows:
// the walk, the lines of the errors, and their order for display. `first`: each check
// as the page's first, its head's style sheets and scripts read again (a check after
// another of the same page does not read them again while they are unchanged).
// Timed as the user waits (the style sheets and scripts are checked beside the walk).
void warmUp()
{
    static const bool warmedUp = [] {
        KELSyntaxCheckResult result;
        KELSyntaxCheckTypeHTML::sharedInstance().checkForErrors(result, largePage().first(std::min<qsizetype>(largePage().size(), 1 << 20)),
            false);
        return true;
    }();
    (void)warmedUp;
}

void checkPageOfSize(benchmark::State& state, Check kind)
{
    const qsizetype characters = qsizetype(state.range(0)) << 20;
    if (largePage().size() < characters) {
        state.SkipWithError("the page is shorter than the size asked for: run bench/make-pages or set KELP_BENCH_INPUT");
        return;
    }
    // What a check sets up once in a program (the style sheet grammar, the script engine)
    // is set up before the first size is timed, so that no size carries it; the
    // program's first check, which does carry it, is timed apart.
    if (kind != Check::ProgramsFirst)
        warmUp();
    else if (s_checkedBefore) {
        state.SkipWithError("the program's first check is timed only as the first row of its process: filter it alone");
        return;
    }
    s_checkedBefore = true;
    // A text of its own, as the checker's thread has.
    const QString text(largePage().constData(), characters);
    qsizetype errors = 0;
    for (auto _ : state) {
        if (kind != Check::Again) {
            KELSyntaxCheckTypeCSSCheck::forgetRecentChecksForTesting();
            KELSyntaxCheckTypeJavaScript::forgetRecentChecksForTesting();
        }
        KELSyntaxCheckResult result;
        KELSyntaxCheckTypeHTML::sharedInstance().checkForErrors(result, text, false);
        result.populateLocations(text);
        result.prepareForDisplay();
        errors = result.documentErrorsByLocation().size();
        benchmark::DoNotOptimize(errors);
    }
    state.counters["errors"] = double(errors);
    // The sizes' times are compared with each other as the work grows (scripts/bench --compare).
    state.counters["work"] = double(text.size());
    state.counters["ns_per_char"] = benchmark::Counter(double(text.size()) * double(state.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_CheckPageOfSize(benchmark::State& state) { checkPageOfSize(state, Check::Again); }
BENCHMARK(BM_CheckPageOfSize)->Arg(4)->Arg(8)->Arg(15)->Arg(16)->Arg(17)->Arg(18)->Arg(24)->Arg(32)->Unit(benchmark::kMillisecond)
    ->Iterations(3)->UseRealTime();

void BM_FirstCheckOfPageOfSize(benchmark::State& state) { checkPageOfSize(state, Check::First); }
BENCHMARK(BM_FirstCheckOfPageOfSize)->Arg(4)->Arg(8)->Arg(16)->Arg(24)->Arg(32)->Unit(benchmark::kMillisecond)->Iterations(3)
    ->UseRealTime();

// The first check a program makes, which builds the style sheet grammar and loads the
// script engine as it goes: once per process, so each size only as the first row run
// (--benchmark_filter='ProgramsFirstCheckOfPageOfSize/4/').
void BM_ProgramsFirstCheckOfPageOfSize(benchmark::State& state) { checkPageOfSize(state, Check::ProgramsFirst); }
BENCHMARK(BM_ProgramsFirstCheckOfPageOfSize)->Arg(4)->Arg(32)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_ParseTags(benchmark::State& state)
{
    const QString& text = page();
    for (auto _ : state)
        benchmark::DoNotOptimize(KELSyntaxCheckTypeHTML::sharedInstance().parseText(text));
    state.SetBytesProcessed(state.iterations() * text.toUtf8().size());
}
BENCHMARK(BM_ParseTags)->Unit(benchmark::kMillisecond);

void BM_OrganizeTags(benchmark::State& state)
{
    const QString& text = page();
    for (auto _ : state)
        benchmark::DoNotOptimize(KELSyntaxCheckTypeHTML::sharedInstance().organizedText(text));
    state.SetBytesProcessed(state.iterations() * text.toUtf8().size());
}
BENCHMARK(BM_OrganizeTags)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Kelp Studio"));
    kit::UserDefaults::standard().registerDefaults({
        { KELShowHTML5Completions, true },
        { KELOrganizeTagsSpacer, qlonglong(1) },
        { KELOrganizeTagsNumSpaces, qlonglong(1) },
    });
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
