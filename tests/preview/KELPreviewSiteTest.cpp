#include "PreviewTestSupport.h"

#include "preview/KELPreviewSite.h"

#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace {

class KELPreviewSiteTest : public PreviewTest
{
protected:
    void SetUp() override
    {
        PreviewTest::SetUp();
        // The home folder bounds the search for a site: one of our own.
        savedHome = qgetenv("HOME");
        root = QFileInfo(dir.path()).canonicalFilePath();
        QDir().mkpath(root + QStringLiteral("/home"));
        qputenv("HOME", QFile::encodeName(root + QStringLiteral("/home")));
    }
    void TearDown() override
    {
        qputenv("HOME", savedHome);
        PreviewTest::TearDown();
    }
    void folder(const QString& name) { QDir().mkpath(root + QLatin1Char('/') + name); }
    void link(const QString& name, const QString& target)
    {
        QDir().mkpath(QFileInfo(root + QLatin1Char('/') + name).path());
        ASSERT_TRUE(QFile::link(target, root + QLatin1Char('/') + name)) << name.toStdString();
    }
    QString at(const QString& name) const { return name.isEmpty() ? QString() : root + QLatin1Char('/') + name; }

    QByteArray savedHome;
    QString root;
};

// Paths are resolved as the system opens them: a link is followed before ".."
// is applied, so "link/../x" lies beside the link's target.
TEST_F(KELPreviewSiteTest, PathsResolveAsTheSystemOpensThem)
{
    folder(QStringLiteral("outside/deep"));
    makeFile(QStringLiteral("outside/secret.txt"), "TOPSECRET");
    makeFile(QStringLiteral("site/style.css"), "p {}");
    folder(QStringLiteral("site/sub"));
    link(QStringLiteral("site/inner"), root + QStringLiteral("/outside/deep"));
    link(QStringLiteral("site/dangling"), root + QStringLiteral("/nowhere"));
    struct Case
    {
        const char* path;
        const char* real; // empty: names nothing
    };
    const Case cases[] = {
        { "site/style.css", "site/style.css" },
        { "site/./sub/../style.css", "site/style.css" },
        { "site/inner/../secret.txt", "outside/secret.txt" },
        { "site/inner/../../site/style.css", "site/style.css" },
        { "site/new.html", "site/new.html" },
        { "site/missing/page.html", "site/missing/page.html" },
        { "site/missing/../../outside/secret.txt", "" },
        { "site/dangling", "" },
        { "site/dangling/x", "" },
    };
    const QStringList site { at(QStringLiteral("site")) };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const QString path = at(QString::fromLatin1(c.path));
        EXPECT_EQ(KELPreviewSite::realPath(path), at(QString::fromLatin1(c.real)));
        const bool inside = QByteArray(c.real).startsWith("site/");
        EXPECT_EQ(KELPreviewSite::isPathInsideFolders(path, site), inside);
    }
    EXPECT_TRUE(KELPreviewSite::realPath(QStringLiteral("relative/path")).isEmpty());
    // A folder named like the site's start is not inside it.
    folder(QStringLiteral("site-other"));
    EXPECT_FALSE(KELPreviewSite::isPathInsideFolders(at(QStringLiteral("site-other")), site));
}

// Without a project, a page's site is found by its markers: the nearest folder of
// a repository or package, else the pages' tree of index files; never the home
// folder or above it, a hidden folder, or a folder directly under the root.
TEST_F(KELPreviewSiteTest, APageOutsideAProjectFindsItsSiteByMarkers)
{
    struct Case
    {
        const char* what;
        QStringList markers; // files (or folders ending in "/") to make
        const char* page;
        const char* site; // empty: none (the page's folder alone)
        bool alone = false; // the page's folder is no site either
    };
    const Case cases[] = {
        { "git folder", { "home/a/.git/" }, "home/a/pages/deep/p.html", "home/a" },
        { "git file of a work tree", { "home/b/.git" }, "home/b/pages/p.html", "home/b" },
        { "package file", { "home/c/package.json" }, "home/c/src/p.html", "home/c" },
        { "composer file", { "home/d/composer.json" }, "home/d/web/p.php", "home/d" },
        { "mercurial and subversion", { "home/e/.hg/", "home/e/x/.svn/" }, "home/e/x/y/p.html", "home/e/x" },
        { "index page", { "home/f/index.html" }, "home/f/pages/p.html", "home/f" },
        { "index pages one above the other", { "home/g/index.php", "home/g/blog/index.html" }, "home/g/blog/p.html",
            "home/g" },
        { "a gap ends the pages' tree", { "home/h/index.html", "home/h/x/y/index.html" }, "home/h/x/y/p.html",
            "home/h/x/y" },
        { "repository beyond index pages", { "home/i/.git/", "home/i/public/index.html" }, "home/i/public/p.html",
            "home/i" },
        { "no marker", {}, "home/j/pages/p.html", "" },
        { "the home folder itself is no site", { "home/.git/", "home/index.html" }, "home/k/p.html", "" },
        { "outside the home folder", { "srv/www/.git/" }, "srv/www/pages/p.html", "srv/www" },
        // A page whose own folder is no site is its site alone.
        { "a hidden folder is no site", { "home/.config/index.html" }, "home/.config/app/p.html", "", true },
        { "nor one below a hidden folder", { "home/.local/.git/" }, "home/.local/share/p.html", "", true },
        { "a page straight in the home folder", { "home/index.html" }, "home/p.html", "", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const QString& marker : c.markers) {
            if (marker.endsWith(QLatin1Char('/')))
                folder(marker);
            else
                makeFile(marker, "x");
        }
        const QString page = makeFile(QString::fromLatin1(c.page), "<p>page</p>");
        EXPECT_EQ(KELPreviewSite::siteRootForPage(page), at(QString::fromLatin1(c.site)));
        QStringList expected { QFileInfo(page).absolutePath() };
        if (*c.site && at(QString::fromLatin1(c.site)) != expected.constFirst())
            expected << at(QString::fromLatin1(c.site));
        if (c.alone)
            expected = QStringList { page };
        EXPECT_EQ(KELPreviewSite::siteFoldersForPage(page).join(QLatin1Char('|')).toStdString(),
            expected.join(QLatin1Char('|')).toStdString());
        EXPECT_EQ(KELPreviewSite::whyPageIsAlone(page).isEmpty(), !c.alone);
    }
    // An open project's folder is the site, whatever the markers say.
    const QString project = at(QStringLiteral("home/a/pages"));
    KELPreviewDocument::setProjectDirectoryLookup(
        [project](const QString& p) { return p.startsWith(project + QLatin1Char('/')) ? project : QString(); });
    EXPECT_EQ(KELPreviewSite::siteFoldersForPage(at(QStringLiteral("home/a/pages/deep/p.html"))),
        (QStringList { at(QStringLiteral("home/a/pages/deep")), project }));
    // Unless the project is one of the folders no page may read.
    KELPreviewDocument::setProjectDirectoryLookup([this](const QString&) { return at(QStringLiteral("home")); });
    EXPECT_EQ(KELPreviewSite::siteFoldersForPage(at(QStringLiteral("home/a/pages/deep/p.html"))),
        (QStringList { at(QStringLiteral("home/a/pages/deep")) }));
}

// The folders that hold more than a site: the user's home and what holds it, the
// system's own, the shared temporary folder, and hidden ones.
TEST_F(KELPreviewSiteTest, SomeFoldersAreNeverASite)
{
    folder(QStringLiteral("home/site/.git"));
    folder(QStringLiteral("home/.ssh"));
    link(QStringLiteral("home/www"), root + QStringLiteral("/home"));
    struct Case
    {
        QString folder;
        const char* why; // empty: a site may be there
    };
    const Case cases[] = {
        { at(QStringLiteral("home/site")), "" },
        { at(QStringLiteral("home")), "is the home folder" },
        { at(QStringLiteral("home/www")), "is the home folder" },
        { root, "holds the home folder" },
        { QStringLiteral("/"), "holds the home folder" },
        { QStringLiteral("/usr"), "folder of the whole system" },
        { QDir::tempPath(), "temporary folder" },
        { at(QStringLiteral("home/.ssh")), "hidden folder" },
        { at(QStringLiteral("home/site/.git")), "hidden folder" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder.toStdString());
        const QString why = KELPreviewSite::whyFolderIsNoSite(c.folder);
        if (*c.why) {
            EXPECT_TRUE(why.contains(QLatin1String(c.why))) << why.toStdString();
        } else {
            EXPECT_TRUE(why.isEmpty()) << why.toStdString();
        }
    }
    EXPECT_TRUE(KELPreviewSite::hasHiddenComponent(QStringLiteral("/a/.env")));
    EXPECT_TRUE(KELPreviewSite::hasHiddenComponent(QStringLiteral("/a/.git/config")));
    EXPECT_FALSE(KELPreviewSite::hasHiddenComponent(QStringLiteral("/a/./b/../c.html")));
    EXPECT_FALSE(KELPreviewSite::hasHiddenComponent(QStringLiteral("/a/b.c/d")));
}

// Folders other people put files in: one every user may write to (sticky as
// /var/tmp and /dev/shm are, or not), and one of another user. None is a site:
// a page saved there is its site alone, and reads nothing beside it.
TEST_F(KELPreviewSiteTest, SharedAndForeignFoldersAreNeverASite)
{
    struct Case
    {
        QString folder;
        const char* why;
        mode_t mode = 0; // made with this mode; 0: the machine's own folder
        uid_t owner = 0;
    };
    QList<Case> cases {
        { at(QStringLiteral("shared-sticky")), "every user may write to", 01777 },
        { at(QStringLiteral("shared")), "every user may write to", 0777 },
        { at(QStringLiteral("home/site")), "", 0755 },
    };
    // The machine's own shared folders, where it has them.
    for (const char* shared : { "/var/tmp", "/dev/shm" }) {
        struct stat info;
        if (::stat(shared, &info) == 0 && (info.st_mode & S_IWOTH))
            cases << Case { QString::fromLatin1(shared), "every user may write to" };
    }
    if (::geteuid() == 0)
        cases << Case { at(QStringLiteral("someone-else")), "belongs to another user", 0755, 65534 };
    for (const Case& c : std::as_const(cases)) {
        SCOPED_TRACE(c.folder.toStdString());
        if (c.mode) {
            QDir().mkpath(c.folder);
            ASSERT_EQ(::chmod(QFile::encodeName(c.folder).constData(), c.mode), 0);
            if (c.owner) {
                ASSERT_EQ(::chown(QFile::encodeName(c.folder).constData(), c.owner, c.owner), 0);
            }
        }
        const QString why = KELPreviewSite::whyFolderIsNoSite(c.folder);
        if (*c.why) {
            EXPECT_TRUE(why.contains(QLatin1String(c.why))) << why.toStdString();
        } else {
            EXPECT_TRUE(why.isEmpty()) << why.toStdString();
        }
        // A page saved there (as if saved: the path is never written).
        const QString page = c.folder + QStringLiteral("/page.php");
        EXPECT_EQ(KELPreviewSite::siteFoldersForPage(page) == QStringList { page }, *c.why != 0);
    }
}

} // namespace
