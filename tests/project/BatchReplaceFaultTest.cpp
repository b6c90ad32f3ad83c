// Replace All over a project's files, with the files in every open state (none
// open, all open in the project's tabs, some of each) and at every moment (after
// the search, while it is still running, twice): no file changes on disk, every
// replaced document stays open with its changes unsaved, the status says how many
// were replaced in how many files, and the quit question names each document that
// was changed without a window of its own, with its folder, as does the question
// to save one of them.
#include "editor/BatchTextFinder.h"

#include "ProjectFixture.h"
#include "ProjectTestSupport.h"
#include "app/RegisteredDefaults.h"
#include "document/KELFilePrefsManager.h"
#include "document/MyDocument.h"
#include "document/MyDocumentController.h"
#include "editor/KELHTMLView.h"
#include "kit/Alert.h"
#include "kit/UserDefaults.h"
#include "project/ProjectDocumentController.h"
#include "project/ProjectServices.h"
#include "project/ProjectSystem.h"
#include "support/DefaultsKeys.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <optional>

using projecttest::writeFile;

namespace {

QByteArray page(int n)
{
    return QStringLiteral("<p>The sea is blue. Page %1</p>\n").arg(n).toUtf8();
}

QByteArray onDisk(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

class BatchReplaceFaultTest : public projecttest::ProjectFixture {
protected:
    void SetUp() override
    {
        ProjectFixture::SetUp();
        KELRegisterDefaults();
        kit::Alert::setResponderForTesting([this](const kit::Alert& alert) {
            alerts << alert.messageText() + QStringLiteral(" | ") + alert.informativeText();
            return answer;
        });
        finder().resetValues();
        finder().fileField()->clear();
        finder().ignoreCaseButton()->setChecked(false);
        kit::UserDefaults::standard().setValue(KELBatchFindRegexTypeKey, qlonglong(0));
    }
    void TearDown() override
    {
        finder().window()->hide();
        finder().resetValues();
        kit::Alert::setResponderForTesting({});
        for (kit::Document* document : controller->documents())
            document->close();
        QCoreApplication::processEvents();
        ProjectFixture::TearDown();
    }
    static BatchTextFinder& finder() { return BatchTextFinder::shared(); }
    MyDocument* documentOf(const QString& path) const
    {
        return qobject_cast<MyDocument*>(controller->documentForURL(QUrl::fromLocalFile(path)));
    }

    QStringList alerts;
    int answer = kit::Alert::SecondButtonReturn; // Cancel: nothing quits, nothing is saved
};

TEST_F(BatchReplaceFaultTest, ReplaceAllChangesNoFileOnDiskAndLeavesEveryDocumentUnsaved)
{
    enum class Open { None, All, Some };
    enum class When { AfterTheSearch, WhileItRuns, Twice };
    const struct Case {
        const char* name;
        Open open;
        When when;
    } cases[] = {
        {"none open, after the search", Open::None, When::AfterTheSearch},
        {"all open, after the search", Open::All, When::AfterTheSearch},
        {"some open, after the search", Open::Some, When::AfterTheSearch},
        {"none open, while the search runs", Open::None, When::WhileItRuns},
        {"some open, while the search runs", Open::Some, When::WhileItRuns},
        {"none open, twice", Open::None, When::Twice},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir site;
        ASSERT_TRUE(site.isValid());
        QStringList files;
        for (int n = 1; n <= 7; ++n) {
            files << site.filePath(QStringLiteral("page%1.html").arg(n));
            ASSERT_TRUE(writeFile(files.last(), page(n)));
        }
        ProjectDocumentController* project = ProjectDocumentController::openProject(site.path(), true);
        ASSERT_TRUE(project);
        for (int n = 0; n < files.size(); ++n) {
            if (c.open == Open::All || (c.open == Open::Some && n % 2 == 0))
                project->openAndDisplayDocumentWithURL(QUrl::fromLocalFile(files[n]));
        }

        finder().showWindow(); // a shown window searches its results again after a replace
        finder().findComboBox()->setEditText(QStringLiteral("sea"));
        finder().replaceField()->setText(QStringLiteral("lake"));
        QSignalSpy finished(&finder(), &BatchTextFinder::findFinished);
        QSignalSpy replaced(&finder(), &BatchTextFinder::replaceFinished);
        ASSERT_TRUE(finder().find());
        if (c.when != When::WhileItRuns) {
            ASSERT_TRUE(finished.wait(10000));
        }
        // While the search runs, Replace All stops it and replaces every match all the same.
        finder().replaceAll();
        if (c.when == When::Twice) {
            finder().replaceAll(); // while the first runs: it is the one that goes on
            ASSERT_TRUE(QTest::qWaitFor([&] { return !replaced.isEmpty(); }, 10000));
            finder().replaceAll();
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return replaced.size() == (c.when == When::Twice ? 2 : 1); }, 10000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !finder().isFinding(); }, 10000));

        for (int n = 0; n < files.size(); ++n) {
            SCOPED_TRACE(files[n].toStdString());
            EXPECT_EQ(onDisk(files[n]), page(n + 1));
            MyDocument* document = documentOf(files[n]);
            ASSERT_TRUE(document);
            EXPECT_TRUE(document->isDocumentEdited());
            EXPECT_EQ(document->textStorage()->string(), QString::fromUtf8(page(n + 1)).replace(QStringLiteral("sea"), QStringLiteral("lake")));
        }
        if (c.when != When::Twice) {
            EXPECT_EQ(finder().lastReplacedCount(), 7);
        }
        if (c.when == When::AfterTheSearch) {
            // Said when done, and still beside the results searched again after it.
            const QString status = QStringLiteral("7 replaced in 7 files. 0 Found");
            EXPECT_TRUE(QTest::qWaitFor([&] { return finder().findStatusField()->text() == status; }, 10000));
            EXPECT_EQ(finder().findStatusField()->text().toStdString(), status.toStdString());
        }

        // The quit question names the documents no window shows, with their folder.
        alerts.clear();
        bool asked = false;
        controller->reviewUnsavedDocumentsBeforeQuitting([&](bool, const QList<QPointer<kit::Document>>&) { asked = true; });
        ASSERT_TRUE(asked);
        ASSERT_EQ(alerts.size(), 1);
        for (int n = 0; n < files.size(); ++n) {
            const bool shown = c.open == Open::All || (c.open == Open::Some && n % 2 == 0);
            const QString named = QStringLiteral("“page%1.html” in %2").arg(n + 1).arg(site.path());
            EXPECT_EQ(alerts.first().contains(named), !shown) << alerts.first().toStdString();
        }
        // So does the question to save one of them as it closes (Cancel: it stays).
        if (c.open != Open::All) {
            MyDocument* hidden = documentOf(files[1]);
            ASSERT_TRUE(hidden);
            alerts.clear();
            std::optional<bool> closes;
            hidden->canCloseDocument([&](bool shouldClose) { closes = shouldClose; });
            ASSERT_TRUE(QTest::qWaitFor([&] { return closes.has_value(); }, 10000));
            EXPECT_FALSE(*closes);
            ASSERT_EQ(alerts.size(), 1);
            EXPECT_TRUE(alerts.first().contains(QStringLiteral("“page2.html” in %1").arg(site.path()))) << alerts.first().toStdString();
            EXPECT_TRUE(hidden->isDocumentEdited());
        }
        for (kit::Document* document : controller->documents())
            document->close();
        project->closeWindowNow();
        QCoreApplication::processEvents();
        finder().resetValues();
    }
}

// The documents a replace changed where no window shows them are saved with the rest:
// by File > Save All of the project's window, or by one answer to the quit question,
// however many there are. One that cannot be saved (its folder went away) stays open
// with its changes, and the user is asked about it.
TEST_F(BatchReplaceFaultTest, SaveAllAndTheQuitQuestionSaveWhatNoWindowShows)
{
    enum class How { MenuItem, QuitQuestion };
    for (How how : {How::MenuItem, How::QuitQuestion}) {
        SCOPED_TRACE(how == How::MenuItem ? "File > Save All" : "the quit question");
        QTemporaryDir site;
        ASSERT_TRUE(site.isValid());
        QStringList files;
        for (int n = 1; n <= 7; ++n) {
            files << site.filePath(QStringLiteral("page%1.html").arg(n));
            ASSERT_TRUE(writeFile(files.last(), page(n)));
        }
        const QString gone = site.filePath(QStringLiteral("gone/page8.html"));
        ASSERT_TRUE(writeFile(gone, page(8)));
        ProjectDocumentController* project = ProjectDocumentController::openProject(site.path(), true);
        ASSERT_TRUE(project);
        finder().findComboBox()->setEditText(QStringLiteral("sea"));
        finder().replaceField()->setText(QStringLiteral("lake"));
        QSignalSpy finished(&finder(), &BatchTextFinder::findFinished);
        QSignalSpy replaced(&finder(), &BatchTextFinder::replaceFinished);
        ASSERT_TRUE(finder().find());
        ASSERT_TRUE(finished.wait(10000));
        finder().replaceAll();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !replaced.isEmpty(); }, 10000));
        ASSERT_EQ(finder().lastReplacedCount(), 8);
        ASSERT_TRUE(QDir(site.filePath(QStringLiteral("gone"))).removeRecursively());
        MyDocument* unsaveable = documentOf(gone);
        ASSERT_TRUE(unsaveable);

        alerts.clear();
        std::optional<bool> quits;
        if (how == How::MenuItem) {
            EXPECT_TRUE(project->validateAction(QStringLiteral("saveAll:"), nullptr));
            answer = kit::Alert::FirstButtonReturn; // OK to the failed save
            project->saveAll();
        } else {
            // "Save All" to the quit question, OK to the failed save, Cancel to the
            // question about the document left unsaved.
            kit::Alert::setResponderForTesting([this](const kit::Alert& alert) {
                alerts << alert.messageText();
                const qsizetype saveAll = alert.buttonTitles().indexOf(QStringLiteral("Save All"));
                if (saveAll >= 0)
                    return kit::Alert::FirstButtonReturn + int(saveAll);
                return alert.buttonTitles().contains(QStringLiteral("Don't Save")) ? kit::Alert::SecondButtonReturn
                                                                                   : kit::Alert::FirstButtonReturn;
            });
            controller->reviewUnsavedDocumentsBeforeQuitting([&](bool shouldTerminate, const QList<QPointer<kit::Document>>&) {
                quits = shouldTerminate;
            });
        }
        for (int n = 0; n < files.size(); ++n) {
            SCOPED_TRACE(files[n].toStdString());
            MyDocument* document = documentOf(files[n]);
            ASSERT_TRUE(document);
            EXPECT_TRUE(QTest::qWaitFor([&] { return !document->isDocumentEdited(); }, 10000));
            EXPECT_EQ(onDisk(files[n]), QString::fromUtf8(page(n + 1)).replace(QStringLiteral("sea"), QStringLiteral("lake")).toUtf8());
        }
        EXPECT_TRUE(unsaveable->isDocumentEdited());
        EXPECT_EQ(unsaveable->textStorage()->string(), QString::fromUtf8(page(8)).replace(QStringLiteral("sea"), QStringLiteral("lake")));
        if (how == How::QuitQuestion) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return quits.has_value(); }, 10000));
            EXPECT_FALSE(*quits);
            // One question for the eight, the failed save, and the one left.
            const int questions = int(std::count_if(alerts.cbegin(), alerts.cend(), [](const QString& text) {
                return text.startsWith(QStringLiteral("Do you want to save the changes"))
                    || text.contains(QStringLiteral("documents with unsaved changes"));
            }));
            EXPECT_EQ(questions, 2) << alerts.join(QStringLiteral(" | ")).toStdString();
        }
        kit::Alert::setResponderForTesting([this](const kit::Alert& alert) {
            alerts << alert.messageText() + QStringLiteral(" | ") + alert.informativeText();
            return answer;
        });
        answer = kit::Alert::SecondButtonReturn;
        for (kit::Document* document : controller->documents())
            document->close();
        project->closeWindowNow();
        QCoreApplication::processEvents();
        finder().resetValues();
    }
}

} // namespace
