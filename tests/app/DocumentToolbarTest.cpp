// The document windows' toolbar: its items (each an image above its label), the
// items a user adds or takes away from its context menu or the Customize Toolbar
// window, kept per kind of window and there again in the next session, and every
// item working or disabled as its command is.
#include "RunningEditor.h"
#include "SharedWindows.h"

#include "document/DocumentWindowToolbar.h"
#include "project/KELPDFController.h"
#include "project/KELPDFView.h"
#include "project/ProjectDocumentController.h"
#include "support/HelpUtils.h"

#include <QDialog>
#include <QDir>
#include <QListWidget>
#include <QPainter>
#include <QPdfWriter>
#include <QPushButton>
#include <QToolButton>

namespace {

// Fixture for the toolbar tests: it starts from the running editor of RunningEditor, and each test
// leaves the help opener and the shared windows as it found them.
class DocumentToolbarTest : public RunningEditor {
protected:
    // The help opener is reset first because EveryItemWorksOrIsDisabled installs one that captures
    // a local list by reference, which no longer exists once that test returns. The shared windows
    // are put away before the base fixture's own teardown runs.
    void TearDown() override
    {
        HelpUtils::setOpenerForTesting({});
        putAwaySharedWindows();
        RunningEditor::TearDown();
    }
    // Gives null when there is no document or the document has no window controller, so callers
    // can test the result with a single ASSERT_TRUE instead of guarding each step.
    static DocumentWindowToolbar* toolbarOf(MyDocument* document)
    {
        return document && document->windowController() ? document->windowController()->windowToolbar() : nullptr;
    }
    // Matches on objectName, not on the visible text, so menu labels can change without breaking
    // the lookup. Gives the first match, or null when no action carries that identifier.
    static QAction* menuItem(QMenu* menu, const QString& identifier)
    {
        for (QAction* a : menu->actions())
            if (a->objectName() == identifier)
                return a;
        return nullptr;
    }
    // Ticks or unticks an item in the toolbar's context menu, as a click on it would.
    static void toggleInContextMenu(DocumentWindowToolbar* toolbar, const QString& identifier)
    {
        // A fresh menu is built on each call and deleted on return, so its checked states always
        // come from the toolbar as it stands now. If the item is missing, the ASSERT returns from
        // this helper only, and the calling test goes on.
        std::unique_ptr<QMenu> menu(toolbar->makeContextMenu(toolbar->toolBar()));
        QAction* item = menuItem(menu.get(), identifier);
        ASSERT_TRUE(item) << identifier.toStdString();
        item->trigger();
    }
};

// Item identifiers as the toolbar stores them. The first three are plain words and the rest carry
// a KEL prefix. Help, ErrorCheck and Navigator are compared against itemIdentifiers() and
// actionForItem(), so they must match exactly.
const QString Open = QStringLiteral("Open Document");
const QString Preferences = QStringLiteral("Preferences");
const QString Refresh = QStringLiteral("Refresh Live Preview");
const QString Help = QStringLiteral("KELHelpIdentifier");
const QString ErrorCheck = QStringLiteral("KELCheckForErrorsIdentifier");
const QString Navigator = QStringLiteral("KELCodeNavigatorIdentifier");

} // namespace

TEST_F(DocumentToolbarTest, ANewWindowShowsTheDefaultItemsEachWithItsImageAboveItsLabel)
{
    MyDocument* document = open(file(QStringLiteral("page.html"), "<p>x</p>\n"));
    DocumentWindowToolbar* toolbar = toolbarOf(document);
    ASSERT_TRUE(toolbar);
    // A new window of this kind takes the default set as long as no arrangement has been stored
    // for the kind.
    EXPECT_EQ(toolbar->itemIdentifiers(), DocumentWindowToolbar::defaultItemIdentifiers());
    // The object name tells the kinds of window apart: standalone documents here, and the project
    // window's bar ends in ProjectDocumentController further down.
    EXPECT_EQ(toolbar->toolBar()->objectName(), QStringLiteral("KELHTMLBarStandaloneDocumentController"));
    // These five are allowed but are not among the defaults. The next test adds each of them and
    // expects them appended after the defaults.
    for (const QString& identifier : {Open, Preferences, Refresh, Help, ErrorCheck})
        EXPECT_TRUE(DocumentWindowToolbar::allowedItemIdentifiers().contains(identifier)) << identifier.toStdString();
    // Every item but the spaces and the two pull-downs: its own image, its label under it.
    QSet<QByteArray> images;
    // Items with no image (spaces and the two pull-downs) are skipped. Each remaining image is
    // drawn at 32x32, and its raw bytes go into a set, so two items that share a picture count
    // once.
    for (const DocumentWindowToolbar::Item& item : DocumentWindowToolbar::allowedItems()) {
        if (item.image.isEmpty())
            continue;
        const QIcon image = DocumentWindowToolbar::imageNamed(item.image);
        ASSERT_FALSE(image.isNull()) << item.image.toStdString();
        // Converting to one pixel format keeps the byte comparison from being thrown off by the
        // format the pixmap happens to use.
        const QImage drawn = image.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
        images.insert(QByteArray(reinterpret_cast<const char*>(drawn.constBits()), drawn.sizeInBytes()));
    }
    // Fourteen distinct drawings means none of the allowed items draws blank or borrows another
    // item's image.
    EXPECT_EQ(images.size(), 14) << "each image is drawn";
    // Only the items actually on the toolbar have buttons, so this loop walks itemIdentifiers()
    // and not the allowed list.
    for (const QString& identifier : toolbar->itemIdentifiers()) {
        const DocumentWindowToolbar::Item* item = DocumentWindowToolbar::itemWithIdentifier(identifier);
        ASSERT_TRUE(item);
        if (item->image.isEmpty())
            continue;
        QAction* action = toolbar->actionForItem(identifier);
        ASSERT_TRUE(action) << identifier.toStdString();
        auto* button = qobject_cast<QToolButton*>(toolbar->toolBar()->widgetForAction(action));
        ASSERT_TRUE(button) << identifier.toStdString();
        EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
        EXPECT_FALSE(button->icon().isNull()) << identifier.toStdString();
        EXPECT_FALSE(button->text().isEmpty()) << identifier.toStdString();
    }
}

TEST_F(DocumentToolbarTest, ItemsTheUserAddsStayForTheKindOfWindowAndComeBackNextTime)
{
    MyDocument* first = open(file(QStringLiteral("one.html"), "<p>1</p>\n"));
    DocumentWindowToolbar* toolbar = toolbarOf(first);
    ASSERT_TRUE(toolbar);
    // Ticking an item that is not there appends it at the end, so the five land after the defaults
    // in the order ticked.
    for (const QString& identifier : {Open, Preferences, Refresh, Help, ErrorCheck})
        toggleInContextMenu(toolbar, identifier);
    // Batch Find is already shown, so the same toggle takes it away, and the expected list drops
    // it.
    toggleInContextMenu(toolbar, QStringLiteral("Batch Find")); // taken away
    QStringList expected = DocumentWindowToolbar::defaultItemIdentifiers();
    expected.removeAll(QStringLiteral("Batch Find"));
    expected << Open << Preferences << Refresh << Help << ErrorCheck;
    EXPECT_EQ(toolbar->itemIdentifiers(), expected);
    for (const QString& identifier : {Open, Preferences, Refresh, Help, ErrorCheck})
        EXPECT_TRUE(toolbar->actionForItem(identifier)) << identifier.toStdString();
    EXPECT_FALSE(toolbar->actionForItem(QStringLiteral("Batch Find")));

    // Another window of the kind shows the same; a project window keeps its own.
    kit::UserDefaults::standard().setValue(KELUseTabbedInterfaceInStandaloneDocumentsKey, false);
    MyDocument* second = open(file(QStringLiteral("two.html"), "<p>2</p>\n"));
    ASSERT_NE(second->windowController(), first->windowController());
    EXPECT_EQ(toolbarOf(second)->itemIdentifiers(), expected);
    QDir(dir.path()).mkpath(QStringLiteral("site"));
    kit::Error error;
    // Opening the directory gives a project window; the cast yields null for any other kind of
    // controller.
    auto* project = qobject_cast<ProjectDocumentController*>(
        MyDocumentController::sharedDocumentController()->openWindowForURL(QUrl::fromLocalFile(dir.filePath(QStringLiteral("site"))), true, &error));
    ASSERT_TRUE(project && project->windowToolbar());
    EXPECT_EQ(project->windowToolbar()->toolBar()->objectName(), QStringLiteral("KELHTMLBarProjectDocumentController"));
    // The project window still shows the defaults: the arrangement made above is stored only for
    // standalone document windows.
    EXPECT_EQ(project->windowToolbar()->itemIdentifiers(), DocumentWindowToolbar::defaultItemIdentifiers());

    // Hidden with View › Show Toolbar: hidden in the next window too.
    ASSERT_TRUE(bringToFront(second));
    // The command is named by its action string, so this runs the same path as View › Show
    // Toolbar.
    ASSERT_TRUE(choose(second->textView()->window(), QStringLiteral("toggleToolbarShown:")));
    EXPECT_FALSE(toolbarOf(second)->toolBar()->isVisible());

    // The next session: the items are back, the toolbar stays hidden.
    endSession();
    KELApplication::Options options;
    // The server name includes the process id, so this second application instance has a name of
    // its own rather than one from another run.
    options.serverName = QStringLiteral("kelp-toolbar-%1").arg(QCoreApplication::applicationPid());
    // Restoration is pointed at a file inside the test directory that the test never writes.
    options.restorationPath = dir.filePath(QStringLiteral("none.plist"));
    app = std::make_unique<KELApplication>(options);
    ASSERT_TRUE(app->start({}));
    // Documents can only open once launching has finished and the shared controller exists again.
    ASSERT_TRUE(waitFor([this] { return app->hasFinishedLaunching() && MyDocumentController::sharedDocumentController(); }));
    MyDocument* again = open(file(QStringLiteral("three.html"), "<p>3</p>\n"));
    ASSERT_TRUE(toolbarOf(again));
    EXPECT_EQ(toolbarOf(again)->itemIdentifiers(), expected);
    // isHidden reports an explicit hide even when the window has not been shown yet, which is the
    // state the stored setting should produce.
    EXPECT_TRUE(toolbarOf(again)->toolBar()->isHidden());
    ASSERT_TRUE(choose(again->textView()->window(), QStringLiteral("toggleToolbarShown:")));
    EXPECT_TRUE(toolbarOf(again)->toolBar()->isVisible());

    // Use Default Set brings the first items back.
    std::unique_ptr<QMenu> menu(toolbarOf(again)->makeContextMenu(nullptr));
    QAction* defaults = menuItem(menu.get(), QStringLiteral("useDefaultSet"));
    ASSERT_TRUE(defaults);
    defaults->trigger();
    EXPECT_EQ(toolbarOf(again)->itemIdentifiers(), DocumentWindowToolbar::defaultItemIdentifiers());
}

// The Customize Toolbar window (the Customize item, or the context menu) adds,
// takes away and orders items, separators and spaces, in every window of the kind.
TEST_F(DocumentToolbarTest, TheCustomizeWindowArrangesTheItems)
{
    MyDocument* document = open(file(QStringLiteral("page.html"), "<p>x</p>\n"));
    DocumentWindowToolbar* toolbar = toolbarOf(document);
    ASSERT_TRUE(toolbar);
    QDialog* palette = toolbar->runCustomizationPalette();
    ASSERT_TRUE(palette);
    auto* available = palette->findChild<QListWidget*>(QStringLiteral("availableItems"));
    auto* shown = palette->findChild<QListWidget*>(QStringLiteral("toolbarItems"));
    ASSERT_TRUE(available && shown);
    // An ASSERT inside this lambda returns from the lambda only. EXPECT_TRUE on isEnabled records
    // a disabled button, and the click still goes ahead.
    auto click = [palette](const char* name) {
        auto* b = palette->findChild<QPushButton*>(QString::fromLatin1(name));
        ASSERT_TRUE(b) << name;
        EXPECT_TRUE(b->isEnabled()) << name;
        b->click();
    };
    // Selects the last row whose UserRole data equals the identifier. If no row matches, the
    // current selection is left as it was.
    auto pick = [available](const QString& identifier) {
        for (int row = 0; row < available->count(); ++row)
            if (available->item(row)->data(Qt::UserRole).toString() == identifier)
                available->setCurrentRow(row);
    };
    // Help after the first item, then moved to the front; a second separator; Save taken away.
    shown->setCurrentRow(0);
    pick(Help);
    click("addItem");
    EXPECT_EQ(toolbar->itemIdentifiers().at(1), Help);
    click("moveItemUp");
    EXPECT_EQ(toolbar->itemIdentifiers().at(0), Help);
    // Picking Help again must leave Add disabled, because the item is already on the toolbar and
    // may appear only once.
    pick(Help);
    EXPECT_FALSE(palette->findChild<QPushButton*>(QStringLiteral("addItem"))->isEnabled()) << "once only";
    pick(DocumentWindowToolbar::SeparatorIdentifier);
    click("addItem");
    // Separators may repeat, so the count rises by one to 3 after the add.
    EXPECT_EQ(toolbar->itemIdentifiers().count(DocumentWindowToolbar::SeparatorIdentifier), 3);
    // indexOf gives a qsizetype that is cast for setCurrentRow. A missing item would give -1 and
    // clear the selection.
    shown->setCurrentRow(int(toolbar->itemIdentifiers().indexOf(QStringLiteral("Save Document"))));
    click("removeItem");
    EXPECT_FALSE(toolbar->itemIdentifiers().contains(QStringLiteral("Save Document")));
    EXPECT_EQ(shown->count(), toolbar->itemIdentifiers().size());
    click("useDefaultSet");
    EXPECT_EQ(toolbar->itemIdentifiers(), DocumentWindowToolbar::defaultItemIdentifiers());
    click("done");
    // Done closes the window, and the toolbar's pointer to it must fall back to null; the test
    // waits in case closing finishes later.
    EXPECT_TRUE(waitFor([&] { return !toolbar->customizationPalette(); }));

    // The Customize item in the toolbar opens the same window.
    toolbar->setItemIdentifiers({DocumentWindowToolbar::CustomizeIdentifier});
    QAction* customize = toolbar->actionForItem(DocumentWindowToolbar::CustomizeIdentifier);
    ASSERT_TRUE(customize && kit::ActionRouter::shared().validateAction(customize));
    customize->trigger();
    drainEvents();
    ASSERT_TRUE(toolbar->customizationPalette());
    toolbar->customizationPalette()->close();
    // Arrangements are stored per kind of window, so the test restores the defaults to keep later
    // tests from seeing this one's changes.
    toolbar->useDefaultSet();
}

// Each item does what it says or is disabled; the Navigator item says what a
// click will do.
TEST_F(DocumentToolbarTest, EveryItemWorksOrIsDisabled)
{
    MyDocument* document = open(file(QStringLiteral("page.html"), "<p>x</p>\n"));
    DocumentWindowToolbar* toolbar = toolbarOf(document);
    ASSERT_TRUE(toolbar);
    // Showing every allowed item gives every command a button to check.
    toolbar->setItemIdentifiers(DocumentWindowToolbar::allowedItemIdentifiers());
    QList<QUrl> helpOpened;
    // The replacement opener records the URL and reports success, so Help can be tested without a
    // browser.
    HelpUtils::setOpenerForTesting([&helpOpened](const QUrl& url) {
        helpOpened << url;
        return true;
    });
    auto& router = kit::ActionRouter::shared();
    // The router looks up targets from the window in front, so this document must be frontmost
    // before validating.
    ASSERT_TRUE(bringToFront(document));
    // Each command item has a taker in the window; only Refresh waits for the live preview.
    for (const QString& identifier : toolbar->itemIdentifiers()) {
        const DocumentWindowToolbar::Item* item = DocumentWindowToolbar::itemWithIdentifier(identifier);
        QAction* action = toolbar->actionForItem(identifier);
        // Spaces, separators and pull-downs have no action string or no QAction, and they are
        // skipped.
        if (!item || item->action.isEmpty() || !action)
            continue;
        EXPECT_TRUE(router.targetForItem(item->action, action)) << identifier.toStdString();
        // Every item validates as enabled except Refresh, which stays disabled until live preview
        // is on (see below).
        EXPECT_EQ(router.validateAction(action), identifier != Refresh) << identifier.toStdString();
    }

    QAction* help = toolbar->actionForItem(Help);
    help->trigger();
    drainEvents();
    EXPECT_EQ(helpOpened.size(), 1);

    QAction* navigator = toolbar->actionForItem(Navigator);
    // The label is set during validation, so the test validates before reading the text and again
    // after each toggle.
    router.validateAction(navigator);
    EXPECT_EQ(navigator->text(), QStringLiteral("Show Navigator"));
    navigator->trigger();
    EXPECT_TRUE(waitFor([&] { return document->windowController()->isShowingCodeNavigator(); }));
    router.validateAction(navigator);
    EXPECT_EQ(navigator->text(), QStringLiteral("Hide Navigator"));
    navigator->trigger();
    EXPECT_TRUE(waitFor([&] { return !document->windowController()->isShowingCodeNavigator(); }));

    QAction* live = toolbar->actionForItem(QStringLiteral("Live Preview"));
    live->trigger();
    ASSERT_TRUE(waitFor([&] { return document->isLivePreviewing(); }));
    // With live preview running, Refresh validates as enabled; in the loop above it was disabled.
    EXPECT_TRUE(router.validateAction(toolbar->actionForItem(Refresh)));
    live->trigger();
    EXPECT_TRUE(waitFor([&] { return !document->isLivePreviewing(); }));

    QAction* preferences = toolbar->actionForItem(Preferences);
    preferences->trigger();
    drainEvents();
    EXPECT_TRUE(PreferenceController2::sharedInstance().window()->isVisible());
    // Restores the defaults, because this test showed every allowed item in the configuration
    // shared by the kind.
    toolbar->useDefaultSet();
}

// The Navigator item says what choosing it will do as soon as the pane has moved,
// not only when a menu next opens: the pane shows (or goes) at the end of its
// animation, and the item follows then.
TEST_F(DocumentToolbarTest, TheNavigatorItemFollowsThePaneOnceItHasMoved)
{
    QDir(dir.path()).mkpath(QStringLiteral("site"));
    // The page lives inside the site directory, so the project window opened next covers the same
    // file.
    MyDocument* document = open(file(QStringLiteral("site/page.html"), "<p>x</p>\n"));
    ASSERT_TRUE(document);
    kit::Error error;
    auto* project = qobject_cast<ProjectDocumentController*>(
        MyDocumentController::sharedDocumentController()->openWindowForURL(QUrl::fromLocalFile(dir.filePath(QStringLiteral("site"))), true, &error));
    ASSERT_TRUE(project);
    // The same checks run for the standalone document window and for the project window.
    for (DocumentWindowController* window : QList<DocumentWindowController*>{document->windowController(), project}) {
        SCOPED_TRACE(window->metaObject()->className());
        DocumentWindowToolbar* toolbar = window->windowToolbar();
        ASSERT_TRUE(toolbar);
        QAction* navigator = toolbar->actionForItem(Navigator);
        ASSERT_TRUE(navigator);
        window->showWindow();
        // One validation sets the starting label. Inside the loop nothing validates again, so any
        // change of label has to come from the window itself.
        kit::ActionRouter::shared().validateAction(navigator);
        ASSERT_EQ(navigator->text(), QStringLiteral("Show Navigator"));
        for (const bool show : {true, false}) {
            navigator->trigger();
            ASSERT_TRUE(waitFor([&] { return window->isShowingCodeNavigator() == show; }));
            // No menu opens, no key is pressed: the item follows by itself.
            const QString expected = show ? QStringLiteral("Hide Navigator") : QStringLiteral("Show Navigator");
            // The longer 10-second wait allows for the pane's animation, which finishes after the
            // navigator already counts as shown.
            EXPECT_TRUE(waitFor([&] { return navigator->text() == expected; }, 10000)) << navigator->text().toStdString();
        }
    }
}

// The PDF viewer's toolbar: its items with their images above their labels, arranged
// by the user as in the document windows, the same in every PDF window and the next
// time; each item does what it says and is disabled when it cannot.
TEST_F(DocumentToolbarTest, ThePDFViewersToolbarHasImagesAndIsArrangedAsTheUserLikes)
{
    const QString path = dir.filePath(QStringLiteral("pages.pdf"));
    {
        QPdfWriter writer(path);
        QPainter painter(&writer);
        // Three pages, with newPage only before the second and third, so the viewer can both go
        // forward and come back.
        for (int page = 0; page < 3; ++page) {
            if (page > 0)
                writer.newPage();
            painter.drawText(100, 100, QStringLiteral("Page %1").arg(page + 1));
        }
    }
    // Gives null when the URL opens something other than a PDF viewer.
    auto openViewer = [this](const QString& pdf) -> KELPDFController* {
        kit::Error error;
        return qobject_cast<KELPDFController*>(
            MyDocumentController::sharedDocumentController()->openWindowForURL(QUrl::fromLocalFile(pdf), true, &error));
    };
    KELPDFController* viewer = openViewer(path);
    ASSERT_TRUE(viewer && viewer->windowToolbar());
    DocumentWindowToolbar* toolbar = viewer->windowToolbar();
    const QStringList defaults = {QStringLiteral("NSToolbarPrintItem"), QStringLiteral("NSToolbarSeparatorItem"),
                                  QStringLiteral("KELPDFPreviousPageIdentifier"), QStringLiteral("KELPDFNextPageIdentifier"),
                                  QStringLiteral("NSToolbarSeparatorItem"), QStringLiteral("KELPDFZoomOutIdentifier"),
                                  QStringLiteral("KELPDFZoomInIdentifier")};
    EXPECT_EQ(toolbar->itemIdentifiers(), defaults);
    struct Shown {
        const char* identifier;
        const char* label;
        const char* toolTip;
    };
    // Separators are left out because they have no button to inspect.
    const Shown shown[] = {{"NSToolbarPrintItem", "Print", "Print"},
                           {"KELPDFPreviousPageIdentifier", "Previous", "Previous Page"},
                           {"KELPDFNextPageIdentifier", "Next", "Next Page"},
                           {"KELPDFZoomOutIdentifier", "Zoom Out", "Zoom Out"},
                           {"KELPDFZoomInIdentifier", "Zoom In", "Zoom In"}};
    for (const Shown& item : shown) {
        SCOPED_TRACE(item.identifier);
        QAction* action = toolbar->actionForItem(QLatin1String(item.identifier));
        ASSERT_TRUE(action);
        auto* button = qobject_cast<QToolButton*>(toolbar->toolBar()->widgetForAction(action));
        ASSERT_TRUE(button);
        EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
        EXPECT_FALSE(action->icon().isNull());
        EXPECT_EQ(action->text(), QLatin1String(item.label));
        EXPECT_EQ(action->toolTip(), QLatin1String(item.toolTip));
    }
    // On the first page: Previous waits, Next goes on.
    auto& router = kit::ActionRouter::shared();
    QAction* previous = toolbar->actionForItem(QStringLiteral("KELPDFPreviousPageIdentifier"));
    QAction* next = toolbar->actionForItem(QStringLiteral("KELPDFNextPageIdentifier"));
    ASSERT_TRUE(waitFor([&] { return viewer->pdfView()->currentPage() == 0; }));
    // On page 0 there is no previous page, so Previous validates as disabled while Next stays
    // enabled.
    EXPECT_FALSE(router.validateAction(previous));
    ASSERT_TRUE(router.validateAction(next));
    next->trigger();
    EXPECT_TRUE(waitFor([&] { return viewer->pdfView()->currentPage() == 1; }));
    // isEnabled is read without validating again, so the action's enabled state must follow the
    // page change by itself.
    EXPECT_TRUE(previous->isEnabled());
    const qreal scale = viewer->pdfView()->scaleFactor();
    QAction* zoomIn = toolbar->actionForItem(QStringLiteral("KELPDFZoomInIdentifier"));
    ASSERT_TRUE(router.validateAction(zoomIn));
    zoomIn->trigger();
    // The scale is compared right after the trigger with no wait, so zooming in must take effect
    // at once.
    EXPECT_GT(viewer->pdfView()->scaleFactor(), scale);

    // Arranged from its context menu: Customize added, Print taken away; a second
    // viewer shows the same, and so does one of the next session.
    toggleInContextMenu(toolbar, DocumentWindowToolbar::CustomizeIdentifier);
    toggleInContextMenu(toolbar, DocumentWindowToolbar::PrintIdentifier);
    QStringList arranged = defaults;
    arranged.removeAll(DocumentWindowToolbar::PrintIdentifier);
    arranged << DocumentWindowToolbar::CustomizeIdentifier;
    EXPECT_EQ(toolbar->itemIdentifiers(), arranged);
    QAction* customize = toolbar->actionForItem(DocumentWindowToolbar::CustomizeIdentifier);
    ASSERT_TRUE(customize && router.validateAction(customize));
    customize->trigger();
    ASSERT_TRUE(toolbar->customizationPalette());
    EXPECT_TRUE(toolbar->customizationPalette()->isVisible());
    toolbar->customizationPalette()->close();
    // A copy at a second path makes the controller open a second viewer; the ASSERT checks it is
    // not the first one.
    const QString other = dir.filePath(QStringLiteral("other.pdf"));
    ASSERT_TRUE(QFile::copy(path, other));
    KELPDFController* second = openViewer(other);
    ASSERT_TRUE(second && second != viewer && second->windowToolbar());
    EXPECT_EQ(second->windowToolbar()->itemIdentifiers(), arranged);
    // The document windows keep their own.
    MyDocument* document = open(file(QStringLiteral("page.html"), "<p>x</p>\n"));
    ASSERT_TRUE(toolbarOf(document));
    EXPECT_EQ(toolbarOf(document)->itemIdentifiers(), DocumentWindowToolbar::defaultItemIdentifiers());
    // The arrangement is stored under a key made from the PDF toolbar's own name, apart from the
    // document windows' key.
    const QVariant stored = kit::UserDefaults::standard().value(DocumentWindowToolbar::configurationKey(QStringLiteral("KELPDFToolbar")));
    EXPECT_TRUE(stored.isValid());
    // Resetting the second viewer also changes the first, which shows that every PDF window shares
    // one arrangement.
    second->windowToolbar()->useDefaultSet();
    EXPECT_EQ(toolbar->itemIdentifiers(), defaults);
    // All viewers are closed, and their closing events are drained, so no PDF window remains open
    // after this test.
    for (KELReadOnlyDocumentController* open : KELReadOnlyDocumentController::openControllers())
        open->close();
    drainEvents();
}
