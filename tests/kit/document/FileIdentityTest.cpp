// Where a path lies in a folder, each spelled in any way: the answer is the file
// system's (a ".." after a link goes up from the link's target), and a folder whose
// name starts another's does not hold its files.
#include "kit/document/FileIdentity.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

TEST(FileIdentityTest, APathLiesUnderAFolderAsTheFileSystemPlacesIt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = QFileInfo(dir.path()).canonicalFilePath();
    ASSERT_TRUE(QDir().mkpath(root + "/site/sub") && QDir().mkpath(root + "/site2") && QDir().mkpath(root + "/out/deep"));
    ASSERT_TRUE(QFile::link(root + "/site", root + "/link"));           // the site through a link
    ASSERT_TRUE(QFile::link(root + "/out/deep", root + "/site/away"));  // a folder of the site that lies elsewhere

    const struct Case {
        QString path;
        QString folder;
        QString under; // empty: not in the folder
    } cases[] = {
        {root + "/site/a.html", root + "/site", root + "/site/a.html"},
        {root + "/site/./sub//../a.html", root + "/site/", root + "/site/a.html"},
        {root + "/site", root + "/site", root + "/site"},
        {root + "/site2/a.html", root + "/site", ""},
        {root + "/link/a.html", root + "/site", root + "/site/a.html"},
        {root + "/site/a.html", root + "/link", root + "/link/a.html"},
        {root + "/link/sub/../a.html", root + "/link", root + "/link/a.html"},
        // Up from a linked folder is up from where it lies.
        {root + "/site/away/../x.html", root + "/site", ""},
        {root + "/site/away/../x.html", root + "/out", root + "/out/x.html"},
        // Through the linked site and its linked folder: placed under the folder's link.
        {root + "/link/away/b.html", root + "/site", root + "/site/away/b.html"},
        {root + "/out/deep/b.html", root + "/site", ""},
        {root + "/a.html", "/", root + "/a.html"},
        {"", root, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.path + " in " + c.folder).toStdString());
        EXPECT_EQ(kit::pathUnderFolder(c.path, c.folder), c.under);
    }
    EXPECT_EQ(kit::plainSpelling(root + "/link/./sub//"), root + "/link/sub");
    EXPECT_EQ(kit::plainSpelling(QStringLiteral("/..")), QStringLiteral("/"));
}

} // namespace
