/*
 * Builds the application's menus from one static model of item specs (buildModel, kept by
 * KELMainMenuModel) and makes a QMenuBar from it for each window. Windows without a menu bar get
 * the model's keys as window actions instead. Items reach their commands by name through
 * kit::ActionRouter. The recent documents, recent projects, clips, window and browser menus are
 * refilled on aboutToShow. WindowOrder, an application-wide event filter, remembers the order in
 * which windows first show, for the Window menu. Keys are kept from being bound twice in one
 * window: the menu bar's keys push out the window's routed actions, and added key actions skip
 * keys already in use and are deleted once a menu bar arrives.
 */
#include "app/MainMenu.h"
#include "htmlui/KELCodeClipMenus.h"

#include "app/AppController.h"
#include "kit/ActionRouter.h"
#include "support/KELInstalledBrowsers.h"

#include <QAbstractButton>
#include <QLayout>
#include <QMainWindow>
#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QSet>
#include <QShortcut>

namespace {

// The identifier becomes the object name, which is how KELFindMenu and KELFindMenuItem find the
// item later. The tag defaults to 0.
KELMenuItemSpec item(const QString& title, const QString& action, const QKeySequence& shortcut = {}, int tag = 0,
                     const QString& identifier = {})
{
    KELMenuItemSpec s;
    s.title = title;
    s.action = action;
    s.shortcut = shortcut;
    s.tag = tag;
    s.identifier = identifier;
    return s;
}

KELMenuItemSpec check(const QString& title, const QString& action, const QKeySequence& shortcut = {})
{
    KELMenuItemSpec s = item(title, action, shortcut);
    s.checkable = true;
    return s;
}

// Has no action; addItems recognises a submenu by its non-empty item list.
KELMenuItemSpec submenu(const QString& title, const QString& identifier, QList<KELMenuItemSpec> items)
{
    KELMenuItemSpec s;
    s.title = title;
    s.identifier = identifier;
    s.submenu = std::move(items);
    return s;
}

// An empty title is what marks a separator in addItems.
KELMenuItemSpec separator() { return {}; }

// The mode number, 0 to 3, goes in the tag and reaches changePDFDisplayMode: as the action's data.
KELMenuItemSpec pdfMode(const QString& title, int mode)
{
    KELMenuItemSpec s = item(title, QStringLiteral("changePDFDisplayMode:"), {}, mode);
    s.checkable = true;
    return s;
}

// Items whose title names what the command does: the title travels as the item's data.
KELMenuItemSpec titled(const QString& title, const QString& action)
{
    KELMenuItemSpec s = item(title, action);
    s.data = title;
    return s;
}

// All thirteen items share formatTags:, and each one's title (for example "Bold") is its data,
// which is what tells the command which tag is meant.
QList<KELMenuItemSpec> formatTagItems()
{
    QList<KELMenuItemSpec> items;
    for (const char* title : {"Bold", "Italic", "Strikethrough", "Underline", "Subscript", "Superscript", "Big", "Small",
                              "Center Align", "Horizontal Rule", "Line Break", "Paragraph", "Link to URL"})
        items << titled(QString::fromLatin1(title), QStringLiteral("formatTags:"));
    return items;
}

// Parses the portable text form, for example "Ctrl+Shift+O".
QKeySequence keys(const char* s) { return QKeySequence(QString::fromLatin1(s)); }

// The desktop's key for a standard command; where the desktop has none (Preferences
// outside macOS, Full Screen on some desktops), the key the command's users know from
// other programs.
QKeySequence standardKey(QKeySequence::StandardKey key, const char* otherwise)
{
    // Only the first of the platform's bindings is used; any others are dropped.
    const QList<QKeySequence> bindings = QKeySequence::keyBindings(key);
    return bindings.isEmpty() ? keys(otherwise) : bindings.constFirst();
}

// The menus appear on the bar in the order they are appended. The identifiers "openRecent",
// "recentProjects", "clips", "window" and "previewInBrowser" are how KELBuildMenuBar finds the
// menus it refills.
QList<KELMenuSpec> buildModel()
{
    QList<KELMenuSpec> menus;
    // The Recent Projects "Clear Menu" has no action, so addItems leaves it disabled and does not
    // attach it to the router.
    menus.append({QStringLiteral("&File"), QStringLiteral("file"), {
        item(QStringLiteral("&New"), QStringLiteral("newDocument:"), QKeySequence::New),
        item(QStringLiteral("&Open…"), QStringLiteral("openDocument:"), QKeySequence::Open),
        item(QStringLiteral("Open Quic&kly…"), QStringLiteral("openQuickly:"), keys("Ctrl+Shift+O")),
        submenu(QStringLiteral("Open &Recent"), QStringLiteral("openRecent"), {
            item(QStringLiteral("Clear Menu"), QStringLiteral("clearRecentDocuments:"), {}, 0, QStringLiteral("clearRecentDocuments")),
        }),
        submenu(QStringLiteral("Recent Pro&jects"), QStringLiteral("recentProjects"), {
            item(QStringLiteral("Clear Menu"), QString(), {}, 0, QStringLiteral("clearRecentProjects")),
        }),
        separator(),
        // The keys follow the front window's tabs (AppController::updateCloseWindowCommands).
        item(QStringLiteral("Close Window"), QStringLiteral("performClose:"), keys("Ctrl+W"), 0, QStringLiteral("closeWindow")),
        item(QStringLiteral("Close Tab"), QStringLiteral("performCloseTab:"), {}, 0, QStringLiteral("closeTab")),
        item(QStringLiteral("&Save"), QStringLiteral("saveDocument:"), QKeySequence::Save),
        item(QStringLiteral("Save A&ll"), QStringLiteral("saveAll:")),
        item(QStringLiteral("Save &As…"), QStringLiteral("saveDocumentAs:"), keys("Ctrl+Shift+S")),
        item(QStringLiteral("Save &To…"), QStringLiteral("saveDocumentTo:"), keys("Ctrl+Alt+S")),
        item(QStringLiteral("Re&vert to Saved"), QStringLiteral("revertDocumentToSaved:")),
        separator(),
        item(QStringLiteral("Show &Info"), QStringLiteral("getInfo:"), keys("Ctrl+I")),
        item(QStringLiteral("Open &With…"), QStringLiteral("openWith:")),
        item(QStringLiteral("E&xport as HTML…"), QStringLiteral("export:")),
        separator(),
        item(QStringLiteral("Page Set&up…"), QStringLiteral("runPageLayout:"), keys("Ctrl+Shift+P")),
        item(QStringLiteral("&Print…"), QStringLiteral("printDocument:"), QKeySequence::Print),
        separator(),
        item(QStringLiteral("&Quit Kelp Studio"), QStringLiteral("terminate:"), standardKey(QKeySequence::Quit, "Ctrl+Q")),
    }});
    // The first four Find items share performFindPanelAction: and are told apart by their tags 1,
    // 2, 3 and 7, which become their data.
    menus.append({QStringLiteral("&Edit"), QStringLiteral("edit"), {
        item(QStringLiteral("&Undo"), QStringLiteral("undo:"), QKeySequence::Undo),
        item(QStringLiteral("&Redo"), QStringLiteral("redo:"), keys("Ctrl+Shift+Z")),
        separator(),
        item(QStringLiteral("Cu&t"), QStringLiteral("cut:"), QKeySequence::Cut),
        item(QStringLiteral("&Copy"), QStringLiteral("copy:"), QKeySequence::Copy),
        item(QStringLiteral("&Paste"), QStringLiteral("paste:"), QKeySequence::Paste),
        item(QStringLiteral("&Delete"), QStringLiteral("delete:")),
        item(QStringLiteral("Select &All"), QStringLiteral("selectAll:"), QKeySequence::SelectAll),
        separator(),
        submenu(QStringLiteral("&Find"), QStringLiteral("find"), {
            item(QStringLiteral("&Find…"), QStringLiteral("performFindPanelAction:"), QKeySequence::Find, 1),
            item(QStringLiteral("Find &Next"), QStringLiteral("performFindPanelAction:"), QKeySequence::FindNext, 2),
            item(QStringLiteral("Find &Previous"), QStringLiteral("performFindPanelAction:"), QKeySequence::FindPrevious, 3),
            item(QStringLiteral("Use Selection for Find"), QStringLiteral("performFindPanelAction:"), keys("Ctrl+E"), 7),
            item(QStringLiteral("Jump to Selection"), QStringLiteral("jumpToSelection:"), keys("Ctrl+J")),
            item(QStringLiteral("Find Non-ASCII"), QStringLiteral("findNonAscii:")),
            item(QStringLiteral("Replace with HTML Code"), QStringLiteral("replaceWithHTMLCode:")),
            separator(),
            item(QStringLiteral("&Batch Find…"), QStringLiteral("showBatchTextFinderPanel:"), keys("Ctrl+Shift+F")),
        }),
        item(QStringLiteral("&Go to Line…"), QStringLiteral("showGoToLineNumberPanel:"), keys("Ctrl+L")),
        separator(),
        item(QStringLiteral("Ed&it Tag…"), QStringLiteral("editTag:"), keys("Ctrl+Shift+T"), 0, QStringLiteral("editTag")),
        item(QStringLiteral("Shift &Left"), QStringLiteral("shiftLeft:"), keys("Ctrl+[")),
        item(QStringLiteral("Shift Rig&ht"), QStringLiteral("shiftRight:"), keys("Ctrl+]")),
        item(QStringLiteral("Co&mment Selection"), QStringLiteral("toggleComments:"), keys("Ctrl+/")),
        item(QStringLiteral("Select Ne&xt Placeholder"), QStringLiteral("selectNextPlaceholder:")),
        submenu(QStringLiteral("Format Tags"), QStringLiteral("formatTags"), formatTagItems()),
        item(QStringLiteral("&Organize Tags"), QStringLiteral("organizeTags:"), keys("Ctrl+Shift+I")),
        separator(),
        submenu(QStringLiteral("&Spelling"), QStringLiteral("spelling"), {
            item(QStringLiteral("Show Spelling…"), QStringLiteral("showGuessPanel:"), keys("Ctrl+:")),
            item(QStringLiteral("Check Document Now"), QStringLiteral("checkSpelling:"), keys("Ctrl+;")),
            separator(),
            check(QStringLiteral("Check Spelling While Typing"), QStringLiteral("toggleContinuousSpellChecking:")),
            check(QStringLiteral("Correct Spelling Automatically"), QStringLiteral("toggleAutomaticSpellingCorrection:")),
        }),
        submenu(QStringLiteral("Substitutions"), QStringLiteral("substitutions"), {
            check(QStringLiteral("Smart Copy/Paste"), QStringLiteral("toggleSmartInsertDelete:")),
            check(QStringLiteral("Smart Quotes"), QStringLiteral("toggleAutomaticQuoteSubstitution:")),
            check(QStringLiteral("Smart Dashes"), QStringLiteral("toggleAutomaticDashSubstitution:")),
        }),
        separator(),
        item(QStringLiteral("Pr&eferences…"), QStringLiteral("showPreferencePanel2:"), standardKey(QKeySequence::Preferences, "Ctrl+,")),
    }});
    menus.append({QStringLiteral("&View"), QStringLiteral("view"), {
        check(QStringLiteral("Line &Numbers"), QStringLiteral("toggleLineNumbers:")),
        check(QStringLiteral("&Wrap Lines"), QStringLiteral("toggleWordWrap:")),
        separator(),
        item(QStringLiteral("Fold Selection"), QStringLiteral("foldSelection:"), keys("Ctrl+Alt+[")),
        item(QStringLiteral("Unfold All"), QStringLiteral("unfoldAll:"), keys("Ctrl+Alt+]")),
        separator(),
        item(QStringLiteral("Zoom &In"), QStringLiteral("zoomIn:"), QKeySequence::ZoomIn, 0, QStringLiteral("zoomIn")),
        item(QStringLiteral("Zoom &Out"), QStringLiteral("zoomOut:"), QKeySequence::ZoomOut),
        // The PDF viewer's own commands.
        check(QStringLiteral("&Actual Size"), QStringLiteral("zoomToActualSize:")),
        item(QStringLiteral("Zoom to &Fit"), QStringLiteral("zoomToFit:")),
        check(QStringLiteral("Automatically Re&size"), QStringLiteral("toggleAutomaticallyResizes:")),
        submenu(QStringLiteral("&Display Mode"), QStringLiteral("pdfDisplayMode"), {
            pdfMode(QStringLiteral("Single Page"), 0),
            pdfMode(QStringLiteral("Single Page Continuous"), 1),
            pdfMode(QStringLiteral("Two Pages"), 2),
            pdfMode(QStringLiteral("Two Pages Continuous"), 3),
        }),
        item(QStringLiteral("Pre&vious Page"), QStringLiteral("goToPreviousPage:"), keys("Ctrl+Alt+Up")),
        item(QStringLiteral("Ne&xt Page"), QStringLiteral("goToNextPage:"), keys("Ctrl+Alt+Down")),
        separator(),
        item(QStringLiteral("Show &Live Preview"), QStringLiteral("toggleLivePreview:"), keys("Ctrl+Alt+P"), 0, QStringLiteral("livePreview")),
        item(QStringLiteral("&Refresh Live Preview"), QStringLiteral("refreshLivePreviewFromMenu:"), keys("Ctrl+R"), 0, QStringLiteral("refreshLivePreview")),
        item(QStringLiteral("&Preview"), QStringLiteral("quickPreviewCode:"), keys("Ctrl+Shift+R"), 0, QStringLiteral("preview")),
        submenu(QStringLiteral("Preview With &Browser"), QStringLiteral("previewInBrowser"), {
            item(QStringLiteral("Default Browser"), QStringLiteral("previewInDefaultBrowser:"), keys("Ctrl+Alt+B")),
        }),
        separator(),
        item(QStringLiteral("Code Navi&gator"), QStringLiteral("toggleCodeNavigator:"), keys("Ctrl+Alt+N")),
        item(QStringLiteral("Chec&k Document"), QStringLiteral("showErrorChecker:"), keys("Ctrl+Shift+K")),
        separator(),
        check(QStringLiteral("Show &Toolbar"), QStringLiteral("toggleToolbarShown:"), {}),
        item(QStringLiteral("Enter F&ull Screen"), QStringLiteral("toggleFullScreen:"), standardKey(QKeySequence::FullScreen, "F11")),
    }});
    menus.append({QStringLiteral("&Insert"), QStringLiteral("insert"), {
        item(QStringLiteral("&Advanced Tag Insert…"), QStringLiteral("showAdvancedInsertPanel:"), keys("Ctrl+Shift+A"), 0, QStringLiteral("advancedInsert")),
        item(QStringLiteral("&Quick Insert"), QStringLiteral("showQuickInsertMenu:"), keys("Ctrl+Shift+Q")),
        separator(),
        item(QStringLiteral("&Link…"), QStringLiteral("showInsertLinkPanel:")),
        item(QStringLiteral("&Image…"), QStringLiteral("showInsertImageTagPanel:")),
        item(QStringLiteral("&Table…"), QStringLiteral("showInsertTablePanel:")),
        item(QStringLiteral("Li&st…"), QStringLiteral("showInsertListPanel:")),
        item(QStringLiteral("&Font Tag…"), QStringLiteral("showInsertFontTagPanel:")),
        item(QStringLiteral("&Color…"), QStringLiteral("showInsertColorPanel:")),
        item(QStringLiteral("&Meta Tag…"), QStringLiteral("showInsertMetaTagPanel:")),
        item(QStringLiteral("Image Ma&p…"), QStringLiteral("showInsertImageMapPanel:")),
        separator(),
        item(QStringLiteral("Compo&nent Library"), QStringLiteral("showComponentLibrary:"), keys("Ctrl+Shift+L"), 0, QStringLiteral("componentLibrary")),
    }});
    menus.append({QStringLiteral("S&yntax"), QStringLiteral("syntax"), {
        item(QStringLiteral("Color &All Tags"), QStringLiteral("colorAllTags:")),
        item(QStringLiteral("&Complete"), QStringLiteral("suggestCompletion:"), keys("Ctrl+Space")),
    }});
    menus.append({QStringLiteral("&Clips"), QStringLiteral("clips"), {
        item(QStringLiteral("&Manage Code Clips…"), QStringLiteral("manageCodeClips:")),
        item(QStringLiteral("&New Clip…"), QStringLiteral("newClip:")),
        item(QStringLiteral("New Clip from &Selection…"), QStringLiteral("newClipFromSelection:"), {}, 0, QStringLiteral("newClipFromSelection")),
    }});
    // Ctrl+Shift+Tab arrives as Tab or as Backtab depending on the platform; one
    // key of each form (two forms that one press matches would be ambiguous).
    KELMenuItemSpec previousTab = item(QStringLiteral("Select &Previous Tab"), QStringLiteral("selectPreviousTab:"), keys("Ctrl+Shift+Tab"));
    // Alternates follow the primary key in both addItems and KELAddMenuKeyEquivalents, and are
    // only used when a primary key is set.
    previousTab.alternateShortcuts = {keys("Ctrl+Shift+Backtab")};
    // Only the fixed items are in the model; KELFillWindowMenu appends the window list after a
    // separator.
    menus.append({QStringLiteral("&Window"), QStringLiteral("window"), {
        item(QStringLiteral("&Minimize"), QStringLiteral("performMiniaturize:"), keys("Ctrl+M")),
        separator(),
        item(QStringLiteral("Select &Next Tab"), QStringLiteral("selectNextTab:"), keys("Ctrl+Tab")),
        previousTab,
        // The open windows follow, listed each time the menu opens.
    }});
    menus.append({QStringLiteral("&Help"), QStringLiteral("help"), {
        item(QStringLiteral("Kelp Studio &Help"), QStringLiteral("showHelp:"), QKeySequence::HelpContents),
        item(QStringLiteral("&Support"), QStringLiteral("showSupport:")),
        item(QStringLiteral("Kelp Studio &Web Site"), QStringLiteral("showWebSite:")),
    }});
    return menus;
}

// Recurses into submenus. The submenu and its menu action both get the identifier, so it can be
// found by findChild<QMenu*> and by findChildren<QAction*>. Data is the spec's string when it has
// one, otherwise its integer tag, so a plain item carries 0. An item with no action is disabled
// and not routed.
void addItems(QMenu* menu, const QList<KELMenuItemSpec>& items)
{
    auto& router = kit::ActionRouter::shared();
    for (const KELMenuItemSpec& spec : items) {
        if (spec.title.isEmpty()) {
            menu->addSeparator();
            continue;
        }
        if (!spec.submenu.isEmpty()) {
            QMenu* sub = menu->addMenu(spec.title);
            sub->setObjectName(spec.identifier);
            sub->menuAction()->setObjectName(spec.identifier);
            addItems(sub, spec.submenu);
            continue;
        }
        QAction* action = menu->addAction(spec.title);
        action->setObjectName(spec.identifier);
        action->setData(spec.data.isEmpty() ? QVariant(spec.tag) : QVariant(spec.data));
        action->setCheckable(spec.checkable);
        if (!spec.shortcut.isEmpty())
            action->setShortcuts(QList<QKeySequence>{spec.shortcut} + spec.alternateShortcuts);
        if (spec.action.isEmpty())
            action->setEnabled(false);
        else
            router.attachAction(action, spec.action);
    }
}

// On a window, marks that KELAddMenuKeyEquivalents has already run for it; on an action, marks an
// action that it added.
const char* const MenuKeysProperty = "kelpMenuKeys";
// Marks the Window menu entries that KELFillWindowMenu added, so a refill removes only those.
const char* const WindowListItemProperty = "kelpWindowListItem";

// The windows in the order they first showed, for the Window menu.
class WindowOrder : public QObject {
public:
    // Created once and never deleted. The event filter is installed only if an application exists
    // at the first call; otherwise windows() can still find visible top-level windows when it is
    // called.
    static WindowOrder& shared()
    {
        static auto* order = [] {
            auto* o = new WindowOrder;
            if (qApp)
                qApp->installEventFilter(o);
            return o;
        }();
        return *order;
    }
    // Null pointers of destroyed windows are dropped, then visible top-level windows not yet
    // listed are appended in topLevelWidgets order. Every pointer returned is non-null at the time
    // of the call.
    QList<QWidget*> windows()
    {
        m_windows.removeAll(QPointer<QWidget>());
        // Windows that showed before the first menu bar was made.
        for (QWidget* w : QApplication::topLevelWidgets())
            note(w);
        QList<QWidget*> list;
        for (const QPointer<QWidget>& w : std::as_const(m_windows))
            list << w.data();
        return list;
    }

protected:
    // Returns false so every event still reaches its target. A window that hides keeps its place
    // in the list.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow())
            note(static_cast<QWidget*>(watched));
        return false;
    }

private:
    // A window is noted once and only while it is visible, so its position is where it was first
    // seen showing.
    void note(QWidget* window)
    {
        if (window->isVisible() && !m_windows.contains(window))
            m_windows.append(window);
    }
    QList<QPointer<QWidget>> m_windows;
};

// Commands about a document window itself, which a panel has no use for.
bool isDocumentWindowCommand(const QString& action)
{
    static const QSet<QString> commands { QStringLiteral("performCloseTab:"), QStringLiteral("performMiniaturize:"),
                                          QStringLiteral("selectNextTab:"), QStringLiteral("selectPreviousTab:"),
                                          QStringLiteral("toggleFullScreen:") };
    return commands.contains(action);
}

// Walks depth-first, taking a submenu's items before the submenu entry itself. The pointers point
// into the static model, which buildModel fills once and nothing changes afterwards.
void collectKeyItems(const QList<KELMenuItemSpec>& items, QList<const KELMenuItemSpec*>& out)
{
    for (const KELMenuItemSpec& spec : items) {
        collectKeyItems(spec.submenu, out);
        if (!spec.action.isEmpty() && !spec.shortcut.isEmpty() && !isDocumentWindowCommand(spec.action))
            out << &spec;
    }
}

// Collects the window's own actions and those of all its descendants, the keys of its QShortcuts,
// and its buttons' shortcuts. Using a set means an action counted twice adds its keys only once.
QSet<QKeySequence> keysInUse(QWidget* window)
{
    QSet<QKeySequence> keys;
    QList<QAction*> actions = window->actions();
    actions += window->findChildren<QAction*>();
    for (QAction* a : std::as_const(actions))
        for (const QKeySequence& k : a->shortcuts())
            keys.insert(k);
    for (QShortcut* s : window->findChildren<QShortcut*>())
        for (const QKeySequence& k : s->keys())
            keys.insert(k);
    for (QAbstractButton* b : window->findChildren<QAbstractButton*>())
        if (!b->shortcut().isEmpty())
            keys.insert(b->shortcut());
    return keys;
}

} // namespace

namespace {
// The window's own keys for commands of the menus give way to the menu bar's:
// the same key twice would block both.
void dropKeysTheMenuBarTakes(QWidget* window, QMenuBar* bar)
{
    // Only the window's own actions that the router knows (a non-empty actionOf) are removed, and
    // only when one of their keys is on the bar. removeAction detaches an action without deleting
    // it; actions of child widgets are left alone.
    QSet<QKeySequence> taken;
    for (QAction* a : bar->findChildren<QAction*>())
        for (const QKeySequence& key : a->shortcuts())
            taken.insert(key);
    for (QAction* a : window->actions()) {
        if (kit::ActionRouter::actionOf(a).isEmpty())
            continue;
        for (const QKeySequence& key : a->shortcuts()) {
            if (taken.contains(key)) {
                window->removeAction(a);
                break;
            }
        }
    }
}
} // namespace

// Returns false for null, a non-window, a window that already has a direct QMenuBar child, a
// QMainWindow with a menu widget, or a plain window with no layout or whose layout already has a
// menu bar. The bar is parented to the window.
bool KELInstallMenuBar(QWidget* window)
{
    if (!window || !window->isWindow() || window->findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly))
        return false;
    QMenuBar* bar = nullptr;
    if (auto* main = qobject_cast<QMainWindow*>(window)) {
        if (main->menuWidget())
            return false;
        bar = KELBuildMenuBar(main);
        main->setMenuBar(bar);
    } else {
        QLayout* layout = window->layout();
        if (!layout || layout->menuBar())
            return false;
        bar = KELBuildMenuBar(window);
        layout->setMenuBar(bar);
    }
    dropKeysTheMenuBarTakes(window, bar);
    return true;
}

// Returns the number of key actions added. A window that has since got a menu bar loses the key
// actions added earlier, its flag is cleared, and 0 is returned. A second call, or a tool window
// with a parent, also returns 0.
int KELAddMenuKeyEquivalents(QWidget* window)
{
    if (!window || !window->isWindow())
        return 0;
    if (window->findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly)) {
        // A window that got its menu bar since: the same keys twice would block each other.
        if (window->property(MenuKeysProperty).toBool()) {
            for (QAction* a : window->findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly))
                if (a->property(MenuKeysProperty).toBool())
                    delete a;
            window->setProperty(MenuKeysProperty, false);
        }
        return 0;
    }
    // A tool window with a parent (the Edit Tag panel) already has the keys of the
    // window it belongs to: the same keys twice would block each other.
    if (window->property(MenuKeysProperty).toBool() || (window->windowType() == Qt::Tool && window->parentWidget()))
        return 0;
    // Set before anything is added, so a window that ends up with no keys still returns 0 on later
    // calls.
    window->setProperty(MenuKeysProperty, true);
    QList<const KELMenuItemSpec*> items;
    for (const KELMenuSpec& menu : KELMainMenuModel())
        collectKeyItems(menu.items, items);
    QSet<QKeySequence> used = keysInUse(window);
    int added = 0;
    for (const KELMenuItemSpec* spec : std::as_const(items)) {
        QList<QKeySequence> keys;
        // The primary key and each alternate are checked on their own, so a spec can keep some of
        // its keys and lose others. Because used grows as actions are added, the first spec in
        // model order keeps a key that two specs share.
        for (const QKeySequence& k : QList<QKeySequence>{spec->shortcut} + spec->alternateShortcuts)
            if (!used.contains(k))
                keys << k;
        if (keys.isEmpty())
            continue;
        auto* action = new QAction(spec->title, window);
        action->setObjectName(spec->identifier);
        action->setProperty(MenuKeysProperty, true);
        action->setData(spec->data.isEmpty() ? QVariant(spec->tag) : QVariant(spec->data));
        action->setShortcuts(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        window->addAction(action);
        // Ctrl+W in a window without menus closes that window directly instead of going through
        // the router.
        if (spec->action == QLatin1String("performClose:"))
            QObject::connect(action, &QAction::triggered, window, &QWidget::close);
        else
            kit::ActionRouter::shared().attachAction(action, spec->action);
        for (const QKeySequence& k : std::as_const(keys))
            used.insert(k);
        ++added;
    }
    return added;
}

// Built at the first call and kept as a function-local static, so standardKey asks the platform
// for its bindings only once.
const QList<KELMenuSpec>& KELMainMenuModel()
{
    static const QList<KELMenuSpec> model = buildModel();
    return model;
}

// Each refill hook uses its menu as the connection context, so the hook goes away with the menu.
// WindowOrder::shared() runs here so the show filter is in place before any Window menu opens.
QMenuBar* KELBuildMenuBar(QWidget* window)
{
    auto* bar = new QMenuBar(window);
    for (const KELMenuSpec& spec : KELMainMenuModel()) {
        QMenu* menu = bar->addMenu(spec.title);
        menu->setObjectName(spec.identifier);
        addItems(menu, spec.items);
        kit::ActionRouter::shared().attachMenu(menu);
    }
    // The recent lists are filled each time they open.
    if (QMenu* recent = KELFindMenu(bar, QStringLiteral("openRecent")))
        QObject::connect(recent, &QMenu::aboutToShow, recent, [recent] { AppController::sharedInstance().buildRecentDocumentsMenu(recent); });
    // The Clips menu lists the stored clips each time it opens.
    if (QMenu* clips = KELFindMenu(bar, QStringLiteral("clips"))) {
        // Marks the menu for KELCodeClipMenus through its RouteItemsProperty.
        clips->setProperty(KELCodeClipMenus::RouteItemsProperty, true);
        QObject::connect(clips, &QMenu::aboutToShow, clips, [clips] { KELCodeClipMenus::sharedInstance().menuNeedsUpdate(clips); });
    }
    // The Window menu lists the open windows each time it opens.
    WindowOrder::shared();
    if (QMenu* windows = KELFindMenu(bar, QStringLiteral("window")))
        QObject::connect(windows, &QMenu::aboutToShow, windows, [windows] { KELFillWindowMenu(windows); });
    // The browsers are listed again each time the menu opens: one installed while the
    // program runs shows in the windows that were already open.
    if (QMenu* browsers = KELFindMenu(bar, QStringLiteral("previewInBrowser"))) {
        // Filled once straight away so the browser keys work before the menu is first opened.
        KELFillPreviewBrowserMenu(browsers);
        QObject::connect(browsers, &QMenu::aboutToShow, browsers, [browsers] { KELFillPreviewBrowserMenu(browsers); });
    }
    if (QMenu* projects = KELFindMenu(bar, QStringLiteral("recentProjects")))
        QObject::connect(projects, &QMenu::aboutToShow, projects, [projects] { AppController::sharedInstance().buildRecentProjectsMenu(projects); });
    return bar;
}

// Refuses modal windows and windows that take no focus. A window must be visible or minimized, of
// type Window or Dialog, and have a title; tool panels fail the type test.
bool KELIsWindowMenuWindow(const QWidget* window)
{
    if (!window || !window->isWindow() || window->windowModality() != Qt::NonModal || window->testAttribute(Qt::WA_ShowModal)
        || (window->windowFlags() & Qt::WindowDoesNotAcceptFocus))
        return false;
    if (!window->isVisible() && !window->isMinimized())
        return false;
    // Panels (Find, the insert panels) come with their commands; dialogs and windows are listed.
    const Qt::WindowType type = window->windowType();
    return (type == Qt::Window || type == Qt::Dialog) && !window->windowTitle().isEmpty();
}

QList<QWidget*> KELWindowMenuWindows()
{
    QList<QWidget*> list;
    for (QWidget* w : WindowOrder::shared().windows())
        if (KELIsWindowMenuWindow(w))
            list << w;
    return list;
}

// Removes Qt's "[*]" modification placeholder, so "page.html[*]" becomes "page.html".
QString KELWindowMenuTitle(const QWidget* window)
{
    QString title = window->windowTitle();
    title.replace(QStringLiteral("[*]"), QString());
    return title;
}

// A minimized window is restored with showNormal before it is raised and activated. A null window,
// such as a window list item whose window is gone, is ignored.
void KELBringWindowToFront(QWidget* window)
{
    if (!window)
        return;
    if (window->isMinimized())
        window->showNormal();
    window->show();
    window->raise();
    window->activateWindow();
}

// Old list entries are detached and deleted later, not at once. With no windows to list, no
// separator is added. The active window's entry is checked. Example: a window titled "R&D.html" is
// shown as "R&&D.html".
void KELFillWindowMenu(QMenu* menu)
{
    if (!menu)
        return;
    for (QAction* a : menu->actions()) {
        if (a->property(WindowListItemProperty).toBool()) {
            menu->removeAction(a);
            a->deleteLater();
        }
    }
    const QList<QWidget*> windows = KELWindowMenuWindows();
    if (windows.isEmpty())
        return;
    QWidget* active = QApplication::activeWindow();
    QAction* separator = menu->addSeparator();
    separator->setProperty(WindowListItemProperty, true);
    for (QWidget* window : windows) {
        // The title as a plain text: "&" in a file name is no mnemonic.
        QString title = KELWindowMenuTitle(window);
        title.replace(QLatin1Char('&'), QStringLiteral("&&"));
        QAction* item = menu->addAction(title);
        item->setObjectName(QStringLiteral("windowListItem"));
        item->setProperty(WindowListItemProperty, true);
        item->setCheckable(true);
        item->setChecked(window == active);
        QPointer<QWidget> target(window);
        QObject::connect(item, &QAction::triggered, item, [target] { KELBringWindowToFront(target); });
    }
}

// Only items flagged "kelpInstalledBrowser" are removed, and they are deleted at once. Browsers
// get Ctrl+Alt+1 to Ctrl+Alt+9 in list order, and a tenth or later browser gets no key. Every
// browser item goes to previewInSelectedBrowser:, with its identifier as data.
void KELFillPreviewBrowserMenu(QMenu* menu)
{
    if (!menu)
        return;
    // The items of a previous fill go; "Default Browser" and what the model holds stay.
    for (QAction* action : menu->actions()) {
        if (action->property("kelpInstalledBrowser").toBool()) {
            menu->removeAction(action);
            delete action;
        }
    }
    const QList<KELBrowser> browsers = KELInstalledBrowsers();
    if (browsers.isEmpty())
        return;
    auto addBrowserItem = [menu](QAction* action) {
        action->setProperty("kelpInstalledBrowser", true);
        menu->addAction(action);
    };
    auto* separator = new QAction(menu);
    separator->setSeparator(true);
    addBrowserItem(separator);
    int key = 1;
    for (const KELBrowser& browser : browsers) {
        auto* item = new QAction(browser.icon, QString(browser.name).replace(QLatin1Char('&'), QStringLiteral("&&")), menu);
        item->setObjectName(QStringLiteral("previewInBrowser:") + browser.identifier);
        // The browser's desktop entry travels with the command, as the preferences store it.
        item->setData(browser.identifier);
        if (key <= 9)
            item->setShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+%1").arg(key++)));
        addBrowserItem(item);
        kit::ActionRouter::shared().attachAction(item, QStringLiteral("previewInSelectedBrowser:"));
    }
}

// findChild searches recursively and returns the first menu with that object name; a null bar
// gives null.
QMenu* KELFindMenu(QMenuBar* bar, const QString& identifier)
{
    return bar ? bar->findChild<QMenu*>(identifier) : nullptr;
}

// Also finds a submenu's menu action, since addItems gives it the identifier too. Returns the
// first match, or null for a null widget or no match.
QAction* KELFindMenuItem(QWidget* barOrMenu, const QString& identifier)
{
    if (!barOrMenu)
        return nullptr;
    for (QAction* a : barOrMenu->findChildren<QAction*>(identifier))
        if (a->objectName() == identifier)
            return a;
    return nullptr;
}
