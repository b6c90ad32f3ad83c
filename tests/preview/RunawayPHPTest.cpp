// PHP pages that run away in the preview: output without end, memory without
// limit, processes without number, files without end, many pages at once, a
// page that never ends. Each is held to its bounds, whoever runs the editor
// (root is exempt from some of the kernel's limits), the editor stays small, and
// the preview says why a page was cut or stopped.

#include "PreviewTestSupport.h"

#include "kit/Log.h"
#include "support/UtilityFunctions.h"
#include "preview/KELPHPSandbox.h"
#include "preview/KELPreviewGenerator.h"

#include <QDirIterator>

namespace {

class RunawayPHPTest : public PreviewTest
{
protected:
    void TearDown() override
    {
        KELPreviewGenerator::setPHPTimeoutForTesting(0);
        KELPreviewGenerator::setPHPOutputLimitForTesting(0);
        KELPHPSandbox::setBubblewrapForTesting(QString());
        PreviewTest::TearDown();
    }
    struct Run
    {
        bool called = false;
        bool success = false;
        QByteArray output;
        QString notice;
    };
    /// Starts the page's preview; the run is filled in when it answers.
    std::unique_ptr<KELPreviewGenerator> start(KELPreviewDocument& document, Run& run)
    {
        auto generator = KELPreviewGenerator::generatorWithDocument(&document);
        generator->generatePreview(
            [&run](KELPreviewGenerator* from, bool success, const std::optional<KELPreviewGeneratorResult>& result,
                void*) {
                run.called = true;
                run.success = success;
                run.notice = from->pageNotice();
                if (result)
                    run.output = result->previewFileData();
            },
            nullptr, KELPreviewGenerator::DataResult);
        return generator;
    }
    Run runPHP(KELPreviewDocument& document)
    {
        Run run;
        auto generator = start(document, run);
        EXPECT_TRUE(waitUntil([&] { return run.called; }));
        return run;
    }
    /// Whether the sandbox runs PHP here (the first run finds it out). A machine
    /// where it cannot is a failure, with bubblewrap's words: the sandbox is what
    /// these tests are about.
    static bool sandboxRuns()
    {
        const QString interpreter = kit::UserDefaults::standard().stringValue(KELPHPLocationKey);
        bool known = false;
        bool sandboxed = false;
        QObject context;
        KELPHPSandbox::sharedInstance().whenReady(interpreter, &context, [&](bool answer) {
            known = true;
            sandboxed = answer;
        });
        EXPECT_TRUE(waitUntil([&] { return known; }));
        if (!sandboxed)
            ADD_FAILURE() << "bubblewrap cannot run PHP here: "
                          << KELPHPSandbox::sharedInstance().unavailableReason(interpreter).toStdString();
        return sandboxed;
    }
    /// The processes whose command line names the text.
    static int processesNaming(const QString& name)
    {
        int count = 0;
        const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString& entry : entries) {
            QFile cmdline(QStringLiteral("/proc/") + entry + QStringLiteral("/cmdline"));
            if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(name.toUtf8()))
                ++count;
        }
        return count;
    }
    /// The interpreters running the page of that name.
    static int interpretersRunning(const QString& name)
    {
        int count = 0;
        const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString& entry : entries) {
            QFile cmdline(QStringLiteral("/proc/") + entry + QStringLiteral("/cmdline"));
            if (!cmdline.open(QIODevice::ReadOnly))
                continue;
            const QList<QByteArray> arguments = cmdline.readAll().split('\0');
            if (QFileInfo(QString::fromLocal8Bit(arguments.value(0))).fileName().startsWith(QLatin1String("php"))
                && arguments.contains(QFile::encodeName(name)))
                ++count;
        }
        return count;
    }
    /// Runs the body in the sandbox and without it (a machine without the sandbox
    /// fails the first half).
    void inBothWays(const std::function<void(bool sandboxed)>& body)
    {
        for (const bool sandboxed : { true, false }) {
            SCOPED_TRACE(sandboxed ? "in the sandbox" : "without it");
            KELPHPSandbox::setBubblewrapForTesting(sandboxed ? QString() : path(QStringLiteral("no-bubblewrap")));
            if (sandboxed && !sandboxRuns())
                continue;
            body(sandboxed);
        }
    }
};

// Output without end is read up to the limit, the interpreter is stopped, and
// what came is shown with a word that it was cut.
TEST_F(RunawayPHPTest, EndlessOutputIsCutAtTheLimitAndTheNoticeSaysSo)
{
    constexpr qsizetype Limit = 3 * 1024 * 1024;
    KELPreviewGenerator::setPHPOutputLimitForTesting(Limit);
    const QString page = makeFile(QStringLiteral("site/flood.php"), "<?php");
    inBothWays([&](bool) {
        FakePreviewDocument document(page, QStringLiteral("<?php while (true) { echo str_repeat('y', 65536); }"));
        const Run run = runPHP(document);
        EXPECT_TRUE(run.success);
        EXPECT_EQ(run.output.size(), Limit);
        EXPECT_EQ(run.output.count('y'), Limit);
        EXPECT_EQ(run.notice, QStringLiteral("The page's output was cut at 3 MB"));
        EXPECT_TRUE(waitUntil([&] { return processesNaming(QStringLiteral("flood.php")) == 0; }, 20000));
    });
}

// A page takes no more memory than its limits, also when it lifts PHP's own:
// it runs (its first words come, and what it may have it gets), and the limit
// ends it: PHP's own in the page's words, the address space with PHP's exit
// for memory it could not have (its words then go to its error output).
TEST_F(RunawayPHPTest, APageGetsNoMoreMemoryThanItsLimits)
{
    struct Case
    {
        const char* name;
        const char* script;
        const char* shown;
        const char* logged;
    };
    const Case cases[] = {
        { "within PHP's limit",
            "<?php echo 'running|'; $small = str_repeat('x', 64 << 20); echo 'small|';"
            " $a = str_repeat('x', 900 << 20); echo 'allocated';",
            "Allowed memory size of 268435456 bytes exhausted", "PHP CLI terminated with failure: 255" },
        { "with PHP's limit lifted",
            "<?php echo 'running|'; if (function_exists('ini_set')) ini_set('memory_limit', '-1');"
            " $small = str_repeat('x', 64 << 20); echo 'small|'; $a = str_repeat('x', 3000 << 20); echo 'allocated';",
            "", "PHP CLI terminated with failure: 1" },
    };
    const QString page = makeFile(QStringLiteral("site/memory.php"), "<?php");
    inBothWays([&](bool sandboxed) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            kit::LogCapture log;
            FakePreviewDocument document(page, QString::fromLatin1(c.script));
            const Run run = runPHP(document);
            const std::string shown = run.output.left(400).toStdString();
            // Held by PHP's settings alone a page cannot change them: its limit holds.
            const bool limitHolds = !(sandboxed || KELPHPSandbox::isFallbackHeldByKernel())
                || QByteArray(c.shown).startsWith("Allowed");
            EXPECT_TRUE(run.output.startsWith("running|small|")) << shown;
            EXPECT_TRUE(run.output.contains(limitHolds ? cases[0].shown : c.shown)) << shown;
            EXPECT_FALSE(run.output.contains("allocated")) << shown;
            EXPECT_TRUE(log.contains(QString::fromLatin1(limitHolds ? cases[0].logged : c.logged)))
                << log.lines().join(QLatin1Char('\n')).toStdString();
        }
    });
}

// A page cannot fill the machine with processes: in the sandbox it may start a
// few programs, never hundreds; as root too, whom the kernel holds to no number
// of processes of its own.
TEST_F(RunawayPHPTest, APageStartsNoMoreThanAFewProcesses)
{
    KELP_ALSO_RUN_UNPRIVILEGED();
    if (!sandboxRuns())
        return;
    const QString page = makeFile(QStringLiteral("site/forks.php"), "<?php");
    FakePreviewDocument document(page, QStringLiteral(R"(<?php
$started = 0;
$children = [];
for ($i = 0; $i < 300; $i++) {
  $child = @proc_open(['sleep', '20'], [], $pipes);
  if ($child === false) break;
  $children[] = $child;
  $started++;
}
echo "started $started";
foreach ($children as $child) proc_terminate($child, 9);
)"));
    const Run run = runPHP(document);
    ASSERT_TRUE(run.output.startsWith("started ")) << run.output.toStdString();
    const int started = run.output.mid(8).toInt();
    EXPECT_GT(started, 0) << "a page may still start a program";
    EXPECT_LT(started, KELPHPSandbox::ProcessLimit);
}

// A page cannot leave a file larger than the limit, nor fill its temporary
// folder; the folder is its run's own: nothing of an earlier run is in it, and
// it goes when the run ends. A write past a limit fails and the page goes on.
// (Without the sandbox a page writes no file at all: HostileSiteTest.)
TEST_F(RunawayPHPTest, APageCannotWriteFilesPastItsLimits)
{
    KELP_ALSO_RUN_UNPRIVILEGED();
    KELPreviewGenerator::setPHPTimeoutForTesting(30000);
    const QString page = makeFile(QStringLiteral("site/writer.php"), "<?php");
    const QString writing = QStringLiteral(R"(<?php
$folder = sys_get_temp_dir();
$earlier = file_exists("$folder/earlier-run") ? 'found' : 'none';
file_put_contents("$folder/earlier-run", 'x');
$chunk = str_repeat('x', 1 << 20);
$write = function ($name, $megabytes) use ($folder, $chunk) {
  $file = @fopen("$folder/$name", 'w');
  if (!$file) return 0;
  for ($i = 0; $i < $megabytes; $i++) { if (!@fwrite($file, $chunk)) break; }
  fclose($file);
  clearstatcache();
  return filesize("$folder/$name");
};
echo "earlier=$earlier|";
)");
    // One file past the size limit; then files that together pass what the folder holds.
    const QString oneFile = writing + QStringLiteral("echo 'big=', $write('big', 48), '|done';");
    const QString manyFiles = writing
        + QStringLiteral("$total = 0; for ($part = 0; $part < 8; $part++) { $total += $written = $write(\"part$part\", 24);"
                         " if ($written < (24 << 20)) break; } echo \"parts=$total|done\";");
    const QString runs = UtilityFunctions::tempDirectory() + QStringLiteral("/php-runs");
    auto runsLeft = [&] { return QDir(runs).entryList(QDir::AllEntries | QDir::NoDotAndDotDot); };
    KELPHPSandbox::setBubblewrapForTesting(QString());
    if (!sandboxRuns())
        return;
    {
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            FakePreviewDocument big(page, oneFile);
            const Run one = runPHP(big);
            EXPECT_TRUE(one.success);
            EXPECT_EQ(one.output.toStdString(),
                QStringLiteral("earlier=none|big=%1|done").arg(KELPHPSandbox::FileSizeBytes).toStdString());
            // Its folder goes with the run.
            EXPECT_TRUE(waitUntil([&] { return runsLeft().isEmpty(); })) << runsLeft().join(' ').toStdString();

            FakePreviewDocument many(page, manyFiles);
            Run run;
            auto generator = start(many, run);
            ASSERT_TRUE(waitUntil([&] { return run.called; }));
            const QString output = QString::fromUtf8(run.output);
            EXPECT_TRUE(run.success);
            EXPECT_TRUE(output.startsWith(QStringLiteral("earlier=none|parts="))) << output.toStdString();
            EXPECT_TRUE(output.endsWith(QStringLiteral("|done"))) << output.toStdString();
            const qint64 parts = output.section(QStringLiteral("parts="), 1).section(QLatin1Char('|'), 0, 0).toLongLong();
            EXPECT_GT(parts, 0);
            EXPECT_LE(parts, KELPHPSandbox::TemporaryFolderBytes);
            EXPECT_TRUE(waitUntil([&] { return runsLeft().isEmpty(); })) << runsLeft().join(' ').toStdString();
        }
    }
}

// Many previews of PHP pages at once (a page that loads a slow PHP page many
// times) run a few at a time; the rest wait their turn, and every one answers.
TEST_F(RunawayPHPTest, ManyPagesAtOnceRunAFewAtATime)
{
    constexpr int Pages = 9;
    const QString page = makeFile(QStringLiteral("site/slow-page.php"), "<?php");
    std::vector<std::unique_ptr<FakePreviewDocument>> documents;
    std::vector<std::unique_ptr<KELPreviewGenerator>> generators;
    std::vector<Run> runs(Pages);
    for (int i = 0; i < Pages; ++i) {
        documents.push_back(std::make_unique<FakePreviewDocument>(
            page, QStringLiteral("<?php usleep(700000); echo 'page %1';").arg(i)));
        generators.push_back(start(*documents.back(), runs[size_t(i)]));
    }
    int most = 0;
    ASSERT_TRUE(waitUntil([&] {
        most = std::max(most, interpretersRunning(page));
        return std::all_of(runs.begin(), runs.end(), [](const Run& run) { return run.called; });
    }));
    EXPECT_LE(most, KELPHPSandbox::MaximumConcurrentRuns);
    EXPECT_GT(most, 0);
    for (int i = 0; i < Pages; ++i) {
        EXPECT_TRUE(runs[size_t(i)].success) << i;
        EXPECT_EQ(runs[size_t(i)].output, QStringLiteral("page %1").arg(i).toUtf8());
    }
}

// A page that never ends is stopped after the time limit, and its preview says
// so: the time, and that it was stopped.
TEST_F(RunawayPHPTest, APageStoppedForItsTimeSaysWhy)
{
    KELPreviewGenerator::setPHPTimeoutForTesting(1500);
    const QString page = makeFile(QStringLiteral("site/sleeper.php"), "<?php");
    inBothWays([&](bool) {
        for (const char* script : { "<?php echo 'before'; flush(); sleep(60);", "<?php while (true) { }" }) {
            SCOPED_TRACE(script);
            FakePreviewDocument document(page, QString::fromLatin1(script));
            Run run;
            auto generator = start(document, run);
            ASSERT_TRUE(waitUntil([&] { return run.called; }));
            EXPECT_FALSE(run.success);
            EXPECT_EQ(generator->failureReason(), QStringLiteral("The page ran longer than 1.5 s and was stopped"));
            EXPECT_TRUE(waitUntil([&] { return processesNaming(QStringLiteral("sleeper.php")) == 0; }, 20000));
        }
    });
}

// The editor's text of a PHP page runs at the page's own path (its includes and
// __DIR__ resolve as on the server) and nothing is written into the site while
// it runs, in a folder the user may write to or not.
TEST_F(RunawayPHPTest, TheUnsavedTextRunsAtThePagesPathWithNothingWrittenIntoTheSite)
{
    KELP_RUN_UNPRIVILEGED();
    if (!sandboxRuns())
        return;
    const QString site = path(QStringLiteral("site"));
    makeFile(QStringLiteral("site/header.php"), "<?php echo 'header|';");
    const QString page = makeFile(QStringLiteral("site/page.php"), "<?php echo 'saved';");
    for (const bool writable : { true, false }) {
        SCOPED_TRACE(writable ? "a folder the user may write to" : "a read-only folder");
        QFile::setPermissions(site,
            QFile::ReadOwner | QFile::ExeOwner | (writable ? QFile::WriteOwner : QFile::Permissions()));
        const QStringList before = QDir(site).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        FakePreviewDocument document(page,
            QStringLiteral("<?php include 'header.php'; include __DIR__ . '/header.php'; usleep(500000);"
                           " echo basename(__FILE__) . '|unsaved';"));
        Run run;
        auto generator = start(document, run);
        QStringList seen = before;
        ASSERT_TRUE(waitUntil([&] {
            const QStringList now = QDir(site).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
            if (now != before)
                seen = now;
            return run.called;
        }));
        EXPECT_EQ(seen, before);
        EXPECT_TRUE(run.success);
        EXPECT_EQ(run.output, "header|header|page.php|unsaved");
    }
    QFile::setPermissions(site, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace
