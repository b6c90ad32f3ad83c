#include "componentui/KELComponentInsertDefaultsController.h"
#include "componentui/KELComponentInsertSheet.h"

#include "AccessibleEventLog.h"
#include "ComponentUITestSupport.h"
#include "componentui/KELComponentController.h"
#include "componentui/KELFileVariableControllers.h"
#include "document/KELFilePrefsManager.h"
#include "document/MyDocument.h"
#include "document/MyDocumentController.h"
#include "editor/KELHTMLView.h"
#include "kit/Alert.h"
#include "kit/UndoManager.h"
#include "kit/UserDefaults.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QPushButton>
#include <QRegularExpression>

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
        QTest::qWaitFor([&] { return !controller->insertSheet() || !controller->insertSheet()->isVisible(); }, 5000);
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
    kit::UndoManager* undo = view->editorUndoManager();
    const int before = undo->undoCount();
    QPointer<KELComponentWindow> window = controller->window();
    AccessibleEventLog reader;
    ASSERT_TRUE(sheet->completeInsert());
    endOfEvent();
    // The page changed away from where the user looks: a reader is told what went in.
    EXPECT_EQ(reader.announcements(), QStringList{QStringLiteral("Inserted Fixture")});
    const QString text = view->string();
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
        if (QLatin1String(c.component) == QLatin1String("Simple Font"))
            EXPECT_TRUE(preview.contains(QStringLiteral("font-weight: bold"))) << preview.toStdString();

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
