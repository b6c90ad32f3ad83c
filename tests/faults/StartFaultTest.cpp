// Faults around starting: two starts at the same moment, a socket another user
// could listen on, broken settings, a store held by another program, and what
// the windows of the last session bring back.

#include "EditorProcess.h"
#include "TestRequirements.h"
#include "SqliteLockHolder.h"
#include "VirtualDisplay.h"

#include <QDirIterator>

#include <grp.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>

using namespace faults;

namespace {

QJsonArray documentWindows(const QJsonObject& state)
{
    QJsonArray windows;
    for (const QJsonValue& w : state.value("windows").toArray()) {
        const QString kind = w.toObject().value("kind").toString();
        if (w.toObject().value("visible").toBool()
            && (kind == "StandaloneDocumentController" || kind == "ProjectDocumentController"))
            windows << w;
    }
    return windows;
}

} // namespace

// Two starts in the same instant: one becomes the instance, the other hands its
// file over and ends; after a crash each file's unsaved text is back.
TEST(StartFaults, TwoStartsAtOnceBecomeOneInstance)
{
    EditorHome home;
    const QString first = home.files("first.html");
    const QString second = home.files("second.html");
    ASSERT_TRUE(writeFile(first, "<p>first</p>\n"));
    ASSERT_TRUE(writeFile(second, "<p>second</p>\n"));
    EditorProcess a(home, "a");
    EditorProcess b(home, "b");
    a.launch({first});
    b.launch({second});
    // The one that keeps running holds both files; the other has ended, handing over.
    // Either may win the race, so neither is asked to listen before one has ended.
    EditorProcess* instance = nullptr;
    QDeadlineTimer deadline(Deadline);
    while (!deadline.hasExpired() && (a.isRunning() == b.isRunning())) {
        a.pump(20);
        b.pump(20);
    }
    ASSERT_NE(a.isRunning(), b.isRunning()) << "both starts run as the instance: " << a.log().toStdString() << "\n---\n" << b.log().toStdString();
    EditorProcess& other = a.isRunning() ? b : a;
    instance = a.isRunning() ? &a : &b;
    EXPECT_EQ(other.waitForExit(), 0) << other.log().toStdString();
    ASSERT_TRUE(instance->connectToHook());
    ASSERT_TRUE(instance->waitForLaunch());
    ASSERT_TRUE(instance->waitForDocument(first));
    ASSERT_TRUE(instance->waitForDocument(second));
    for (const QString& page : {first, second}) {
        ASSERT_TRUE(instance->open({page}));
        ASSERT_TRUE(instance->waitForKeyboardIn(page));
        ASSERT_TRUE(instance->type("typed in " + QFileInfo(page).fileName() + " "));
    }
    for (const QString& page : {first, second})
        ASSERT_TRUE(instance->waitForSideFileHolding(page, "typed in " + QFileInfo(page).fileName().toUtf8()));
    instance->kill9();

    EditorProcess again(home, "again");
    again.setAlertPolicy(EditorProcess::firstButton());
    ASSERT_TRUE(again.start());
    ASSERT_TRUE(again.waitForLaunch());
    for (const QString& page : {first, second}) {
        ASSERT_TRUE(again.waitForDocument(page));
        EXPECT_TRUE(again.document(page).value("text").toString().startsWith("typed in " + QFileInfo(page).fileName()))
            << again.document(page).value("text").toString().toStdString();
    }
}

namespace {
// A listener of another user at a path, in a child process: answers "ok" to what
// it is sent and reports through a pipe whether anything came.
struct ForeignListener {
    pid_t pid = 0;
    int report = -1;
    bool listening = false;

    ForeignListener(const QString& path, uid_t uid, gid_t gid)
    {
        int ready[2];
        if (::pipe(ready) != 0)
            return;
        int reported[2];
        if (::pipe(reported) != 0)
            return;
        pid = ::fork();
        if (pid == 0) {
            ::close(ready[0]);
            ::close(reported[0]);
            if (::setgid(gid) != 0 || ::setuid(uid) != 0)
                ::_exit(2);
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address {};
            address.sun_family = AF_UNIX;
            const QByteArray name = QFile::encodeName(path);
            std::memcpy(address.sun_path, name.constData(), size_t(qMin<qsizetype>(name.size(), sizeof address.sun_path - 1)));
            if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0)
                ::_exit(3);
            char byte = 1;
            if (::write(ready[1], &byte, 1) != 1)
                ::_exit(4);
            const int client = ::accept(fd, nullptr, nullptr);
            if (client >= 0) {
                char buffer[4096];
                const ssize_t got = ::read(client, buffer, sizeof buffer);
                if (::write(client, "ok", 2) != 2) { }
                byte = got > 0 ? 'R' : 'C';
                if (::write(reported[1], &byte, 1) != 1) { }
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(reported[1]);
        report = reported[0];
        char byte = 0;
        listening = pid > 0 && ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
    }
    ~ForeignListener()
    {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (report >= 0)
            ::close(report);
    }
    // Whether a request reached it (after the listener was given time by its caller).
    bool heardSomething() const
    {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(report, &set);
        timeval none {};
        return ::select(report + 1, &set, nullptr, nullptr, &none) > 0;
    }
};

// The folders a start without a runtime folder could use for its socket, with
// the sockets in them: none may be open to other users.
QStringList socketsIn(const QString& folder)
{
    QStringList sockets;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat info;
        if (::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISSOCK(info.st_mode))
            sockets << path;
    }
    return sockets;
}
} // namespace

// Without a runtime folder the instance socket lives in a folder only the user
// owns; a listener of another user in the shared temporary folder hears nothing.
TEST(StartFaults, TheInstanceSocketIsPrivate)
{
    if (::geteuid() != 0)
        KELP_REQUIRE_OR_SKIP("root", "a listener of another user needs root to be made");
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody)
        KELP_REQUIRE_OR_SKIP("unprivileged", "no user nobody");
    EditorHome home;
    home.runtimeFolder.clear();
    const QString shared = home.path("tmp");
    // A temporary folder as the machine's: every user may reach it and write to it.
    ASSERT_EQ(::chmod(QFile::encodeName(home.path()).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    const QString page = home.files("page.html");
    ASSERT_TRUE(writeFile(page, "<p>page</p>\n"));

    // Another user listens where a start used to look in the shared folder.
    ForeignListener foreign(shared + QStringLiteral("/kelp-studio-%1-headless").arg(::getuid()), nobody->pw_uid, nobody->pw_gid);
    ASSERT_TRUE(foreign.listening);

    EditorProcess editor(home);
    ASSERT_TRUE(editor.start({page})) << "the start handed its file to another user's program";
    ASSERT_TRUE(editor.waitForDocument(page));
    EXPECT_FALSE(foreign.heardSomething());
    const QStringList sockets = socketsIn(shared);
    EXPECT_FALSE(sockets.isEmpty());
    for (const QString& socket : sockets) {
        if (socket == shared + QStringLiteral("/kelp-studio-%1-headless").arg(::getuid()))
            continue; // the other user's
        struct stat folder;
        ASSERT_EQ(::lstat(QFile::encodeName(QFileInfo(socket).absolutePath()).constData(), &folder), 0);
        EXPECT_TRUE(S_ISDIR(folder.st_mode)) << socket.toStdString();
        EXPECT_EQ(folder.st_uid, ::getuid()) << socket.toStdString();
        EXPECT_EQ(folder.st_mode & 0777, 0700u) << socket.toStdString();
    }

    // A second start of the same user finds the instance there.
    const QString other = home.files("other.html");
    ASSERT_TRUE(writeFile(other, "<p>other</p>\n"));
    EditorProcess second(home, "second");
    second.launch({other});
    EXPECT_EQ(second.waitForExit(), 0);
    EXPECT_TRUE(editor.waitForDocument(other));
    EXPECT_FALSE(foreign.heardSomething());
}

// A settings file broken or replaced by a folder: the user is told which file and
// what was done, nothing of it is lost, and an earlier copy kept aside stays.
TEST(StartFaults, BrokenSettingsAreKeptAsideAndTheUserIsTold)
{
    struct Case {
        const char* name;
        bool folder;
    };
    for (const Case& c : {Case{"damaged file", false}, Case{"folder in its place", true}}) {
        SCOPED_TRACE(c.name);
        EditorHome home;
        const QString settings = home.settingsFile();
        ASSERT_TRUE(QFile::remove(settings));
        // A copy kept aside by an earlier start.
        ASSERT_TRUE(writeFile(settings + ".corrupt", "the earlier damaged settings"));
        if (c.folder) {
            ASSERT_TRUE(QDir().mkpath(settings));
            ASSERT_TRUE(writeFile(settings + "/note.txt", "something the user keeps"));
        } else {
            ASSERT_TRUE(writeFile(settings, "<?xml version=\"1.0\"?><plist><dict><key>KELFilePrefs.x</key><stri"));
        }
        EditorProcess editor(home);
        // The licence comes up again (its answer was in the settings).
        editor.setAlertPolicy([](const Alert& alert) -> std::optional<QString> {
            if (alert.buttons.contains("Agree"))
                return QStringLiteral("Agree");
            return std::nullopt;
        });
        ASSERT_TRUE(editor.start());
        const std::optional<Alert> told = editor.waitForAlert(20000);
        ASSERT_TRUE(told) << "nothing said about the settings: " << editor.log().toStdString();
        EXPECT_TRUE(told->text().contains(settings)) << told->text().toStdString();
        ASSERT_TRUE(editor.answer(told->buttons.value(0, "OK")));
        ASSERT_TRUE(editor.waitForLaunch());
        EXPECT_EQ(readFile(settings + ".corrupt"), "the earlier damaged settings");
        // What was there is kept somewhere in the folder, whole.
        bool kept = false;
        QDirIterator it(home.settingsFolder(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QByteArray bytes = readFile(it.next());
            kept = kept || (c.folder ? bytes == "something the user keeps" : bytes.endsWith("<stri"));
        }
        EXPECT_TRUE(kept) << namesIn(home.settingsFolder()).join(", ").toStdString();
        // Settings work again: the licence answered now is remembered at the next start.
        editor.post("command", {{"action", "terminate:"}});
        EXPECT_EQ(editor.waitForExit(), 0);
        EditorProcess again(home, "again");
        ASSERT_TRUE(again.start());
        EXPECT_TRUE(again.waitForLaunch());
        EXPECT_TRUE(again.alerts().isEmpty()) << again.alertTexts().toStdString();
    }
}

// The code clips store locked by another program: the start goes on, and no clip
// is lost once the other program lets go.
TEST(StartFaults, ALockedClipsStoreLosesNoClip)
{
    EditorHome home;
    const QString store = home.dataFolder() + "/CodeClips.sqlite3";
    ASSERT_TRUE(QDir().mkpath(home.dataFolder()));
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(store).constData(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                  "CREATE TABLE clip_group(id INTEGER PRIMARY KEY, group_name TEXT,"
                  " is_default INTEGER NOT NULL DEFAULT 0, sort_order INTEGER NOT NULL DEFAULT 0);"
                  "CREATE TABLE clip(id INTEGER PRIMARY KEY,"
                  " group_id INTEGER NOT NULL REFERENCES clip_group(id) ON DELETE CASCADE,"
                  " name TEXT, completion_name TEXT, content TEXT,"
                  " command INTEGER NOT NULL DEFAULT -1, sort_order INTEGER NOT NULL DEFAULT 0);"
                  "CREATE INDEX clip_by_group ON clip(group_id);"
                  "PRAGMA user_version = 1;"
                  "INSERT INTO clip_group(id, group_name, is_default) VALUES (1, 'Mine', 1);"
                  "INSERT INTO clip(group_id, name, content) VALUES (1, 'Footer', '<footer>mine</footer>');",
                  nullptr, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close(db);
    auto clips = [&store] {
        sqlite3* reader = nullptr;
        QStringList names;
        if (sqlite3_open(QFile::encodeName(store).constData(), &reader) == SQLITE_OK) {
            sqlite3_stmt* statement = nullptr;
            if (sqlite3_prepare_v2(reader, "SELECT name FROM clip", -1, &statement, nullptr) == SQLITE_OK)
                while (sqlite3_step(statement) == SQLITE_ROW)
                    names << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
            sqlite3_finalize(statement);
        }
        sqlite3_close(reader);
        return names;
    };
    {
        testsupport::SqliteLockHolder holder(store);
        ASSERT_TRUE(holder.isLocked());
        EditorProcess editor(home);
        editor.setAlertPolicy(EditorProcess::firstButton());
        ASSERT_TRUE(editor.start());
        ASSERT_TRUE(editor.waitForLaunch());
        EXPECT_EQ(holder.letGo(), 0);
        editor.post("command", {{"action", "terminate:"}});
        EXPECT_EQ(editor.waitForExit(), 0);
    }
    EXPECT_EQ(clips(), QStringList{"Footer"});
    EditorProcess again(home, "again");
    again.setAlertPolicy(EditorProcess::firstButton());
    ASSERT_TRUE(again.start());
    ASSERT_TRUE(again.waitForLaunch());
    again.post("command", {{"action", "terminate:"}});
    EXPECT_EQ(again.waitForExit(), 0);
    EXPECT_EQ(clips(), QStringList{"Footer"});
}

// Ctrl+digit while the clips' file is held by another program since start-up:
// the clips are not read yet, and the key says so instead of doing nothing;
// once the other program lets go, it inserts its clip.
TEST(StartFaults, CtrlDigitSaysTheClipsAreHeldByAnotherProgram)
{
    EditorHome home;
    const QString store = home.dataFolder() + "/CodeClips.sqlite3";
    ASSERT_TRUE(QDir().mkpath(home.dataFolder()));
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(store).constData(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                  "CREATE TABLE clip_group(id INTEGER PRIMARY KEY, group_name TEXT,"
                  " is_default INTEGER NOT NULL DEFAULT 0, sort_order INTEGER NOT NULL DEFAULT 0);"
                  "CREATE TABLE clip(id INTEGER PRIMARY KEY,"
                  " group_id INTEGER NOT NULL REFERENCES clip_group(id) ON DELETE CASCADE,"
                  " name TEXT, completion_name TEXT, content TEXT,"
                  " command INTEGER NOT NULL DEFAULT -1, sort_order INTEGER NOT NULL DEFAULT 0);"
                  "CREATE INDEX clip_by_group ON clip(group_id);"
                  "PRAGMA user_version = 1;"
                  "INSERT INTO clip_group(id, group_name, is_default) VALUES (1, 'Mine', 1);"
                  "INSERT INTO clip(group_id, name, content, command) VALUES (1, 'Footer', '<footer>mine</footer>', 1);",
                  nullptr, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close(db);
    const QString page = home.files("page.html");
    ASSERT_TRUE(writeFile(page, "<p>page</p>\n"));
    auto holder = std::make_unique<testsupport::SqliteLockHolder>(store);
    ASSERT_TRUE(holder->isLocked());
    EditorProcess editor(home);
    ASSERT_TRUE(editor.start({page}));
    ASSERT_TRUE(editor.waitForKeyboardIn(page));
    editor.post("key", {{"keys", "Ctrl+1"}});
    const std::optional<Alert> told = editor.waitForAlert(20000);
    ASSERT_TRUE(told) << "Ctrl+1 did nothing, with no word";
    EXPECT_TRUE(told->text().contains("in use by another program")) << told->text().toStdString();
    ASSERT_TRUE(editor.answer(told->buttons.value(0, "OK")));
    ASSERT_TRUE(editor.waitForState([](const QJsonObject& state) { return !state.value("alertWaiting").toBool(); }));
    EXPECT_EQ(editor.text(page), "<p>page</p>\n");

    EXPECT_EQ(holder->letGo(), 0);
    holder.reset();
    // The clips are read once the file is free; until then the key keeps saying so.
    editor.setAlertPolicy(EditorProcess::firstButton());
    EXPECT_TRUE(editor.waitForState([&](const QJsonObject&) {
        if (editor.text(page).contains("<footer>mine</footer>"))
            return true;
        editor.key("Ctrl+1");
        return false;
    }));
}

// With no new document at start and nothing to restore, the empty window shown
// goes as soon as a file or a folder opens.
TEST(StartFaults, TheEmptyWindowGoesWhenSomethingOpens)
{
    for (const bool folder : {false, true}) {
        SCOPED_TRACE(folder ? "a folder" : "a file");
        EditorHome home;
        const QString page = home.files("site/page.html");
        ASSERT_TRUE(writeFile(page, "<p>page</p>\n"));
        EditorProcess editor(home);
        ASSERT_TRUE(editor.start());
        ASSERT_TRUE(editor.waitForState([](const QJsonObject& s) { return s.value("placeholderVisible").toBool(); }));
        EditorProcess second(home, "second");
        second.launch({folder ? home.files("site") : page});
        EXPECT_EQ(second.waitForExit(), 0);
        ASSERT_TRUE(editor.waitForState([](const QJsonObject& s) { return documentWindows(s).size() == 1; }));
        EXPECT_TRUE(editor.waitForState([](const QJsonObject& s) { return !s.value("placeholderVisible").toBool(); }, 10000));
    }
}

// A question asked while the editor starts, before any window of it is up, stands
// over the window the editor shows (transient for it, once it is on the screen), not
// alone in the middle of the screen; the file then opens in a window of its own.
TEST(StartFaults, AQuestionAtStartStandsOverAWindowShownFirst)
{
    struct Case {
        const char* name;
        QStringList files; // under the home's files folder
    };
    const Case cases[] = {
        {"a file of an unknown type", {"notes.unknownext"}},
        {"a page and a file of an unknown type", {"page.html", "notes.unknownext"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorHome home;
        QStringList paths;
        for (const QString& name : c.files) {
            paths << home.files(name);
            ASSERT_TRUE(writeFile(paths.last(), "<p>text</p>\n"));
        }
        EditorProcess editor(home);
        ASSERT_TRUE(editor.start(paths));
        const std::optional<Alert> asked = editor.waitForAlert();
        ASSERT_TRUE(asked) << editor.log().toStdString();
        EXPECT_TRUE(asked->text().contains("does not have a file extension")) << asked->text().toStdString();
        EXPECT_EQ(asked->window, "Kelp Studio");
        EXPECT_TRUE(asked->windowShown);
        EXPECT_GE(asked->windowsShown, 1);
        ASSERT_TRUE(editor.answer("Open as Text"));
        ASSERT_TRUE(editor.waitForLaunch());
        for (const QString& path : std::as_const(paths))
            EXPECT_TRUE(editor.waitForDocument(path)) << path.toStdString();
        EXPECT_TRUE(editor.waitForState([](const QJsonObject& s) { return !s.value("placeholderVisible").toBool(); }));
        editor.setAlertPolicy(EditorProcess::firstButton());
        editor.post("command", {{"action", "terminate:"}});
        EXPECT_EQ(editor.waitForExit(), 0);
    }
}

// An untitled document answered "Don't Save" at quit does not come back.
TEST(StartFaults, AnUntitledDocumentNotSavedAtQuitStaysGone)
{
    EditorHome home;
    {
        EditorProcess editor(home);
        ASSERT_TRUE(editor.start());
        ASSERT_TRUE(editor.command("newDocument:"));
        ASSERT_TRUE(editor.waitForKeyboardIn("Untitled"));
        ASSERT_TRUE(editor.type("scratch"));
        ASSERT_TRUE(editor.waitForSideFileHolding("Untitled", "scratch"));
        editor.post("command", {{"action", "terminate:"}});
        const std::optional<Alert> question = editor.waitForAlert();
        ASSERT_TRUE(question);
        ASSERT_TRUE(question->buttons.contains("Don't Save")) << question->buttons.join(", ").toStdString();
        ASSERT_TRUE(editor.answer("Don't Save"));
        EXPECT_EQ(editor.waitForExit(), 0);
    }
    EditorProcess again(home);
    ASSERT_TRUE(again.start());
    ASSERT_TRUE(again.waitForLaunch());
    const QJsonObject state = again.state();
    EXPECT_TRUE(state.value("documents").toArray().isEmpty()) << QJsonDocument(state).toJson().toStdString();
    EXPECT_TRUE(documentWindows(state).isEmpty()) << QJsonDocument(state).toJson().toStdString();
}

// After a restart the caret is where it was and the text has the keyboard, in a
// window of its own and in a project's window.
TEST(StartFaults, TheCaretAndTheKeyboardComeBackAfterARestart)
{
    for (const bool project : {false, true}) {
        SCOPED_TRACE(project ? "project window" : "own window");
        EditorHome home;
        const QString page = home.files("site/page.html");
        QByteArray lines;
        for (int i = 1; i <= 200; ++i)
            lines += "<p>line " + QByteArray::number(i) + "</p>\n";
        ASSERT_TRUE(writeFile(page, lines));
        QJsonArray selection;
        {
            EditorProcess editor(home);
            ASSERT_TRUE(editor.start(project ? QStringList{home.files("site"), page} : QStringList{page}));
            ASSERT_TRUE(editor.waitForKeyboardIn(page));
            for (int i = 0; i < 120; ++i)
                ASSERT_TRUE(editor.key("Down"));
            ASSERT_TRUE(editor.key("End"));
            selection = editor.document(page).value("selection").toArray();
            ASSERT_GT(selection[0].toInt(), 1000);
            editor.post("command", {{"action", "terminate:"}});
            EXPECT_EQ(editor.waitForExit(), 0);
        }
        EditorProcess again(home);
        ASSERT_TRUE(again.start());
        ASSERT_TRUE(again.waitForDocument(page));
        EXPECT_TRUE(again.waitForKeyboardIn(page, 10000))
            << "the keyboard is in " << again.state().value("focus").toString().toStdString();
        EXPECT_EQ(again.document(page).value("selection").toArray(), selection);
    }
}

// One instance per user and home: a second start hands its file to the running
// instance however the display is written (":N.0", "unix:N" for ":N").
TEST(StartFaults, ASecondStartHandsOffWhateverItsDisplayIsCalled)
{
    testsupport::VirtualDisplay display;
    if (!display.isRunning())
        KELP_REQUIRE_OR_SKIP("x11", display.problem());
    EditorHome home;
    EditorProcess editor(home);
    ASSERT_TRUE(editor.start({}, onDisplay(display.name()))) << editor.log().toStdString();
    ASSERT_TRUE(editor.waitForLaunch());
    int n = 0;
    for (const QString& spelling : {display.name() + ".0", "unix" + display.name(), display.name()}) {
        SCOPED_TRACE(spelling.toStdString());
        const QString page = home.files(QStringLiteral("page%1.html").arg(++n));
        ASSERT_TRUE(writeFile(page, "<p>page</p>\n"));
        EditorProcess second(home, QStringLiteral("second%1").arg(n));
        second.launch({page}, onDisplay(spelling));
        EXPECT_EQ(second.waitForExit(), 0) << "it runs on its own: " << second.log().toStdString();
        EXPECT_TRUE(editor.waitForDocument(page));
    }
}

// A start on another display cannot show the running instance's windows: it
// runs, with windows of its own, and leaves the first's unsaved text alone;
// after both are killed, the next start brings back what each had typed.
TEST(StartFaults, AStartOnAnotherDisplayLeavesTheFirstsUnsavedTextAlone)
{
    testsupport::VirtualDisplay display;
    if (!display.isRunning())
        KELP_REQUIRE_OR_SKIP("x11", display.problem());
    EditorHome home;
    const QString first = home.files("first.html");
    const QString second = home.files("second.html");
    const QString earlier = home.files("earlier.html");
    ASSERT_TRUE(writeFile(first, "<p>first</p>\n"));
    ASSERT_TRUE(writeFile(second, "<p>second</p>\n"));
    ASSERT_TRUE(writeFile(earlier, "<p>earlier</p>\n"));
    {
        // Unsaved text left by a crash, which the first start brings back.
        EditorProcess crashed(home, "crashed");
        ASSERT_TRUE(crashed.start({earlier}));
        ASSERT_TRUE(crashed.waitForKeyboardIn(earlier));
        ASSERT_TRUE(crashed.type("typed earlier "));
        ASSERT_TRUE(crashed.waitForSideFileHolding(earlier, "typed earlier"));
        crashed.kill9();
    }
    EditorProcess a(home, "a");
    a.setAlertPolicy(EditorProcess::firstButton());
    ASSERT_TRUE(a.start({first}));
    ASSERT_TRUE(a.waitForDocument(earlier));
    ASSERT_TRUE(a.open({first}));
    ASSERT_TRUE(a.waitForKeyboardIn(first));
    ASSERT_TRUE(a.type("typed in first "));
    ASSERT_TRUE(a.waitForSideFileHolding(first, "typed in first"));

    EditorProcess b(home, "b");
    b.setAlertPolicy(EditorProcess::firstButton());
    ASSERT_TRUE(b.start({second}, onDisplay(display.name()))) << b.log().toStdString();
    ASSERT_TRUE(b.waitForLaunch());
    ASSERT_TRUE(b.waitForDocument(second));
    EXPECT_TRUE(b.document(first).isEmpty()) << "the first's document was opened on the other display";
    EXPECT_TRUE(b.document(earlier).isEmpty()) << "unsaved text the first brought back was opened again";
    ASSERT_TRUE(b.waitForKeyboardIn(second)) << "the keyboard is in " << b.state().value("focus").toString().toStdString();
    ASSERT_TRUE(b.type("typed in second "));
    ASSERT_TRUE(b.waitForState([&](const QJsonObject&) {
        const QString side = b.document(second).value("sideFile").toString();
        return !side.isEmpty() && readFile(side).contains("typed in second");
    }));
    // The first goes on keeping its text.
    ASSERT_TRUE(a.type("more "));
    ASSERT_TRUE(a.waitForSideFileHolding(first, "typed in first more"));
    a.kill9();
    b.kill9();

    EditorProcess again(home, "again");
    again.setAlertPolicy(EditorProcess::firstButton());
    ASSERT_TRUE(again.start());
    ASSERT_TRUE(again.waitForLaunch());
    ASSERT_TRUE(again.waitForDocument(first));
    EXPECT_TRUE(again.text(first).startsWith("typed in first more")) << again.text(first).toStdString();
    ASSERT_TRUE(again.waitForDocument(earlier));
    EXPECT_TRUE(again.text(earlier).startsWith("typed earlier")) << again.text(earlier).toStdString();
    ASSERT_TRUE(again.waitForDocument(second));
    EXPECT_TRUE(again.text(second).startsWith("typed in second")) << again.text(second).toStdString();
}

// A component window keeps its preview in the editor's own temporary folder; killed
// with the window open, the editor leaves that folder, and the next start removes it.
TEST(StartFaults, TemporaryFoldersOfAKilledRunGoAtTheNextStart)
{
    EditorHome home;
    const QString page = home.files("page.html");
    ASSERT_TRUE(writeFile(page, "<html><head><title>t</title></head><body><p>page</p></body></html>\n"));
    const QString tmp = home.path("tmp");
    auto componentFolders = [&tmp] {
        QStringList found;
        for (const QString& own : QDir(tmp).entryList({"kelp-studio-*"}, QDir::Dirs | QDir::NoDotAndDotDot))
            for (const QString& inner : QDir(tmp + "/" + own).entryList({"Component *"}, QDir::Dirs | QDir::NoDotAndDotDot))
                found << own + "/" + inner;
        return found;
    };
    QStringList left;
    {
        EditorProcess editor(home);
        ASSERT_TRUE(editor.start({page}));
        ASSERT_TRUE(editor.waitForDocument(page));
        ASSERT_TRUE(editor.command("showInsertLinkPanel:"));
        ASSERT_TRUE(editor.waitForState([](const QJsonObject& s) {
            for (const QJsonValue& w : s.value("windows").toArray())
                if (w.toObject().value("title").toString().startsWith("Simple Link") && w.toObject().value("visible").toBool())
                    return true;
            return false;
        }));
        left = componentFolders();
        // Both folders of the window, inside the editor's own folder and nowhere else.
        ASSERT_EQ(left.size(), 2) << namesIn(tmp).join(", ").toStdString();
        EXPECT_TRUE(QDir(tmp).entryList({"Component *"}, QDir::Dirs).isEmpty());
        editor.kill9();
    }
    ASSERT_EQ(componentFolders(), left);
    EditorProcess again(home, "again");
    ASSERT_TRUE(again.start());
    const QString killedRun = left.first().section('/', 0, 0);
    QDeadlineTimer deadline(Deadline);
    while (QFileInfo::exists(tmp + "/" + killedRun) && !deadline.hasExpired())
        again.pump(50);
    EXPECT_FALSE(QFileInfo::exists(tmp + "/" + killedRun)) << namesIn(tmp).join(", ").toStdString();
}
