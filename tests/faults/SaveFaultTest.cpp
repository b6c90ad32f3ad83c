// Saving under faults: a kill at any moment, a full or read-only disk, a locked
// file, a file of another owner with its own permissions and attributes. The
// file holds its old or its new bytes, nothing else; nothing is left beside it;
// what it carried stays; the message names the cause.

#include "EditorProcess.h"
#include "TestRequirements.h"
#include "PrivateMounts.h"

#include <QStandardPaths>

#include <random>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>

using namespace faults;

namespace {

// The page opened, edited and its edit safe in a side file.
void openAndEdit(EditorProcess& editor, const QString& page, const QString& typed)
{
    ASSERT_TRUE(editor.start({page}));
    ASSERT_TRUE(editor.waitForKeyboardIn(page));
    ASSERT_TRUE(editor.type(typed));
}

// Sets or clears the immutable flag; false where the file system has none.
bool setImmutable(const QString& path, bool on)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

QByteArray attribute(const QString& path, const char* name)
{
    char value[1024];
    const ssize_t size = ::getxattr(QFile::encodeName(path).constData(), name, value, sizeof value);
    return size < 0 ? QByteArray() : QByteArray(value, int(size));
}

// A POSIX access list in the kernel's form: owner rw, user `uid` rw, group r,
// mask rw, others nothing.
QByteArray accessList(uid_t uid)
{
    struct Entry {
        quint16 tag, perm;
        quint32 id;
    };
    const Entry entries[] = {{0x01, 6, quint32(-1)}, {0x02, 6, quint32(uid)}, {0x04, 4, quint32(-1)},
                             {0x10, 6, quint32(-1)}, {0x20, 0, quint32(-1)}};
    QByteArray list;
    const quint32 version = 2;
    list.append(reinterpret_cast<const char*>(&version), 4);
    for (const Entry& e : entries) {
        list.append(reinterpret_cast<const char*>(&e.tag), 2);
        list.append(reinterpret_cast<const char*>(&e.perm), 2);
        list.append(reinterpret_cast<const char*>(&e.id), 4);
    }
    return list;
}

} // namespace

// A kill at any moment of a save: the file is whole, old or new; no temporary
// stays beside it; the next start shows the newest text that reached the disk
// (the saved file, or a save's temporary written whole).
TEST(SaveFaults, AKillAtAnyMomentOfASaveLeavesTheFileWholeAndNothingBeside)
{
    struct Run {
        std::optional<OnFolderEvent::Moment> moment; // none: after a random delay
        unsigned seed;
        bool atTheNote = false; // the moment is in the folder of the saves in progress, not the page's
    };
    // The last: the save's note goes, the file holds the save, and the side file,
    // older than the file, must not come back over it.
    QList<Run> runs = {{OnFolderEvent::Created, 0}, {OnFolderEvent::FirstWrite, 0},
                       {OnFolderEvent::Whole, 0}, {OnFolderEvent::RenamedInto, 0},
                       {OnFolderEvent::Removed, 0, true}};
    for (unsigned seed = 1; seed <= 5; ++seed)
        runs.append({std::nullopt, seed});
    // Large enough that writing it takes a while.
    const QByteArray old = QByteArray("<p>an old line of a long page, with some words in it</p>\n").repeated(150000);
    // The first words reach the side file; the rest only the save.
    const QByteArray kept = "NEW " + old;
    const QByteArray saved = "NEW MORE " + old;
    for (const Run& run : runs) {
        SCOPED_TRACE(run.moment ? OnFolderEvent::name(*run.moment) : "random");
        SCOPED_TRACE(run.atTheNote ? "the save's note" : "the page");
        SCOPED_TRACE(run.seed);
        EditorHome home;
        const QString page = home.files("page.html");
        ASSERT_TRUE(writeFile(page, old));
        bool precise = false;
        {
            EditorProcess editor(home);
            openAndEdit(editor, page, "NEW ");
            ASSERT_TRUE(editor.waitForSideFileHolding(page, "NEW "));
            ASSERT_TRUE(editor.type("MORE "));
            std::optional<OnFolderEvent> onEvent;
            std::optional<KillAfter> afterDelay;
            if (run.moment) {
                const QString notes = home.dataFolder() + "/Saves in Progress";
                ASSERT_TRUE(QDir().mkpath(notes));
                onEvent.emplace(OnFolderEvent::Kill, run.atTheNote ? notes : home.files(), *run.moment, editor.pid(),
                                OnFolderEvent::Options{.ignored = {"page.html"}, .size = qint64(saved.size())});
                precise = onEvent->precise();
            } else {
                std::mt19937 random(run.seed);
                afterDelay.emplace(editor.pid(), std::uniform_int_distribution<int>(0, 300000)(random));
            }
            editor.post("key", {{"keys", "Ctrl+S"}});
            if (run.moment) {
                editor.waitForExit(20000);
                EXPECT_TRUE(onEvent->fired()) << "the moment never came";
            } else {
                afterDelay->waitUntilSent();
            }
            if (editor.isRunning())
                editor.kill9();
        }
        const QByteArray bytes = readFile(page);
        EXPECT_TRUE(bytes == old || bytes == saved) << "the file holds " << bytes.size() << " bytes";
        if (precise) {
            EXPECT_EQ(bytes == saved, run.moment == OnFolderEvent::RenamedInto || run.atTheNote);
        }

        EditorProcess again(home);
        again.setAlertPolicy(EditorProcess::firstButton());
        ASSERT_TRUE(again.start());
        ASSERT_TRUE(again.waitForLaunch());
        ASSERT_TRUE(again.waitForDocument(page));
        const QByteArray text = again.text(page).toUtf8();
        if (bytes == saved)
            EXPECT_EQ(text, saved) << "older text came back over the saved file";
        else
            EXPECT_TRUE(text == saved || text == kept) << text.left(20).toStdString();
        if (precise && run.moment == OnFolderEvent::Whole) {
            EXPECT_EQ(text, saved) << "the save's whole temporary was not offered";
        }
        EXPECT_EQ(namesIn(home.files()), QStringList{"page.html"});
        QStringList named;
        for (const QJsonValue& d : again.state().value("documents").toArray())
            named << QFileInfo(d.toObject().value("sideFile").toString()).fileName();
        named.removeAll(QString());
        named.sort();
        EXPECT_EQ(namesIn(home.sideFileFolder()), named);
    }
}

// A save keeps what the file carried: its owner and group, its permissions, its
// extended attributes and access list. A file without write permission asks
// first, also when the saver may write anything.
TEST(SaveFaults, ASaveKeepsTheOwnerPermissionsAndAttributesOfTheFile)
{
    if (::geteuid() != 0)
        KELP_REQUIRE_OR_SKIP("root", "files of other owners need root to be made");
    struct Case {
        const char* name;
        uid_t uid;
        gid_t gid;
        mode_t mode;
        const char* attribute; // a user attribute, or none
        bool accessList;
    };
    const Case cases[] = {
        {"another owner, 0640", 65534, 65534, 0640, nullptr, false},
        {"another owner and group, 0660, an attribute", 1234, 4321, 0660, "user.origin", false},
        {"the saver's, 0600, an attribute", 0, 0, 0600, "user.kelp.test", false},
        {"an access list", 0, 0, 0640, nullptr, true},
        {"executable, 0755", 1234, 1234, 0755, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorHome home;
        ::chmod(QFile::encodeName(home.path()).constData(), 0755);
        const QString page = home.files("page.html");
        ASSERT_TRUE(writeFile(page, "<p>old</p>\n"));
        const QByteArray path = QFile::encodeName(page);
        ASSERT_EQ(::chown(path.constData(), c.uid, c.gid), 0);
        ASSERT_EQ(::chmod(path.constData(), c.mode), 0);
        if (c.attribute && ::setxattr(path.constData(), c.attribute, "kept", 4, 0) != 0)
            KELP_REQUIRE_OR_SKIP("attributes", std::string("no user attributes here: ") + std::strerror(errno));
        if (c.accessList) {
            const QByteArray list = accessList(1234);
            if (::setxattr(path.constData(), "system.posix_acl_access", list.constData(), size_t(list.size()), 0) != 0)
                KELP_REQUIRE_OR_SKIP("attributes", std::string("no access lists here: ") + std::strerror(errno));
        }
        struct stat before;
        ASSERT_EQ(::stat(path.constData(), &before), 0);
        const QByteArray listBefore = attribute(page, "system.posix_acl_access");

        EditorProcess editor(home);
        openAndEdit(editor, page, "new ");
        ASSERT_TRUE(editor.key("Ctrl+S"));
        ASSERT_TRUE(editor.waitForState([&](const QJsonObject&) { return !editor.document(page).value("edited").toBool(); }, 20000))
            << editor.alertTexts().toStdString();
        EXPECT_EQ(readFile(page), "new <p>old</p>\n");
        struct stat after;
        ASSERT_EQ(::stat(path.constData(), &after), 0);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_gid, before.st_gid);
        EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
        if (c.attribute) {
            EXPECT_EQ(attribute(page, c.attribute), "kept");
        }
        EXPECT_EQ(attribute(page, "system.posix_acl_access"), listBefore);
        EXPECT_EQ(namesIn(home.files()), QStringList{"page.html"});
    }
}

// A read-only file is replaced only when the user says so, and stays read-only.
TEST(SaveFaults, AReadOnlyFileAsksBeforeItIsReplaced)
{
    for (const QString answer : {"Cancel", "Overwrite"}) {
        SCOPED_TRACE(answer.toStdString());
        EditorHome home;
        const QString page = home.files("page.html");
        ASSERT_TRUE(writeFile(page, "<p>old</p>\n"));
        ASSERT_EQ(::chmod(QFile::encodeName(page).constData(), 0444), 0);
        EditorProcess editor(home);
        openAndEdit(editor, page, "new ");
        editor.post("key", {{"keys", "Ctrl+S"}});
        const std::optional<Alert> question = editor.waitForAlert(20000);
        ASSERT_TRUE(question) << "replaced without a question";
        EXPECT_TRUE(question->text().contains("page.html")) << question->text().toStdString();
        EXPECT_TRUE(question->text().contains("read-only", Qt::CaseInsensitive)) << question->text().toStdString();
        ASSERT_TRUE(question->buttons.contains(answer)) << question->buttons.join(", ").toStdString();
        ASSERT_TRUE(editor.answer(answer));
        if (answer == "Overwrite") {
            ASSERT_TRUE(editor.waitForState([&](const QJsonObject&) { return !editor.document(page).value("edited").toBool(); }));
            EXPECT_EQ(readFile(page), "new <p>old</p>\n");
        } else {
            // The answer is taken once no alert waits: the save has then gone its way.
            ASSERT_TRUE(editor.waitForState([](const QJsonObject& state) { return !state.value("alertWaiting").toBool(); }));
            EXPECT_TRUE(editor.document(page).value("edited").toBool());
            EXPECT_EQ(readFile(page), "<p>old</p>\n");
        }
        QFileInfo info(page);
        EXPECT_EQ(info.permissions() & (QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther), QFile::Permissions());
        EXPECT_EQ(namesIn(home.files()), QStringList{"page.html"});
    }
}

// A locked (immutable) file is not replaced; the message says it is locked.
TEST(SaveFaults, ALockedFileIsNotReplacedAndTheMessageSaysWhy)
{
    EditorHome home;
    const QString page = home.files("page.html");
    ASSERT_TRUE(writeFile(page, "<p>old</p>\n"));
    if (!setImmutable(page, true))
        KELP_REQUIRE_OR_SKIP("immutable", std::string("no immutable flag here (or not allowed): ") + std::strerror(errno));
    auto unlock = qScopeGuard([&] { setImmutable(page, false); });
    EditorProcess editor(home);
    editor.setAlertPolicy([](const Alert& alert) -> std::optional<QString> {
        // The read-only question (a locked file cannot be written either) goes on to the save.
        if (alert.buttons.contains("Overwrite"))
            return QStringLiteral("Overwrite");
        return std::nullopt;
    });
    openAndEdit(editor, page, "new ");
    editor.post("key", {{"keys", "Ctrl+S"}});
    const std::optional<Alert> message = editor.waitForAlert(20000);
    ASSERT_TRUE(message) << editor.alertTexts().toStdString();
    EXPECT_TRUE(message->text().contains("page.html")) << message->text().toStdString();
    EXPECT_TRUE(message->text().contains("locked", Qt::CaseInsensitive)) << message->text().toStdString();
    editor.answer(message->buttons.value(0, "OK"));
    EXPECT_EQ(readFile(page), "<p>old</p>\n");
    EXPECT_TRUE(editor.document(page).value("edited").toBool());
    EXPECT_EQ(namesIn(home.files()), QStringList{"page.html"});
}

// A full disk and a read-only disk: the file keeps its bytes, nothing is left
// beside it, the edit stays, and the message names the cause.
TEST(SaveFaults, AFullOrReadOnlyDiskKeepsTheFileAndSaysWhy)
{
    KELP_RUN_WITH_PRIVATE_MOUNTS();
    struct Case {
        const char* name;
        bool readOnly;
        QStringList words; // one of them names the cause
    };
    for (const Case& c : {Case{"full", false, {"space", "full"}}, Case{"read-only", true, {"read-only"}}}) {
        SCOPED_TRACE(c.name);
        EditorHome home;
        testsupport::SmallDisk disk(home.files("disk"), 512);
        ASSERT_TRUE(disk.isMounted());
        const QString page = disk.filePath("page.html");
        const QByteArray old = QByteArray("<p>old</p>\n").repeated(2000);
        ASSERT_TRUE(writeFile(page, old));
        if (c.readOnly)
            ASSERT_TRUE(disk.makeReadOnly());
        else
            ASSERT_FALSE(disk.fill().isEmpty());
        const QStringList before = namesIn(home.files("disk"));
        EditorProcess editor(home);
        editor.setAlertPolicy([](const Alert& alert) -> std::optional<QString> {
            if (alert.buttons.contains("Overwrite"))
                return QStringLiteral("Overwrite");
            return std::nullopt;
        });
        openAndEdit(editor, page, QString(3000, QLatin1Char('x')));
        editor.post("key", {{"keys", "Ctrl+S"}});
        const std::optional<Alert> message = editor.waitForAlert(20000);
        ASSERT_TRUE(message) << "no message";
        bool named = false;
        for (const QString& word : c.words)
            named = named || message->text().contains(word, Qt::CaseInsensitive);
        EXPECT_TRUE(named) << message->text().toStdString();
        editor.answer(message->buttons.value(0, "OK"));
        EXPECT_EQ(readFile(page), old);
        EXPECT_TRUE(editor.document(page).value("edited").toBool());
        EXPECT_EQ(namesIn(home.files("disk")), before);
    }
}

// Saves by a user other than root of files it may write but does not own (root's,
// another user's) in a folder it may write to: the file keeps its owner, group and
// mode, holds the new text, and nothing is left beside it. One it may not write
// is replaced only when the user says so, and the question says whose it becomes.
TEST(SaveFaults, ASaveByAnotherUserKeepsTheOwnerOfTheFile)
{
    if (::geteuid() != 0)
        KELP_REQUIRE_OR_SKIP("root", "files of other owners need root to be made");
    constexpr uid_t Saver = 65534;
    constexpr gid_t SaverGroup = 65534;
    struct Case {
        const char* name;
        uid_t uid;
        gid_t gid;
        mode_t mode;
        bool asked; // the file is not the saver's to write
    };
    const Case cases[] = {
        {"root's, open to all", 0, 0, 0666, false},
        {"another user's, open to all", 1234, 4321, 0646, false},
        {"root's, read-only to others", 0, 0, 0644, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorHome home;
        const QString page = home.files("page.html");
        ASSERT_TRUE(writeFile(page, "<p>old</p>\n"));
        ASSERT_TRUE(home.giveTo(Saver, SaverGroup));
        ASSERT_EQ(::chmod(QFile::encodeName(home.path()).constData(), 0755), 0);
        const QByteArray path = QFile::encodeName(page);
        ASSERT_EQ(::chown(path.constData(), c.uid, c.gid), 0);
        ASSERT_EQ(::chmod(path.constData(), c.mode), 0);
        EditorProcess editor(home);
        editor.runAs(Saver, SaverGroup);
        openAndEdit(editor, page, "new ");
        editor.post("key", {{"keys", "Ctrl+S"}});
        if (c.asked) {
            const std::optional<Alert> question = editor.waitForAlert(20000);
            ASSERT_TRUE(question) << "replaced without a question";
            EXPECT_TRUE(question->text().contains("belongs to you instead of")) << question->text().toStdString();
            ASSERT_TRUE(editor.answer("Cancel"));
            ASSERT_TRUE(editor.waitForState([](const QJsonObject& state) { return !state.value("alertWaiting").toBool(); }));
            EXPECT_EQ(readFile(page), "<p>old</p>\n");
        } else {
            ASSERT_TRUE(editor.waitForState([&](const QJsonObject&) { return !editor.document(page).value("edited").toBool(); }, 20000))
                << editor.alertTexts().toStdString();
            EXPECT_EQ(readFile(page), "new <p>old</p>\n");
        }
        struct stat after;
        ASSERT_EQ(::stat(path.constData(), &after), 0);
        EXPECT_EQ(after.st_uid, c.uid);
        EXPECT_EQ(after.st_gid, c.gid);
        EXPECT_EQ(after.st_mode & 07777, c.mode);
        EXPECT_EQ(namesIn(home.files()), QStringList{"page.html"});
    }
}
