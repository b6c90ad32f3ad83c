/*
 * Builds the toolbar of document windows from a fixed set of allowed items, and stores each
 * toolbar kind's item list and shown state in user defaults. The user changes the items through a
 * context menu or a customization dialog. A static registry of live toolbars lets
 * setItemIdentifiers push one new list to every toolbar with the same identifier, and each of
 * those rebuilds its QToolBar. build turns each identifier into a separator, a space, one of two
 * pull-down menus, or a command routed by action name through kit::ActionRouter. The constructor
 * reads the stored configuration before the first build, and each item change or user visibility
 * change writes it back.
 */
#include "document/DocumentWindowToolbar.h"

#include "document/DocumentWindowController.h"
#include "kit/ActionRouter.h"
#include "kit/Resources.h"
#include "kit/UserDefaults.h"

#include <QAction>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

// These identifiers are written into stored item lists, and the constructor drops any stored
// identifier its set cannot find. Changing one of these strings would therefore silently remove
// that item from every saved configuration.
const QString DocumentWindowToolbar::SeparatorIdentifier = QStringLiteral("NSToolbarSeparatorItem");
const QString DocumentWindowToolbar::SpaceIdentifier = QStringLiteral("NSToolbarSpaceItem");
const QString DocumentWindowToolbar::FlexibleSpaceIdentifier = QStringLiteral("NSToolbarFlexibleSpaceItem");
const QString DocumentWindowToolbar::PrintIdentifier = QStringLiteral("NSToolbarPrintItem");
const QString DocumentWindowToolbar::CustomizeIdentifier = QStringLiteral("NSToolbarCustomizeToolbarItem");

namespace {

// Keys inside the map stored under configurationKey. If they are renamed, stored maps read as
// absent, so the defaults come back and the bar is shown.
const QString ItemIdentifiersKey = QStringLiteral("TB Item Identifiers");
const QString IsShownKey = QStringLiteral("TB Is Shown");
// The two items that build makes into pull-down buttons with menus instead of plain routed
// actions.
const QString FormatTagsIdentifier = QStringLiteral("Format Tags");
const QString QuickInsertIdentifier = QStringLiteral("Quick Insert");

// The Format Tags pull-down: each item names the format it applies; empty titles are separators.
const char* const FormatTagsItems[] = {"Link to URL", "", "Bold", "Italic", "Strikethrough", "Underline", "",
                                       "Subscript", "Superscript", "", "Big", "Small", "", "Center Align",
                                       "Horizontal Rule", "Line Break", "Paragraph"};

// The pop-ups are as wide as the pull-down buttons they stand for.
constexpr int PopUpWidth = 122;

// A function-local static, so it exists on first use. The constructor and setItemIdentifiers purge
// null QPointer entries before they use the list.
QList<QPointer<DocumentWindowToolbar>>& liveToolbars()
{
    static QList<QPointer<DocumentWindowToolbar>> toolbars;
    return toolbars;
}

} // namespace

// The lambda runs once, on the first call, and every caller gets the same static set, so Item
// pointers from find stay valid for the program's life. Items with an empty last string (the
// separator, both spaces and Quick Insert) are handled specially by build, not routed by name.
const DocumentWindowToolbar::ItemSet& DocumentWindowToolbar::documentItemSet()
{
    static const ItemSet set = [] {
        // The "Save Document" item saves (there is no "Save a Version" without a version store).
        const QList<Item> items = {
            {SeparatorIdentifier, QString(), QStringLiteral("Separator"), QString(), QString(), QString()},
            {SpaceIdentifier, QString(), QStringLiteral("Space"), QString(), QString(), QString()},
            {FlexibleSpaceIdentifier, QString(), QStringLiteral("Flexible Space"), QString(), QString(), QString()},
            {PrintIdentifier, QStringLiteral("Print"), QStringLiteral("Print"), QStringLiteral("Print"), QStringLiteral("Print"),
             QStringLiteral("printDocument:")},
            {CustomizeIdentifier, QStringLiteral("Customize"), QStringLiteral("Customize"), QStringLiteral("Customize Toolbar"),
             QStringLiteral("Customize"), QStringLiteral("runToolbarCustomizationPalette:")},
            {FormatTagsIdentifier, QString(), QStringLiteral("Format Tags"), QStringLiteral("Format Tags"), QString(),
             QStringLiteral("formatTags:")},
            {QuickInsertIdentifier, QString(), QStringLiteral("Symbols"), QStringLiteral("Symbols"), QString(), QString()},
            {QStringLiteral("Save Document"), QStringLiteral("Save"), QStringLiteral("Save"), QStringLiteral("Save Document"),
             QStringLiteral("Save"), QStringLiteral("saveDocument:")},
            {QStringLiteral("Open Document"), QStringLiteral("Open"), QStringLiteral("Open"), QStringLiteral("Open Document"),
             QStringLiteral("Open"), QStringLiteral("openDocument:")},
            {QStringLiteral("Find"), QStringLiteral("Find"), QStringLiteral("Find"), QStringLiteral("Find Text"), QStringLiteral("Find"),
             QStringLiteral("orderFrontFindPanel:")},
            {QStringLiteral("Batch Find"), QStringLiteral("Batch Find"), QStringLiteral("Batch Find"),
             QStringLiteral("Find Text in Multiple Documents"), QStringLiteral("BatchFind"), QStringLiteral("showBatchTextFinderPanel:")},
            {QStringLiteral("Preferences"), QStringLiteral("Preferences"), QStringLiteral("Preferences"), QStringLiteral("Preferences Panel"),
             QStringLiteral("Preferences"), QStringLiteral("showPreferencePanel2:")},
            {QStringLiteral("Preview Code in Browser"), QStringLiteral("Preview"), QStringLiteral("Preview"),
             QStringLiteral("Preview Code in Browser"), QStringLiteral("Preview"), QStringLiteral("preview:")},
            {QStringLiteral("Live Preview"), QStringLiteral("Live Preview"), QStringLiteral("Live Preview"),
             QStringLiteral("Show/Hide Live Preview"), QStringLiteral("LivePreview"), QStringLiteral("quickPreview:")},
            {QStringLiteral("Refresh Live Preview"), QStringLiteral("Refresh"), QStringLiteral("Refresh Live Preview"),
             QStringLiteral("Refresh Live Preview"), QStringLiteral("refresh_256"), QStringLiteral("refreshLivePreview:")},
            {QStringLiteral("KELComponentLibraryIdentifier"), QStringLiteral("Components"), QStringLiteral("Component Library"),
             QStringLiteral("Show Component Library"), QStringLiteral("ComponentLibrary"), QStringLiteral("showComponentLibrary:")},
            {QStringLiteral("KELCodeNavigatorIdentifier"), QStringLiteral("Navigator"), QStringLiteral("Navigator"),
             QStringLiteral("Show/Hide Navigator"), QStringLiteral("CodeNavigator"), QStringLiteral("toggleCodeNavigator:")},
            {QStringLiteral("KELCheckForErrorsIdentifier"), QStringLiteral("Error Check"), QStringLiteral("Error Check"),
             QStringLiteral("Check Document for Errors"), QStringLiteral("checkered_flag_256"), QStringLiteral("showErrorChecker:")},
            {QStringLiteral("KELHelpIdentifier"), QStringLiteral("Help"), QStringLiteral("Help"), QStringLiteral("Help"),
             QStringLiteral("help_256"), QStringLiteral("showHelp:")},
        };
        // Separator appears twice, which is allowed because it is repeatable. The constructor
        // assigns this list without filtering, so an identifier missing from items above would
        // only be skipped by build.
        const QStringList defaults = {QStringLiteral("Save Document"), QStringLiteral("KELCodeNavigatorIdentifier"),
                                      SeparatorIdentifier, QStringLiteral("KELComponentLibraryIdentifier"), QuickInsertIdentifier,
                                      FlexibleSpaceIdentifier, QStringLiteral("Preview Code in Browser"), QStringLiteral("Live Preview"),
                                      SeparatorIdentifier, QStringLiteral("Find"), QStringLiteral("Batch Find")};
        return ItemSet{items, defaults};
    }();
    return set;
}

// Linear search in allowed order. It returns a pointer into the set's own list, or nullptr for an
// unknown identifier, and that null is what filters out stale stored entries.
const DocumentWindowToolbar::Item* DocumentWindowToolbar::ItemSet::find(const QString& identifier) const
{
    for (const Item& item : allowed)
        if (item.identifier == identifier)
            return &item;
    return nullptr;
}

// Keeps the order of the allowed list.
QStringList DocumentWindowToolbar::ItemSet::allowedIdentifiers() const
{
    QStringList identifiers;
    for (const Item& item : allowed)
        identifiers << item.identifier;
    return identifiers;
}

const QList<DocumentWindowToolbar::Item>& DocumentWindowToolbar::allowedItems() { return documentItemSet().allowed; }

const DocumentWindowToolbar::Item* DocumentWindowToolbar::itemWithIdentifier(const QString& identifier)
{
    return documentItemSet().find(identifier);
}

QStringList DocumentWindowToolbar::allowedItemIdentifiers() { return documentItemSet().allowedIdentifiers(); }

QStringList DocumentWindowToolbar::defaultItemIdentifiers() { return documentItemSet().defaults; }

// Every other identifier is kept only at its first occurrence when a list is filtered, so a
// toolbar shows at most one of each.
bool DocumentWindowToolbar::isRepeatable(const QString& identifier)
{
    return identifier == SeparatorIdentifier || identifier == SpaceIdentifier || identifier == FlexibleSpaceIdentifier;
}

// Looks up an SVG under icons/toolbar in the resources; for example, image name "Print" becomes
// icons/toolbar/Print.svg. An empty name, or a lookup that returns an empty path, gives a null
// QIcon, which callers must tolerate.
QIcon DocumentWindowToolbar::imageNamed(const QString& name)
{
    if (name.isEmpty())
        return QIcon();
    const QString path = kit::resourcePath(QStringLiteral("icons/toolbar/%1.svg").arg(name));
    return path.isEmpty() ? QIcon() : QIcon(path);
}

// One defaults key per toolbar identifier, so two kinds of window with different identifiers keep
// separate item lists and shown states.
QString DocumentWindowToolbar::configurationKey(const QString& toolbarIdentifier)
{
    return QStringLiteral("NSToolbar Configuration %1").arg(toolbarIdentifier);
}

// Parented to the window, so the toolbar object goes away with its window, and the destructor then
// unregisters it.
DocumentWindowToolbar::DocumentWindowToolbar(const QString& identifier, QMainWindow* window, const ItemSet& items)
    : QObject(window), m_identifier(identifier), m_set(items), m_window(window)
{
    m_bar = new QToolBar(QStringLiteral("Toolbar"), window);
    // Standalone and project windows keep their own configuration.
    m_bar->setObjectName(identifier);
    m_bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_bar->setIconSize(QSize(32, 32));
    m_bar->setMovable(false);
    // The menu is made anew for each request and deletes itself when closed, so its checkmarks
    // always reflect the current m_items.
    m_bar->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_bar, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu* menu = makeContextMenu(m_bar);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(m_bar->mapToGlobal(at));
    });
    window->addToolBar(m_bar);

    // Stored identifiers go through the same filter as setItemIdentifiers. For example, with X
    // unknown, [Find, X, Find, Space, Space] becomes [Find, Space, Space]. A stored but empty list
    // stays empty, and only a missing key gives the defaults.
    const QVariantMap stored = kit::UserDefaults::standard().mapValue(configurationKey(identifier));
    if (stored.contains(ItemIdentifiersKey)) {
        for (const QString& item : stored.value(ItemIdentifiersKey).toStringList())
            if (m_set.find(item) && (isRepeatable(item) || !m_items.contains(item)))
                m_items << item;
    } else {
        m_items = m_set.defaults;
    }
    // Hidden only when the stored value says false; a missing key leaves the bar shown.
    if (stored.contains(IsShownKey) && !stored.value(IsShownKey).toBool())
        m_bar->hide();
    connect(m_bar, &QToolBar::visibilityChanged, this, [this] { visibilityChanged(); });
    // Dead entries are purged first so the registry does not grow with null pointers as windows
    // come and go.
    liveToolbars().removeAll(QPointer<DocumentWindowToolbar>());
    liveToolbars() << this;
    // By now m_items is final and this toolbar is registered, so the first build sees the restored
    // configuration.
    build();
}

// Unregistering here keeps setItemIdentifiers from reaching a toolbar that is being destroyed.
DocumentWindowToolbar::~DocumentWindowToolbar()
{
    liveToolbars().removeAll(this);
}

void DocumentWindowToolbar::visibilityChanged()
{
    // Shown or hidden by the user (Show Toolbar), not by its window opening or closing.
    if (m_building || !m_window || !m_window->isVisible())
        return;
    // The whole map is rewritten, so the item list is saved again together with the new shown
    // state.
    saveConfiguration();
}

// Replaces any earlier map for this identifier. A toolbar whose QToolBar is already gone is
// recorded as shown.
void DocumentWindowToolbar::saveConfiguration() const
{
    QVariantMap stored;
    stored.insert(ItemIdentifiersKey, m_items);
    stored.insert(IsShownKey, m_bar ? !m_bar->isHidden() : true);
    kit::UserDefaults::standard().setValue(configurationKey(m_identifier), stored);
}

// Filters like the constructor; for example, [Find, Find, Space, Space] becomes [Find, Space,
// Space]. It saves once, then rebuilds every live toolbar with the same identifier, this one
// included. Each of them emits itemsChanged, so any open palette refills.
void DocumentWindowToolbar::setItemIdentifiers(const QStringList& identifiers)
{
    QStringList items;
    for (const QString& item : identifiers)
        if (m_set.find(item) && (isRepeatable(item) || !items.contains(item)))
            items << item;
    m_items = items;
    saveConfiguration();
    // Every window of this kind shows the same toolbar.
    liveToolbars().removeAll(QPointer<DocumentWindowToolbar>());
    for (const QPointer<DocumentWindowToolbar>& toolbar : liveToolbars()) {
        if (!toolbar || toolbar->m_identifier != m_identifier)
            continue;
        toolbar->m_items = items;
        toolbar->build();
        Q_EMIT toolbar->itemsChanged();
    }
}

// build sets each action's objectName to its identifier. For a repeated separator or space, the
// first match wins.
QAction* DocumentWindowToolbar::actionForItem(const QString& identifier) const
{
    if (!m_bar)
        return nullptr;
    for (QAction* action : m_bar->actions())
        if (action->objectName() == identifier)
            return action;
    return nullptr;
}

// Rebuilds all actions from m_items. m_building stops visibilityChanged from saving while actions
// are removed and added.
void DocumentWindowToolbar::build()
{
    if (!m_bar)
        return;
    m_building = true;
    // Restored at the end, so a rebuild leaves the user's shown or hidden choice as it was.
    const bool hidden = m_bar->isHidden();
    // The items of the last build go with their buttons and their own menus (the
    // Symbols menu is shared and stays).
    const QList<QAction*> old = m_bar->actions();
    // Collected before clear so they can be deleted after their actions. A menu with another
    // parent, such as the provider's Symbols menu, is left alone.
    QList<QMenu*> menus;
    for (QAction* action : old)
        if (action->menu() && action->menu()->parent() == m_bar)
            menus << action->menu();
    m_bar->clear();
    // QToolBar::clear only detaches the actions, so they and the widgets behind spaces and
    // separators are deleted here.
    qDeleteAll(old);
    qDeleteAll(menus);
    auto& router = kit::ActionRouter::shared();
    for (const QString& identifier : std::as_const(m_items)) {
        const Item* item = m_set.find(identifier);
        // Unknown identifiers are skipped; this matters for the unfiltered defaults path in the
        // constructor.
        if (!item)
            continue;
        QAction* action = nullptr;
        if (identifier == SeparatorIdentifier) {
            action = m_bar->addSeparator();
        } else if (identifier == SpaceIdentifier || identifier == FlexibleSpaceIdentifier) {
            // A Space is a fixed 24-pixel gap. A Flexible Space expands to take the spare width,
            // pushing the items after it to the far end. Neither takes keyboard focus.
            auto* space = new QWidget(m_bar);
            if (identifier == SpaceIdentifier)
                space->setFixedWidth(24);
            else
                space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
            space->setFocusPolicy(Qt::NoFocus);
            action = m_bar->addWidget(space);
        } else if (identifier == FormatTagsIdentifier || identifier == QuickInsertIdentifier) {
            // A pull-down: its title shows, no image.
            action = new QAction(item->paletteLabel, m_bar);
            action->setToolTip(item->toolTip);
            QMenu* menu = nullptr;
            if (identifier == FormatTagsIdentifier) {
                // The button is attached to the same formatTags: action name as its entries.
                router.attachAction(action, item->action);
                menu = new QMenu(m_bar);
                menu->setObjectName(QStringLiteral("formatTagsMenu"));
                for (const char* title : FormatTagsItems) {
                    // An empty title in FormatTagsItems marks a separator.
                    if (!*title) {
                        menu->addSeparator();
                        continue;
                    }
                    QAction* format = router.makeAction(QString::fromLatin1(title), QStringLiteral("formatTags:"), menu);
                    // All entries share one action name, so the title stored as data is what tells
                    // the handler which format was chosen.
                    format->setData(QString::fromLatin1(title));
                    menu->addAction(format);
                }
                router.attachMenu(menu);
            } else if (DocumentWindowController::quickInsertMenuProvider()) {
                menu = DocumentWindowController::quickInsertMenuProvider()();
            }
            action->setMenu(menu);
            m_bar->addAction(action);
            // widgetForAction gives the button the bar made for the action. InstantPopup opens the
            // menu on a plain press instead of needing a hold or an arrow.
            if (auto* button = qobject_cast<QToolButton*>(m_bar->widgetForAction(action))) {
                button->setPopupMode(QToolButton::InstantPopup);
                button->setToolButtonStyle(Qt::ToolButtonTextOnly);
                button->setMinimumWidth(PopUpWidth);
                if (identifier == QuickInsertIdentifier) {
                    // The shared Symbols menu is brought up to date each time it opens.
                    connect(button, &QToolButton::pressed, button, [] {
                        if (DocumentWindowController::quickInsertMenuProvider())
                            DocumentWindowController::quickInsertMenuProvider()();
                    });
                }
            }
        } else {
            // Plain items get a router-made action from their label and action name, with their
            // icon and tooltip.
            action = router.makeAction(item->label, item->action, m_bar);
            action->setIcon(imageNamed(item->image));
            action->setToolTip(item->toolTip);
            m_bar->addAction(action);
        }
        // This objectName is what actionForItem searches for.
        action->setObjectName(identifier);
    }
    m_bar->setHidden(hidden);
    m_building = false;
    // The new actions are validated later, which sets their enabled state.
    router.scheduleValidation();
}

// One checkable entry per non-repeatable allowed item, checked when m_items contains it. Toggling
// goes through setItemIdentifiers, so every window of the kind updates. self guards against the
// toolbar being gone by the time a choice is made.
QMenu* DocumentWindowToolbar::makeContextMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("toolbarContextMenu"));
    QPointer<DocumentWindowToolbar> self(this);
    for (const Item& item : m_set.allowed) {
        if (isRepeatable(item.identifier))
            continue;
        QAction* shown = menu->addAction(item.paletteLabel);
        shown->setObjectName(item.identifier);
        shown->setCheckable(true);
        shown->setChecked(m_items.contains(item.identifier));
        const QString identifier = item.identifier;
        connect(shown, &QAction::toggled, this, [self, identifier](bool on) {
            if (!self)
                return;
            QStringList items = self->m_items;
            // Checking appends at the end; for example, [Save, Find] plus Help gives [Save, Find,
            // Help]. Unchecking removes every occurrence.
            if (on && !items.contains(identifier))
                items << identifier;
            else if (!on)
                items.removeAll(identifier);
            self->setItemIdentifiers(items);
        });
    }
    menu->addSeparator();
    QAction* defaults = menu->addAction(QStringLiteral("Use Default Set"));
    defaults->setObjectName(QStringLiteral("useDefaultSet"));
    connect(defaults, &QAction::triggered, this, [self] {
        if (self)
            self->useDefaultSet();
    });
    QAction* customize = menu->addAction(QStringLiteral("Customize Toolbar…"));
    customize->setObjectName(QStringLiteral("customizeToolbar"));
    connect(customize, &QAction::triggered, this, [self] {
        if (self)
            self->runCustomizationPalette();
    });
    return menu;
}

// At most one palette per toolbar: a palette still held from an earlier call is brought forward
// instead of building a second one.
QDialog* DocumentWindowToolbar::runCustomizationPalette()
{
    if (m_palette) {
        m_palette->show();
        m_palette->raise();
        m_palette->activateWindow();
        return m_palette;
    }
    // Parented to the window and deleted when closed, so every edit has already been applied
    // through setItemIdentifiers by then.
    auto* dialog = new QDialog(m_window);
    dialog->setObjectName(QStringLiteral("customizeToolbarPalette"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("Customize Toolbar"));
    auto* available = new QListWidget(dialog);
    available->setObjectName(QStringLiteral("availableItems"));
    available->setAccessibleName(QStringLiteral("Items"));
    auto* current = new QListWidget(dialog);
    current->setObjectName(QStringLiteral("toolbarItems"));
    current->setAccessibleName(QStringLiteral("Toolbar"));
    for (QListWidget* list : {available, current}) {
        list->setIconSize(QSize(24, 24));
        list->setSelectionMode(QAbstractItemView::SingleSelection);
    }
    // Rows without an image keep the height of the others.
    QPixmap blank(24, 24);
    blank.fill(Qt::transparent);
    // Each row carries its identifier in Qt::UserRole. Every handler below reads the identifier
    // from there, never from the visible label.
    auto makeRow = [blank](const Item& item) {
        const QIcon image = imageNamed(item.image);
        auto* row = new QListWidgetItem(image.isNull() ? QIcon(blank) : image, item.paletteLabel);
        row->setData(Qt::UserRole, item.identifier);
        row->setToolTip(item.toolTip);
        return row;
    };
    // The left list offers every allowed item, including the repeatable ones, which can be added
    // any number of times.
    for (const Item& item : m_set.allowed)
        available->addItem(makeRow(item));

    // With autoDefault off, Return triggers only Done, not whichever button last had focus.
    auto button = [dialog](const QString& title, const QString& name) {
        auto* b = new QPushButton(title, dialog);
        b->setObjectName(name);
        b->setAutoDefault(false);
        return b;
    };
    QPushButton* add = button(QStringLiteral("Add"), QStringLiteral("addItem"));
    QPushButton* remove = button(QStringLiteral("Remove"), QStringLiteral("removeItem"));
    QPushButton* up = button(QStringLiteral("Move Up"), QStringLiteral("moveItemUp"));
    QPushButton* down = button(QStringLiteral("Move Down"), QStringLiteral("moveItemDown"));
    QPushButton* defaults = button(QStringLiteral("Use Default Set"), QStringLiteral("useDefaultSet"));
    QPushButton* done = button(QStringLiteral("Done"), QStringLiteral("done"));
    done->setDefault(true);

    auto* lists = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    left->addWidget(new QLabel(QStringLiteral("Items:"), dialog));
    left->addWidget(available);
    auto* middle = new QVBoxLayout;
    middle->addStretch();
    for (QPushButton* b : {add, remove, up, down})
        middle->addWidget(b);
    middle->addStretch();
    auto* right = new QVBoxLayout;
    right->addWidget(new QLabel(QStringLiteral("Toolbar:"), dialog));
    right->addWidget(current);
    lists->addLayout(left, 1);
    lists->addLayout(middle);
    lists->addLayout(right, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(defaults);
    bottom->addStretch();
    bottom->addWidget(done);
    auto* layout = new QVBoxLayout(dialog);
    layout->addLayout(lists, 1);
    layout->addLayout(bottom);

    QPointer<DocumentWindowToolbar> self(this);
    // The right list mirrors m_items after each fill, so edits start from what the toolbar shows.
    auto shownItems = [current] {
        QStringList items;
        for (int row = 0; row < current->count(); ++row)
            items << current->item(row)->data(Qt::UserRole).toString();
        return items;
    };
    // Add needs an item chosen on the left that is either repeatable or not yet on the toolbar. Up
    // is disabled on the first row and Down on the last.
    auto updateButtons = [=] {
        const QListWidgetItem* choice = available->currentItem();
        const QString chosen = choice ? choice->data(Qt::UserRole).toString() : QString();
        add->setEnabled(!chosen.isEmpty() && (isRepeatable(chosen) || !shownItems().contains(chosen)));
        const int row = current->currentRow();
        remove->setEnabled(row >= 0);
        up->setEnabled(row > 0);
        down->setEnabled(row >= 0 && row + 1 < current->count());
    };
    // Signals are blocked while the list is rebuilt. The wanted row is clamped to the last row;
    // for example, removing row 2 of 3 reselects min(2, 1) = 1. An empty list gives -1, meaning no
    // selection.
    auto fill = [=](int selectRow) {
        if (!self)
            return;
        const QSignalBlocker blocker(current);
        current->clear();
        for (const QString& identifier : self->m_items)
            if (const Item* item = self->m_set.find(identifier))
                current->addItem(makeRow(*item));
        current->setCurrentRow(std::min(selectRow, current->count() - 1));
        updateButtons();
    };
    // Each change shows at once in every window of the kind.
    auto apply = [=](const QStringList& items, int selectRow) {
        if (!self)
            return;
        self->setItemIdentifiers(items);
        fill(selectRow);
    };
    connect(available, &QListWidget::currentRowChanged, dialog, [=] { updateButtons(); });
    connect(current, &QListWidget::currentRowChanged, dialog, [=] { updateButtons(); });
    connect(available, &QListWidget::itemDoubleClicked, dialog, [add] {
        if (add->isEnabled())
            add->click();
    });
    connect(add, &QPushButton::clicked, dialog, [=] {
        const QListWidgetItem* choice = available->currentItem();
        if (!choice)
            return;
        QStringList items = shownItems();
        // Inserts just after the selected row, or at the end when nothing is selected; for
        // example, with [A, B, C] and row 0 selected, the new item goes to index 1.
        const int at = current->currentRow() >= 0 ? current->currentRow() + 1 : int(items.size());
        items.insert(at, choice->data(Qt::UserRole).toString());
        apply(items, at);
    });
    connect(remove, &QPushButton::clicked, dialog, [=] {
        const int row = current->currentRow();
        if (row < 0)
            return;
        QStringList items = shownItems();
        // The same index stays selected, so the next row moves up under the selection.
        items.removeAt(row);
        apply(items, row);
    });
    connect(up, &QPushButton::clicked, dialog, [=] {
        const int row = current->currentRow();
        if (row <= 0)
            return;
        QStringList items = shownItems();
        items.move(row, row - 1);
        apply(items, row - 1);
    });
    connect(down, &QPushButton::clicked, dialog, [=] {
        const int row = current->currentRow();
        if (row < 0 || row + 1 >= current->count())
            return;
        QStringList items = shownItems();
        items.move(row, row + 1);
        apply(items, row + 1);
    });
    // Resets to the default list and selects its first row.
    connect(defaults, &QPushButton::clicked, dialog, [=] {
        if (self)
            apply(self->m_set.defaults, 0);
    });
    connect(done, &QPushButton::clicked, dialog, &QDialog::accept);
    // The context menu of a toolbar may change the items while the window is open.
    connect(this, &DocumentWindowToolbar::itemsChanged, dialog, [=] { fill(current->currentRow()); });
    // Opens with the first toolbar row and the first available item selected, so the buttons start
    // in a consistent state.
    fill(0);
    available->setCurrentRow(0);
    dialog->resize(520, 420);
    // Remembered so the next call brings this dialog forward.
    m_palette = dialog;
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    return dialog;
}
