/*
 * Owns the component library window, which is built on first use and kept for the whole process.
 * Three views (tiles, list and cover flow) sit in a stack and share this object as data source and
 * delegate; the view in use is kept in the defaults. components() gives either the whole catalogue
 * or the results of the current search token. Typing makes a new token and hands it to the search
 * index; the index's notification for that token reloads the view in use. A chosen component goes
 * to openComponentHandler, or to an alert when no handler is set.
 */
#include "componentui/KELComponentLibraryController.h"

#include "componentui/KELComponentLibraryListView.h"
#include "componentui/KELComponentLibraryTileView.h"
#include "componentui/KELCoverFlowView.h"
#include "components/KELComponentManager.h"
#include "components/KELComponentSearchIndex.h"
#include "kit/Accessibility.h"
#include "kit/Alert.h"
#include "kit/NotificationCenter.h"
#include "kit/UserDefaults.h"
#include "kit/document/Document.h"
#include "kit/document/WindowController.h"
#include "kit/document/WindowRestoration.h"
#include "support/DefaultsKeys.h"
#include "support/HelpUtils.h"

#include <QApplication>
#include <QButtonGroup>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

/// The library window as the application's windows know it: its frame is kept
/// under its autosave name, and it is saved at quit to come back at the next start.
class KELComponentLibraryWindowController : public kit::WindowController {
public:
    // Closing the library window never closes a document, and no documents are saved for its
    // restoration.
    KELComponentLibraryWindowController() { setShouldCloseDocument(false); }
    QString restorationClassName() const override { return KELComponentLibraryController::RestorationClassName; }
    QList<kit::Document*> documentsForRestoration() const override { return {}; }
};

KELComponentLibraryController::OpenComponentHandler& KELComponentLibraryController::openComponentHandler()
{
    // Empty until something assigns it; componentWasSelected falls back to an alert while it is
    // empty.
    static OpenComponentHandler handler;
    return handler;
}

KELComponentLibraryController& KELComponentLibraryController::sharedInstance()
{
    // Kept for the life of the process and never destroyed: its window must not
    // outlive the application object in a static destructor.
    static auto* controller = new KELComponentLibraryController(KELComponentManager::sharedInstance().components(), nullptr,
                                                                KELComponentManager::sharedInstance().unreadableComponents());
    return *controller;
}

// A null index makes performSearch use the shared search index.
KELComponentLibraryController::KELComponentLibraryController(QList<std::shared_ptr<KELComponent>> catalogue,
                                                             KELComponentSearchIndex* index,
                                                             QList<std::pair<QString, QString>> unreadable)
    : m_catalogue(std::move(catalogue)), m_unreadable(std::move(unreadable)), m_index(index)
{
}

// For example, ("/c/Slider", "Bad file.") gives "The component “Slider” could not be read, so it
// is not in the library. Bad file. (Its folder: /c/Slider)". An empty list gives an empty string.
QString KELComponentLibraryController::unreadableComponentsText(const QList<std::pair<QString, QString>>& unreadable)
{
    // Named by its folder: what the component calls itself is in the file that could not be read.
    QStringList lines;
    for (const auto& [folder, why] : unreadable) {
        lines << QStringLiteral("The component “%1” could not be read, so it is not in the library. %2 (Its folder: %3)")
                     .arg(QFileInfo(folder).fileName(), why, folder);
    }
    return lines.join(QLatin1Char('\n'));
}

KELComponentLibraryController::~KELComponentLibraryController()
{
    // A search still running is cancelled and its observer removed, so no result reaches this
    // object once it is gone.
    if (m_searchToken)
        m_searchToken->setCancelled(true);
    if (m_searchObserver)
        kit::NotificationCenter::defaultCenter().removeObserver(m_searchObserver);
    // The window is detached from its window controller before the controller goes, and only then
    // deleted.
    if (m_windowController)
        m_windowController->setWindow(nullptr);
    m_windowController.reset();
    delete m_window.data();
}

void KELComponentLibraryController::registerWindowRestoration()
{
    kit::WindowRestoration::registerRestorationClass(RestorationClassName, [](const QVariantMap& saved) {
        KELComponentLibraryController& library = sharedInstance();
        // Showing the window first builds it and its window controller, which the saved state is
        // then applied to.
        library.showWindow();
        if (library.m_windowController)
            library.m_windowController->restoreState(saved.value(kit::WindowRestoration::StateKey).toMap());
    });
}

QMainWindow* KELComponentLibraryController::window()
{
    // The window is built on first use.
    if (!m_window)
        buildWindow();
    return m_window;
}

void KELComponentLibraryController::buildWindow()
{
    m_window = new QMainWindow;
    m_window->setWindowTitle(QStringLiteral("Component Library"));
    m_window->setObjectName(QStringLiteral("ComponentLibrary"));
    m_window->resize(900, 640);
    m_windowController = std::make_unique<KELComponentLibraryWindowController>();
    m_windowController->setWindow(m_window);
    m_windowController->setWindowFrameAutosaveName(FrameAutosaveName);

    // The stack is created under the window and reparented to the central widget further down.
    m_stack = new QStackedWidget(m_window);
    m_tileView = new KELComponentLibraryTileScrollView(m_stack);
    m_listView = new KELComponentLibraryListView(m_stack);
    m_coverFlowView = new KELCoverFlowView(m_stack);
    // The order here sets the stack's pages: tiles, list, then cover flow.
    for (KELComponentView* view : std::initializer_list<KELComponentView*>{m_tileView, m_listView, m_coverFlowView}) {
        view->setDataSource(this);
        view->setDelegate(this);
        m_stack->addWidget(view->viewWidget());
    }
    // Above the views: the components that are missing because they could not be read.
    auto* central = new QWidget(m_window);
    auto* centralLayout = new QVBoxLayout(central);
    centralLayout->setContentsMargins(0, 0, 0, 0);
    centralLayout->setSpacing(0);
    m_unreadableMessage = new QLabel(central);
    m_unreadableMessage->setObjectName(QStringLiteral("Unreadable Components"));
    m_unreadableMessage->setWordWrap(true);
    m_unreadableMessage->setTextFormat(Qt::PlainText);
    m_unreadableMessage->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_unreadableMessage->setFocusPolicy(Qt::TabFocus);
    m_unreadableMessage->setMargin(8);
    m_unreadableMessage->setAutoFillBackground(true);
    m_unreadableMessage->setBackgroundRole(QPalette::ToolTipBase);
    m_unreadableMessage->setForegroundRole(QPalette::ToolTipText);
    m_unreadableMessage->setAccessibleName(QStringLiteral("Components that could not be read"));
    m_unreadableMessage->setText(unreadableComponentsText(m_unreadable));
    m_unreadableMessage->setVisible(!m_unreadable.isEmpty());
    centralLayout->addWidget(m_unreadableMessage);
    centralLayout->addWidget(m_stack, 1);
    m_stack->setParent(central);
    m_window->setCentralWidget(central);

    m_toolbar = new QToolBar(QStringLiteral("Component Library"), m_window);
    m_toolbar->setObjectName(QStringLiteral("KELComponentLibraryBar"));
    m_toolbar->setMovable(false);
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextOnly);

    auto* modes = new QWidget(m_toolbar);
    modes->setObjectName(QStringLiteral("Component Library View Mode"));
    modes->setToolTip(QStringLiteral("View"));
    auto* modesLayout = new QHBoxLayout(modes);
    modesLayout->setContentsMargins(0, 0, 0, 0);
    modesLayout->setSpacing(0);
    m_viewModeSegmentedControl = new QButtonGroup(modes);
    m_viewModeSegmentedControl->setExclusive(true);
    const QStringList titles {QStringLiteral("Tiles"), QStringLiteral("List"), QStringLiteral("Cover Flow")};
    for (int i = 0; i < titles.size(); ++i) {
        auto* button = new QToolButton(modes);
        button->setText(titles.at(i));
        button->setCheckable(true);
        button->setAutoRaise(false);
        m_viewModeSegmentedControl->addButton(button, i);
        modesLayout->addWidget(button);
    }
    // The control keeps the last choice in the defaults (cover flow at first).
    const int saved = int(std::clamp<qint64>(kit::UserDefaults::standard().integerValue(KELComponentLibrarySelectedViewKey), 0, 2));
    m_viewModeSegmentedControl->button(saved)->setChecked(true);
    // On the button turning on, not on a click: a screen reader toggles it without one.
    connect(m_viewModeSegmentedControl, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (checked)
            selectView(id);
    });
    m_toolbar->addWidget(modes);

    auto* spring = new QWidget(m_toolbar);
    spring->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_toolbar->addWidget(spring);

    auto* help = new QToolButton(m_toolbar);
    help->setObjectName(QStringLiteral("KELComponentLibraryHelpIdentifier"));
    help->setIcon(QIcon::fromTheme(QStringLiteral("help-contents")));
    help->setText(QStringLiteral("Help"));
    help->setToolTip(QStringLiteral("Component Library Help"));
    connect(help, &QToolButton::clicked, this, [this] { showHelp(); });
    m_toolbar->addWidget(help);

    m_toolbarSearchField = new QLineEdit(m_toolbar);
    m_toolbarSearchField->setObjectName(QStringLiteral("Component Library Search"));
    m_toolbarSearchField->setPlaceholderText(QStringLiteral("Search"));
    m_toolbarSearchField->setToolTip(QStringLiteral("Search"));
    m_toolbarSearchField->setAccessibleName(QStringLiteral("Search components"));
    kit::enableNamedClearButton(m_toolbarSearchField);
    m_toolbarSearchField->setMinimumWidth(200);
    m_toolbarSearchField->setMaximumWidth(260);
    // The list narrows as the user types.
    connect(m_toolbarSearchField, &QLineEdit::textChanged, this, [this] { performSearch(); });
    m_toolbar->addWidget(m_toolbarSearchField);
    m_window->addToolBar(Qt::TopToolBarArea, m_toolbar);

    // The first selection lays out the stack and loads the saved view.
    selectView(m_viewModeSegmentedControl->checkedId());
}

void KELComponentLibraryController::showWindow()
{
    QMainWindow* w = window();
    if (!w->isVisible()) {
        // The search field is cleared with its signals blocked, so textChanged does not start a
        // search, and the token is dropped directly.
        const QSignalBlocker blocker(m_toolbarSearchField);
        m_toolbarSearchField->clear();
        setSearchToken(nullptr);
        if (m_selectedView)
            m_selectedView->reloadComponents();
    }
    // The name is given up while the window is closed.
    if (m_windowController)
        m_windowController->setWindowFrameAutosaveName(FrameAutosaveName);
    // Whether the window is newly shown is taken before show() makes it visible.
    const bool anew = !w->isVisible();
    w->show();
    w->raise();
    w->activateWindow();
    // Shown anew, the keyboard starts in the components, as the first time: typing picks
    // one by name and Return opens it, never the control last left with the keyboard (a
    // Help button that Return would press instead).
    if (anew && m_selectedView && m_selectedView->componentSelectionView())
        m_selectedView->componentSelectionView()->setFocus(Qt::ActiveWindowFocusReason);
}

void KELComponentLibraryController::selectView(int mode)
{
    // Ensures the views exist before one is picked.
    window();
    // Another view comes in the window: a full-screen cover flow goes home first.
    if (m_coverFlowView && m_coverFlowView->isInFullScreenMode())
        m_coverFlowView->fullScreenAction();
    // The cover flow mode picks the cover flow, the tile mode picks the tiles, and every other
    // mode picks the list.
    KELComponentView* next = mode == CoverFlowMode && m_coverFlowView ? static_cast<KELComponentView*>(m_coverFlowView)
                           : mode != TileMode                         ? static_cast<KELComponentView*>(m_listView)
                                                                      : static_cast<KELComponentView*>(m_tileView);
    // The button is checked with signals blocked, so idToggled does not call selectView again. The
    // mode is stored only when a button exists for it.
    if (QAbstractButton* button = m_viewModeSegmentedControl->button(mode)) {
        const QSignalBlocker quiet(m_viewModeSegmentedControl); // this is the view the button turns on
        button->setChecked(true);
        kit::UserDefaults::standard().setValue(KELComponentLibrarySelectedViewKey, qlonglong(mode));
    }
    QWidget* focus = QApplication::focusWidget();
    // Keyboard focus moves to the new view only if it was inside the old one.
    const bool hadFocus = m_selectedView && focus
        && (focus == m_selectedView->viewWidget() || m_selectedView->viewWidget()->isAncestorOf(focus));
    m_stack->setCurrentWidget(next->viewWidget());
    m_selectedView = next;
    if (hadFocus)
        next->componentSelectionView()->setFocus(Qt::OtherFocusReason);
    next->reloadComponents();
}

void KELComponentLibraryController::performSearch()
{
    const QString text = m_toolbarSearchField->text();
    // Text of only whitespace counts as no search: the whole catalogue comes back.
    if (text.trimmed().isEmpty()) {
        setSearchToken(nullptr);
        if (m_selectedView)
            m_selectedView->reloadComponents();
        return;
    }
    // Each keystroke makes a new token, and setSearchToken cancels the one before it. Results
    // arrive later through the notification.
    auto token = std::make_shared<KELComponentSearchToken>(text);
    setSearchToken(token);
    KELComponentSearchIndex& index = m_index ? *m_index : KELComponentSearchIndex::sharedInstance();
    index.performSearch(token);
}

void KELComponentLibraryController::setSearchToken(std::shared_ptr<KELComponentSearchToken> token)
{
    // The old token is cancelled and its observer removed before it is replaced, so late results
    // from it are ignored.
    if (m_searchToken) {
        m_searchToken->setCancelled(true);
        kit::NotificationCenter::defaultCenter().removeObserver(m_searchObserver);
        m_searchObserver = 0;
    }
    m_searchToken = std::move(token);
    if (m_searchToken)
        m_searchObserver = kit::NotificationCenter::defaultCenter().addObserver(
            KELComponentSearchResultsUpdatedNotification, m_searchToken.get(),
            [this](const kit::Notification&) { searchResultsDidUpdate(); }, this);
}

void KELComponentLibraryController::searchResultsDidUpdate()
{
    if (m_selectedView)
        m_selectedView->reloadComponents();
}

QList<std::shared_ptr<KELComponent>> KELComponentLibraryController::components() const
{
    // While a search is active, the views see only its results; without one, they see the
    // catalogue.
    return m_searchToken ? m_searchToken->searchResults() : m_catalogue;
}

void KELComponentLibraryController::componentWasSelected(const std::shared_ptr<KELComponent>& component)
{
    if (!component)
        return;
    // A name of "Image Map" opens the image map window; any other name, or none, opens the
    // component window.
    const WindowKind kind = component->name() == QStringLiteral("Image Map") ? WindowKind::ImageMap : WindowKind::Component;
    if (openComponentHandler()) {
        openComponentHandler()(component, kind);
        return;
    }
    kit::Alert alert;
    alert.setMessageText(QStringLiteral("The component window is not available yet."));
    alert.setInformativeText(QStringLiteral("“%1” cannot be opened in this version.").arg(component->name().value_or(QString())));
    alert.setAlertStyle(kit::Alert::InformationalStyle);
    // Without a handler, an informational alert is shown as a sheet on the library window, and
    // nothing is done when it closes.
    alert.beginSheet(m_window, [](int) {});
}

void KELComponentLibraryController::showHelp()
{
    HelpUtils::showHelpForKey(KELComponentLibraryHelpKey);
}
