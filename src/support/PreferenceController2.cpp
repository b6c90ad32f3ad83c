// The preferences window: eight panes chosen from a toolbar, the window's top
// edge fixed while it resizes to the pane shown. Settings are written to the
// user defaults at once and broadcast where the editor must follow them.

#include "support/PreferenceController2.h"

#include "support/KELColorUtils.h"
#include "support/KELInstalledBrowsers.h"
#include "support/KELRemoteFilesSites.h"

#include "support/DefaultsKeys.h"
#include "support/PHPPreviewKeys.h"
#include "support/InterfaceHelpers.h"
#include "support/Notifications.h"
#include "kit/Accessibility.h"
#include "kit/Alert.h"
#include "kit/Log.h"
#include "kit/NotificationCenter.h"
#include "kit/UserDefaults.h"
#include "kit/WindowPlacement.h"
#include "support/FileExtensionFormatter.h"
#include "support/FileTypePreferences.h"
#include "support/HelpUtils.h"
#include "support/KELEncodingManager.h"
#include "support/KELEncodingPopUpButtonCell.h"
#include "support/UtilityFunctions.h"

#include <algorithm>
#include <functional>
#include <limits>

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QScreen>
#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace {

// Toolbar identifiers: each also serves as its pane action's objectName, and it is the value that
// SelectedItemKey stores.
const QString GeneralIdentifier = QStringLiteral("KELGeneralPreferencesToolbarIdentifier");
const QString ColorsIdentifier = QStringLiteral("KELColorsPreferencesToolbarIdentifier");
const QString DocumentsIdentifier = QStringLiteral("KELDocumentsPreferencesToolbarIdentifier");
const QString EditingIdentifier = QStringLiteral("KELEditingPreferencesToolbarIdentifier");
const QString FileTypesIdentifier = QStringLiteral("KELFileTypesPreferencesToolbarIdentifier");
const QString FindIdentifier = QStringLiteral("KELFindPreferencesToolbarIdentifier");
const QString PreviewIdentifier = QStringLiteral("KELPreviewPreferencesToolbarIdentifier");
const QString SymbolsIdentifier = QStringLiteral("KELQuickInsertPreferencesToolbarIdentifier");
// The last pane shown, restored the next time the window is built.
const QString SelectedItemKey = QStringLiteral("KELSelectedPreferencesItem");
// The window geometry, kept as the Base64 of saveGeometry's bytes.
const QString FrameKey = QStringLiteral("NSWindow Frame PrefWindow2");

// Tags kept in the browser pop-up's item data: 4 marks the program picked from disk, 5 the
// desktop's default and -1 the "Other…" entry; installed browsers take the remaining tags from 1
// upwards.
constexpr int CustomBrowserTag = 4;
constexpr int DefaultBrowserTag = 5;
constexpr int PickBrowserTag = -1;

// A test's replacement for the search of PATH, empty until one is set.
PreferenceController2::BrowserFinder& browserFinder()
{
    static PreferenceController2::BrowserFinder finder;
    return finder;
}

// Finds a program by its bare name, through the test finder when one is set, otherwise in PATH
// through QStandardPaths.
QString findBrowser(const QString& name)
{
    if (browserFinder())
        return browserFinder()(name);
    return QStandardPaths::findExecutable(name);
}

// Notifications always go out with the shared controller as their sender, whichever instance makes
// the call.
void post(const QString& name, const QVariantMap& info = {})
{
    kit::NotificationCenter::defaultCenter().post(name, &PreferenceController2::sharedInstance(), info);
}

// A check box bound to a boolean setting; an optional broadcast after each change.
QCheckBox* boundCheckBox(const QString& title, const QString& key, const QString& notification = {})
{
    // The object name is the settings key, so code and tests can find the box by its setting.
    auto* box = new QCheckBox(title);
    box->setObjectName(key);
    box->setChecked(kit::UserDefaults::standard().boolValue(key));
    // Writes the setting on every toggle, including one made from code; the notification carries
    // the new state under "value".
    QObject::connect(box, &QCheckBox::toggled, box, [key, notification](bool on) {
        kit::UserDefaults::standard().setValue(key, on);
        if (!notification.isEmpty())
            post(notification, {{QStringLiteral("value"), on}});
    });
    return box;
}

// A combo box for a regex type setting, whose items 0 to 2 carry the type as their data.
QComboBox* boundRegexTypePopUp(const QString& key)
{
    auto* popUp = new QComboBox;
    popUp->setObjectName(key);
    for (int type = 0; type < 3; ++type)
        popUp->addItem(PreferenceController2::nameForRegexType(type), type);
    // A stored value outside 0..2 is clamped: 7 selects item 2, and -1 selects item 0.
    popUp->setCurrentIndex(int(std::clamp<qint64>(kit::UserDefaults::standard().integerValue(key), 0, 2)));
    QObject::connect(popUp, &QComboBox::currentIndexChanged, popUp, [key, popUp](int index) {
        // Writes the item's data, which equals its index here, on each change.
        kit::UserDefaults::standard().setValue(key, popUp->itemData(index).toLongLong());
    });
    return popUp;
}

// Shows a colour well's colour as a 36×14 swatch icon and keeps the colour in the "color"
// property, where the colour dialog and changeTransparency read it back.
void paintWell(QPushButton* well, const QColor& color)
{
    if (!well)
        return;
    QPixmap swatch(36, 14);
    // An invalid colour paints a transparent swatch.
    swatch.fill(color.isValid() ? color : QColor(Qt::transparent));
    well->setIcon(QIcon(swatch));
    well->setIconSize(swatch.size());
    well->setProperty("color", color);
    // A reader hears what the swatch shows.
    well->setAccessibleName(QStringLiteral("%1: %2").arg(well->property("colorLabel").toString(),
                                                         KELColorUtils::sharedInstance().spokenColor(color)));
}

// Uses theme icons where the desktop has them, with a standard style icon as the fallback; any
// identifier not listed here, Symbols among them, gets the insert-text icon.
QIcon paneIcon(const QString& identifier)
{
    QStyle* style = QApplication::style();
    if (identifier == GeneralIdentifier)
        return style->standardIcon(QStyle::SP_ComputerIcon);
    if (identifier == ColorsIdentifier)
        return QIcon::fromTheme(QStringLiteral("preferences-desktop-color"), style->standardIcon(QStyle::SP_DesktopIcon));
    if (identifier == DocumentsIdentifier)
        return style->standardIcon(QStyle::SP_FileIcon);
    if (identifier == EditingIdentifier)
        return QIcon::fromTheme(QStringLiteral("accessories-text-editor"), style->standardIcon(QStyle::SP_FileDialogDetailedView));
    if (identifier == FileTypesIdentifier)
        return style->standardIcon(QStyle::SP_FileDialogListView);
    if (identifier == FindIdentifier)
        return QIcon::fromTheme(QStringLiteral("edit-find"), style->standardIcon(QStyle::SP_FileDialogContentsView));
    if (identifier == PreviewIdentifier)
        return QIcon::fromTheme(QStringLiteral("document-print-preview"), style->standardIcon(QStyle::SP_DesktopIcon));
    return QIcon::fromTheme(QStringLiteral("insert-text"), style->standardIcon(QStyle::SP_FileDialogInfoView));
}

} // namespace

namespace {

// Gives the window a new height with its top edge where it was (its frame was
// `before`); a tall pane never pushes the window past the bottom of its screen.
void setWindowHeightKeepingTop(QWidget* window, const QRect& before, int height)
{
    // Caps the height at the screen's available height less the frame, then moves the top up only
    // as far as needed to keep the bottom on screen, and never above the available top plus the
    // title bar. For example, with the available area running from 0 to 1079 and a frame of 30
    // above and 5 below, the height is capped at 1045; a window at top 600 with height 500 reaches
    // 1105, which passes 1080, so its top becomes max(30, 575) = 575.
    int top = before.y();
    if (QScreen* screen = window->screen()) {
        const QRect available = screen->availableGeometry();
        // The frame counts: the title bar above the inside, the border below it.
        const QMargins frame = kit::expectedFrameMargins(window);
        height = std::min(height, available.height() - frame.top() - frame.bottom());
        // QRect::bottom() is top + height - 1, hence the +1 on the screen's side.
        if (top + height + frame.bottom() > available.bottom() + 1)
            top = std::max(available.top() + frame.top(), available.bottom() + 1 - frame.bottom() - height);
    }
    // For a window without a screen, the height is applied unchanged at the old top.
    window->setGeometry(before.x(), top, before.width(), height);
}

} // namespace

// One controller for the whole program, made on the first call and returned on every later one.
PreferenceController2& PreferenceController2::sharedInstance()
{
    static PreferenceController2* controller = new PreferenceController2;
    return *controller;
}

PreferenceController2::PreferenceController2() = default;

// Deleting the window also deletes the panes it holds, the file-type pane included unless it was
// moved out first.
PreferenceController2::~PreferenceController2()
{
    delete m_window;
}

void PreferenceController2::setBrowserFinderForTesting(BrowserFinder finder) { browserFinder() = std::move(finder); }

// Lets a test build the window again from scratch: every pointer into the old window is cleared,
// so nothing refers to deleted widgets.
void PreferenceController2::resetWindowForTesting()
{
    // The file-type pane outlives the window: it is shared.
    if (FileTypePreferences* fileTypes = FileTypePreferences::sharedInstance(); fileTypes && m_window && m_window->isAncestorOf(fileTypes))
        fileTypes->setParent(nullptr);
    delete m_window;
    m_window = nullptr;
    // Joined panes and the shown pane go with the window; windowDidLoad builds them again.
    m_items.clear();
    m_shownIdentifier.clear();
    m_toolbar = nullptr;
    m_toolbarGroup = nullptr;
    m_stack = nullptr;
    m_colorsView = nullptr;
    m_colorStack = nullptr;
    m_colorLanguage = nullptr;
    m_textColorWell = m_backgroundColorWell = m_selectionColorWell = nullptr;
    m_transparency = nullptr;
    m_transparencyLabel = nullptr;
    m_browserPopUp = nullptr;
    m_phpLocation = nullptr;
    m_dividerGroup = m_wrapModeGroup = nullptr;
    m_fontName = nullptr;
    m_newDocCode = nullptr;
}

// A hook that other layers set in order to add their panes once the window is built; it is empty
// by default.
std::function<void(PreferenceController2&)>& PreferenceController2::windowDidLoadHandler()
{
    static std::function<void(PreferenceController2&)> handler;
    return handler;
}

// Builds the window on the first call; later calls return it as it is.
QWidget* PreferenceController2::window()
{
    if (!m_window)
        windowDidLoad();
    return m_window;
}

// window() builds the window when needed, so m_stack is set by the time it is tested.
void PreferenceController2::showWindow()
{
    // The window opens with the keyboard in the pane shown, on its first control, which a
    // reader then reads with the window's name.
    if (!window()->focusWidget() && m_stack && m_stack->currentWidget()) {
        QWidget* pane = m_stack->currentWidget();
        // Walks the tab chain from the window until it comes round again, taking the first control
        // in the shown pane that accepts Tab, is enabled and visible, and does not forward its
        // focus.
        for (QWidget* w = m_window->nextInFocusChain(); w && w != m_window; w = w->nextInFocusChain()) {
            if (pane->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(m_window)
                && !w->focusProxy()) {
                w->setFocus(Qt::OtherFocusReason);
                break;
            }
        }
    }
    // Shown, raised and activated, so that a window already open also comes to the front.
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

// When a test has set a picker, it replaces the file dialog; an empty result means the pick was
// cancelled.
QString PreferenceController2::pickFile(const QString& title, const QString& folder)
{
    if (m_filePicker)
        return m_filePicker(title, folder);
    return QFileDialog::getOpenFileName(m_window, title, folder);
}

// ---------------------------------------------------------------- window

namespace {
// The top-level window, whose willClose callback lets the controller save its state before the
// close goes on.
class PreferencesWindow : public QWidget {
public:
    // Set by windowDidLoad.
    std::function<void()> willClose;
protected:
    // Other keys, and Escape pressed with a modifier, go on to QWidget's own handling.
    void keyPressEvent(QKeyEvent* event) override
    {
        // Escape closes the window, as it does a dialog.
        if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
            close();
            return;
        }
        QWidget::keyPressEvent(event);
    }
    // Runs on every close, including one that Escape started.
    void closeEvent(QCloseEvent* event) override
    {
        if (willClose)
            willClose();
        QWidget::closeEvent(event);
    }
};

// The pane buttons are one stop of Tab, as a tab bar: the arrows (Home, End) choose
// another pane and take the keyboard to its button; Tab goes on into the pane shown.
class PaneButtonKeys : public QObject {
public:
    // step receives the focused pane button together with -1 or 1, or with INT_MIN for Home and
    // INT_MAX for End.
    PaneButtonKeys(QObject* parent, std::function<void(QWidget*, int)> step) : QObject(parent), m_step(std::move(step)) { }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Handles only key presses on widgets; everything else passes on untouched.
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
            return QObject::eventFilter(watched, event);
        auto* key = static_cast<QKeyEvent*>(event);
        // A keypad arrow still counts, but any other modifier, such as Shift, lets the key pass.
        if (key->modifiers() & ~Qt::KeypadModifier)
            return QObject::eventFilter(watched, event);
        // Keys not handled below return early, so step is always set by the time m_step runs.
        int step = 0;
        switch (key->key()) {
        case Qt::Key_Left:
        case Qt::Key_Up:
            step = -1;
            break;
        case Qt::Key_Right:
        case Qt::Key_Down:
            step = 1;
            break;
        case Qt::Key_Home:
            step = std::numeric_limits<int>::min();
            break;
        case Qt::Key_End:
            step = std::numeric_limits<int>::max();
            break;
        default:
            return QObject::eventFilter(watched, event);
        }
        // The key is consumed here, so the button does not also act on it.
        m_step(static_cast<QWidget*>(watched), step);
        return true;
    }

private:
    std::function<void(QWidget*, int)> m_step;
};

} // namespace

// Builds the window: a toolbar over a stack, with one stack page per pane in m_items order. It
// then adds the panes joined through windowDidLoadHandler and the key filter for the pane buttons,
// and finally restores the saved pane and geometry.
void PreferenceController2::windowDidLoad()
{
    // Built unseen: a reader hears of the window as it shows, not of every value set here.
    const kit::AccessibilityQuietScope quiet;
    auto* window = new PreferencesWindow;
    // The closing window calls back so the controller can save its frame and send the closing
    // notifications.
    window->willClose = [this] { windowWillClose(); };
    m_window = window;
    window->setObjectName(QStringLiteral("PrefWindow2"));
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    m_toolbar = new QToolBar(window);
    m_toolbar->setObjectName(QStringLiteral("KELPreferencesToolbar"));
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_toolbar->setMovable(false);
    layout->addWidget(m_toolbar);
    m_stack = new QStackedWidget(window);
    // With stretch 1, the stack takes whatever height the toolbar leaves.
    layout->addWidget(m_stack, 1);

    // The shared file-type pane's view is placed in this window; resetWindowForTesting moves it
    // out again before deleting the window.
    FileTypePreferences* fileTypes = FileTypePreferences::sharedInstance();
    // This order sets both the stack's page order and the toolbar's button order.
    m_items = {
        {QStringLiteral("General"), GeneralIdentifier, QStringLiteral("Preferences"), makeGeneralPane(), {}},
        {QStringLiteral("Colors"), ColorsIdentifier, QStringLiteral("ColorPanel"), makeColorsPane(), {}},
        {QStringLiteral("Documents"), DocumentsIdentifier, QStringLiteral("genericdoc32"), makeDocumentsPane(), {}},
        {QStringLiteral("Editing"), EditingIdentifier, QStringLiteral("write_256"), makeEditingPane(), {}},
        {QStringLiteral("File Types"), FileTypesIdentifier, QStringLiteral("categories_256"), fileTypes->view(), {}},
        {QStringLiteral("Find"), FindIdentifier, QStringLiteral("Find"), makeFindPane(), {}},
        {QStringLiteral("Preview"), PreviewIdentifier, QStringLiteral("Preview"), makePreviewPane(), {}},
        {QStringLiteral("Symbols"), SymbolsIdentifier, QStringLiteral("insert_symbol_256"), makeSymbolsPane(), {}},
    };
    // Exclusive, so checking one pane's action unchecks all the others.
    m_toolbarGroup = new QActionGroup(window);
    m_toolbarGroup->setExclusive(true);
    for (const PreferenceItem& item : std::as_const(m_items)) {
        // addWidget reparents each pane into the stack.
        m_stack->addWidget(item.view);
        QAction* action = m_toolbar->addAction(paneIcon(item.identifier), item.name);
        action->setObjectName(item.identifier);
        action->setCheckable(true);
        m_toolbarGroup->addAction(action);
        // The panes are chosen from the keyboard too: Tab stops at the shown pane's
        // button (set as it shows), the arrows choose another.
        if (QWidget* button = m_toolbar->widgetForAction(action))
            button->setFocusPolicy(Qt::NoFocus);
        // Copied, so the lambda holds its own string rather than a reference into m_items.
        const QString identifier = item.identifier;
        connect(action, &QAction::triggered, this, [this, identifier] { showPreferencesPane(identifier); });
    }
    // A stored identifier that names no pane falls back to General.
    QString selected = kit::UserDefaults::standard().stringValue(SelectedItemKey);
    if (!itemWithIdentifier(selected))
        selected = GeneralIdentifier;
    // Panes of the layers above (colouring, completion, Quick Insert) join here.
    if (windowDidLoadHandler())
        windowDidLoadHandler()(*this);
    // Every pane's button, those joined above too.
    auto* paneKeys = new PaneButtonKeys(window, [this](QWidget* button, int step) {
        // In the order shown (the group's own order need not be it).
        QList<QAction*> panes;
        for (QAction* action : m_toolbar->actions())
            if (action->actionGroup() == m_toolbarGroup)
                panes << action;
        auto* tool = qobject_cast<QToolButton*>(button);
        // A widget that is not a pane button, or whose action is not among the panes, is left
        // alone.
        const qsizetype at = tool ? panes.indexOf(tool->defaultAction()) : -1;
        if (at < 0)
            return;
        // With 8 panes and the keyboard at 2, Left gives 1, End gives 7 and Home gives 0; at 0,
        // Left clamps to 0 and nothing happens.
        const qsizetype next = step == std::numeric_limits<int>::min() ? 0
            : step == std::numeric_limits<int>::max()                  ? panes.size() - 1
                                                                       : std::clamp<qsizetype>(at + step, 0, panes.size() - 1);
        // Triggering goes through showPreferencesPane, which also moves the keyboard to the new
        // pane's button.
        if (next != at)
            panes.at(next)->trigger();
    });
    // Installed after the handler ran, so panes added there get the arrow keys too.
    for (QAction* action : m_toolbarGroup->actions())
        if (QWidget* button = m_toolbar->widgetForAction(action))
            button->installEventFilter(paneKeys);
    // The window is not visible yet, so the pane shows without the window being resized.
    showPreferencesPane(selected);
    const QByteArray frame = QByteArray::fromBase64(kit::UserDefaults::standard().stringValue(FrameKey).toLatin1());
    // On the first build, or when restoreGeometry refuses the saved bytes, the window is made 620
    // wide at the height its content asks for.
    if (frame.isEmpty() || !window->restoreGeometry(frame))
        window->resize(620, window->sizeHint().height());
    // Paints the wells and sets the slider from the stored colours.
    updateColorButtons();
}

// Searches top-level items only; the children of the colours item are not searched.
const PreferenceItem* PreferenceController2::itemWithIdentifier(const QString& identifier) const
{
    for (const PreferenceItem& item : m_items)
        if (item.identifier == identifier)
            return &item;
    return nullptr;
}

// Returns null for an unknown identifier.
QWidget* PreferenceController2::paneView(const QString& identifier) const
{
    const PreferenceItem* item = itemWithIdentifier(identifier);
    return item ? item->view : nullptr;
}

// Shows the pane and stores it as the selected one, then resizes a visible window to fit it with
// the top edge kept in place. It also updates the checks, the title and the keyboard focus, and
// tells a screen reader when the pane changed.
void PreferenceController2::showPreferencesPane(const QString& identifier)
{
    // Calls from outside build the window first.
    if (!m_window)
        windowDidLoad();
    // End an edit in progress first, so the value typed is stored.
    const QPointer<QWidget> focus = QApplication::focusWidget();
    // Taking focus away ends a line edit's editing, which is when fields bound to editingFinished
    // store their value.
    if (focus && m_window->isAncestorOf(focus))
        focus->clearFocus();
    const PreferenceItem* item = itemWithIdentifier(identifier);
    if (!item) {
        kit::log(QStringLiteral("preference item not found with id: %1").arg(identifier));
        // The exclusive group may have checked the action just triggered, so the check goes back
        // to the pane still shown.
        if (QAction* shown = m_toolbar->findChild<QAction*>(m_shownIdentifier))
            shown->setChecked(true);
        return;
    }
    // Stored before the switch, so the next window opens on this pane.
    kit::UserDefaults::standard().setValue(SelectedItemKey, identifier);
    // Keep the top edge where it is while the window fits the new pane.
    const QRect before = m_window->geometry();
    m_stack->setCurrentWidget(item->view);
    // Hidden panes are Ignored in both directions, so the stack's size hint is the shown pane's
    // alone.
    for (int i = 0; i < m_stack->count(); ++i)
        m_stack->widget(i)->setSizePolicy(QSizePolicy::Ignored, i == m_stack->currentIndex() ? QSizePolicy::Preferred : QSizePolicy::Ignored);
    m_stack->adjustSize();
    // The layout takes the new pane now: the minimum height of the pane that went
    // would otherwise hold the window at its height.
    if (QLayout* layout = m_window->layout())
        layout->activate();
    if (m_window->isVisible()) {
        // The height is at least 200 and never below the layouts' minimum; for example, a toolbar
        // of 70 plus a pane of 400 gives 470.
        int height = std::max({m_toolbar->sizeHint().height() + item->view->sizeHint().height(), 200,
                               m_window->minimumSizeHint().height()});
        setWindowHeightKeepingTop(m_window, before, height);
    }
    // Worked out before m_shownIdentifier changes, so showing the same pane again announces
    // nothing.
    const bool switched = m_shownIdentifier != identifier;
    m_shownIdentifier = identifier;
    m_window->setWindowTitle(item->name);
    // Each pane's button by the action it shows.
    QWidget* button = nullptr;
    // Set directly, so the checks match even when the call came from code rather than from a
    // button.
    for (QAction* action : m_toolbarGroup->actions())
        action->setChecked(action->objectName() == identifier);
    for (QToolButton* paneButton : m_toolbar->findChildren<QToolButton*>()) {
        QAction* action = paneButton->defaultAction();
        if (!action || !m_toolbarGroup->actions().contains(action))
            continue;
        // Only the checked pane's button accepts Tab, which makes all the buttons a single tab
        // stop.
        paneButton->setFocusPolicy(action->isChecked() ? Qt::TabFocus : Qt::NoFocus);
        if (action->isChecked())
            button = paneButton;
    }
    // The keyboard stays where it was when that is still shown and not a pane's button;
    // when it was in the pane that went or on a button, it goes to the shown pane's
    // button (the one stop of the panes), from where Tab enters the pane.
    if (focus && m_window->isAncestorOf(focus)) {
        // Focus that sat on a pane button, or in a pane that is now hidden, moves to the shown
        // pane's button.
        if (focus->isVisible() && !m_toolbar->isAncestorOf(focus))
            focus->setFocus(Qt::OtherFocusReason);
        else if (button && button->isVisible())
            button->setFocus(Qt::OtherFocusReason);
    }
    // The button says only that it is checked: a reader is told the pane it shows, after
    // the keyboard came to the button (which would cut the news short).
    if (switched && m_window->isVisible())
        kit::announceStatus(m_window, QStringLiteral("%1 pane").arg(item->name));
}

// Saves the frame, then broadcasts the colour settings and the closing of the window.
void PreferenceController2::windowWillClose()
{
    // Base64 lets the bytes fit a string setting, and windowDidLoad decodes them the same way.
    if (m_window)
        kit::UserDefaults::standard().setValue(FrameKey, QString::fromLatin1(m_window->saveGeometry().toBase64()));
    // Colour changes made while the window was open are broadcast once more when it closes.
    sendColoringNotification();
    kit::NotificationCenter::defaultCenter().post(KELPreferencesWindowWillCloseNotification, m_window.data());
}

// ---------------------------------------------------------------- General

QWidget* PreferenceController2::makeGeneralPane()
{
    // Each row writes its setting as it changes; the font and template rows go through their own
    // methods.
    auto* pane = new QWidget;
    auto* form = new QFormLayout(pane);
    form->addRow(boundCheckBox(QStringLiteral("Create a new document at start-up"), KELCreateNewDocumentKey));
    form->addRow(boundCheckBox(QStringLiteral("Show standalone documents in tabs"), KELUseTabbedInterfaceInStandaloneDocumentsKey));
    form->addRow(boundCheckBox(QStringLiteral("Show project documents in tabs"), KELUseTabbedInterfaceInProjectsKey));

    auto* fontRow = new QHBoxLayout;
    m_fontName = new QLabel;
    m_fontName->setObjectName(QStringLiteral("fontName"));
    auto* setFont = new QPushButton(QStringLiteral("Select…"));
    setFont->setAccessibleName(QStringLiteral("Select Editor Font…"));
    auto* defaultFontButton = new QPushButton(QStringLiteral("Default"));
    fontRow->addWidget(m_fontName, 1);
    fontRow->addWidget(setFont);
    fontRow->addWidget(defaultFontButton);
    form->addRow(QStringLiteral("Editor font:"), fontRow);
    // Shows the stored font, or the default one when none is stored.
    m_fontName->setText(fontDescription());
    connect(setFont, &QPushButton::clicked, this, [this] {
        bool ok = false;
        const QFont current = kit::UserDefaults::standard().fontValue(KELFontKey);
        // The dialog starts on the default font while none is stored, and offers only monospaced
        // fonts.
        const QFont font = QFontDialog::getFont(&ok, current == QFont() ? defaultFont() : current, m_window,
                                                QStringLiteral("Editor Font"), QFontDialog::MonospacedFonts);
        // Cancelling leaves the font as it was.
        if (ok)
            setEditorFont(font);
    });
    connect(defaultFontButton, &QPushButton::clicked, this, [this] { useDefaultFont(); });

    form->addRow(boundCheckBox(QStringLiteral("Start new documents with the text of a file"), KELShouldGetNewDocCodeFromAFileKey));
    auto* templateRow = new QHBoxLayout;
    m_newDocCode = new KELPathLabel;
    m_newDocCode->setObjectName(QStringLiteral("newDocCode"));
    auto* choose = new QPushButton(QStringLiteral("Choose…"));
    choose->setAccessibleName(QStringLiteral("Choose Template…"));
    templateRow->addWidget(m_newDocCode, 1);
    templateRow->addWidget(choose);
    form->addRow(QStringLiteral("Template:"), templateRow);
    connect(choose, &QPushButton::clicked, this, [this] {
        const QString stored = kit::UserDefaults::standard().stringValue(KELCodeForNewDocumentsKey);
        // The dialog opens in the folder of the current template; with none stored, it picks its
        // own folder.
        const QString picked = pickFile(QStringLiteral("Select"), stored.isEmpty() ? QString() : QFileInfo(stored).absolutePath());
        if (!picked.isEmpty())
            setNewDocumentCodePath(picked);
    });
    // Fills the path label from the stored path.
    updateNewDocCodeTextField();

    // Stored on editingFinished rather than on each keystroke; the validator decides what can be
    // typed.
    auto* extension = new QLineEdit(kit::UserDefaults::standard().stringValue(KELDefaultFileExtensionKey));
    extension->setObjectName(QStringLiteral("defaultFileExtensionBox"));
    extension->setValidator(new FileExtensionFormatter(extension));
    connect(extension, &QLineEdit::editingFinished, extension, [extension] {
        kit::UserDefaults::standard().setValue(KELDefaultFileExtensionKey, extension->text());
    });
    form->addRow(QStringLiteral("Default extension:"), extension);
    return pane;
}

// A font with family Monospace at 11 points gives "Monospace 11"; an unset font, or one without a
// family, shows the default instead.
QString PreferenceController2::fontDescription() const
{
    QFont font = kit::UserDefaults::standard().fontValue(KELFontKey);
    if (font == QFont() || font.family().isEmpty())
        font = defaultFont();
    return QStringLiteral("%1 %2").arg(font.family()).arg(font.pointSizeF());
}

// Stores the font, refreshes the label once the pane exists, and broadcasts the font under "font".
void PreferenceController2::setEditorFont(const QFont& font)
{
    kit::UserDefaults::standard().setFont(KELFontKey, font);
    if (m_fontName)
        m_fontName->setText(fontDescription());
    post(KELSetFontNotification, {{QStringLiteral("font"), font}});
}

void PreferenceController2::useDefaultFont()
{
    setEditorFont(defaultFont());
}

// Stores the path and refreshes the label.
void PreferenceController2::setNewDocumentCodePath(const QString& path)
{
    kit::UserDefaults::standard().setValue(KELCodeForNewDocumentsKey, path);
    updateNewDocCodeTextField();
}

// Does nothing before the General pane is built.
void PreferenceController2::updateNewDocCodeTextField()
{
    if (!m_newDocCode)
        return;
    // Whole components with their icons, as many as fit the field, counted from the file.
    m_newDocCode->setPath(kit::UserDefaults::standard().stringValue(KELCodeForNewDocumentsKey));
}

// ---------------------------------------------------------------- Colors

QWidget* PreferenceController2::makeColorsPane()
{
    // The pane is a Language box over a stack of sub-panes: item i of the box shows page i of the
    // stack, with General first and languages appended by addColoringPane.
    m_colorsView = new QWidget;
    auto* layout = new QVBoxLayout(m_colorsView);
    m_colorLanguage = new QComboBox;
    m_colorLanguage->setObjectName(QStringLiteral("colorLanguage"));
    m_colorLanguage->setAccessibleName(QStringLiteral("Language"));
    m_colorLanguage->addItem(QStringLiteral("General"));
    // A label beside the box: a reader reads the box by it, and by its value "General".
    auto* languageRow = new QHBoxLayout;
    auto* languageLabel = new QLabel(QStringLiteral("Language:"));
    languageLabel->setBuddy(m_colorLanguage);
    languageRow->addWidget(languageLabel);
    languageRow->addWidget(m_colorLanguage, 1);
    layout->addLayout(languageRow);
    m_colorStack = new QStackedWidget;
    layout->addWidget(m_colorStack);

    auto* general = new QWidget;
    auto* form = new QFormLayout(general);
    // Each well opens a colour dialog on its current colour and hands a valid pick to its change
    // method.
    auto makeWell = [this](const QString& name, const QString& label, std::function<void(const QColor&)> changed) {
        auto* well = new QPushButton;
        well->setObjectName(name);
        // paintWell reads this label back when it builds the well's accessible name.
        well->setProperty("colorLabel", label);
        connect(well, &QPushButton::clicked, this, [this, well, changed] {
            const QColor color = QColorDialog::getColor(well->property("color").value<QColor>(), m_window,
                                                        QStringLiteral("Colors"));
            // Cancelling the dialog gives an invalid colour, which changes nothing.
            if (color.isValid())
                changed(color);
        });
        return well;
    };
    m_textColorWell = makeWell(QStringLiteral("textColorWell"), tr("Text colour"), [this](const QColor& c) { changeTextColor(c); });
    m_backgroundColorWell = makeWell(QStringLiteral("backgroundColorWell"), tr("Background colour"),
                                     [this](const QColor& c) { changeBackgroundColor(c); });
    m_selectionColorWell = makeWell(QStringLiteral("selectionColorWell"), tr("Selection colour"),
                                    [this](const QColor& c) { changeSelectionColor(c); });
    form->addRow(QStringLiteral("Text:"), m_textColorWell);
    form->addRow(QStringLiteral("Background:"), m_backgroundColorWell);
    form->addRow(QStringLiteral("Selection:"), m_selectionColorWell);
    m_transparency = new QSlider(Qt::Horizontal);
    m_transparency->setObjectName(QStringLiteral("transparency"));
    m_transparency->setAccessibleName(QStringLiteral("Transparency"));
    // Transparency in thousandths: 250 on the slider means 0.25.
    m_transparency->setRange(0, 1000);
    m_transparencyLabel = new QLabel;
    form->addRow(m_transparencyLabel, m_transparency);
    // Each move of the slider re-applies the alpha to the background and selection colours.
    connect(m_transparency, &QSlider::valueChanged, this, [this](int value) { changeTransparency(value / 1000.0); });
    auto* reset = new QPushButton(QStringLiteral("Reset to Default Colors"));
    reset->setObjectName(QStringLiteral("resetColors"));
    connect(reset, &QPushButton::clicked, this, [this] { resetColoringToDefault(); });
    auto* help = new QPushButton(QStringLiteral("Help"));
    connect(help, &QPushButton::clicked, this, [] { HelpUtils::showHelpForKey(QStringLiteral("KELColoringHelpKey")); });
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(reset);
    buttons->addStretch();
    buttons->addWidget(help);
    form->addRow(buttons);
    m_colorStack->addWidget(general);
    // The Language box's index decides which sub-pane of the stack is shown.
    connect(m_colorLanguage, &QComboBox::currentIndexChanged, this, [this](int index) { selectColorLanguage(index); });
    return m_colorsView;
}

// Adds a language's colouring sub-pane: it is recorded as a child of the colours item so that a
// reset reaches it, and it is placed in the stack with a matching entry in the box.
void PreferenceController2::addColoringPane(const QString& typeName, QWidget* view)
{
    // Builds the window first, so the colours item exists.
    window();
    for (PreferenceItem& item : m_items) {
        if (item.identifier == ColorsIdentifier) {
            item.children.append({typeName, QString(), QString(), view, {}});
            break;
        }
    }
    // A window made without the colours pane has nowhere to put it.
    if (!m_colorStack || !m_colorLanguage)
        return;
    // The stack page and the box item are added together, which keeps their indices equal.
    m_colorStack->addWidget(view);
    // Hidden sub-panes take no room: the window fits the one shown.
    view->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    // Adding the item does not switch to it; the box keeps its current language.
    m_colorLanguage->addItem(typeName);
}

// Shows the sub-pane at index and keeps the box in step when the call comes from code. It then
// resizes a visible window by the difference in height between the old and new sub-panes.
void PreferenceController2::selectColorLanguage(int index)
{
    // An index outside the stack, such as -1 from an emptied box, is ignored.
    if (!m_colorStack || index < 0 || index >= m_colorStack->count())
        return;
    QWidget* old = m_colorStack->currentWidget();
    QWidget* shown = m_colorStack->widget(index);
    if (m_colorLanguage->currentIndex() != index)
        m_colorLanguage->setCurrentIndex(index);
    // Already shown, so there is nothing to switch or resize.
    if (old == shown && m_colorStack->currentIndex() == index)
        return;
    // Measured before the switch, while the old sub-pane still has its size policy.
    const int oldHeight = old ? old->sizeHint().height() : 0;
    m_colorStack->setCurrentIndex(index);
    // The stack sizes to its shown sub-pane only, not to the largest of them.
    for (int i = 0; i < m_colorStack->count(); ++i)
        m_colorStack->widget(i)->setSizePolicy(QSizePolicy::Ignored, i == index ? QSizePolicy::Preferred : QSizePolicy::Ignored);
    // Tells the parent layouts that the size hint has changed.
    m_colorStack->updateGeometry();
    if (!m_window || !m_window->isVisible() || old == shown)
        return;
    // For a window 500 high, an old sub-pane of 200 and a new one of 350, the window goes to 650,
    // or to the least height the layouts allow when that is more.
    const QRect before = m_window->geometry();
    // The layouts take the new sub-pane's sizes now, so the window's least height is that of the pane shown.
    for (QWidget* w = m_colorStack; w; w = w->isWindow() ? nullptr : w->parentWidget())
        if (QLayout* layout = w->layout())
            layout->activate();
    // The window grows or shrinks by the difference of the two sub-panes, its top edge fixed.
    const int height = std::max(before.height() + shown->sizeHint().height() - oldHeight, m_window->minimumSizeHint().height());
    setWindowHeightKeepingTop(m_window, before, height);
}

// Sets the wells and the slider from the stored colours; the slider shows the background's
// transparency.
void PreferenceController2::updateColorButtons()
{
    const QColor background = colorForKey(KELBackgroundColorKey);
    paintWell(m_textColorWell, colorForKey(KELTextColorKey));
    paintWell(m_backgroundColorWell, background);
    paintWell(m_selectionColorWell, colorForKey(KELSelectionColorKey));
    if (m_transparency) {
        // Blocked, so setting the slider does not run changeTransparency and rewrite the colours.
        const QSignalBlocker block(m_transparency);
        // A background alpha of 0.75 puts the slider at 250; an invalid colour counts as opaque,
        // which gives 0.
        m_transparency->setValue(int(std::lround((1.0 - (background.isValid() ? background.alphaF() : 1.0)) * 1000)));
    }
    updateTransparencyField();
}

// Returns 0 before the Colors pane is built.
double PreferenceController2::transparency() const
{
    return m_transparency ? m_transparency->value() / 1000.0 : 0.0;
}

// Truncates to whole percent: 0.257 gives "Transparency: 25%", and anything below 0.01 gives
// "Off".
QString PreferenceController2::transparencyLabel(double value)
{
    const int percent = int(value * 100);
    if (percent < 1)
        return QStringLiteral("Transparency: Off");
    return QStringLiteral("Transparency: %1%").arg(percent);
}

QString PreferenceController2::transparencyText() const
{
    return m_transparencyLabel ? m_transparencyLabel->text() : QString();
}

void PreferenceController2::updateTransparencyField()
{
    if (m_transparencyLabel)
        m_transparencyLabel->setText(transparencyLabel(transparency()));
}

// Stores the colour, repaints the well for its key and posts that key's notification; other keys
// are only stored.
void PreferenceController2::setColorForKey(const QColor& color, const QString& key)
{
    setColor(color, key);
    const QVariantMap info{{QStringLiteral("color"), color}};
    if (key == KELTextColorKey) {
        paintWell(m_textColorWell, color);
        post(KELTextColorChangedNotification, info);
    } else if (key == KELBackgroundColorKey) {
        paintWell(m_backgroundColorWell, color);
        // The slider takes its value from the background's alpha, so it follows here with its
        // signals blocked.
        if (m_transparency) {
            const QSignalBlocker block(m_transparency);
            m_transparency->setValue(int(std::lround((1.0 - color.alphaF()) * 1000)));
        }
        updateTransparencyField();
        post(KELBackgroundColoringChangedNotification, info);
    } else if (key == KELSelectionColorKey) {
        paintWell(m_selectionColorWell, color);
        post(KELSelectionColorChangedNotification, info);
    }
}

// The text colour keeps whatever alpha it was picked with.
void PreferenceController2::changeTextColor(const QColor& color)
{
    setColorForKey(color, KELTextColorKey);
}

// The slider's value replaces the picked colour's own alpha: a transparency of 0.3 gives an alpha
// of 0.7.
void PreferenceController2::changeBackgroundColor(const QColor& color)
{
    QColor c = color;
    c.setAlphaF(float(1.0 - transparency()));
    setColorForKey(c, KELBackgroundColorKey);
}

void PreferenceController2::changeSelectionColor(const QColor& color)
{
    QColor c = color;
    const double alpha = 1.0 - transparency();
    // Never below half opacity: a transparency of 0.8 would give 0.2, which is raised to 0.5.
    c.setAlphaF(float(alpha > 0.5 ? alpha : 0.5));
    setColorForKey(c, KELSelectionColorKey);
}

// Sets the transparency and re-applies it to the background and selection colours, whether the
// call comes from code or from the slider.
void PreferenceController2::changeTransparency(double value)
{
    // Builds the window, so the wells and the slider exist.
    window();
    // The slider moves only when it differs, as on a call from code; a call from the slider
    // already matches.
    if (m_transparency && std::lround(value * 1000) != m_transparency->value()) {
        const QSignalBlocker block(m_transparency);
        m_transparency->setValue(int(std::lround(value * 1000)));
    }
    updateTransparencyField();
    // Takes the colours as shown, read back from the wells' "color" property; unset ones fall back
    // to white and to the palette's highlight.
    const QColor background = m_backgroundColorWell->property("color").value<QColor>();
    const QColor selection = m_selectionColorWell->property("color").value<QColor>();
    changeBackgroundColor(background.isValid() ? background : QColor(Qt::white));
    changeSelectionColor(selection.isValid() ? selection : QApplication::palette().color(QPalette::Highlight));
}

// Asks first; on confirmation it sets white, black and the palette's highlight, resets every
// language sub-pane that is a KELColoringPane, and broadcasts the change.
void PreferenceController2::resetColoringToDefault()
{
    kit::Alert alert;
    alert.setMessageText(QStringLiteral("Reset to Default Colors"));
    alert.setInformativeText(QStringLiteral("Are you sure that you want to reset all coloring preferences to their default "
                                            "values? This action cannot be undone."));
    alert.addButton(QStringLiteral("Reset to Default Colors"));
    alert.addButton(QStringLiteral("Cancel"));
    // Any answer other than the first button, Reset, cancels.
    if (alert.runModal() != kit::Alert::FirstButtonReturn)
        return;
    // Set directly rather than through the change methods, so no transparency is applied; the
    // opaque white background puts the slider back to 0.
    setColorForKey(QColor(Qt::white), KELBackgroundColorKey);
    setColorForKey(QColor(Qt::black), KELTextColorKey);
    setColorForKey(QApplication::palette().color(QPalette::Highlight), KELSelectionColorKey);
    // Only sub-panes of the KELColoringPane type have defaults to reset.
    if (const PreferenceItem* colors = itemWithIdentifier(ColorsIdentifier))
        for (const PreferenceItem& language : colors->children)
            if (auto* pane = dynamic_cast<KELColoringPane*>(language.view))
                pane->resetColoringToDefaults();
    // Posted after the languages are reset as well, so one broadcast covers all the defaults.
    sendColoringNotification();
}

// Posts the two notifications in this order on every call.
void PreferenceController2::sendColoringNotification()
{
    auto& center = kit::NotificationCenter::defaultCenter();
    center.post(KELColoringSettingsChangedNotification);
    center.post(KELColoringSettingsChangedSecondNotification);
}

// ---------------------------------------------------------------- Documents

QWidget* PreferenceController2::makeDocumentsPane()
{
    // Holds the encoding boxes and the wrapping, gutter and printing settings; most rows are bound
    // check boxes.
    auto* pane = new QWidget;
    auto* form = new QFormLayout(pane);
    auto& defaults = kit::UserDefaults::standard();
    for (const auto& [title, key] : {std::pair{QStringLiteral("Encoding for opening:"), KELDefaultEncodingForOpen},
                                     std::pair{QStringLiteral("Encoding for saving:"), KELDefaultEncodingForSave}}) {
        auto* popUp = new KELEncodingPopUpButtonCell;
        popUp->setObjectName(key);
        // An unset key is shown as NoEncoding rather than as whatever integerValue gives for it.
        const qint64 stored = defaults.value(key).isValid() ? defaults.integerValue(key) : qint64(kit::NoEncoding);
        KELEncodingManager::sharedInstance().setupPopUpCell(popUp, kit::StringEncoding(stored), true);
        // Copied into a named variable for the lambda, because a structured binding cannot be
        // captured before C++20.
        const QString k = key;
        // activated fires only on a user's choice, so setting up the box writes nothing.
        connect(popUp, &QComboBox::activated, popUp, [popUp, k] {
            kit::UserDefaults::standard().setValue(k, qlonglong(popUp->selectedEncoding()));
        });
        form->addRow(title, popUp);
    }
    form->addRow(boundCheckBox(QStringLiteral("Wrap lines"), KELWordWrap));
    // Besides storing its value, toggling "Wrap lines" broadcasts through setWordWrap; the box is
    // found by its key, which is its object name.
    if (auto* wrap = pane->findChild<QCheckBox*>(KELWordWrap))
        connect(wrap, &QCheckBox::toggled, this, [this](bool on) { setWordWrap(on); });
    auto* modes = new QWidget;
    auto* modesLayout = new QHBoxLayout(modes);
    modesLayout->setContentsMargins(0, 0, 0, 0);
    // Button ids are rows, and the stored mode is the opposite: 1 for any character, 0 for word
    // boundaries.
    m_wrapModeGroup = new QButtonGroup(modes);
    auto* byCharacter = new QRadioButton(QStringLiteral("At any character"));
    auto* byWord = new QRadioButton(QStringLiteral("At word boundaries"));
    m_wrapModeGroup->addButton(byCharacter, 0); // row 0 stores 1
    m_wrapModeGroup->addButton(byWord, 1);
    modesLayout->addWidget(byCharacter);
    modesLayout->addWidget(byWord);
    (defaults.integerValue(KELWordWrapMode) == 1 ? byCharacter : byWord)->setChecked(true);
    // Clicking "At word boundaries", row 1, stores 0.
    connect(m_wrapModeGroup, &QButtonGroup::idClicked, this, [this](int row) { chooseWordWrapMode(row == 0 ? 1 : 0); });
    form->addRow(QStringLiteral("Wrap:"), modes);
    form->addRow(boundCheckBox(QStringLiteral("Indent wrapped lines"), KELIndentWrappedLines));
    form->addRow(boundCheckBox(QStringLiteral("Show line numbers"), KELLineNumbers));
    form->addRow(boundCheckBox(QStringLiteral("Show code folding in the gutter"), KELShowCodeFoldingInGutter));
    form->addRow(boundCheckBox(QStringLiteral("Show preview errors in the gutter"), KELShowPreviewErrorsInGutter));
    form->addRow(boundCheckBox(QStringLiteral("Print with colours"), KELPrintDocumentEnableTextColoring));
    form->addRow(boundCheckBox(QStringLiteral("Print with line numbers"), KELPrintDocumentEnableLineNumbering));
    auto* help = new QPushButton(QStringLiteral("Text Encodings Help"));
    connect(help, &QPushButton::clicked, this, [] { HelpUtils::showHelpForKey(QStringLiteral("KELTextEncodingsHelpKey")); });
    form->addRow(help);
    return pane;
}

// Stores the choice and broadcasts it; when the call comes from the pane, the bound check box has
// already stored it.
void PreferenceController2::setWordWrap(bool wrap)
{
    kit::UserDefaults::standard().setValue(KELWordWrap, wrap);
    post(KELWordWrapNotification, {{QStringLiteral("value"), wrap}});
}

void PreferenceController2::chooseWordWrapMode(int mode)
{
    kit::UserDefaults::standard().setValue(KELWordWrapMode, qlonglong(mode));
    // Uses the same notification as the on/off switch, but here "value" carries the mode.
    post(KELWordWrapNotification, {{QStringLiteral("value"), mode}});
}

// ---------------------------------------------------------------- Editing and Find

QWidget* PreferenceController2::makeEditingPane()
{
    auto* pane = new QWidget;
    auto* form = new QFormLayout(pane);
    form->addRow(boundCheckBox(QStringLiteral("Indent after a new line"), KELAutoIndentAfterNewlineKey));
    form->addRow(boundCheckBox(QStringLiteral("Write tag names in capitals"), KELShouldCapitalizeTagsKey));
    // Item 0 is Tabs and item 1 is Spaces.
    auto* spacer = new QComboBox;
    spacer->setObjectName(KELOrganizeTagsSpacer);
    // The setting is an integer: non-zero indents with a tab, zero with spaces.
    spacer->addItem(QStringLiteral("Tabs"), qlonglong(1));
    spacer->addItem(QStringLiteral("Spaces"), qlonglong(0));
    // Any non-zero stored value selects Tabs; this is set before the connection, so nothing is
    // written back.
    spacer->setCurrentIndex(kit::UserDefaults::standard().integerValue(KELOrganizeTagsSpacer) != 0 ? 0 : 1);
    connect(spacer, &QComboBox::currentIndexChanged, spacer, [spacer] {
        kit::UserDefaults::standard().setValue(KELOrganizeTagsSpacer, spacer->currentData().toLongLong());
    });
    form->addRow(QStringLiteral("Indent with:"), spacer);
    auto* spaces = new QSpinBox;
    spaces->setObjectName(KELOrganizeTagsNumSpaces);
    // A stored value outside 1..16 puts the box at the nearest end, and that value is not written
    // until the user changes it.
    spaces->setRange(1, 16);
    spaces->setValue(int(kit::UserDefaults::standard().integerValue(KELOrganizeTagsNumSpaces)));
    connect(spaces, &QSpinBox::valueChanged, spaces, [](int n) {
        kit::UserDefaults::standard().setValue(KELOrganizeTagsNumSpaces, qlonglong(n));
    });
    form->addRow(QStringLiteral("Spaces per level:"), spaces);
    // The spelling and substitution switches broadcast KELUpdatedTextSettingsNotification.
    form->addRow(boundCheckBox(QStringLiteral("Check spelling while typing"), KELCheckSpellingAsYouType, KELUpdatedTextSettingsNotification));
    form->addRow(boundCheckBox(QStringLiteral("Correct spelling automatically"), KELAutomaticallyCorrectSpelling, KELUpdatedTextSettingsNotification));
    form->addRow(boundCheckBox(QStringLiteral("Smart quotes"), KELSmartQuotes, KELUpdatedTextSettingsNotification));
    form->addRow(boundCheckBox(QStringLiteral("Smart dashes"), KELSmartDashes, KELUpdatedTextSettingsNotification));
    form->addRow(boundCheckBox(QStringLiteral("Complete HTML5 tags"), KELShowHTML5Completions));
    form->addRow(boundCheckBox(QStringLiteral("Complete CSS3 properties"), KELShowCSS3Completions));
    // The code completion settings join here with completion.
    auto* completion = new QWidget;
    // Other code finds this widget by its object name to add the completion settings; its layout
    // starts empty.
    completion->setObjectName(QStringLiteral("completionControls"));
    new QVBoxLayout(completion);
    form->addRow(completion);
    return pane;
}

QWidget* PreferenceController2::makeFindPane()
{
    auto* pane = new QWidget;
    auto* form = new QFormLayout(pane);
    // Three regex-type boxes, one for each kind of search.
    form->addRow(QStringLiteral("Find patterns:"), boundRegexTypePopUp(KELFindRegexTypeKey));
    form->addRow(QStringLiteral("Batch find patterns:"), boundRegexTypePopUp(KELBatchFindRegexTypeKey));
    form->addRow(QStringLiteral("Batch find file patterns:"), boundRegexTypePopUp(KELBatchFindRegexTypeForFilesKey));
    form->addRow(boundCheckBox(QStringLiteral("Open Quickly searches only open documents and projects"), KELOpenQuicklyLocalKey));
    auto* help = new QPushButton(QStringLiteral("Regular Expressions Help"));
    connect(help, &QPushButton::clicked, this, [] { HelpUtils::showHelpForKey(QStringLiteral("KELRegexHelpKey")); });
    form->addRow(help);
    return pane;
}

QWidget* PreferenceController2::makeSymbolsPane()
{
    // The Quick Insert editor fills this pane.
    auto* pane = new QWidget;
    auto* layout = new QVBoxLayout(pane);
    auto* note = new QLabel(QStringLiteral("The symbols of the Quick Insert menu are edited here."));
    note->setWordWrap(true);
    layout->addWidget(note);
    layout->addStretch();
    return pane;
}

// ---------------------------------------------------------------- Preview

QWidget* PreferenceController2::makePreviewPane()
{
    // Holds the browser choice, the PHP program and port, the live preview layout, its web
    // switches and the list of allowed sites.
    auto* pane = new QWidget;
    auto* form = new QFormLayout(pane);
    m_browserPopUp = new QComboBox;
    m_browserPopUp->setObjectName(QStringLiteral("browserPopUp"));
    form->addRow(QStringLiteral("Preview in:"), m_browserPopUp);
    fillBrowserPopUp();
    // The tag in the chosen item's data decides what is stored.
    connect(m_browserPopUp, &QComboBox::activated, this, [this](int index) {
        chooseBrowserWithTag(m_browserPopUp->itemData(index).toMap().value(QStringLiteral("tag")).toInt());
    });

    auto* phpRow = new QHBoxLayout;
    m_phpLocation = new QComboBox;
    m_phpLocation->setObjectName(QStringLiteral("phpLocation"));
    // Editable, so a path can be typed; the list offers the PHP programs that were found.
    m_phpLocation->setEditable(true);
    m_phpLocation->setAccessibleName(QStringLiteral("PHP"));
    m_phpLocation->addItems(UtilityFunctions::sharedInstance().availablePHPLocations());
    m_phpLocation->setCurrentText(kit::UserDefaults::standard().stringValue(KELPHPLocationKey));
    // A typed path is checked only when it differs from the stored one, and a refused path puts
    // the stored one back.
    connect(m_phpLocation->lineEdit(), &QLineEdit::editingFinished, this, [this] {
        const QString path = m_phpLocation->currentText();
        if (path != kit::UserDefaults::standard().stringValue(KELPHPLocationKey) && !setPHPLocation(path))
            m_phpLocation->setCurrentText(kit::UserDefaults::standard().stringValue(KELPHPLocationKey));
    });
    auto* browse = new QPushButton(QStringLiteral("Browse…"));
    connect(browse, &QPushButton::clicked, this, [this] {
        // The file dialog starts at the root folder, and a refused pick leaves the box as it was.
        const QString picked = pickFile(QStringLiteral("Select"), QStringLiteral("/"));
        if (!picked.isEmpty() && setPHPLocation(picked))
            m_phpLocation->setCurrentText(picked);
    });
    phpRow->addWidget(m_phpLocation, 1);
    phpRow->addWidget(browse);
    form->addRow(QStringLiteral("PHP:"), phpRow);

    // PHP pages run in a sandbox with a network of their own: a local database is
    // reached through this one port of the computer, none by default.
    auto* databasePort = new QSpinBox;
    databasePort->setObjectName(QStringLiteral("phpDatabasePort"));
    databasePort->setRange(0, 65535);
    // Port 0 shows as "None".
    databasePort->setSpecialValueText(QStringLiteral("None"));
    databasePort->setAccessibleName(QStringLiteral("Database port for PHP pages"));
    databasePort->setToolTip(QStringLiteral("A PHP page previewed in the sandbox reaches this port at 127.0.0.1 "
                                            "(a local database), and no other port or socket of this computer."));
    // Set before connecting, so the stored value is not written back.
    databasePort->setValue(int(kit::UserDefaults::standard().integerValue(KELPHPPreviewDatabasePortKey)));
    connect(databasePort, &QSpinBox::valueChanged, this, [](int port) {
        kit::UserDefaults::standard().setValue(KELPHPPreviewDatabasePortKey, qlonglong(port));
    });
    form->addRow(QStringLiteral("Database port for PHP pages:"), databasePort);

    auto* dividers = new QWidget;
    auto* dividerLayout = new QHBoxLayout(dividers);
    dividerLayout->setContentsMargins(0, 0, 0, 0);
    m_dividerGroup = new QButtonGroup(dividers);
    auto* vertical = new QRadioButton(QStringLiteral("Side by side"));
    auto* horizontal = new QRadioButton(QStringLiteral("Above and below"));
    // Id 0 is "Side by side", which is stored as a vertical divider, true.
    m_dividerGroup->addButton(vertical, 0);
    m_dividerGroup->addButton(horizontal, 1);
    dividerLayout->addWidget(vertical);
    dividerLayout->addWidget(horizontal);
    (kit::UserDefaults::standard().boolValue(KELUseVerticalDividerInLivePreviewKey) ? vertical : horizontal)->setChecked(true);
    connect(m_dividerGroup, &QButtonGroup::idClicked, this, [this](int row) { chooseLiveDivider(row == 0); });
    form->addRow(QStringLiteral("Live preview:"), dividers);
    form->addRow(boundCheckBox(QStringLiteral("Show images in the live preview"), KELDisplayImagesInLivePreviewKey,
                               KELLivePreviewShowImagesChangedNotification));
    form->addRow(boundCheckBox(QStringLiteral("Download files from the internet in the live preview"),
                               KELDownloadInternetFilesInLivePreviewKey, KELLivePreviewDownloadFilesChangedNotification));
    // Below that switch, the sites allowed (from the bar over their preview) to
    // load files from the web; one taken off the list loads nothing from it again.
    auto* remoteSites = new QWidget;
    auto* remoteSitesLayout = new QHBoxLayout(remoteSites);
    remoteSitesLayout->setContentsMargins(0, 0, 0, 0);
    auto* sitesList = new QListWidget;
    sitesList->setObjectName(QStringLiteral("remoteFilesSites"));
    sitesList->setAccessibleName(QStringLiteral("Sites whose live preview loads files from the internet"));
    // Several sites can be selected and removed at once.
    sitesList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    sitesList->setMaximumHeight(96);
    // The list is rebuilt from the stored names whenever that key changes, wherever the change
    // came from.
    auto fillSites = [sitesList] {
        sitesList->clear();
        sitesList->addItems(KELRemoteFilesSites::allowedSites());
    };
    fillSites();
    // Connected with sitesList as the context object, so the connection ends when the list is
    // destroyed.
    connect(&kit::UserDefaults::standard(), &kit::UserDefaults::valueChanged, sitesList, [fillSites](const QString& key) {
        if (key == KELSitesLoadingRemoteFilesInLivePreviewKey)
            fillSites();
    });
    auto* removeSite = new QPushButton(QStringLiteral("Remove"));
    removeSite->setObjectName(QStringLiteral("removeRemoteFilesSite"));
    removeSite->setAccessibleName(QStringLiteral("Remove the selected sites"));
    connect(removeSite, &QPushButton::clicked, sitesList, [sitesList] {
        // The names are copied first, because a removal may refill the list through the
        // valueChanged connection above and so delete the selected items.
        QStringList chosen;
        for (const QListWidgetItem* item : sitesList->selectedItems())
            chosen << item->text();
        for (const QString& site : std::as_const(chosen))
            KELRemoteFilesSites::setAllowed(site, false);
    });
    remoteSitesLayout->addWidget(sitesList, 1);
    remoteSitesLayout->addWidget(removeSite, 0, Qt::AlignTop);
    form->addRow(QStringLiteral("Sites that load files from the internet:"), remoteSites);
    form->addRow(boundCheckBox(QStringLiteral("Show script alerts of the live preview"), KELLivePreviewShowAlerts));
    return pane;
}

// Rebuilds the browser box with Default Browser, the installed browsers, the program picked from
// disk when one is stored, and Other…, then selects the stored tag.
void PreferenceController2::fillBrowserPopUp()
{
    auto& defaults = kit::UserDefaults::standard();
    // Cleared each time, so a call after a choice or a cancel starts over.
    m_browserPopUp->clear();
    auto add = [this](const QString& title, int tag, const QString& value) {
        m_browserPopUp->addItem(title, QVariantMap{{QStringLiteral("tag"), tag}, {QStringLiteral("value"), value}});
    };
    // The value stays empty, which stands for the desktop's default.
    add(QStringLiteral("Default Browser"), DefaultBrowserTag, QString());
    // The browsers installed, by name with their icons; the stored value is the desktop entry.
    int tag = 1;
    for (const KELBrowser& browser : KELInstalledBrowsers()) {
        // Tags 4 and 5 are reserved: the first three browsers get 1, 2 and 3, and the fourth gets
        // 6.
        while (tag == CustomBrowserTag || tag == DefaultBrowserTag)
            ++tag;
        // At most 18 browsers are listed, with tags 1 to 3 and 6 to 20.
        if (tag > 20)
            break;
        // Each item's value is the browser's desktop entry identifier, which is stored as
        // KELDefaultBrowserKey when the browser is chosen.
        m_browserPopUp->addItem(browser.icon, browser.name,
                                QVariantMap{{QStringLiteral("tag"), tag++}, {QStringLiteral("value"), browser.identifier}});
    }
    // An unset selection means the default browser.
    int selected = defaults.value(KELSelectedPreviewBrowserKey).isValid() ? int(defaults.integerValue(KELSelectedPreviewBrowserKey)) : DefaultBrowserTag;
    QString custom = defaults.stringValue(KELCustomUserBrowserKey);
    // When the stored program is gone, it is looked up again by its file name, for example in
    // PATH.
    if (!custom.isEmpty() && !QFileInfo::exists(custom))
        custom = findBrowser(QFileInfo(custom).fileName());
    if (!custom.isEmpty()) {
        // Inserted at row 5 when the box has that many rows, after Default Browser and four
        // browsers; in a shorter box it goes at the end, before Other…
        m_browserPopUp->insertItem(std::min(5, m_browserPopUp->count()), iconForPathOrGeneric(custom),
                                   menuPathString(custom, false),
                                   QVariantMap{{QStringLiteral("tag"), CustomBrowserTag}, {QStringLiteral("value"), custom}});
    } else if (selected == CustomBrowserTag) {
        // The program picked from disk is gone: back to the desktop's browser.
        selected = DefaultBrowserTag;
        defaults.setValue(KELSelectedPreviewBrowserKey, qlonglong(DefaultBrowserTag));
        defaults.setValue(KELDefaultBrowserKey, QString());
    }
    add(QStringLiteral("Other…"), PickBrowserTag, QString());
    // When tags repeat, the last match wins; with no match, the first row stays selected.
    for (int i = 0; i < m_browserPopUp->count(); ++i)
        if (m_browserPopUp->itemData(i).toMap().value(QStringLiteral("tag")).toInt() == selected)
            m_browserPopUp->setCurrentIndex(i);
}

// Returns the default tag when the Preview pane is not built.
int PreferenceController2::selectedBrowserTag() const
{
    return m_browserPopUp ? m_browserPopUp->currentData().toMap().value(QStringLiteral("tag")).toInt() : DefaultBrowserTag;
}

// Stores the choice for tag: "Other…" asks for a program and makes it the custom browser. Any
// other tag stores the tag and its item's value, which is empty for the default browser.
void PreferenceController2::chooseBrowserWithTag(int tag)
{
    window();
    auto& defaults = kit::UserDefaults::standard();
    if (tag == PickBrowserTag) {
        const QString picked = pickFile(QStringLiteral("Select"), QStringLiteral("/usr/bin"));
        if (picked.isEmpty()) {
            fillBrowserPopUp(); // back on the stored choice
            return;
        }
        // The picked path becomes both the custom program and the browser value; refilling then
        // lists it and selects it under tag 4.
        defaults.setValue(KELSelectedPreviewBrowserKey, qlonglong(CustomBrowserTag));
        defaults.setValue(KELDefaultBrowserKey, picked);
        defaults.setValue(KELCustomUserBrowserKey, picked);
        fillBrowserPopUp();
        return;
    }
    // A tag not found in the box stores nothing.
    for (int i = 0; i < m_browserPopUp->count(); ++i) {
        const QVariantMap data = m_browserPopUp->itemData(i).toMap();
        if (data.value(QStringLiteral("tag")).toInt() == tag) {
            defaults.setValue(KELSelectedPreviewBrowserKey, qlonglong(tag));
            defaults.setValue(KELDefaultBrowserKey, data.value(QStringLiteral("value")).toString());
            m_browserPopUp->setCurrentIndex(i);
            return;
        }
    }
}

// Refuses, with an alert, anything that is not an executable regular file, and otherwise stores
// it; the result tells callers whether to keep the path they show.
bool PreferenceController2::setPHPLocation(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isFile() || !info.isExecutable()) {
        kit::Alert alert;
        alert.setMessageText(QStringLiteral("Execute Permission Error"));
        alert.setInformativeText(QStringLiteral("You do not have execute permissions for the selected file. Please, correct "
                                                "the permissions before setting the PHP location."));
        alert.addButton(QStringLiteral("OK"));
        alert.runModal();
        return false;
    }
    // Stored only once the check has passed.
    kit::UserDefaults::standard().setValue(KELPHPLocationKey, path);
    return true;
}

// vertical is true for "Side by side".
void PreferenceController2::chooseLiveDivider(bool vertical)
{
    kit::UserDefaults::standard().setValue(KELUseVerticalDividerInLivePreviewKey, vertical);
    post(KELLivePreviewDividerChangedNotification, {{QStringLiteral("value"), vertical}});
}
