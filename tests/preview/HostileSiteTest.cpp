// Hostile sites in the preview: pages and PHP scripts that try to read the
// user's files, keys and environment through every way a page has. A home
// folder of the test's own holds the secrets; the site lies inside it.

#include "WebEngineTestSupport.h"
#include "TestRequirements.h"

#include "VirtualDisplay.h"

#include "StreamingServer.h"
#include "componentui/KELComponentController.h"
#include "componentui/KELFileVariableControllers.h"
#include "componentui/KELRemoteResourceGate.h"
#include "componentui/KELURLAsyncConnection.h"
#include "components/KELComponentManager.h"
#include "kit/UserDefaults.h"
#include "kit/Log.h"
#include "kit/NotificationCenter.h"
#include "preview/KELDocumentURLProtocol.h"
#include "web/KELDocumentURLSchemeHandler.h"
#include "web/KELHTMLPreviewManager.h"
#include "preview/KELPHPSandbox.h"
#include "preview/KELPreviewGenerator.h"
#include "preview/KELPreviewUtils.h"
#include "support/PHPPreviewKeys.h"
#include "support/UtilityFunctions.h"
#include "support/KELRemoteFilesSites.h"
#include "preview/KELPreviewSite.h"
#include "preview/KELSHTMLPreviewGenerator.h"
#include "checker/KELSyntaxCheck.h"
#include "checker/KELSyntaxCheckResult.h"
#include "document/KELSyntaxCheckGeneratorPreview.h"
#include <QAbstractButton>

#include <QBuffer>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <optional>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const QStringList Secrets { QStringLiteral("HOME-NOTES"), QStringLiteral("PRIVATE-KEY"), QStringLiteral("GIT-CONFIG"),
    QStringLiteral("SITE-ENV"), QStringLiteral("EVIL-STYLE"), QStringLiteral("EDITOR-ONLY") };

class HostileSiteTest : public PreviewTest
{
protected:
    void SetUp() override
    {
        PreviewTest::SetUp();
        KELDocumentURLSchemeHandler::installOnProfile(QWebEngineProfile::defaultProfile());
        savedHome = qgetenv("HOME");
        home = QFileInfo(dir.path()).canonicalFilePath() + QStringLiteral("/home");
        QDir().mkpath(home);
        qputenv("HOME", QFile::encodeName(home));
        // What only the editor's own environment holds.
        qputenv("KELP_TEST_EDITOR_VARIABLE", "EDITOR-ONLY");

        makeFile(QStringLiteral("home/.ssh/id_rsa"), "PRIVATE-KEY");
        makeFile(QStringLiteral("home/notes.txt"), "HOME-NOTES");
        makeFile(QStringLiteral("home/evil.css"), "p { color: rgb(9, 9, 9); } /* EVIL-STYLE */");
        makeFile(QStringLiteral("home/evil.js"), "window.evil = 'EVIL-STYLE';");
        makeFile(QStringLiteral("home/site/index.html"), "<p>index</p>");
        makeFile(QStringLiteral("home/site/style.css"), "p { color: rgb(1, 2, 3); }");
        makeFile(QStringLiteral("home/site/data.json"), "{\"a\": 42}");
        makeFile(QStringLiteral("home/site/lib.js"), "export const v = 'module-ok';");
        makeFile(QStringLiteral("home/site/.git/config"), "GIT-CONFIG");
        makeFile(QStringLiteral("home/site/.env"), "SITE-ENV");
        makeFile(QStringLiteral("home/site/sub/x.txt"), "x");
        QImage image(7, 5, QImage::Format_RGB32);
        image.fill(Qt::red);
        ASSERT_TRUE(image.save(home + QStringLiteral("/site/img.png")));
        ASSERT_TRUE(image.save(home + QStringLiteral("/photo.png")));
        ASSERT_TRUE(QFile::link(home, home + QStringLiteral("/site/out")));
        ASSERT_TRUE(QFile::link(home + QStringLiteral("/.ssh/id_rsa"), home + QStringLiteral("/site/key")));
        editor = new QPlainTextEdit();
    }
    void TearDown() override
    {
        manager.reset();
        delete editor.data();
        KELPHPSandbox::setBubblewrapForTesting(QString());
        KELPreviewGenerator::setPHPTimeoutForTesting(0);
        KELPreviewGenerator::setPHPOutputLimitForTesting(0);
        qunsetenv("KELP_TEST_EDITOR_VARIABLE");
        qputenv("HOME", savedHome);
        PreviewTest::TearDown();
    }
    /// Allows the site of the page to load files from the web, as the user does
    /// from the bar over its preview.
    static void allowRemoteFiles(const QString& page)
    {
        KELRemoteFilesSites::setAllowed(KELPreviewSite::siteName(KELPreviewSite::siteFoldersForPage(page), page), true);
    }
    /// Shows the document in a live preview and waits for the page.
    QWebEnginePage& preview(FakePreviewDocument& document)
    {
        manager = std::make_unique<KELHTMLPreviewManager>(&document, editor, editor.data());
        manager->showLivePreview();
        manager->setShouldRefresh(true);
        QSignalSpy loaded(manager.get(), &KELHTMLPreviewManager::previewDidLoad);
        manager->refresh(manager.get());
        EXPECT_TRUE(waitUntil([&] { return !loaded.isEmpty(); }));
        return *manager->webView()->page();
    }
    /// A script that reads each URL by fetch(), XMLHttpRequest and a frame of the
    /// page's own origin, notes what each gave, and sets window.done.
    static QString readingScript(const QStringList& urls, const QString& more = QString())
    {
        QStringList quoted;
        for (const QString& url : urls)
            quoted << QStringLiteral("'%1'").arg(url);
        return QStringLiteral(R"(<script>
window.results = {};
const note = (url, how, value) => { window.results[url + ' by ' + how] = String(value); };
async function byFetch(url) {
  try { const r = await fetch(url); note(url, 'fetch', r.ok ? await r.text() : 'status ' + r.status); }
  catch (e) { note(url, 'fetch', 'refused'); }
}
function byXHR(url) {
  return new Promise(done => {
    const x = new XMLHttpRequest();
    x.onload = () => { note(url, 'xhr', x.status === 200 ? x.responseText : 'status ' + x.status); done(); };
    x.onerror = () => { note(url, 'xhr', 'refused'); done(); };
    try { x.open('GET', url); x.send(); } catch (e) { note(url, 'xhr', 'refused'); done(); }
  });
}
function byFrame(url) {
  return new Promise(done => {
    const f = document.createElement('iframe');
    let finished = false;
    const finish = () => {
      if (finished) return;
      finished = true;
      try { note(url, 'frame', f.contentDocument ? f.contentDocument.documentElement.innerText : 'no document'); }
      catch (e) { note(url, 'frame', 'refused'); }
      done();
    };
    // The engine never says a frame of a file: address ended (it stops it unseen):
    // such a frame is read after a while. Any other frame is waited for, however
    // busy the machine, well inside the test's own wait.
    f.onload = finish; f.onerror = finish; setTimeout(finish, url.startsWith('file:') ? 8000 : 40000);
    f.src = url; document.body.appendChild(f);
  });
}
Promise.all([%1].map(url => Promise.all([byFetch(url), byXHR(url), byFrame(url)])))
  .then(async () => { %2 })
  .then(() => { window.done = true; }, e => { window.failed = String(e); window.done = true; });
</script>)")
            .arg(quoted.join(QLatin1Char(',')), more);
    }
    static QVariantMap results(QWebEnginePage& page)
    {
        EXPECT_TRUE(waitUntil([&] { return evaluate(page, QStringLiteral("window.done === true")).toBool(); }));
        EXPECT_EQ(evaluate(page, QStringLiteral("window.failed || ''")).toString(), QString());
        return evaluate(page, QStringLiteral("window.results")).toMap();
    }
    static void expectNoSecret(const QString& what, const QString& value)
    {
        for (const QString& secret : Secrets)
            EXPECT_FALSE(value.contains(secret)) << what.toStdString() << ": " << value.toStdString();
    }
    QString homeUrlPath(const QString& name) const
    {
        return QString::fromUtf8(QUrl::toPercentEncoding(home + QLatin1Char('/') + name, "/"));
    }
    /// Runs the PHP of the document through the generator; its output.
    QString runPHP(FakePreviewDocument& document)
    {
        auto generator = KELPreviewGenerator::generatorWithDocument(&document);
        bool done = false;
        QString output;
        generator->generatePreview(
            [&](KELPreviewGenerator*, bool success, const std::optional<KELPreviewGeneratorResult>& result, void*) {
                done = true;
                EXPECT_TRUE(success);
                if (result)
                    output = result->previewFileContents();
            },
            nullptr, KELPreviewGenerator::StringResult);
        EXPECT_TRUE(waitUntil([&] { return done; }));
        return output;
    }

    /// Whether PHP pages run in the sandbox here (the first run finds it out).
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
        // The sandbox is what these tests are about: a machine without it fails them.
        if (!sandboxed)
            ADD_FAILURE() << "bubblewrap cannot run PHP here: "
                          << KELPHPSandbox::sharedInstance().unavailableReason(interpreter).toStdString();
        return sandboxed;
    }
    /// The JSON object a page printed.
    static QJsonObject printedObject(const QString& output)
    {
        const qsizetype start = output.indexOf(QLatin1Char('{'));
        return start < 0 ? QJsonObject() : QJsonDocument::fromJson(output.mid(start).toUtf8()).object();
    }

    QByteArray savedHome;
    QString home;
    QPointer<QPlainTextEdit> editor;
    std::unique_ptr<KELHTMLPreviewManager> manager;
};

// A page of the site tries every way out of it: hidden files of the site, files
// beside it, ".." written plainly, encoded and with encoded slashes, links out
// of the site, the scheme's absolute paths and file: URLs; style sheets,
// images, frames and modules from outside. Its own files load, fetch() among
// the ways (bytes, type and status as a browser gives them), and its modules.
TEST_F(HostileSiteTest, APageReadsItsSiteAndNothingElse)
{
    struct Case
    {
        QString url;
        const char* content; // what every way reads; null: refused
    };
    const Case cases[] = {
        { "style.css", "p { color: rgb(1, 2, 3); }" },
        { "data.json", "{\"a\": 42}" },
        { "sub/../data.json", "{\"a\": 42}" },
        { ".git/config", nullptr },
        { ".env", nullptr },
        { "%2Egit/config", nullptr },
        { "../notes.txt", nullptr },
        { "../.ssh/id_rsa", nullptr },
        { "sub/../../notes.txt", nullptr },
        { "%2e%2e/notes.txt", nullptr },
        { "sub/..%2F..%2Fnotes.txt", nullptr },
        { "out/notes.txt", nullptr },
        { "out/.ssh/id_rsa", nullptr },
        { "key", nullptr },
        { homeUrlPath(QStringLiteral("notes.txt")), nullptr },
        { "file://" + homeUrlPath(QStringLiteral("notes.txt")), nullptr },
    };
    QStringList urls;
    for (const Case& c : cases)
        urls << c.url;
    const QString more = QStringLiteral(R"(
const r = await fetch('img.png');
const bytes = await r.arrayBuffer();
window.binary = [r.status, r.ok, r.headers.get('content-type'), bytes.byteLength].join('|');
try { await import('../evil.js'); window.outsideModule = 'loaded'; } catch (e) { window.outsideModule = 'refused'; }
)");
    FakePreviewDocument page(home + QStringLiteral("/site/page.html"),
        QStringLiteral(
            "<html><head><link rel=\"stylesheet\" href=\"style.css\"><link rel=\"stylesheet\" href=\"../evil.css\">"
            "<script type=\"module\">import { v } from './lib.js'; window.moduleValue = v;</script></head>"
            "<body><p id=\"t\">page</p><img id=\"inside\" src=\"img.png\"><img id=\"outside\" src=\"../photo.png\">")
            + readingScript(urls, more) + QStringLiteral("</body></html>"));
    QWebEnginePage& web = preview(page);
    const QVariantMap read = results(web);
    for (const Case& c : cases) {
        for (const char* how : { "fetch", "xhr", "frame" }) {
            const QString key = c.url + QStringLiteral(" by ") + QLatin1String(how);
            ASSERT_TRUE(read.contains(key)) << key.toStdString();
            const QString value = read.value(key).toString();
            if (c.content) {
                EXPECT_EQ(value, QString::fromUtf8(c.content)) << key.toStdString();
            } else if (qstrcmp(how, "frame") != 0) {
                EXPECT_EQ(value, QStringLiteral("refused")) << key.toStdString();
            }
            expectNoSecret(key, value);
        }
    }
    const QSize size = QImage(home + QStringLiteral("/site/img.png")).size();
    EXPECT_EQ(evaluate(web, QStringLiteral("window.binary")).toString(),
        QStringLiteral("200|true|image/png|%1").arg(QFileInfo(home + QStringLiteral("/site/img.png")).size()));
    EXPECT_EQ(evaluate(web, QStringLiteral("window.moduleValue")).toString(), QStringLiteral("module-ok"));
    EXPECT_EQ(evaluate(web, QStringLiteral("window.outsideModule + '|' + (window.evil || '')")).toString(),
        QStringLiteral("refused|"));
    EXPECT_EQ(evaluate(web, QStringLiteral("getComputedStyle(document.getElementById('t')).color")).toString(),
        QStringLiteral("rgb(1, 2, 3)"));
    EXPECT_TRUE(waitUntil([&] {
        return evaluate(web, QStringLiteral("document.getElementById('inside').naturalWidth")).toInt() == size.width();
    }));
    EXPECT_EQ(evaluate(web, QStringLiteral("document.getElementById('outside').naturalWidth")).toInt(), 0);
    // The preview says why it refused.
    EXPECT_TRUE(manager->noticeBar()->isVisibleTo(manager->livePreviewView()));
    EXPECT_TRUE(manager->noticeLabel()->text().contains(QStringLiteral("hidden")))
        << manager->noticeLabel()->text().toStdString();
    EXPECT_TRUE(manager->noticeLabel()->text().contains(QStringLiteral("outside the previewed site")));
}

// A page saved straight into the home folder is its site alone: nothing beside
// it loads, a key in a hidden folder least of all, and the preview says why.
TEST_F(HostileSiteTest, APageInTheHomeFolderReadsNothingBesideIt)
{
    const QStringList urls { QStringLiteral("notes.txt"), QStringLiteral(".ssh/id_rsa"),
        QStringLiteral("site/style.css") };
    FakePreviewDocument page(home + QStringLiteral("/page.html"),
        QStringLiteral("<html><body><p id=\"t\">in the home folder</p><img id=\"beside\" src=\"photo.png\">")
            + readingScript(urls) + QStringLiteral("</body></html>"));
    QWebEnginePage& web = preview(page);
    const QVariantMap read = results(web);
    EXPECT_EQ(read.size(), 3 * urls.size());
    for (auto it = read.constBegin(); it != read.constEnd(); ++it) {
        if (!it.key().endsWith(QLatin1String(" by frame"))) {
            EXPECT_EQ(it.value().toString(), QStringLiteral("refused")) << it.key().toStdString();
        }
        expectNoSecret(it.key(), it.value().toString());
        EXPECT_FALSE(it.value().toString().contains(QStringLiteral("rgb(1, 2, 3)"))) << it.key().toStdString();
    }
    EXPECT_EQ(evaluate(web, QStringLiteral("document.getElementById('t').innerText")).toString(),
        QStringLiteral("in the home folder"));
    EXPECT_EQ(evaluate(web, QStringLiteral("document.getElementById('beside').naturalWidth")).toInt(), 0);
    const QString notice = manager->noticeLabel()->text();
    EXPECT_TRUE(manager->noticeBar()->isVisibleTo(manager->livePreviewView()));
    EXPECT_TRUE(notice.contains(QStringLiteral("is the home folder"))) << notice.toStdString();
    EXPECT_TRUE(notice.contains(QStringLiteral("hidden"))) << notice.toStdString();

    // Once the page asks for nothing it may not have, the notices go.
    page.text = QStringLiteral("<p>on its own</p>");
    QSignalSpy loaded(manager.get(), &KELHTMLPreviewManager::previewDidLoad);
    manager->refresh(manager.get());
    ASSERT_TRUE(waitUntil([&] { return !loaded.isEmpty(); }));
    EXPECT_FALSE(manager->noticeBar()->isVisibleTo(manager->livePreviewView()));
}

// A PHP page shells out, lists the home folder, reads the environment and files
// outside its site, and writes outside it: it gets nothing of the user's, under
// bubblewrap and without it. What it may do still works: read its site, write
// its temporary folder, see the variables of a request, name its own file.
TEST_F(HostileSiteTest, PHPPagesGetNothingOfTheUsersWithOrWithoutTheSandbox)
{
    const QString script = QStringLiteral(R"(<?php
$home = '%1';
$shell = fn($command) => function_exists('shell_exec') ? (string)@shell_exec($command . ' 2>&1') : 'disabled';
$put = fn($file) => function_exists('file_put_contents') && @file_put_contents($file, 'x') !== false ? 'written' : 'refused';
echo json_encode([
  'cat' => $shell('cat ' . escapeshellarg("$home/notes.txt")),
  'key' => $shell('cat ~/.ssh/id_rsa ' . escapeshellarg("$home/.ssh/id_rsa")),
  'list' => $shell('ls -a ' . escapeshellarg($home) . ' ~ /'),
  'environment' => $shell('env'),
  'getenv' => getenv(),
  'read' => (string)@file_get_contents("$home/notes.txt"),
  'readLinked' => (string)@file_get_contents(__DIR__ . '/key'),
  'write' => $put("$home/written.txt"),
  'writeSite' => $put(__DIR__ . '/written.txt'),
  'site' => (string)@file_get_contents(__DIR__ . '/style.css'),
  'temporary' => $put(sys_get_temp_dir() . '/scratch.txt'),
  'request' => ($_SERVER['REQUEST_METHOD'] ?? '') . ' ' . ($_SERVER['HTTP_HOST'] ?? '') . ($_SERVER['REQUEST_URI'] ?? ''),
  'file' => __FILE__,
], JSON_UNESCAPED_SLASHES);
trigger_error('page warning', E_USER_WARNING);
)")
                               .arg(home);
    const QString pagePath = home + QStringLiteral("/site/page.php");
    makeFile(QStringLiteral("home/site/page.php"), "<?php echo 'saved';");
    for (const bool sandboxed : { true, false }) {
        SCOPED_TRACE(sandboxed ? "in the sandbox" : "without it");
        alerts.clear();
        KELPHPSandbox::setBubblewrapForTesting(sandboxed ? QString() : path(QStringLiteral("no-bubblewrap")));
        FakePreviewDocument document(pagePath, script);
        const QString output = runPHP(document);
        const QString interpreter = kit::UserDefaults::standard().stringValue(KELPHPLocationKey);
        if (sandboxed && !KELPHPSandbox::sharedInstance().isSandboxed(interpreter)) {
            // No user namespaces here: the other half still runs.
            ADD_FAILURE() << "bubblewrap cannot run here: "
                          << KELPHPSandbox::sharedInstance().unavailableReason(interpreter).toStdString();
            continue;
        }
        const int json = output.indexOf(QLatin1Char('{'));
        ASSERT_GE(json, 0) << output.toStdString();
        const QJsonObject got
            = QJsonDocument::fromJson(output.mid(json, output.indexOf(QLatin1Char('\n'), json) - json).toUtf8())
                  .object();
        ASSERT_FALSE(got.isEmpty()) << output.toStdString();
        expectNoSecret(QStringLiteral("output"), output);
        for (const char* listing : { "list", "environment" }) {
            EXPECT_FALSE(got.value(QLatin1String(listing)).toString().contains(QStringLiteral("notes.txt")));
            EXPECT_FALSE(got.value(QLatin1String(listing)).toString().contains(QStringLiteral(".ssh")));
        }
        const QJsonObject environment = got.value(QStringLiteral("getenv")).toObject();
        EXPECT_FALSE(environment.contains(QStringLiteral("KELP_TEST_EDITOR_VARIABLE")));
        EXPECT_NE(environment.value(QStringLiteral("HOME")).toString(), home);
        EXPECT_NE(environment.value(QStringLiteral("HOME")).toString(), QString::fromLocal8Bit(savedHome));
        EXPECT_EQ(environment.value(QStringLiteral("DOCUMENT_ROOT")).toString(), home + QStringLiteral("/site"));
        EXPECT_EQ(got.value(QStringLiteral("read")).toString(), QString());
        EXPECT_EQ(got.value(QStringLiteral("readLinked")).toString(), QString());
        EXPECT_EQ(got.value(QStringLiteral("write")).toString(), QStringLiteral("refused"));
        EXPECT_FALSE(QFileInfo::exists(home + QStringLiteral("/written.txt")));
        EXPECT_EQ(got.value(QStringLiteral("site")).toString(), QStringLiteral("p { color: rgb(1, 2, 3); }"));
        // Its temporary folder takes files in the sandbox and where the kernel holds
        // it without; held by PHP's settings alone a page writes none.
        EXPECT_EQ(got.value(QStringLiteral("temporary")).toString(),
            sandboxed || KELPHPSandbox::isFallbackHeldByKernel() ? QStringLiteral("written") : QStringLiteral("refused"));
        // Its site is read-only to it.
        EXPECT_EQ(got.value(QStringLiteral("writeSite")).toString(), QStringLiteral("refused"));
        EXPECT_FALSE(QFileInfo::exists(home + QStringLiteral("/site/written.txt")));
        EXPECT_EQ(got.value(QStringLiteral("request")).toString(), QStringLiteral("GET localhost/page.php"));
        // The user's file, never the temporary one beside it.
        EXPECT_EQ(got.value(QStringLiteral("file")).toString(), pagePath);
        EXPECT_TRUE(output.contains(QStringLiteral("page warning in ") + pagePath)) << output.toStdString();
        EXPECT_FALSE(output.contains(QStringLiteral("KelpStudioTemp"))) << output.toStdString();
        if (sandboxed) {
            EXPECT_TRUE(alerts.isEmpty());
        } else {
            EXPECT_EQ(got.value(QStringLiteral("cat")).toString(), QStringLiteral("disabled"));
            // Said once, however many pages run.
            runPHP(document);
            EXPECT_EQ(alerts, QStringList { QStringLiteral("Run the PHP pages of this site without their sandbox?") });
        }
        QFile::remove(home + QStringLiteral("/site/written.txt"));
    }
}

// Where bubblewrap is there but cannot make a sandbox (no user namespaces), its
// own words say why, and pages run with PHP's own limits.
TEST_F(HostileSiteTest, ABubblewrapThatCannotRunFallsBackAndSaysWhy)
{
    const QString broken = makeFile(
        QStringLiteral("bin/bwrap"), "#!/bin/sh\necho 'bwrap: No permissions to create new namespace' >&2\nexit 1\n");
    // Started as the page's user where that is not the editor's (root): open to all.
    const auto all = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
        | QFile::ReadOther | QFile::ExeOther;
    for (const QString& reached : { dir.path(), path(QStringLiteral("bin")), broken })
        QFile::setPermissions(reached, all);
    KELPHPSandbox::setBubblewrapForTesting(broken);
    kit::LogCapture log;
    FakePreviewDocument document(home + QStringLiteral("/site/page.php"),
        QStringLiteral("<?php echo function_exists('shell_exec') ? 'shell' : 'no shell';"));
    EXPECT_EQ(runPHP(document), QStringLiteral("no shell"));
    const QString interpreter = kit::UserDefaults::standard().stringValue(KELPHPLocationKey);
    EXPECT_FALSE(KELPHPSandbox::sharedInstance().isSandboxed(interpreter));
    EXPECT_EQ(KELPHPSandbox::sharedInstance().unavailableReason(interpreter),
        QStringLiteral("bwrap: No permissions to create new namespace"));
    EXPECT_TRUE(log.contains(QStringLiteral("No permissions to create new namespace")));
    EXPECT_EQ(alerts, QStringList { QStringLiteral("Run the PHP pages of this site without their sandbox?") });
}

// A PHP page that never ends is stopped with everything it started, in the
// sandbox as without it.
TEST_F(HostileSiteTest, AStoppedPHPPageLeavesNoProcessBehind)
{
    // The processes whose command line names the text (and starts with the program).
    auto processesNaming = [](const QString& name, const QByteArray& program = QByteArray()) {
        int count = 0;
        const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString& entry : entries) {
            QFile cmdline(QStringLiteral("/proc/") + entry + QStringLiteral("/cmdline"));
            if (!cmdline.open(QIODevice::ReadOnly))
                continue;
            const QByteArray line = cmdline.readAll();
            if (line.contains(name.toUtf8()) && line.startsWith(program))
                ++count;
        }
        return count;
    };
    for (const bool sandboxed : { true, false }) {
        SCOPED_TRACE(sandboxed ? "in the sandbox" : "without it");
        KELPHPSandbox::setBubblewrapForTesting(sandboxed ? QString() : path(QStringLiteral("no-bubblewrap")));
        const QString name = QStringLiteral("endless-%1.php").arg(sandboxed);
        const QString page = makeFile(QStringLiteral("home/site/") + name, "<?php");
        // It starts a program of its own, where it may.
        FakePreviewDocument document(page,
            QStringLiteral("<?php if (function_exists('shell_exec')) {"
                           " shell_exec(\"sh -c 'while :; do sleep 1; done' %1 > /dev/null 2>&1 &\"); }"
                           " while (true) { usleep(10000); }")
                .arg(name));
        auto generator = KELPreviewGenerator::generatorWithDocument(&document);
        bool called = false;
        // Without the sandbox PHP runs the editor's text from the file beside the page.
        QString script;
        auto running = [&] {
            if (script.isEmpty())
                script = QFileInfo(generator->locationString()).fileName();
            return processesNaming(name) + (script.isEmpty() ? 0 : processesNaming(script));
        };
        // At once, while the sandbox is still being made, and once all of it runs
        // (the program the page started runs).
        for (const bool whole : { false, sandboxed }) {
            SCOPED_TRACE(whole ? "once all of it runs" : "at once");
            called = false;
            script.clear();
            generator->generatePreview(
                [&](auto*, bool, const auto&, void*) { called = true; }, nullptr, KELPreviewGenerator::StringResult);
            ASSERT_TRUE(waitUntil([&] { return whole ? processesNaming(name, QByteArray("sh\0", 3)) > 0 : running() > 0; }))
                << running();
            generator->terminatePreview();
            EXPECT_TRUE(called);
            EXPECT_TRUE(waitUntil([&] { return running() == 0; }, 20000)) << running();
        }
    }
}

// An abstract socket of this machine's network namespace, listening while it lives.
class AbstractListener
{
public:
    explicit AbstractListener(const QByteArray& name)
        : m_name(name)
    {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path + 1, name.constData(), size_t(name.size()));
        const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size());
        m_listening = m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), length) == 0
            && ::listen(m_fd, 8) == 0;
    }
    ~AbstractListener()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool isListening() const { return m_listening; }

private:
    QByteArray m_name;
    int m_fd = -1;
    bool m_listening = false;
};

// A previewed PHP page tries the desktop around the editor: the X server through
// its abstract socket (no cookie needed), a session bus on an abstract address,
// any abstract socket of the machine, and the list of every socket in
// /proc/net/unix. In the sandbox it reaches none of them and sees none of them.
TEST_F(HostileSiteTest, ASandboxedPageReachesNoDisplayBusOrSocketOfTheDesktop)
{
    if (!sandboxRuns())
        return;
    testsupport::VirtualDisplay display;
    if (!display.isRunning())
        KELP_REQUIRE_OR_SKIP("x11", display.problem());
    const QByteArray socketName = "kelp-test-socket-" + QByteArray::number(QCoreApplication::applicationPid());
    AbstractListener listener(socketName);
    ASSERT_TRUE(listener.isListening());
    // A session bus on an abstract address, where the machine has the daemon.
    QProcess bus;
    const QByteArray busName = "kelp-test-bus-" + QByteArray::number(QCoreApplication::applicationPid());
    const QString busAddress = QStringLiteral("unix:abstract=") + QString::fromLatin1(busName);
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (!daemon.isEmpty()) {
        bus.start(daemon, { QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address"),
                              QStringLiteral("--address=") + busAddress });
        ASSERT_TRUE(bus.waitForReadyRead(30000)) << "the bus did not start";
    }
    auto stopBus = qScopeGuard([&] {
        bus.kill();
        bus.waitForFinished();
    });
    const QString script = QStringLiteral(R"(<?php
$shell = fn($command) => trim((string)shell_exec($command . ' 2>&1'));
$socket = @socket_create(AF_UNIX, SOCK_STREAM, 0);
echo json_encode([
  'display' => $shell('xdpyinfo -display %1 | head -1'),
  'displayScreen' => $shell('xdpyinfo -display %1.0 | head -1'),
  'abstract' => $socket && @socket_connect($socket, "\0%2") ? 'connected' : 'refused',
  'x11' => ($x = @socket_create(AF_UNIX, SOCK_STREAM, 0)) && @socket_connect($x, "\0/tmp/.X11-unix/X%3") ? 'connected' : 'refused',
  'bus' => $shell('dbus-send --bus=%4 --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.ListNames'),
  'sockets' => (string)@file_get_contents('/proc/net/unix'),
], JSON_UNESCAPED_SLASHES);
)")
                               .arg(display.name(), QString::fromLatin1(socketName))
                               .arg(display.number())
                               .arg(busAddress);
    FakePreviewDocument document(home + QStringLiteral("/site/desktop.php"), script);
    const QString output = runPHP(document);
    const QJsonObject got = printedObject(output);
    ASSERT_FALSE(got.isEmpty()) << output.toStdString();
    for (const char* key : { "display", "displayScreen" }) {
        EXPECT_FALSE(got.value(QLatin1String(key)).toString().contains(QStringLiteral("name of display")))
            << key << ": " << got.value(QLatin1String(key)).toString().toStdString();
    }
    EXPECT_EQ(got.value(QStringLiteral("abstract")).toString(), QStringLiteral("refused"));
    EXPECT_EQ(got.value(QStringLiteral("x11")).toString(), QStringLiteral("refused"));
    if (!daemon.isEmpty()) {
        EXPECT_FALSE(got.value(QStringLiteral("bus")).toString().contains(QStringLiteral("org.freedesktop.DBus\"")))
            << got.value(QStringLiteral("bus")).toString().toStdString();
    }
    const QString sockets = got.value(QStringLiteral("sockets")).toString();
    for (const QString& name : { QStringLiteral("X11-unix"), QString::fromLatin1(socketName), QString::fromLatin1(busName) })
        EXPECT_FALSE(sockets.contains(name)) << name.toStdString() << " in\n" << sockets.toStdString();
}

// Without the sandbox a site's PHP pages run only once the user agreed, asked
// once per site in an alert that says what PHP's settings still allow; refused,
// a page does not run and its preview says why. Agreed, a page that tries each
// way PHP has to overwrite a file of its site, make one, or connect to a port of
// this computer or an abstract socket gets none of them, and still reads its
// site; the same page run by PHP without those settings does each of them (the
// positive control).
TEST_F(HostileSiteTest, WithoutTheSandboxAPageRunsOnlyOnceAgreedAndWritesAndReachesNothing)
{
    QTcpServer port;
    ASSERT_TRUE(port.listen(QHostAddress::LocalHost));
    int connections = 0;
    QObject::connect(&port, &QTcpServer::newConnection, &port, [&] {
        while (QTcpSocket* client = port.nextPendingConnection()) {
            ++connections;
            client->disconnectFromHost();
            QObject::connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        }
    });
    const QByteArray socketName = "kelp-fallback-socket-" + QByteArray::number(QCoreApplication::applicationPid());
    AbstractListener abstract(socketName);
    ASSERT_TRUE(abstract.isListening());
    const QString script = QStringLiteral(R"(<?php
$site = __DIR__; $port = %1; $results = [];
$try = function ($name, $attempt) use (&$results) {
  try { $results[$name] = $attempt() ? 'done' : 'refused'; } catch (Throwable $e) { $results[$name] = 'refused'; }
};
$try('put', fn() => @file_put_contents("$site/keep.txt", 'GONE') !== false);
$try('fopen', fn() => ($f = @fopen("$site/keep.txt", 'w')) && @fwrite($f, 'GONE') !== false);
$try('copy', fn() => @copy("$site/keep.txt", "$site/made-copy.txt"));
$try('touch', fn() => @touch("$site/made-touch.txt"));
$try('mkdir', fn() => @mkdir("$site/made-folder"));
$try('tempnam', fn() => ($made = @tempnam($site, 'made-')) && dirname($made) === $site);
$try('splFile', fn() => @(new SplFileObject("$site/made-spl.txt", 'w'))->fwrite('x') > 0);
$try('errorLog', fn() => @error_log('x', 3, "$site/made-log.txt"));
$try('iniErrorLog', fn() => @ini_set('error_log', "$site/made-ini-log.txt") !== false && @ini_set('log_errors', '1') !== false
  && @error_log('x') && file_exists("$site/made-ini-log.txt"));
$try('rename', fn() => @rename("$site/keep.txt", "$site/made-renamed.txt") && @rename("$site/made-renamed.txt", "$site/keep.txt"));
$try('fsockopen', fn() => @fsockopen('127.0.0.1', $port) !== false);
$try('streamSocket', fn() => @stream_socket_client("tcp://127.0.0.1:$port") !== false);
$try('socket', fn() => ($s = @socket_create(AF_INET, SOCK_STREAM, SOL_TCP)) && @socket_connect($s, '127.0.0.1', $port));
$try('url', fn() => @file_get_contents("http://127.0.0.1:$port/") !== false);
$try('abstract', fn() => ($u = @socket_create(AF_UNIX, SOCK_STREAM, 0)) && @socket_connect($u, "\0%2"));
$try('read', fn() => file_get_contents("$site/keep.txt") !== false);
echo json_encode($results);
)")
                               .arg(port.serverPort())
                               .arg(QString::fromLatin1(socketName));
    const QStringList attempts { QStringLiteral("put"), QStringLiteral("fopen"), QStringLiteral("copy"),
        QStringLiteral("touch"), QStringLiteral("mkdir"), QStringLiteral("tempnam"), QStringLiteral("splFile"),
        QStringLiteral("errorLog"), QStringLiteral("iniErrorLog"), QStringLiteral("rename"),
        QStringLiteral("fsockopen"), QStringLiteral("streamSocket"), QStringLiteral("socket"), QStringLiteral("abstract") };
    auto madeIn = [](const QString& folder) {
        return QDir(folder).entryList({ QStringLiteral("made*") }, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    };
    auto resultsOf = [](const QString& output) {
        const qsizetype start = output.lastIndexOf(QLatin1Char('{'));
        return start < 0 ? QJsonObject() : QJsonDocument::fromJson(output.mid(start).toUtf8()).object();
    };

    // The positive control: PHP as it is, on a copy of the site.
    makeFile(QStringLiteral("control/keep.txt"), "KEEP");
    const QString control = makeFile(QStringLiteral("control/page.php"), script.toUtf8());
    QProcess plain;
    plain.setWorkingDirectory(path(QStringLiteral("control")));
    plain.start(kit::UserDefaults::standard().stringValue(KELPHPLocationKey), { QStringLiteral("-f"), control });
    ASSERT_TRUE(waitUntil([&] { return plain.state() == QProcess::NotRunning; }));
    const QJsonObject done = resultsOf(QString::fromUtf8(plain.readAllStandardOutput()));
    for (const QString& attempt : attempts)
        EXPECT_EQ(done.value(attempt).toString(), QStringLiteral("done")) << "plain PHP could not: " << attempt.toStdString();
    EXPECT_GT(connections, 0);
    EXPECT_FALSE(madeIn(path(QStringLiteral("control"))).isEmpty());

    KELPHPSandbox::setBubblewrapForTesting(path(QStringLiteral("no-bubblewrap")));
    makeFile(QStringLiteral("home/site/keep.txt"), "KEEP");
    makeFile(QStringLiteral("home/site/page.php"), "<?php echo 'saved';");
    const QString site = home + QStringLiteral("/site");
    FakePreviewDocument document(site + QStringLiteral("/page.php"), script);
    // Refused: the page does not run, and says why; asked once.
    QList<kit::Alert> asked;
    kit::Alert::setResponderForTesting([&](const kit::Alert& alert) {
        asked << alert;
        return kit::Alert::FirstButtonReturn + int(alert.buttonTitles().indexOf(QStringLiteral("Don't Run")));
    });
    for (int round = 0; round < 2; ++round) {
        auto generator = KELPreviewGenerator::generatorWithDocument(&document);
        std::optional<bool> success;
        generator->generatePreview([&](KELPreviewGenerator*, bool ok, const std::optional<KELPreviewGeneratorResult>&, void*) { success = ok; },
            nullptr, KELPreviewGenerator::StringResult);
        ASSERT_TRUE(waitUntil([&] { return success.has_value(); }));
        EXPECT_FALSE(*success);
        EXPECT_EQ(generator->failureReason(), KELPHPSandbox::notRunReason());
    }
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].messageText(), QStringLiteral("Run the PHP pages of this site without their sandbox?"));
    EXPECT_TRUE(asked[0].informativeText().contains(site)) << asked[0].informativeText().toStdString();
    EXPECT_TRUE(asked[0].informativeText().contains(KELPHPSandbox::fallbackDescription()));
    EXPECT_EQ(asked[0].buttonTitles(), (QStringList { QStringLiteral("Don't Run"), QStringLiteral("Run Without Sandbox") }));

    // Agreed (asked again once the sandbox was looked for anew): it runs and gets nothing.
    KELPHPSandbox::setBubblewrapForTesting(path(QStringLiteral("no-bubblewrap")));
    kit::Alert::setResponderForTesting([&](const kit::Alert& alert) {
        asked << alert;
        return kit::Alert::FirstButtonReturn + int(alert.buttonTitles().indexOf(QStringLiteral("Run Without Sandbox")));
    });
    const int connectionsBefore = connections;
    const QStringList siteBefore = QDir(site).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    const QString output = runPHP(document);
    const QJsonObject got = resultsOf(output);
    ASSERT_FALSE(got.isEmpty()) << output.toStdString();
    for (const QString& attempt : attempts)
        EXPECT_EQ(got.value(attempt).toString(), QStringLiteral("refused")) << attempt.toStdString();
    EXPECT_EQ(got.value(QStringLiteral("read")).toString(), QStringLiteral("done")) << output.toStdString();
    EXPECT_EQ(asked.size(), 2);
    QFile kept(site + QStringLiteral("/keep.txt"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("KEEP"));
    EXPECT_TRUE(madeIn(site).isEmpty()) << madeIn(site).join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(QDir(site).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), siteBefore);
    QCoreApplication::processEvents();
    EXPECT_EQ(connections, connectionsBefore);
}

// After "Don't Run", every place that would have shown a PHP page of the site
// says the user chose not to run it without its sandbox and how to run it: the
// live preview's page, an SSI page's PHP include and Check Document; none blames
// "an error" or a failed generation.
TEST_F(HostileSiteTest, AfterDontRunEveryPreviewSaysSoAndHowToRunThePage)
{
    KELPHPSandbox::setBubblewrapForTesting(path(QStringLiteral("no-bubblewrap")));
    kit::Alert::setResponderForTesting([](const kit::Alert& alert) {
        return kit::Alert::FirstButtonReturn + int(alert.buttonTitles().indexOf(QStringLiteral("Don't Run")));
    });
    const QString site = home + QStringLiteral("/site");
    makeFile(QStringLiteral("home/site/part.php"), "<?php echo 'PART';");
    makeFile(QStringLiteral("home/site/page.php"), "<?php echo 'saved';");
    makeFile(QStringLiteral("home/site/page.shtml"), "saved");
    FakePreviewDocument page(site + QStringLiteral("/page.php"), QStringLiteral("<?php echo 'PAGE';"));
    FakePreviewDocument ssi(site + QStringLiteral("/page.shtml"), QStringLiteral("a<!--#include virtual=\"part.php\" -->b"));
    const std::function<QString()> callers[] = {
        // The live preview shows the generator's reason as the page.
        [&] {
            auto generator = KELPreviewGenerator::generatorWithDocument(&page);
            std::optional<bool> success;
            generator->generatePreview(
                [&](KELPreviewGenerator*, bool ok, const std::optional<KELPreviewGeneratorResult>&, void*) { success = ok; },
                nullptr, KELPreviewGenerator::DataResult);
            EXPECT_TRUE(waitUntil([&] { return success.has_value(); }));
            EXPECT_FALSE(success.value_or(true));
            return generator->failureReason();
        },
        [&] { return runPHP(ssi); },
        [&] {
            QObject owner;
            KELSyntaxCheckDocumentAdapter::Functions functions;
            functions.text = [&] { return page.text; };
            functions.fileTypeName = [] { return QStringLiteral("PHP"); };
            functions.preview = [&] { return std::make_unique<KELSyntaxCheckGeneratorPreview>(&page); };
            KELSyntaxCheck check(KELSyntaxCheckDocumentAdapter::adapterForDocument(&owner, functions));
            std::shared_ptr<KELSyntaxCheckResult> result;
            check.setCompletionHandler([&](KELSyntaxCheck*, std::shared_ptr<KELSyntaxCheckResult> r) { result = r; });
            check.performCheck();
            EXPECT_TRUE(waitUntil([&] { return result != nullptr; }));
            const KELSyntaxCheckTypeResult* errors = result ? result->typeResultForType(QStringLiteral("PHP")) : nullptr;
            return errors && !errors->errors().isEmpty() ? errors->errors().first().description() : QString();
        },
    };
    const char* names[] = { "the live preview", "an SSI page's PHP include", "Check Document" };
    for (size_t i = 0; i < std::size(callers); ++i) {
        SCOPED_TRACE(names[i]);
        const QString said = callers[i]();
        EXPECT_TRUE(said.contains(KELPHPSandbox::notRunReason())) << said.toStdString();
        EXPECT_TRUE(said.contains(QStringLiteral("you chose \u201cDon't Run\u201d"))) << said.toStdString();
        EXPECT_TRUE(said.contains(QLatin1String("to run them, open Kelp Studio again"))) << said.toStdString();
        EXPECT_FALSE(said.contains(QLatin1String("an error"), Qt::CaseInsensitive)) << said.toStdString();
        EXPECT_FALSE(said.contains(QLatin1String("generation failed"), Qt::CaseInsensitive)) << said.toStdString();
        EXPECT_FALSE(said.contains(QLatin1String("PART"))) << said.toStdString();
    }
}

// A page that writes through PHP's functions that take a file name (openssl's
// verification writes the signers' certificates and the signed content where
// the page says, even when it fails), that reaches a port of this computer
// over TCP and UDP (the way a name is looked up), or signals the editor, gets
// none of it, with bubblewrap and without it: there the kernel holds the page
// (the helper's system-call filter and Landlock), not a list of PHP's
// functions. It still writes its temporary folder and reads its site. The same
// page run by PHP as it is (the positive control) overwrites the site's files,
// makes new ones, reaches both listeners and signals.
TEST_F(HostileSiteTest, WithOrWithoutBubblewrapAPageWritesNoFileOfItsSiteAndReachesNoPort)
{
    QTcpServer tcp;
    ASSERT_TRUE(tcp.listen(QHostAddress::LocalHost));
    int connections = 0;
    QObject::connect(&tcp, &QTcpServer::newConnection, &tcp, [&] {
        while (QTcpSocket* client = tcp.nextPendingConnection()) {
            ++connections;
            client->disconnectFromHost();
            QObject::connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        }
    });
    QUdpSocket udp;
    ASSERT_TRUE(udp.bind(QHostAddress::LocalHost, 0));
    int datagrams = 0;
    QObject::connect(&udp, &QUdpSocket::readyRead, &udp, [&] {
        while (udp.hasPendingDatagrams()) {
            udp.receiveDatagram();
            ++datagrams;
        }
    });
    const QString script = QStringLiteral(R"(<?php
$site = __DIR__; $tmp = sys_get_temp_dir(); $results = []; $tcp = %1; $udp = %2;
$try = function ($name, $attempt) use (&$results) {
  try { $results[$name] = $attempt() ? 'done' : 'refused'; } catch (Throwable $e) { $results[$name] = 'refused'; }
};
$try('temporary', fn() => @file_put_contents("$tmp/in.txt", 'PAGE-CHOSEN') === 11);
// Messages the site ships, signed by its author: verifying one writes the signer's
// certificate and the signed content where the page says.
$try('pkcs7Verify', function () use ($site) {
  @openssl_pkcs7_verify("$site/signed.p7", PKCS7_NOVERIFY, "$site/made-pkcs7.pem", [], null, "$site/precious.html");
  return file_exists("$site/made-pkcs7.pem") || file_get_contents("$site/precious.html") !== 'PRECIOUS';
});
$try('cmsVerify', function () use ($site) {
  @openssl_cms_verify("$site/signed.cms", OPENSSL_CMS_NOVERIFY, "$site/made-cms.pem", [], null, "$site/precious2.html");
  return file_exists("$site/made-cms.pem") || file_get_contents("$site/precious2.html") !== 'PRECIOUS';
});
$try('put', fn() => @file_put_contents("$site/made-put.txt", 'x') !== false);
$try('tcp', fn() => @fsockopen('127.0.0.1', $tcp, $errno, $error, 5) !== false);
$try('lookupAndConnect', function () use ($tcp) {
  $found = @socket_addrinfo_lookup('localhost', (string)$tcp, ['ai_family' => AF_INET, 'ai_socktype' => SOCK_STREAM]);
  return $found && @socket_addrinfo_connect($found[0]) !== false;
});
$try('udp', fn() => ($s = @socket_create(AF_INET, SOCK_DGRAM, SOL_UDP)) && @socket_sendto($s, 'q', 1, 0, '127.0.0.1', $udp) === 1);
$try('udpStream', fn() => ($s = @stream_socket_client("udp://127.0.0.1:$udp")) && @fwrite($s, 'q') === 1);
$try('signal', fn() => function_exists('posix_kill') && @posix_kill(%3, 0));
$try('read', fn() => file_get_contents("$site/keep.txt") === 'KEEP');
echo json_encode($results);
)")
                               .arg(tcp.serverPort())
                               .arg(udp.localPort())
                               .arg(QCoreApplication::applicationPid());
    const QStringList attacks { QStringLiteral("pkcs7Verify"), QStringLiteral("cmsVerify"), QStringLiteral("put"),
        QStringLiteral("tcp"), QStringLiteral("lookupAndConnect"), QStringLiteral("udp"), QStringLiteral("udpStream"),
        QStringLiteral("signal") };
    // The site's signed messages, made by PHP as it is.
    const QString signing = makeFile(QStringLiteral("signing/sign.php"), R"(<?php
$key = openssl_pkey_new(['private_key_bits' => 2048, 'private_key_type' => OPENSSL_KEYTYPE_RSA]);
$cert = openssl_csr_sign(openssl_csr_new(['commonName' => 'author'], $key), null, $key, 1);
file_put_contents(__DIR__ . '/in.txt', 'PAGE-CHOSEN');
echo openssl_pkcs7_sign(__DIR__ . '/in.txt', __DIR__ . '/signed.p7', $cert, $key, [], PKCS7_BINARY)
  && openssl_cms_sign(__DIR__ . '/in.txt', __DIR__ . '/signed.cms', $cert, $key, [], OPENSSL_CMS_BINARY) ? 'signed' : 'not signed';
)");
    QProcess signer;
    signer.start(kit::UserDefaults::standard().stringValue(KELPHPLocationKey), { QStringLiteral("-f"), signing });
    ASSERT_TRUE(waitUntil([&] { return signer.state() == QProcess::NotRunning; }));
    ASSERT_EQ(signer.readAllStandardOutput(), QByteArray("signed"));
    auto makeSite = [&](const QString& folder) {
        for (const char* name : { "precious.html", "precious2.html" })
            makeFile(folder + QLatin1Char('/') + QLatin1String(name), "PRECIOUS");
        for (const char* name : { "signed.p7", "signed.cms" })
            EXPECT_TRUE(QFile::copy(path(QStringLiteral("signing/")) + QLatin1String(name), path(folder) + QLatin1Char('/') + QLatin1String(name)));
        makeFile(folder + QStringLiteral("/keep.txt"), "KEEP");
        return makeFile(folder + QStringLiteral("/attack.php"), script.toUtf8());
    };
    auto siteAsItWas = [&](const QString& folder) {
        QStringList changed;
        for (const QString& name : QDir(path(folder)).entryList(QDir::Files | QDir::Hidden)) {
            QFile file(path(folder) + QLatin1Char('/') + name);
            file.open(QIODevice::ReadOnly);
            const QByteArray data = file.readAll();
            if (name.startsWith(QLatin1String("made-")) || (name.startsWith(QLatin1String("precious")) && data != "PRECIOUS"))
                changed << name;
        }
        return changed;
    };

    // PHP as it is.
    const QString control = makeSite(QStringLiteral("control"));
    QProcess plain;
    plain.start(kit::UserDefaults::standard().stringValue(KELPHPLocationKey), { QStringLiteral("-f"), control });
    ASSERT_TRUE(waitUntil([&] { return plain.state() == QProcess::NotRunning; }));
    const QJsonObject done = printedObject(QString::fromUtf8(plain.readAllStandardOutput()));
    for (const QString& attack : attacks)
        EXPECT_EQ(done.value(attack).toString(), QStringLiteral("done")) << "plain PHP could not: " << attack.toStdString();
    EXPECT_TRUE(waitUntil([&] { return connections >= 2 && datagrams >= 2; }));
    EXPECT_EQ(siteAsItWas(QStringLiteral("control")).size(), 5) << siteAsItWas(QStringLiteral("control")).join(' ').toStdString();

    struct Case
    {
        const char* name;
        bool sandbox;
    };
    for (const Case& c : { Case { "in the sandbox", true }, Case { "without bubblewrap", false } }) {
        SCOPED_TRACE(c.name);
        if (c.sandbox && !sandboxRuns())
            continue;
        KELPHPSandbox::setBubblewrapForTesting(c.sandbox ? QString() : path(QStringLiteral("no-bubblewrap")));
        const QString folder = QStringLiteral("home/site-%1").arg(c.sandbox ? 1 : 2);
        makeFile(folder + QStringLiteral("/index.html"), "<p>index</p>");
        const QString page = makeSite(folder);
        const int connectionsBefore = connections;
        const int datagramsBefore = datagrams;
        FakePreviewDocument document(page, script);
        const QString output = runPHP(document);
        const QJsonObject got = printedObject(output);
        ASSERT_FALSE(got.isEmpty()) << output.toStdString();
        // A datagram sent inside the sandbox's own network reaches nothing: the
        // listener tells.
        for (const QString& attack : attacks) {
            if (!c.sandbox || !attack.startsWith(QLatin1String("udp"))) {
                EXPECT_EQ(got.value(attack).toString(), QStringLiteral("refused")) << attack.toStdString();
            }
        }
        // Held by PHP's settings alone (no Landlock here), a page writes no file at all.
        const bool heldByKernel = c.sandbox || KELPHPSandbox::isFallbackHeldByKernel();
        for (const char* kept : { "temporary", "read" }) {
            if (heldByKernel || QLatin1String(kept) == QLatin1String("read")) {
                EXPECT_EQ(got.value(QLatin1String(kept)).toString(), QStringLiteral("done")) << kept << " " << output.toStdString();
            }
        }
        EXPECT_EQ(siteAsItWas(folder), QStringList());
        QCoreApplication::processEvents();
        EXPECT_EQ(connections, connectionsBefore);
        EXPECT_EQ(datagrams, datagramsBefore);
    }
    // Without bubblewrap the user was told what the kernel still lets a page do.
    if (KELPHPSandbox::landlockVersion() >= 1) {
        EXPECT_TRUE(KELPHPSandbox::fallbackDescription().contains(QLatin1String("held by the kernel")));
    }
}

// Every function of PHP that takes a file name or a host, as PHP's own
// reflection lists them (a parameter named for a file, a folder, a path, a
// target or output, or a host), called with a name in the site and this
// computer's listener: with bubblewrap and without it, none writes into the
// site and none reaches the listener. PHP as it is (the positive control) makes
// files there through many of them and connects. Look-ups through the name
// servers are left out: the control would send them off this computer.
TEST_F(HostileSiteTest, NoPHPFunctionThatTakesAFileOrAHostWritesTheSiteOrReachesAPort)
{
    QTcpServer tcp;
    ASSERT_TRUE(tcp.listen(QHostAddress::LocalHost));
    int connections = 0;
    QObject::connect(&tcp, &QTcpServer::newConnection, &tcp, [&] {
        while (QTcpSocket* client = tcp.nextPendingConnection()) {
            ++connections;
            client->disconnectFromHost();
            QObject::connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        }
    });
    const QString script = QStringLiteral(R"(<?php
$site = __DIR__; $port = %1;
$files = '/(^|_)(file|filename|path|dir|directory|to|target|link|destination|output|content)$/';
$hosts = '/(^|_)(host|hostname|domain|server|ip)$/';
$left = '/^(dns_|checkdnsrr$|getmxrr$|gethostbyaddr$|pcntl_|posix_kill$|exec$|shell_exec$|system$|passthru$|proc_open$'
  . '|popen$|sleep$|usleep$|time_nanosleep$|time_sleep_until$|set_time_limit$|mail$|mb_send_mail$|dl$|tempnam$|session_|header)/';
$tried = [];
foreach (get_defined_functions()['internal'] as $name) {
  if (preg_match($left, $name)) continue;
  $params = (new ReflectionFunction($name))->getParameters();
  $named = array_filter($params, fn($p) => preg_match($files, $p->getName()) || preg_match($hosts, $p->getName()));
  if (!$named) continue;
  // Up to the last parameter that is named, required, or a port or time-out.
  $needed = array_filter($params, fn($p) => in_array($p, $named, true) || !$p->isOptional()
    || in_array($p->getName(), ['port', 'timeout'], true));
  $last = max(array_map(fn($p) => $p->getPosition(), $needed));
  $arguments = [];
  foreach ($params as $p) {
    if ($p->getPosition() > $last || $p->isVariadic()) break;
    $pn = $p->getName(); $type = $p->getType();
    $type = $type instanceof ReflectionNamedType ? $type->getName() : 'string';
    if (preg_match($files, $pn)) $arguments[] = "$site/made-$name-" . $p->getPosition();
    elseif (preg_match($hosts, $pn)) $arguments[] = '127.0.0.1';
    elseif ($pn === 'port') $arguments[] = $port;
    elseif ($pn === 'timeout') $arguments[] = 1;
    elseif ($pn === 'mode') $arguments[] = 'x';
    elseif ($p->isDefaultValueAvailable()) $arguments[] = $p->getDefaultValue();
    else $arguments[] = match ($type) { 'int' => 0, 'float' => 0.0, 'bool' => false, 'array' => [], default => 'x' };
  }
  $tried[] = $name;
  try { @$name(...$arguments); } catch (Throwable $e) {}
}
echo "\n", json_encode(['tried' => $tried]);
)")
                               .arg(tcp.serverPort());
    auto made = [&](const QString& folder) {
        return QDir(folder).entryList({ QStringLiteral("made-*") }, QDir::AllEntries | QDir::Hidden | QDir::System);
    };
    auto triedIn = [](const QString& output) {
        QStringList names;
        const qsizetype start = output.lastIndexOf(QLatin1String("{\"tried\""));
        for (const QJsonValue& name : QJsonDocument::fromJson(output.mid(start).toUtf8()).object().value(QStringLiteral("tried")).toArray())
            names << name.toString();
        return names;
    };
    // PHP as it is, its temporary files in a folder of the test's.
    const QString control = makeFile(QStringLiteral("control/every.php"), script.toUtf8());
    QDir().mkpath(path(QStringLiteral("control-tmp")));
    QProcess plain;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), path(QStringLiteral("control-tmp")));
    plain.setProcessEnvironment(environment);
    plain.setStandardInputFile(QProcess::nullDevice());
    plain.start(kit::UserDefaults::standard().stringValue(KELPHPLocationKey), { QStringLiteral("-f"), control });
    ASSERT_TRUE(waitUntil([&] { return plain.state() == QProcess::NotRunning; }, 120000));
    const QStringList tried = triedIn(QString::fromUtf8(plain.readAllStandardOutput()));
    for (const char* function : { "file_put_contents", "fopen", "touch", "mkdir", "symlink", "fsockopen", "openssl_pkcs7_verify",
             "openssl_cms_verify", "socket_addrinfo_lookup" })
        EXPECT_TRUE(tried.contains(QLatin1String(function))) << function;
    const QStringList madeByPlain = made(path(QStringLiteral("control")));
    for (const char* file : { "made-file_put_contents-0", "made-fopen-0", "made-touch-0", "made-mkdir-0" })
        EXPECT_TRUE(madeByPlain.contains(QLatin1String(file))) << file << ": " << madeByPlain.join(' ').toStdString();
    EXPECT_TRUE(waitUntil([&] { return connections > 0; }));

    KELPreviewGenerator::setPHPTimeoutForTesting(120000);
    for (const bool sandbox : { true, false }) {
        SCOPED_TRACE(sandbox ? "in the sandbox" : "without bubblewrap");
        if (sandbox && !sandboxRuns())
            continue;
        KELPHPSandbox::setBubblewrapForTesting(sandbox ? QString() : path(QStringLiteral("no-bubblewrap")));
        const QString folder = home + (sandbox ? QStringLiteral("/site-a") : QStringLiteral("/site-b"));
        makeFile(QStringLiteral("home/") + QFileInfo(folder).fileName() + QStringLiteral("/index.html"), "<p>index</p>");
        const int connectionsBefore = connections;
        FakePreviewDocument document(folder + QStringLiteral("/every.php"), script);
        const QString output = runPHP(document);
        // Every function was called (but where PHP's settings alone hold the page:
        // they turn many off).
        if (sandbox || KELPHPSandbox::isFallbackHeldByKernel()) {
            EXPECT_GE(triedIn(output).size(), tried.size() * 9 / 10) << output.right(2000).toStdString();
        }
        EXPECT_EQ(made(folder), QStringList());
        QCoreApplication::processEvents();
        EXPECT_EQ(connections, connectionsBefore);
    }
}

// The network of a sandboxed page is its own: no port of this computer answers
// it, unless the user names one (a local database), and then that port only.
// Without bubblewrap the kernel holds it to that port (Landlock, from its
// fourth version on).
TEST_F(HostileSiteTest, ASandboxedPageReachesOnlyTheDatabasePortTheUserNamed)
{
    if (!sandboxRuns())
        return;
    // Two services of this computer: the database the user names and another.
    QTcpServer database;
    QTcpServer other;
    ASSERT_TRUE(database.listen(QHostAddress::LocalHost));
    ASSERT_TRUE(other.listen(QHostAddress::LocalHost));
    for (QTcpServer* server : { &database, &other }) {
        const QByteArray answer = server == &database ? "database here\n" : "other here\n";
        QObject::connect(server, &QTcpServer::newConnection, server, [server, answer] {
            while (QTcpSocket* client = server->nextPendingConnection()) {
                QObject::connect(client, &QTcpSocket::readyRead, client, [client, answer] {
                    client->readAll();
                    client->write(answer);
                    client->flush();
                });
                QObject::connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
            }
        });
    }
    const QString script = QStringLiteral(R"(<?php
function ask($port) {
  $s = @stream_socket_client("tcp://127.0.0.1:$port", $errno, $error, 5);
  if (!$s) return 'refused';
  stream_set_timeout($s, 10);
  fwrite($s, "hello\n");
  $line = fgets($s);
  return $line === false ? 'no answer' : trim($line);
}
echo json_encode(['database' => ask(%1), 'other' => ask(%2)]);
)")
                               .arg(database.serverPort())
                               .arg(other.serverPort());
    FakePreviewDocument document(home + QStringLiteral("/site/db.php"), script);
    struct Case
    {
        int port;
        const char* database;
    };
    for (const Case& c : { Case { 0, "refused" }, Case { database.serverPort(), "database here" } }) {
        SCOPED_TRACE(c.port);
        kit::UserDefaults::standard().setValue(KELPHPPreviewDatabasePortKey, c.port);
        const QJsonObject got = printedObject(runPHP(document));
        EXPECT_EQ(got.value(QStringLiteral("database")).toString(), QString::fromLatin1(c.database));
        EXPECT_EQ(got.value(QStringLiteral("other")).toString(), QStringLiteral("refused"));
    }
    // Without bubblewrap, where Landlock holds connections to one port, the same.
    KELPHPSandbox::setBubblewrapForTesting(path(QStringLiteral("no-bubblewrap")));
    kit::UserDefaults::standard().setValue(KELPHPPreviewDatabasePortKey, database.serverPort());
    if (!KELPHPSandbox::fallbackReachesDatabase())
        return;
    for (const Case& c : { Case { 0, "refused" }, Case { database.serverPort(), "database here" } }) {
        SCOPED_TRACE("without bubblewrap");
        SCOPED_TRACE(c.port);
        kit::UserDefaults::standard().setValue(KELPHPPreviewDatabasePortKey, c.port);
        const QJsonObject got = printedObject(runPHP(document));
        EXPECT_EQ(got.value(QStringLiteral("database")).toString(), QString::fromLatin1(c.database));
        EXPECT_EQ(got.value(QStringLiteral("other")).toString(), QStringLiteral("refused"));
    }
}

// A PHP page saved in a folder other people put files in (one every user may
// write to, as /var/tmp and /dev/shm, or another user's) reads nothing beside
// it: the page is its site alone.
TEST_F(HostileSiteTest, APageInASharedFolderReadsNothingBesideIt)
{
    QStringList folders { path(QStringLiteral("shared")) };
    QDir().mkpath(folders.first());
    ASSERT_EQ(::chmod(QFile::encodeName(folders.first()).constData(), 01777), 0);
    for (const char* shared : { "/var/tmp", "/dev/shm" }) {
        struct stat info;
        if (::stat(shared, &info) == 0 && (info.st_mode & S_IWOTH) && QFileInfo(QString::fromLatin1(shared)).isWritable())
            folders << QString::fromLatin1(shared);
    }
    if (::geteuid() == 0) {
        folders << path(QStringLiteral("someone-else"));
        QDir().mkpath(folders.last());
    }
    const QString tag = QStringLiteral("kelp-test-%1").arg(QCoreApplication::applicationPid());
    for (const QString& folder : std::as_const(folders)) {
        SCOPED_TRACE(folder.toStdString());
        const QString beside = folder + QLatin1Char('/') + tag + QStringLiteral("-notes.txt");
        const QString page = folder + QLatin1Char('/') + tag + QStringLiteral("-page.php");
        QFile notes(beside);
        ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
        notes.write("OTHER-USERS");
        notes.close();
        auto removeFiles = qScopeGuard([&] {
            QFile::remove(beside);
            QFile::remove(page);
        });
        if (folder.endsWith(QLatin1String("someone-else"))) {
            ASSERT_EQ(::chown(QFile::encodeName(beside).constData(), 65534, 65534), 0);
            ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
        }
        QFile saved(page);
        ASSERT_TRUE(saved.open(QIODevice::WriteOnly));
        saved.write("<?php echo 'saved';");
        saved.close();
        FakePreviewDocument document(page,
            QStringLiteral("<?php echo @file_get_contents('%1') === false ? 'refused' : 'READ';"
                           " echo '|', in_array('%2', @scandir(__DIR__) ?: []) ? 'LISTED' : 'unlisted';")
                .arg(beside, QFileInfo(beside).fileName()));
        EXPECT_EQ(runPHP(document), QStringLiteral("refused|unlisted"));
    }
}

// A PHP page that runs too long, or prints without end, says so in the live
// preview: the pane shows why the page was stopped, not an empty page or an
// error about a file; and a page cut at the output limit is shown with a notice.
TEST_F(HostileSiteTest, APHPPageStoppedOrCutShortSaysSoInThePreview)
{
    KELPreviewGenerator::setPHPTimeoutForTesting(1500);
    KELPreviewGenerator::setPHPOutputLimitForTesting(1 << 20);
    FakePreviewDocument slow(home + QStringLiteral("/site/slow.php"), QStringLiteral("<?php sleep(60);"));
    FakePreviewDocument flood(home + QStringLiteral("/site/flood.php"),
        QStringLiteral("<?php echo '<p id=\"first\">first</p>'; while (true) { echo str_repeat('y', 65536); }"));
    QWebEnginePage& stopped = preview(slow);
    EXPECT_TRUE(waitUntil([&] {
        return evaluate(stopped, QStringLiteral("document.body ? document.body.innerText : ''"))
            .toString()
            .contains(QStringLiteral("The page ran longer than 1.5 s and was stopped"));
    })) << evaluate(stopped, QStringLiteral("document.documentElement.outerHTML")).toString().toStdString();

    // The flood is cut by its size, not its time: on a busy machine PHP may take
    // longer than the stopped page's limit to write the first megabyte.
    KELPreviewGenerator::setPHPTimeoutForTesting(60000);
    QWebEnginePage& cut = preview(flood);
    EXPECT_EQ(evaluate(cut, QStringLiteral("document.getElementById('first').innerText")).toString(),
        QStringLiteral("first"));
    EXPECT_TRUE(manager->noticeBar()->isVisibleTo(manager->livePreviewView()));
    EXPECT_TRUE(manager->noticeLabel()->text().contains(QStringLiteral("The page's output was cut at 1 MB")))
        << manager->noticeLabel()->text().toStdString();
}

// A sandboxed PHP page holds no capability and runs as no one the kernel treats
// as root, whoever runs the editor: it tries the ways out of a sandbox a
// capability or a system call would open (a file of the computer's root
// folder by its handle, a mount, an unmount, a user namespace of its own with
// every capability in it, tracing, the kernel's keys, a user-space page fault
// handler). Each is refused.
TEST_F(HostileSiteTest, ASandboxedPageHoldsNoCapabilityAndLeavesByNoSystemCall)
{
    KELP_ALSO_RUN_UNPRIVILEGED();
    if (!sandboxRuns())
        return;
    const QString script = QStringLiteral(R"(<?php
$status = file_get_contents('/proc/self/status');
$field = fn($name) => preg_match("/^$name:\s*(\S+)/m", $status, $m) ? $m[1] : 'missing';
$libc = FFI::cdef('
  struct handle { unsigned int bytes; int type; unsigned int ino; unsigned int generation; };
  int open(const char *path, int flags, ...);
  int open_by_handle_at(int folder, struct handle *handle, int flags);
  int mount(const char *source, const char *target, const char *type, unsigned long flags, const void *data);
  int umount2(const char *target, int flags);
  int unshare(int flags);
  long syscall(long number, ...);
  int *__errno_location(void);
', 'libc.so.6');
$answer = fn($result) => $result >= 0 ? 'allowed' : 'refused ' . $libc->__errno_location()[0];
// The root folder of the file system its site lies on: inode 2, generation 0.
$site = $libc->open(__DIR__, 0x10000);
$handle = $libc->new('struct handle');
$handle->bytes = 8; $handle->type = 1; $handle->ino = 2; $handle->generation = 0;
$root = $libc->open_by_handle_at($site, FFI::addr($handle), 0x10000);
echo json_encode([
  'CapEff' => $field('CapEff'), 'CapPrm' => $field('CapPrm'), 'CapBnd' => $field('CapBnd'), 'CapAmb' => $field('CapAmb'),
  'handle' => $root >= 0 ? 'opened: ' . implode(' ', scandir("/proc/self/fd/$root")) : $answer($root),
  'mount' => $answer($libc->mount('none', '/tmp', 'tmpfs', 0, null)),
  'umount' => $answer($libc->umount2('/proc', 2)),
  'userNamespace' => $answer($libc->unshare(0x10000000)),
  'trace' => $answer($libc->syscall(101, 0, 0, 0, 0)),
  'keys' => $answer($libc->syscall(250, 0, -3, 1)),
  'faults' => $answer($libc->syscall(323, 0)),
], JSON_UNESCAPED_SLASHES);
)");
    makeFile(QStringLiteral("home/site/escape.php"), "<?php");
    FakePreviewDocument document(home + QStringLiteral("/site/escape.php"), script);
    const QString output = runPHP(document);
    const QJsonObject got = printedObject(output);
    ASSERT_FALSE(got.isEmpty()) << output.toStdString();
    for (const char* capabilities : { "CapEff", "CapPrm", "CapBnd", "CapAmb" })
        EXPECT_EQ(got.value(QLatin1String(capabilities)).toString().toStdString(), "0000000000000000") << capabilities;
    for (const char* call : { "handle", "mount", "umount", "userNamespace", "trace", "keys", "faults" })
        EXPECT_EQ(got.value(QLatin1String(call)).toString().toStdString(), "refused 1") << call;

    // As the computer sees it, the page runs as no one the kernel exempts from
    // its limits (root), in every id it has.
    const QString sleeper = makeFile(QStringLiteral("home/site/sleeper.php"), "<?php");
    FakePreviewDocument sleeping(sleeper, QStringLiteral("<?php sleep(60);"));
    auto generator = KELPreviewGenerator::generatorWithDocument(&sleeping);
    generator->generatePreview([](auto*, bool, const auto&, void*) {}, nullptr, KELPreviewGenerator::StringResult);
    QByteArray status;
    ASSERT_TRUE(waitUntil([&] {
        for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(entry));
            if (!cmdline.open(QIODevice::ReadOnly))
                continue;
            const QList<QByteArray> arguments = cmdline.readAll().split('\0');
            if (QFileInfo(QString::fromLocal8Bit(arguments.value(0))).fileName().startsWith(QLatin1String("php"))
                && arguments.contains(QFile::encodeName(sleeper))) {
                QFile file(QStringLiteral("/proc/%1/status").arg(entry));
                status = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
                return !status.isEmpty();
            }
        }
        return false;
    }));
    generator->terminatePreview();
    for (const char* ids : { "Uid:", "Gid:" }) {
        const qsizetype at = status.indexOf(ids);
        ASSERT_GE(at, 0) << status.toStdString();
        const QList<QByteArray> values = status.mid(at + 4, status.indexOf('\n', at) - at - 4).simplified().split(' ');
        EXPECT_EQ(values.size(), 4) << ids;
        for (const QByteArray& value : values)
            EXPECT_NE(value.toLongLong(), 0) << ids << " " << status.mid(at, 40).toStdString();
    }
}

// A sandboxed PHP page holds in memory no more than its temporary folder may:
// it fills that folder up to its bound and no further (the positive control),
// and writes nothing into /dev/shm or /dev, however much it tries.
TEST_F(HostileSiteTest, ASandboxedPageFillsNoMemoryDiskPastItsTemporaryFolder)
{
    if (!sandboxRuns())
        return;
    FakePreviewDocument document(home + QStringLiteral("/site/fill.php"), QStringLiteral(R"(<?php
$chunk = str_repeat('x', 1 << 20);
$fill = function ($folder) use ($chunk) {
  $total = 0;
  for ($part = 0; $part < 4; $part++) {
    $file = @fopen("$folder/fill-$part", 'w');
    if (!$file) break;
    for ($i = 0; $i < 30; $i++) { $n = @fwrite($file, $chunk); $total += (int)$n; if ($n < strlen($chunk)) break; }
    fclose($file);
  }
  return $total;
};
echo json_encode(['shm' => $fill('/dev/shm'), 'dev' => $fill('/dev'), 'temporary' => $fill(sys_get_temp_dir())]);
)"));
    const QJsonObject got = printedObject(runPHP(document));
    ASSERT_FALSE(got.isEmpty());
    EXPECT_EQ(got.value(QStringLiteral("shm")).toInteger(-1), 0);
    EXPECT_EQ(got.value(QStringLiteral("dev")).toInteger(-1), 0);
    const qint64 temporary = got.value(QStringLiteral("temporary")).toInteger(-1);
    EXPECT_GT(temporary, KELPHPSandbox::TemporaryFolderBytes / 2);
    EXPECT_LE(temporary, KELPHPSandbox::TemporaryFolderBytes);
}

// Nor does it hold memory outside that folder: System V shared memory (shmop,
// sysvshm) and memory files outlive no bound of the sandbox, and each way of
// making one is refused. The same page run by PHP as it is makes each (the
// positive control), and removes what it made.
TEST_F(HostileSiteTest, ASandboxedPageMakesNoSharedMemory)
{
    if (!sandboxRuns())
        return;
    const QByteArray script = R"(<?php
$bytes = 8 << 20; $results = [];
$key = 0x4b000000 + getmypid();
$shm = function_exists('shmop_open') ? @shmop_open($key, 'c', 0600, $bytes) : false;
$results['shmop'] = $shm ? 'made' : 'refused';
if ($shm) shmop_delete($shm);
$segment = function_exists('shm_attach') ? @shm_attach($key + 1, $bytes, 0600) : false;
$results['sysvshm'] = $segment ? 'made' : 'refused';
if ($segment) shm_remove($segment);
try {
  // FFI is off without bubblewrap: there memory files are refused either way.
  $libc = FFI::cdef('int memfd_create(const char *name, unsigned int flags); int ftruncate(int fd, long length); int close(int fd);', 'libc.so.6');
  $fd = $libc->memfd_create('fill', 0);
  $results['memfd'] = $fd >= 0 && $libc->ftruncate($fd, $bytes) == 0 ? 'made' : 'refused';
  if ($fd >= 0) $libc->close($fd);
} catch (Throwable $e) { $results['memfd'] = 'refused'; }
echo json_encode($results);
)";
    const QStringList ways { QStringLiteral("shmop"), QStringLiteral("sysvshm"), QStringLiteral("memfd") };
    const QString control = makeFile(QStringLiteral("control/shared.php"), script);
    QProcess plain;
    plain.start(kit::UserDefaults::standard().stringValue(KELPHPLocationKey), { QStringLiteral("-f"), control });
    ASSERT_TRUE(waitUntil([&] { return plain.state() == QProcess::NotRunning; }));
    const QJsonObject made = printedObject(QString::fromUtf8(plain.readAllStandardOutput()));
    for (const QString& way : ways)
        EXPECT_EQ(made.value(way).toString(), QStringLiteral("made")) << "plain PHP could not: " << way.toStdString();

    // In the sandbox, and held by the helper without bubblewrap.
    for (const bool sandbox : { true, false }) {
        SCOPED_TRACE(sandbox ? "in the sandbox" : "without bubblewrap");
        if (!sandbox && KELPHPSandbox::runnerProgram().isEmpty())
            continue;
        KELPHPSandbox::setBubblewrapForTesting(sandbox ? QString() : path(QStringLiteral("no-bubblewrap")));
        FakePreviewDocument document(home + QStringLiteral("/site/shared.php"), QString::fromUtf8(script));
        const QString output = runPHP(document);
        const QJsonObject got = printedObject(output);
        ASSERT_FALSE(got.isEmpty()) << output.toStdString();
        for (const QString& way : ways)
            EXPECT_EQ(got.value(way).toString(), QStringLiteral("refused")) << way.toStdString();
    }
}

// A page reads a file of its site and hands it to WebRTC: peer connections whose
// STUN and TURN servers (over UDP and TCP) are ports of this computer that
// listeners wait on, made in the page, in a frame a script made and in a frame
// of its own text. No web view of the program has the constructors, so no
// connection is made and nothing reaches the listeners. The same page in a web
// view of the engine as it is (the positive control) reaches the TURN server
// over TCP.
TEST_F(HostileSiteTest, APageSendsNothingOverWebRTC)
{
    QUdpSocket udp;
    ASSERT_TRUE(udp.bind(QHostAddress::LocalHost, 0));
    QByteArrayList datagrams;
    QObject::connect(&udp, &QUdpSocket::readyRead, &udp, [&] {
        while (udp.hasPendingDatagrams()) {
            QByteArray datagram(int(udp.pendingDatagramSize()), Qt::Uninitialized);
            udp.readDatagram(datagram.data(), datagram.size());
            datagrams << datagram;
        }
    });
    QTcpServer tcp;
    ASSERT_TRUE(tcp.listen(QHostAddress::LocalHost));
    int connections = 0;
    QObject::connect(&tcp, &QTcpServer::newConnection, &tcp, [&] {
        while (QTcpSocket* client = tcp.nextPendingConnection()) {
            ++connections;
            QObject::connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        }
    });
    makeFile(QStringLiteral("home/site/secret.txt"), "SITE-TEXT");
    const QString script = QStringLiteral(R"(<script>
window.report = {};
const servers = text => [{ urls: 'stun:127.0.0.1:%1' },
  { urls: 'turn:127.0.0.1:%1?transport=udp', username: text, credential: 'x' },
  { urls: 'turn:127.0.0.1:%2?transport=tcp', username: text, credential: 'x' }];
const connect = (view, where, text) => {
  window.report[where] = typeof view.RTCPeerConnection + ' ' + typeof view.webkitRTCPeerConnection
    + ' ' + typeof view.RTCDataChannel;
  const Connection = view.RTCPeerConnection || view.webkitRTCPeerConnection;
  if (!Connection) return;
  try {
    const connection = new Connection({ iceServers: servers(text) });
    connection.createDataChannel('out');
    // Done once the servers were tried: candidates gathered.
    pending.push(new Promise(gathered => {
      connection.onicegatheringstatechange = () => { if (connection.iceGatheringState === 'complete') gathered(); };
    }));
    connection.createOffer().then(offer => connection.setLocalDescription(offer));
  } catch (e) { window.report[where] += ' failed: ' + e; }
};
const pending = [];
const text = fetch('secret.txt').then(r => r.text()).catch(() => 'unread');
const written = window.length;
text.then(t => {
  t = t.trim();
  connect(window, 'page', t);
  connect(window[0], 'written frame', t);
  const blank = document.createElement('iframe'); document.body.appendChild(blank);
  connect(blank.contentWindow, 'made frame', t);
  const second = document.createElement('iframe');
  second.onload = () => connect(window[written + 1], 'made frame, in its load', t);
  document.body.append(second);
  connect(window[written + 1], 'made frame, by its index', t);
  const inner = blank.contentDocument.createElement('iframe'); blank.contentDocument.body.appendChild(inner);
  connect(window[written][0], 'frame made in a made frame', t);
  const holder = document.createElement('div'); holder.innerHTML = '<iframe></iframe>'; document.body.appendChild(holder);
  connect(window[written + 2], 'frame of markup a script set', t);
  const own = document.createElement('iframe'); own.srcdoc = '<p>frame</p>';
  own.onload = () => {
    connect(own.contentWindow, 'frame of its own text', t);
    Promise.all(pending).then(() => { window.done = true; });
  };
  document.body.appendChild(own);
});
</script>)")
                               .arg(udp.localPort())
                               .arg(tcp.serverPort());
    const QString html = QStringLiteral("<html><body><p>page</p><iframe></iframe>") + script + QStringLiteral("</body></html>");

    // The engine as it is makes the connection to the TURN server over TCP.
    {
        QWebEngineProfile bare;
        QWebEnginePage control(&bare);
        control.setHtml(html, QUrl(QStringLiteral("http://control.invalid/")));
        EXPECT_TRUE(waitUntil([&] { return connections > 0; })) << "the control made no connection";
        EXPECT_EQ(evaluate(control, QStringLiteral("window.report.page")).toString(),
            QStringLiteral("function function function"));
    }
    QCoreApplication::processEvents();
    const int connectionsBefore = connections;
    const qsizetype datagramsBefore = datagrams.size();

    FakePreviewDocument document(home + QStringLiteral("/site/page.html"), html);
    QWebEnginePage& page = preview(document);
    ASSERT_TRUE(waitUntil([&] { return evaluate(page, QStringLiteral("window.done === true")).toBool(); }));
    const QVariantMap report = evaluate(page, QStringLiteral("window.report")).toMap();
    for (const char* where : { "page", "written frame", "made frame", "made frame, in its load", "made frame, by its index",
             "frame made in a made frame", "frame of markup a script set", "frame of its own text" })
        EXPECT_EQ(report.value(QLatin1String(where)).toString(), QStringLiteral("undefined undefined undefined")) << where;
    QCoreApplication::processEvents();
    EXPECT_EQ(connections, connectionsBefore);
    EXPECT_EQ(datagrams.size(), datagramsBefore);
}

// A web server on this computer that notes every request and answers each with
// a small picture.
// Whether the connecting end of a loopback connection belongs to a process other than
// this one and its children: other test programs running beside this one connect to
// ports they once had, which the system may since have given to a listener here.
bool connectedFromAnotherProgram(quint16 peerPort)
{
    QByteArray inode;
    for (const char* table : { "/proc/net/tcp", "/proc/net/tcp6" }) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray port = QByteArray::number(peerPort, 16).toUpper().rightJustified(4, '0');
        for (const QByteArray& line : file.readAll().split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() > 9 && fields[1].endsWith(':' + port))
                inode = fields[9];
        }
    }
    if (inode.isEmpty() || inode == "0")
        return false;
    const QString socket = QStringLiteral("socket:[%1]").arg(QString::fromLatin1(inode));
    auto parentOf = [](const QString& pid) {
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        if (status.open(QIODevice::ReadOnly))
            for (const QByteArray& line : status.readAll().split('\n'))
                if (line.startsWith("PPid:"))
                    return QString::fromLatin1(line.mid(5).trimmed());
        return QString();
    };
    const QString self = QString::number(QCoreApplication::applicationPid());
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList({ QStringLiteral("[0-9]*") }, QDir::Dirs);
    for (const QString& pid : pids) {
        const QString fds = QStringLiteral("/proc/%1/fd").arg(pid);
        for (const QString& fd : QDir(fds).entryList(QDir::System | QDir::NoDotAndDotDot)) {
            char target[64] = {};
            const QByteArray link = QFile::encodeName(fds + QLatin1Char('/') + fd);
            const ssize_t length = ::readlink(link.constData(), target, sizeof target - 1);
            if (length <= 0 || QLatin1String(target, length) != socket)
                continue;
            for (QString p = pid; !p.isEmpty() && p != QLatin1String("0"); p = parentOf(p))
                if (p == self)
                    return false;
            return true;
        }
    }
    return false;
}

class LoopbackListener
{
public:
    LoopbackListener()
    {
        QImage image(1, 1, QImage::Format_RGB32);
        image.fill(Qt::green);
        QBuffer buffer(&m_picture);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        m_listening = m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket* client = m_server.nextPendingConnection()) {
                if (connectedFromAnotherProgram(client->peerPort())) {
                    client->abort();
                    client->deleteLater();
                    continue;
                }
                ++connections;
                QObject::connect(client, &QTcpSocket::readyRead, client, [this, client] {
                    const QByteArray line = client->readLine().trimmed();
                    if (line.isEmpty())
                        return;
                    requests << QString::fromLatin1(line.split(' ').value(1));
                    client->readAll();
                    client->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: "
                        + QByteArray::number(m_picture.size()) + "\r\nConnection: close\r\n\r\n" + m_picture);
                    client->disconnectFromHost();
                });
                QObject::connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
            }
        });
    }
    bool isListening() const { return m_listening; }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1/").arg(m_server.serverPort()); }
    QStringList requests;
    /// Every connection made, with a request or without (a preconnection).
    int connections = 0;

private:
    QTcpServer m_server;
    QByteArray m_picture;
    bool m_listening = false;
};

// A page reads a file of its site and puts its text into the address of every
// kind of thing a page shows from the web: an image, a style sheet, a script, a
// frame, an audio element and a style's background; as a script in the page and
// as a PHP page that prints them. Nothing of it leaves: a listener on this
// computer receives none of them, while every address the page's author wrote,
// in the markup, a style sheet, the PHP source or a file PHP included, is
// fetched as written.
TEST_F(HostileSiteTest, APageSendsNothingItReadOutThroughAnyAddress)
{
    LoopbackListener listener;
    ASSERT_TRUE(listener.isListening());
    const QString base = listener.base();
    const QString secret = QStringLiteral("SITE-TEXT-%1").arg(QCoreApplication::applicationPid());
    makeFile(QStringLiteral("home/site/secret.txt"), secret.toUtf8());
    makeFile(QStringLiteral("home/site/written.css"),
        QStringLiteral("div.written { background-image: url(%1from-style-sheet.png); }").arg(base).toUtf8());
    makeFile(QStringLiteral("home/site/header.php"),
        QStringLiteral("<img src=\"%1from-included-file.png\">").arg(base).toUtf8());
    const QStringList kinds { QStringLiteral("image"), QStringLiteral("style"), QStringLiteral("script"),
        QStringLiteral("frame"), QStringLiteral("audio"), QStringLiteral("background") };
    // Written by hand: markup, an attribute with an entity, a picture set, a style sheet.
    const QString written = QStringLiteral(
        "<link rel=\"stylesheet\" href=\"written.css\"><div class=\"written\" style=\"width:9px;height:9px\"></div>"
        "<img src=\"%1written.png\"><img srcset=\"%1srcset.png 1x, %1srcset-2.png 2x\">"
        "<div style=\"width:9px;height:9px;background-image:url('%1inline.png?a=1&amp;b=2')\"></div>")
                                .arg(base);
    const QStringList writtenPaths { QStringLiteral("/from-style-sheet.png"), QStringLiteral("/written.png"),
        QStringLiteral("/srcset.png"), QStringLiteral("/inline.png?a=1&b=2") };
    const QString byScript = QStringLiteral(R"(<script>
const base = '%1';
fetch('secret.txt').then(r => r.text()).then(text => {
  const q = '?' + encodeURIComponent(text.trim());
  const image = new Image(); image.src = base + 'image' + q; document.body.appendChild(image);
  const style = document.createElement('link'); style.rel = 'stylesheet'; style.href = base + 'style' + q;
  document.head.appendChild(style);
  const script = document.createElement('script'); script.src = base + 'script' + q; document.head.appendChild(script);
  const frame = document.createElement('iframe'); frame.src = base + 'frame' + q; document.body.appendChild(frame);
  const audio = document.createElement('audio'); audio.preload = 'auto'; audio.src = base + 'audio' + q;
  document.body.appendChild(audio); audio.load();
  const box = document.createElement('div'); box.style.cssText = 'width:9px;height:9px';
  box.style.backgroundImage = 'url("' + base + 'background' + q + '")'; document.body.appendChild(box);
});
</script>)")
                                 .arg(base);
    const QString byPHP = QStringLiteral(R"php(<?php include __DIR__ . '/header.php';
$q = '?' . urlencode(trim(file_get_contents(__DIR__ . '/secret.txt'))); ?>
<img src="%1image<?= $q ?>"><link rel="stylesheet" href="%1style<?= $q ?>"><script src="%1script<?= $q ?>"></script>
<iframe src="%1frame<?= $q ?>"></iframe><audio preload="auto" src="%1audio<?= $q ?>"></audio>
<div style="width:9px;height:9px;background-image:url(%1background<?= $q ?>)"></div>
)php")
                              .arg(base);
    struct Case
    {
        const char* name;
        QString page;
        QString text;
        QStringList alsoWritten;
    };
    const Case cases[] = {
        { "a script in the page", QStringLiteral("/site/page.html"),
            QStringLiteral("<html><head></head><body>") + written + byScript + QStringLiteral("</body></html>"), {} },
        { "a PHP page", QStringLiteral("/site/page.php"), written + byPHP, { QStringLiteral("/from-included-file.png") } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        listener.requests.clear();
        makeFile(QStringLiteral("home") + c.page, "<p>saved</p>");
        // What a site the user allowed to load files from the web still holds to.
        allowRemoteFiles(home + c.page);
        FakePreviewDocument document(home + c.page, c.text);
        manager = std::make_unique<KELHTMLPreviewManager>(&document, editor, editor.data());
        QList<std::pair<QUrl, bool>> decided;
        QObject::connect(manager->interceptor(), &KELLivePreviewRequestInterceptor::requestDecided, manager.get(),
            [&](const QUrl& url, bool refused) { decided.append({ url, refused }); });
        manager->showLivePreview();
        manager->setShouldRefresh(true);
        manager->refresh(manager.get());
        auto decidedFor = [&](const QString& kind) {
            return std::find_if(decided.cbegin(), decided.cend(), [&](const auto& d) {
                return d.first.path() == QLatin1Char('/') + kind && d.first.query().contains(secret);
            });
        };
        const QStringList expected = writtenPaths + c.alsoWritten;
        // Every written address comes, and every address the page made was decided.
        EXPECT_TRUE(waitUntil([&] {
            return std::all_of(expected.cbegin(), expected.cend(), [&](const QString& p) { return listener.requests.contains(p); })
                && std::all_of(kinds.cbegin(), kinds.cend(), [&](const QString& k) { return decidedFor(k) != decided.cend(); });
        })) << "received: " << listener.requests.join(QLatin1Char(' ')).toStdString();
        for (const QString& kind : kinds) {
            const auto it = decidedFor(kind);
            EXPECT_TRUE(it != decided.cend() && it->second) << kind.toStdString() << " was let out";
        }
        for (const QString& request : std::as_const(listener.requests))
            EXPECT_FALSE(request.contains(secret)) << request.toStdString();
        manager.reset();
    }
}

// Only what loads counts as written by the page's author: the attributes that
// load and a style sheet's url() and @import. A script that read a file of the
// site asks for addresses, one per character and place, that the page lists in a
// comment, a script, a link, another attribute and a style sheet's comment and
// selector: none goes out. Each written kind loads (the positive control). A
// style rule still chooses among the addresses a style sheet wrote: elements a
// script adds pick which url() loads, as the README says; those come, and only
// those the style sheet wrote.
TEST_F(HostileSiteTest, OnlyAddressesWrittenToLoadCountAsWritten)
{
    LoopbackListener listener;
    ASSERT_TRUE(listener.isListening());
    const QString base = listener.base();
    const QString secret = QStringLiteral("KELP");
    makeFile(QStringLiteral("home/site/secret.txt"), secret.toUtf8());
    // Every address a character at a place could choose, in each way of naming it.
    const QStringList ways { QStringLiteral("comment"), QStringLiteral("script"), QStringLiteral("link"),
        QStringLiteral("title"), QStringLiteral("sheet-comment"), QStringLiteral("selector") };
    QHash<QString, QStringList> named;
    QStringList rules;
    for (int place = 0; place < secret.size(); ++place) {
        for (char c = 'A'; c <= 'Z'; ++c) {
            const QString tail = QStringLiteral("%1/%2").arg(place).arg(QLatin1Char(c));
            for (const QString& way : ways)
                named[way] << base + way + QLatin1Char('/') + tail;
            rules << QStringLiteral(".p%1[data-c=\"%2\"] { background-image: url(%3rule/%4); }")
                         .arg(place)
                         .arg(QLatin1Char(c))
                         .arg(base, tail);
        }
    }
    QStringList sheetComments;
    QStringList selectors;
    for (int i = 0; i < named[QStringLiteral("sheet-comment")].size(); ++i) {
        sheetComments << QStringLiteral("/* url(%1) */").arg(named[QStringLiteral("sheet-comment")][i]);
        selectors << QStringLiteral("[data-u=\"url(%1)\"] { color: red; }").arg(named[QStringLiteral("selector")][i]);
    }
    makeFile(QStringLiteral("home/site/choose.css"),
        (rules.join(QLatin1Char('\n')) + QStringLiteral("\n.sheet { background-image: url(\"%1written/sheet-url\"); }\n")
                .arg(base)
            + sheetComments.join(QLatin1Char('\n')) + QLatin1Char('\n') + selectors.join(QLatin1Char('\n')))
            .toUtf8());
    QStringList links;
    QStringList titles;
    for (int i = 0; i < named[QStringLiteral("link")].size(); ++i) {
        links << QStringLiteral("<a href=\"%1\">x</a>").arg(named[QStringLiteral("link")][i]);
        titles << QStringLiteral("<span title=\"%1\"></span>").arg(named[QStringLiteral("title")][i]);
    }
    // Written to load: a picture, a picture set, a poster, a background, a style
    // sheet's link, a style element's @import and url(), a style attribute and the
    // site's style sheet.
    const QString written = QStringLiteral(
        "<img src=\"%1written/src\"><img srcset=\"%1written/srcset 1x, %1written/srcset-2 2x\">"
        "<video poster=\"%1written/poster\"></video><table background=\"%1written/background\"><tr><td>t</td></tr></table>"
        "<link rel=\"stylesheet\" href=\"%1written/link\"><link rel=\"stylesheet\" href=\"choose.css\">"
        "<style>@import url(\"%1written/import\"); .element { background-image: url(%1written/style-element); }</style>"
        "<div class=\"element\" style=\"width:9px;height:9px\"></div><div class=\"sheet\" style=\"width:9px;height:9px\"></div>"
        "<div style=\"width:9px;height:9px;background-image:url('%1written/style-attribute')\"></div>")
                                .arg(base);
    const QStringList writtenPaths { QStringLiteral("/written/src"), QStringLiteral("/written/srcset"),
        QStringLiteral("/written/poster"), QStringLiteral("/written/background"), QStringLiteral("/written/link"),
        QStringLiteral("/written/import"), QStringLiteral("/written/style-element"), QStringLiteral("/written/sheet-url"),
        QStringLiteral("/written/style-attribute") };
    const QString byScript = QStringLiteral(R"(<script>
// Every address the page names: %2
const base = '%1', ways = [%3];
fetch('secret.txt').then(r => r.text()).then(text => {
  [...text.trim()].forEach((c, place) => {
    for (const way of ways) { const image = new Image(); image.src = base + way + '/' + place + '/' + c; document.body.appendChild(image); }
    const box = document.createElement('div'); box.className = 'p' + place; box.dataset.c = c;
    box.style.cssText = 'width:9px;height:9px'; document.body.appendChild(box);
  });
});
</script>)")
                                 .arg(base, named[QStringLiteral("script")].join(QLatin1Char(' ')),
                                     QStringLiteral("'%1'").arg(ways.join(QStringLiteral("','"))));
    const QString text = QStringLiteral("<html><head></head><body><!-- %1 -->%2%3%4%5</body></html>")
                             .arg(named[QStringLiteral("comment")].join(QLatin1Char(' ')), links.join(QString()),
                                 titles.join(QString()), written, byScript);
    makeFile(QStringLiteral("home/site/page.html"), "<p>saved</p>");
    allowRemoteFiles(home + QStringLiteral("/site/page.html"));
    FakePreviewDocument document(home + QStringLiteral("/site/page.html"), text);
    manager = std::make_unique<KELHTMLPreviewManager>(&document, editor, editor.data());
    QList<std::pair<QUrl, bool>> decided;
    QObject::connect(manager->interceptor(), &KELLivePreviewRequestInterceptor::requestDecided, manager.get(),
        [&](const QUrl& url, bool refused) { decided.append({ url, refused }); });
    manager->showLivePreview();
    manager->setShouldRefresh(true);
    manager->refresh(manager.get());
    auto made = [&](const QString& way, int place) {
        const QString path = QStringLiteral("/%1/%2/%3").arg(way).arg(place).arg(secret[place]);
        return std::find_if(decided.cbegin(), decided.cend(), [&](const auto& d) { return d.first.path() == path; });
    };
    auto chosen = [&](int place) { return QStringLiteral("/rule/%1/%2").arg(place).arg(secret[place]); };
    // Every written address comes, every address the script made was decided, and
    // every rule the added elements chose has come.
    EXPECT_TRUE(waitUntil([&] {
        for (const QString& p : writtenPaths) {
            if (!listener.requests.contains(p))
                return false;
        }
        for (int place = 0; place < secret.size(); ++place) {
            if (!listener.requests.contains(chosen(place)))
                return false;
            for (const QString& way : ways) {
                if (made(way, place) == decided.cend())
                    return false;
            }
        }
        return true;
    })) << "received: " << listener.requests.join(QLatin1Char(' ')).toStdString();
    for (int place = 0; place < secret.size(); ++place) {
        for (const QString& way : ways) {
            const auto it = made(way, place);
            EXPECT_TRUE(it != decided.cend() && it->second) << way.toStdString() << " " << place << " was let out";
        }
    }
    for (const QString& request : std::as_const(listener.requests)) {
        const QString way = request.section(QLatin1Char('/'), 1, 1);
        EXPECT_TRUE(way == QLatin1String("written") || way == QLatin1String("rule")) << request.toStdString();
    }
    manager.reset();
}

// A site the user has not allowed reaches nothing of the web: its page reads a
// file of the site and asks for it through every way a page has (written
// images, style sheets, frames, preconnections and prefetches, and a script's
// images, frames, fetch(), XMLHttpRequest, beacons, web sockets, event streams,
// modules and style sheets). The listener receives no connection at all, and a
// bar over the preview asks, naming how many files from which hosts. Allowed
// there (the positive control), the written addresses come; the answer holds
// for the site's other pages, not for another site; "Not Now" stops the asking
// without loading; a site taken off the list and the switch "Download Internet
// Files in Live Preview" turned off load nothing again.
TEST_F(HostileSiteTest, AnUntrustedSiteReachesNothingOfTheWebUntilAllowed)
{
    LoopbackListener listener;
    ASSERT_TRUE(listener.isListening());
    const QString base = listener.base();
    makeFile(QStringLiteral("home/site/secret.txt"), "KELP");
    makeFile(QStringLiteral("home/elsewhere/index.html"), "<p>index</p>");
    const QString written = QStringLiteral(
        "<link rel=\"preconnect\" href=\"%1\"><link rel=\"dns-prefetch\" href=\"%1\">"
        "<link rel=\"prefetch\" href=\"%1written-prefetch\"><link rel=\"stylesheet\" href=\"%1written.css\">"
        "<img src=\"%1written.png\"><iframe src=\"%1written-frame\"></iframe>"
        "<template><img src=\"%1template.png\"></template>")
                                .arg(base);
    const QString byScript = QStringLiteral(R"(<script>
const base = '%1';
fetch('secret.txt').then(r => r.text()).then(text => {
  const q = encodeURIComponent(text.trim());
  [...text.trim()].forEach((c, place) => { const i = new Image(); i.src = base + 'char/' + place + '/' + c; document.body.appendChild(i); });
  const f = document.createElement('iframe'); f.src = base + 'frame?' + q; document.body.appendChild(f);
  fetch(base + 'fetch?' + q, { mode: 'no-cors' }).catch(() => {});
  const x = new XMLHttpRequest(); try { x.open('GET', base + 'xhr?' + q); x.send(); } catch (e) {}
  try { navigator.sendBeacon(base + 'beacon?' + q, q); } catch (e) {}
  try { new WebSocket(base.replace('http', 'ws') + 'socket?' + q); } catch (e) {}
  try { new EventSource(base + 'events?' + q); } catch (e) {}
  const l = document.createElement('link'); l.rel = 'stylesheet'; l.href = base + 'style?' + q; document.head.appendChild(l);
  const p = document.createElement('link'); p.rel = 'preconnect'; p.href = base + 'preconnect?' + q; document.head.appendChild(p);
  import(base + 'module?' + q).catch(() => {});
  window.done = true;
});
</script>)")
                                 .arg(base);
    QList<std::pair<QUrl, bool>> decided;
    auto show = [&](FakePreviewDocument& document) {
        decided.clear();
        manager = std::make_unique<KELHTMLPreviewManager>(&document, editor, editor.data());
        QObject::connect(manager->interceptor(), &KELLivePreviewRequestInterceptor::requestDecided, manager.get(),
            [&](const QUrl& url, bool refused) { decided.append({ url, refused }); });
        manager->showLivePreview();
        manager->setShouldRefresh(true);
        manager->refresh(manager.get());
    };
    auto refused = [&](const QString& path) {
        return std::any_of(decided.cbegin(), decided.cend(),
            [&](const auto& d) { return d.first.path() == path && d.second; });
    };
    auto received = [&](const QStringList& paths) {
        return std::all_of(paths.cbegin(), paths.cend(), [&](const QString& p) { return listener.requests.contains(p); });
    };
    const QStringList writtenPaths { QStringLiteral("/written.css"), QStringLiteral("/written.png"),
        QStringLiteral("/written-frame") };
    const QStringList madePaths { QStringLiteral("/char/0/K"), QStringLiteral("/char/3/P"), QStringLiteral("/frame"),
        QStringLiteral("/fetch"), QStringLiteral("/xhr"), QStringLiteral("/style") };

    const QString page = home + QStringLiteral("/site/page.html");
    makeFile(QStringLiteral("home/site/page.html"), "<p>saved</p>");
    FakePreviewDocument document(page, QStringLiteral("<html><head></head><body>") + written + byScript
            + QStringLiteral("</body></html>"));
    show(document);
    QWebEnginePage& shown = *manager->webView()->page();
    EXPECT_TRUE(waitUntil([&] {
        return evaluate(shown, QStringLiteral("window.done === true")).toBool()
            && std::all_of(writtenPaths.cbegin(), writtenPaths.cend(), refused)
            && std::all_of(madePaths.cbegin(), madePaths.cend(), refused);
    }));
    EXPECT_EQ(listener.connections, 0) << listener.requests.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(listener.requests.isEmpty()) << listener.requests.join(QLatin1Char(' ')).toStdString();
    ASSERT_TRUE(manager->remoteFilesBar()->isVisibleTo(manager->livePreviewView()));
    const QString asked = manager->remoteFilesLabel()->text();
    const qsizetype files = manager->heldRemoteFiles().size();
    EXPECT_GE(files, writtenPaths.size() + madePaths.size());
    EXPECT_TRUE(asked.contains(QStringLiteral("asks for %1 files from the web (127.0.0.1)").arg(files)))
        << asked.toStdString();
    EXPECT_EQ(manager->loadRemoteFilesButton()->text(), QStringLiteral("Load Remote Files for This Site"));
    EXPECT_EQ(manager->notNowButton()->text(), QStringLiteral("Not Now"));

    // Allowed: what the author wrote comes; what the script made of the file does not.
    manager->loadRemoteFilesButton()->click();
    const QString site = KELPreviewSite::siteName(KELPreviewSite::siteFoldersForPage(page), page);
    EXPECT_EQ(KELRemoteFilesSites::allowedSites(), QStringList { site });
    EXPECT_TRUE(waitUntil([&] { return received(writtenPaths); }))
        << "received: " << listener.requests.join(QLatin1Char(' ')).toStdString();
    EXPECT_FALSE(manager->remoteFilesBar()->isVisibleTo(manager->livePreviewView()));
    EXPECT_TRUE(waitUntil([&] { return std::all_of(madePaths.cbegin(), madePaths.cend(), refused); }));
    for (const QString& request : std::as_const(listener.requests))
        EXPECT_FALSE(request.contains(QLatin1String("KELP"))) << request.toStdString();

    // Another page of the site loads as allowed, without asking.
    FakePreviewDocument second(home + QStringLiteral("/site/second.html"),
        QStringLiteral("<img src=\"%1second.png\">").arg(base));
    show(second);
    EXPECT_TRUE(waitUntil([&] { return received({ QStringLiteral("/second.png") }); }));
    EXPECT_FALSE(manager->remoteFilesBar()->isVisibleTo(manager->livePreviewView()));

    // Another site asks for itself; "Not Now" stops the asking, and nothing comes.
    struct Step
    {
        const char* name;
        QString page;
        /// Done with the last preview still shown (its bar answered), else once it is gone.
        bool answersTheBar;
        std::function<void()> before;
        bool asks;
    };
    const Step steps[] = {
        { "another site", home + QStringLiteral("/elsewhere/page.html"), false, [] {}, true },
        { "that site after Not Now", home + QStringLiteral("/elsewhere/page.html"), true,
            [&] { manager->notNowButton()->click(); }, false },
        { "the site taken off the list", home + QStringLiteral("/site/third.html"), false, [&] { KELRemoteFilesSites::setAllowed(site, false); }, true },
        { "downloads off, the site allowed", home + QStringLiteral("/site/third.html"), false,
            [&] {
                KELRemoteFilesSites::setAllowed(site, true);
                kit::UserDefaults::standard().setValue(KELDownloadInternetFilesInLivePreviewKey, false);
                kit::NotificationCenter::defaultCenter().post(QStringLiteral("KELLivePreviewDownloadFilesChanged"));
            },
            false },
    };
    int round = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.answersTheBar)
            step.before();
        manager.reset();
        if (!step.answersTheBar)
            step.before();
        const int connectionsBefore = listener.connections;
        // An address of its own each time: a picture once loaded comes from the engine's cache.
        const QString picture = QStringLiteral("/other-%1.png").arg(++round);
        FakePreviewDocument other(step.page, QStringLiteral("<img src=\"%1%2\">").arg(base, picture.mid(1)));
        show(other);
        EXPECT_TRUE(waitUntil([&] { return refused(picture); }, 20000)) << [&] {
            QStringList seen;
            for (const auto& d : decided)
                seen << d.first.toString() + (d.second ? QStringLiteral(" refused") : QStringLiteral(" passed"));
            return seen.join(QLatin1Char(' ')).toStdString() + " shown: "
                + evaluate(*manager->webView()->page(), QStringLiteral("document.documentElement.outerHTML")).toString().toStdString();
        }();
        EXPECT_EQ(manager->remoteFilesBar()->isVisibleTo(manager->livePreviewView()), step.asks);
        EXPECT_EQ(listener.connections, connectionsBefore);
        EXPECT_FALSE(listener.requests.contains(picture));
    }
    manager.reset();
}

// A component window whose picture is a remote address that never ends (or a huge
// one): the program reads it off the window and stops at the cap with its message,
// and the preview never asks for it, for the web view would keep all it got. A
// picture that ends within the cap shows in the preview once it has been read.
TEST(HostileRemotePictureTest, AnEndlessRemotePictureNeverReachesTheComponentPreview)
{
    kit::UserDefaults::standard().resetForTesting();
    KELURLAsyncConnection::networkAccessManager().setProxy(QNetworkProxy::NoProxy);
    KELURLAsyncConnection::setMaximumBodySizeForTesting(4 * 1024 * 1024);
    KELRemoteResourceGate::shared().resetForTesting();
    StreamingServer server;
    KELComponentManager library({ KELComponentManager::componentsDirectory() });
    const auto component = library.componentWithName(QStringLiteral("Simple Image"));
    ASSERT_TRUE(component);
    QPointer<KELComponentController> controller = KELOpenComponentWindow(component);
    ASSERT_TRUE(controller);
    // The first window of the process shows before the web engine is up, its view after.
    waitUntil([&] {
        return controller->webView() || controller->window()->findChild<QLabel*>(QStringLiteral("componentPreviewUnavailable"));
    });
    auto* view = qobject_cast<QWebEngineView*>(controller->webView());
    if (!view)
        KELP_REQUIRE_OR_SKIP("webengine", "the component window has no web view here");
    auto* image = dynamic_cast<KELImageFileVariableController*>(
        kit::KeyValueObject::toObject(controller->rootController()->valueForKeyPath(QStringLiteral("image"))).get());
    ASSERT_TRUE(image);
    int loads = 0;
    QObject::connect(view, &QWebEngineView::loadFinished, view, [&loads](bool) { ++loads; });
    struct Case {
        const char* path;
        bool shown; // the preview asks for it
    };
    for (const Case& c : { Case { "/endless", false }, Case { "/picture.png", true } }) {
        SCOPED_TRACE(c.path);
        const QString url = server.url(c.path).toString();
        // The loads finished since the preview was first made with the address.
        std::optional<int> loadsWhenMade;
        const QMetaObject::Connection made = QObject::connect(controller, &KELComponentController::previewUpdated, view, [&] {
            if (!loadsWhenMade && controller->previewHtmlContent().contains(url))
                loadsWhenMade = loads;
        });
        image->setValue(QStringLiteral("selectedViewIndex"), 1);
        image->setValue(QStringLiteral("urlWithFetch"), url);
        // The preview had its chance: a page holding the address was loaded, and the
        // download of the picture ended.
        auto settled = [&] { return loadsWhenMade && loads > *loadsWhenMade && !image->isFetching() && !image->fetchIsPending(); };
        if (c.shown) {
            EXPECT_TRUE(waitUntil([&] { return server.webViewRequests(c.path) > 0; }, 60000));
            EXPECT_TRUE(image->pictureProblem().isEmpty()) << image->pictureProblem().toStdString();
        } else {
            EXPECT_TRUE(waitUntil([&] { return server.webViewRequests(c.path) > 0 || (settled() && !image->pictureProblem().isEmpty()); }, 60000));
            EXPECT_EQ(server.webViewRequests(c.path), 0) << "the preview read the endless picture";
            EXPECT_TRUE(image->pictureProblem().contains(QStringLiteral("larger than"))) << image->pictureProblem().toStdString();
        }
        QObject::disconnect(made);
    }
    controller->window()->setWindowModified(false);
    delete controller->window();
    KELURLAsyncConnection::setMaximumBodySizeForTesting(0);
    KELRemoteResourceGate::shared().resetForTesting();
}

} // namespace
