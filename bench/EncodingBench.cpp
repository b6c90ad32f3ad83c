// What the user waits for when a large page with no declared charset is opened: its
// encoding found and its text read (the read chain of every open and reload), for a
// page in UTF-8 and pages in the single- and double-byte encodings their readers use.
// The page is the large page (KELP_BENCH_INPUT, else bench/make-pages's 19 MB page)
// with its charset declaration taken out and a paragraph of the language after every
// few lines, written in the encoding (characters it lacks become "?").
//
// Target: the read of a 19 MB page in well under a second.
#include "EditorBenchSupport.h"

#include "kit/StringEncodings.h"
#include "support/UtilityFunctions.h"

#include <QStandardPaths>

namespace {

struct Case {
    const char* charset;
    const char* paragraph; // UTF-8
};

const Case Cases[] = {
    {"utf-8", "<p>A főváros közgyűlése szerdán döntött az új villamosvonal építéséről.</p>"},
    {"windows-1252", "<p>Le musée de la ville rouvrira ses portes après trois mois de travaux.</p>"},
    {"windows-1250", "<p>A főváros közgyűlése szerdán döntött az új villamosvonal építéséről.</p>"},
    {"iso-8859-9", "<p>Belediye, şehir merkezinde yeni bir kütüphane açacağını duyurdu.</p>"},
    {"koi8-u", "<p>Міська рада ухвалила рішення про будівництво нової школи в центрі міста.</p>"},
    {"shift_jis", "<p>市立図書館は来月から日曜日も開館することになりました。</p>"},
};

QByteArray pageIn(const Case& c)
{
    static const QString plain = [] {
        QString text = QString::fromUtf8(benchsupport::largePage());
        text.remove(QStringLiteral("<meta charset=\"utf-8\" />"), Qt::CaseInsensitive);
        text.remove(QStringLiteral("<meta charset=\"utf-8\">"), Qt::CaseInsensitive);
        return text;
    }();
    if (plain.isEmpty())
        return {};
    const QString paragraph = QString::fromUtf8(c.paragraph);
    QString text;
    text.reserve(plain.size() + plain.size() / 8);
    qsizetype from = 0;
    int lines = 0;
    for (qsizetype at = plain.indexOf(QLatin1Char('\n')); at >= 0; at = plain.indexOf(QLatin1Char('\n'), at + 1)) {
        if (++lines % 40)
            continue;
        text += QStringView(plain).mid(from, at + 1 - from);
        text += paragraph;
        text += QLatin1Char('\n');
        from = at + 1;
    }
    text += QStringView(plain).mid(from);
    const kit::StringEncoding encoding = kit::encodingForIANACharsetName(QString::fromLatin1(c.charset));
    return kit::encodeString(text, encoding, true).value_or(QByteArray());
}

void BM_ReadLargePageWithoutDeclaredCharset(benchmark::State& state)
{
    const Case& c = Cases[state.range(0)];
    state.SetLabel(c.charset);
    const QByteArray page = pageIn(c);
    if (page.isEmpty()) {
        state.SkipWithError("no input page (run bench/make-pages)");
        return;
    }
    // Read right: the text as written (another encoding may read the same text).
    const std::optional<QString> expected
        = kit::decodeString(page, kit::encodingForIANACharsetName(QString::fromLatin1(c.charset)));
    double longest = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const std::optional<QString> text
            = UtilityFunctions::readText(page, QStringLiteral("/nowhere/page.html"), UtilityFunctions::ReadingChoices()).text;
        longest = std::max(longest, double(clock.nsecsElapsed()) / 1e6);
        if (!text)
            state.SkipWithError("the page was not read");
        state.counters["read_right"] = text == expected ? 1 : 0;
    }
    state.counters["to_text_ms"] = longest;
    state.counters["page_mb"] = double(page.size()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_ReadLargePageWithoutDeclaredCharset)
    ->DenseRange(0, int(std::size(Cases)) - 1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    StepTimingApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
