// The per-file settings lookup made at every file open, with a full store of
// records whose files are gone, beside a folder of many entries. Target: well
// under a millisecond per lookup (it must never search folders).
//
// The settings with one huge value among them (KELP_BENCH_SETTINGS_MB megabytes of
// text, 150 by default, or the text of KELP_BENCH_INPUT when set): toggling one
// setting (the longest step of the window, longest_step_ms, and the time until the
// file holds the change, which counts the half second a burst of changes is given: for
// the first toggle after the start, first_written_ms, and the longest of the later ones,
// written_ms), the write at quitting after a toggle (quit_ms, all on the window's
// thread) and when it is the first write since the start (quit_first_ms), and the start (start_ms: until the settings are there to be read). Target:
// no step of the window over 100 ms; quitting and starting well under a second.
#include "StepTiming.h"
#include "document/KELFilePrefsManager.h"
#include "kit/PropertyList.h"
#include "kit/UserDefaults.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThreadPool>

#include <map>
#include <memory>

#include <sys/stat.h>

namespace {

void touch(const QString& path)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write("x");
}

void BM_LookupBesideStaleRecords(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString big = dir.filePath(QStringLiteral("big"));
    QDir().mkpath(big);
    for (int i = 0; i < 5000; ++i)
        touch(QDir(big).filePath(QStringLiteral("f%1.txt").arg(i)));
    kit::UserDefaults::standard().resetForTesting();
    KELFilePrefsManager::resetSharedForTesting();
    {
        KELFilePrefsManager& store = KELFilePrefsManager::sharedFilePrefsManager();
        for (int i = 0; i < 300; ++i) {
            const QString path = QDir(big).filePath(QStringLiteral("gone%1.html").arg(i));
            touch(path);
            KELFilePrefs& record = store.filePrefsForFile(path);
            record.setEncoding(5);
            store.saveFilePrefs(record);
            QFile::remove(path);
        }
    }
    const QString page = QDir(big).filePath(QStringLiteral("page.html"));
    touch(page);
    for (auto _ : state) {
        // A fresh start each time: nothing remembered about earlier searches.
        state.PauseTiming();
        KELFilePrefsManager::resetSharedForTesting();
        KELFilePrefsManager& store = KELFilePrefsManager::sharedFilePrefsManager();
        state.ResumeTiming();
        benchmark::DoNotOptimize(store.filePrefsForFile(page).encoding());
    }
}
BENCHMARK(BM_LookupBesideStaleRecords)->Unit(benchmark::kMicrosecond);

// A settings file holding one huge text and a few ordinary settings, made once.
struct HugeSettings {
    QTemporaryDir dir;
    QString path;
    qsizetype hugeSize = 0;
};

// The huge value's size: KELP_BENCH_SETTINGS_MB, else 150 MB.
qsizetype defaultHugeMegabytes()
{
    return qEnvironmentVariableIsSet("KELP_BENCH_SETTINGS_MB") ? qMax(1, qEnvironmentVariableIntValue("KELP_BENCH_SETTINGS_MB"))
                                                               : 150;
}

// The default size's value is KELP_BENCH_INPUT's text when set.
HugeSettings* makeHugeSettings(qsizetype megabytes)
{
    auto* s = new HugeSettings;
    s->path = s->dir.filePath(QStringLiteral("defaults.plist"));
    QString huge;
    if (const QByteArray input = qgetenv("KELP_BENCH_INPUT"); !input.isEmpty() && megabytes == defaultHugeMegabytes()) {
        QFile file(QString::fromLocal8Bit(input));
        if (file.open(QIODevice::ReadOnly))
            huge = QString::fromUtf8(file.readAll());
    }
    if (huge.isEmpty()) {
        const qsizetype size = megabytes << 20;
        const QString line = QStringLiteral("<p class=\"note\">Caf\u00e9 & cr\u00e8me, \u00ab quoted \u00bb %1</p>\n");
        huge.reserve(size + 100);
        for (int i = 0; huge.size() < size; ++i)
            huge += line.arg(i);
    }
    s->hugeSize = huge.size();
    QVariantMap values;
    values.insert(QStringLiteral("Huge"), huge);
    values.insert(QStringLiteral("Toggle"), false);
    values.insert(QStringLiteral("Frame"), QStringLiteral("10 10 800 600"));
    values.insert(QStringLiteral("Recent"), QVariantList {QStringLiteral("/home/a.html"), QStringLiteral("/home/b.html")});
    kit::writePropertyList(values, s->path);
    return s;
}

// Made once per size.
HugeSettings& hugeSettings(qsizetype megabytes = defaultHugeMegabytes())
{
    static std::map<qsizetype, HugeSettings*> made;
    HugeSettings*& settings = made[megabytes];
    if (!settings)
        settings = makeHugeSettings(megabytes);
    return *settings;
}

StepTimingApplication* application() { return StepTimingApplication::instance(); }

// What tells one version of the file from another.
QByteArray fileStamp(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return QByteArray::number(quint64(st.st_ino)) + ':' + QByteArray::number(qint64(st.st_size)) + ':'
        + QByteArray::number(qint64(st.st_mtim.tv_sec)) + '.' + QByteArray::number(qint64(st.st_mtim.tv_nsec));
}

// A change made from the window's thread, counted as one of its steps.
template<typename F> void windowStep(F&& f)
{
    QElapsedTimer clock;
    clock.start();
    const double cpu = StepTimingApplication::threadCpuMilliseconds();
    f();
    application()->noteStep(clock.nsecsElapsed(), StepTimingApplication::threadCpuMilliseconds() - cpu);
}

// Turns of the event loop until the file is written and the write's result is taken up.
bool waitForTheWrite(const QString& path, const QByteArray& before, qint64* writtenNs, const QElapsedTimer& since)
{
    QElapsedTimer limit;
    limit.start();
    while (fileStamp(path) == before) {
        if (limit.elapsed() > 600000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    *writtenNs = since.nsecsElapsed();
    // The worker hands its result to the window before it ends.
    while (QThreadPool::globalInstance()->activeThreadCount() > 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::processEvents();
    return true;
}

void BM_SettingsToggleBesideHugeValue(benchmark::State& state)
{
    HugeSettings& settings = hugeSettings();
    kit::UserDefaults defaults(settings.path);
    if (defaults.stringValue(QStringLiteral("Huge")).size() != settings.hugeSize) {
        state.SkipWithError("the huge value was not read back");
        return;
    }
    double longest = 0, longestUnstalled = 0;
    qint64 writtenNs = 0;
    qint64 firstWrittenNs = -1;
    for (auto _ : state) {
        application()->resetLongestStep();
        const QByteArray before = fileStamp(settings.path);
        QElapsedTimer since;
        since.start();
        windowStep([&] { defaults.setValue(QStringLiteral("Toggle"), !defaults.boolValue(QStringLiteral("Toggle"))); });
        qint64 ns = 0;
        if (!waitForTheWrite(settings.path, before, &ns, since)) {
            state.SkipWithError("the toggle was not written");
            return;
        }
        // The first write after the start converts the huge value; the later ones need not.
        if (firstWrittenNs < 0)
            firstWrittenNs = ns;
        else
            writtenNs = std::max(writtenNs, ns);
        longest = std::max(longest, application()->longestStepMilliseconds());
        longestUnstalled = std::max(longestUnstalled, application()->longestStepUnstalledMilliseconds());
    }
    state.counters["longest_step_ms"] = longest;
    state.counters["longest_step_unstalled_ms"] = longestUnstalled;
    state.counters["first_written_ms"] = double(firstWrittenNs) / 1e6;
    state.counters["written_ms"] = double(writtenNs) / 1e6;
    state.counters["value_mb"] = double(settings.hugeSize) / (1 << 20);
}
BENCHMARK(BM_SettingsToggleBesideHugeValue)->Unit(benchmark::kMillisecond)->Iterations(3);

// A toggle written in the background a moment before, then a change made as the program
// quits (the window's place, say), written with the rest on the window's thread.
void BM_SettingsQuitBesideHugeValue(benchmark::State& state)
{
    HugeSettings& settings = hugeSettings();
    kit::UserDefaults defaults(settings.path);
    qint64 quitNs = 0;
    int frame = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QByteArray before = fileStamp(settings.path);
        QElapsedTimer since;
        since.start();
        defaults.setValue(QStringLiteral("Toggle"), !defaults.boolValue(QStringLiteral("Toggle")));
        qint64 ns = 0;
        if (!waitForTheWrite(settings.path, before, &ns, since)) {
            state.SkipWithError("the toggle was not written");
            return;
        }
        state.ResumeTiming();
        QElapsedTimer quit;
        quit.start();
        defaults.setValue(QStringLiteral("Frame"), QStringLiteral("%1 10 800 600").arg(++frame));
        if (!defaults.synchronize()) {
            state.SkipWithError("the settings were not written at quitting");
            return;
        }
        quitNs = std::max(quitNs, quit.nsecsElapsed());
    }
    state.counters["quit_ms"] = double(quitNs) / 1e6;
    state.counters["value_mb"] = double(settings.hugeSize) / (1 << 20);
}
BENCHMARK(BM_SettingsQuitBesideHugeValue)->Unit(benchmark::kMillisecond)->Iterations(3);

// Quitting soon after the start, the write at quitting being the first: a change made
// then, written with the rest on the window's thread (quit_first_ms).
void BM_SettingsFirstWriteAtQuitBesideHugeValue(benchmark::State& state)
{
    HugeSettings& settings = hugeSettings();
    qint64 quitNs = 0;
    int frame = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto defaults = std::make_unique<kit::UserDefaults>(settings.path);
        state.ResumeTiming();
        QElapsedTimer quit;
        quit.start();
        defaults->setValue(QStringLiteral("Frame"), QStringLiteral("%1 20 800 600").arg(++frame));
        if (!defaults->synchronize()) {
            state.SkipWithError("the settings were not written at quitting");
            return;
        }
        quitNs = std::max(quitNs, quit.nsecsElapsed());
        state.PauseTiming();
        defaults.reset();
        state.ResumeTiming();
    }
    state.counters["quit_first_ms"] = double(quitNs) / 1e6;
    state.counters["value_mb"] = double(settings.hugeSize) / (1 << 20);
}
BENCHMARK(BM_SettingsFirstWriteAtQuitBesideHugeValue)->Unit(benchmark::kMillisecond)->Iterations(3);

// From making the settings of a file to reading its settings, on the window's thread;
// the huge value of N MB (0: the default size), at sizes 4x apart (the `work` counter).
void BM_SettingsStartBesideHugeValue(benchmark::State& state)
{
    HugeSettings& settings = state.range(0) > 0 ? hugeSettings(state.range(0)) : hugeSettings();
    qint64 startNs = 0;
    for (auto _ : state) {
        QElapsedTimer start;
        start.start();
        kit::UserDefaults defaults(settings.path);
        const qsizetype size = defaults.stringValue(QStringLiteral("Huge")).size();
        startNs = std::max(startNs, start.nsecsElapsed());
        if (size != settings.hugeSize) {
            state.SkipWithError("the huge value was not read back");
            return;
        }
    }
    state.counters["start_ms"] = double(startNs) / 1e6;
    state.counters["value_mb"] = double(settings.hugeSize) / (1 << 20);
    state.counters["work"] = double(settings.hugeSize);
}
BENCHMARK(BM_SettingsStartBesideHugeValue)->Arg(37)->Arg(150)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    QStandardPaths::setTestModeEnabled(true);
    StepTimingApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
