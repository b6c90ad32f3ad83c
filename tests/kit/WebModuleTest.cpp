#include "kit/WebModule.h"
#include "web/KELWebModule.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QTemporaryDir>

namespace {

class WebModuleTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // Back to the views linked into the tests.
        kit::setWebModuleFoldersForTesting({});
        kit::setWebModuleLoaderForTesting(&kelpRegisterWebViews);
        kit::loadWebModule();
    }
    QTemporaryDir dir;
};

// A missing, broken or foreign module is a clear reason, never a crash; the first
// answer stays (the program does not look again at every preview).
TEST_F(WebModuleTest, AModuleThatCannotServeIsAReason)
{
    ASSERT_TRUE(dir.isValid());
    const QString libm = QLibraryInfo::path(QLibraryInfo::LibrariesPath) + "/libm.so.6";
    struct Case {
        const char* name;
        std::function<void(const QString& folder)> plant;
        QStringList says;
    };
    const QList<Case> cases {
        {"missing", [](const QString&) {}, {"was not found", "kelp-web.so"}},
        {"not a library",
            [](const QString& folder) {
                QFile file(folder + "/kelp-web.so");
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                file.write("this is not a shared object\n");
            },
            {"kelp-web.so"}},
        {"a library without the entry",
            [&](const QString& folder) { ASSERT_TRUE(QFile::copy(libm, folder + "/kelp-web.so")); },
            {"has no kelpRegisterWebViews"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = dir.filePath(QString::fromLatin1(c.name));
        ASSERT_TRUE(QDir().mkpath(folder));
        c.plant(folder);
        kit::setWebModuleLoaderForTesting({});
        kit::setWebModuleFoldersForTesting({folder});
        QString error;
        EXPECT_FALSE(kit::loadWebModule(&error));
        EXPECT_FALSE(kit::isWebModuleLoaded());
        for (const QString& part : c.says)
            EXPECT_TRUE(error.contains(part)) << error.toStdString();
        QString again;
        EXPECT_FALSE(kit::loadWebModule(&again));
        EXPECT_EQ(again, error);
    }
}

} // namespace
