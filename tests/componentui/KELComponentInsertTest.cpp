#include "componentui/KELComponentInsertDefaultsController.h"
#include "componentui/KELComponentInsertSheet.h"

#include "AccessibleEventLog.h"
#include "ComponentUITestSupport.h"
#include "componentui/KELComponentController.h"
#include "components/KELComponentManager.h"
#include "KelpPaths.h"
#include "componentui/KELFileVariableControllers.h"
#include "document/KELFilePrefsManager.h"
#include "document/MyDocument.h"
#include "document/MyDocumentController.h"
#include "editor/KELHTMLView.h"
#include "kit/Alert.h"
#include "kit/UndoManager.h"
#include "kit/UserDefaults.h"
#include "project/ProjectDocumentController.h"
#include "project/ProjectServices.h"
#include "project/ProjectSystem.h"
#include "support/DefaultsKeys.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTableWidget>
#include <QStyle>
#include <QFontMetrics>

#include <libxml/HTMLparser.h>
#include <libxml/xmlerror.h>

using namespace componentuitest;

namespace {

class KELComponentInsertTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kit::UserDefaults::standard().resetForTesting();
        KELFilePrefsManager::resetSharedForTesting();
        kit::DocumentController::resetSharedForTesting();
        documents = new MyDocumentController(QCoreApplication::instance());
        kit::Alert::setResponderForTesting([](const kit::Alert&) { return kit::Alert::FirstButtonReturn; });
    }
    void TearDown() override
    {
        if (controller && controller->window()) {
            controller->window()->setWindowModified(false);
            delete controller->window();
        }
        KELComponentCodeGenerator::setWorkerReadLengthForTesting(1 << 20);
        for (DocumentWindowController* window : documents->projectDocuments())
            window->closeWindowNow();
        kit::DocumentController::resetSharedForTesting();
        kit::Alert::setResponderForTesting(nullptr);
    }
    MyDocument* open(const QString& path)
    {
        kit::Error error;
        return qobject_cast<MyDocument*>(documents->openDocumentWithContentsOfURL(QUrl::fromLocalFile(path), true, &error));
    }
    KELComponentController* openComponent()
    {
        componenttest::writeText(componentDir.filePath(QStringLiteral("box.css")), QStringLiteral("p { color: red; }\n"));
        controller = KELOpenComponentWindow(
            fixtureComponent(componentDir, FixtureVariables, FixtureTemplate + QStringLiteral("<c:include type=\"style\" resource=\"box.css\"/>")));
        return controller;
    }

    /// Opens the sheet and waits until it has read the chosen page.
    KELComponentInsertSheet* openSheet()
    {
        controller->insert();
        KELComponentInsertSheet* sheet = controller->insertSheet();
        EXPECT_TRUE(sheet);
        if (sheet) {
            EXPECT_TRUE(QTest::qWaitFor([sheet] { return !sheet->isReadingPage(); }, 60000));
        }
        return sheet;
    }
    static QStringList listedFiles(KELComponentInsertSheet* sheet)
    {
        QStringList names;
        for (int row = 0; row < sheet->filesTableView()->rowCount(); ++row)
            names << sheet->filesTableView()->item(row, 0)->text().section(QLatin1Char('\n'), 0, 0);
        names.sort();
        return names;
    }
    static QStringList filesIn(const QString& folder)
    {
        QStringList names = QDir(folder).entryList(QDir::Files);
        names.sort();
        return names;
    }
    void closeComponent()
    {
        if (controller && controller->window()) {
            controller->window()->setWindowModified(false);
            delete controller->window();
        }
    }

    QTemporaryDir componentDir;
    QTemporaryDir site;
    MyDocumentController* documents = nullptr;
    QPointer<KELComponentController> controller;
};

} // namespace

TEST_F(KELComponentInsertTest, FolderProposalsTakeTheFirstUsableChoice)
{
    auto& defaults = KELComponentInsertDefaultsController::sharedInstance();
    defaults.setHomeDirectoryForTesting(QStringLiteral("/home/me"));
    const QString page = site.filePath(QStringLiteral("index.html"));
    componenttest::writeText(page, QStringLiteral("<html></html>"));
    const QString beside = site.filePath(QStringLiteral("KelpComponents"));

    EXPECT_EQ(defaults.defaultScriptsPathForFile(QString()), QStringLiteral("/home/me/Sites/KelpComponents"));
    EXPECT_EQ(defaults.defaultScriptsPathForFile(page), beside);

    // A folder chosen for the file wins; one that became a file is passed over.
    const QString chosen = site.filePath(QStringLiteral("assets"));
    QDir(site.path()).mkdir(QStringLiteral("assets"));
    defaults.setDefaultScriptsPathForFile(chosen, page, false);
    EXPECT_EQ(defaults.defaultScriptsPathForFile(page), chosen);
    QDir(chosen).removeRecursively();
    componenttest::writeText(chosen, QStringLiteral("now a file"));
    EXPECT_EQ(defaults.defaultScriptsPathForFile(page), beside);

    // A project-wide choice outside any open project is kept for the file alone.
    const QString other = site.filePath(QStringLiteral("other"));
    QDir(site.path()).mkdir(QStringLiteral("other"));
    defaults.setDefaultScriptsPathForFile(other, page, true);
    EXPECT_EQ(defaults.defaultScriptsPathForFile(page), other);

    struct Case {
        QString path;
        bool valid;
    };
    QDir(site.path()).mkdir(QStringLiteral("folder"));
    KELComponentInsertDefaultsController::setWritableCheckForTesting([](const QString& path) { return !path.endsWith(QLatin1String("locked")); });
    QDir(site.path()).mkdir(QStringLiteral("locked"));
    for (const Case& c : { Case { site.filePath(QStringLiteral("missing/deeper")), true }, Case { site.filePath(QStringLiteral("folder")), true },
             Case { site.filePath(QStringLiteral("locked")), false }, Case { chosen, false }, Case { QString(), false } })
        EXPECT_EQ(KELComponentInsertDefaultsController::isValidDirectoryPath(c.path), c.valid) << c.path.toStdString();
    KELComponentInsertDefaultsController::setWritableCheckForTesting(nullptr);
    defaults.setHomeDirectoryForTesting(QString());
}

TEST_F(KELComponentInsertTest, WithoutADocumentTheSheetSaysSo)
{
    ASSERT_TRUE(openComponent());
    controller->insert();
    KELComponentInsertSheet* sheet = controller->insertSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->documentPopUpButton()->currentText(), KELComponentInsertSheet::NoDocumentItem);
    EXPECT_FALSE(sheet->documentPopUpButton()->isEnabled());
    EXPECT_FALSE(sheet->completeInsertButton()->isEnabled());
    EXPECT_EQ(sheet->documentAlertTextField()->text(), KELComponentInsertSheet::NoDocumentAlert);
    EXPECT_FALSE(sheet->completeInsert());
    sheet->cancelInsert();
}

// Return presses Insert, the window's default button, with the keyboard on it or in a
// field of the form, as Space and a click do.
TEST_F(KELComponentInsertTest, ReturnOnTheInsertButtonOrInAFieldInserts)
{
    ASSERT_TRUE(openComponent());
    QWidget* window = controller->window();
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    auto* field = window->findChild<QLineEdit*>();
    ASSERT_TRUE(field);
    for (QWidget* focus : {static_cast<QWidget*>(controller->insertButton()), static_cast<QWidget*>(field)}) {
        focus->setFocus();
        QTest::keyClick(focus, Qt::Key_Return);
        KELComponentInsertSheet* sheet = controller->insertSheet();
        ASSERT_TRUE(sheet && sheet->isVisible()) << focus->metaObject()->className();
        sheet->cancelInsert();
        // Gone before the next key: that key must open the sheet anew.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !controller->insertSheet() || !controller->insertSheet()->isVisible(); }, 5000))
            << "the sheet stayed after Cancel";
    }
}

TEST_F(KELComponentInsertTest, InsertPutsTheComponentAndItsFilesIntoTheDocumentAsOneStep)
{
    const QString original = QStringLiteral("<html>\n<head>\n<title>t</title>\n</head>\n<body>\n\n</body>\n</html>\n");
    const QString pagePath = site.filePath(QStringLiteral("page.html"));
    componenttest::writeText(pagePath, original);
    MyDocument* document = open(pagePath);
    ASSERT_TRUE(document && document->textView());
    endOfEvent();
    ASSERT_TRUE(openComponent());
    controller->rootController()->setValueForKeyPath(QStringLiteral("title.value"), QStringLiteral("Inserted"));
    endOfEvent();

    controller->insert();
    KELComponentInsertSheet* sheet = controller->insertSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->selectedDocument(), document);
    EXPECT_TRUE(sheet->completeInsertButton()->isEnabled());
    EXPECT_TRUE(sheet->scriptsPathView()->isVisibleTo(sheet));
    EXPECT_EQ(sheet->scriptsDirectory(), site.filePath(QStringLiteral("KelpComponents")));

    KELHTMLView* view = document->textView();
    // The caret on the body's empty line (line 6).
    view->setSelectedRange(kit::Range(original.indexOf(QStringLiteral("<body>\n")) + 7, 0));
    kit::UndoManager* undo = view->editorUndoManager();
    const int before = undo->undoCount();
    QPointer<KELComponentWindow> window = controller->window();
    AccessibleEventLog reader;
    ASSERT_TRUE(sheet->completeInsert());
    endOfEvent();
    const QString text = view->string();
    // The page changed away from where the user looks: a reader is told what went in, and
    // where the caret stayed: on the empty line (now line 7, below the style sheet's link),
    // before the component.
    EXPECT_EQ(reader.announcements(),
              QStringList{QStringLiteral("Inserted Fixture; the caret is on line 7, column 1, before the inserted text")});
    EXPECT_EQ(view->selectedRange().location, text.indexOf(QStringLiteral("<body>\n")) + 7);
    EXPECT_GT(text.indexOf(QStringLiteral("<!-- BEGIN COMPONENT")), view->selectedRange().location);
    EXPECT_TRUE(text.contains(QStringLiteral("<b>Inserted</b>"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("KelpComponents/box.css")));
    EXPECT_TRUE(QFileInfo::exists(site.filePath(QStringLiteral("KelpComponents/box.css"))));
    EXPECT_EQ(undo->undoCount(), before + 1);
    undo->undo();
    EXPECT_EQ(view->string(), original);
    // The component window closes once the insert is done.
    EXPECT_TRUE(!window || !window->isVisible());
    // The folder is remembered for the file.
    EXPECT_TRUE(KELComponentInsertDefaultsController::sharedInstance().hasDefaultPathFromFileSettings(document));
}

// The Font and Link panels insert what they show: the text typed into them, also
// over a selection (which the insert replaces); the Font panel has one Bold and
// one Italic, and they reach both.
TEST_F(KELComponentInsertTest, FontAndLinkPanelsInsertWhatTheyShow)
{
    struct Case {
        const char* component;
        const char* keyPath;
        const char* typed;
    };
    for (const Case& c : {Case{"Simple Font", "text.value", "Typed words"}, Case{"Simple Link", "text.value", "Typed link"}}) {
        SCOPED_TRACE(c.component);
        const QString pagePath = site.filePath(QStringLiteral("page.html"));
        componenttest::writeText(pagePath, QStringLiteral("<html>\n<head>\n<title>t</title>\n</head>\n<body>\n<p>Hello there</p>\n</body>\n</html>\n"));
        MyDocument* document = open(pagePath);
        ASSERT_TRUE(document && document->textView());
        endOfEvent();
        const qsizetype hello = document->textView()->string().indexOf(QStringLiteral("Hello"));
        document->textView()->setSelectedRange(kit::Range(hello, 5));
        controller = KELOpenComponentWindowNamed(QString::fromLatin1(c.component));
        ASSERT_TRUE(controller);
        controller->rootController()->setValueForKeyPath(QString::fromLatin1(c.keyPath), QString::fromLatin1(c.typed));
        if (QLatin1String(c.component) == QLatin1String("Simple Font")) {
            QList<QCheckBox*> bold;
            QList<QCheckBox*> italic;
            for (QCheckBox* box : controller->window()->findChildren<QCheckBox*>()) {
                if (box->text().remove(QLatin1Char('&')) == QStringLiteral("Bold"))
                    bold << box;
                if (box->text().remove(QLatin1Char('&')) == QStringLiteral("Italic"))
                    italic << box;
            }
            ASSERT_EQ(bold.size(), 1);
            ASSERT_EQ(italic.size(), 1);
            bold.first()->click();
        }
        controller->refresh();
        endOfEvent();
        const QString preview = controller->previewHtmlContent();
        EXPECT_TRUE(preview.contains(QString::fromLatin1(c.typed))) << preview.toStdString();
        if (QLatin1String(c.component) == QLatin1String("Simple Font")) {
            EXPECT_TRUE(preview.contains(QStringLiteral("font-weight: bold"))) << preview.toStdString();
        }

        controller->insert();
        ASSERT_TRUE(controller->insertSheet());
        ASSERT_TRUE(controller->insertSheet()->completeInsert());
        endOfEvent();
        const QString text = document->textView()->string();
        EXPECT_TRUE(text.contains(QString::fromLatin1(c.typed))) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("Hello"))) << text.toStdString();
        // The element inserted is the one the preview showed.
        const QRegularExpression element(QStringLiteral("<(span|a) [^>]*>[^<]*</(span|a)>"));
        const QRegularExpressionMatch shown = element.match(preview);
        const QRegularExpressionMatch inserted = element.match(text);
        ASSERT_TRUE(shown.hasMatch() && inserted.hasMatch());
        if (QLatin1String(c.component) == QLatin1String("Simple Font"))
            EXPECT_EQ(inserted.captured(0), shown.captured(0));
        else
            EXPECT_TRUE(inserted.captured(0).endsWith(QStringLiteral(">Typed link</a>")));
        if (controller && controller->window()) {
            controller->window()->setWindowModified(false);
            delete controller->window();
        }
        document->close();
        endOfEvent();
    }
}

// Select… of a file setting opens at the folder of the page in front, not in the
// folder the program was started from; a file already chosen wins.
TEST_F(KELComponentInsertTest, SelectOpensAtThePagesFolder)
{
    QDir(site.path()).mkpath(QStringLiteral("pages"));
    const QString pagePath = site.filePath(QStringLiteral("pages/page.html"));
    componenttest::writeText(pagePath, QStringLiteral("<html><body></body></html>\n"));
    controller = KELOpenComponentWindowNamed(QStringLiteral("Simple Image"));
    ASSERT_TRUE(controller);
    auto* picture = controllerAt<KELFileVariableController>(controller->rootController(), QStringLiteral("image"));
    ASSERT_TRUE(picture);
    EXPECT_EQ(QDir(KELFileVariableController::startFolder()), QDir(QDir::homePath())) << "no page open";

    MyDocument* document = open(pagePath);
    ASSERT_TRUE(document);
    endOfEvent();
    QFileDialog* panel = picture->selectFile(false);
    ASSERT_TRUE(panel);
    EXPECT_EQ(QDir(panel->directory()), QDir(site.filePath(QStringLiteral("pages"))));
    panel->reject();
    endOfEvent();
    document->close();
    endOfEvent();
}

// The sheet offers first the document the user came from: the page clicked last,
// whether it is in a project's window or a window of its own, and whichever was
// opened last.
TEST_F(KELComponentInsertTest, TheSheetOffersTheDocumentTheUserCameFrom)
{
    KELInstallProjectServices();
    ProjectServices::shared() = ProjectServices::plainServices();
    QDir(site.path()).mkpath(QStringLiteral("project"));
    QDir(site.path()).mkpath(QStringLiteral("alone"));
    const QString standalonePath = site.filePath(QStringLiteral("alone/page.html"));
    const QString projectPath = site.filePath(QStringLiteral("project/index.html"));
    componenttest::writeText(standalonePath, QStringLiteral("<html><body><p>alone</p></body></html>\n"));
    componenttest::writeText(projectPath, QStringLiteral("<html><body><p>project</p></body></html>\n"));
    // The standalone window first, then the project's: the project's is the newer.
    MyDocument* standalone = open(standalonePath);
    ASSERT_TRUE(standalone);
    kit::Error error;
    documents->openDocumentWithContentsOfURL(QUrl::fromLocalFile(site.filePath(QStringLiteral("project"))), true, &error);
    MyDocument* inProject = open(projectPath);
    ASSERT_TRUE(inProject && standalone->windowController() != inProject->windowController());
    for (MyDocument* cameFrom : {standalone, inProject, standalone}) {
        SCOPED_TRACE(cameFrom == standalone ? "from the standalone window" : "from the project's window");
        QWidget* window = cameFrom->windowController()->window();
        window->show();
        window->raise();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        controller = KELOpenComponentWindowNamed(QStringLiteral("Simple Link"));
        ASSERT_TRUE(controller);
        ASSERT_TRUE(QTest::qWaitForWindowActive(controller->window()));
        KELComponentInsertSheet* sheet = openSheet();
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet->selectedDocument(), cameFrom);
        EXPECT_EQ(sheet->documentPopUpButton()->currentText(), cameFrom->displayName());
        sheet->cancelInsert();
        closeComponent();
        endOfEvent();
    }
}

// The sheet names exactly the files the insert writes: the names the page's ids make,
// the numbers past the files of the folder, the pictures from outside the site; and
// "None" when the component writes none.
TEST_F(KELComponentInsertTest, TheSheetNamesExactlyTheFilesTheInsertWrites)
{
    QDir(site.path()).mkpath(QStringLiteral("site"));
    QDir(site.path()).mkpath(QStringLiteral("elsewhere"));
    const QString outside = site.filePath(QStringLiteral("elsewhere/outside.png"));
    QImage(24, 16, QImage::Format_RGB32).save(outside);
    const QString folder = site.filePath(QStringLiteral("site/KelpComponents"));
    struct Case {
        const char* what;
        const char* component;
        const char* body;
        QStringList alreadyInFolder;
        std::function<void(KELComponentController&)> set;
        QStringList expected;
        const char* linked; // in the inserted text
    };
    const QList<Case> cases = {
        { "the page uses the id", "Drop-down Menu", "<nav id=\"menu\"></nav>", {}, nullptr,
            { "kelp-dropdown-colors_menu2.css", "kelp-dropdown.css", "kelp-dropdown.js" }, "KelpComponents/kelp-dropdown-colors_menu2.css" },
        { "the folder has the file", "Drop-down Menu", "<p>plain</p>", { "kelp-dropdown-colors_menu.css" }, nullptr,
            { "kelp-dropdown-colors_menu_2.css", "kelp-dropdown.css", "kelp-dropdown.js" }, "KelpComponents/kelp-dropdown-colors_menu_2.css" },
        { "a picture from outside the site", "Simple Image", "<p>plain</p>", {},
            [outside](KELComponentController& c) {
                controllerAt<KELFileVariableController>(c.rootController(), QStringLiteral("image"))->setFileUrl(QUrl::fromLocalFile(outside));
            },
            { "outside.png" }, "src=\"KelpComponents/outside.png\"" },
        { "no files", "Simple Link", "<p>plain</p>", {}, nullptr, {}, "<a href=" },
        { "a picture the component makes and links", "Coloured Button", "<p>plain</p>", {}, nullptr,
            { "kelp-button.css", "kelp-button_C0392B_FFFFFF.png" }, "url(KelpComponents/kelp-button_C0392B_FFFFFF.png)" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(folder).removeRecursively();
        for (const QString& name : c.alreadyInFolder)
            componenttest::writeText(folder + QLatin1Char('/') + name, QStringLiteral("/* another page's */\n"));
        const QString pagePath = site.filePath(QStringLiteral("site/page.html"));
        componenttest::writeText(pagePath, QStringLiteral("<html>\n<head>\n<title>t</title>\n</head>\n<body>\n%1\n</body>\n</html>\n")
                                               .arg(QString::fromLatin1(c.body)));
        MyDocument* document = open(pagePath);
        ASSERT_TRUE(document);
        endOfEvent();
        controller = KELOpenComponentWindowNamed(QString::fromLatin1(c.component));
        ASSERT_TRUE(controller);
        if (c.set)
            c.set(*controller);
        endOfEvent();
        KELComponentInsertSheet* sheet = openSheet();
        ASSERT_TRUE(sheet);
        ASSERT_EQ(sheet->selectedDocument(), document);
        EXPECT_EQ(listedFiles(sheet), c.expected);
        EXPECT_EQ(sheet->filesPlaceholderText(), c.expected.isEmpty() ? KELComponentInsertSheet::NoFilesText : QString());
        EXPECT_EQ(sheet->scriptsPathView()->isVisibleTo(sheet), !c.expected.isEmpty());
        const QStringList before = filesIn(folder);
        ASSERT_TRUE(sheet->completeInsert());
        endOfEvent();
        QStringList written = filesIn(folder);
        for (const QString& name : before)
            written.removeOne(name);
        EXPECT_EQ(written, c.expected);
        const QString text = document->textView()->string();
        EXPECT_TRUE(text.contains(QString::fromLatin1(c.linked))) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("../"))) << text.toStdString();
        document->updateChangeCount(kit::ChangeType::Cleared);
        document->close();
        closeComponent();
        endOfEvent();
    }
}

// A file the insert would overwrite shows its whole warning, however narrow or wide the
// sheet: the row is as tall as the wrapped text.
TEST_F(KELComponentInsertTest, AnOverwriteWarningShowsWhole)
{
    QDir(site.path()).mkpath(QStringLiteral("site"));
    const QString folder = site.filePath(QStringLiteral("site/KelpComponents"));
    componenttest::writeText(folder + QStringLiteral("/kelp-dropdown.css"), QStringLiteral("/* changed by hand */\n"));
    const QString pagePath = site.filePath(QStringLiteral("site/page.html"));
    componenttest::writeText(pagePath, QStringLiteral("<html>\n<head>\n<title>t</title>\n</head>\n<body>\n<p>plain</p>\n</body>\n</html>\n"));
    MyDocument* document = open(pagePath);
    ASSERT_TRUE(document);
    endOfEvent();
    controller = KELOpenComponentWindowNamed(QStringLiteral("Drop-down Menu"));
    ASSERT_TRUE(controller);
    KELComponentInsertSheet* sheet = openSheet();
    ASSERT_TRUE(sheet);
    QTableWidget* table = sheet->filesTableView();
    int warned = -1;
    for (int row = 0; row < table->rowCount(); ++row) {
        if (table->item(row, 0)->text().contains(QStringLiteral("\nWarning: ")))
            warned = row;
    }
    ASSERT_GE(warned, 0) << "no file is said to be overwritten";
    for (const int width : {900, 520, 380}) {
        SCOPED_TRACE(width);
        sheet->window()->resize(width, sheet->window()->height());
        endOfEvent();
        QTableWidgetItem* item = table->item(warned, 0);
        // Wrapped as the table wraps it: in the column less the cell's margins.
        const int textWidth = table->columnWidth(0) - 2 * (table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1);
        const QRect needed = QFontMetrics(item->font()).boundingRect(QRect(0, 0, textWidth, 100000), Qt::TextWordWrap, item->text());
        EXPECT_GE(table->rowHeight(warned), needed.height()) << "column " << table->columnWidth(0);
    }
    sheet->cancelInsert();
    document->updateChangeCount(kit::ChangeType::Cleared);
    document->close();
    closeComponent();
    endOfEvent();
}

// The folder for the files shows whole: its names joined by arrows, or, when it is too
// long for the field, the last names that fit after "…" (never a name cut short).
TEST_F(KELComponentInsertTest, TheFolderShowsWholeOrItsLastNamesAfterAnEllipsis)
{
    const QString deep = site.filePath(QStringLiteral("a-rather-long-folder-name/another-long-folder-name/yet-another-one/site"));
    QDir().mkpath(deep);
    const QString pagePath = deep + QStringLiteral("/page.html");
    componenttest::writeText(pagePath, QStringLiteral("<html><head></head><body></body></html>\n"));
    ASSERT_TRUE(open(pagePath));
    endOfEvent();
    ASSERT_TRUE(openComponent());
    KELComponentInsertSheet* sheet = openSheet();
    ASSERT_TRUE(sheet);
    const QStringList names = sheet->scriptsDirectory().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const int width : {2000, 600, 460}) {
        SCOPED_TRACE(width);
        sheet->resize(width, sheet->height());
        endOfEvent();
        const QString shown = sheet->shownScriptsPath();
        QStringList parts = shown.split(QStringLiteral(" \u279E "));
        ASSERT_FALSE(parts.isEmpty());
        EXPECT_EQ(parts.last(), QStringLiteral("KelpComponents"));
        if (parts.first() == QStringLiteral("…")) {
            parts.removeFirst();
        } else {
            EXPECT_EQ(parts, names) << "a path shown without an ellipsis is the whole path";
        }
        EXPECT_EQ(names.mid(names.size() - parts.size()), parts) << shown.toStdString();
        if (width == 2000) {
            EXPECT_EQ(parts, names);
        }
        if (width == 460) {
            EXPECT_LT(parts.size(), names.size());
        }
    }
    sheet->cancelInsert();
}

// The components that take text start from the text selected in the page, and the
// insert puts them in its place.
TEST_F(KELComponentInsertTest, ComponentsThatTakeTextStartFromTheSelection)
{
    struct Case {
        const char* component;
        const char* keyPath;
    };
    for (const Case& c : {Case{"Simple Font", "text.value"}, Case{"Simple Link", "text.value"}, Case{"Centred Box", "text.value"},
             Case{"Coloured Button", "label.value"}}) {
        SCOPED_TRACE(c.component);
        const QString pagePath = site.filePath(QStringLiteral("page.html"));
        componenttest::writeText(pagePath, QStringLiteral("<html>\n<head>\n<title>t</title>\n</head>\n<body>\n<p>Say Hello there</p>\n</body>\n</html>\n"));
        MyDocument* document = open(pagePath);
        ASSERT_TRUE(document && document->textView());
        endOfEvent();
        const qsizetype hello = document->textView()->string().indexOf(QStringLiteral("Hello there"));
        document->textView()->setSelectedRange(kit::Range(hello, 11));
        controller = KELOpenComponentWindowNamed(QString::fromLatin1(c.component));
        ASSERT_TRUE(controller);
        EXPECT_EQ(controller->rootController()->valueForKeyPath(QString::fromLatin1(c.keyPath)).toString(), QStringLiteral("Hello there"));
        EXPECT_FALSE(controller->window()->isWindowModified());
        controller->refresh();
        EXPECT_TRUE(controller->previewHtmlContent().contains(QStringLiteral("Hello there")));
        KELComponentInsertSheet* sheet = openSheet();
        ASSERT_TRUE(sheet);
        ASSERT_TRUE(sheet->completeInsert());
        endOfEvent();
        const QString text = document->textView()->string();
        EXPECT_EQ(text.count(QStringLiteral("Hello there")), 1) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("<p>Say Hello there</p>"))) << "the selection was not replaced";
        document->updateChangeCount(kit::ChangeType::Cleared);
        document->close();
        closeComponent();
        endOfEvent();
    }
    // Without a selection they start from their own text.
    controller = KELOpenComponentWindowNamed(QStringLiteral("Simple Font"));
    ASSERT_TRUE(controller);
    EXPECT_EQ(controller->rootController()->valueForKeyPath(QStringLiteral("text.value")).toString(), QStringLiteral("Your text here"));
}

namespace {

// A page of the shapes inserts meet: with or without a head (closed or not) and a
// body, links the component makes already in the head, ids it would take, markup
// that looks like tags inside comments and scripts, indented lines.
QString randomPage(QRandomGenerator& random)
{
    auto pick = [&random](std::initializer_list<const char*> options) {
        const auto* it = options.begin();
        return QString::fromLatin1(it[random.bounded(int(options.size()))]);
    };
    QString page = pick({"", "<!DOCTYPE html>\n"}) + QStringLiteral("<html>\n");
    const int head = random.bounded(3); // 0 none, 1 closed, 2 not closed
    if (head) {
        page += QStringLiteral("<head>\n\t<title>t</title>\n");
        page += pick({"", "\t<script type=\"text/javascript\" src=\"KelpComponents/kelp-dropdown.js\"></script>\n",
            "\t<link rel=\"stylesheet\" href=\"KelpComponents/kelp-dropdown.css\">\n", "\t<!-- </head> in a comment -->\n",
            "\t<script>var s = '<body></body></head>';</script>\n"});
        if (head == 1)
            page += QStringLiteral("</head>\n");
    }
    const bool body = random.bounded(4) != 0;
    if (body)
        page += pick({"<body>\n", "<BODY class=\"x\">\n", "<body id=\"menu\">\n"});
    for (int i = random.bounded(6); i > 0; --i)
        page += pick({"\t<p>text</p>\n", "\t\t<div id=\"menu\">\n\t\t\t<p>deep</p>\n\t\t</div>\n", "<nav id=\"menu2\"></nav>\n",
            "\t<!-- <body> -->\n", "\t<p>Hello <b>there</b></p>\n", "\n", "\t<ul><li>a</li><li id=\"tabs\">b</li></ul>\n"});
    if (body)
        page += QStringLiteral("</body>\n");
    return page + QStringLiteral("</html>\n");
}

} // namespace

// Inserting into a document reads the page once (on a worker for a large one) and keeps
// what it read current through its own insertions; the result is what inserting into the
// same text read anew at every step makes. Random pages and selections, components
// with head and body parts, both kinds of indentation and tag case, and a page typed
// into while it was read.
TEST_F(KELComponentInsertTest, InsertingIntoADocumentMakesWhatReadingThePageAtEveryStepMakes)
{
    KELComponentCodeGenerator::setWorkerReadLengthForTesting(0); // every page on the worker
    QRandomGenerator random(20261212);
    const QStringList components = {QStringLiteral("Drop-down Menu"), QStringLiteral("Tabs"), QStringLiteral("Simple Link")};
    int compared = 0;
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        const bool capitals = random.bounded(2) == 0;
        kit::UserDefaults::standard().setValue(KELShouldCapitalizeTagsKey, capitals);
        const QString page = randomPage(random);
        const QString name = components.at(random.bounded(int(components.size())));
        const bool typedMeanwhile = random.bounded(5) == 0;
        QTemporaryDir sites;
        for (const char* s : {"document", "reference"})
            QDir(sites.path()).mkpath(QString::fromLatin1(s));
        const QString pagePath = sites.filePath(QStringLiteral("document/page.html"));
        componenttest::writeText(pagePath, page);
        MyDocument* document = open(pagePath);
        ASSERT_TRUE(document && document->textView());
        KELHTMLView* view = document->textView();
        const qsizetype start = random.bounded(int(page.size()) + 1);
        const kit::Range selection(start, random.bounded(int(page.size() - start) + 1));
        view->setSelectedRange(selection);
        controller = KELOpenComponentWindowNamed(name);
        ASSERT_TRUE(controller);
        std::optional<KELComponentInsertTarget> target;
        ASSERT_TRUE(KELComponentCodeGenerator::readInsertTarget(*document, QString(), controller, [&](const KELComponentInsertTarget& t) { target = t; }));
        QString expected = page;
        if (typedMeanwhile) {
            // Typed at the start of the page after it was read: the insert reads it again.
            view->replaceCharactersWithUndoInRange(kit::Range(0, 0), QStringLiteral("<!-- typed -->"));
            expected.prepend(QStringLiteral("<!-- typed -->"));
            view->setSelectedRange(kit::Range(selection.location + 14, selection.length));
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return target.has_value(); }, 60000));
        controller->codeGenerator().generateCodeInDocument(*document,
            KELComponentCodeGeneratorResourcePaths(sites.filePath(QStringLiteral("document/KelpComponents"))), KELInsertType::Insert, *target);
        controller->codeGenerator().generateCodeWithHtmlTemplate(expected, sites.filePath(QStringLiteral("reference/page.html")),
            KELComponentCodeGeneratorResourcePaths(sites.filePath(QStringLiteral("reference/KelpComponents"))), KELInsertType::Insert,
            nullptr, typedMeanwhile ? kit::Range(selection.location + 14, selection.length) : selection);
        EXPECT_EQ(view->string(), expected) << page.toStdString();
        compared += view->string() == expected;
        document->updateChangeCount(kit::ChangeType::Cleared);
        document->close();
        closeComponent();
        endOfEvent();
    }
    EXPECT_EQ(compared, 60);
    kit::UserDefaults::standard().setValue(KELShouldCapitalizeTagsKey, false);
}

namespace {

// Each shipped component that starts a field from the selection: its name and the
// field, read from the definitions themselves so a new one is not missed.
QList<std::pair<QString, QString>> componentsReadingTheSelection()
{
    static const QRegularExpression reads(QStringLiteral("var=\"(\\w+)\"[^>]*default=\"[^\"]*\\bSELECTION\\b"));
    QList<std::pair<QString, QString>> found;
    for (const std::shared_ptr<KELComponent>& component : KELComponentManager::sharedInstance().components()) {
        QFile file(component->path() + QStringLiteral("/Definition.tcml"));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString definition = QString::fromUtf8(file.readAll());
        const qsizetype before = found.size();
        for (const QRegularExpressionMatch& match : reads.globalMatch(definition))
            found.append({component->name().value_or(QString()), match.captured(1) + QStringLiteral(".value")});
        // One that puts the selection in without a field for it is a reader too.
        if (found.size() == before && definition.contains(QStringLiteral("<c:selection")))
            found.append({component->name().value_or(QString()), QString()});
    }
    std::sort(found.begin(), found.end());
    return found;
}

QString fixtureText(const QString& name)
{
    QFile file(QStringLiteral(KELP_TEST_FIXTURES "/") + name);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

// Which shipped components start from the selection, and which field they start: a
// component that reads it must keep it as it is in the page (the test below).
TEST_F(KELComponentInsertTest, TheComponentsReadingTheSelectionAreTheKnownOnes)
{
    const QList<std::pair<QString, QString>> expected = {
        {QStringLiteral("Centred Box"), QStringLiteral("text.value")},
        {QStringLiteral("Coloured Button"), QStringLiteral("label.value")},
        {QStringLiteral("Simple Font"), QStringLiteral("text.value")},
        {QStringLiteral("Simple Link"), QStringLiteral("text.value")},
    };
    EXPECT_EQ(componentsReadingTheSelection(), expected);
}

namespace {

// The faults libxml2's HTML parser finds in a page: tags closed out of turn, end tags
// with no start, and the like. Elements it does not know (those of HTML5) are no fault.
int htmlFaults(const QString& page)
{
    struct Count {
        static void add(void* data, const xmlError* error)
        {
            if (error && error->level >= XML_ERR_ERROR && error->code != XML_HTML_UNKNOWN_TAG)
                ++*static_cast<int*>(data);
        }
    };
    int faults = 0;
    const QByteArray bytes = page.toUtf8();
    htmlParserCtxtPtr context = htmlNewParserCtxt();
    xmlSetStructuredErrorFunc(&faults, reinterpret_cast<xmlStructuredErrorFunc>(&Count::add));
    htmlDocPtr document = htmlCtxtReadMemory(context, bytes.constData(), int(bytes.size()), "page.html", "UTF-8", HTML_PARSE_NONET);
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    if (document)
        xmlFreeDoc(document);
    htmlFreeParserCtxt(context);
    return faults;
}

// The text of markup without its tags, its blanks as one space (the insert indents
// its lines).
QString withoutTags(const QString& html)
{
    static const QRegularExpression php(QStringLiteral("<\\?.*?\\?>"), QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    return QString(html).remove(php).replace(tag, QStringLiteral(" ")).simplified();
}

} // namespace

// Any selection of a real page (tags, halves of tags and of elements, entities, comments,
// PHP, line breaks), left as the window starts it or edited there, put in through every
// component that starts from it: the page parses with no more faults than it had, the
// text goes in as the markup it is (never escaped), and the page after the selection is
// as it was. The window starts from the selection taken as whole elements, and the
// whole link of the page round it for a component that puts in a link (seed 20261216
// meets one).
TEST_F(KELComponentInsertTest, AnInsertOfTheSelectionLeavesThePageWhole)
{
    const QList<std::pair<QString, QString>> readers = componentsReadingTheSelection();
    ASSERT_FALSE(readers.isEmpty());
    const QStringList pages = {QStringLiteral("syntax/page.html"), QStringLiteral("syntax/oniguruma-home.html"),
        QStringLiteral("syntax/outline-mixed.html"), QStringLiteral("syntax/theme-header.php"), QStringLiteral("syntax/outline.php"),
        QStringLiteral("syntax/python-os.html")};
    // Edits a user makes in the field: words typed after it, markup and an entity typed.
    const QStringList edits = {QString(), QStringLiteral(" now"), QStringLiteral(" &amp; <b>then</b>")};
    const quint32 seed = 20261216;
    QRandomGenerator random(seed);
    int rounds = 0;
    for (const auto& [name, keyPath] : readers) {
        for (int round = 0; round < 12; ++round) {
            const QString pageName = pages.at(random.bounded(int(pages.size())));
            const QString page = fixtureText(pageName);
            ASSERT_FALSE(page.isEmpty()) << pageName.toStdString();
            // Within the body's contents when there is a body: the insert's own range.
            qsizetype from = 0;
            qsizetype to = page.size();
            const QRegularExpressionMatch body = QRegularExpression(QStringLiteral("<body[^>]*>"), QRegularExpression::CaseInsensitiveOption).match(page);
            if (body.hasMatch()) {
                from = body.capturedEnd();
                const qsizetype end = page.lastIndexOf(QStringLiteral("</body>"), -1, Qt::CaseInsensitive);
                to = end > from ? end : page.size();
            }
            ASSERT_GT(to, from);
            const qsizetype start = from + random.bounded(int(to - from));
            const qsizetype length = 1 + random.bounded(int(std::min<qsizetype>(to - start, 400)));
            const QString selected = page.mid(start, length);
            const QString edit = edits.at(round % edits.size());
            if (selected.trimmed().isEmpty())
                continue;
            SCOPED_TRACE(name.toStdString() + " round " + std::to_string(round) + " (seed " + std::to_string(seed) + ") in "
                + pageName.toStdString() + ", edit \"" + edit.toStdString() + "\", selected: " + selected.toStdString());
            ++rounds;

            QTemporaryDir sites;
            const QString pagePath = sites.filePath(QStringLiteral("page.html"));
            componenttest::writeText(pagePath, page);
            MyDocument* document = open(pagePath);
            ASSERT_TRUE(document && document->textView());
            KELHTMLView* view = document->textView();
            view->setSelectedRange(kit::Range(start, length));
            controller = KELOpenComponentWindowNamed(name);
            ASSERT_TRUE(controller);
            ASSERT_FALSE(keyPath.isEmpty());
            // The field starts from the selection taken as whole elements: widened to
            // them, or short of those the page leaves open; a piece of the page there.
            const QString started = controller->rootController()->valueForKeyPath(keyPath).toString();
            const bool fromPage = !started.isEmpty() && page.contains(started);
            const qsizetype taken = fromPage ? page.lastIndexOf(started, start + length - 1) : -1;
            if (fromPage) {
                ASSERT_GE(taken, 0) << "started: " << started.toStdString();
                EXPECT_LT(taken, start + length);
                EXPECT_GT(taken + started.size(), start);
            }
            const QString value = started + edit;
            if (!edit.isEmpty())
                controller->rootController()->setValueForKeyPath(keyPath, value);
            // What the window shows is what goes in: its text, as markup.
            controller->refresh();
            // What is typed after markup started from the page goes in as markup (the default text of a window
            // that took nothing is plain text); compared where the plain reading of tags
            // holds: no PHP in it.
            const bool plain = fromPage && !value.contains(QStringLiteral("<?"));
            EXPECT_TRUE(!plain || withoutTags(controller->previewHtmlContent()).contains(withoutTags(edit)));
            std::optional<KELComponentInsertTarget> target;
            ASSERT_TRUE(KELComponentCodeGenerator::readInsertTarget(*document, QString(), controller, [&](const KELComponentInsertTarget& t) { target = t; }));
            ASSERT_TRUE(QTest::qWaitFor([&] { return target.has_value(); }, 60000));
            controller->codeGenerator().generateCodeInDocument(*document,
                KELComponentCodeGeneratorResourcePaths(sites.filePath(QStringLiteral("KelpComponents"))), KELInsertType::Insert, *target);
            const QString inserted = view->string();
            EXPECT_LE(htmlFaults(inserted), htmlFaults(page)) << "inserted:\n" << inserted.mid(std::max<qsizetype>(0, taken - 200), started.size() + 1200).toStdString();
            EXPECT_TRUE(!plain || withoutTags(inserted).contains(withoutTags(edit))) << "inserted:\n" << inserted.mid(std::max<qsizetype>(0, taken - 200), started.size() + 1200).toStdString();
            if (fromPage) {
                // In its place, or after the elements round it that cannot hold it (a box
                // goes after the paragraph it was started in): the rest of the page stays.
                static const QRegularExpression component(QStringLiteral("\\n[ \\t]*<!-- BEGIN COMPONENT .*?END COMPONENT [^>]*-->\\n[ \\t]*"),
                    QRegularExpression::DotMatchesEverythingOption);
                EXPECT_TRUE(inserted.endsWith(page.mid(taken + started.size())) || QString(inserted).remove(component).endsWith(page.mid(taken + started.size())));
            }

            document->updateChangeCount(kit::ChangeType::Cleared);
            document->close();
            closeComponent();
            endOfEvent();
            if (::testing::Test::HasFailure())
                return;
        }
    }
    EXPECT_GT(rounds, 30);
}

// The selections users met: markup and an entity edited in the field, half an element,
// a selection ending inside an end tag, paragraphs in a box, a link in a link, words
// of a link of the page (a link put on them takes that link's place) and a point
// inside it (the link goes after it).
TEST_F(KELComponentInsertTest, SelectionsOfHalfElementsAndWrappersThatCannotHoldThem)
{
    const QString page = QStringLiteral("<!DOCTYPE html>\n<html><head><title>t</title></head><body>\n"
        "<p>Some <b>bold words</b> and <i>italic text</i> here.</p>\n<ul><li>one</li><li>two</li></ul>\n"
        "<p>First</p>\n<p>Second</p>\n<p>A <a href=\"x.html\">link</a> here.</p>\n<p>Fish &amp; Chips!</p>\n</body></html>\n");
    struct Case {
        const char* component;
        const char* selected;
        qsizetype trim; // characters of the end of `selected` left out
        const char* edit;
        int links; // the links of the page after
        bool keepsLink; // the page's own link stays
    } const cases[] = {
        {"Simple Link", "<b>bold words</b>", 0, " now", 2, true},
        {"Simple Font", "Fish &amp; Chips!", 0, " now", 1, true},
        {"Coloured Button", "Fish &amp; Chips!", 0, "", 2, true},
        {"Simple Link", "<i>italic", 0, "", 2, true},
        {"Simple Link", "one</li>", 2, "", 2, true},
        {"Centred Box", "<p>First</p>\n<p>Second</p>", 0, "", 1, true},
        {"Centred Box", "<p>First</p>\n<p>Second</p>", 0, " <b>now</b>", 1, true},
        {"Simple Font", "<p>First</p>\n<p>Second</p>", 0, "", 1, true},
        {"Simple Link", "A <a href=\"x.html\">link</a> here.", 0, "", 1, false},
        {"Coloured Button", "<a href=\"x.html\">link</a>", 0, " now", 1, false},
        {"Simple Link", "link", 0, "", 1, false},
        {"Simple Link", "lin", 0, " now", 1, false},
        {"Coloured Button", "link", 0, "", 1, false},
        {"Simple Link", "link", 4, "", 2, true},
        {"Simple Font", "link", 0, " now", 1, true},
    };
    for (const Case& c : cases) {
        const QString selected = QString::fromUtf8(c.selected).chopped(c.trim);
        SCOPED_TRACE(std::string(c.component) + ": " + selected.toStdString() + " + \"" + c.edit + "\"");
        const qsizetype start = page.indexOf(QString::fromUtf8(c.selected));
        ASSERT_GE(start, 0);
        QTemporaryDir sites;
        const QString pagePath = sites.filePath(QStringLiteral("page.html"));
        componenttest::writeText(pagePath, page);
        MyDocument* document = open(pagePath);
        ASSERT_TRUE(document && document->textView());
        KELHTMLView* view = document->textView();
        view->setSelectedRange(kit::Range(start, selected.size()));
        controller = KELOpenComponentWindowNamed(QString::fromUtf8(c.component));
        ASSERT_TRUE(controller);
        const QString keyPath = QString::fromUtf8(c.component) == QLatin1String("Coloured Button") ? QStringLiteral("label.value") : QStringLiteral("text.value");
        const QString started = controller->rootController()->valueForKeyPath(keyPath).toString();
        const QString value = started + QString::fromUtf8(c.edit);
        // Whole elements: widened to those it half holds, or short of tags at its edges
        // that open or close elements outside it (a list item's end tag).
        EXPECT_TRUE(started.contains(selected) || selected.contains(started)) << started.toStdString();
        controller->rootController()->setValueForKeyPath(keyPath, value);
        controller->refresh();
        std::optional<KELComponentInsertTarget> target;
        ASSERT_TRUE(KELComponentCodeGenerator::readInsertTarget(*document, QString(), controller, [&](const KELComponentInsertTarget& t) { target = t; }));
        ASSERT_TRUE(QTest::qWaitFor([&] { return target.has_value(); }, 60000));
        controller->codeGenerator().generateCodeInDocument(*document,
            KELComponentCodeGeneratorResourcePaths(sites.filePath(QStringLiteral("KelpComponents"))), KELInsertType::Insert, *target);
        const QString inserted = view->string();
        EXPECT_EQ(htmlFaults(inserted), htmlFaults(page)) << inserted.toStdString();
        EXPECT_EQ(inserted.count(QRegularExpression(QStringLiteral("<a\\b"), QRegularExpression::CaseInsensitiveOption)), c.links)
            << inserted.toStdString();
        EXPECT_EQ(inserted.contains(QStringLiteral("href=\"x.html\"")), c.keepsLink) << inserted.toStdString();
        EXPECT_TRUE(withoutTags(inserted).contains(withoutTags(value))) << inserted.toStdString();
        EXPECT_FALSE(inserted.contains(QStringLiteral("&amp;amp;")) || inserted.contains(QStringLiteral("&lt;"))) << inserted.toStdString();
        document->updateChangeCount(kit::ChangeType::Cleared);
        document->close();
        closeComponent();
        endOfEvent();
    }
}

namespace {

// The component's own part of a page after an insert (its body part, between its marks).
QString componentPart(const QString& page)
{
    const qsizetype body = page.indexOf(QStringLiteral("<body>"));
    const qsizetype begin = page.indexOf(QStringLiteral("<!-- BEGIN COMPONENT"), body);
    const qsizetype end = page.indexOf(QStringLiteral("END COMPONENT"), begin);
    return begin < 0 || end < 0 ? QString() : page.mid(begin, end - begin);
}

} // namespace

// The cases users met, walked through the window: a component that does not take the
// selection leaves what was not selected; a block goes after the paragraph, heading or
// inline element it was started in; list items are neither wrapped nor dropped.
TEST_F(KELComponentInsertTest, AComponentGoesWhereItsElementsMayStandAndTakesNothingUnselected)
{
    const QString page = QStringLiteral("<!DOCTYPE html>\n<html><head><title>t</title></head><body>\n"
        "<p>A <a href=\"guide.html\">the long guide</a> here.</p>\n<p>Some <b>bold words</b> and <i>italic</i> text.</p>\n"
        "<h1>Big title words</h1>\n<ul><li>one</li><li>two</li><li>three</li></ul>\n<ol><li>first<li>second<li>third</ol>\n</body></html>\n");
    struct Case {
        const char* component;
        const char* selected; // empty: a point at `at`
        const char* at; // where the selection or point starts (its first occurrence)
        const char* after; // the component starts after this (empty: anywhere)
        const char* kept; // stays as it is in the page (empty: nothing asked)
        const char* holds; // the component's part holds this (empty: nothing asked)
    } const cases[] = {
        { "Drop-down Menu", "long", "long", "here.</p>", "<p>A <a href=\"guide.html\">the long guide</a> here.</p>", "" },
        { "Drop-down Menu", "words</b> and", "words</b> and", "text.</p>", "<p>Some <b>bold words</b> and <i>italic</i> text.</p>", "" },
        // Words of a paragraph go into the box after it (the bold element they fill with them).
        { "Centred Box", "bold words", "bold words", "text.</p>", "<p>Some  and <i>italic</i> text.</p>", "<b>bold words</b>" },
        { "Centred Box", "words</b> and <i>ital", "words</b> and <i>ital", "text.</p>", "<p>Some  text.</p>", "<b>bold words</b> and <i>italic</i>" },
        { "Centred Box", "Big title words", "Big title words", "", "", "Big title words" },
        { "Tabs", "", "talic", "text.</p>", "<p>Some <b>bold words</b> and <i>italic</i> text.</p>", "" },
        // A link put on words of a link takes that link's place; its text stays.
        { "Simple Link", "long", "long", "<p>A ", "", "the long guide</a>" },
        { "Simple Link", "one</li>", "one</li>", "<ul><li>", "</li><li>two</li>", "one</a>" },
        { "Simple Font", "two</li><li>thr", "two</li><li>thr", "<li>one</li><li>", "</li><li>three</li></ul>", "two</span>" },
        { "Simple Link", "<li>second", "<li>second", "<li>first<li>", "<li>third</ol>", "second</a>" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.component) + " at \"" + c.at + "\"");
        const qsizetype start = page.indexOf(QString::fromUtf8(c.at));
        ASSERT_GE(start, 0);
        QTemporaryDir sites;
        const QString pagePath = sites.filePath(QStringLiteral("page.html"));
        componenttest::writeText(pagePath, page);
        MyDocument* document = open(pagePath);
        ASSERT_TRUE(document && document->textView());
        KELHTMLView* view = document->textView();
        view->setSelectedRange(kit::Range(start, qsizetype(qstrlen(c.selected))));
        controller = KELOpenComponentWindowNamed(QString::fromUtf8(c.component));
        ASSERT_TRUE(controller);
        std::optional<KELComponentInsertTarget> target;
        ASSERT_TRUE(KELComponentCodeGenerator::readInsertTarget(*document, QString(), controller, [&](const KELComponentInsertTarget& t) { target = t; }));
        ASSERT_TRUE(QTest::qWaitFor([&] { return target.has_value(); }, 60000));
        controller->codeGenerator().generateCodeInDocument(*document,
            KELComponentCodeGeneratorResourcePaths(sites.filePath(QStringLiteral("KelpComponents"))), KELInsertType::Insert, *target);
        const QString inserted = view->string();
        const qsizetype begin = inserted.indexOf(QStringLiteral("<!-- BEGIN COMPONENT"), inserted.indexOf(QStringLiteral("<body>")));
        ASSERT_GE(begin, 0) << inserted.toStdString();
        if (qstrlen(c.after)) {
            const qsizetype after = inserted.indexOf(QString::fromUtf8(c.after));
            EXPECT_TRUE(after >= 0 && after + qsizetype(qstrlen(c.after)) <= begin && inserted.mid(after + qstrlen(c.after), begin - after - qstrlen(c.after)).trimmed().isEmpty())
                << inserted.toStdString();
        }
        if (qstrlen(c.kept)) {
            EXPECT_TRUE(inserted.contains(QString::fromUtf8(c.kept))) << inserted.toStdString();
        }
        if (qstrlen(c.holds)) {
            EXPECT_TRUE(componentPart(inserted).contains(QString::fromUtf8(c.holds))) << inserted.toStdString();
        }
        // Nothing of the page's text but the selection left its place or went.
        const QString outside = page.left(start) + page.mid(start + qsizetype(qstrlen(c.selected)));
        for (const char* word : { "the", "guide", "here.", "Some", "bold", "italic", "text.", "one", "two", "three", "first", "second", "third" }) {
            if (outside.contains(QString::fromUtf8(word))) {
                EXPECT_TRUE(inserted.contains(QString::fromUtf8(word))) << word << "\n" << inserted.toStdString();
            }
        }
        document->updateChangeCount(kit::ChangeType::Cleared);
        document->close();
        closeComponent();
        endOfEvent();
    }
}

// The field's text goes in as markup exactly when it came from the page's markup (or
// is typed where markup was): whatever the page's selection when Insert is pressed, and
// as the preview shows it.
TEST_F(KELComponentInsertTest, MarkupOrTextIsDecidedByWhereTheFieldsTextCameFrom)
{
    const QString page = QStringLiteral("<!DOCTYPE html>\n<html><head><title>t</title></head><body>\n"
        "<p>Some <i>italic</i> words here.</p>\n</body></html>\n");
    const QString typed = QStringLiteral("Tom & Jerry <3 <em>now</em>");
    struct Case {
        const char* name;
        bool openedOnMarkup; // the window opened on "<i>italic</i>"
        bool selectionAtInsert; // "here" selected when Insert is pressed, else a point
        bool typeText; // the field's text typed over
        const char* expected;
    } const cases[] = {
        { "started from markup, a point at Insert", true, false, false, "<i>italic</i></a>" },
        { "started from markup, edited", true, false, true, "<em>now</em></a>" },
        { "typed, a word selected at Insert", false, true, true, "Tom &amp; Jerry &lt;3 &lt;em&gt;now&lt;/em&gt;</a>" },
        { "typed, a point at Insert", false, false, true, "Tom &amp; Jerry &lt;3 &lt;em&gt;now&lt;/em&gt;</a>" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir sites;
        const QString pagePath = sites.filePath(QStringLiteral("page.html"));
        componenttest::writeText(pagePath, page);
        MyDocument* document = open(pagePath);
        ASSERT_TRUE(document && document->textView());
        KELHTMLView* view = document->textView();
        const qsizetype italic = page.indexOf(QStringLiteral("<i>italic</i>"));
        view->setSelectedRange(c.openedOnMarkup ? kit::Range(italic, 13) : kit::Range(page.indexOf(QStringLiteral("Some")), 0));
        controller = KELOpenComponentWindowNamed(QStringLiteral("Simple Link"));
        ASSERT_TRUE(controller);
        if (c.typeText) {
            const QString text = c.openedOnMarkup ? controller->rootController()->valueForKeyPath(QStringLiteral("text.value")).toString() + QStringLiteral(" ") + typed : typed;
            controller->rootController()->setValueForKeyPath(QStringLiteral("text.value"), text);
        }
        controller->refresh();
        const QString preview = controller->previewHtmlContent();
        const qsizetype here = page.indexOf(QStringLiteral("here"));
        view->setSelectedRange(c.selectionAtInsert ? kit::Range(here, 4) : kit::Range(page.indexOf(QStringLiteral("</p>")), 0));
        std::optional<KELComponentInsertTarget> target;
        ASSERT_TRUE(KELComponentCodeGenerator::readInsertTarget(*document, QString(), controller, [&](const KELComponentInsertTarget& t) { target = t; }));
        ASSERT_TRUE(QTest::qWaitFor([&] { return target.has_value(); }, 60000));
        controller->codeGenerator().generateCodeInDocument(*document,
            KELComponentCodeGeneratorResourcePaths(sites.filePath(QStringLiteral("KelpComponents"))), KELInsertType::Insert, *target);
        const QString inserted = view->string();
        EXPECT_TRUE(componentPart(inserted).contains(QString::fromUtf8(c.expected))) << inserted.toStdString();
        EXPECT_TRUE(preview.contains(QString::fromUtf8(c.expected))) << preview.toStdString();
        document->updateChangeCount(kit::ChangeType::Cleared);
        document->close();
        closeComponent();
        endOfEvent();
    }
}
