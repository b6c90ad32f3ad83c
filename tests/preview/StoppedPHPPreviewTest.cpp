// A PHP preview stopped at the narrow moments: while the sandbox is still being
// tried, or by a caller that deletes the generator inside its own answer. Nothing
// is touched once it is gone, and no process is destroyed while it runs.

#include "PreviewTestSupport.h"

#include "kit/Log.h"
#include "preview/KELPHPSandbox.h"
#include "preview/KELPreviewGenerator.h"
#include "support/PHPPreviewKeys.h"

#include <QDir>
#include <algorithm>
#include <cstdio>
#include <optional>

namespace {

/// Qt's own messages while it lives (a QProcess destroyed while it runs says so).
class QtMessages
{
public:
    QtMessages()
    {
        s_current = this;
        m_previous = qInstallMessageHandler(&QtMessages::handle);
    }
    ~QtMessages()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    bool contains(const QString& fragment) const
    {
        return std::any_of(lines.cbegin(), lines.cend(), [&](const QString& line) { return line.contains(fragment); });
    }
    QStringList lines;

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (!s_current)
            return;
        s_current->lines << message;
        if (s_current->m_previous)
            s_current->m_previous(type, context, message);
    }
    static inline QtMessages* s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
};

/// The processes whose command line holds the text.
int processesNaming(const QByteArray& text)
{
    int count = 0;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        QFile cmdline(QStringLiteral("/proc/") + entry + QStringLiteral("/cmdline"));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(text))
            ++count;
    }
    return count;
}

class StoppedPHPPreviewTest : public PreviewTest
{
protected:
    void TearDown() override
    {
        KELPHPSandbox::setBubblewrapForTesting(QString());
        PreviewTest::TearDown();
    }
};

// The sandbox's trial is forgotten (another bubblewrap named; as when the editor
// quits) while its process still runs: the process is stopped, never destroyed
// running with its answer still wired to the sandbox (which then ended the trial
// from inside the forgetting and freed it twice), and whoever waited is answered
// for the new bubblewrap.
TEST_F(StoppedPHPPreviewTest, ASandboxTrialForgottenWhileItRunsIsStoppedAndItsCallersAnswered)
{
    // A bubblewrap that never answers (started as the page's user where that is
    // not the editor's: open to all).
    const QString slow = makeFile(QStringLiteral("bin/bwrap"), "#!/bin/sh\nwhile :; do sleep 1; done\n");
    const auto all = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
        | QFile::ReadOther | QFile::ExeOther;
    for (const QString& reached : { dir.path(), path(QStringLiteral("bin")), slow })
        QFile::setPermissions(reached, all);
    const QString interpreter = kit::UserDefaults::standard().stringValue(KELPHPLocationKey);
    QtMessages messages;
    kit::LogCapture log;
    QObject context;
    std::optional<bool> answer;
    int answers = 0;
    auto ready = [&](bool sandboxed) {
        answer = sandboxed;
        ++answers;
    };

    for (const bool started : { true, false }) {
        SCOPED_TRACE(started ? "once its program runs" : "while it starts");
        answer.reset();
        answers = 0;
        KELPHPSandbox::setBubblewrapForTesting(slow);
        KELPHPSandbox::sharedInstance().whenReady(interpreter, &context, ready);
        ASSERT_FALSE(answer.has_value()) << KELPHPSandbox::sharedInstance().unavailableReason(interpreter).toStdString();
        if (started) {
            ASSERT_TRUE(waitUntil([&] { return processesNaming(slow.toUtf8()) > 0 || answer.has_value(); }));
            if (answer.has_value()) {
                // A machine so busy that the trial gave up (after its 15 s) before its
                // program even ran: nothing of it is left to forget; the next step
                // forgets one while it starts.
                std::fprintf(stderr, "The trial ended before its program ran: %s\n",
                    qPrintable(KELPHPSandbox::sharedInstance().unavailableReason(interpreter)));
                continue;
            }
        }
        ASSERT_FALSE(answer.has_value()) << KELPHPSandbox::sharedInstance().unavailableReason(interpreter).toStdString();

        KELPHPSandbox::setBubblewrapForTesting(path(QStringLiteral("no-bubblewrap")));
        ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
        EXPECT_FALSE(*answer);
        EXPECT_EQ(KELPHPSandbox::sharedInstance().unavailableReason(interpreter).toStdString(),
            "bubblewrap (bwrap) is not installed");
        EXPECT_FALSE(messages.contains(QStringLiteral("Destroyed while process"))) << messages.lines.join('\n').toStdString();
        EXPECT_FALSE(log.contains(QStringLiteral("without answering"))) << log.lines().join('\n').toStdString();
        // The forgotten trial ends with what it started, and never answers.
        EXPECT_TRUE(waitUntil([&] { return processesNaming(slow.toUtf8()) == 0; }, 20000));
        for (int turn = 0; turn < 10; ++turn)
            QCoreApplication::processEvents();
        EXPECT_EQ(answers, 1);
    }

    // Forgotten with no one waiting any more: tried anew, no one answered.
    KELPHPSandbox::setBubblewrapForTesting(slow);
    {
        QObject gone;
        KELPHPSandbox::sharedInstance().whenReady(interpreter, &gone, ready);
    }
    answers = 0;
    KELPHPSandbox::setBubblewrapForTesting(QString());
    EXPECT_TRUE(waitUntil([&] { return processesNaming(slow.toUtf8()) == 0; }, 20000));
    for (int turn = 0; turn < 10; ++turn)
        QCoreApplication::processEvents();
    EXPECT_EQ(answers, 0);
    EXPECT_FALSE(messages.contains(QStringLiteral("Destroyed while process"))) << messages.lines.join('\n').toStdString();
}

// A page that cannot run fails at once, inside the start of its run, and the
// caller deletes the generator inside that answer, as callers may: the generator
// is not touched afterwards (the wait for the run's turn was stored into it).
TEST_F(StoppedPHPPreviewTest, AGeneratorDeletedInsideAnAnswerGivenAsItsRunStartsIsNotTouchedAgain)
{
    // Without the sandbox, a page in a folder whose name holds a colon cannot be
    // held to its folder, and is not run.
    KELPHPSandbox::setBubblewrapForTesting(path(QStringLiteral("no-bubblewrap")));
    const QString page = makeFile(QStringLiteral("site:colon/page.php"), "<?php echo 'saved';");
    FakePreviewDocument document(page, QStringLiteral("<?php echo 'unsaved';"));
    kit::LogCapture log;
    for (const bool known : { false, true }) {
        SCOPED_TRACE(known ? "the sandbox known" : "the sandbox tried first");
        if (!known)
            KELPHPSandbox::setBubblewrapForTesting(path(QStringLiteral("no-bubblewrap")));
        auto generator = KELPreviewGenerator::generatorWithDocument(&document);
        int calls = 0;
        bool success = true;
        generator->generatePreview(
            [&](KELPreviewGenerator* from, bool ok, const std::optional<KELPreviewGeneratorResult>&, void*) {
                ++calls;
                success = ok;
                EXPECT_EQ(from, generator.get());
                generator.reset();
            },
            nullptr, KELPreviewGenerator::StringResult);
        ASSERT_TRUE(waitUntil([&] { return calls > 0; }));
        QCoreApplication::processEvents();
        EXPECT_EQ(calls, 1);
        EXPECT_FALSE(success);
        EXPECT_FALSE(generator);
        EXPECT_TRUE(log.contains(QStringLiteral("its folder cannot be named to PHP"))) << log.lines().join('\n').toStdString();
    }
    EXPECT_EQ(KELPHPSandbox::sharedInstance().runsInProgress(), 0);
}

} // namespace
