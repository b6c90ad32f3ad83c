#include "kit/Log.h"
#include "kit/PropertyList.h"
#include "kit/UserDefaults.h"
#include "SeededRandom.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSize>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class UserDefaultsTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("defaults.plist")); }
};

} // namespace

TEST_F(UserDefaultsTest, PersistentValuesWinOverRegisteredOnes)
{
    kit::UserDefaults d(path());
    d.registerDefaults({{QStringLiteral("KELWordWrap"), true}, {QStringLiteral("Default File Extension"), QStringLiteral("html")}});
    EXPECT_TRUE(d.boolValue(QStringLiteral("KELWordWrap")));
    EXPECT_FALSE(d.hasPersistentValue(QStringLiteral("KELWordWrap")));

    d.setValue(QStringLiteral("KELWordWrap"), false);
    EXPECT_FALSE(d.boolValue(QStringLiteral("KELWordWrap")));
    EXPECT_TRUE(d.hasPersistentValue(QStringLiteral("KELWordWrap")));

    // Registering again never hides what the user stored.
    d.registerDefaults({{QStringLiteral("KELWordWrap"), true}});
    EXPECT_FALSE(d.boolValue(QStringLiteral("KELWordWrap")));

    // Removing reveals the registered value again.
    d.removeValue(QStringLiteral("KELWordWrap"));
    EXPECT_TRUE(d.boolValue(QStringLiteral("KELWordWrap")));
    EXPECT_FALSE(d.value(QStringLiteral("Missing")).isValid());
}

TEST_F(UserDefaultsTest, RoundTripThroughTheFile)
{
    const QVariantMap stored = {
        {QStringLiteral("Int"), 7},
        {QStringLiteral("Unsigned"), 4294967295ULL},
        {QStringLiteral("Real"), 1.5},
        {QStringLiteral("Text"), QStringLiteral("é < &")},
        {QStringLiteral("List"), QStringList{QStringLiteral("a"), QStringLiteral("b")}},
        {QStringLiteral("Map"), QVariantMap{{QStringLiteral("k"), QVariantList{1, 2}}}},
        {QStringLiteral("Data"), QByteArray("\x01\x02")},
        {QStringLiteral("Date"), QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5, 600), Qt::UTC)},
    };
    {
        kit::UserDefaults d(path());
        d.registerDefaults({{QStringLiteral("Registered Only"), 1}});
        for (auto it = stored.constBegin(); it != stored.constEnd(); ++it)
            d.setValue(it.key(), it.value());
        d.setColor(QStringLiteral("Text Color"), QColor(1, 2, 3, 4));
        QFont font(QStringLiteral("DejaVu Sans Mono"), 13);
        d.setFont(QStringLiteral("Font"), font);
        ASSERT_TRUE(d.synchronize());
    }
    const QVariantMap onDisk = kit::readPropertyList(path()).toMap();
    EXPECT_FALSE(onDisk.contains(QStringLiteral("Registered Only"))); // registered values never reach the file
    EXPECT_EQ(onDisk.value(QStringLiteral("Text Color")).toString(), QStringLiteral("#01020304"));

    kit::UserDefaults again(path());
    EXPECT_EQ(again.integerValue(QStringLiteral("Int")), 7);
    EXPECT_EQ(again.value(QStringLiteral("Unsigned")).toULongLong(), 4294967295ULL);
    EXPECT_DOUBLE_EQ(again.doubleValue(QStringLiteral("Real")), 1.5);
    EXPECT_EQ(again.stringValue(QStringLiteral("Text")), QStringLiteral("é < &"));
    EXPECT_EQ(again.stringListValue(QStringLiteral("List")), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(again.mapValue(QStringLiteral("Map")).value(QStringLiteral("k")).toList().size(), 2);
    EXPECT_EQ(again.value(QStringLiteral("Data")).toByteArray(), QByteArray("\x01\x02"));
    EXPECT_EQ(again.value(QStringLiteral("Date")).toDateTime(), QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5), Qt::UTC));
    EXPECT_EQ(again.colorValue(QStringLiteral("Text Color")), QColor(1, 2, 3, 4));
    EXPECT_EQ(again.fontValue(QStringLiteral("Font")).pointSize(), 13);
    // What was stored compares equal to what is read back.
    kit::UserDefaults first(path());
    EXPECT_EQ(first.persistentDomain(), again.persistentDomain());
}

TEST_F(UserDefaultsTest, ValuesTheFileCannotKeepAreLoggedAndLeftOut)
{
    kit::LogCapture log;
    kit::UserDefaults d(path());
    d.setValue(QStringLiteral("Size"), QSize(3, 4));
    d.setValue(QStringLiteral("Kept"), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("“Size”")));
    EXPECT_EQ(d.value(QStringLiteral("Size")).toSize(), QSize(3, 4)); // for this session
    ASSERT_TRUE(d.synchronize());
    const QVariantMap onDisk = kit::readPropertyList(path()).toMap();
    EXPECT_FALSE(onDisk.contains(QStringLiteral("Size")));
    EXPECT_TRUE(onDisk.contains(QStringLiteral("Kept")));
}

TEST_F(UserDefaultsTest, ChangesReachTheFileWithoutAnExplicitSynchronize)
{
    kit::UserDefaults d(path());
    d.setValue(QStringLiteral("Recent Projects"), QStringList{QStringLiteral("/srv/site")});
    EXPECT_FALSE(QFile::exists(path()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(path()); }, 60000));
    EXPECT_EQ(kit::readPropertyList(path()).toMap().value(QStringLiteral("Recent Projects")).toList().size(), 1);
}

// Changes reach the file from a worker, in time and in order; a synchronize() after
// them answers once the file has the newest.
TEST_F(UserDefaultsTest, TheFileEndsWithTheNewestChangeWhileWritesAreOnTheirWay)
{
    kit::UserDefaults d(path());
    auto onDisk = [&] { return kit::readPropertyList(path()).toMap().value(QStringLiteral("Count")); };
    for (int i = 1; i <= 6; ++i) {
        d.setValue(QStringLiteral("Count"), i);
        if (i % 2) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return onDisk() == QVariant(qlonglong(i)); }, 60000)) << i;
        } else {
            ASSERT_TRUE(d.synchronize());
            EXPECT_EQ(onDisk(), QVariant(qlonglong(i)));
        }
    }
}

TEST_F(UserDefaultsTest, ValueChangedFiresOncePerRealChange)
{
    kit::UserDefaults d(path());
    QSignalSpy spy(&d, &kit::UserDefaults::valueChanged);
    d.registerDefaults({{QStringLiteral("A"), 1}});
    EXPECT_EQ(spy.count(), 1); // the value went from nothing to 1
    d.setValue(QStringLiteral("A"), 2);
    d.setValue(QStringLiteral("A"), 2); // no change
    d.setValue(QStringLiteral("B"), QStringLiteral("x"));
    d.registerDefaults({{QStringLiteral("A"), 5}}); // hidden by the stored 2
    d.removeValue(QStringLiteral("A"));             // back to the registered 5
    d.removeValue(QStringLiteral("Never Set"));
    QStringList keys;
    for (const auto& args : spy)
        keys << args.at(0).toString();
    EXPECT_EQ(keys, (QStringList{QStringLiteral("A"), QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("A")}));
    EXPECT_EQ(d.integerValue(QStringLiteral("A")), 5);
}

TEST_F(UserDefaultsTest, TypedReadersConvertLikeThePlatform)
{
    kit::UserDefaults d(path());
    d.registerDefaults({
        {QStringLiteral("YesString"), QStringLiteral("YES")},
        {QStringLiteral("NumberString"), QStringLiteral("12")},
        {QStringLiteral("Number"), 3},
        {QStringLiteral("List"), QVariantList{QStringLiteral("a"), 1}},
        {QStringLiteral("Bad Colour"), QStringLiteral("red")},
        {QStringLiteral("Short Colour"), QStringLiteral("#ff8000")},
    });
    EXPECT_TRUE(d.boolValue(QStringLiteral("YesString")));
    EXPECT_TRUE(d.boolValue(QStringLiteral("Number")));
    EXPECT_FALSE(d.boolValue(QStringLiteral("Missing")));
    EXPECT_EQ(d.integerValue(QStringLiteral("NumberString")), 12);
    EXPECT_EQ(d.stringValue(QStringLiteral("Number")), QStringLiteral("3"));
    EXPECT_TRUE(d.stringListValue(QStringLiteral("List")).isEmpty()); // not all strings
    EXPECT_EQ(d.listValue(QStringLiteral("List")).size(), 2);
    EXPECT_TRUE(d.mapValue(QStringLiteral("List")).isEmpty());
    EXPECT_FALSE(d.colorValue(QStringLiteral("Bad Colour")).isValid());
    EXPECT_EQ(d.colorValue(QStringLiteral("Short Colour")), QColor(255, 128, 0));
    EXPECT_EQ(d.fontValue(QStringLiteral("Missing")), QFont());
}

TEST_F(UserDefaultsTest, CorruptFileIsKeptAsideAndDefaultsStartEmpty)
{
    const QByteArray garbage = "<?xml version=\"1.0\"?><plist><dict><key>A</key><string>x</dict>";
    auto copiesAside = [this] {
        QStringList copies = QDir(QFileInfo(path()).absolutePath())
                                 .entryList({QFileInfo(path()).fileName() + QStringLiteral(".damaged-*")}, QDir::AllEntries);
        copies.sort();
        return copies;
    };
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        {
            QFile f(path());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(garbage + QByteArray::number(round));
        }
        kit::UserDefaults d(path());
        EXPECT_TRUE(d.persistentDomain().isEmpty());
        // The user is told which file, and where its copy is; an earlier copy stays.
        EXPECT_TRUE(d.loadProblem().contains(path())) << d.loadProblem().toStdString();
        const QStringList copies = copiesAside();
        ASSERT_EQ(copies.size(), round);
        EXPECT_TRUE(d.loadProblem().contains(copies.constLast()) || round > 1) << d.loadProblem().toStdString();
        QByteArrayList kept;
        for (const QString& copy : copies) {
            QFile aside(QFileInfo(path()).absolutePath() + QLatin1Char('/') + copy);
            ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
            kept << aside.readAll();
        }
        EXPECT_TRUE(kept.contains(garbage + QByteArray::number(round)));
        EXPECT_TRUE(round == 1 || kept.contains(garbage + "1"));

        // New values are saved normally afterwards.
        d.setValue(QStringLiteral("A"), QStringLiteral("fresh"));
        ASSERT_TRUE(d.synchronize());
        EXPECT_EQ(kit::UserDefaults(path()).stringValue(QStringLiteral("A")), QStringLiteral("fresh"));
    }

    // A file whose top level is not a dictionary is damaged too.
    QTemporaryDir other;
    const QString listPath = other.filePath(QStringLiteral("defaults.plist"));
    ASSERT_TRUE(kit::writePropertyList(QVariantList{1, 2}, listPath));
    kit::UserDefaults fromList(listPath);
    EXPECT_TRUE(fromList.persistentDomain().isEmpty());
    EXPECT_EQ(QDir(other.path()).entryList({QStringLiteral("defaults.plist.damaged-*")}, QDir::Files).size(), 1);

    // A folder in the file's place is moved aside whole; the settings are kept again.
    QTemporaryDir third;
    const QString folderPath = third.filePath(QStringLiteral("defaults.plist"));
    ASSERT_TRUE(QDir().mkpath(folderPath + QStringLiteral("/inside")));
    kit::UserDefaults fromFolder(folderPath);
    EXPECT_TRUE(fromFolder.loadProblem().contains(folderPath)) << fromFolder.loadProblem().toStdString();
    const QStringList moved = QDir(third.path()).entryList({QStringLiteral("defaults.plist.damaged-*")}, QDir::Dirs);
    ASSERT_EQ(moved.size(), 1);
    EXPECT_TRUE(QFileInfo(third.filePath(moved.constFirst() + QStringLiteral("/inside"))).isDir());
    fromFolder.setValue(QStringLiteral("A"), QStringLiteral("kept"));
    ASSERT_TRUE(fromFolder.synchronize());
    EXPECT_EQ(kit::UserDefaults(folderPath).stringValue(QStringLiteral("A")), QStringLiteral("kept"));
}

TEST_F(UserDefaultsTest, ResetForTestingForgetsBothDomainsAndTheFile)
{
    kit::UserDefaults& d = kit::UserDefaults::standard();
    d.resetForTesting();
    d.registerDefaults({{QStringLiteral("R"), 1}});
    d.setValue(QStringLiteral("P"), 2);
    ASSERT_TRUE(d.synchronize());
    const QString before = d.filePath();
    EXPECT_TRUE(QFile::exists(before));
    d.resetForTesting();
    EXPECT_FALSE(d.value(QStringLiteral("R")).isValid());
    EXPECT_FALSE(d.value(QStringLiteral("P")).isValid());
    EXPECT_NE(d.filePath(), before);
    EXPECT_FALSE(QFile::exists(d.filePath()));
}

// Two instances on one file (two windows of the editor on one home) each write only
// what they changed, over what the file holds then: every change is kept, the last
// of a key wins, and each instance ends knowing the other's. A third writer stands
// for another process that changes the file between their writes.
TEST_F(UserDefaultsTest, TwoInstancesOnOneFileKeepEachOthersChanges)
{
    for (quint32 seed = 1; seed <= 8; ++seed) {
        SCOPED_TRACE(seed);
        QTemporaryDir home;
        const QString file = home.filePath(QStringLiteral("defaults.plist"));
        SeededRandom random(seed);
        kit::UserDefaults first(file);
        kit::UserDefaults second(file);
        kit::UserDefaults* instances[] = {&first, &second};
        for (kit::UserDefaults* d : instances)
            d->setWriteDelayForTesting(int(random(3)));
        QVariantMap expected; // every change in the order made: the last of a key wins
        const QStringList own[] = {{"a0", "a1", "a2", "a3"}, {"b0", "b1", "b2", "b3"}, {"c0", "c1", "c2"}};
        const QStringList shared = {"s0", "s1"};
        auto pickKey = [&](int who) {
            return random(4) == 0 ? shared.at(random(shared.size())) : own[who].at(random(own[who].size()));
        };
        auto pickValue = [&]() -> QVariant {
            switch (random(5)) {
            case 0: return QVariant(); // removed
            case 1: return QStringLiteral("text %1").arg(random(100));
            case 2: return bool(random(2));
            default: return qlonglong(random(1000));
            }
        };
        for (int step = 0; step < 200; ++step) {
            SCOPED_TRACE(step);
            const qsizetype action = random(20);
            if (action < 12) {
                const int who = int(random(2));
                const QString key = pickKey(who);
                const QVariant v = pickValue();
                instances[who]->setValue(key, v);
                if (v.isValid())
                    expected.insert(key, v);
                else
                    expected.remove(key);
            } else if (action < 15) {
                // Writes on their way finish in whatever order the workers take.
                for (qsizetype turns = random(4); turns >= 0; --turns)
                    QCoreApplication::processEvents();
            } else if (action < 17) {
                ASSERT_TRUE(instances[random(2)]->synchronize());
            } else if (action < 18) {
                instances[random(2)]->readChangesFromFile();
            } else {
                // Another process: once both have written, it changes the file its own way.
                ASSERT_TRUE(first.synchronize());
                ASSERT_TRUE(second.synchronize());
                QVariantMap onDisk = kit::readPropertyList(file).toMap();
                const QString key = pickKey(2);
                const QVariant v = pickValue();
                if (v.isValid()) {
                    onDisk.insert(key, v);
                    expected.insert(key, v);
                } else {
                    onDisk.remove(key);
                    expected.remove(key);
                }
                ASSERT_TRUE(kit::writePropertyList(onDisk, file));
            }
        }
        ASSERT_TRUE(first.synchronize());
        ASSERT_TRUE(second.synchronize());
        EXPECT_EQ(kit::readPropertyList(file).toMap(), expected);
        for (kit::UserDefaults* d : instances)
            d->readChangesFromFile();
        EXPECT_TRUE(QTest::qWaitFor([&] { return first.persistentDomain() == expected && second.persistentDomain() == expected; },
                                    60000));
        EXPECT_EQ(first.persistentDomain(), expected);
        EXPECT_EQ(second.persistentDomain(), expected);
        EXPECT_EQ(kit::UserDefaults(file).persistentDomain(), expected);
    }
}

// What another instance changed is taken up, and said, for the keys this one did not
// change; a value this one changed and has not written yet stays its own.
TEST_F(UserDefaultsTest, AnInstanceTakesUpTheOthersChangesOfOtherKeys)
{
    kit::UserDefaults first(path());
    kit::UserDefaults second(path());
    first.setValue(QStringLiteral("Font"), QStringLiteral("Mono,12"));
    first.setValue(QStringLiteral("Recent"), 1);
    ASSERT_TRUE(first.synchronize());
    second.setValue(QStringLiteral("KELWordWrap"), false);
    second.setValue(QStringLiteral("Recent"), 2);
    second.removeValue(QStringLiteral("Font")); // never held by second: nothing to remove
    ASSERT_TRUE(second.synchronize());

    first.setValue(QStringLiteral("Recent"), 3); // changed here, not yet written
    QSignalSpy spy(&first, &kit::UserDefaults::valueChanged);
    first.readChangesFromFile();
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.hasPersistentValue(QStringLiteral("KELWordWrap")); }, 60000));
    EXPECT_FALSE(first.boolValue(QStringLiteral("KELWordWrap")));
    EXPECT_EQ(first.integerValue(QStringLiteral("Recent")), 3);
    EXPECT_EQ(first.stringValue(QStringLiteral("Font")), QStringLiteral("Mono,12"));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toString(), QStringLiteral("KELWordWrap"));

    // The other's keys came with this one's own write; one it removes goes there too.
    EXPECT_EQ(second.stringValue(QStringLiteral("Font")), QStringLiteral("Mono,12"));
    second.removeValue(QStringLiteral("Font"));
    ASSERT_TRUE(second.synchronize());
    ASSERT_TRUE(first.synchronize());
    EXPECT_FALSE(first.hasPersistentValue(QStringLiteral("Font")));
    const QVariantMap onDisk = kit::readPropertyList(path()).toMap();
    EXPECT_FALSE(onDisk.contains(QStringLiteral("Font")));
    EXPECT_EQ(onDisk.value(QStringLiteral("Recent")).toLongLong(), 3);
    EXPECT_EQ(onDisk.value(QStringLiteral("KELWordWrap")).toBool(), false);
}

namespace {

// Another program holding the defaults file's lock (flock), until released: one in
// this process on a descriptor of its own, or a child process.
class LockHolder {
public:
    enum class Kind { OtherDescriptor, OtherProcess };
    LockHolder(const QString& lockPath, Kind kind)
    {
        const QByteArray name = QFile::encodeName(lockPath);
        if (kind == Kind::OtherDescriptor) {
            m_fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            m_holding = m_fd >= 0 && ::flock(m_fd, LOCK_EX) == 0;
            return;
        }
        int ready[2];
        int release[2];
        if (::pipe2(ready, O_CLOEXEC) != 0)
            return;
        if (::pipe2(release, O_CLOEXEC) != 0) {
            ::close(ready[0]);
            ::close(ready[1]);
            return;
        }
        m_child = ::fork();
        if (m_child == 0) {
            // Only the ends this side uses stay open: the release comes as the end of
            // its pipe, which never comes while this side holds the writing end too.
            ::close(ready[0]);
            ::close(release[1]);
            const int fd = ::open(name.constData(), O_RDWR | O_CREAT, 0600);
            const char ok = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
            if (::write(ready[1], &ok, 1) != 1)
                ::_exit(1);
            char any = 0;
            while (::read(release[0], &any, 1) < 0 && errno == EINTR) { }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        m_release = release[1];
        if (m_child < 0) {
            ::close(ready[0]);
            return;
        }
        char ok = 0;
        m_holding = m_child > 0 && ::read(ready[0], &ok, 1) == 1 && ok == 'y';
        ::close(ready[0]);
    }
    ~LockHolder()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (m_child > 0) {
            ::close(m_release);
            ::waitpid(m_child, nullptr, 0);
        }
    }
    bool holding() const { return m_holding; }

private:
    int m_fd = -1;
    pid_t m_child = -1;
    int m_release = -1;
    bool m_holding = false;
};

} // namespace

// Another program keeps the lock of the defaults file and never lets go: the settings
// are written all the same after a short wait (said in the log), by synchronize() (as
// at quitting) and by the writes after changes; while one of these waits for the lock,
// changing a setting does not wait for it. Once the lock is free again, it is taken.
TEST_F(UserDefaultsTest, AProgramHoldingTheLockNeverHoldsTheSettingsBack)
{
    const int before = kit::UserDefaults::setLockWaitForTesting(300);
    const auto restore = qScopeGuard([before] { kit::UserDefaults::setLockWaitForTesting(before); });
    auto onDisk = [&](const QString& key) { return kit::readPropertyList(path()).toMap().value(key); };
    for (const LockHolder::Kind kind : {LockHolder::Kind::OtherDescriptor, LockHolder::Kind::OtherProcess}) {
        SCOPED_TRACE(kind == LockHolder::Kind::OtherDescriptor ? "held in this process" : "held by another process");
        QFile::remove(path());
        kit::LogCapture log;
        {
            kit::UserDefaults d(path());
            d.setWriteDelayForTesting(0);
            LockHolder holder(path() + QStringLiteral(".lock"), kind);
            ASSERT_TRUE(holder.holding());
            d.setValue(QStringLiteral("Synchronized"), 1);
            ASSERT_TRUE(d.synchronize());
            EXPECT_EQ(onDisk(QStringLiteral("Synchronized")), QVariant(qlonglong(1)));
            EXPECT_TRUE(log.contains(QStringLiteral("defaults.plist.lock"))) << "the wait is not said";
            // Another program writes the file meanwhile, without the lock as well: what
            // it wrote is kept by the next write.
            QVariantMap theirs = kit::readPropertyList(path()).toMap();
            theirs.insert(QStringLiteral("Theirs"), QStringLiteral("kept"));
            ASSERT_TRUE(kit::writePropertyList(theirs, path()));
            // Written after changes, on a worker; changed again meanwhile.
            for (int i = 1; i <= 3; ++i)
                d.setValue(QStringLiteral("Written"), i);
            EXPECT_TRUE(QTest::qWaitFor([&] { return onDisk(QStringLiteral("Written")) == QVariant(qlonglong(3)); }, 60000));
            ASSERT_TRUE(d.synchronize());
            EXPECT_EQ(onDisk(QStringLiteral("Synchronized")), QVariant(qlonglong(1)));
            EXPECT_EQ(onDisk(QStringLiteral("Theirs")), QVariant(QStringLiteral("kept")));
        }
        // Free again: taken, and the next write waits for its holder as before.
        kit::UserDefaults d(path());
        d.setValue(QStringLiteral("After"), true);
        ASSERT_TRUE(d.synchronize());
        EXPECT_EQ(onDisk(QStringLiteral("After")), QVariant(true));
        EXPECT_EQ(onDisk(QStringLiteral("Written")), QVariant(qlonglong(3)));
    }
}

// A setting holding a long value (megabytes) and another program keeping the lock, so
// that the write after a change waits: toggling another setting meanwhile does not wait
// for that write, and every value reaches the file whole. Sizes on both sides of what
// a property list keeps in one text node of the reader (10 MB).
TEST_F(UserDefaultsTest, ALongValueIsKeptWithoutHoldingTheWindow)
{
    const int before = kit::UserDefaults::setLockWaitForTesting(60000);
    const auto restore = qScopeGuard([before] { kit::UserDefaults::setLockWaitForTesting(before); });
    for (const qsizetype size : {qsizetype(1000), qsizetype(11) << 20}) {
        SCOPED_TRACE(size);
        QFile::remove(path());
        const QString big(size, QLatin1Char('w'));
        {
            kit::UserDefaults d(path());
            d.setValue(QStringLiteral("Big"), big);
            ASSERT_TRUE(d.synchronize());
        }
        kit::UserDefaults d(path());
        ASSERT_EQ(d.stringValue(QStringLiteral("Big")).size(), size) << "read back whole";
        d.setWriteDelayForTesting(0);
        const QFileInfo written(path());
        {
            LockHolder holder(path() + QStringLiteral(".lock"), LockHolder::Kind::OtherDescriptor);
            ASSERT_TRUE(holder.holding());
            d.setValue(QStringLiteral("Toggle"), true);
            QCoreApplication::processEvents();
            // The write is on its way and waits for the lock: toggles now are not held
            // (and are written at the end, not each on its own).
            d.setWriteDelayForTesting(60000);
            for (int i = 0; i < 4; ++i) {
                d.setValue(QStringLiteral("Toggle"), i % 2 == 0);
                QCoreApplication::processEvents();
            }
            // Had a toggle waited for the write, the file would hold it by now.
            const QFileInfo now(path());
            EXPECT_EQ(now.size(), written.size());
            EXPECT_EQ(now.lastModified(), written.lastModified());
        }
        // Waits for the writes on their way, then writes what is still pending.
        ASSERT_TRUE(d.synchronize());
        const QVariantMap onDisk = kit::readPropertyList(path()).toMap();
        EXPECT_TRUE(onDisk.value(QStringLiteral("Big")).toString() == big) << "written whole";
        EXPECT_EQ(onDisk.value(QStringLiteral("Toggle")), QVariant(false));
    }
}
