// Batch Find over real project windows: what it searches and what leaves the
// results when a project closes.
#include "editor/BatchTextFinder.h"

#include "ProjectTestSupport.h"
#include "SeededRandom.h"
#include "app/RegisteredDefaults.h"
#include "document/KELFilePrefs.h"
#include "document/KELFilePrefsManager.h"
#include "document/MyDocument.h"
#include "document/MyDocumentController.h"
#include "editor/KELHTMLView.h"
#include "kit/StringEncodings.h"
#include "kit/UserDefaults.h"
#include "project/ProjectDocumentController.h"
#include "project/ProjectServices.h"
#include "project/ProjectSystem.h"
#include "support/DefaultsKeys.h"
#include "support/UtilityFunctions.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using projecttest::makeTree;
using projecttest::writeFile;

namespace {

class ProjectBatchFindTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(site.isValid() && other.isValid());
        kit::UserDefaults::standard().resetForTesting();
        KELRegisterDefaults();
        KELFilePrefsManager::resetSharedForTesting();
        kit::DocumentController::resetSharedForTesting();
        DocumentWindowController::setFadeDurationForTesting(0);
        controller = new MyDocumentController(QCoreApplication::instance());
        KELInstallProjectServices();
        ProjectServices::shared() = ProjectServices::plainServices();
        finder().resetValues();
        finder().fileField()->clear();
        finder().ignoreCaseButton()->setChecked(true);
        kit::UserDefaults::standard().setValue(KELBatchFindRegexTypeKey, qlonglong(0));
    }
    void TearDown() override
    {
        finder().window()->hide();
        finder().resetValues();
        for (kit::Document* document : controller->documents())
            document->close();
        for (DocumentWindowController* window : controller->projectDocuments())
            window->closeWindowNow();
        QCoreApplication::processEvents();
        kit::DocumentController::resetSharedForTesting();
    }
    static BatchTextFinder& finder() { return BatchTextFinder::shared(); }
    void search(const QString& text)
    {
        QSignalSpy finished(&finder(), &BatchTextFinder::findFinished);
        finder().findComboBox()->setEditText(text);
        ASSERT_TRUE(finder().find());
        ASSERT_TRUE(finished.wait(10000));
    }
    QStringList results() const
    {
        QStringList out;
        for (const auto& file : finder().outlineViewItemsArray()) {
            QString path = file->filePath;
            path.replace(site.path(), QStringLiteral("site")).replace(other.path(), QStringLiteral("other"));
            out << path + QLatin1Char(':') + QString::number(file->containedItemsCount());
        }
        return out;
    }

    QTemporaryDir site;
    QTemporaryDir other;
    MyDocumentController* controller = nullptr;
};

TEST_F(ProjectBatchFindTest, SearchesEveryFileOfTheProjectsAsTheTreeListsThem)
{
    const QString root = site.path();
    makeTree(root, {"index.html", "blog/2019/post.html", "blog/notes.txt", "empty/"});
    writeFile(root + "/index.html", "<p>sea</p>\n");
    writeFile(root + "/blog/2019/post.html", "<p>Sea and sea</p>\n");
    writeFile(root + "/blog/notes.txt", "no match\n");
    writeFile(root + "/.git/config", "sea\n");                       // dot folders are not listed
    writeFile(root + "/KelpStudioTemp_000001.html", "sea\n");         // nor preview files
    writeFile(root + "/image.png", QByteArray("\x89PNG\r\n\x1a\nsea")); // nor images
    writeFile(root + "/data.html", QByteArray("sea\0sea", 7));         // nor binary data
    ASSERT_TRUE(QFile::link(root, root + "/blog/loop"));               // a loop is listed once
    // A file kept in Latin-1 is read so, as the user chose for it.
    writeFile(root + "/latin.html", QByteArray("caf\xe9 sea\n"));
    KELFilePrefs& prefs = KELFilePrefsManager::sharedFilePrefsManager().filePrefsForFile(root + "/latin.html");
    prefs.setEncoding(kit::ISOLatin1StringEncoding);
    KELFilePrefsManager::sharedFilePrefsManager().saveFilePrefs(prefs);

    ASSERT_TRUE(ProjectDocumentController::openProject(root, true));
    search(QStringLiteral("sea"));
    EXPECT_EQ(results(), (QStringList{"site/blog/2019/post.html:2", "site/index.html:1", "site/latin.html:1"}));
    EXPECT_EQ(finder().findStatusField()->text(), QStringLiteral("4 Found"));
    ASSERT_EQ(finder().outlineViewItemsArray().size(), 3);
    EXPECT_EQ(finder().outlineViewItemsArray().last()->containedItemsArray.first()->matchRange, kit::Range(5, 3));
    search(QStringLiteral("caf\u00e9"));
    EXPECT_EQ(results(), QStringList{"site/latin.html:1"});
}

TEST_F(ProjectBatchFindTest, ClosingAProjectDropsItsFiles)
{
    makeTree(site.path(), {"a.html", "b.html"});
    makeTree(other.path(), {"c.html"});
    for (const QString& path : {site.path() + "/a.html", site.path() + "/b.html", other.path() + "/c.html"})
        writeFile(path, "<p>sea</p>\n");
    ProjectDocumentController* first = ProjectDocumentController::openProject(site.path(), true);
    ASSERT_TRUE(ProjectDocumentController::openProject(other.path(), true));
    kit::Error error;
    // An untitled document in a window of its own is no project's: the projects'
    // search leaves it out.
    auto* open = qobject_cast<MyDocument*>(controller->openUntitledDocumentAndDisplay(true, &error));
    ASSERT_TRUE(open);
    open->textView()->insertText(QStringLiteral("sea"));
    finder().showWindow();
    search(QStringLiteral("sea"));
    QStringList found = results();
    found.sort();
    ASSERT_EQ(found, (QStringList{"other/c.html:1", "site/a.html:1", "site/b.html:1"}));

    first->closeWindowNow();
    EXPECT_TRUE(QTest::qWaitFor([&] { return results().size() == 1; }, 10000));
    EXPECT_EQ(results(), QStringList{"other/c.html:1"});
}

// One file under two spellings of its path is one text: a project opened through a
// link to its folder, a page of it opened by its real path and typed in, another
// opened through a linked folder inside the project. Each file is listed once, open
// ones from their unsaved text; opening a file under another spelling brings its
// document forward; Replace All changes each file's one document.
TEST_F(ProjectBatchFindTest, OneFileUnderTwoSpellingsOfItsPathIsOneText)
{
    const QString real = site.filePath(QStringLiteral("real"));
    const QString link = site.filePath(QStringLiteral("link"));
    writeFile(real + "/a.html", "<p>sea</p>\n");
    writeFile(real + "/b.html", "<p>sea sea</p>\n");
    writeFile(real + "/sub/c.html", "<p>sea</p>\n");
    ASSERT_TRUE(QFile::link(real, link));
    ASSERT_TRUE(QFile::link(QStringLiteral("sub"), real + "/inner"));
    ProjectDocumentController* project = ProjectDocumentController::openProject(link, true);
    ASSERT_TRUE(project);
    kit::Error error;
    auto* b = qobject_cast<MyDocument*>(controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(real + "/b.html"), true, &error));
    auto* c = qobject_cast<MyDocument*>(controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(link + "/inner/c.html"), true, &error));
    ASSERT_TRUE(b && c);
    b->textView()->replaceCharactersWithUndoInRange(kit::Range(0, 0), QStringLiteral("sea "));
    c->textView()->replaceCharactersWithUndoInRange(kit::Range(0, 0), QStringLiteral("sea "));
    // Any other spelling opens the same document.
    for (const QString& spelling : {link + "/b.html", real + "/./b.html", link + "/inner/../b.html", real + "/sub/../b.html"}) {
        EXPECT_EQ(controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(spelling), true, &error), b) << spelling.toStdString();
    }
    EXPECT_EQ(controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(real + "/sub/c.html"), true, &error), c);
    ASSERT_EQ(controller->documents().size(), 2);

    search(QStringLiteral("sea"));
    QStringList found;
    for (const auto& file : finder().outlineViewItemsArray())
        found << QFileInfo(file->filePath).fileName() + QLatin1Char(':') + QString::number(file->containedItemsCount());
    found.sort();
    EXPECT_EQ(found.join(QLatin1Char(' ')).toStdString(), "a.html:1 b.html:3 c.html:2");
    EXPECT_EQ(finder().findStatusField()->text(), QStringLiteral("6 Found"));

    QSignalSpy replaced(&finder(), &BatchTextFinder::replaceFinished);
    finder().replaceField()->setText(QStringLiteral("lake"));
    finder().replaceAll();
    ASSERT_TRUE(replaced.wait(10000));
    // The open pages took the change into their unsaved text; the other was opened once.
    EXPECT_EQ(controller->documents().size(), 3);
    EXPECT_EQ(b->textView()->string().toStdString(), "lake <p>lake lake</p>\n");
    EXPECT_EQ(c->textView()->string().toStdString(), "lake <p>lake</p>\n");
    auto* a = qobject_cast<MyDocument*>(controller->documentForURL(QUrl::fromLocalFile(real + "/a.html")));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->textView()->string().toStdString(), "<p>lake</p>\n");
    for (kit::Document* document : controller->documents())
        document->updateChangeCount(kit::ChangeType::Cleared);
}

// The encoding the user chose for a file holds under any spelling of its path: chosen
// by its real path, it reads the file walked through the project's link, as the open
// of it does.
TEST_F(ProjectBatchFindTest, AFilesChosenEncodingHoldsUnderAnySpellingOfItsPath)
{
    const QString real = site.filePath(QStringLiteral("real"));
    const QString link = site.filePath(QStringLiteral("link"));
    // UTF-8 bytes the user chose to read as ISO Latin 1: detection alone reads "café".
    const QByteArray bytes("<p>caf\xC3\xA9</p>\n");
    ASSERT_EQ(UtilityFunctions::readText(bytes, real + "/pl.html", {}).text, QStringLiteral("<p>café</p>\n"));
    writeFile(real + "/pl.html", bytes);
    ASSERT_TRUE(QFile::link(real, link));
    KELFilePrefs& prefs = KELFilePrefsManager::sharedFilePrefsManager().filePrefsForFile(real + "/pl.html");
    prefs.setEncoding(kit::ISOLatin1StringEncoding);
    KELFilePrefsManager::sharedFilePrefsManager().saveFilePrefs(prefs);
    ASSERT_TRUE(ProjectDocumentController::openProject(link, true));
    search(QStringLiteral("caf\u00C3\u00A9"));
    ASSERT_EQ(finder().outlineViewItemsArray().size(), 1);
    EXPECT_EQ(QFileInfo(finder().outlineViewItemsArray().first()->filePath).fileName(), QStringLiteral("pl.html"));
    // Replaced in the document the open reads alike: nothing passed by as changed.
    QSignalSpy replaced(&finder(), &BatchTextFinder::replaceFinished);
    finder().replaceField()->setText(QStringLiteral("bar"));
    finder().replaceAll();
    ASSERT_TRUE(replaced.wait(10000));
    EXPECT_EQ(finder().lastReplacedCount(), 1);
    for (kit::Document* document : controller->documents())
        document->updateChangeCount(kit::ChangeType::Cleared);
}

} // namespace

namespace {

int occurrences(const QString& text, const QString& word)
{
    return text.count(word, Qt::CaseInsensitive);
}

QString readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QStringLiteral("(unreadable)");
}

// The search of a project's window finds, and its Replace All changes, exactly what a
// plain search of the project's files finds: an open file read from its unsaved text,
// a file on disk as it is there, and nothing of the pages open outside the project,
// edited or not, whatever mix of them is open.
TEST_F(ProjectBatchFindTest, ReachesTheProjectsFilesOpenOrNotAndNothingOutsideThem)
{
    for (quint32 seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        SeededRandom random(seed);
        struct Page {
            QString path;
            bool inside = false;
            MyDocument* open = nullptr;
        };
        QList<Page> pages;
        // Each run in folders of its own: the project is one of them.
        const QString inside = site.filePath(QStringLiteral("run%1").arg(seed));
        const QString outside = other.filePath(QStringLiteral("run%1").arg(seed));
        const QString words[] = {QStringLiteral("Sea"), QStringLiteral("sky "), QStringLiteral("sea"), QStringLiteral("<p>\n"), QStringLiteral("seam")};
        for (int n = 0; n < 12; ++n) {
            Page page;
            page.inside = n % 2 == 0;
            page.path = (page.inside ? inside : outside) + QStringLiteral("/s%1-%2.html").arg(seed).arg(n);
            QString text;
            for (qsizetype w = random(8); w >= 0; --w)
                text += words[random(5)];
            writeFile(page.path, text.toUtf8());
            pages << page;
        }
        ProjectDocumentController* project = ProjectDocumentController::openProject(inside, true);
        ASSERT_TRUE(project);
        // Some pages of each side are open, some of those with unsaved changes.
        for (Page& page : pages) {
            if (random(3) == 0)
                continue;
            kit::Error error;
            page.open = qobject_cast<MyDocument*>(controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(page.path), true, &error));
            ASSERT_TRUE(page.open) << page.path.toStdString();
            if (random(2) == 0) {
                const qsizetype at = random(page.open->textView()->string().size() + 1);
                page.open->textView()->replaceCharactersWithUndoInRange(kit::Range(at, 0), random(2) ? QStringLiteral("SEA ") : QStringLiteral("x"));
            }
        }
        QHash<QString, QString> disk;
        QHash<MyDocument*, QString> unsaved;
        QStringList expected;
        for (const Page& page : std::as_const(pages)) {
            disk.insert(page.path, readText(page.path));
            if (page.open)
                unsaved.insert(page.open, page.open->textView()->string());
            const QString text = page.open ? page.open->textView()->string() : disk.value(page.path);
            if (page.inside && occurrences(text, QStringLiteral("sea")) > 0)
                expected << QStringLiteral("site/run%1/").arg(seed) + QFileInfo(page.path).fileName() + QLatin1Char(':') + QString::number(occurrences(text, QStringLiteral("sea")));
        }

        search(QStringLiteral("sea"));
        QStringList found = results();
        found.sort();
        expected.sort();
        EXPECT_EQ(found.join(QLatin1Char(' ')).toStdString(), expected.join(QLatin1Char(' ')).toStdString());

        QSignalSpy replaced(&finder(), &BatchTextFinder::replaceFinished);
        finder().replaceField()->setText(QStringLiteral("shore"));
        finder().replaceAll();
        ASSERT_TRUE(replaced.wait(10000));
        for (const Page& page : std::as_const(pages)) {
            const QString name = QFileInfo(page.path).fileName();
            // Nothing is written to the disk; pages outside are as they were.
            EXPECT_EQ(readText(page.path), disk.value(page.path)) << name.toStdString();
            MyDocument* document = page.open ? page.open : qobject_cast<MyDocument*>(controller->documentForURL(QUrl::fromLocalFile(page.path)));
            const QString before = page.open ? unsaved.value(page.open) : disk.value(page.path);
            QString after = before;
            if (page.inside)
                after.replace(QStringLiteral("sea"), QStringLiteral("shore"), Qt::CaseInsensitive);
            if (after == before) {
                if (document) {
                    EXPECT_EQ(document->textView()->string(), before) << name.toStdString();
                }
            } else {
                ASSERT_TRUE(document) << name.toStdString();
                EXPECT_EQ(document->textView()->string(), after) << name.toStdString();
            }
        }
        finder().resetValues();
        for (kit::Document* document : controller->documents()) {
            document->updateChangeCount(kit::ChangeType::Cleared);
            document->close();
        }
        for (DocumentWindowController* window : controller->projectDocuments())
            window->closeWindowNow();
        QCoreApplication::processEvents();
    }
}

} // namespace
