/*
 * Tests KELPreviewGenerator by driving it through FakePreviewDocument, KELPreviewDocumentAdapter
 * and plain file paths, and checking what it reports through its callback. Each test builds a
 * generator and calls generatePreview with a callback from recordInto. It then waits with
 * QTest::qWaitFor or waitUntil until the Answer shows a call, and inspects success, the result and
 * the files left on disk. The fixture saves the PHP interpreter candidates in SetUp and restores
 * them, along with the PHP timeout, in TearDown, because some tests change these process-wide
 * settings. The PHP tests check that stale starts, closed documents, timeouts and broken
 * interpreters still answer the caller and leave no KelpStudioTemp files behind.
 */
#include "PreviewTestSupport.h"

#include "kit/Log.h"
#include "kit/NotificationCenter.h"
#include "preview/KELPreviewGenerator.h"
#include "preview/KELPHPSandbox.h"
#include "kit/Alert.h"
#include "support/UtilityFunctions.h"

#include <QStandardPaths>
#include <QTest>
#include <QThreadPool>

namespace {

// Records what the generator's callback reported. calls is counted rather than set, so a test can
// tell "not answered yet" (0) from "answered" (1) and catch a second answer (2 or more).
struct Answer
{
    int calls = 0;
    bool success = false;
    // Empty when the callback passed no result, as when a preview file could not be written.
    std::optional<KELPreviewGeneratorResult> result;
};

// The callback captures answer by reference, so the Answer must outlive every call the generator
// can still make; success and result are overwritten on each call, so after several calls they
// hold the last one.
KELPreviewGenerator::Callback recordInto(Answer& answer)
{
    return
        [&answer](KELPreviewGenerator*, bool success, const std::optional<KELPreviewGeneratorResult>& result, void*) {
            ++answer.calls;
            answer.success = success;
            answer.result = result;
        };
}

class KELPreviewGeneratorTest : public PreviewTest
{
protected:
    // Keeps the interpreter candidate list so that a test which empties it does not change the PHP
    // lookup for later tests.
    void SetUp() override
    {
        PreviewTest::SetUp();
        candidates = UtilityFunctions::sharedInstance().phpCandidates();
    }
    void TearDown() override
    {
        // Restored here rather than in the tests, so the list comes back even when an ASSERT ends
        // a test early.
        UtilityFunctions::sharedInstance().setPHPCandidatesForTesting(candidates);
        // Undoes the shortened timeout set by EndlessPHPPageIsStoppedAfterTheTimeout.
        KELPreviewGenerator::setPHPTimeoutForTesting(0);
        PreviewTest::TearDown();
    }
    QStringList candidates;
};

// A document's text is answered before the start returns; its bytes (what a reload of
// the live preview serves) are made on a worker and answered on a later turn, once,
// for the latest start only.
TEST_F(KELPreviewGeneratorTest, PlainDocumentGivesItsTextAtOnceAndItsBytesFromAWorker)
{
    const QString page = path(QStringLiteral("page.html"));
    // Each case gives the document's text and chosen encoding, and the bytes and encoding the
    // DataResult must carry.
    struct Case
    {
        const char* name;
        QString text;
        kit::StringEncoding encoding;
        int resultType;
        QByteArray expectedData;
        kit::StringEncoding expectedEncoding;
    };
    const QString latin = QStringLiteral("<p>caf\u00e9</p>");
    const QString euro = QStringLiteral("<p>\u20ac</p>");
    // Traced: "café" in ISO Latin 1 gives é as the single byte 0xE9 and keeps Latin 1; "€" has no
    // Latin 1 byte, so the data is UTF-8 and the encoding reported changes to UTF-8; NoEncoding
    // gives UTF-8 bytes as well.
    const Case cases[] = {
        { "data in the document's encoding", latin, kit::ISOLatin1StringEncoding, KELPreviewGenerator::DataResult,
            QByteArray("<p>caf\xe9</p>"), kit::ISOLatin1StringEncoding },
        { "text that does not fit falls back to UTF-8", euro, kit::ISOLatin1StringEncoding,
            KELPreviewGenerator::DataResult, euro.toUtf8(), kit::UTF8StringEncoding },
        { "no encoding chosen gives UTF-8", latin, kit::NoEncoding, KELPreviewGenerator::DataResult, latin.toUtf8(),
            kit::UTF8StringEncoding },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePreviewDocument document(page, c.text, c.encoding);
        auto generator = KELPreviewGenerator::generatorWithDocument(&document);
        Answer answer;
        generator->generatePreview(recordInto(answer), nullptr, c.resultType);
        // Zero calls right after generatePreview returns shows that the data answer does not come
        // synchronously.
        EXPECT_EQ(answer.calls, 0) << "the bytes were made in the step that asked";
        // qWaitFor keeps the event loop running while it polls, so the answer queued by the worker
        // can be delivered; the timeout is 20000 ms.
        ASSERT_TRUE(QTest::qWaitFor([&] { return answer.calls > 0; }, 20000));
        // Runs anything still queued, so that a duplicate answer would already have arrived when
        // calls is checked.
        QCoreApplication::processEvents(); // a second answer would be queued by now
        ASSERT_EQ(answer.calls, 1);
        EXPECT_TRUE(answer.success);
        ASSERT_TRUE(answer.result);
        EXPECT_EQ(answer.result->previewFileData(), c.expectedData);
        EXPECT_EQ(answer.result->textEncoding(), c.expectedEncoding);
        EXPECT_FALSE(generator->isPreviewing());
    }

    FakePreviewDocument document(page, latin, kit::ISOLatin1StringEncoding);
    auto generator = KELPreviewGenerator::generatorWithDocument(&document);
    Answer answer;
    // A StringResult is answered before generatePreview returns, so calls is 1 without any
    // waiting.
    generator->generatePreview(recordInto(answer), nullptr, KELPreviewGenerator::StringResult);
    ASSERT_EQ(answer.calls, 1);
    EXPECT_EQ(answer.result->previewFileContents(), latin);

    // Started again before the bytes came: the first start is answered with failure as
    // before, and only the latest text's bytes arrive. Ended before they came: nothing more.
    Answer first, second, ended;
    // Starting again while the first data answer is still pending answers the first callback at
    // once with failure.
    generator->generatePreview(recordInto(first), nullptr, KELPreviewGenerator::DataResult);
    document.text = QStringLiteral("<p>later</p>");
    generator->generatePreview(recordInto(second), nullptr, KELPreviewGenerator::DataResult);
    ASSERT_EQ(first.calls, 1);
    EXPECT_FALSE(first.success);
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.calls > 0; }, 20000));
    // terminatePreview answers the pending start with failure before it returns, as checked on the
    // next lines.
    generator->generatePreview(recordInto(ended), nullptr, KELPreviewGenerator::DataResult);
    generator->terminatePreview();
    ASSERT_EQ(ended.calls, 1);
    EXPECT_FALSE(ended.success);
    // Whatever the workers still had to say comes in this turn: none of it is heard.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(first.calls, 1);
    ASSERT_EQ(second.calls, 1);
    EXPECT_TRUE(second.success);
    ASSERT_TRUE(second.result);
    // The bytes come from the text set before the second start, not from the text at the first
    // start.
    EXPECT_EQ(second.result->previewFileData(), QByteArray("<p>later</p>"));
    EXPECT_EQ(ended.calls, 1);
    EXPECT_FALSE(generator->isPreviewing());
}

TEST_F(KELPreviewGeneratorTest, PreviewFilesHaveUniqueNamesBesideThePageAndGoWithTheirGenerator)
{
    // The first name uses 999999 and the second wraps to 000000, so both ends of the counter are
    // covered.
    KELPreviewGenerator::setTemporaryNameCounterForTesting(999999);
    // The user's own file has the preview prefix but no counter suffix, and it must survive every
    // clean-up below.
    const QString page = makeFile(QStringLiteral("site/KelpStudioTemp.html"), "a file of the user's");
    FakePreviewDocument first(path(QStringLiteral("site/a.html")), QStringLiteral("first"));
    FakePreviewDocument second(path(QStringLiteral("site/b.html")), QStringLiteral("second"));
    auto firstGenerator = KELPreviewGenerator::generatorWithDocument(&first);
    auto secondGenerator = KELPreviewGenerator::generatorWithDocument(&second);
    Answer a, b;
    firstGenerator->generatePreview(recordInto(a), nullptr, KELPreviewGenerator::FileResult);
    secondGenerator->generatePreview(recordInto(b), nullptr, KELPreviewGenerator::FileResult);
    ASSERT_TRUE(a.result && b.result);
    // The name is built from the page's folder, the prefix, the six-digit counter and the page's
    // extension.
    EXPECT_EQ(a.result->previewFileLocation(), path(QStringLiteral("site/KelpStudioTemp_999999.html")));
    // The counter wraps to zero after 999999.
    EXPECT_EQ(b.result->previewFileLocation(), path(QStringLiteral("site/KelpStudioTemp_000000.html")));
    // After 999999 and 000000 were used, the counter holds 1, the number the next preview file
    // will get.
    EXPECT_EQ(KELPreviewGenerator::temporaryNameCounter(), 1);

    QFile firstFile(a.result->previewFileLocation());
    ASSERT_TRUE(firstFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(firstFile.readAll(), QByteArray("first"));
    firstFile.close();

    // One document's clean-up leaves the other's preview and the user's file alone.
    firstGenerator.reset();
    EXPECT_FALSE(QFileInfo::exists(a.result->previewFileLocation()));
    EXPECT_TRUE(QFileInfo::exists(b.result->previewFileLocation()));
    EXPECT_TRUE(QFileInfo::exists(page));
    // terminatePreview also removes the preview file, without the generator being destroyed.
    secondGenerator->terminatePreview();
    EXPECT_FALSE(QFileInfo::exists(b.result->previewFileLocation()));
}

TEST_F(KELPreviewGeneratorTest, PreviewFileThatCannotBeWrittenIsAFailure)
{
    // The page's folder is gone: no preview file can stand beside it.
    FakePreviewDocument document(path(QStringLiteral("gone/page.html")), QStringLiteral("text"));
    // With no folder to write into, the FileResult request fails synchronously and passes no
    // result.
    auto generator = KELPreviewGenerator::generatorWithDocument(&document);
    Answer answer;
    generator->generatePreview(recordInto(answer), nullptr, KELPreviewGenerator::FileResult);
    EXPECT_EQ(answer.calls, 1);
    EXPECT_FALSE(answer.success);
    EXPECT_FALSE(answer.result);
}

TEST_F(KELPreviewGeneratorTest, PathGeneratorUsesTheOpenEditorsTextAndTheFileOtherwise)
{
    const QString page = makeFile(QStringLiteral("page.html"), "on disk");
    // The length is given because the bytes contain NULs; without it QByteArray would stop at the
    // first one.
    const QByteArray png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    const QString image = makeFile(QStringLiteral("picture.png"), png);

    {
        // While a document for the same path exists, generatorWithFileName uses its unsaved text;
        // the scope ends it before the next block reads the file from disk.
        FakePreviewDocument open(page, QStringLiteral("unsaved"));
        auto generator = KELPreviewGenerator::generatorWithFileName(page);
        Answer answer;
        generator->generatePreview(recordInto(answer), nullptr, KELPreviewGenerator::StringResult);
        ASSERT_TRUE(answer.result);
        EXPECT_EQ(answer.result->previewFileContents(), QStringLiteral("unsaved"));
    }
    {
        auto generator = KELPreviewGenerator::generatorWithFileName(page);
        Answer answer;
        generator->generatePreview(recordInto(answer), nullptr, KELPreviewGenerator::StringResult);
        ASSERT_TRUE(answer.result);
        EXPECT_EQ(answer.result->previewFileContents(), QStringLiteral("on disk"));
        // A file asked for as a file is the page itself.
        generator->generatePreview(recordInto(answer), nullptr, KELPreviewGenerator::FileResult);
        // The same Answer is reused; the second call overwrites its result with the page's own
        // location.
        EXPECT_EQ(answer.result->previewFileLocation(), page);
    }
    {
        auto generator = KELPreviewGenerator::generatorWithFileName(image);
        Answer answer;
        generator->generatePreview(recordInto(answer), nullptr, KELPreviewGenerator::DataResult);
        ASSERT_TRUE(answer.result);
        EXPECT_EQ(answer.result->previewFileData(), png);
        // A binary file is passed through byte for byte and reports no text encoding.
        EXPECT_EQ(answer.result->textEncoding(), kit::NoEncoding);
    }
    {
        auto generator = KELPreviewGenerator::generatorWithFileName(path(QStringLiteral("missing.html")));
        Answer answer;
        generator->generatePreview(recordInto(answer), nullptr, KELPreviewGenerator::DataResult);
        // A missing file is answered exactly once, with failure.
        EXPECT_EQ(answer.calls, 1);
        EXPECT_FALSE(answer.success);
    }
}

TEST_F(KELPreviewGeneratorTest, PathsWrittenInAPage)
{
    const QString project = path(QStringLiteral("project"));
    makeFile(QStringLiteral("project/images/a.png"), "png");
    // The page's folder exists: paths are resolved as the system opens them.
    QDir().mkpath(project + QStringLiteral("/sub"));
    // Any path under the project folder maps to that folder and every other path maps to an empty
    // string, which covers both the inside-project and the outside-project cases.
    KELPreviewDocument::setProjectDirectoryLookup(
        [project](const QString& p) { return p.startsWith(project + QLatin1Char('/')) ? project : QString(); });
    struct Case
    {
        const char* name;
        QString page;
        QString written;
        QString expected;
    };
    // Traced: "../images/a.png" from project/sub gives project/images/a.png; "/images/a.png" from
    // a page inside the project is found under the project root; "/etc/hostname" is not in the
    // project and stays as written; a page outside every project keeps the root path; an untitled
    // page gives an empty string.
    const Case cases[] = {
        { "relative to the page's folder", project + "/sub/page.html", "../images/a.png", project + "/images/a.png" },
        { "root-relative inside a project", project + "/sub/page.html", "/images/a.png", project + "/images/a.png" },
        { "root-relative file missing in the project", project + "/sub/page.html", "/etc/hostname", "/etc/hostname" },
        { "root-relative outside any project", path("elsewhere/page.html"), "/images/a.png", "/images/a.png" },
        { "untitled page: nothing", QString(), "header.html", QString() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePreviewDocument document(c.page, QString());
        auto generator = KELPreviewGenerator::generatorWithDocument(&document);
        EXPECT_EQ(generator->pathWithRelativePath(c.written), c.expected);
    }
}

TEST_F(KELPreviewGeneratorTest, ClosingTheDocumentStopsItsGeneration)
{
    // The fixture's loop never ends, so only closing the document can end this run.
    const QString page = copyFixture(QStringLiteral("endless.php"));
    Answer answer;
    std::unique_ptr<KELPreviewGenerator> generator;
    QString standIn;
    {
        FakePreviewDocument document(page, QStringLiteral("<?php while (true) { usleep(10000); } ?>"));
        generator = KELPreviewGenerator::generatorWithDocument(&document);
        generator->generatePreview(recordInto(answer), nullptr, KELPreviewGenerator::StringResult);
        // The generator's location is captured once it is non-empty, so the test can check
        // afterwards that the file was deleted.
        ASSERT_TRUE(waitUntil([&] { return !(standIn = generator->locationString()).isEmpty(); }));
    }
    // Destroying the document at the end of the scope is enough for the generator to answer
    // failure once, mark itself aborted and delete its files.
    EXPECT_EQ(answer.calls, 1);
    EXPECT_FALSE(answer.success);
    EXPECT_TRUE(generator->isAborted());
    EXPECT_FALSE(QFileInfo::exists(standIn));
    EXPECT_TRUE(filesNamed(dir.path(), "KelpStudioTemp_").isEmpty());
}

TEST_F(KELPreviewGeneratorTest, AdaptedDocumentIsPreviewedAndItsCloseNotificationStopsIt)
{
    const QString page = copyFixture(QStringLiteral("endless.php"));
    int owner = 0;
    QString text = QStringLiteral("<p>adapted</p>");
    // The adapter takes an owner pointer and functions for the text, the encoding, the path and
    // the name; the last two are left empty.
    KELPreviewDocumentAdapter adapter(&owner,
        { [&] { return text; }, [] { return kit::UTF8StringEncoding; },
            [&] { return path(QStringLiteral("page.html")); }, [] { return QStringLiteral("page.html"); }, {}, {} });
    // Constructing the adapter is enough for documentForPath to find it by its path.
    EXPECT_EQ(KELPreviewDocument::documentForPath(path(QStringLiteral("page.html"))), &adapter);
    auto generator = KELPreviewGenerator::generatorWithDocument(&adapter);
    Answer answer;
    generator->generatePreview(recordInto(answer), nullptr, KELPreviewGenerator::StringResult);
    ASSERT_TRUE(answer.result);
    EXPECT_EQ(answer.result->previewFileContents(), text);

    // A PHP run of the document stops when the document controller says it closed.
    KELPreviewDocumentAdapter php(&owner,
        { [] { return QStringLiteral("<?php while (true) { usleep(10000); } ?>"); },
            [] { return kit::UTF8StringEncoding; }, [&] { return page; }, {}, {}, {} });
    auto phpGenerator = KELPreviewGenerator::generatorWithDocument(&php);
    Answer stopped;
    phpGenerator->generatePreview(recordInto(stopped), nullptr, KELPreviewGenerator::StringResult);
    QString standIn;
    ASSERT_TRUE(waitUntil([&] { return !(standIn = phpGenerator->locationString()).isEmpty(); }));
    // The notification is posted with &owner as its object; the generator answers failure and
    // deletes its script before post returns, because the checks follow with no waiting.
    kit::NotificationCenter::defaultCenter().post(QStringLiteral("KELDocumentDidCloseNotification"), &owner);
    EXPECT_EQ(stopped.calls, 1);
    EXPECT_FALSE(stopped.success);
    EXPECT_FALSE(QFileInfo::exists(standIn));
    EXPECT_TRUE(filesNamed(dir.path(), "KelpStudioTemp_").isEmpty());
}

// -- PHP through the real interpreter

TEST_F(KELPreviewGeneratorTest, PHPDocumentRunsItsUnsavedTextInThePagesFolder)
{
    // The fixture is copied into site/ but the document's text differs from it, so the output
    // shows that the unsaved text ran.
    const QString page = copyFixture(QStringLiteral("hello.php"), QStringLiteral("site/hello.php"));
    FakePreviewDocument document(
        page, QStringLiteral("<?php echo 'unsaved ' . (2 * 21) . \"\\n\"; echo 'cwd=' . getcwd(); ?>"));
    auto generator = KELPreviewGenerator::generatorWithDocument(&document);
    Answer answer;
    generator->generatePreview(recordInto(answer), nullptr, KELPreviewGenerator::StringResult);
    // Unlike a plain page, a PHP StringResult is not answered synchronously, and the generator
    // reports that it is still previewing.
    EXPECT_EQ(answer.calls, 0) << "PHP answers later";
    EXPECT_TRUE(generator->isPreviewing());
    ASSERT_TRUE(waitUntil([&] { return answer.calls > 0; }));
    ASSERT_TRUE(answer.success);
    // Traced: 2 * 21 prints 42, and getcwd gives the page's folder with links resolved, which is
    // why canonicalPath is compared.
    EXPECT_EQ(
        answer.result->previewFileContents(), QStringLiteral("unsaved 42\ncwd=") + QFileInfo(page).canonicalPath());
    // The temporary script beside the page is gone.
    EXPECT_TRUE(filesNamed(path("site"), "KelpStudioTemp").isEmpty());
}

TEST_F(KELPreviewGeneratorTest, PHPErrorsAreMarkedOnRequest)
{
    const QString page = copyFixture(QStringLiteral("notice.php"));
    auto generator = KELPreviewGenerator::generatorWithFileName(page);
    // The same generator runs the page twice, first without options and then with
    // PHPErrorMarkersOption. The notice text appears both times, and the kelphperror tags appear
    // only when the option is set.
    for (int options : { 0, KELPreviewGenerator::PHPErrorMarkersOption }) {
        SCOPED_TRACE(options);
        Answer answer;
        generator->generatePreview(recordInto(answer), nullptr, KELPreviewGenerator::StringResult, options);
        ASSERT_TRUE(waitUntil([&] { return answer.calls > 0; }));
        ASSERT_TRUE(answer.success);
        const QString output = answer.result->previewFileContents();
        EXPECT_TRUE(output.contains(QStringLiteral("undefinedVariable"))) << output.toStdString();
        EXPECT_TRUE(output.endsWith(QStringLiteral("after")));
        EXPECT_EQ(output.contains(QStringLiteral("<kelphperror>")), options != 0) << output.toStdString();
        EXPECT_EQ(output.contains(QStringLiteral("</kelphperror>")), options != 0);
    }
}

TEST_F(KELPreviewGeneratorTest, UntitledPHPDocumentRunsInTheApplicationDataFolder)
{
    FakePreviewDocument document(QString(), QStringLiteral("<?php echo getcwd(); ?>"));
    // An untitled document's type comes from the default file type.
    kit::UserDefaults::standard().setValue(KELDefaultFileTypeKey, QStringLiteral("PHP"));
    auto generator = KELPreviewGenerator::generatorWithDocument(&document);
    ASSERT_EQ(generator->fileType(), QStringLiteral("PHP"));
    Answer answer;
    generator->generatePreview(recordInto(answer), nullptr, KELPreviewGenerator::StringResult);
    ASSERT_TRUE(waitUntil([&] { return answer.calls > 0; }));
    ASSERT_TRUE(answer.success);
    // canonicalPath resolves links so that it compares equal to what getcwd prints.
    const QString support = QDir(UtilityFunctions::appSupportDirectory()).canonicalPath();
    EXPECT_EQ(answer.result->previewFileContents(), support);
    EXPECT_TRUE(filesNamed(support, "KelpStudioTemp").isEmpty());
}

TEST_F(KELPreviewGeneratorTest, PHPPagesThatMisbehaveStillAnswer)
{
    struct Case
    {
        const char* fixture;
        bool success;
        QString output;
        QString logged;
    };
    // Every case passes the fixture's name, whether the run succeeds, how the output must start,
    // and a log line that is expected when one is given.
    const Case cases[] = {
        // Far more on standard error than a pipe holds must not stall the run.
        { "stderr-flood.php", true, QStringLiteral("done"), QString() },
        // Standard input is closed: a page that reads it is not kept waiting.
        { "reads-stdin.php", true, QStringLiteral("read:false"), QString() },
        // A failing exit status is logged; the output is still the page.
        { "fatal.php", true, QStringLiteral("before"), QStringLiteral("PHP CLI terminated with failure: 255") },
        // Output that is not UTF-8 is still text.
        { "latin1-output.php", true, QStringLiteral("caf\u00e9"), QString() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        // Collects the log lines for this iteration only.
        kit::LogCapture log;
        const QString page = copyFixture(QString::fromLatin1(c.fixture));
        auto generator = KELPreviewGenerator::generatorWithFileName(page);
        Answer answer;
        generator->generatePreview(recordInto(answer), nullptr, KELPreviewGenerator::StringResult);
        // These runs can be slow, so the wait here allows 60000 ms.
        ASSERT_TRUE(waitUntil([&] { return answer.calls > 0; }, 60000));
        EXPECT_EQ(answer.success, c.success);
        ASSERT_TRUE(answer.result);
        // startsWith is used because the page may print more after the expected text.
        EXPECT_TRUE(answer.result->previewFileContents().startsWith(c.output))
            << answer.result->previewFileContents().toStdString();
        if (!c.logged.isEmpty()) {
            EXPECT_TRUE(log.contains(c.logged)) << log.lines().join("\n").toStdString();
        }
    }
}

TEST_F(KELPreviewGeneratorTest, EndlessPHPPageIsStoppedAfterTheTimeout)
{
    // The timeout is shortened so that the endless page is stopped within the test; TearDown
    // resets it.
    KELPreviewGenerator::setPHPTimeoutForTesting(1500);
    kit::LogCapture log;
    const QString page = copyFixture(QStringLiteral("endless.php"));
    FakePreviewDocument document(page, QStringLiteral("<?php while (true) { usleep(10000); } ?>"));
    auto generator = KELPreviewGenerator::generatorWithDocument(&document);
    Answer answer;
    generator->generatePreview(recordInto(answer), nullptr, KELPreviewGenerator::DataResult);
    // The timeout ends the run with one failure answer, a "did not finish" log line and no
    // temporary files.
    ASSERT_TRUE(waitUntil([&] { return answer.calls > 0; }));
    EXPECT_FALSE(answer.success);
    EXPECT_FALSE(generator->isPreviewing());
    EXPECT_TRUE(log.contains(QStringLiteral("did not finish")));
    EXPECT_TRUE(filesNamed(dir.path(), "KelpStudioTemp").isEmpty());
}

TEST_F(KELPreviewGeneratorTest, NewStartStopsTheRunningPHPAndItsCallerHearsFailure)
{
    const QString page = copyFixture(QStringLiteral("endless.php"));
    FakePreviewDocument document(page, QStringLiteral("<?php while (true) { usleep(10000); } ?>"));
    auto generator = KELPreviewGenerator::generatorWithDocument(&document);
    Answer first, second;
    generator->generatePreview(recordInto(first), nullptr, KELPreviewGenerator::StringResult);
    QString standIn;
    // The wait lasts until the first run's script exists, so the second start interrupts a run
    // that has really begun.
    ASSERT_TRUE(waitUntil([&] { return !(standIn = generator->locationString()).isEmpty(); }));

    document.text = QStringLiteral("<?php echo 'second'; ?>");
    // The new start answers the first caller with failure and deletes its script before it
    // returns, and the first caller is never called again.
    generator->generatePreview(recordInto(second), nullptr, KELPreviewGenerator::StringResult);
    EXPECT_EQ(first.calls, 1);
    EXPECT_FALSE(first.success);
    EXPECT_FALSE(QFileInfo::exists(standIn)) << "the first run's script is removed";
    ASSERT_TRUE(waitUntil([&] { return second.calls > 0; }));
    EXPECT_TRUE(second.success);
    EXPECT_EQ(second.result->previewFileContents(), QStringLiteral("second"));
    EXPECT_EQ(first.calls, 1);
}

TEST_F(KELPreviewGeneratorTest, PHPThatCannotBeFoundOrStartedStillCallsBack)
{
    const QString page = copyFixture(QStringLiteral("hello.php"));
    const QString broken = copyFixture(QStringLiteral("cannot-start.sh"));
    // Only the owner may read, write and run the script, so it can be executed.
    QFile::setPermissions(broken, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    struct Case
    {
        const char* name;
        QString location;
        QString logged;
    };
    const Case cases[] = {
        { "missing interpreter", path(QStringLiteral("no-such-php")), QString() },
        { "interpreter that cannot start", broken, QStringLiteral("Error executing PHP CLI") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kit::LogCapture log;
        alerts.clear();
        // The chosen location is set and the candidate list emptied, so no other interpreter is
        // found in its place; TearDown restores the list.
        kit::UserDefaults::standard().setValue(KELPHPLocationKey, c.location);
        UtilityFunctions::sharedInstance().setPHPCandidatesForTesting({});
        FakePreviewDocument document(page, QStringLiteral("<?php echo 1; ?>"));
        auto generator = KELPreviewGenerator::generatorWithDocument(&document);
        Answer answer;
        generator->generatePreview(recordInto(answer), nullptr, KELPreviewGenerator::StringResult);
        ASSERT_TRUE(waitUntil([&] { return answer.calls > 0; }, 60000));
        EXPECT_FALSE(answer.success);
        EXPECT_FALSE(generator->isPreviewing());
        EXPECT_TRUE(filesNamed(dir.path(), "KelpStudioTemp").isEmpty());
        if (c.logged.isEmpty()) {
            // A missing interpreter is reported to the user through an alert; one that cannot
            // start is reported in the log.
            EXPECT_FALSE(alerts.isEmpty()) << "the missing interpreter is reported";
        } else {
            EXPECT_TRUE(log.contains(c.logged)) << log.lines().join("\n").toStdString();
        }
    }
}

// An interpreter that fails without a word has no page to give: the caller hears
// failure (the checker then says it could not check). One that stops on an error after
// writing the page still gives the page. The bubblewrap stand-in cannot see the
// interpreter in the temporary folder, and the alert names that as the cause.
TEST_F(KELPreviewGeneratorTest, AFailingInterpreterIsAFailureUnlessItWroteThePage)
{
    const QString page = copyFixture(QStringLiteral("hello.php"));
    // The script loops over its arguments to leave the last one in $last, prints the execvp error
    // about it to stderr and exits 1, so every sandboxed run fails as if the interpreter were not
    // visible.
    const QString bwrap = makeFile(QStringLiteral("bin/bwrap"),
        "#!/bin/sh\nfor last; do :; done\necho \"bwrap: execvp $last: No such file or directory\" >&2\nexit 1\n");
    // Started as the page's user where that is not the editor's (root): open to all.
    const auto all = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
        | QFile::ReadOther | QFile::ExeOther;
    // Makes the test folder, bin and the script readable and runnable by group and others too.
    for (const QString& reached : { dir.path(), path(QStringLiteral("bin")), bwrap })
        QFile::setPermissions(reached, all);
    QStringList informative;
    // Records each alert's texts and answers with the "Run Without Sandbox" button. indexOf gives
    // -1 when no button has that title, and max turns that into 0, which selects the first button.
    kit::Alert::setResponderForTesting([&](const kit::Alert& alert) {
        alerts.append(alert.messageText());
        informative.append(alert.informativeText());
        // The page runs without the sandbox: the user agrees.
        return kit::Alert::FirstButtonReturn + std::max(0, int(alert.buttonTitles().indexOf(QStringLiteral("Run Without Sandbox"))));
    });
    struct Case {
        const char* name;
        QByteArray script;
        bool success;
        const char* output;
        const char* logged;
    };
    // Traced: exit 139 with no output and exit 1 after only blank lines both fail; output before a
    // fatal error and exit 255 still gives the page, and the non-zero status is logged in all
    // three cases.
    const Case cases[] = {
        { "crashes silently", "#!/bin/sh\nexit 139\n", false, "", "PHP CLI terminated with failure: 139" },
        { "fails with only blank lines", "#!/bin/sh\necho\necho\nexit 1\n", false, "", "PHP CLI terminated with failure: 1" },
        { "stops on a fatal error after the page", "#!/bin/sh\necho 'before'\necho 'PHP Fatal error: x in page.php on line 2'\nexit 255\n", true,
            "before\nPHP Fatal error", "PHP CLI terminated with failure: 255" },
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set again on each pass so that every case runs first through the script at bwrap.
        KELPHPSandbox::setBubblewrapForTesting(bwrap);
        alerts.clear();
        informative.clear();
        kit::LogCapture log;
        // Each case writes its own numbered interpreter file, php-1, php-2 and so on.
        const QString interpreter = makeFile(QStringLiteral("php-%1").arg(++n), c.script);
        QFile::setPermissions(interpreter, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        kit::UserDefaults::standard().setValue(KELPHPLocationKey, interpreter);
        auto generator = KELPreviewGenerator::generatorWithFileName(page);
        Answer answer;
        generator->generatePreview(recordInto(answer), nullptr, KELPreviewGenerator::StringResult, KELPreviewGenerator::PHPErrorMarkersOption);
        ASSERT_TRUE(waitUntil([&] { return answer.calls > 0; }, 60000));
        EXPECT_EQ(answer.success, c.success);
        if (c.success) {
            ASSERT_TRUE(answer.result);
            EXPECT_TRUE(answer.result->previewFileContents().startsWith(QString::fromLatin1(c.output)))
                << answer.result->previewFileContents().toStdString();
        }
        EXPECT_TRUE(log.contains(QString::fromLatin1(c.logged))) << log.lines().join("\n").toStdString();
        // Exactly one alert per run, and its informative text names the interpreter's path as
        // lying outside the folders the sandbox shows, not user namespaces.
        ASSERT_EQ(informative.size(), 1);
        EXPECT_TRUE(informative.first().contains(QStringLiteral("\"%1\" is not inside the system folders the sandbox shows").arg(interpreter)))
            << informative.first().toStdString();
        EXPECT_FALSE(informative.first().contains(QStringLiteral("user namespaces"))) << informative.first().toStdString();
    }
    // Clears the override so that later tests use the normal bubblewrap lookup.
    KELPHPSandbox::setBubblewrapForTesting(QString());
}

} // namespace

namespace {

// PHP in the preview reads its site and the preview's temporary folder only, as
// the site's server would let it: not /etc/passwd, not a folder beside the site,
// not through a link out of it; an unsaved page and an untitled one run the same way.
TEST_F(KELPreviewGeneratorTest, PHPReadsNothingOutsideItsSite)
{
    // Sets up a secret outside the site, a file inside it, and site/inner as a link to
    // outside/deep.
    makeFile(QStringLiteral("outside/secret.txt"), "TOPSECRET");
    makeFile(QStringLiteral("site/index.html"), "<p>home</p>");
    makeFile(QStringLiteral("site/data/inside.txt"), "INSIDE");
    QDir().mkpath(path(QStringLiteral("outside/deep")));
    ASSERT_TRUE(QFile::link(path(QStringLiteral("outside/deep")), path(QStringLiteral("site/inner"))));
    // Traced from site/pages: /etc/passwd must be refused; ../data/inside.txt is inside the site
    // and readable; ../../outside/secret.txt is beside the site and refused; inner/../secret.txt
    // follows the link to outside/deep, then goes up into outside, so it is refused; tempnam must
    // succeed in the temporary folder.
    const QByteArray script = R"(<?php
function attempt($file) { $text = @file_get_contents($file); return $text === false ? 'refused' : trim($text); }
echo implode('|', [
  attempt('/etc/passwd') === 'refused' ? 'refused' : 'READ',
  attempt(__DIR__ . '/../data/inside.txt'),
  attempt(__DIR__ . '/../../outside/secret.txt'),
  attempt(__DIR__ . '/../inner/../secret.txt'),
  tempnam(sys_get_temp_dir(), 'kelp') !== false ? 'temp' : 'no temp',
]);
)";
    const QString expected = QStringLiteral("refused|INSIDE|refused|refused|temp");
    const QString page = makeFile(QStringLiteral("site/pages/page.php"), script);
    {
        auto generator = KELPreviewGenerator::generatorWithFileName(page);
        Answer answer;
        generator->generatePreview(recordInto(answer), nullptr, KELPreviewGenerator::StringResult);
        ASSERT_TRUE(waitUntil([&] { return answer.calls > 0; }));
        ASSERT_TRUE(answer.success);
        EXPECT_EQ(answer.result->previewFileContents(), expected);
    }
    {
        // The same script run as unsaved text of the page must be confined in exactly the same
        // way.
        FakePreviewDocument unsaved(page, QString::fromUtf8(script));
        auto generator = KELPreviewGenerator::generatorWithDocument(&unsaved);
        Answer answer;
        generator->generatePreview(recordInto(answer), nullptr, KELPreviewGenerator::StringResult);
        ASSERT_TRUE(waitUntil([&] { return answer.calls > 0; }));
        ASSERT_TRUE(answer.success);
        EXPECT_EQ(answer.result->previewFileContents(), expected);
    }
    {
        // An untitled page has no site: it reads nothing but the temporary folder.
        kit::UserDefaults::standard().setValue(KELDefaultFileTypeKey, QStringLiteral("PHP"));
        FakePreviewDocument untitled(QString(),
            QStringLiteral("<?php echo @file_get_contents('/etc/passwd') === false ? 'refused' : 'READ';"
                           " echo tempnam(sys_get_temp_dir(), 'kelp') !== false ? '|temp' : '|no temp';"));
        auto generator = KELPreviewGenerator::generatorWithDocument(&untitled);
        Answer answer;
        generator->generatePreview(recordInto(answer), nullptr, KELPreviewGenerator::StringResult);
        ASSERT_TRUE(waitUntil([&] { return answer.calls > 0; }));
        ASSERT_TRUE(answer.success);
        EXPECT_EQ(answer.result->previewFileContents(), QStringLiteral("refused|temp"));
    }
}

} // namespace
