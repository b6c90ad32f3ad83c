/*
 * Runs a project window: a tree of the project folder beside the editor area, with an optional
 * code navigator under the tree and a bar of add, action and navigator buttons. The tree follows
 * the disk through a file system watcher on the root and each expanded folder. Change reports are
 * gathered for 100 ms, then folders are read again in rounds of at most 20 ms on the main thread,
 * parents first, and each listing the tree makes is passed to the project's file index. Showing a
 * file goes through showItem, which chooses by file type and mode, and then through a
 * first-in-first-out queue, so files appear in the order asked for even when they are read on a
 * worker. The navigator, the tabs, the expanded folders and the split position are saved on timers
 * and once as closing starts; m_prefsSavedForClose then stops later saves from recording documents
 * as they close.
 */
#include "project/ProjectDocumentController.h"

#include "support/DefaultsKeys.h"
#include "document/KELFilePrefs.h"
#include "document/KELFilePrefsManager.h"
#include "document/KELSplitView.h"
#include "editor/KELHTMLView.h"
#include "document/MyDocument.h"
#include "document/MyDocumentController.h"
#include "document/TabView.h"
#include "document/TabbedEditorController.h"
#include "kit/Alert.h"
#include "kit/KeyboardPanes.h"
#include "kit/Log.h"
#include "kit/NotificationCenter.h"
#include "kit/UserDefaults.h"
#include "kit/document/WindowRestoration.h"
#include "project/DirectoryItem.h"
#include "project/ProjectFileIndex.h"
#include "project/ProjectOutlineModel.h"
#include "project/ProjectServices.h"
#include "support/KELFileTypeManager.h"
#include "support/StringAdditions.h"
#include "kit/document/FileIdentity.h"
#include "support/UtilityFunctions.h"

#include <QApplication>
#include <QDataStream>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMainWindow>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>
#include <utility>

namespace {
// The main thread's share of one round of reading folders again.
constexpr qint64 kReadRoundMilliseconds = 20;
// Expanded rows are saved once they have stopped changing for this long.
constexpr int kExpandedSaveDelay = 1000;
// Tab changes restart a single-shot timer of this many milliseconds, so a burst of moves or closes
// ends in one save.
constexpr int kTabsSaveDelay = 300;

// Names of notifications posted elsewhere in the program: the constructor saves the prefs on the
// first and reads the tree again on the second, and only posts made under exactly these strings
// reach those handlers.
const QString ApplicationWillTerminateNotification = QStringLiteral("KELApplicationWillTerminateNotification");
const QString FileManagerDidMoveURLToTrashNotification = QStringLiteral("KELFileManagerDidMoveURLToTrashNotification");

// The constructor stores the directory in this form, and projectForDirectory puts the looked-up
// path through it too, so the two are compared in the same spelling.
QString standardized(const QString& path)
{
    return stringByStandardizingPath(path);
}

// Turns the tab state map into bytes for the project prefs; unarchiveMap reads it back with a
// stream of the same default settings.
QByteArray archiveMap(const QVariantMap& map)
{
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    out << map;
    return data;
}

QVariantMap unarchiveMap(const QByteArray& data)
{
    QVariantMap map;
    QDataStream in(data);
    in >> map;
    // Bytes that are cut short leave the stream out of the Ok status, and an empty map is returned
    // instead of a partial one.
    return in.status() == QDataStream::Ok ? map : QVariantMap();
}
} // namespace

// Takes the tab mode from the user default at the moment the controller is created.
ProjectDocumentController::ProjectDocumentController(const QString& directory)
    : ProjectDocumentController(directory, shouldUseTabs())
{
}

// Builds the tree and its model before any window exists: the root lists its folder at once, and
// the listing handler is set only after m_fileIndex is made, since folderListedInTree hands each
// listing to it.
ProjectDocumentController::ProjectDocumentController(const QString& directory, bool usesTabs)
    : DocumentWindowController(usesTabs), m_directory(standardized(directory))
{
    // The recent-projects hook is optional; when it is not set, the project is simply not added to
    // that list.
    if (ProjectServices::shared().addRecentProject)
        ProjectServices::shared().addRecentProject(m_directory);
    // Each project's drag type ends in its own directory, so no two projects share one.
    m_dragString = QStringLiteral("ProjectFileLinkPboardType") + m_directory;
    m_root = std::make_unique<DirectoryItem>(m_directory);
    m_root->updateContainedItems();
    m_model = new ProjectOutlineModel(m_root.get(), this);
    m_model->setRenameHandler([this](DirectoryItem* item, const QString& name) { renameItem(item, name); });
    m_fileIndex = new ProjectFileIndex(m_directory, this);
    m_model->setListingHandler([this](DirectoryItem* item) { folderListedInTree(item); });

    // Zero-interval single shot: however many times setNeedsDirectoryUpdate asks during one pass
    // of the event loop, updateDirectory runs once after it.
    m_directoryUpdateTimer.setSingleShot(true);
    m_directoryUpdateTimer.setInterval(0);
    connect(&m_directoryUpdateTimer, &QTimer::timeout, this, [this] { updateDirectory(); });
    // Changes on disk come in bursts (a checkout, a build): one refresh for each burst.
    m_diskChangeTimer.setSingleShot(true);
    // Each report restarts the timer, so reading waits until 100 ms pass with no new report, and
    // the folders gathered meanwhile are read together.
    m_diskChangeTimer.setInterval(100);
    connect(&m_diskChangeTimer, &QTimer::timeout, this, [this] { refreshChangedFolders(); });
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, [this](const QString& path) { folderChangedOnDisk(path); });
    // Carries the folders left over from one 20 ms round into the next pass of the event loop, so
    // input and painting run between rounds.
    m_readTimer.setSingleShot(true);
    m_readTimer.setInterval(0);
    connect(&m_readTimer, &QTimer::timeout, this, [this] { readPendingFolders(); });
    m_expandedSaveTimer.setSingleShot(true);
    // expandedItemChanged restarts this timer, so a run of expands and collapses is saved once, a
    // second after the last one.
    m_expandedSaveTimer.setInterval(kExpandedSaveDelay);
    connect(&m_expandedSaveTimer, &QTimer::timeout, this, [this] { saveExpandedItems(); });
    // The tabs are kept as they change: after a crash the project comes back with
    // all of them (and Recent Projects does too).
    m_tabsSaveTimer.setSingleShot(true);
    m_tabsSaveTimer.setInterval(kTabsSaveDelay);
    // While the window closes, documents leave one at a time; saving then would record fewer tabs
    // than were saved when closing began.
    connect(&m_tabsSaveTimer, &QTimer::timeout, this, [this] {
        if (!isClosingWindow() && !isInCloseSequence())
            savePrefs();
    });

    // Each observer is registered with this controller as its owner, which lets the destructor
    // remove all of them with one call.
    auto& center = kit::NotificationCenter::defaultCenter();
    center.addObserver(ApplicationWillTerminateNotification, nullptr, [this](const kit::Notification&) { savePrefs(); }, this);
    center.addObserver(KELFileTypesDidChangeNotification, nullptr, [this](const kit::Notification&) { fileTypesDidChange(); }, this);
    center.addObserver(FileManagerDidMoveURLToTrashNotification, nullptr, [this](const kit::Notification&) {
        // A file moved to the trash may sit in any listed folder: the root and every expanded
        // folder are read again at once, without the disk-change delay.
        updateDirectory();
    }, this);
    // No outline exists yet, so this starts by watching the root alone; expanded folders are added
    // as they open.
    updateWatchedFolders();
}

ProjectDocumentController::~ProjectDocumentController()
{
    // Observers go first, so no notification reaches the controller while it is torn down; the
    // timers are stopped so none of them fires into it either.
    kit::NotificationCenter::defaultCenter().removeObservers(this);
    m_directoryUpdateTimer.stop();
    m_diskChangeTimer.stop();
    m_readTimer.stop();
    m_expandedSaveTimer.stop();
    m_tabsSaveTimer.stop();
    // The view is unhooked from the model before the model is deleted, so it is never left holding
    // a deleted model.
    if (m_outline)
        m_outline->setModel(nullptr);
    delete m_model;
    m_model = nullptr;
}

bool ProjectDocumentController::shouldUseTabs()
{
    // The default for new projects; restoreWindow prefers the mode saved with the window.
    return kit::UserDefaults::standard().boolValue(KELUseTabbedInterfaceInProjectsKey);
}

QString ProjectDocumentController::expandedItemAutosaveNameForDirectory(const QString& directory)
{
    // Each of these names is keyed by the directory, so every project folder keeps its own
    // outline, frame and split state.
    return QStringLiteral("ProjectOutline:%1").arg(directory);
}

QString ProjectDocumentController::frameAutosaveNameForDirectory(const QString& directory)
{
    return QStringLiteral("FrameAutosave:%1").arg(directory);
}

QString ProjectDocumentController::splitViewAutosaveNameForDirectory(const QString& directory)
{
    return QStringLiteral("SplitViewAutosave:%1").arg(directory);
}

QString ProjectDocumentController::expandedItemsDefaultsKey(const QString& directory)
{
    // Built on the outline autosave name: for "/work/proj" the key is "NSOutlineView Items
    // ProjectOutline:/work/proj".
    return QStringLiteral("NSOutlineView Items %1").arg(expandedItemAutosaveNameForDirectory(directory));
}

KELFilePrefs& ProjectDocumentController::projectPrefs() const
{
    // Looked up by directory on each call; callers change the returned record and then hand it to
    // saveFilePrefs.
    return KELFilePrefsManager::sharedProjectPrefsManager().filePrefsForFile(m_directory);
}

// ---------------------------------------------------------------- opening

ProjectDocumentController* ProjectDocumentController::projectForDirectory(const QString& directory)
{
    // Without a shared document controller no project can be found. A window that is closing is
    // passed over, so opening its folder again makes a fresh project instead of handing back one
    // that is about to go.
    MyDocumentController* controller = MyDocumentController::sharedDocumentController();
    if (!controller)
        return nullptr;
    const QString wanted = standardized(directory);
    for (DocumentWindowController* window : controller->projectDocuments()) {
        auto* project = qobject_cast<ProjectDocumentController*>(window);
        if (project && project->directory() == wanted && !project->isClosingWindow())
            return project;
    }
    return nullptr;
}

// An already open project is reused, and display only brings its window forward. Otherwise the new
// project is made between beginOpeningProject and endOpeningProject, and its window is loaded
// before the project is registered.
ProjectDocumentController* ProjectDocumentController::openProject(const QString& directory, bool display)
{
    if (ProjectDocumentController* open = projectForDirectory(directory)) {
        if (display)
            open->showWindow();
        return open;
    }
    MyDocumentController* controller = MyDocumentController::sharedDocumentController();
    if (controller)
        controller->beginOpeningProject();
    auto* project = new ProjectDocumentController(directory);
    project->loadWindow();
    if (controller) {
        controller->addProjectDocument(project);
        controller->endOpeningProject();
    }
    if (display)
        project->showWindow();
    return project;
}

ProjectDocumentController* ProjectDocumentController::restoreWindow(const QVariantMap& savedWindow)
{
    // Returns null unless the saved directory is a file URL of a folder that still exists.
    const QVariantMap state = savedWindow.value(kit::WindowRestoration::StateKey).toMap();
    const QUrl url(state.value(KELProjectDocumentControllerDirectoryKey).toString());
    if (!url.isLocalFile() || !QFileInfo(url.toLocalFile()).isDir())
        return nullptr;
    MyDocumentController* documentController = MyDocumentController::sharedDocumentController();
    if (!documentController)
        return nullptr;
    documentController->beginOpeningProject();
    // The tab mode saved with the window wins; the current default decides only when none was
    // saved.
    const bool tabs = state.value(KELProjectDocumentControllerUsesTabsKey, shouldUseTabs()).toBool();
    // Documents with unsaved changes come back from their side files first: the
    // tabs the window brings back then show them, not their files as saved.
    QList<QPair<MyDocument*, QVariantMap>> restored;
    // A document that cannot be restored is skipped, and the rest still come back.
    for (const QVariant& entry : savedWindow.value(kit::WindowRestoration::DocumentsKey).toList()) {
        const QVariantMap saved = entry.toMap();
        const QUrl fileURL(saved.value(kit::WindowRestoration::FileURLKey).toString());
        const QUrl autosaveURL(saved.value(kit::WindowRestoration::AutosaveURLKey).toString());
        kit::Error error;
        MyDocument* document = documentController->documentForRestoration(
            fileURL, autosaveURL, saved.value(kit::WindowRestoration::FileTypeKey).toString(), &error);
        if (!document)
            continue;
        restored.append({document, saved.value(kit::WindowRestoration::DocumentStateKey).toMap()});
    }
    // The project is made only after its documents, and it is registered before they join it.
    auto* project = new ProjectDocumentController(url.toLocalFile(), tabs);
    project->loadWindow();
    documentController->addProjectDocument(project);
    // Each document gets its saved state before it joins the window.
    for (const auto& [document, documentState] : std::as_const(restored)) {
        document->restoreState(documentState);
        project->addDocument(document);
    }
    // Runs after the documents have joined, so the selected file it opens is found among them.
    project->restoreState(state);
    documentController->endOpeningProject();
    project->showWindow();
    // The keyboard goes back to the text, where typing left off, not to the tree.
    if (MyDocument* current = project->currentDocument()) {
        if (KELHTMLView* view = current->existingTextView())
            view->setFocus(Qt::OtherFocusReason);
    }
    return project;
}

// ---------------------------------------------------------------- window

QWidget* ProjectDocumentController::makeCentralView(QWidget* editorArea)
{
    // The layout is a horizontal split of the project column and the editor area; the column
    // stacks a vertical split over a bar of buttons, and that split holds the tree and, when
    // shown, the navigator.
    auto* split = new KELSplitView(Qt::Horizontal);
    split->setObjectName(QStringLiteral("splitView"));
    split->setChildrenCollapsible(true);
    m_splitView = split;

    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("projectColumn"));
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);
    auto* left = new KELSplitView(Qt::Vertical, column);
    left->setObjectName(QStringLiteral("leftSplitView"));
    left->setHandleWidth(1);
    m_leftSplitView = left;
    auto* outline = new ProjectOutlineView(left);
    outline->setModel(m_model);
    // As the outline's delegate, this controller receives the outlineViewShowItem calls.
    outline->setOutlineDelegate(this);
    m_outline = outline;
    outline->setAccessibleName(tr("Project files"));
    kit::markCurrentItemOnlyWithKeyboard(outline);
    left->addWidget(outline);
    columnLayout->addWidget(left, 1);

    auto* bar = new QWidget(column);
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(2, 2, 2, 2);
    auto* addFile = new QToolButton(bar);
    addFile->setObjectName(QStringLiteral("addFilePopUpButton"));
    addFile->setIcon(QIcon::fromTheme(QStringLiteral("list-add")));
    addFile->setText(QStringLiteral("+"));
    addFile->setToolTip(QStringLiteral("Add New File"));
    addFile->setAccessibleName(QStringLiteral("Add New File"));
    addFile->setPopupMode(QToolButton::InstantPopup);
    auto* addMenu = new QMenu(addFile);
    addMenu->addActions(outline->makeAddFileMenuItems(addMenu));
    addFile->setMenu(addMenu);
    m_addFilePopUp = addFile;
    auto* action = new QToolButton(bar);
    action->setObjectName(QStringLiteral("actionPopUpButton"));
    action->setIcon(QIcon::fromTheme(QStringLiteral("configure"), QIcon::fromTheme(QStringLiteral("preferences-system"))));
    action->setToolTip(QStringLiteral("Actions"));
    action->setText(QStringLiteral("Actions"));
    action->setPopupMode(QToolButton::InstantPopup);
    auto* actionMenu = new QMenu(action);
    actionMenu->addActions(outline->makeActionMenuItems(actionMenu));
    action->setMenu(actionMenu);
    m_actionPopUp = action;
    // Both menus check their items against the tree each time they open. The view is held through
    // a QPointer because the menus belong to the buttons and may outlive the outline.
    for (QMenu* menu : {addMenu, actionMenu}) {
        QPointer<ProjectOutlineView> view(outline);
        connect(menu, &QMenu::aboutToShow, menu, [menu, view] {
            if (view)
                view->validateMenuItems(menu->actions());
        });
    }
    auto* navigator = new QToolButton(bar);
    navigator->setObjectName(QStringLiteral("codeNavigatorButton"));
    navigator->setCheckable(true);
    navigator->setIcon(QIcon::fromTheme(QStringLiteral("view-list-tree")));
    navigator->setToolTip(QStringLiteral("Show/Hide Navigator"));
    navigator->setText(QStringLiteral("Navigator"));
    // The button is checkable: its clicked state says whether to show or hide the navigator.
    connect(navigator, &QToolButton::clicked, this, [this](bool on) { showCodeNavigatorForCommand(on); });
    m_codeNavigatorButton = navigator;
    barLayout->addWidget(addFile);
    barLayout->addWidget(action);
    barLayout->addStretch();
    barLayout->addWidget(navigator);
    columnLayout->addWidget(bar);

    split->addWidget(column);
    split->addWidget(editorArea);
    // The editor area takes the growth when the window is resized; the tree column keeps its
    // width.
    split->setStretchFactor(1, 1);
    // Only the first divider is constrained, through constrainMainSplitPosition, against the whole
    // width.
    split->setConstrainer([](KELSplitView* view, int proposed, int dividerIndex) {
        return dividerIndex == 0 ? constrainMainSplitPosition(proposed, view->width()) : proposed;
    });
    // With the navigator shown and no animation running, the divider can go no lower than 23
    // pixels above the bottom: in a 400 pixel column, a proposed 390 becomes 377. Without a
    // navigator, or during an animation, any position is allowed.
    left->setConstrainer([](KELSplitView* view, int proposed, int) {
        if (view->count() == 2 && !view->isAnimating())
            return qMin(proposed, view->height() - 23);
        return proposed;
    });
    // The filter catches the column's resizes, which apply a pending navigator height and keep the
    // navigator's minimum.
    left->installEventFilter(this);
    connect(left, &QSplitter::splitterMoved, this, [this] { keepNavigatorMinimumHeight(); });
    // The main divider's position is saved at every move under the directory's own key;
    // windowDidLoad reads it back.
    connect(split, &QSplitter::splitterMoved, this, [this] {
        if (m_splitView)
            kit::UserDefaults::standard().setValue(splitViewAutosaveNameForDirectory(m_directory), m_splitView->saveState());
    });

    connect(outline->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { outlineViewSelectionDidChange(); });
    // The expanded folders are watched as they open and close, and saved after a pause.
    connect(outline, &ProjectOutlineView::expandedItemChanged, this, [this](DirectoryItem* item, bool expanded) {
        // Watching follows what the tree shows: a folder is watched while it is expanded and
        // dropped when it collapses.
        if (expanded)
            watchFolder(item->path());
        else
            unwatchFolder(item->path());
        m_expandedSaveTimer.start();
    });
    // Collapsing everything leaves only the root wanted, so the watch list is worked out again as
    // a whole.
    connect(outline, &ProjectOutlineView::allCollapsed, this, [this] {
        updateWatchedFolders();
        m_expandedSaveTimer.start();
    });
    return split;
}

QList<QWidget*> ProjectDocumentController::keyboardPanes() const
{
    // The tree comes first in the order of the window's keyboard panes.
    QList<QWidget*> panes = DocumentWindowController::keyboardPanes();
    if (m_outline)
        panes.prepend(m_outline);
    return panes;
}

void ProjectDocumentController::windowDidLoad()
{
    DocumentWindowController::windowDidLoad();
    // Set before anything is restored; saveExpandedItems and savePrefs write the outline and split
    // state only once this is true.
    m_windowLoaded = true;
    if (tabbedEditor()) {
        // A tab cannot be dragged to another window's tab bar, and the editor may show no tab at
        // all.
        tabbedEditor()->setAllowsDragAcrossControllers(false);
        tabbedEditor()->setAllowsNoTabs(true);
    }
    QWidget* w = window();
    w->setProperty("kelpProjectWindow", true);
    w->setObjectName(QStringLiteral("ProjectWindow"));
    w->installEventFilter(this);

    auto& defaults = kit::UserDefaults::standard();
    const QString frameName = frameAutosaveNameForDirectory(m_directory);
    // Whether a frame was saved for this directory before decides between restoring the saved
    // split and using first-open sizes; it is read before the autosave name is set.
    const bool hadFrame = defaults.value(kit::WindowController::frameDefaultsKey(frameName)).isValid();
    setWindowFrameAutosaveName(frameName);
    if (hadFrame && m_splitView) {
        const QByteArray saved = defaults.value(splitViewAutosaveNameForDirectory(m_directory)).toByteArray();
        if (!saved.isEmpty())
            m_splitView->restoreState(saved);
        // A saved split with the tree column collapsed to 1 pixel or less is opened up again: in a
        // 900 pixel split, the sizes become 100 and 800.
        if (m_splitView->sizes().value(0) <= 1)
            m_splitView->setSizes({100, qMax(100, m_splitView->width() - 100)});
    } else if (m_splitView) {
        // First opening of this folder: the tree and the editor share the width in the ratio 220
        // to 680.
        m_splitView->setSizes({220, 680});
    }
    restoreExpandedItems();
    outlineViewSelectionDidChange();
    synchronizeWindowTitleWithDocumentName();

    KELFilePrefs& prefs = projectPrefs();
    // Shown without animation; when the window is not yet visible, showCodeNavigator keeps the
    // height pending until the column is laid out.
    if (prefs.isShowingCodeNavigator())
        showCodeNavigator(true, false);
    // Tabs come back from the project's prefs, not from the window state; after that, every change
    // of the tab bar's restorable state restarts the 300 ms save timer.
    if (usesTabs() && tabbedEditor()) {
        const QByteArray tabState = prefs.tabState();
        if (!tabState.isEmpty())
            tabbedEditor()->restoreWithCoder(unarchiveMap(tabState));
        if (TabView* bar = tabbedEditor()->tabView())
            connect(bar, &TabView::restorableStateChanged, this, [this] { m_tabsSaveTimer.start(); });
    }
}

void ProjectDocumentController::windowShouldClose(std::function<void(bool)> done)
{
    // Saved before any document is asked to close, so the prefs still list every tab.
    savePrefsBeforeClosing();
    DocumentWindowController::windowShouldClose(std::move(done));
}

void ProjectDocumentController::closeAllDocuments(std::function<void(bool)> done)
{
    savePrefsBeforeClosing();
    DocumentWindowController::closeAllDocuments(std::move(done));
}

void ProjectDocumentController::savePrefsBeforeClosing()
{
    // The documents close one by one from here on: what comes back from Recent
    // Projects is the tabs as they are now.
    if (m_prefsSavedForClose && (isInCloseSequence() || isClosingWindow()))
        return;
    // Cleared first so that savePrefs' own guard lets this save through, then set so that any
    // later save in the same close sequence returns at once. For example, windowShouldClose saves,
    // and then closeAllDocuments in the same sequence finds the flag set and skips. If the window
    // is no longer closing, the next call saves again.
    m_prefsSavedForClose = false;
    savePrefs();
    m_prefsSavedForClose = true;
}

void ProjectDocumentController::windowWillClose()
{
    savePrefsBeforeClosing();
    // Stops reading and watching folders, so no disk report or pending round reaches a tree whose
    // window is going.
    m_readTimer.stop();
    m_foldersToRead.clear();
    m_watcher.removePaths(m_watcher.directories());
    m_watchedFolders.clear();
    DocumentWindowController::windowWillClose();
    // Removed from the shared controller, so projectForDirectory no longer finds it.
    if (MyDocumentController* controller = MyDocumentController::sharedDocumentController())
        controller->removeProjectDocument(this);
}

bool ProjectDocumentController::eventFilter(QObject* watched, QEvent* event)
{
    // A resize of the column is where a navigator shown before layout gets its height: the stored
    // height is clamped to the column by navigatorHeightForShowing, applied once, and then
    // cleared.
    if (watched == m_leftSplitView && event->type() == QEvent::Resize) {
        // The column has its size now: the navigator takes the height it was given.
        if (m_pendingNavigatorHeight && m_leftSplitView->height() > 0) {
            const int height = *m_pendingNavigatorHeight;
            m_pendingNavigatorHeight.reset();
            applyNavigatorHeight(navigatorHeightForShowing(height, m_leftSplitView->height()));
        }
        keepNavigatorMinimumHeight();
    }
    // On activation, the tree catches up on what it could not follow while away: a full read when
    // the file types changed meanwhile, otherwise only the folders the watcher could not take.
    if (watched == window() && event->type() == QEvent::WindowActivate) {
        // The watcher reports changes as they happen; coming back reads only what it
        // cannot report, or everything after the file types changed.
        if (m_needsItemUpdate) {
            m_needsItemUpdate = false;
            updateDirectory();
        } else if (!m_unwatchedFolders.isEmpty()) {
            readFolders(m_unwatchedFolders);
        }
    }
    return DocumentWindowController::eventFilter(watched, event);
}

void ProjectDocumentController::fileTypesDidChange()
{
    // Hidden types may have changed: the index lists the project again, or keeps the
    // rules for its first listing, which a reader may make on its own thread.
    if (m_fileIndex->isReady())
        m_fileIndex->refresh();
    else
        m_fileIndex->updateRules();
    // The tree is read again now only in the active window; another window sets m_needsItemUpdate
    // and reads when it is next activated.
    if (window() && window()->isActiveWindow()) {
        updateDirectory();
        if (m_outline)
            m_outline->viewport()->update();
    } else {
        m_needsItemUpdate = true;
    }
}

void ProjectDocumentController::synchronizeWindowTitleWithDocumentName()
{
    QWidget* w = window();
    if (!w)
        return;
    QString path = currentDocument() ? currentDocument()->filePath() : QString();
    if (path.isEmpty() && tabbedEditor())
        path = tabbedEditor()->currentPath();
    // The last part of the directory names the window; a directory without one, such as the root
    // "/", uses the whole path.
    const QString folderName = QFileInfo(m_directory).fileName().isEmpty() ? m_directory : QFileInfo(m_directory).fileName();
    if (!path.isEmpty()) {
        // For the project "/work/proj" and the file "/work/proj/src/a.c", the title is "proj —
        // a.c". The " [*]" is Qt's placeholder, shown as an asterisk while the window is modified
        // and removed otherwise.
        QString title = QStringLiteral("%1 \u2014 %2").arg(folderName, QFileInfo(path).fileName());
        if (currentDocument() && currentDocument()->isDocumentEdited())
            title += QStringLiteral(" [*]");
        w->setWindowTitle(title);
        w->setWindowFilePath(path);
    } else {
        w->setWindowTitle(folderName);
        w->setWindowFilePath(m_directory);
    }
    // Marks the window modified only when the current document has unsaved edits.
    w->setWindowModified(currentDocument() && currentDocument()->isDocumentEdited());
    w->setWindowIcon(UtilityFunctions::iconForPath(m_directory));
}

void ProjectDocumentController::documentDidChange(TabbedEditorController* editor)
{
    DocumentWindowController::documentDidChange(editor);
    // The tree follows the editor only without tabs: the current file's row is selected without
    // focus or scrolling. With no document, the editor's current path is used instead.
    if (MyDocument* document = currentDocument()) {
        if (!usesTabs() && !document->filePath().isEmpty())
            selectFileInTree(document->filePath(), false, false);
    } else if (!usesTabs() && tabbedEditor() && !tabbedEditor()->currentPath().isEmpty()) {
        selectFileInTree(tabbedEditor()->currentPath(), false, false);
    }
}

bool ProjectDocumentController::validateAction(const QString& action, QAction* item)
{
    // Close Tab is enabled only in tab mode with at least one tab open.
    if (action == QLatin1String("performCloseTab:"))
        return usesTabs() && numTabs() >= 1;
    return DocumentWindowController::validateAction(action, item);
}

// ---------------------------------------------------------------- saved state

void ProjectDocumentController::savePrefs()
{
    // Once closing, the documents are going: the state saved as it began holds.
    if (m_prefsSavedForClose && (isInCloseSequence() || isClosingWindow()))
        return;
    // A height still waiting for layout is the one saved, since the pane has not taken it yet;
    // otherwise the navigator pane's present height is saved.
    KELFilePrefs& prefs = projectPrefs();
    const bool showing = isShowingCodeNavigator();
    prefs.setIsShowingCodeNavigator(showing);
    if (showing && m_pendingNavigatorHeight)
        prefs.setNavigationSplitSplitterPosition(double(*m_pendingNavigatorHeight));
    else if (showing && m_leftSplitView && m_leftSplitView->count() == 2)
        prefs.setNavigationSplitSplitterPosition(double(m_leftSplitView->widget(1)->height()));
    // In tab mode the tabs are archived into the prefs; without tabs the stored tab state is
    // cleared.
    if (usesTabs() && tabbedEditor()) {
        QVariantMap tabs;
        tabbedEditor()->encodeWithCoder(tabs);
        prefs.setTabState(archiveMap(tabs));
    } else {
        prefs.setTabState(QByteArray());
    }
    KELFilePrefsManager::sharedProjectPrefsManager().saveFilePrefs(prefs);
    saveExpandedItems();
    // The split state is written only once the window has loaded, so a half-built split never
    // overwrites the saved one.
    if (m_splitView && m_windowLoaded)
        kit::UserDefaults::standard().setValue(splitViewAutosaveNameForDirectory(m_directory), m_splitView->saveState());
}

void ProjectDocumentController::saveExpandedItems()
{
    // A direct save cancels any timed save still waiting.
    m_expandedSaveTimer.stop();
    if (!m_outline || !m_windowLoaded)
        return;
    // Folders only, parents before their children.
    QStringList paths;
    for (const DirectoryItem* item : m_outline->expandedItemSet()) {
        if (item->isFolder())
            paths << item->path();
    }
    // Sorting puts a parent before its children, since a path sorts before every longer path it
    // begins: "/p/a" comes before "/p/a/b".
    paths.sort();
    kit::UserDefaults::standard().setValue(expandedItemsDefaultsKey(m_directory), paths);
}

void ProjectDocumentController::restoreExpandedItems()
{
    if (!m_outline)
        return;
    // Older lists hold files too, in row order; only folders are expanded, parents
    // first, a few at a time when there are many.
    QStringList paths = kit::UserDefaults::standard().stringListValue(expandedItemsDefaultsKey(m_directory));
    // The root is taken out, then the list is sorted so expandPaths meets parents before children,
    // and duplicates are dropped.
    paths.removeAll(m_root->path());
    paths.sort();
    paths.removeDuplicates();
    m_outline->expandPaths(paths);
}

void ProjectDocumentController::encodeRestorableState(QVariantMap& state) const
{
    DocumentWindowController::encodeRestorableState(state);
    // Stored as a file URL; restoreWindow accepts only a local file URL of an existing folder.
    state[KELProjectDocumentControllerDirectoryKey] = QUrl::fromLocalFile(m_directory).toString();
    state[KELProjectDocumentControllerUsesTabsKey] = usesTabs();
}

void ProjectDocumentController::restoreState(const QVariantMap& state)
{
    // The tabs come from the project's record (when the window loaded); the
    // selected file of the saved state is shown again.
    kit::WindowController::restoreState(state);
    if (state.contains(KELDocumentWindowControllerSelectedURLKey))
        openAndDisplayDocumentWithURL(QUrl(state.value(KELDocumentWindowControllerSelectedURLKey).toString()));
}

// ---------------------------------------------------------------- tree queries

QList<std::shared_ptr<DocumentContents>> ProjectDocumentController::allDocumentsAndPlaceholders() const
{
    // The window's documents (untitled ones too) and tabs not loaded yet. The other
    // files of the project come from its file index, listed off the main thread.
    QList<std::shared_ptr<DocumentContents>> list;
    // Tracks the window's documents by pointer, so the base list's entries for the same documents
    // are not added twice.
    QSet<const DocumentContents*> known;
    for (MyDocument* document : documents()) {
        known.insert(document);
        // Aliasing constructor over an empty owner: a non-null pointer with no control block, so
        // the list neither deletes nor keeps alive the window's documents.
        list << std::shared_ptr<DocumentContents>(std::shared_ptr<DocumentContents>(), document);
    }
    for (const std::shared_ptr<DocumentContents>& contents : DocumentWindowController::allDocumentsAndPlaceholders()) {
        if (contents && !known.contains(contents.get()))
            list << contents;
    }
    return list;
}

DirectoryItem* ProjectDocumentController::itemForPath(const QString& path)
{
    // The path is first turned into its form under the project folder, then looked up from the
    // root.
    return m_root->itemForPath(pathInTree(path));
}

QString ProjectDocumentController::pathInTree(const QString& path) const
{
    if (path.isEmpty() || m_directory.isEmpty())
        return path;
    // When pathUnderFolder gives nothing, the path is looked up as given.
    const QString under = kit::pathUnderFolder(path, m_directory);
    return under.isEmpty() ? path : under;
}

void ProjectDocumentController::redisplayItemForFileName(const QString& path)
{
    DirectoryItem* item = m_root->itemForPath(path);
    if (!item)
        return;
    // The root is redrawn by repainting the whole viewport instead of through the model.
    if (item == m_root.get()) {
        if (m_outline)
            m_outline->viewport()->update();
        return;
    }
    m_model->redisplayItem(item);
}

void ProjectDocumentController::updateItemsOnPath(const QString& path)
{
    m_root->updateItemsOnPath(path);
    // Paths under the changed one may have moved, so the watched set is worked out again.
    updateWatchedFolders();
}

void ProjectDocumentController::selectFileInTree(const QString& path, bool makeFirstResponder, bool scrollToFile)
{
    DirectoryItem* item = itemForPath(path);
    // Unknown paths and the root itself select nothing.
    if (!item || !m_outline || item == m_root.get())
        return;
    // Ancestors outermost first.
    QList<DirectoryItem*> ancestors;
    // Walks up from the item and prepends each parent, so the list runs outermost first: for
    // /p/a/b/f.c under root /p it is a, then a/b, each expanded before its child.
    for (DirectoryItem* parent = item->parent(); parent && parent != m_root.get(); parent = parent->parent())
        ancestors.prepend(parent);
    for (DirectoryItem* ancestor : std::as_const(ancestors))
        m_outline->expand(m_model->indexForItem(ancestor));
    m_outline->selectItem(item);
    if (makeFirstResponder)
        m_outline->setFocus(Qt::OtherFocusReason);
    if (scrollToFile)
        m_outline->scrollTo(m_model->indexForItem(item));
}

void ProjectDocumentController::setNeedsDirectoryUpdate(bool needed)
{
    // Stopping first makes a repeated request restart the timer and a false request cancel a
    // pending update.
    m_directoryUpdateTimer.stop();
    if (needed)
        m_directoryUpdateTimer.start();
}

void ProjectDocumentController::updateDirectory()
{
    m_directoryUpdateTimer.stop();
    // The root and every expanded row are read again; collapsed folders wait until they are
    // opened.
    QSet<QString> folders{m_root->path()};
    if (m_outline) {
        for (const DirectoryItem* item : m_outline->expandedItemSet())
            folders.insert(item->path());
    }
    readFolders(folders);
}

QStringList ProjectDocumentController::watchedFolders() const
{
    return m_watcher.directories();
}

void ProjectDocumentController::watchFolder(const QString& path)
{
    // Paths that are already watched are left alone.
    if (m_watchedFolders.contains(path))
        return;
    // When the watcher refuses a path that is still a folder, the folder is kept in
    // m_unwatchedFolders and read again whenever the window is activated; a path that is not a
    // folder is dropped.
    if (m_watcher.addPath(path)) {
        m_watchedFolders.insert(path);
        m_unwatchedFolders.remove(path);
    } else if (QFileInfo(path).isDir()) {
        m_unwatchedFolders.insert(path);
    }
}

void ProjectDocumentController::unwatchFolder(const QString& path)
{
    m_unwatchedFolders.remove(path);
    // The watcher is told only about paths it actually took.
    if (m_watchedFolders.remove(path))
        m_watcher.removePath(path);
}

void ProjectDocumentController::updateWatchedFolders()
{
    // After paths changed (a rename, a move): the watched folders are the root and
    // the expanded folders under their present paths.
    QSet<QString> wanted{m_root->path()};
    if (m_outline) {
        for (const DirectoryItem* item : m_outline->expandedItemSet()) {
            if (item->isFolder())
                wanted.insert(item->path());
        }
    }
    // Copied because unwatchFolder removes entries from m_watchedFolders during the loop.
    const QSet<QString> watched = m_watchedFolders;
    for (const QString& path : watched) {
        if (!wanted.contains(path))
            unwatchFolder(path);
    }
    // Folders no longer wanted also leave the list that is read on activation.
    for (auto it = m_unwatchedFolders.begin(); it != m_unwatchedFolders.end();) {
        if (!wanted.contains(*it))
            it = m_unwatchedFolders.erase(it);
        else
            ++it;
    }
    // Adding comes last, and watchFolder skips paths already watched, so only new ones reach the
    // watcher.
    for (const QString& path : std::as_const(wanted))
        watchFolder(path);
}

void ProjectDocumentController::folderChangedOnDisk(const QString& path)
{
    // Reports are gathered in a set, so a folder reported many times in a burst is read once.
    m_changedFolders.insert(path);
    m_diskChangeTimer.start();
}

void ProjectDocumentController::refreshChangedFolders()
{
    // The set is emptied as it is handed over, so reports arriving during the read start a new
    // batch.
    readFolders(std::exchange(m_changedFolders, {}));
}

void ProjectDocumentController::readFolders(const QSet<QString>& paths)
{
    // Joins any folders still waiting from an earlier round, then starts reading at once.
    m_foldersToRead.unite(paths);
    readPendingFolders();
}

void ProjectDocumentController::readPendingFolders()
{
    // Each round reads folders until 20 ms have passed. The time is checked before each folder, so
    // every round reads at least one, however slow. With 50 folders of about a millisecond each,
    // the work spreads over three rounds.
    QElapsedTimer clock;
    clock.start();
    // Parents before their children: a folder that went away takes its children along.
    QStringList order(m_foldersToRead.begin(), m_foldersToRead.end());
    order.sort();
    for (const QString& path : std::as_const(order)) {
        if (clock.elapsed() >= kReadRoundMilliseconds)
            break;
        m_foldersToRead.remove(path);
        readFolder(path);
    }
    if (!m_foldersToRead.isEmpty())
        m_readTimer.start();
}

void ProjectDocumentController::readFolder(const QString& path)
{
    // The root is matched by its path first; any other folder is found through it.
    DirectoryItem* item = m_root->path() == path ? m_root.get() : m_root->itemForPath(path);
    if (item)
        item->updateContainedItems();
    // A folder that went away is dropped by its parent's listing.
    if (!QFileInfo::exists(path)) {
        // The parent is found from the path's directory part: for "/p/a/b" it is "/p/a".
        // Unwatching also drops the path from the list that is read on activation.
        if (DirectoryItem* parent = m_root->itemForPath(QFileInfo(path).absolutePath()))
            parent->updateContainedItems();
        unwatchFolder(path);
    }
}

void ProjectDocumentController::folderListedInTree(DirectoryItem* item)
{
    // What a link shows (opened in the tree by hand) is no part of the index.
    if (item->isBehindLink())
        return;
    // Each child becomes an entry of name, folder and link; a link to a folder counts as a link
    // and is not listed as a folder.
    ProjectFileIndex::Listing listing;
    listing.reserve(item->childCount());
    for (int i = 0; i < item->childCount(); ++i) {
        const DirectoryItem* child = item->childAt(i);
        listing.append(ProjectFileIndex::Entry{child->itemName(), child->isFolder() && !child->isLink(), child->isLink()});
    }
    // The listing is keyed by the folder's path.
    m_fileIndex->folderListed(item->path(), listing);
}

// ---------------------------------------------------------------- showing files

void ProjectDocumentController::showItemAtPath(const QString& path)
{
    // Mode 1, as when the user opens an item: a folder is expanded and a file gets the keyboard.
    if (DirectoryItem* item = itemForPath(path))
        showItem(item, 1);
}

void ProjectDocumentController::openAndDisplayDocumentWithURL(const QUrl& url)
{
    // Any spelling of the file's path (a project opened through a link, a tab saved with
    // the file's real path) finds its row.
    DirectoryItem* item = url.isLocalFile() ? itemForPath(url.toLocalFile()) : nullptr;
    if (!item) {
        // A file of the window that the tree does not list (a hidden type) still opens.
        if (url.isLocalFile() && !kit::pathUnderFolder(url.toLocalFile(), m_directory).isEmpty())
            DocumentWindowController::openAndDisplayDocumentWithURL(url);
        return;
    }
    // A binary-typed file found this way is shown with mode 2, which skips the type checks and
    // opens it as text; any other file uses mode 0.
    const bool binary = KELFileTypeManager::sharedInstance().typeNameForPath(item->path()) == KELBinaryTypeName;
    showItem(item, binary ? 2 : 0);
}

void ProjectDocumentController::outlineViewShowItem(ProjectOutlineView*, DirectoryItem* item, int mode)
{
    // Files shown from the tree are read on a worker.
    showItem(item, mode, true);
}

// Modes as used here: 1 is an opening by the user, which expands folders, opens PDFs and binary
// files, and moves the keyboard; 2 skips the type checks and opens the file as text; 0 shows a
// text file or an image without taking the keyboard. inBackground reads the file on a worker.
void ProjectDocumentController::showItem(DirectoryItem* item, int mode, bool inBackground)
{
    if (!item)
        return;
    // A folder has no document: it is only expanded, and only when the user opens it.
    if (item->isFolder()) {
        if (mode == 1 && m_outline)
            m_outline->expandItem(item);
        return;
    }
    const QString path = item->path();
    MyDocument* open = item->documentIfExists();
    // An open file of an extension that is no text type's was opened as text: its tab
    // comes forward, as an edited file's does.
    if (open && (open->isDocumentEdited() || KELFileTypeManager::sharedInstance().typeNameForPath(path) == KELBinaryTypeName)) {
        // Such a document is shown from memory, after any earlier file still being read.
        showInTurn(open, mode, true);
        return;
    }
    if (mode != 2) {
        const QString type = KELFileTypeManager::sharedInstance().typeNameForPath(path);
        // A PDF is opened only when the user opens it, through the document controller, and is not
        // shown in this window's editor here. Errors the user cancelled raise no alert.
        if (type == KELPDFTypeName) {
            if (mode == 1) {
                if (MyDocumentController* controller = MyDocumentController::sharedDocumentController()) {
                    kit::Error error;
                    if (!controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(path), true, &error) && error
                        && !error.isUserCancelled())
                        kit::Alert::presentError(error, window());
                }
            }
            return;
        }
        if (type == KELImageTypeName) {
            // Images go to the tabbed editor; without one, nothing is shown.
            if (tabbedEditor())
                tabbedEditor()->showImageWithPath(path);
            return;
        }
        if (type == KELBinaryTypeName) {
            if (mode != 1)
                return;
            auto& defaults = kit::UserDefaults::standard();
            const QString extension = KELFileTypeManager::pathExtension(path);
            // The explanation is shown only once: the default is set before the alert runs. It
            // appears only for an extension no file type recognizes, and an empty extension counts
            // as none.
            if (!defaults.boolValue(KELOpenFileExternallyAlertKey)
                && !KELFileTypeManager::sharedInstance().isRecognizedExtension(extension.isEmpty() ? std::optional<QString>() : std::optional<QString>(extension))) {
                defaults.setValue(KELOpenFileExternallyAlertKey, true);
                const QString app = QCoreApplication::applicationName();
                kit::Alert alert;
                alert.setWindow(window());
                alert.setMessageText(QStringLiteral("Open Externally"));
                alert.setInformativeText(
                    QStringLiteral("The document \"%1\" will open in an external application because its file extension%2 is not "
                                   "recognized. If this is a text file that you would like to open in %3, you can customize the "
                                   "file extensions listed in the File Types section of %4's Preferences.")
                        .arg(QFileInfo(path).fileName(), extension.isEmpty() ? QString() : QStringLiteral(" \"%1\"").arg(extension), app, app));
                alert.addButton(QStringLiteral("OK"));
                alert.runModal();
            }
            ProjectServices& services = ProjectServices::shared();
            // Opening in another application comes first; only if that hook is missing or fails is
            // the file revealed in the file manager, and only if that hook is set.
            if (!(services.openExternally && services.openExternally(path)) && services.revealInFileManager)
                services.revealInFileManager(path);
            return;
        }
    }
    MyDocumentController* controller = MyDocumentController::sharedDocumentController();
    if (!controller)
        return;
    // In the foreground the file is read here and the document is shown in turn; a failed read
    // raises an alert unless the user cancelled it.
    if (!inBackground) {
        kit::Error error;
        MyDocument* document = controller->openTextDocumentWithContentsOfURL(QUrl::fromLocalFile(path), false, &error);
        if (!document) {
            if (error && !error.isUserCancelled())
                kit::Alert::presentError(error, window());
            return;
        }
        showInTurn(document, mode, true);
        return;
    }
    // The file is read on a worker, so a large page does not hold up the window; an
    // open file answers at once.
    auto shown = std::make_shared<FileBeingShown>();
    shown->mode = mode;
    m_filesBeingShown.append(shown);
    QPointer<ProjectDocumentController> self(this);
    controller->openTextDocumentWithContentsOfURL(QUrl::fromLocalFile(path), false,
        [self, shown](MyDocument* document, const kit::Error& error) {
            if (!self || self->isClosingWindow()) {
                // The window closed during the read: the file it asked for goes too.
                if (document && !document->windowController())
                    document->close();
                return;
            }
            // Marked ready even on failure, so a failed read does not hold up the files behind it;
            // a null document is skipped when the queue is emptied.
            shown->document = document;
            shown->ready = true;
            if (!document && error && !error.isUserCancelled())
                kit::Alert::presentError(error, self->window());
            // The alert ran its own event loop: the window may have gone meanwhile.
            if (self && !self->isClosingWindow())
                self->showReadFiles();
        });
}

void ProjectDocumentController::showInTurn(MyDocument* document, int mode, bool loadViews)
{
    // After any file asked for before it that is still being read.
    auto shown = std::make_shared<FileBeingShown>();
    shown->mode = mode;
    shown->ready = true;
    // loadViews asks showDocumentOfItem to load the document's view objects before making it
    // current.
    shown->loadViews = loadViews;
    shown->document = document;
    m_filesBeingShown.append(shown);
    showReadFiles();
}

void ProjectDocumentController::showReadFiles()
{
    // Shows entries from the front until one is still being read; documents closed meanwhile are
    // skipped.
    while (!m_filesBeingShown.isEmpty() && m_filesBeingShown.constFirst()->ready) {
        const std::shared_ptr<FileBeingShown> shown = m_filesBeingShown.takeFirst();
        if (shown->document && !shown->document->documentClosed())
            showDocumentOfItem(shown->document, shown->mode, shown->loadViews);
    }
}

void ProjectDocumentController::showDocumentOfItem(MyDocument* document, int mode, bool loadViews)
{
    if (loadViews)
        document->loadViewObjects();
    setCurrentDocument(document);
    // Opened by the user (a double click, Return): what is typed next goes into the text.
    if (mode == 1)
        giveKeyboardToDocument(document);
}

void ProjectDocumentController::giveKeyboardToDocument(MyDocument* document)
{
    // The text view is held by a QPointer, so the delayed focus below does nothing if the view is
    // deleted first.
    QPointer<QWidget> view = document ? static_cast<QWidget*>(document->textView()) : nullptr;
    if (!view)
        return;
    view->setFocus(Qt::OtherFocusReason);
    // Once the tree has finished with the click that opened the file.
    QTimer::singleShot(0, view, [view] {
        if (view && view->isVisible())
            view->setFocus(Qt::OtherFocusReason);
    });
}

void ProjectDocumentController::updateCurrentDocument(bool openBinary)
{
    if (!m_outline)
        return;
    // openBinary means an opening by the user (mode 1); otherwise files are only shown (mode 0).
    const int mode = openBinary ? 1 : 0;
    if (usesTabs()) {
        // With tabs, every selected row is shown; without tabs, only the current selected item is.
        for (DirectoryItem* item : m_outline->selectedItems())
            showItem(item, mode, true);
        return;
    }
    if (DirectoryItem* item = m_outline->selectedItem())
        showItem(item, mode, true);
}

void ProjectDocumentController::outlineViewSelectionDidChange()
{
    // The selection drives the editor only without tabs, and only when exactly one row is
    // selected; a multiple selection changes nothing.
    if (!m_outline || usesTabs() || !m_outline->selectionModel())
        return;
    if (m_outline->selectionModel()->selectedRows().size() == 1)
        updateCurrentDocument(false);
}

void ProjectDocumentController::alertOK(const QString& title, const QString& message)
{
    kit::Alert alert;
    // Over the project's window, whatever is in front when the rename ends.
    alert.setWindow(window());
    alert.setMessageText(title);
    alert.setInformativeText(message);
    alert.addButton(QStringLiteral("OK"));
    alert.runModal();
}

void ProjectDocumentController::renameItem(DirectoryItem* item, const QString& name)
{
    if (!item)
        return;
    // The parent's path is taken before the rename, since the item may be replaced while it is
    // renamed.
    const QString parentPath = item->parent() ? item->parent()->path() : QString();
    const int result = item->setName(name);
    // Each failure gets its own alert; a successful rename and any other result show none.
    switch (result) {
    case DirectoryItem::RenameNameExists:
        alertOK(QStringLiteral("File Name Exists"), QStringLiteral("A file already exists with the specified file name."));
        break;
    case DirectoryItem::RenameFailed:
        alertOK(QStringLiteral("Rename Error"), QStringLiteral("There was an error renaming the file."));
        break;
    case DirectoryItem::RenameEmptyName:
        alertOK(QStringLiteral("Rename Error"), QStringLiteral("The file must be given a name."));
        break;
    default:
        break;
    }
    // The node may have been replaced by a refresh: find it again by path.
    if (!parentPath.isEmpty()) {
        QString newName = name;
        // The new path is built with each '/' of the typed name turned into ':', so in parent "/p"
        // the name "a/b" gives "/p/a:b". Only a RenameDone result gives a path, and an item
        // without a parent selects nothing.
        newName.replace(QLatin1Char('/'), QLatin1Char(':'));
        const QString path = result == DirectoryItem::RenameDone ? parentPath + QLatin1Char('/') + newName : QString();
        if (!path.isEmpty()) {
            // The row moves to its place under the new name.
            updateItemsOnPath(path);
            selectFileInTree(path, false, true);
        }
    }
}

// ---------------------------------------------------------------- navigator

bool ProjectDocumentController::isShowingCodeNavigator() const
{
    // Counts as showing only with two panes and no animation running; while a hide animation runs,
    // the pane is still there but this is already false.
    return m_leftSplitView && m_leftSplitView->count() == 2 && !m_leftSplitView->isAnimating();
}

int ProjectDocumentController::navigatorHeightForShowing(std::optional<double> stored, int columnHeight)
{
    // No stored height gives 150, a height above the column is cut to the column, and anything
    // below 50 becomes 100. Stored 600 in a 400 column gives 400, stored 30 gives 100, and none in
    // a 120 column gives 120.
    double h = stored.value_or(150.0);
    if (h > columnHeight)
        h = columnHeight;
    if (h < 50.0)
        h = 100.0;
    return int(h);
}

int ProjectDocumentController::constrainMainSplitPosition(int proposed, int totalWidth)
{
    // Too little room for the editor snaps the divider to the far right, giving the editor no
    // width; a tree narrower than 50 collapses to 0. In a 1000 wide split, 900 becomes 1000, 30
    // becomes 0, and 300 stays.
    if (totalWidth - proposed < 150)
        return totalWidth;
    if (proposed < 50)
        return 0;
    return proposed;
}

void ProjectDocumentController::showCodeNavigator(bool show, bool animate)
{
    // Nothing is done without the column or when the navigator is already in the asked state.
    if (!m_leftSplitView || show == isShowingCodeNavigator())
        return;
    // The button follows the asked state even when no navigator can be made.
    if (m_codeNavigatorButton)
        m_codeNavigatorButton->setChecked(show);
    QWidget* navigator = createCodeNavigator();
    if (!navigator)
        return;
    KELSplitView* left = m_leftSplitView;
    const int width = left->width();
    const int height = left->height();
    KELFilePrefs& prefs = projectPrefs();
    QList<QRect> targets;
    // Any height still pending from an earlier show is dropped, so it cannot be applied after this
    // call.
    m_pendingNavigatorHeight.reset();
    if (show) {
        left->addWidget(navigator);
        navigator->show();
        // Not laid out yet (a window being restored): the heights are set once the
        // column has its size, so the tree keeps its room.
        if (!window() || !window()->isVisible() || height <= 0) {
            const std::optional<double> stored = prefs.navigationSplitViewSplitterPosition();
            // The raw stored value is kept; eventFilter clamps it with navigatorHeightForShowing
            // once the column has a height.
            m_pendingNavigatorHeight = int(stored.value_or(150.0));
            return;
        }
        const int h = navigatorHeightForShowing(prefs.navigationSplitViewSplitterPosition(), height);
        // The navigator starts at zero height, and the targets give the tree the rest: for a 400
        // column, a handle of 1 and h of 150, the tree goes to 249 and the navigator to 150,
        // starting at 250.
        left->setSizes({height, 0});
        targets = {QRect(0, 0, width, qMax(0, height - h - left->handleWidth())), QRect(0, height - h, width, h)};
    } else {
        // Before hiding, the navigator's height is stored and the prefs are saved, so the next
        // show opens it at the same height.
        if (left->count() == 2)
            prefs.setNavigationSplitSplitterPosition(double(left->widget(1)->height()));
        prefs.setIsShowingCodeNavigator(false);
        KELFilePrefsManager::sharedProjectPrefsManager().saveFilePrefs(prefs);
        targets = {QRect(0, 0, width, height), QRect(0, height, width, 0)};
    }
    QPointer<QWidget> pane(navigator);
    QPointer<KELSplitView> split(left);
    // Once hidden, the navigator is taken out of the split, which brings the count back to one.
    auto finish = [show, pane, split] {
        if (!show && pane && split) {
            pane->hide();
            pane->setParent(nullptr);
        }
    };
    // Animates only in a visible window; otherwise the sizes are set straight away and finish runs
    // at once.
    if (animate && window() && window()->isVisible()) {
        auto* animation = new KELSplitViewAnimation(left, targets, this);
        // The animation is deleted after finish runs.
        connect(animation, &QAbstractAnimation::finished, this, [finish, animation] {
            finish();
            animation->deleteLater();
        });
        animation->startAnimation();
    } else {
        left->setSizes({targets.at(0).height(), targets.at(1).height()});
        finish();
    }
}

void ProjectDocumentController::applyNavigatorHeight(int height)
{
    KELSplitView* left = m_leftSplitView;
    if (!left || left->count() != 2)
        return;
    const int total = left->height();
    // The tree gets what is left after the navigator and the handle: total 400, height 150 and
    // handle 1 give 249 and 150.
    left->setSizes({qMax(0, total - height - left->handleWidth()), height});
}

void ProjectDocumentController::keepNavigatorMinimumHeight()
{
    // The navigator pane stays at least 22 points tall; the tree gives up the room.
    KELSplitView* left = m_leftSplitView;
    // Skipped while no navigator is shown, during an animation, while a height waits for layout,
    // or before the column has a height.
    if (!left || left->count() != 2 || left->isAnimating() || m_pendingNavigatorHeight || left->height() <= 0)
        return;
    const QList<int> sizes = left->sizes();
    if (sizes.value(1) >= MinimumNavigatorHeight)
        return;
    const int total = sizes.value(0) + sizes.value(1);
    // For sizes 390 and 10, the total of 400 is split into 400 minus the minimum and the minimum
    // itself.
    left->setSizes({qMax(0, total - MinimumNavigatorHeight), MinimumNavigatorHeight});
}

