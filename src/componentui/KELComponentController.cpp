/*
 * Opens and runs the window in which a component's variables are filled in: the editors' form on
 * the left, and on the right either a live page preview or the generated source files, with Help
 * and Insert buttons above them. openComponentWindow either hands the component to a maker
 * registered for its name or builds a KELComponentController, whose setUpWindow reads the
 * definition and builds the root editor, the code generator, two temporary folders and the
 * widgets. Each variable change notice restarts a single-shot timer, and when it fires the code is
 * generated either into the preview folder and loaded, or into the pre-insert folder and listed as
 * source files. The window's state is saved and remade through a window controller, and a key hold
 * keeps the keys typed during opening for the new window.
 */
#include "componentui/KELComponentController.h"
#include "editor/ReadOnlyTextViews.h"

#include "componentui/KELComponentInsertSheet.h"
#include "componentui/KELFileVariableControllers.h"
#include "componentui/KELRemoteResourceGate.h"
#include "componentui/KELVariableViews.h"
#include "components/KELComponentCodeGenerator.h"
#include "components/KELComponentManager.h"
#include "components/KELComponentSelection.h"
#include "components/KELComponentProblems.h"
#include "document/MyDocument.h"
#include "document/MyDocumentController.h"
#include "editor/KELHTMLView.h"
#include "kit/ActionRouter.h"
#include "kit/Alert.h"
#include "kit/KeyboardPanes.h"
#include "kit/WebModule.h"
#include "kit/WindowPlacement.h"
#include "kit/document/Document.h"
#include "kit/document/WindowController.h"
#include "kit/document/WindowRestoration.h"
#include "kit/Log.h"
#include "kit/NotificationCenter.h"
#include "kit/UserDefaults.h"
#include "kit/text/ScrollView.h"
#include "preview/KELDocumentURLProtocol.h"
#include "preview/KELPageView.h"
#include "preview/KELPreviewUtils.h"
#include "support/DefaultsKeys.h"
#include "support/HelpUtils.h"
#include "support/UtilityFunctions.h"
#include "syntax/SyntaxInfo.h"
#include "syntax/SyntaxManager.h"
#include "syntax/SyntaxType.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDataStream>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHash>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSet>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include <memory>

#include <tuple>

namespace {

// Function-local static table of makers keyed by component name.
// registerControllerForComponentName fills it and openComponentWindow reads it. Registering a
// second maker under the same name replaces the first, because QHash::insert overwrites the
// existing entry.
QHash<QString, KELComponentController::Maker>& makers()
{
    static QHash<QString, KELComponentController::Maker> table;
    return table;
}

// The one opener installed through setExternalURLOpener. While it is empty, openExternalURL falls
// back to QDesktopServices.
std::function<void(const QUrl&)>& externalOpener()
{
    static std::function<void(const QUrl&)> opener;
    return opener;
}

// Post-increment returns the old value, so the calls yield 0, 1, 2 and so on for the life of the
// process. previewURL puts this number in the host, so no two preview URLs are alike.
qint64 nextPreviewNumber()
{
    static qint64 counter = 0;
    return counter++;
}

// Schemes the preview page loads by itself: the document scheme, local files, data, about, and a
// URL without a scheme. The caller lowercases the scheme before asking, so "FILE" matches as well.
bool isPageScheme(const QString& scheme)
{
    return scheme == KELDocumentURLScheme || scheme == QLatin1String("file") || scheme == QLatin1String("data")
        || scheme == QLatin1String("about") || scheme.isEmpty();
}

// Keys typed while a component window is being made belong to it, not to the window
// that was in front: they are held until the new window is active and then given to
// it in the order typed. A window that does not become active in time gets them all
// the same; when none was made, they go where they were typed.
class ComponentWindowKeyHold : public QObject {
public:
    // Records the top-level windows that exist now; only keys aimed at these are held. The filter
    // is installed on the application, so it sees every event before its receiver does. The
    // deadline timer is only started by windowMade, and it releases whatever is still held.
    ComponentWindowKeyHold()
    {
        for (QWindow* window : QGuiApplication::topLevelWindows())
            m_windowsBefore.append(window);
        qApp->installEventFilter(this);
        m_deadline.setSingleShot(true);
        m_deadline.setInterval(LongestHoldMilliseconds);
        connect(&m_deadline, &QTimer::timeout, this, [this] { release(); });
    }
    // release ends with deleteLater, so the hold lives until it has released its keys; removing
    // the filter here stops it from seeing events during its deletion.
    ~ComponentWindowKeyHold() override { qApp->removeEventFilter(this); }

    /// The window is made (or none could be): from now the keys wait only for it.
    void windowMade(QWidget* window)
    {
        // A null window means nothing was opened, so the held keys go back at once to the widgets
        // they were typed into. Otherwise the three-second deadline starts, and a window that is
        // already active is released on the next pass of the event loop instead of inside this
        // call.
        m_window = window;
        if (!window) {
            release();
            return;
        }
        m_deadline.start();
        if (window->isActiveWindow())
            QTimer::singleShot(0, this, [this] { release(); });
    }

protected:
    // Checks in order: after release, everything passes. Activation of the new window schedules
    // release for a later pass, after the activation itself has been handled. Only key presses,
    // key releases and shortcut overrides are considered. If the new window is already active,
    // release sends the held keys synchronously and then lets this key through, so typed order is
    // kept. Keys aimed at windows that were not there before pass untouched.
    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (m_released)
            return false;
        if (type == QEvent::WindowActivate && m_window && receiver == m_window) {
            QTimer::singleShot(0, this, [this] { release(); });
            return false;
        }
        if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
            return false;
        if (m_window && m_window->isActiveWindow()) {
            release();
            return false;
        }
        if (!isInAWindowBefore(receiver))
            return false;
        if (type == QEvent::ShortcutOverride) {
            // No shortcut of the window behind fires on a key meant for the new one.
            event->accept();
            return true;
        }
        // Taken where the window system hands it to a window; a key sent straight to a
        // widget is the program's own.
        if (!receiver->isWindowType())
            return false;
        // The event is cloned because the original belongs to the sender and goes away after
        // delivery. The receiver is kept as a QPointer so that one destroyed meanwhile is skipped
        // when the keys are sent back.
        m_held.push_back({QPointer<QObject>(receiver), std::unique_ptr<QKeyEvent>(static_cast<QKeyEvent*>(event)->clone())});
        return true;
    }

private:
    // Upper bound on holding, counted from windowMade. A window that never becomes active still
    // gets the keys when it runs out.
    static constexpr int LongestHoldMilliseconds = 3000;

    // The new window and whatever else opens meanwhile (an alert) take their keys.
    bool isInAWindowBefore(QObject* receiver) const
    {
        // A widget stands for the QWindow of its top-level window, and a QWindow receiver is
        // compared as it is. The result is false when there is no window, for the new window
        // itself, and for any window not in the snapshot, such as an alert opened meanwhile.
        QObject* window = receiver;
        if (auto* widget = qobject_cast<QWidget*>(receiver))
            window = widget->window()->windowHandle();
        if (!window || (m_window && window == m_window->windowHandle()))
            return false;
        for (const QPointer<QWindow>& before : m_windowsBefore) {
            if (before == window)
                return true;
        }
        return false;
    }

    // Runs once only. The target is the new window's focus widget, else the window itself. With no
    // new window, each event goes back to its own receiver and is dropped if that receiver is
    // gone. The events are sent synchronously in the order they were typed, and then the hold
    // deletes itself on a later pass.
    void release()
    {
        if (m_released)
            return;
        m_released = true;
        m_deadline.stop();
        QWidget* target = m_window ? (m_window->focusWidget() ? m_window->focusWidget() : m_window.data()) : nullptr;
        for (Held& held : m_held) {
            QObject* to = target ? target : held.receiver.data();
            if (to)
                QCoreApplication::sendEvent(to, held.event.get());
        }
        m_held.clear();
        deleteLater();
    }

    // One held key: a copy of the event the hold owns, and where it was first aimed.
    struct Held {
        QPointer<QObject> receiver;
        std::unique_ptr<QKeyEvent> event;
    };
    QPointer<QWidget> m_window;
    QList<QPointer<QWindow>> m_windowsBefore;
    std::vector<Held> m_held;
    QTimer m_deadline;
    bool m_released = false;
};

} // namespace


/// The component window as the application's windows know it: saved with the
/// others at quit (the component's name, its values and the frame) and remade at
/// the next start; its close asks the component first.
class KELComponentWindowController : public kit::WindowController {
public:
    // Closing this window never closes a document, and it names no documents to reopen. Saving
    // writes the base window state first and then adds the owner's keys to the same map, so
    // restoring reads both back from one map.
    explicit KELComponentWindowController(KELComponentController& owner) : m_owner(owner) { setShouldCloseDocument(false); }
    QString restorationClassName() const override { return KELComponentController::RestorationClassName; }
    void encodeRestorableState(QVariantMap& state) const override
    {
        kit::WindowController::encodeRestorableState(state);
        m_owner.encodeRestorableState(state);
    }
    void restoreState(const QVariantMap& state) override
    {
        kit::WindowController::restoreState(state);
        m_owner.restoreState(state);
    }
    QList<kit::Document*> documentsForRestoration() const override { return {}; }
    // Answers synchronously from the owner's own check, which may show a modal alert.
    void windowShouldClose(std::function<void(bool)> done) override { done(m_owner.windowShouldClose()); }

private:
    // The owner holds this controller in a unique_ptr and resets it in its destructor, so the
    // reference does not outlive the owner.
    KELComponentController& m_owner;
};

// --- Opening

KELComponentController* KELComponentController::openComponentWindow(const std::shared_ptr<KELComponent>& component)
{
    // A null component returns before any hold is made. The hold is made before the maker runs, so
    // keys typed while the maker builds its window are caught. An unnamed component is looked up
    // under the empty name.
    if (!component)
        return nullptr;
    auto* hold = new ComponentWindowKeyHold;
    if (const auto maker = makers().value(component->name().value_or(QString()))) {
        KELComponentController* made = maker(component);
        hold->windowMade(made ? made->window() : nullptr);
        return made;
    }
    // The default path. On failure the hold is told that no window came, the user is told why
    // (under the component's name, else the file name of its path), and the half-built controller
    // is deleted. showWindow runs before windowMade, so the window may already be active when the
    // hold hears of it.
    auto* controller = new KELComponentController(component);
    if (!controller->setUpWindow()) {
        hold->windowMade(nullptr);
        reportOpenFailure(component->name().value_or(QFileInfo(component->path()).fileName()), controller->openProblem());
        delete controller;
        return nullptr;
    }
    controller->showWindow();
    hold->windowMade(controller->window());
    return controller;
}

void KELComponentController::reportOpenFailure(const QString& componentName, const QString& why)
{
    // A modal application alert with only an OK button. It runs while no component window exists,
    // so it belongs to no window.
    kit::Alert alert;
    alert.setMessageText(QStringLiteral("The component “%1” can’t be opened.").arg(componentName));
    alert.setInformativeText(why);
    alert.addButton(QStringLiteral("OK"));
    alert.runModal();
}

void KELComponentController::showProblems(const QStringList& problems)
{
    // An empty list hides the label. More than eight problems show the first eight and a count of
    // the rest; for example, eleven problems give eight lines and "… and 3 more.". The accessible
    // name follows the text, so screen readers announce the same lines.
    if (!m_problemsLabel)
        return;
    if (problems.isEmpty()) {
        m_problemsLabel->hide();
        m_problemsLabel->clear();
        return;
    }
    QStringList lines = problems;
    constexpr int Shown = 8;
    if (lines.size() > Shown) {
        const qsizetype more = lines.size() - Shown;
        lines = lines.mid(0, Shown);
        lines << QStringLiteral("… and %1 more.").arg(more);
    }
    m_problemsLabel->setText(QStringLiteral("This component’s files have problems; what they make may be incomplete:\n")
                             + lines.join(QLatin1Char('\n')));
    m_problemsLabel->setAccessibleName(m_problemsLabel->text());
    m_problemsLabel->show();
}

QString KELComponentController::selectedTextWhereInserting(const KELComponentDefinition* definition)
{
    // As the insert reads it: nothing when the inserted tags are to wrap the selection.
    if (kit::UserDefaults::standard().integerValue(KELShouldWrapInsertedTagsAroundSelectedTextKey) != 0)
        return QString();
    MyDocumentController* documents = MyDocumentController::sharedDocumentController();
    MyDocument* document = documents ? documents->frontMostDocument() : nullptr;
    KELHTMLView* view = document ? document->textView() : nullptr;
    if (!view)
        return QString();
    kit::Range range = view->selectedRange();
    if (range.length == 0 || range.length > MaximumSelectionToStartFrom || !definition || !definition->usesSelection())
        return QString();
    // As the insert takes it: within the body, whole elements (the body found without
    // reading the whole page).
    const QString& page = view->textStorage()->string();
    const std::optional<kit::Range> body = KELComponentSelection::bodyContents(page);
    // The range is bounded to the body first, then widened or narrowed to whole body elements, so
    // the fields start from exactly what would be replaced. The length is checked again afterwards
    // because whole elements can make the range longer.
    range = KELComponentCodeGenerator::insertionRange(body, range, page.size());
    range = KELComponentSelection::selectionTaken(page, range, body.value_or(kit::Range(0, page.size())), true,
        definition->bodyElementNames());
    // A selection too long to edit in a field is not one to start from.
    if (range.length == 0 || range.length > MaximumSelectionToStartFrom)
        return QString();
    const QString text = page.mid(range.location, range.length);
    // A selection of whitespace alone counts as none.
    return text.trimmed().isEmpty() ? QString() : text;
}

void KELComponentController::registerControllerForComponentName(const QString& componentName, Maker maker)
{
    // The maker is moved in, and the table owns it from now on.
    makers().insert(componentName, std::move(maker));
}

KELComponentController* KELOpenComponentWindow(const std::shared_ptr<KELComponent>& component)
{
    return KELComponentController::openComponentWindow(component);
}

KELComponentController* KELOpenComponentWindowNamed(const QString& name)
{
    // An unknown name is logged, and the user is told the reason the manager gives; no window and
    // no key hold are made.
    const std::shared_ptr<KELComponent> component = KELComponentManager::sharedInstance().componentWithName(name);
    if (!component) {
        kit::log(QStringLiteral("No component named %1").arg(name));
        KELComponentController::reportOpenFailure(name, KELComponentManager::sharedInstance().whyNoComponentNamed(name));
        return nullptr;
    }
    return KELOpenComponentWindow(component);
}

KELComponentController::KELComponentController(const std::shared_ptr<KELComponent>& component) : m_component(component)
{
    // Single-shot, so each start during a burst of edits pushes the regeneration back instead of
    // queueing another. The actions are registered here, before any window exists; their
    // validators check for the widgets and stay disabled until setUpWindow has made them.
    m_previewTimer.setSingleShot(true);
    connect(&m_previewTimer, &QTimer::timeout, this, &KELComponentController::updatePreviewAndSourceViewFromTimer);
    registerActions();
}

KELComponentController::~KELComponentController()
{
    // The window is on its way out (it owns this controller): the window
    // controller must not delete it again.
    if (m_windowController)
        m_windowController->setWindow(nullptr);
    m_windowController.reset();
    m_previewTimer.stop();
    if (m_notificationToken)
        kit::NotificationCenter::defaultCenter().removeObserver(m_notificationToken);
    if (m_activeDocumentToken)
        kit::NotificationCenter::defaultCenter().removeObserver(m_activeDocumentToken);
    if (m_rootController)
        m_rootController->controllerWillClose();
    // The undo manager stops observing before the editors go.
    m_undoManager.reset();
    m_codeGenerator.reset();
}

KELComponentUndoManager* KELComponentController::undoManager()
{
    // Made lazily and only once a root editor exists, so before setUpWindow it is null and every
    // undo action is disabled.
    if (!m_undoManager && m_rootController)
        m_undoManager = std::make_unique<KELComponentUndoManager>(m_rootController);
    return m_undoManager.get();
}

// --- Window

bool KELComponentController::setUpWindow()
{
    // A definition that could not be read leaves its own reason in m_openProblem; one without a
    // variable group gets the message set here. Either way the caller reports m_openProblem and
    // deletes this controller.
    m_compDef = KELComponentDefinition::definitionWithComponent(m_component, &m_openProblem);
    if (m_compDef && !m_compDef->variableGroup())
        m_openProblem = QStringLiteral("Its definition (Definition.tcml) has no variables to fill in (no <varGroup> element).");
    if (!m_compDef || !m_compDef->variableGroup()) {
        kit::log(QStringLiteral("Could not read the definition of component %1").arg(m_component->name().value_or(m_component->path())));
        return false;
    }
    {
        // Problems raised while the editors are made are collected in this scope; if no root
        // editor results, they are appended to the failure reason. The root editor starts with
        // SELECTION set to the text taken at open.
        KELComponentProblemScope scope;
        m_selectionAtOpen = selectedTextWhereInserting(m_compDef.get());
        m_rootController = KELVariableController::rootControllerWithVariable(*m_compDef->variableGroup(), true,
            { { QStringLiteral("SELECTION"), m_selectionAtOpen } });
        if (!m_rootController) {
            // Without a root editor there is nothing to show or generate from.
            kit::log(QStringLiteral("Could not create the editors of component %1").arg(m_component->name().value_or(m_component->path())));
            m_openProblem = QStringLiteral("No editors could be made for its variables.");
            if (!scope.problems().isEmpty())
                m_openProblem += QLatin1Char(' ') + scope.problems().join(QLatin1Char(' '));
            return false;
        }
    }
    m_codeGenerator = std::make_unique<KELComponentCodeGenerator>(m_rootController, m_compDef);
    m_codeGenerator->setFieldsStartedFrom(m_selectionAtOpen);
    // In the editor's own temporary folder: gone with it at quit, and after a kill at
    // the next start.
    QString temporary = UtilityFunctions::tempDirectory();
    // QTemporaryDir replaces the XXXXXX with random characters and removes the folder when the
    // object is destroyed. The paths are kept as strings so later code can build file paths
    // without touching the objects.
    if (temporary.isEmpty())
        temporary = QDir::tempPath();
    m_previewDirectory = std::make_unique<QTemporaryDir>(temporary + QStringLiteral("/Component Preview XXXXXX"));
    m_preInsertDirectory = std::make_unique<QTemporaryDir>(temporary + QStringLiteral("/Component Pre-Insert XXXXXX"));
    m_previewDirectoryPath = m_previewDirectory->path();
    m_preInsertDirectoryPath = m_preInsertDirectory->path();

    // Ownership: the window owns this controller through parenting, and WA_DeleteOnClose deletes
    // both on close. The "[*]" in the title is Qt's placeholder that shows the mark while the
    // window is modified.
    m_window = new KELComponentWindow(this);
    setParent(m_window);
    m_window->setAttribute(Qt::WA_DeleteOnClose);
    m_window->setWindowTitle(m_component->name().value_or(QString()) + QStringLiteral("[*]"));
    m_window->setMinimumSize(600, 600);
    m_window->resize(900, 650);
    m_windowController = std::make_unique<KELComponentWindowController>(*this);
    m_windowController->setWindow(m_window);
    // Runs after the window controller exists, because the frame lookup and the autosave name go
    // through it.
    setWindowFrameAutosaveNameOrCascade(FrameAutosaveName);
    // The application's menus act on the component while its window is in front;
    // the component's undo is the one undo of the window, its fields' included.
    kit::ActionRouter::shared().setWindowResponder(m_window, this);
    // Claiming undo and redo keeps the window's menu commands on the component's undo stack, not
    // on a text field's own.
    kit::ActionRouter::shared().setWindowClaimsActions(m_window, {QStringLiteral("undo:"), QStringLiteral("redo:")});

    m_splitter = new QSplitter(Qt::Horizontal, m_window);
    m_splitter->setChildrenCollapsible(false);

    // The form pane is as wide as the form's rows need; a longer form scrolls.
    auto* variableScroll = new KELVariableFormScrollArea;
    m_variableView = variableScroll;
    variableScroll->setFormView(m_rootController->view());
    m_splitter->addWidget(variableScroll);

    auto* right = new QWidget;
    right->setMinimumWidth(300);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(4, 4, 4, 4);
    auto* bar = new QHBoxLayout;
    m_previewSourceSegmentedControl = new QTabBar(right);
    m_previewSourceSegmentedControl->addTab(QStringLiteral("Preview"));
    m_previewSourceSegmentedControl->addTab(QStringLiteral("Source"));
    m_previewSourceSegmentedControl->setDrawBase(false);
    m_insertButton = new QPushButton(QStringLiteral("Insert"), right);
    // The component's own page of the help book (F1 as well).
    auto* help = new QPushButton(QStringLiteral("Help"), right);
    help->setObjectName(QStringLiteral("helpButton"));
    connect(help, &QPushButton::clicked, this, &KELComponentController::showHelp);
    bar->addWidget(m_previewSourceSegmentedControl);
    bar->addStretch(1);
    bar->addWidget(help);
    bar->addWidget(m_insertButton);
    rightLayout->addLayout(bar);

    m_previewSourceContentView = new QStackedWidget(right);
    m_previewWidget = makePreviewWidget();
    m_previewSourceContentView->addWidget(m_previewWidget ? m_previewWidget.data() : new QWidget);
    m_sourceContentView = makeSourceView();
    m_previewSourceContentView->addWidget(m_sourceContentView);
    rightLayout->addWidget(m_previewSourceContentView, 1);
    m_splitter->addWidget(right);
    m_splitter->setStretchFactor(1, 1);
    // The form gets at least 360 pixels and the right side at least 540. For example, a form hint
    // of 420 gives sizes 420 and 540 (900 − 420 = 480 is below 540), and the window widens from
    // 900 to 980; a hint of 300 gives 360 and 540 and leaves the width alone.
    const int formWidth = qMax(360, variableScroll->sizeHint().width());
    m_splitter->setSizes({ formWidth, qMax(540, 900 - formWidth) });
    if (formWidth > 360)
        m_window->resize(qMax(m_window->width(), formWidth + 560), m_window->height());
    // The problems of the component's files, when it has any, above the form and preview.
    auto* central = new QWidget(m_window);
    auto* centralLayout = new QVBoxLayout(central);
    centralLayout->setContentsMargins(0, 0, 0, 0);
    centralLayout->setSpacing(0);
    m_problemsLabel = new QLabel(central);
    m_problemsLabel->setObjectName(QStringLiteral("componentProblems"));
    m_problemsLabel->setWordWrap(true);
    m_problemsLabel->setMargin(8);
    m_problemsLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_problemsLabel->setAutoFillBackground(true);
    m_problemsLabel->setBackgroundRole(QPalette::ToolTipBase);
    m_problemsLabel->setForegroundRole(QPalette::ToolTipText);
    m_problemsLabel->hide();
    centralLayout->addWidget(m_problemsLabel);
    centralLayout->addWidget(m_splitter, 1);
    m_window->setCentralWidget(central);
    // Problems in the definition itself show as soon as the window is built, before any
    // generation.
    showProblems(m_compDef->problems());

    // Switching tabs shows the other pane and regenerates for it at once.
    connect(m_previewSourceSegmentedControl, &QTabBar::currentChanged, this, [this] { switchPreviewSource(); });
    connect(m_insertButton, &QPushButton::clicked, this, &KELComponentController::insert);
    // Return presses the button with the keyboard, and Insert from a field.
    kit::pressButtonsWithReturn(m_window, m_insertButton);

    KELComponentUndoManager* manager = undoManager();
    // The mark follows the count of steps itself, not only the change notices: an editor
    // that announces a change before it registers its step (or undoes in that order)
    // leaves the count to change after the notice.
    connect(manager, &KELComponentUndoManager::changeCountChanged, this, [this] {
        if (m_window && m_undoManager)
            m_window->setWindowModified(m_undoManager->hasChanges());
    });
    // Each value-change notice, observed for the undo manager, passes the changed key path to
    // variableDidChange, which updates the mark and restarts the preview timer.
    m_notificationToken = kit::NotificationCenter::defaultCenter().addObserver(KELComponentVariableValueChangedNotification, manager,
        [this](const kit::Notification& notification) {
            variableDidChange(notification.userInfo.value(KELComponentVariableKeyPath).toString());
        });
    m_activeDocumentToken = kit::NotificationCenter::defaultCenter().addObserver(KELActiveDocumentDidChangeNotification, nullptr,
        [this](const kit::Notification&) {
            // The insert sheet's document fields are refreshed on the next pass of the event loop,
            // and only if the sheet still exists and is visible; the QPointer lets a sheet that
            // was deleted meanwhile be skipped.
            QPointer<KELComponentInsertSheet> sheet = m_insertSheet;
            QTimer::singleShot(0, this, [sheet] {
                if (sheet && sheet->isVisible())
                    sheet->updateInsertDocumentFields();
            });
        });
    // Undo and Redo keys of the window (the menu bar's take their place when the
    // window gets the application's menus).
    auto& router = kit::ActionRouter::shared();
    // The two actions are routed to the same undo: and redo: handlers as the menus use. With a
    // window shortcut context they fire only while this window is active.
    for (const auto& [title, action, key] : {std::tuple{QStringLiteral("Undo"), QStringLiteral("undo:"), QKeySequence(QKeySequence::Undo)},
                                             std::tuple{QStringLiteral("Redo"), QStringLiteral("redo:"), QKeySequence(QKeySequence::Redo)}}) {
        QAction* item = router.makeAction(title, action, m_window, key);
        item->setShortcutContext(Qt::WindowShortcut);
        m_window->addAction(item);
    }
    // Generates the first preview or source view before the window is shown, so the window opens
    // with content.
    switchPreviewSource();
    return true;
}

void KELComponentController::setWindowFrameAutosaveNameOrCascade(const QString& name)
{
    // The last cascade point of each kind of window, for the next one.
    static QHash<QString, QPoint> cascadePoints;
    // Cascade points are kept per autosave name for the life of the process; hasPoint is read
    // before this window stores a new one. The first window of a kind with no saved frame is
    // centred over the active window. The window that takes the name keeps its frame, and its
    // stored point is derived with a null start; each later window begins at the stored point, and
    // the point after it is stored for the next one.
    if (!m_window || !m_windowController)
        return;
    const bool hasPoint = cascadePoints.contains(name);
    const bool hadFrame = m_windowController->setFrameUsingName(name);
    const bool tookName = m_windowController->setWindowFrameAutosaveName(name);
    // The first window of the kind without a saved frame opens over the window in front.
    if (!hadFrame && !hasPoint)
        kit::centerWindow(m_window, QApplication::activeWindow());
    const QPoint start = tookName || !hasPoint ? kit::windowFrame(m_window).topLeft() : cascadePoints.value(name);
    // The window that took the name keeps its frame; each further one steps down from the last.
    cascadePoints.insert(name, kit::cascadeTopLeftFromPoint(m_window, tookName ? QPoint() : start));
}

void KELComponentController::registerActions()
{
    // Undo and Redo: the component's steps; a field's pending typing is committed first.
    addAction(QStringLiteral("undo:"), [this](QObject*) {
        if (m_window)
            m_window->endEditing();
        if (KELComponentUndoManager* undo = undoManager(); undo && undo->canUndo())
            undo->undo();
    }, [this](QAction* item) {
        KELComponentUndoManager* undo = undoManager();
        if (item && undo)
            item->setText(undo->undoMenuItemTitle());
        return undo && undo->canUndo();
    });
    addAction(QStringLiteral("redo:"), [this](QObject*) {
        if (m_window)
            m_window->endEditing();
        if (KELComponentUndoManager* undo = undoManager(); undo && undo->canRedo())
            undo->redo();
    }, [this](QAction* item) {
        KELComponentUndoManager* undo = undoManager();
        if (item && undo)
            item->setText(undo->redoMenuItemTitle());
        return undo && undo->canRedo();
    });
    // The preview commands of the application's menus, titled for a component.
    auto titlePreviewItems = [](QAction* item) {
        // Renames the "previewInBrowser" submenu, a direct child of the menu that holds the item,
        // for a component.
        auto* menu = item ? qobject_cast<QMenu*>(item->parent()) : nullptr;
        if (QMenu* browsers = menu ? menu->findChild<QMenu*>(QStringLiteral("previewInBrowser"), Qt::FindDirectChildrenOnly) : nullptr)
            browsers->setTitle(QStringLiteral("Preview Component With &Browser"));
    };
    // Three commands share the toggle. Each is enabled only once the tab bar exists, which means
    // after setUpWindow has run.
    auto toggle = [this](QObject*) { togglePreviewSource(); };
    addAction(QStringLiteral("toggleLivePreview:"), toggle, [this](QAction* item) {
        if (item)
            item->setText(isLivePreviewing() ? QStringLiteral("Show Source View") : QStringLiteral("Show Live Preview"));
        return bool(m_previewSourceSegmentedControl);
    });
    addAction(QStringLiteral("quickPreviewCode:"), toggle, [this, titlePreviewItems](QAction* item) {
        if (item) {
            item->setText(QStringLiteral("Preview Component"));
            titlePreviewItems(item);
        }
        return bool(m_previewSourceSegmentedControl);
    });
    addAction(QStringLiteral("quickPreview:"), toggle, [this](QAction*) { return bool(m_previewSourceSegmentedControl); });
    auto refreshing = [this](QObject*) { refresh(); };
    addAction(QStringLiteral("refreshLivePreviewFromMenu:"), refreshing);
    addAction(QStringLiteral("refreshLivePreview:"), refreshing);
    addAction(QStringLiteral("previewInDefaultBrowser:"), [this](QObject*) { previewInBrowser(); });
    addAction(QStringLiteral("preview:"), [this](QObject*) { previewInBrowser(); });
    // The browser comes from the menu item's data; an empty string lets previewInBrowser use the
    // default browser.
    addAction(QStringLiteral("previewInSelectedBrowser:"), [this](QObject* sender) {
        const auto* item = qobject_cast<QAction*>(sender);
        previewInBrowser(item ? item->data().toString() : QString());
    });
    addAction(QStringLiteral("showHelp:"), [this](QObject*) { showHelp(); });
    addAction(QStringLiteral("performClose:"), [this](QObject*) {
        if (m_window)
            m_window->close();
    });
}

QWidget* KELComponentController::makePreviewWidget()
{
    // If the web module is ready, the page view is made at once. Otherwise a white placeholder
    // stands in while the module loads in the background. The QPointer makes sure that a
    // controller deleted before loading ends is not called back.
    if (!kit::isWebModuleReady()) {
        // The web engine's first start (its libraries mapped, its helper booted) would
        // hold the window for a fifth of a second and more: the window shows at once with
        // an empty page, the engine comes up after it in short steps, and the component's
        // page shows then.
        auto* waiting = new QWidget;
        waiting->setObjectName(QStringLiteral("componentPreviewWaiting"));
        waiting->setAutoFillBackground(true);
        QPalette palette = waiting->palette();
        palette.setColor(QPalette::Window, Qt::white); // as an empty page is
        waiting->setPalette(palette);
        QPointer<KELComponentController> controller(this);
        kit::loadWebModuleInBackground([controller] {
            if (controller)
                controller->webViewsAreReady();
        });
        return waiting;
    }
    return makePageView();
}

void KELComponentController::webViewsAreReady()
{
    // Returns if the stack or the placeholder is missing, or if a web view already exists. The new
    // view takes the placeholder's index, so the preview stays at index 0 and the source at index
    // 1. It becomes current only if the placeholder was, and a page already generated is loaded
    // into it.
    if (!m_previewSourceContentView || !m_previewWidget || m_webView)
        return;
    QWidget* waiting = m_previewWidget;
    QWidget* made = makePageView();
    const bool wasShown = m_previewSourceContentView->currentWidget() == waiting;
    m_previewSourceContentView->insertWidget(m_previewSourceContentView->indexOf(waiting), made);
    // Keys go round the window as they would have with the view there from the start.
    if (m_insertButton)
        QWidget::setTabOrder(m_insertButton, made);
    m_previewWidget = made;
    if (wasShown)
        m_previewSourceContentView->setCurrentWidget(made);
    m_previewSourceContentView->removeWidget(waiting);
    waiting->deleteLater();
    if (isLivePreviewing() && !m_previewPagePath.isEmpty())
        loadPreviewPage();
}

QWidget* KELComponentController::makePageView()
{
    KELPageView::Options options;
    // The page view asks this policy before each navigation: page schemes load, a user's link in
    // the main frame goes to the external opener, and everything else is refused.
    options.acceptNavigation = [](const QUrl& url, bool linkClicked, bool isMainFrame) {
        const NavigationDecision decision = navigationDecision(url, linkClicked, isMainFrame);
        if (decision == NavigationDecision::OpenExternally)
            openExternalURL(url);
        return decision == NavigationDecision::Load;
    };
    QPointer<KELComponentController> controller(this);
    options.refresh = [controller] {
        if (controller)
            controller->refresh();
    };
    // A picture or other file from the network shows once the program has read it to
    // its end within the cap; the preview is made again when that is known.
    auto waiting = std::make_shared<QSet<QUrl>>();
    // Resources the gate admits load at once; others are recorded in a set that both lambdas
    // share. When the gate allows a recorded URL while the preview is showing, the timer
    // regenerates the page after the usual delay.
    options.admitRemoteResource = [waiting](const QUrl& url) {
        if (KELRemoteResourceGate::shared().admit(url))
            return true;
        waiting->insert(url);
        return false;
    };
    connect(&KELRemoteResourceGate::shared(), &KELRemoteResourceGate::decided, this, [this, waiting](const QUrl& url, bool allowed) {
        if (waiting->remove(url) && allowed && isLivePreviewing())
            m_previewTimer.start(m_previewDelay);
    });
    QString error;
    m_pageView = KELPageView::make(options, &error);
    // On failure the pane shows the error as plain text, and m_webView stays null, so
    // loadPreviewPage does nothing while the source view still works.
    if (!m_pageView) {
        // The variables and the generated source still work; the pane says why there is no page.
        auto* message = new QLabel(QStringLiteral("The preview is not available.\n\n%1").arg(error));
        message->setObjectName(QStringLiteral("componentPreviewUnavailable"));
        message->setWordWrap(true);
        message->setTextFormat(Qt::PlainText);
        message->setAlignment(Qt::AlignCenter);
        message->setMargin(12);
        return message;
    }
    m_webView = m_pageView->widget();
    return m_webView;
}

QWidget* KELComponentController::makeSourceView()
{
    // Top: the list of included files, at most 140 pixels high. Below: a stack with the text view
    // at index 0 and the image view at index 1, which updateSelectedSourceFileContent chooses
    // between. Row changes made while the list is refilled are ignored, because the caller updates
    // the content itself.
    auto* source = new QSplitter(Qt::Vertical);
    m_sourceFiles = new QListWidget(source);
    m_sourceFiles->setSelectionMode(QAbstractItemView::SingleSelection);
    m_sourceFiles->setMaximumHeight(140);
    source->addWidget(m_sourceFiles);
    m_sourceStack = new QStackedWidget(source);
    auto* scroll = new kit::ScrollView;
    m_sourceTextView = new KELHTMLView;
    initializeReadOnlyTextView(m_sourceTextView, scroll);
    m_sourceStack->addWidget(scroll);
    auto* imageScroll = new QScrollArea;
    imageScroll->setAlignment(Qt::AlignCenter);
    m_sourceImageView = new QLabel;
    imageScroll->setWidget(m_sourceImageView);
    imageScroll->setWidgetResizable(false);
    m_sourceStack->addWidget(imageScroll);
    source->addWidget(m_sourceStack);
    source->setStretchFactor(1, 1);
    connect(m_sourceFiles, &QListWidget::currentRowChanged, this, [this] {
        if (!m_fillingSourceFiles)
            updateSelectedSourceFileContent();
    });
    return source;
}

QWidget* KELComponentController::firstField() const
{
    // Walks the focus chain from the form and returns the first widget inside it that is visible,
    // enabled, takes Tab focus and has no focus proxy. The result is null when there is no form or
    // no such widget.
    QWidget* form = m_rootController ? m_rootController->view() : nullptr;
    if (!form)
        return nullptr;
    // The first stop of Tab in the form, in the form's own order.
    for (QWidget* w = form->nextInFocusChain(); w && w != form; w = w->nextInFocusChain()) {
        if (form->isAncestorOf(w) && w->isVisibleTo(form) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy())
            return w;
    }
    return nullptr;
}

void KELComponentController::showWindow()
{
    // Focus is set before show, so the first field is focused from the moment the window appears;
    // activation follows, and the key hold then gives the typed keys to this field.
    if (m_window) {
        // The keys typed as the window opens go to its first field, its text chosen, so
        // the first key typed replaces it.
        if (QWidget* field = firstField()) {
            field->setFocus(Qt::TabFocusReason);
            if (auto* line = qobject_cast<QLineEdit*>(field))
                line->selectAll();
            else if (auto* text = qobject_cast<QPlainTextEdit*>(field))
                text->selectAll();
            else if (auto* rich = qobject_cast<QTextEdit*>(field))
                rich->selectAll();
        }
        m_window->show();
        m_window->raise();
        m_window->activateWindow();
    }
}

bool KELComponentController::windowShouldClose()
{
    // An unmodified window closes without asking. Only the first button, Close, allows closing;
    // any other answer refuses. After Close the mark is cleared, so a second check during the same
    // close passes without asking again.
    if (!m_window || !m_window->isWindowModified())
        return true;
    kit::Alert alert;
    alert.setWindow(m_window);
    alert.setMessageText(QStringLiteral("Are you sure that you want to close this component?"));
    alert.setInformativeText(QStringLiteral("Your changes will be lost if you close the component."));
    alert.setAlertStyle(kit::Alert::WarningStyle);
    alert.addButton(QStringLiteral("Close"));
    alert.addButton(QStringLiteral("Cancel"));
    if (alert.runModal() != kit::Alert::FirstButtonReturn)
        return false;
    m_window->setWindowModified(false);
    return true;
}

// --- Changes

void KELComponentController::variableDidChange(const QString&)
{
    // Three edits made within the delay give one regeneration, a delay after the third.
    if (m_window && m_undoManager)
        m_window->setWindowModified(m_undoManager->hasChanges());
    // A burst of edits regenerates once, a moment after the last one.
    m_previewTimer.start(m_previewDelay);
}

void KELComponentController::updatePreviewAndSourceViewFromTimer()
{
    updatePreviewAndSourceView();
}

bool KELComponentController::sourceViewIsSelected() const
{
    // Index 1 is the Source tab, added second. Without a tab bar the preview counts as selected.
    return m_previewSourceSegmentedControl && m_previewSourceSegmentedControl->currentIndex() == 1;
}

void KELComponentController::togglePreviewSource()
{
    // Only changes the tab; the tab bar's currentChanged signal then switches the pane.
    if (m_previewSourceSegmentedControl)
        m_previewSourceSegmentedControl->setCurrentIndex(sourceViewIsSelected() ? 0 : 1);
}

void KELComponentController::switchPreviewSource()
{
    // Showing the source blanks the web view to about:blank, so the hidden page runs no further.
    // Then the code is regenerated for whichever pane is now shown.
    if (m_previewSourceContentView) {
        if (sourceViewIsSelected()) {
            m_previewSourceContentView->setCurrentWidget(m_sourceContentView);
            if (m_webView)
                m_pageView->setUrl(QUrl(QStringLiteral("about:blank")));
        } else if (m_previewWidget) {
            m_previewSourceContentView->setCurrentWidget(m_previewWidget);
        }
    }
    updatePreviewAndSourceView();
}

void KELComponentController::updatePreviewAndSourceView()
{
    // Stops a pending timer, so a direct call is not followed by a second, redundant run. The
    // source side generates into the pre-insert folder and refills the list; the preview side
    // writes the page and loads it. The count and the signal follow either way.
    m_previewTimer.stop();
    if (sourceViewIsSelected()) {
        performPreInsertCodeGeneration();
        fillSourceFiles();
        updateSelectedSourceFileContent();
    } else {
        performPreviewCodeGeneration(true);
    }
    ++m_regenerationCount;
    Q_EMIT previewUpdated();
}

QString KELComponentController::bareBonesHTMLContent() const
{
    // Tag names are upper-cased when the capital-tags default is on, and the title is the
    // component's name. Tabs are replaced by the application's indent string, so the page follows
    // the user's indent setting.
    const bool capitals = kit::UserDefaults::standard().boolValue(KELShouldCapitalizeTagsKey);
    auto tag = [capitals](const char* name) { return capitals ? QString::fromLatin1(name).toUpper() : QString::fromLatin1(name); };
    QString page = QStringLiteral("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 TRANSITIONAL//EN\" \"http://www.w3.org/TR/html4/loose.dtd\">\n");
    const QStringList lines { QStringLiteral("<%1>").arg(tag("html")), QStringLiteral("\t<%1>").arg(tag("head")),
        QStringLiteral("\t<%1>%2</%1>").arg(tag("title"), m_component->name().value_or(QString())),
        QStringLiteral("\t</%1>").arg(tag("head")), QStringLiteral("\t<%1>").arg(tag("body")), QStringLiteral("\t</%1>").arg(tag("body")),
        QStringLiteral("</%1>").arg(tag("html")) };
    page += lines.join(QLatin1Char('\n'));
    page.replace(QLatin1Char('\t'), UtilityFunctions::indentSpacerSpring());
    return page;
}

QString KELComponentController::trialPageHoldingTheSelection(std::optional<kit::Range>& selection) const
{
    // Without a selection at open, the bare page is returned and the range is cleared. Otherwise
    // the text goes right after the opening body tag, written in the same case as
    // bareBonesHTMLContent. For example, if "<body>" starts at 200, the text is inserted at 206
    // and the range is (206, its length).
    QString page = bareBonesHTMLContent();
    selection.reset();
    if (m_selectionAtOpen.isEmpty())
        return page;
    const bool capitals = kit::UserDefaults::standard().boolValue(KELShouldCapitalizeTagsKey);
    const QString body = capitals ? QStringLiteral("<BODY>") : QStringLiteral("<body>");
    const qsizetype at = page.indexOf(body) + body.size();
    page.insert(at, m_selectionAtOpen);
    selection = kit::Range(at, m_selectionAtOpen.size());
    return page;
}

QUrl KELComponentController::previewURL(const QString& pagePath, const QStringList& extraFolders)
{
    // The hosts come out as kelpcomponent0, kelpcomponent1, and so on. The path is set in decoded
    // form, so spaces in the temporary folder's name are taken literally. The registration lets
    // the page read the extra folders.
    QUrl url;
    url.setScheme(KELDocumentURLScheme);
    // A new host each time, so nothing cached from the last generation is shown.
    url.setHost(QStringLiteral("kelpcomponent%1").arg(nextPreviewNumber()));
    url.setPath(pagePath, QUrl::DecodedMode);
    KELDocumentURLProtocol::registerPreviewURL(url, nullptr, extraFolders);
    return url;
}

QString KELComponentController::performPreviewCodeGeneration(bool load)
{
    // The generator rewrites the page in place from the trial page; problems from the definition,
    // from this run and from the result are shown together. The path is returned even when writing
    // failed, and m_previewPageWritten then makes loadPreviewPage fall back to loading the HTML
    // text directly.
    const QString pagePath = m_previewDirectoryPath + QStringLiteral("/KelpStudioTemp.html");
    std::optional<kit::Range> selection;
    QString page = trialPageHoldingTheSelection(selection);
    if (m_codeGenerator) {
        KELComponentProblemScope scope;
        const KELCodeGeneratorResult result = m_codeGenerator->generateCodeWithHtmlTemplate(
            page, pagePath, KELComponentCodeGeneratorResourcePaths(m_previewDirectoryPath), KELInsertType::Preview, nullptr, selection);
        showProblems(m_compDef->problems() + scope.problems() + result.problems());
    }
    QFile file(pagePath);
    const bool written = file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(page.toUtf8()) >= 0;
    file.close();
    m_previewHtmlContent = page;
    m_previewPagePath = pagePath;
    m_previewPageWritten = written;
    if (load)
        loadPreviewPage();
    return pagePath;
}

void KELComponentController::loadPreviewPage()
{
    // Nothing happens without a web view. A written page is loaded under a fresh URL so its
    // relative files resolve inside the preview folder; otherwise the HTML is set directly with
    // the file's URL as base.
    if (!m_webView)
        return;
    if (m_previewPageWritten)
        m_pageView->setUrl(previewURL(m_previewPagePath, previewReadableFolders()));
    else
        m_pageView->setHtml(m_previewHtmlContent, QUrl::fromLocalFile(m_previewPagePath));
}


QStringList KELComponentController::previewReadableFolders() const
{
    // The library's pictures, and the folders of the files chosen in the editors.
    QStringList folders { KELComponentManager::componentsDirectory(), KELComponentManager::userComponentsDirectory() };
    // A recursive walk through the editors via a std::function that refers to itself. Only local
    // file URLs add their folders, and duplicates are removed at the end.
    std::function<void(const KELVariableController&)> walk = [&folders, &walk](const KELVariableController& controller) {
        if (const auto* file = dynamic_cast<const KELFileVariableController*>(&controller)) {
            const QUrl url = file->fileUrl();
            if (url.isLocalFile())
                folders << QFileInfo(url.toLocalFile()).absolutePath();
        }
        for (const KELVariableControllerPtr& child : controller.childControllers())
            walk(*child);
    };
    if (m_rootController)
        walk(*m_rootController);
    folders.removeDuplicates();
    return folders;
}

QString KELComponentController::performPreInsertCodeGeneration(const KELComponentInsertTarget* target)
{
    // The folder is emptied only when a target is given, before generating for that target. The
    // result is kept for the source list and the file paths, and the page text is kept in memory;
    // this function does not write the page.
    const QString pagePath = m_preInsertDirectoryPath + QStringLiteral("/KelpStudioTemp.html");
    std::optional<kit::Range> selection;
    QString page = trialPageHoldingTheSelection(selection);
    if (m_codeGenerator) {
        KELComponentProblemScope scope;
        // A trial of an earlier target may have written files this one does not.
        if (target)
            clearPreInsertDirectory();
        m_preInsertResult = m_codeGenerator->generateCodeWithHtmlTemplate(
            page, pagePath, KELComponentCodeGeneratorResourcePaths(m_preInsertDirectoryPath), KELInsertType::PreInsert, target, selection);
        showProblems(m_compDef->problems() + scope.problems() + m_preInsertResult.problems());
    }
    m_preInsertHtmlContent = page;
    return pagePath;
}

void KELComponentController::clearPreInsertDirectory()
{
    // Folders are removed with their contents, but a symlink to a folder falls into the else
    // branch and is removed as an entry, so only the link goes and not what it points to.
    QDir folder(m_preInsertDirectoryPath);
    if (m_preInsertDirectoryPath.isEmpty() || !folder.exists())
        return;
    for (const QFileInfo& entry : folder.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.filePath()).removeRecursively();
        else
            QFile::remove(entry.filePath());
    }
}

QList<KELCodeGeneratorFile> KELComponentController::sourceFiles() const
{
    // Keeps every generated file except includes of type 4, and sorts them by display name so the
    // list is stable from one generation to the next.
    QList<KELCodeGeneratorFile> files;
    for (const KELCodeGeneratorFile& file : m_preInsertResult.includes()) {
        // Binary includes have nothing to show as text.
        if (!file.include() || int(file.include()->type()) != 4)
            files.append(file);
    }
    std::sort(files.begin(), files.end(), [](const KELCodeGeneratorFile& a, const KELCodeGeneratorFile& b) {
        return a.insertedResourceDisplayName() < b.insertedResourceDisplayName();
    });
    return files;
}

void KELComponentController::fillSourceFiles()
{
    if (!m_sourceFiles)
        return;
    // A regenerated list keeps the selected file (the same include).
    const KELComponentInclude* selected = nullptr;
    const int row = m_sourceFiles->currentRow();
    if (row >= 0 && row < m_shownSourceFiles.size())
        selected = m_shownSourceFiles.at(row).include();
    m_shownSourceFiles = sourceFiles();
    m_fillingSourceFiles = true;
    m_sourceFiles->clear();
    int keep = -1;
    for (int i = 0; i < m_shownSourceFiles.size(); ++i) {
        m_sourceFiles->addItem(m_shownSourceFiles.at(i).insertedResourceDisplayName());
        if (selected && m_shownSourceFiles.at(i).include() == selected)
            keep = i;
    }
    m_sourceFiles->setCurrentRow(keep);
    // Without included files the page alone is shown.
    m_sourceFiles->setVisible(!m_shownSourceFiles.isEmpty());
    m_fillingSourceFiles = false;
}

std::optional<KELCodeGeneratorFile> KELComponentController::selectedSourceFile() const
{
    // Null when nothing is selected or the row falls outside the list, which is how the page
    // itself gets chosen.
    const int row = m_sourceFiles ? m_sourceFiles->currentRow() : -1;
    if (row < 0 || row >= m_shownSourceFiles.size())
        return std::nullopt;
    return m_shownSourceFiles.at(row);
}

QString KELComponentController::syntaxNameForInclude(const KELComponentInclude* include)
{
    // No include means the page itself, shown as HTML. Type 1 is coloured as CSS, and every other
    // type as JavaScript.
    if (!include)
        return QStringLiteral("HTML");
    return int(include->type()) == 1 ? QStringLiteral("CSS") : QStringLiteral("JavaScript");
}

void KELComponentController::updateSelectedSourceFileContent()
{
    if (!m_sourceTextView || !m_sourceStack)
        return;
    const std::optional<KELCodeGeneratorFile> file = selectedSourceFile();
    // Includes of types 2 and 4 are read with QImageReader and shown at their natural size in the
    // image pane. Everything else is shown as text: the page when nothing is selected, else the
    // file's contents, or empty text if the file cannot be read.
    const int type = file && file->include() ? int(file->include()->type()) : -1;
    if (type == 2 || type == 4) {
        const QImage image = QImageReader(m_preInsertResult.pathForInclude(*file)).read();
        m_sourceImageView->setPixmap(QPixmap::fromImage(image));
        m_sourceImageView->resize(image.size());
        m_sourceStack->setCurrentIndex(1);
        m_shownSourceSyntax = QStringLiteral("Image");
        return;
    }
    QString text = m_preInsertHtmlContent;
    if (file) {
        QFile contents(m_preInsertResult.pathForInclude(*file));
        text = contents.open(QIODevice::ReadOnly) ? QString::fromUtf8(contents.readAll()) : QString();
    }
    m_shownSourceSyntax = syntaxNameForInclude(file ? file->include() : nullptr);
    m_sourceTextView->setString(text);
    m_sourceStack->setCurrentIndex(0);
    // The whole text is coloured in one pass.
    if (SyntaxType* syntax = SyntaxManager::sharedInstance().typeForName(m_shownSourceSyntax)) {
        // The range covers the whole text, and the switch index and colouring limit lie one past
        // its end; for 500 characters that means a range of (0, 500) and a limit of 501, so one
        // pass colours everything.
        const qsizetype length = text.size();
        SyntaxInfo info(kit::Range(0, length));
        info.setSwitchIndex(length + 1);
        info.setMaxColoringLength(quint64(length + 1));
        syntax->colorHTMLView(m_sourceTextView.data(), info, false, nullptr);
    }
}

void KELComponentController::previewInBrowser(const QString& browser)
{
    // Generates without loading the web view, then opens the written page in the browser; an empty
    // name means the default browser.
    const QString path = performPreviewCodeGeneration(false);
    KELPreviewUtils::sharedInstance().previewLocation(path, QString(), browser, window());
}

void KELComponentController::showHelp()
{
    HelpUtils::showHelpForComponent(m_component->name().value_or(QString()));
}

// --- Insert

void KELComponentController::insert()
{
    // The sheet is made once and reused; prepare runs before every opening, so it reflects the
    // current values.
    if (!m_window)
        return;
    if (!m_insertSheet)
        m_insertSheet = new KELComponentInsertSheet(*this, m_window);
    m_insertSheet->prepare();
    m_insertSheet->open();
}

void KELComponentController::insertDidComplete()
{
    // The window closes once the sheet's event is over.
    QPointer<KELComponentWindow> window = m_window;
    // Deferred to the next pass of the event loop, so the sheet's event ends first. Clearing the
    // mark means closing does not ask about unsaved changes.
    QTimer::singleShot(0, this, [window] {
        if (window) {
            window->setWindowModified(false);
            window->close();
        }
    });
}

// --- Restoration

void KELComponentController::encodeRestorableState(QVariantMap& state) const
{
    // The root editor's state is serialized with QDataStream into a byte array, so the saved map
    // carries a single opaque value for it.
    state.insert(ComponentNameKey, m_component->name().value_or(QString()));
    QVariantMap root;
    if (m_rootController)
        m_rootController->encodeRestorableState(root);
    QByteArray data;
    QDataStream stream(&data, QIODevice::WriteOnly);
    stream << root;
    state.insert(RootControllerKey, data);
}

void KELComponentController::restoreState(const QVariantMap& state)
{
    // The root state is applied only if the stream reads back cleanly; a missing or damaged value
    // leaves the editors at their defaults. Either way the undo steps and the mark are cleared and
    // the view is regenerated.
    QByteArray data = state.value(RootControllerKey).toByteArray();
    QDataStream stream(&data, QIODevice::ReadOnly);
    QVariantMap root;
    stream >> root;
    if (stream.status() == QDataStream::Ok && m_rootController)
        m_rootController->restoreState(root);
    // Restored values are where the window starts: nothing to undo, nothing changed.
    if (KELComponentUndoManager* manager = undoManager())
        manager->removeAllActions();
    if (m_window)
        m_window->setWindowModified(false);
    updatePreviewAndSourceView();
}

void KELComponentController::registerWindowRestoration()
{
    // Registered under RestorationClassName, which the window controller reports for each saved
    // window, so the window restoration calls restoreWindow for each saved component window.
    kit::WindowRestoration::registerRestorationClass(RestorationClassName, [](const QVariantMap& window) { restoreWindow(window); });
}

KELComponentController* KELComponentController::restoreWindow(const QVariantMap& savedWindow)
{
    // An empty or unknown name is logged and nothing opens. Otherwise the window opens through the
    // usual path, so a registered maker applies, and the window controller then restores the frame
    // and the owner's state.
    const QVariantMap state = savedWindow.value(kit::WindowRestoration::StateKey).toMap();
    const QString name = state.value(ComponentNameKey).toString();
    const std::shared_ptr<KELComponent> component = name.isEmpty() ? nullptr : KELComponentManager::sharedInstance().componentWithName(name);
    if (!component) {
        kit::log(QStringLiteral("The component window of \"%1\" is not restored: there is no such component").arg(name));
        return nullptr;
    }
    KELComponentController* controller = KELOpenComponentWindow(component);
    if (controller && controller->m_windowController)
        controller->m_windowController->restoreState(state);
    return controller;
}

// --- Links

KELComponentController::NavigationDecision KELComponentController::navigationDecision(const QUrl& url, bool linkClicked, bool isMainFrame)
{
    // Any link followed by the user out of the main frame goes to the browser; every other load
    // with a foreign scheme is refused quietly.
    if (isPageScheme(url.scheme().toLower()))
        return NavigationDecision::Load;
    // Only a link the user follows goes to the browser; the page's own loads and
    // redirects are refused quietly, so a regeneration never opens a browser.
    if (linkClicked && isMainFrame)
        return NavigationDecision::OpenExternally;
    return NavigationDecision::Ignore;
}

void KELComponentController::setExternalURLOpener(std::function<void(const QUrl&)> opener)
{
    // Replaces any earlier opener; an empty function makes openExternalURL use QDesktopServices
    // again.
    externalOpener() = std::move(opener);
}

void KELComponentController::openExternalURL(const QUrl& url)
{
    if (externalOpener())
        externalOpener()(url);
    else
        QDesktopServices::openUrl(url);
}

// --- KELComponentWindow

KELComponentWindow::KELComponentWindow(KELComponentController* controller) : m_controller(controller) { }

bool KELComponentWindow::endEditing()
{
    // Taking the focus away and giving it back makes the focused field end its editing, which
    // commits pending typing before undo, redo and other commands act. The function reports true
    // whether or not a field had focus.
    QWidget* focused = focusWidget();
    if (!focused)
        return true;
    focused->clearFocus();
    focused->setFocus();
    return true;
}

void KELComponentWindow::closeEvent(QCloseEvent* event)
{
    // The window controller has asked already, when there is one.
    if (m_controller && !m_controller->windowController() && !m_controller->windowShouldClose()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}
