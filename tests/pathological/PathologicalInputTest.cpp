// The inputs that make editors freeze or run out of memory (bench/make-pathological:
// lines of 10 MB, nesting 100,000 deep, a million lines, a table of 100,000 rows),
// opened and edited in the running editor as a user would: type in the middle, go to
// the end and type, fold, unfold, undo. No single step of the main thread may take
// over a second (less the time other programs kept the processor from it), and memory
// must stay under 1 GB: a guard against hangs and runaways, not a speed target. The inputs are made at half size (the same shapes)
// unless KELP_PATHOLOGICAL_FULL is set; KELP_PATHOLOGICAL_DIR keeps them in a folder
// of one's choosing.
#include "app/RunningEditor.h"

#include <QLabel> // before the component window, which holds these by guarded pointers
#include <QListWidget>
#include <QPushButton>
#include <QTabBar>

#include "checker/KELSyntaxCheckTypeHTML.h"
#include "componentui/KELComponentController.h"
#include "componentui/KELComponentInsertSheet.h"
#include "editor/BatchTextFinder.h"
#include "editor/HTMLSpellChecker.h"
#include "kit/SpellChecker.h"
#include "kit/UserDefaults.h"
#include "support/DefaultsKeys.h"
#include "kit/AccessibleComboBox.h"
#include "kit/UndoManager.h"
#include "kit/WebModule.h"
#include "syntax/CodeCompletionDataSource.h"
#include "syntax/DocumentColoringManager.h"
#include "web/KELWebModule.h"

#include <QElapsedTimer>
#include <QFile>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QDialog>
#include <QProcess>
#include <QTimer>

#include <atomic>
#include <memory>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <execinfo.h>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr double StepLimitMilliseconds = 1000;
constexpr qint64 MemoryLimitBytes = qint64(1) << 30;
// A step that has not ended after this long is a hang: the run stops there.
constexpr int HangSeconds = 120;
// The widest indentation Organize Tags gives a line, however deep it is nested.
constexpr qsizetype OrganizeWidestIndent = 64;

qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * sysconf(_SC_PAGESIZE) : 0;
}

// How long a thread has waited, ready to run, for a processor that other programs held
// (nanoseconds, from the scheduler's own count); -1 where the system does not say.
qint64 runQueueWaitNanoseconds(pid_t thread)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/schedstat", int(thread));
    FILE* f = std::fopen(path, "r");
    if (!f)
        return -1;
    unsigned long long running = 0, waiting = 0;
    const bool read = std::fscanf(f, "%llu %llu", &running, &waiting) == 2;
    std::fclose(f);
    return read ? qint64(waiting) : -1;
}

// Where the main thread was while a step ran long: the watch samples its stack (by a
// signal the main thread answers, so a wait on a lock shows as such) and a step that
// ends over half the limit prints the samples, which say what held it.
struct StackSamples {
    static constexpr int MaxSamples = 6;
    static constexpr int MaxFrames = 48;
    void* frames[MaxSamples][MaxFrames];
    int depth[MaxSamples];
    qint64 at[MaxSamples];
    std::atomic<int> count {0};
};
StackSamples stackSamples;
std::atomic<qint64> sampleAt {0};

void takeStackSample(int)
{
    const int n = stackSamples.count.load();
    if (n >= StackSamples::MaxSamples)
        return;
    stackSamples.depth[n] = ::backtrace(stackSamples.frames[n], StackSamples::MaxFrames);
    stackSamples.at[n] = sampleAt.load();
    stackSamples.count.store(n + 1);
}

// Times each event the main thread handles from its event loop (the longest is the
// longest the window could not answer), and stops the run with a message when a step
// hangs or memory runs away: a test that waited for either would never report.
class GuardedApplication : public QApplication {
public:
    using QApplication::QApplication;
    ~GuardedApplication() override
    {
        m_stop = true;
        if (m_watch.joinable())
            m_watch.join();
    }
    void startWatching()
    {
        m_mainThread = pid_t(::gettid());
        m_mainHandle = ::pthread_self();
        void* warm[4];
        ::backtrace(warm, 4); // loads what backtrace needs before any signal asks for it
        struct sigaction action = {};
        action.sa_handler = &takeStackSample;
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGUSR2, &action, nullptr);
        m_watch = std::thread([this] {
            while (!m_stop) {
                // The main thread's wait for a processor, sampled: a step that ran while
                // the machine was busy with other programs is not held to their share.
                m_waitSample = runQueueWaitNanoseconds(m_mainThread);
                const qint64 rss = residentBytes();
                m_peak = std::max<qint64>(m_peak, rss);
                const qint64 began = m_stepBegan;
                const qint64 now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::steady_clock::now().time_since_epoch()).count();
                if (rss > MemoryLimitBytes || (began > 0 && now - began > HangSeconds * 1000)) {
                    std::fprintf(stderr, "\n*** %s: %s during \"%s\"; the run stops here.\n", m_case.load(),
                                 rss > MemoryLimitBytes ? "memory passed 1 GB" : "a step of the main thread hung",
                                 m_step.load());
                    std::fflush(stderr);
                    std::_Exit(1);
                }
                if (began > 0 && now - began > StepLimitMilliseconds / 2 && now - m_lastSample >= 150) {
                    m_lastSample = now;
                    sampleAt.store(now - began);
                    ::pthread_kill(m_mainHandle, SIGUSR2);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }
    bool notify(QObject* receiver, QEvent* event) override
    {
        if (m_depth > 0)
            return QApplication::notify(receiver, event);
        ++m_depth;
        const qint64 began = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch()).count();
        m_stepBegan = began;
        stackSamples.count.store(0);
        const qint64 waitBefore = m_waitSample;
        QElapsedTimer clock;
        clock.start();
        const QEvent::Type type = event->type();
        const char* what = receiver->metaObject()->className();
        const bool result = QApplication::notify(receiver, event);
        m_stepBegan = 0;
        const double took = ownMilliseconds(double(clock.nsecsElapsed()) / 1e6, waitBefore);
        if (took > m_longest) {
            m_longest = took;
            m_longestWhat = QStringLiteral("event %1 to %2").arg(int(type)).arg(QLatin1String(what));
        }
        if (took >= StepLimitMilliseconds / 2)
            printStackSamples(took, int(type), what);
        --m_depth;
        return result;
    }
    // A step the test makes itself, outside the event loop.
    template <typename Call>
    void direct(const char* what, Call&& call)
    {
        const qint64 waitBefore = m_waitSample;
        QElapsedTimer clock;
        clock.start();
        call();
        const double took = ownMilliseconds(double(clock.nsecsElapsed()) / 1e6, waitBefore);
        if (took > m_longest) {
            m_longest = took;
            m_longestWhat = QString::fromLatin1(what);
        }
    }
    // The longest step since the last call (and what it was), and the peak of memory.
    double takeLongestStep(QString* what = nullptr)
    {
        if (what)
            *what = m_longestWhat;
        return std::exchange(m_longest, 0.0);
    }
    qint64 peakBytes() const { return m_peak; }
    void resetPeak() { m_peak = residentBytes(); }
    // Names what runs, for the watch's message (string literals only).
    void name(const char* testCase, const char* step)
    {
        m_case = testCase;
        m_step = step;
    }

private:
    void printStackSamples(double took, int type, const char* what)
    {
        const int n = stackSamples.count.load();
        std::fprintf(stderr, "\n*** %s: event %d to %s took %.0f ms of the main thread's own time; "
                             "where it was (%d samples):\n", m_case.load(), type, what, took, n);
        std::fflush(stderr);
        for (int i = 0; i < n; ++i) {
            std::fprintf(stderr, "--- %lld ms into the step:\n", (long long)stackSamples.at[i]);
            std::fflush(stderr);
            ::backtrace_symbols_fd(stackSamples.frames[i], stackSamples.depth[i], 2);
        }
    }

    // A step's time less what the main thread spent waiting for a processor meanwhile
    // (its own work and its own waits stay counted). Only a long step is looked at: the
    // sample before it is at most one watch period old, which counts a little of the
    // wait before the step in its favour and never against it.
    double ownMilliseconds(double wall, qint64 waitBefore) const
    {
        if (wall < StepLimitMilliseconds / 2 || waitBefore < 0)
            return wall;
        const qint64 waitAfter = runQueueWaitNanoseconds(m_mainThread);
        if (waitAfter < waitBefore)
            return wall;
        return std::max(0.0, wall - double(waitAfter - waitBefore) / 1e6);
    }

    int m_depth = 0;
    double m_longest = 0;
    QString m_longestWhat;
    std::atomic<qint64> m_stepBegan {0};
    std::atomic<qint64> m_peak {0};
    pid_t m_mainThread = 0;
    pthread_t m_mainHandle {};
    qint64 m_lastSample = 0;
    std::atomic<qint64> m_waitSample {-1};
    std::atomic<const char*> m_case {""};
    std::atomic<const char*> m_step {""};
    std::atomic<bool> m_stop {false};
    std::thread m_watch;
};

GuardedApplication* guarded() { return static_cast<GuardedApplication*>(QCoreApplication::instance()); }

struct Input {
    const char* file;
    // Why it is left out of the run until its fix lands (null: it runs). Run every input
    // with KELP_PATHOLOGICAL_ALL set.
    const char* knownFailure;
};

const Input inputs[] = {
    {"long-line.html", nullptr},
    {"long-line.js", nullptr},
    {"long-line.css", nullptr},
    {"nested-divs.html", nullptr},
    {"nested-blocks.css", nullptr},
    {"nested-parens.js", nullptr},
    {"short-lines.html", nullptr},
    {"table.html", nullptr},
    {"unclosed-comment.html", nullptr},
    {"long-word.html", nullptr},
    {"data-url.html", nullptr},
};

// The inputs, made once for the run.
QString corpus()
{
    static QTemporaryDir made;
    static const QString dir = [] {
        QString out = qEnvironmentVariable("KELP_PATHOLOGICAL_DIR");
        if (out.isEmpty())
            out = made.path();
        const QString scale = qEnvironmentVariableIsSet("KELP_PATHOLOGICAL_FULL") ? QStringLiteral("1") : QStringLiteral("0.5");
        QProcess maker;
        maker.start(QStringLiteral("python3"), {QStringLiteral(KELP_SOURCE_DIR "/bench/make-pathological"),
                                                  QStringLiteral("--scale"), scale, out});
        if (!maker.waitForFinished(300000) || maker.exitCode() != 0)
            return QString();
        return out;
    }();
    return dir;
}

// A running editor whose steps are each checked against the guard.
class GuardedEditor : public RunningEditor {
protected:
    // Runs one step of the user's and checks how long the main thread was held.
    template <typename Step>
    double step(const char* name, Step&& action)
    {
        guarded()->name(m_case, name);
        guarded()->takeLongestStep();
        action();
        // What the step queued for the next turns of the event loop belongs to it.
        drainEvents();
        QString what;
        const double longest = guarded()->takeLongestStep(&what);
        if (longest > m_worst) {
            m_worst = longest;
            m_worstWhat = QStringLiteral("%1: %2").arg(QLatin1String(name), what);
        }
        EXPECT_LT(longest, StepLimitMilliseconds)
            << m_case << ": " << name << " held the window " << longest << " ms (" << what.toStdString() << ")";
        EXPECT_LT(guarded()->peakBytes(), MemoryLimitBytes) << m_case << ": " << name;
        m_lastWhat = what;
        return longest;
    }
    void key(int k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) { QTest::keyClick(view, Qt::Key(k), modifiers); }

    const char* m_case = "";
    QString m_lastWhat; // what the longest event of the last step was
    KELHTMLView* view = nullptr;
    double m_worst = 0;
    QString m_worstWhat;
};

class PathologicalInputTest : public GuardedEditor, public ::testing::WithParamInterface<Input> {
protected:
    void SetUp() override
    {
        GuardedEditor::SetUp();
        m_case = GetParam().file;
    }
};

} // namespace

TEST_P(PathologicalInputTest, OpensAndEditsWithoutAStallOrARunaway)
{
    const Input& input = GetParam();
    if (input.knownFailure && !qEnvironmentVariableIsSet("KELP_PATHOLOGICAL_ALL"))
        GTEST_SKIP() << input.file << " is left out until its fix lands: " << input.knownFailure;
    const QString dir = corpus();
    ASSERT_FALSE(dir.isEmpty()) << "bench/make-pathological did not make the inputs";
    const QString path = dir + QLatin1Char('/') + QString::fromLatin1(input.file);
    guarded()->resetPeak();
    MyDocument* document = nullptr;
    step("opening", [&] {
        guarded()->direct("reading the file", [&] {
            kit::Error error;
            document = qobject_cast<MyDocument*>(MyDocumentController::sharedDocumentController()->openDocumentWithContentsOfURL(
                QUrl::fromLocalFile(path), true, &error));
        });
        ASSERT_TRUE(document);
        EXPECT_TRUE(bringToFront(document));
    });
    ASSERT_TRUE(document);
    view = document->textView();
    ASSERT_TRUE(view);
    const QString original = text(document);
    ASSERT_GT(original.size(), 1000);
    step("colouring", [&] {
        DocumentColoringManager* coloring = document->coloringManager();
        EXPECT_TRUE(waitFor([&] { return !coloring || coloring->isColoringComplete(); }, HangSeconds * 1000))
            << input.file << ": not coloured to the end";
    });
    step("typing in the middle", [&] {
        guarded()->direct("going to the middle", [&] {
            view->setSelectedRange(kit::Range(original.size() / 2, 0));
            view->scrollRangeToVisible(view->selectedRange());
        });
        QTest::keyClicks(view, QStringLiteral("typed"));
    });
    step("spelling what shows", [&] {
        // Checked as the user types, where the typing was (inside the long word of one input).
        view->setContinuousSpellCheckingEnabled(true);
        EXPECT_TRUE(waitFor([&] { return !view->isSpellingScheduled(); }, HangSeconds * 1000))
            << input.file << ": the spelling of what shows did not end";
        if (QLatin1String(input.file) == QLatin1String("long-word.html")
            && kit::SpellChecker::sharedSpellChecker().hasDictionary()) {
            bool marked = false;
            for (const kit::Range& r : view->misspelledRanges())
                marked = marked || r.length > HTMLSpellChecker::LongestWord;
            EXPECT_TRUE(marked) << input.file << ": the long word is not marked";
        }
        view->setContinuousSpellCheckingEnabled(false);
    });
    step("going to the end and typing", [&] {
        key(Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(view, QStringLiteral("end"));
    });
    step("moving the caret", [&] {
        key(Qt::Key_Home);
        key(Qt::Key_Up);
        key(Qt::Key_Up);
        key(Qt::Key_End);
        key(Qt::Key_Down);
        key(Qt::Key_Home, Qt::ControlModifier);
        key(Qt::Key_PageDown);
    });
    step("Batch Find", [&] {
        // A character of the page's middle: on one long line, thousands of matches, each
        // listed with the text around it.
        qsizetype at = original.size() / 2;
        while (at + 1 < original.size() && original.at(at).isSpace())
            ++at;
        BatchTextFinder& batch = BatchTextFinder::shared();
        kit::UserDefaults::standard().setValue(KELBatchFindRegexTypeKey, qlonglong(0));
        batch.resetValues();
        batch.findComboBox()->setEditText(original.mid(at, 1));
        bool found = false;
        const auto onFind = QObject::connect(&batch, &BatchTextFinder::findFinished, [&] { found = true; });
        guarded()->direct("Batch Find", [&] { EXPECT_TRUE(batch.find()); });
        EXPECT_TRUE(waitFor([&] { return found; }, HangSeconds * 1000)) << input.file << ": Batch Find did not end";
        QObject::disconnect(onFind);
        EXPECT_GT(batch.numberOfResults(), 0) << input.file;
        batch.resetValues();
        batch.window()->hide();
    });
    step("folding", [&] {
        // A long stretch from the middle on, as the gutter folds a block.
        const qsizetype from = original.size() / 3;
        guarded()->direct("selecting", [&] { view->setSelectedRange(kit::Range(from, original.size() / 3)); });
        EXPECT_TRUE(choose(view->window(), QStringLiteral("foldSelection:")));
        key(Qt::Key_Down);
        key(Qt::Key_Up);
    });
    step("unfolding", [&] { EXPECT_TRUE(choose(view->window(), QStringLiteral("unfoldAll:"))); });
    if (QString::fromLatin1(input.file).endsWith(QLatin1String(".html"))) {
        step("Organize Tags", [&] {
            // However deep the nesting, each line gains a bounded indentation, the rest of
            // the text is kept, and one Undo takes it all back.
            const QString before = text(document);
            auto organized = std::make_shared<bool>(false);
            guarded()->direct("Organize Tags", [&] {
                KELSyntaxCheckTypeHTML::sharedInstance().organizeTags(view, [organized] { *organized = true; });
            });
            ASSERT_TRUE(waitFor([&] { return *organized; }, HangSeconds * 1000)) << input.file << ": Organize Tags did not end";
            const QString after = text(document);
            auto content = [](const QString& t) {
                QString kept;
                kept.reserve(t.size());
                for (const QChar c : t)
                    if (c != u' ' && c != u'\t' && c != u'\n')
                        kept += c;
                return kept;
            };
            EXPECT_EQ(content(after), content(before)) << input.file;
            const qsizetype lines = after.count(QLatin1Char('\n')) + 1;
            EXPECT_LE(after.size(), before.size() + lines * (OrganizeWidestIndent + 1))
                << input.file << ": " << before.size() << " characters became " << after.size();
            key(Qt::Key_Z, Qt::ControlModifier);
            EXPECT_TRUE(waitFor([&] { return text(document) == before; }, HangSeconds * 1000)) << input.file << ": Undo did not take it back";
        });
    }
    step("undoing", [&] {
        for (int i = 0; i < 4 && view->undoManager()->canUndo(); ++i)
            key(Qt::Key_Z, Qt::ControlModifier);
    });
    EXPECT_EQ(text(document), original) << input.file << ": undo did not bring the text back";
    step("closing", [&] { KELCloseAllDocumentsWithoutAsking(); });
    view = nullptr;
    std::printf("[ %s: longest step %.0f ms (%s), peak memory %.0f MB ]\n", input.file, m_worst,
                qPrintable(m_worstWhat), double(guarded()->peakBytes()) / (1 << 20));
}

INSTANTIATE_TEST_SUITE_P(Corpus, PathologicalInputTest, ::testing::ValuesIn(inputs),
                         [](const ::testing::TestParamInfo<Input>& info) {
                             QString name = QString::fromLatin1(info.param.file);
                             name.replace(QLatin1Char('-'), QLatin1Char('_')).replace(QLatin1Char('.'), QLatin1Char('_'));
                             return name.toStdString();
                         });

namespace {

// A large page of the usual kinds of markup: a head with a style sheet and a script,
// then sections of headings, paragraphs with links and inline markup, lists, tables,
// forms, comments and entities, as many as make about the given size.
QByteArray largePage(qsizetype bytes)
{
    QByteArray page = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>A large page</title>\n"
                      "<style>\nbody { font: 16px/1.5 system-ui, sans-serif; margin: 0 auto; max-width: 60rem; }\n"
                      ".note { color: #555; border-left: 4px solid rgb(0 120 200 / 50%); padding: .5em 1em; }\n"
                      "@media (max-width: 40rem) { table { font-size: smaller; } }\n</style>\n"
                      "<script>\ndocument.addEventListener('DOMContentLoaded', () => {\n"
                      "  for (const a of document.querySelectorAll('a[href^=\"#\"]')) a.title = a.textContent;\n});\n</script>\n"
                      "</head>\n<body>\n";
    for (int section = 0; page.size() < bytes; ++section) {
        const QByteArray n = QByteArray::number(section);
        page += "<section id=\"s" + n + "\">\n  <h2>Section " + n + " &amp; its parts</h2>\n"
                "  <p class=\"note\">The <a href=\"#s" + n + "\">reference</a> for <code>os.path</code> says the "
                "<em>function</em> returns a <strong>string</strong>; see <a href=\"https://example.org/" + n
              + "\">the notes</a>.</p>\n"
                "  <!-- A comment about section " + n + " -->\n"
                "  <ul>\n    <li>First item</li>\n    <li>Second item with <b>bold</b> text</li>\n  </ul>\n"
                "  <table>\n    <tr><th>Name</th><th>Value</th></tr>\n    <tr><td>width</td><td>" + n
              + "px</td></tr>\n  </table>\n"
                "  <form action=\"/search\"><input type=\"text\" name=\"q\" value=\"the &quot;query&quot;\"><button>Go</button></form>\n"
                "  <div><p>Nested <span>inline <i>markup</i> with the word the</span> and more text for the search.</p></div>\n"
                "</section>\n";
    }
    return page + "</body>\n</html>\n";
}

// Commands left out: those that end the run, the window or the tab, or hand the page to
// another program (a browser, a chooser of applications).
const QStringList leftOutCommands = {
    QStringLiteral("terminate:"), QStringLiteral("performClose:"), QStringLiteral("performCloseTab:"),
    QStringLiteral("performMiniaturize:"), QStringLiteral("toggleFullScreen:"), QStringLiteral("previewInDefaultBrowser:"),
    QStringLiteral("openWith:"), QStringLiteral("showSupport:"), QStringLiteral("showWebSite:"),
    QStringLiteral("revertDocumentToSaved:"),
};

class EveryCommandTest : public GuardedEditor {
protected:
    // Closes what a command opened: a modal dialog or menu as soon as it shows, and
    // afterwards every window and document that was not there before.
    struct Closer {
        QTimer timer;
        Closer()
        {
            QObject::connect(&timer, &QTimer::timeout, [] {
                if (QWidget* popup = QApplication::activePopupWidget())
                    popup->close();
                if (QWidget* modal = QApplication::activeModalWidget()) {
                    if (auto* dialog = qobject_cast<QDialog*>(modal))
                        dialog->reject();
                    else
                        modal->close();
                }
            });
            timer.start(10);
        }
    };
};

} // namespace

// Every command of the document window, from its menu bar and toolbar, on a large page
// as a user trying the menus would use it: once with the whole page selected and once
// with the caret in the middle; then Batch Find's Replace All over the page. No command
// may hold the window past the guard, and Undo takes back whatever a command changed.
// KELP_LARGE_PAGE names a page to use instead of the one made here (the 19 MB page of
// bench/make-pages, say), and KELP_ONLY_COMMAND the commands to run alone (separated by
// commas; "batchReplaceAll" for the Batch Find one); the longest steps are printed,
// longest first.
TEST_F(EveryCommandTest, EveryCommandOnALargePageHoldsTheWindowBrieflyAndUndoes)
{
    m_case = "every command";
    const QString given = qEnvironmentVariable("KELP_LARGE_PAGE");
    QByteArray bytes;
    if (!given.isEmpty()) {
        QFile f(given);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << "KELP_LARGE_PAGE could not be read";
        bytes = f.readAll();
    } else {
        bytes = largePage(3 << 20);
    }
    const QString path = file(QStringLiteral("large.html"), bytes);
    guarded()->resetPeak();
    MyDocument* document = open(path);
    ASSERT_TRUE(document);
    view = document->textView();
    const QString original = text(document);
    DocumentColoringManager* coloring = document->coloringManager();
    auto settled = [&] {
        return waitFor([&] {
            return !document->isChangeUnderWay() && !TextFinder::sharedInstance().isSearching()
                && (!coloring || coloring->isColoringComplete());
        }, HangSeconds * 1000);
    };
    ASSERT_TRUE(settled());
    // The web engine starts once per run (its helper processes boot while the window
    // waits), a cost bench/LivePreviewBench measures against the target; on a loaded
    // machine that start alone can pass this guard, so the engine comes up first, as it
    // does ahead of need for a user who has shown a preview, and Live Preview is held
    // to the guard for its own work.
    kit::setWebViewsAheadPauseForTesting(0);
    kit::prepareWebViewsAhead();
    ASSERT_TRUE(waitFor([] { return kit::isWebModuleReady(); }, HangSeconds * 1000)) << "the web engine did not start";
    QWidget* window = view->window();
    QList<QAction*> items;
    const QString only = qEnvironmentVariable("KELP_ONLY_COMMAND");
    for (QAction* a : commandItems(window))
        if (!leftOutCommands.contains(kit::ActionRouter::actionOf(a))
            && (only.isEmpty() || only.split(QLatin1Char(',')).contains(kit::ActionRouter::actionOf(a))))
            items << a;
    ASSERT_GT(items.size(), only.isEmpty() ? 80 : only == QStringLiteral("batchReplaceAll") ? -1 : 0);
    kit::DocumentController::setOpenPanelResponderForTesting([] { return QList<QUrl>(); });
    kit::Document::setSavePanelResponderForTesting([](kit::Document&, kit::SaveOperation) { return QUrl(); });

    struct Figure {
        double ms;
        QString what;
    };
    std::vector<Figure> figures;
    for (const bool wholePage : {true, false}) {
        for (QAction* a : items) {
            const QString command = kit::ActionRouter::actionOf(a);
            const QString what = QStringLiteral("%1 \"%2\" %3").arg(command, a->text().remove(QLatin1Char('&')),
                                                                 wholePage ? QStringLiteral("(all selected)") : QStringLiteral("(caret)"));
            SCOPED_TRACE(what.toStdString());
            ASSERT_TRUE(bringToFront(document));
            view->setSelectedRange(wholePage ? kit::Range(0, view->textStorage()->length())
                                             : kit::Range(view->textStorage()->length() / 2, 0));
            QList<QWidget*> windowsBefore;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->isVisible())
                    windowsBefore << w;
            const QList<kit::Document*> documentsBefore = MyDocumentController::sharedDocumentController()->documents();
            double longest = 0;
            QString stepWhat;
            {
                Closer closer;
                longest = step("a command", [&] {
                    if (kit::ActionRouter::shared().validateAction(a))
                        guarded()->direct("the command", [&] { a->trigger(); });
                });
                stepWhat = m_lastWhat;
                // Put away what the command opened, and come back to the page: its
                // colouring waits while another window is in front.
                for (kit::Document* d : MyDocumentController::sharedDocumentController()->documents())
                    if (!documentsBefore.contains(d)) {
                        d->updateChangeCount(kit::ChangeType::Cleared);
                        d->close();
                    }
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (!windowsBefore.contains(w) && w->isVisible() && w != window)
                        w->close();
                // The completion list holds the colouring while it shows, as Escape would.
                if (KELCompletionPanel* list = KELCompletionPanel::shared(); list && list->isActive())
                    list->close();
                drainEvents();
                ASSERT_TRUE(bringToFront(document));
                ASSERT_TRUE(settled()) << what.toStdString() << " did not settle: change under way "
                                       << document->isChangeUnderWay() << ", searching "
                                       << TextFinder::sharedInstance().isSearching() << ", coloured "
                                       << (!coloring || coloring->isColoringComplete());
            }
            figures.push_back({longest, what + QStringLiteral(": ") + stepWhat});
            // Undo takes back what it changed.
            double undoing = -1;
            for (int i = 0; i < 5 && text(document) != original && view->undoManager()->canUndo(); ++i) {
                undoing = std::max(undoing, step("its undo", [&] { guarded()->direct("the undo", [&] { view->undoManager()->undo(); }); }));
                ASSERT_TRUE(settled());
            }
            if (undoing >= 0)
                figures.push_back({undoing, QStringLiteral("Undo of ") + what + QStringLiteral(": ") + m_lastWhat});
            ASSERT_EQ(text(document).size(), original.size()) << what.toStdString() << ": Undo did not take it back";
            ASSERT_TRUE(text(document) == original) << what.toStdString() << ": Undo did not take it back";
        }
    }
    // Batch Find's Replace All of a common word over the page, and its undo: one edit of
    // the page and one undo step; the count replaced is the count a plain search finds.
    if (only.isEmpty() || only.split(QLatin1Char(',')).contains(QStringLiteral("batchReplaceAll"))) {
        BatchTextFinder& batch = BatchTextFinder::shared();
        kit::UserDefaults::standard().setValue(KELBatchFindRegexTypeKey, qlonglong(0));
        batch.resetValues();
        batch.ignoreCaseButton()->setChecked(false);
        batch.findComboBox()->setEditText(QStringLiteral("the"));
        batch.replaceField()->setText(QStringLiteral("THE"));
        const qsizetype plain = original.count(QStringLiteral("the"));
        bool found = false, replaced = false;
        const auto onFind = QObject::connect(&batch, &BatchTextFinder::findFinished, [&] { found = true; });
        const auto onReplace = QObject::connect(&batch, &BatchTextFinder::replaceFinished, [&] { replaced = true; });
        const double finding = step("Batch Find", [&] {
            guarded()->direct("Batch Find", [&] { EXPECT_TRUE(batch.find()); });
            EXPECT_TRUE(waitFor([&] { return found; }, HangSeconds * 1000));
        });
        figures.push_back({finding, QStringLiteral("Batch Find of \"the\": ") + m_lastWhat});
        const double replacing = step("Batch Replace All", [&] {
            guarded()->direct("Batch Replace All", [&] { batch.replaceAll(); });
            EXPECT_TRUE(waitFor([&] { return replaced && !batch.isFinding(); }, HangSeconds * 1000));
        });
        figures.push_back({replacing, QStringLiteral("Batch Replace All of \"the\": ") + m_lastWhat});
        QObject::disconnect(onFind);
        QObject::disconnect(onReplace);
        EXPECT_EQ(batch.lastReplacedCount(), plain);
        EXPECT_TRUE(text(document) == QString(original).replace(QStringLiteral("the"), QStringLiteral("THE")))
            << "Batch Replace All did not replace every match";
        ASSERT_TRUE(settled());
        const double undoing = step("its undo", [&] { guarded()->direct("the undo", [&] { view->undoManager()->undo(); }); });
        figures.push_back({undoing, QStringLiteral("Undo of Batch Replace All: ") + m_lastWhat});
        ASSERT_TRUE(settled());
        EXPECT_TRUE(text(document) == original) << "one Undo did not take Batch Replace All back";
        std::printf("[ Batch Replace All of \"the\": %lld replaced (a plain search finds %lld) ]\n",
                    qlonglong(batch.lastReplacedCount()), qlonglong(plain));
        batch.resetValues();
        batch.window()->hide();
    }

    std::sort(figures.begin(), figures.end(), [](const Figure& x, const Figure& y) { return x.ms > y.ms; });
    std::printf("[ every command on a page of %.1f MB: longest steps ]\n", double(bytes.size()) / (1 << 20));
    for (size_t i = 0; i < figures.size() && i < 20; ++i)
        std::printf("  %7.1f ms  %s\n", figures[i].ms, qPrintable(figures[i].what));
    document->updateChangeCount(kit::ChangeType::Cleared);
    KELCloseAllDocumentsWithoutAsking();
    view = nullptr;
}

// Insert from the component windows of the Insert menu into a large page, as a user
// does it: the window opened from the menu, its sheet, the page read, Insert; no step
// may hold the window past the guard, and one Undo takes the insert back. The page is
// KELP_LARGE_PAGE when set (the 19 MB page of bench/make-pages, say), else the large page
// made here; the longest steps are printed. (bench/ComponentBench measures the same
// against the 100 ms target.)
TEST_F(EveryCommandTest, InsertingComponentsIntoALargePageHoldsTheWindowBrieflyAndUndoes)
{
    m_case = "inserting components";
    const QString given = qEnvironmentVariable("KELP_LARGE_PAGE");
    QByteArray bytes;
    if (!given.isEmpty()) {
        QFile f(given);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << "KELP_LARGE_PAGE could not be read";
        bytes = f.readAll();
    } else {
        bytes = largePage(3 << 20);
    }
    const QString path = file(QStringLiteral("large.html"), bytes);
    MyDocument* document = open(path);
    ASSERT_TRUE(document);
    view = document->textView();
    const QString original = text(document);
    DocumentColoringManager* coloring = document->coloringManager();
    ASSERT_TRUE(waitFor([&] { return !coloring || coloring->isColoringComplete(); }, HangSeconds * 1000));
    QWidget* window = view->window();
    struct Figure {
        double ms;
        QString what;
    };
    std::vector<Figure> figures;
    for (const char* command : {"showInsertLinkPanel:", "showInsertFontTagPanel:", "showInsertListPanel:", "showInsertTablePanel:",
             "showInsertImageTagPanel:"}) {
        SCOPED_TRACE(command);
        ASSERT_TRUE(bringToFront(document));
        view->setSelectedRange(kit::Range(view->textStorage()->lineRange(kit::Range(original.size() / 2, 0)).location, 0));
        QPointer<KELComponentController> component;
        double longest = 0;
        QString longestWhat;
        auto timed = [&](const char* name, auto&& action) {
            const double ms = step(name, action);
            if (ms >= longest) {
                longest = ms;
                longestWhat = QStringLiteral("%1 (%2)").arg(QLatin1String(name), m_lastWhat);
            }
        };
        timed("opening the window", [&] {
            ASSERT_TRUE(choose(window, QString::fromLatin1(command)));
            ASSERT_TRUE(waitFor([&] {
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (auto* c = qobject_cast<KELComponentWindow*>(w); c && c->isVisible())
                        component = c->controller();
                return component != nullptr;
            }));
        });
        ASSERT_TRUE(component);
        timed("opening the sheet", [&] {
            component->insert();
            ASSERT_TRUE(waitFor([&] { return component->insertSheet() && !component->insertSheet()->isReadingPage(); }, HangSeconds * 1000));
        });
        ASSERT_TRUE(component->insertSheet()->completeInsertButton()->isEnabled());
        timed("inserting", [&] {
            ASSERT_TRUE(component->insertSheet()->completeInsert());
            ASSERT_TRUE(waitFor([&] { return !component && text(document).size() != original.size(); }, HangSeconds * 1000));
        });
        figures.push_back({longest, QString::fromLatin1(command) + QStringLiteral(": ") + longestWhat});
        ASSERT_TRUE(bringToFront(document));
        const double undoing = step("its undo", [&] { view->undoManager()->undo(); });
        figures.push_back({undoing, QStringLiteral("Undo of ") + QString::fromLatin1(command)});
        ASSERT_TRUE(text(document) == original) << command << ": Undo did not take the insert back";
    }
    std::sort(figures.begin(), figures.end(), [](const Figure& x, const Figure& y) { return x.ms > y.ms; });
    std::printf("[ inserting components into a page of %.1f MB: longest steps ]\n", double(bytes.size()) / (1 << 20));
    for (const Figure& f : figures)
        std::printf("  %7.1f ms  %s\n", f.ms, qPrintable(f.what));
    document->updateChangeCount(kit::ChangeType::Cleared);
    KELCloseAllDocumentsWithoutAsking();
    view = nullptr;
}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    if (qgetenv("QTWEBENGINE_DISABLE_SANDBOX").isEmpty())
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + "/cache").toUtf8());
    ::testing::InitGoogleTest(&argc, argv);
    GuardedApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kelp Studio"));
    QApplication::setOrganizationName(QStringLiteral("Kelp Studio"));
    kit::installComboBoxAccessibleFactory();
    kit::setWebModuleLoaderForTesting(&kelpRegisterWebViews); // the web views are linked in
    app.startWatching();
    return RUN_ALL_TESTS();
}
