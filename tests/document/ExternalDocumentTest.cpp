/*
 * Checks that opening a file on behalf of an external editor client gives an ExternalDocument that
 * shows the client's name for the file, while a plain open gives an ordinary document. Each test
 * works in a temporary directory. Before it runs, user defaults, file prefs and the shared
 * document controller are reset, and a fresh MyDocumentController is made under the application.
 * Save reports are checked over the session bus: a test client is registered under a per-process
 * service name, and the test compares the calls it records. A save whose client is not running
 * still succeeds and leaves a log line instead.
 */
#include "document/ExternalDocument.h"
#include "TestRequirements.h"
#include "document/ExternalEditorTestClient.h"
#include "document/KELFilePrefsManager.h"
#include "document/MyDocumentController.h"
#include "kit/Log.h"
#include "kit/UserDefaults.h"
#include "kit/document/DocumentTestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QTemporaryDir>
#include <QTest>

namespace {

class ExternalDocumentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every path() below lives in this directory, so a failed temporary directory stops the
        // test at once.
        ASSERT_TRUE(dir.isValid());
        // The shared state is reset before the controller is made, so nothing an earlier test left
        // behind carries over.
        kit::UserDefaults::standard().resetForTesting();
        KELFilePrefsManager::resetSharedForTesting();
        kit::DocumentController::resetSharedForTesting();
        controller = new MyDocumentController(qApp);
    }
    // Only the shared controller is reset here; the controller made in SetUp has qApp as its
    // parent.
    void TearDown() override { kit::DocumentController::resetSharedForTesting(); }
    QString path(const QString& name) const { return dir.filePath(name); }

    QTemporaryDir dir;
    MyDocumentController* controller = nullptr;
};

TEST_F(ExternalDocumentTest, ShowsTheClientsNameForTheFile)
{
    ASSERT_TRUE(testsupport::writeBytes(path("page.html"), "x"));
    kit::Error error;
    // The triple gives the service name, an optional token and the name to show; the third field
    // is what displayName returns below.
    MyDocument* doc = controller->openDocumentForExternalEditor(
        QUrl::fromLocalFile(path("page.html")), {QStringLiteral("org.example.Client"), std::nullopt, QStringLiteral("ftp://example.org/site/page.html")}, false, &error);
    auto* external = qobject_cast<ExternalDocument*>(doc);
    ASSERT_TRUE(external);
    EXPECT_EQ(external->displayName(), "ftp://example.org/site/page.html");
    EXPECT_EQ(external->originalFileName(), path("page.html"));
    // An open without a sender makes a plain document.
    ASSERT_TRUE(testsupport::writeBytes(path("other.html"), "y"));
    kit::Document* plain = controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(path("other.html")), false, &error);
    EXPECT_FALSE(qobject_cast<ExternalDocument*>(plain));
}

TEST_F(ExternalDocumentTest, SavesAreReportedOverTheSessionBus)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        KELP_REQUIRE_OR_SKIP("dbus", "no session bus");
    // The process id in the name keeps the service from clashing with another run on the same bus.
    const QString service = QStringLiteral("org.kelpstudio.TestClient%1").arg(QCoreApplication::applicationPid());
    TestClient client;
    ASSERT_TRUE(bus.registerService(service));
    ASSERT_TRUE(bus.registerObject(QStringLiteral("/"), &client, QDBusConnection::ExportAllSlots));

    // With a token, the client gets it back unchanged; without one, it gets an empty string.
    struct Case {
        std::optional<QString> token;
        QString expectedToken;
    } cases[] = {{QStringLiteral("tok-123"), QStringLiteral("tok-123")}, {std::nullopt, QString()}};
    for (const Case& c : cases) {
        // Cleared for each case, so that calls[0] and calls[1] are this case's plain save and Save
        // As.
        client.calls.clear();
        ASSERT_TRUE(testsupport::writeBytes(path("page.html"), "x"));
        kit::Error error;
        auto* doc = qobject_cast<ExternalDocument*>(controller->openDocumentForExternalEditor(
            QUrl::fromLocalFile(path("page.html")), {service, c.token, QString()}, false, &error));
        ASSERT_TRUE(doc);
        doc->setInitialString(QStringLiteral("edited"));
        // Marks an edit, so the saves below have a change to write.
        doc->kit::Document::updateChangeCount(kit::ChangeType::Done);

        // Autosaves write side files only: nothing to report.
        doc->autosaveWithImplicitCancellability(false, {});
        ASSERT_TRUE(doc->saveToURL(doc->kit::Document::fileURL(), doc->fileType(), kit::SaveOperation::Save, &error));
        // Reports arrive over the bus, so the test waits for them rather than checking right after
        // the save.
        ASSERT_TRUE(QTest::qWaitFor([&] { return client.calls.size() == 1; }, 60000));
        // A plain save reports the file's path, an empty new path and the token.
        EXPECT_EQ(client.calls[0], (QStringList{path("page.html"), QString(), c.expectedToken}));

        // Save As reports the new place once, then the relationship ends.
        ASSERT_TRUE(doc->saveToURL(QUrl::fromLocalFile(path("moved.html")), doc->fileType(), kit::SaveOperation::SaveAs, &error));
        ASSERT_TRUE(QTest::qWaitFor([&] { return client.calls.size() == 2; }, 60000));
        EXPECT_EQ(client.calls[1], (QStringList{path("page.html"), path("moved.html"), c.expectedToken}));
        EXPECT_FALSE(doc->isExternal());
        ASSERT_TRUE(doc->saveToURL(doc->kit::Document::fileURL(), doc->fileType(), kit::SaveOperation::Save, &error));
        // Nothing more reaches the client: a round trip on the bus after the save
        // comes back after anything the save sent.
        QDBusConnection::sessionBus().interface()->isServiceRegistered(service);
        // Lets any report the last save sent be delivered before the count is checked.
        QCoreApplication::processEvents();
        EXPECT_EQ(client.calls.size(), 2);
        doc->close();
    }
    bus.unregisterObject(QStringLiteral("/"));
    bus.unregisterService(service);
}

TEST_F(ExternalDocumentTest, AMissingClientIsLoggedNotReported)
{
    if (!QDBusConnection::sessionBus().isConnected())
        KELP_REQUIRE_OR_SKIP("dbus", "no session bus");
    ASSERT_TRUE(testsupport::writeBytes(path("page.html"), "x"));
    kit::Error error;
    auto* doc = qobject_cast<ExternalDocument*>(controller->openDocumentForExternalEditor(
        QUrl::fromLocalFile(path("page.html")), {QStringLiteral("org.kelpstudio.NobodyHere"), std::nullopt, QString()}, false, &error));
    ASSERT_TRUE(doc);
    // Created before the save, so it captures the message the failed report logs.
    kit::LogCapture log;
    EXPECT_TRUE(doc->saveToURL(doc->kit::Document::fileURL(), doc->fileType(), kit::SaveOperation::Save, &error));
    EXPECT_TRUE(log.contains("not running"));
}

} // namespace

