/*
 * Runs one document window that holds several MyDocument objects, shown as tabs in a
 * TabbedEditorController or, without tabs, one at a time. Documents arrive through addDocument and
 * setCurrentDocument, and the tabbed editor reports selection changes back through
 * documentDidChange. Both paths end in announceCurrentDocument, which syncs the base window
 * controller, the title, action validation and a notification. Closing the window walks the
 * documents one at a time: canFirstDocumentClose asks the first document, and each agreed close
 * loops back until none remain; only then does closeWindowNow close the window. When the last
 * document leaves for any other reason, the window fades out and closes itself.
 */
#include "document/DocumentWindowController.h"

#include <QMenu>

#include "support/DefaultsKeys.h"
#include "document/MyDocument.h"
#include "document/MyDocumentCommands.h"
#include "document/MyDocumentController.h"
#include "document/MyDocumentPlaceholder.h"
#include "document/DocumentWindowToolbar.h"
#include "document/StandaloneDocumentController.h"
#include "document/TabView.h"
#include "kit/ActionRouter.h"
#include "kit/KeyboardPanes.h"
#include "support/Notifications.h"
#include "kit/Log.h"
#include "kit/NotificationCenter.h"
#include "kit/Timers.h"
#include "kit/UndoManager.h"
#include "kit/UserDefaults.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QMainWindow>
#include <QShortcut>
#include <QToolBar>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {
// Length of the window fade in milliseconds, shared by every window; zero or less skips the
// fade-out animation and closes on the next turn instead.
int g_fadeDuration = 400;

// Function-local static, so every window controller shares one factory; it stays empty until
// setCodeNavigatorFactory is called, and then no navigator is made.
DocumentWindowController::NavigatorFactory& navigatorFactory()
{
    static DocumentWindowController::NavigatorFactory factory;
    return factory;
}

// Shared by all windows like the navigator factory; when empty, loadWindow gives the main window
// no menu bar of its own.
DocumentWindowController::MenuBarFactory& menuBarFactory()
{
    static DocumentWindowController::MenuBarFactory factory;
    return factory;
}

} // namespace

// The tab choice is fixed for the life of the controller: numTabs, the tab actions and
// allDocumentsAndPlaceholders all read m_usesTabs.
DocumentWindowController::DocumentWindowController(bool usesTabs, QObject* parent)
    : kit::WindowController(nullptr, parent), m_usesTabs(usesTabs)
{
    // The window closes its documents itself, one by one with their questions.
    setShouldCloseDocument(false);
    // The window's own undo manager is used only while no document is current; see
    // windowUndoManager.
    setOwnsItself(true);
    m_windowUndoManager = new kit::UndoManager(this);
    registerActions();
    // The preferences announce a changed colour or file type twice: the colouring
    // engine takes the first, the windows re-colour on the second.
    kit::NotificationCenter::defaultCenter().addObserver(KELColoringSettingsChangedSecondNotification, nullptr,
        [this](const kit::Notification&) { colorCurrentDocument(); }, this);
}

// Re-colours only the current document; hidden tabs are coloured when setCurrentDocument shows
// them.
void DocumentWindowController::colorCurrentDocument()
{
    if (m_currentDocument && m_currentDocument->commands())
        m_currentDocument->commands()->colorViewableTags();
}

// The navigator is not necessarily a child of the window, so it is deleted here; the delegate is
// cleared so the tabbed editor cannot call back into a destroyed controller.
DocumentWindowController::~DocumentWindowController()
{
    delete m_navigator.data();
    if (m_tabbedEditor)
        m_tabbedEditor->setDelegate(nullptr);
}

bool DocumentWindowController::shouldUseTabs()
{
    return kit::UserDefaults::standard().boolValue(KELUseTabbedInterfaceInStandaloneDocumentsKey);
}

// Answers 0 for a window without tabs, even though its editor exists, so the tab actions stay
// disabled.
qsizetype DocumentWindowController::numTabs() const
{
    return m_usesTabs && m_tabbedEditor ? m_tabbedEditor->numTabs() : 0;
}

// m_documents holds QPointers: documents destroyed elsewhere become null and are skipped here, so
// callers get only live documents.
QList<MyDocument*> DocumentWindowController::documents() const
{
    QList<MyDocument*> list;
    for (const QPointer<MyDocument>& document : m_documents) {
        if (document)
            list << document.data();
    }
    return list;
}

// ---------------------------------------------------------------- window

QMainWindow* DocumentWindowController::mainWindow() const
{
    // Null until loadWindow has run, or if the window is not a QMainWindow.
    return qobject_cast<QMainWindow*>(window());
}

// Idempotent: a second call finds the window and returns. The editor view and tabbed editor are
// created before setWindow, so windowDidLoad can already show the current document.
void DocumentWindowController::loadWindow()
{
    if (window())
        return;
    installTabbedEditorHooks();
    auto* main = new QMainWindow;
    // Closing only hides the window; it stays owned by this controller, which closes its documents
    // in windowWillClose.
    main->setAttribute(Qt::WA_DeleteOnClose, false);
    main->resize(900, 700);
    if (menuBarFactory())
        main->setMenuBar(menuBarFactory()(main));
    auto* editorView = new TabbedEditorView;
    m_editorArea = editorView;
    m_tabbedEditor = new TabbedEditorController(this);
    m_tabbedEditor->setTabbedEditorView(editorView);
    m_tabbedEditor->setDelegate(this);
    main->setCentralWidget(makeCentralView(editorView));
    kit::ActionRouter::shared().setWindowResponder(main, this);
    setWindow(main);
}

// A document made current before the window existed is shown again now that the editor is in
// place.
void DocumentWindowController::windowDidLoad()
{
    if (m_currentDocument)
        setCurrentDocument(m_currentDocument);
    if (!m_usesTabs && m_tabbedEditor)
        m_tabbedEditor->hideTabs();
    buildToolbar();
    // F6 and Shift+F6 go round the panes, as on every desktop.
    kit::followInputDevice();
    if (QWidget* w = window()) {
        auto* next = new QShortcut(QKeySequence(Qt::Key_F6), w);
        auto* previous = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F6), w);
        connect(next, &QShortcut::activated, this, [this] { kit::focusNextPane(keyboardPanes(), false); });
        connect(previous, &QShortcut::activated, this, [this] { kit::focusNextPane(keyboardPanes(), true); });
    }
}

// Builds the F6 cycle in screen order: the navigator's list and filter (only while the navigator
// is visible), the tab strip, the current text view, and then the first visible web view in the
// editor area. The web view is found by class name. Panes that do not exist are left out, so the
// cycle shrinks rather than stopping on a hidden widget.
QList<QWidget*> DocumentWindowController::keyboardPanes() const
{
    QList<QWidget*> panes;
    if (m_navigator && m_navigator->isVisible()) {
        if (auto* list = m_navigator->findChild<QAbstractItemView*>())
            panes << list;
        if (auto* filter = m_navigator->findChild<QLineEdit*>())
            panes << filter;
    }
    if (m_editorArea) {
        if (auto* tabs = m_editorArea->findChild<TabView*>())
            panes << tabs;
    }
    if (m_currentDocument && m_currentDocument->existingTextView())
        panes << m_currentDocument->existingTextView();
    // The live preview beside the text (the web view of the document shown).
    if (m_editorArea) {
        for (QWidget* w : m_editorArea->findChildren<QWidget*>()) {
            if (w->inherits("QWebEngineView") && w->isVisible()) {
                panes << w;
                break;
            }
        }
    }
    return panes;
}

void DocumentWindowController::toggleCodeNavigator()
{
    showCodeNavigatorForCommand(!isShowingCodeNavigator());
}

// Focus is checked before the navigator changes, because hiding it would move focus away and make
// its earlier holder impossible to tell.
void DocumentWindowController::showCodeNavigatorForCommand(bool show)
{
    QWidget* focus = QApplication::focusWidget();
    const bool navigatorHadKeyboard = m_navigator && focus && m_navigator->isAncestorOf(focus);
    showCodeNavigator(show, true);
    // Shown from the keyboard, the navigator takes it; hidden, it gives it back to the text.
    if (show && m_navigator && kit::lastInputWasKeyboard()) {
        if (auto* list = m_navigator->findChild<QAbstractItemView*>())
            list->setFocus(Qt::OtherFocusReason);
    } else if (!show && navigatorHadKeyboard && m_currentDocument && m_currentDocument->existingTextView()) {
        m_currentDocument->existingTextView()->setFocus(Qt::OtherFocusReason);
    }
}

// The hooks and the new-window maker are static on TabbedEditorController and TabView, so they are
// installed once for all windows, the first time any window loads.
void DocumentWindowController::installTabbedEditorHooks()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    TabbedEditorDocumentHooks hooks;
    hooks.editView = [](MyDocument* document) { return document ? document->currentEditView() : nullptr; };
    hooks.willHide = [](MyDocument* document) {
        if (!document)
            return;
        document->updateVisibleTextRange();
        // An Edit Tag panel belongs to the text that goes out of sight.
        if (KELHTMLView* view = document->existingTextView())
            view->endSheet();
    };
    // focus is false when a tab is shown without the user choosing it, so keyboard focus stays
    // where it was.
    hooks.didShow = [](MyDocument* document, bool focus) {
        if (!document)
            return;
        if (focus && document->existingTextView())
            document->existingTextView()->setFocus(Qt::OtherFocusReason);
        // The editor has its size only once the window has laid it out.
        QPointer<MyDocument> shown(document);
        // The QPointer guards against the document being destroyed before the next turn.
        kit::performOnNextTurn(document, [shown] {
            if (shown)
                shown->scrollToVisibleTextRange();
        });
    };
    TabbedEditorController::setDocumentHooks(hooks);
    // A tab dragged out of its window becomes a new standalone window, with tabs, holding that one
    // document.
    TabView::setNewWindowMaker([](MyDocument* document) -> QWidget* {
        if (!document)
            return nullptr;
        auto* controller = new StandaloneDocumentController(true);
        controller->loadWindow();
        controller->addDocument(document);
        controller->setCurrentDocument(document);
        return controller->window();
    });
}

// One provider for all windows, stored in a function-local static; it is empty until
// setQuickInsertMenuProvider is called.
std::function<QMenu*()>& DocumentWindowController::quickInsertMenuProvider()
{
    static std::function<QMenu*()> provider;
    return provider;
}

void DocumentWindowController::setQuickInsertMenuProvider(std::function<QMenu*()> provider)
{
    quickInsertMenuProvider() = std::move(provider);
}

QStringList DocumentWindowController::defaultToolbarItemIdentifiers()
{
    return DocumentWindowToolbar::defaultItemIdentifiers();
}

QStringList DocumentWindowController::allowedToolbarItemIdentifiers()
{
    return DocumentWindowToolbar::allowedItemIdentifiers();
}

// Runs once per window: later calls find m_windowToolbar and return.
void DocumentWindowController::buildToolbar()
{
    QMainWindow* main = mainWindow();
    if (!main || m_windowToolbar)
        return;
    // Standalone and project windows keep their own toolbar configuration.
    m_windowToolbar = new DocumentWindowToolbar(QStringLiteral("KELHTMLBar") + QString::fromLatin1(metaObject()->className()), main);
    m_toolbar = m_windowToolbar->toolBar();
}

// While a document is current its undo stack is used, and the window's own stack is emptied so
// stale window-level actions cannot be undone later.
kit::UndoManager* DocumentWindowController::windowUndoManager()
{
    if (m_currentDocument) {
        m_windowUndoManager->removeAllActions();
        return m_currentDocument->undoManager();
    }
    return m_windowUndoManager;
}

// ---------------------------------------------------------------- documents

void DocumentWindowController::setDocument(kit::Document*)
{
    // The guard stops re-entry: the base setDocument and addWindowController may call back into
    // setDocument while it runs.
    if (m_settingDocument)
        return;
    m_settingDocument = true;
    kit::WindowController::setDocument(m_currentDocument.data());
    // The base keeps one document per window; this window holds several.
    for (MyDocument* document : documents())
        document->addWindowController(this);
    m_settingDocument = false;
}

// announced is compared after showDocument. If the editor already reported the change through
// documentDidChange, for example raising the count from 3 to 4, the document is not announced a
// second time. A null document is still announced, which clears the title and the base document.
void DocumentWindowController::setCurrentDocument(MyDocument* document)
{
    m_currentDocument = document;
    const int announced = m_documentDidChangeCount;
    if (document) {
        addDocument(document);
        document->setWindowController(this, true);
        setDocument(nullptr);
        loadWindow();
        colorCurrentDocument();
        m_tabbedEditor->showDocument(document);
    }
    if (announced == m_documentDidChangeCount)
        announceCurrentDocument();
    // Every way a document reaches the screen (an open from any command, the project
    // tree, a restored window, a tab chosen) ends here: how its file was read is told
    // now, once.
    if (document)
        document->showReadingNotice();
}

// A document lives in one window only: it is first taken out of any other window's list and tabs.
void DocumentWindowController::addDocument(MyDocument* document)
{
    if (!document)
        return;
    DocumentWindowController* other = document->windowController();
    if (other && other != this)
        other->removeDocument(document);
    if (m_fade && !m_fadingIn) {
        // A document arrived while the window was fading away: it stays.
        m_fade->stop();
        if (window())
            window()->setWindowOpacity(1.0);
    }
    for (const QPointer<MyDocument>& known : std::as_const(m_documents)) {
        if (known == document)
            return;
    }
    // No duplicates reach m_documents, because of the loop above, so removeDocument finds at most
    // one entry.
    m_documents << document;
    document->setWindowController(this, false);
    // Tabs find their documents among the documents of their window.
    document->addWindowController(this);
}

// Does nothing for a document this window does not hold. When the removed document was current,
// the editor's newly selected tab takes its place, else the first remaining document. When none
// remain, the window fades out and closes, unless it is already closing or closesWithLastDocument
// says otherwise.
void DocumentWindowController::removeDocument(MyDocument* document)
{
    qsizetype index = -1;
    for (qsizetype i = 0; i < m_documents.size(); ++i) {
        if (m_documents.at(i) == document)
            index = i;
    }
    if (index < 0)
        return;
    // The tab goes first; the editor then shows the tab selected in its place.
    if (m_tabbedEditor)
        m_tabbedEditor->closeDocument(document);
    m_documents.removeAt(index);
    document->removeWindowController(this);
    if (document == m_currentDocument) {
        MyDocument* shown = m_tabbedEditor ? m_tabbedEditor->currentDocument() : nullptr;
        m_currentDocument = shown != document ? shown : nullptr;
        if (!m_currentDocument && !documents().isEmpty())
            setCurrentDocument(documents().constFirst());
        else
            announceCurrentDocument();
    }
    if (documents().isEmpty()) {
        m_currentDocument = nullptr;
        setDocument(nullptr);
        if (!m_closing && !m_windowClosing && closesWithLastDocument())
            animateFadeOut();
    }
}

// Used while the close sequence runs: no tab handling, no new current document and no fade,
// because canFirstDocumentClose picks the next document itself. The loop runs backwards so
// removeAt does not shift entries not yet visited, and it also drops pointers to destroyed
// documents.
void DocumentWindowController::removeDocumentForHardClose(MyDocument* document)
{
    for (qsizetype i = m_documents.size() - 1; i >= 0; --i) {
        if (m_documents.at(i) == document || !m_documents.at(i))
            m_documents.removeAt(i);
    }
    if (document == m_currentDocument)
        m_currentDocument = nullptr;
}

// The count lets setCurrentDocument tell whether this announcement has already happened during its
// own showDocument call.
void DocumentWindowController::documentDidChange(TabbedEditorController* editor)
{
    ++m_documentDidChangeCount;
    if (editor && editor->currentDocument() != m_currentDocument)
        m_currentDocument = editor->currentDocument();
    announceCurrentDocument();
}

// A document that became current through the editor, such as a tab dropped in from another window,
// is added to the list here if it is missing.
void DocumentWindowController::announceCurrentDocument()
{
    if (m_currentDocument) {
        if (!documents().contains(m_currentDocument.data()))
            addDocument(m_currentDocument);
        m_currentDocument->addWindowController(this);
    }
    setDocument(nullptr);
    synchronizeWindowTitleWithDocumentName();
    kit::ActionRouter::shared().scheduleValidation();
    kit::NotificationCenter::defaultCenter().post(KELCurrentDocumentDidChangeNotification, this);
}

void DocumentWindowController::documentRequestClose(MyDocument* document, TabbedEditorController*)
{
    performCloseDocument(document);
}

void DocumentWindowController::documentAddedInDrag(MyDocument* document, TabbedEditorController*)
{
    addDocument(document);
    setCurrentDocument(document);
}

void DocumentWindowController::documentRemovedInDrag(MyDocument* document, TabbedEditorController*)
{
    removeDocument(document);
}

// Without tabs only the current document is listed. It is wrapped in an aliasing shared_ptr with
// an empty owner, so the pointer does not own or delete the document.
QList<std::shared_ptr<DocumentContents>> DocumentWindowController::allDocumentsAndPlaceholders() const
{
    QList<std::shared_ptr<DocumentContents>> list;
    if (!m_usesTabs) {
        if (m_currentDocument)
            list << std::shared_ptr<DocumentContents>(std::shared_ptr<DocumentContents>(), m_currentDocument.data());
        return list;
    }
    return m_tabbedEditor ? m_tabbedEditor->allDocumentsAndPlaceholders() : list;
}

void DocumentWindowController::updateEditorView()
{
    if (m_tabbedEditor)
        m_tabbedEditor->updateEditorView();
}

// Silently ignores non-file URLs, missing files and failed opens, because the error is not
// reported. View objects are loaded before the document is shown.
void DocumentWindowController::openAndDisplayDocumentWithURL(const QUrl& url)
{
    if (!url.isLocalFile() || !QFileInfo::exists(url.toLocalFile()))
        return;
    MyDocumentController* controller = MyDocumentController::sharedDocumentController();
    if (!controller)
        return;
    kit::Error error;
    MyDocument* document = controller->openTextDocumentWithContentsOfURL(url, false, &error);
    if (!document)
        return;
    document->loadViewObjects();
    setCurrentDocument(document);
}

void DocumentWindowController::showDocumentWithPath(const QString& path)
{
    openAndDisplayDocumentWithURL(QUrl::fromLocalFile(path));
}

// ---------------------------------------------------------------- closing

void DocumentWindowController::performCloseDocument(MyDocument* document)
{
    // The answer may come later, after a question; the QPointer keeps a document destroyed
    // meanwhile from being closed.
    if (!document)
        return;
    QPointer<MyDocument> guard(document);
    document->canCloseDocument([guard](bool shouldClose) {
        if (shouldClose && guard)
            guard->closeWithWindowUpdate();
    });
}

namespace {

// What Save All reaches: the window's documents, then the edited documents no window
// shows (changed by a replace across a project's files): there is no other place to
// save them from.
QList<MyDocument*> documentsToSaveAll(const QList<MyDocument*>& windowDocuments)
{
    QList<MyDocument*> list = windowDocuments;
    if (MyDocumentController* controller = MyDocumentController::sharedDocumentController()) {
        for (kit::Document* document : controller->documents()) {
            auto* text = qobject_cast<MyDocument*>(document);
            if (text && !text->documentClosed() && !text->windowController() && text->isDocumentEdited() && !list.contains(text))
                list << text;
        }
    }
    return list;
}

} // namespace

// Saves every listed document, edited or not; the saveAll: validator enables the command only when
// one of them is edited.
void DocumentWindowController::saveAll()
{
    for (MyDocument* document : documentsToSaveAll(documents()))
        document->saveDocument();
}

void DocumentWindowController::performCloseTab()
{
    if (m_currentDocument)
        performCloseDocument(m_currentDocument);
}

// Answers true at once when there is nothing to ask about, or when closeWindowNow started this
// close. A second request during the close sequence is refused. Otherwise the sequence starts with
// no completion callback. done hears true only if every document closed without a question,
// because closeWindowNow has then already run. When a question is pending, done hears false and
// the window closes later from canFirstDocumentClose.
void DocumentWindowController::windowShouldClose(std::function<void(bool)> done)
{
    if (documents().isEmpty() || m_windowClosing) {
        done(true);
        return;
    }
    if (m_closing) {
        done(false);
        return;
    }
    m_closeAllDone = nullptr;
    canFirstDocumentClose();
    // Documents that close without a question are gone by now: the window closes
    // with this very request (closing it again from inside it does nothing).
    done(m_windowClosing && documents().isEmpty());
}

// Same sequence as a window close, but done is stored and hears the outcome from
// finishCloseSequence.
void DocumentWindowController::closeAllDocuments(std::function<void(bool)> done)
{
    m_closeAllDone = std::move(done);
    canFirstDocumentClose();
}

// One step of the close loop: the first remaining document is made current so its question is
// shown in view, then it is asked. Agreement leads to completeClose, which comes back here; the
// empty list ends the loop by closing the window. The QPointer covers a controller destroyed while
// a question is open.
void DocumentWindowController::canFirstDocumentClose()
{
    m_closing = true;
    const QList<MyDocument*> list = documents();
    if (list.isEmpty()) {
        closeWindowNow();
        finishCloseSequence(true);
        return;
    }
    MyDocument* first = list.constFirst();
    if (first != m_currentDocument)
        setCurrentDocument(first);
    m_documentToClose = first;
    QPointer<DocumentWindowController> self(this);
    first->canCloseDocument([self](bool shouldClose) {
        if (!self)
            return;
        if (shouldClose) {
            self->completeClose();
        } else {
            self->m_closing = false;
            self->finishCloseSequence(false);
        }
    });
}

// m_documentToClose is cleared before the close so a re-entrant call does not close the same
// document twice.
void DocumentWindowController::completeClose()
{
    if (MyDocument* document = m_documentToClose) {
        m_documentToClose = nullptr;
        document->closeWithWindowUpdate();
        removeDocumentForHardClose(document);
    }
    canFirstDocumentClose();
}

// After a full close m_closing stays true, so later close requests on the closing window are
// refused by windowShouldClose.
void DocumentWindowController::finishCloseSequence(bool allClosed)
{
    if (!allClosed)
        m_closing = false;
    if (m_closeAllDone) {
        std::function<void(bool)> done = std::move(m_closeAllDone);
        m_closeAllDone = nullptr;
        done(allClosed);
    }
}

// m_windowClosing is set first, so the windowShouldClose that close() triggers answers true
// without asking again.
void DocumentWindowController::closeWindowNow()
{
    m_windowClosing = true;
    if (window() && window()->isVisible()) {
        window()->close();
        return;
    }
    // A window never shown gets no close event.
    windowWillClose();
}

// Returns early when a close has already emptied the window and the window is gone. Otherwise any
// documents still listed are removed from the shared controller and closed without questions.
void DocumentWindowController::windowWillClose()
{
    if (m_windowClosing && documents().isEmpty() && !window())
        return;
    m_windowClosing = true;
    for (MyDocument* document : documents()) {
        if (auto* controller = MyDocumentController::sharedDocumentController())
            controller->removeDocument(document);
        document->close();
    }
    m_documents.clear();
    m_currentDocument = nullptr;
    if (m_fade)
        m_fade->stop();
    kit::WindowController::windowWillClose();
}

// ---------------------------------------------------------------- fade

void DocumentWindowController::setFadeDurationForTesting(int milliseconds)
{
    g_fadeDuration = milliseconds;
}

// True only while an animation runs; a stopped or finished fade is not fading.
bool DocumentWindowController::isFading() const
{
    return m_fade && m_fade->state() == QAbstractAnimation::Running;
}

// Creates the animation on first use. Its finished handler closes the window only after a fade-out
// that still leaves no documents, so a fade-in, or a fade-out interrupted by a new document,
// leaves the window open.
void DocumentWindowController::animateFadeIn()
{
    m_fadingIn = true;
    QWidget* w = window();
    if (!w)
        return;
    if (!m_fade) {
        m_fade = new QVariantAnimation(this);
        connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            if (window())
                window()->setWindowOpacity(value.toDouble());
        });
        connect(m_fade, &QVariantAnimation::finished, this, [this] {
            if (!m_fadingIn && documents().isEmpty())
                closeWindowNow();
        });
    }
    m_fade->stop();
    // qMax keeps the duration at least 1 ms when the fade duration is zero or negative.
    m_fade->setDuration(qMax(1, g_fadeDuration));
    m_fade->setStartValue(0.0);
    m_fade->setEndValue(1.0);
    w->setWindowOpacity(0.0);
    m_fade->start();
}

// Hidden windows, windows not yet made and a non-positive duration skip the animation. The
// deferred close checks again that the window is still empty and not already closing.
void DocumentWindowController::animateFadeOut()
{
    m_fadingIn = false;
    QWidget* w = window();
    if (!w || !w->isVisible() || g_fadeDuration <= 0) {
        // Nothing to see fade: close on the next turn, when the caller is done with the window.
        QPointer<DocumentWindowController> self(this);
        kit::performOnNextTurn(this, [self] {
            if (self && self->documents().isEmpty() && !self->m_windowClosing)
                self->closeWindowNow();
        });
        return;
    }
    // animateFadeIn is reused only to build the animation and its connections; m_fadingIn is then
    // set back so the finished handler will close the window.
    if (!m_fade) {
        animateFadeIn();
        m_fadingIn = false;
    }
    m_fade->stop();
    m_fade->setDuration(g_fadeDuration);
    m_fade->setStartValue(1.0);
    m_fade->setEndValue(0.0);
    m_fade->start();
}

// ---------------------------------------------------------------- navigator

void DocumentWindowController::setCodeNavigatorFactory(NavigatorFactory factory)
{
    navigatorFactory() = std::move(factory);
}

void DocumentWindowController::setMenuBarFactory(MenuBarFactory factory)
{
    menuBarFactory() = std::move(factory);
}

// Cached: the factory runs once per window, and a failed attempt is logged and tried again on the
// next call.
QWidget* DocumentWindowController::createCodeNavigator()
{
    if (m_navigator)
        return m_navigator;
    if (navigatorFactory())
        m_navigator = navigatorFactory()(this);
    if (m_navigator) {
        if (auto* list = m_navigator->findChild<QAbstractItemView*>())
            kit::markCurrentItemOnlyWithKeyboard(list);
    }
    if (!m_navigator)
        kit::log(QStringLiteral("Failed to load CodeNavigator"));
    return m_navigator;
}

void DocumentWindowController::showCodeNavigator(bool, bool) {}

// Beeps when there are no tabs to switch between.
void DocumentWindowController::selectNextTab()
{
    if (!m_usesTabs || !m_tabbedEditor) {
        QApplication::beep();
        return;
    }
    m_tabbedEditor->selectNextTab();
}

void DocumentWindowController::selectPreviousTab()
{
    if (!m_usesTabs || !m_tabbedEditor) {
        QApplication::beep();
        return;
    }
    m_tabbedEditor->selectPreviousTab();
}

// ---------------------------------------------------------------- restoration

void DocumentWindowController::encodeRestorableState(QVariantMap& state) const
{
    // The selected tab's file is stored as a file URL string next to the editor's own tab state.
    kit::WindowController::encodeRestorableState(state);
    if (m_tabbedEditor) {
        m_tabbedEditor->encodeWithCoder(state);
        if (!m_tabbedEditor->currentPath().isEmpty())
            state[KELDocumentWindowControllerSelectedURLKey] = QUrl::fromLocalFile(m_tabbedEditor->currentPath()).toString();
    }
}

// The selected file is reopened after the tabs are restored, and setCurrentDocument then brings it
// to the front.
void DocumentWindowController::restoreState(const QVariantMap& state)
{
    kit::WindowController::restoreState(state);
    if (m_tabbedEditor)
        m_tabbedEditor->restoreWithCoder(state);
    if (state.contains(KELDocumentWindowControllerSelectedURLKey))
        openAndDisplayDocumentWithURL(QUrl(state.value(KELDocumentWindowControllerSelectedURLKey).toString()));
}

// Lists the live documents as base-class pointers, for the base window controller's restoration.
QList<kit::Document*> DocumentWindowController::documentsForRestoration() const
{
    QList<kit::Document*> list;
    for (MyDocument* document : documents())
        list << document;
    return list;
}

// ---------------------------------------------------------------- commands

kit::Responder* DocumentWindowController::nextResponder() const
{
    // Then the current document's own commands.
    return m_currentDocument ? m_currentDocument->commands() : nullptr;
}

// Action state comes from the validators that registerActions gives to addAction.
bool DocumentWindowController::validateAction(const QString& action, QAction* item)
{
    return kit::Responder::validateAction(action, item);
}

void DocumentWindowController::registerActions()
{
    // Most document actions are disabled when no document is current; their handlers also check
    // again, because they can be invoked without validation.
    auto hasDocument = [this](QAction*) { return bool(m_currentDocument); };
    addAction(QStringLiteral("saveDocument:"), [this](QObject*) { if (m_currentDocument) m_currentDocument->saveDocument(); }, hasDocument);
    addAction(QStringLiteral("saveDocumentAs:"), [this](QObject*) { if (m_currentDocument) m_currentDocument->saveDocumentAs(); }, hasDocument);
    addAction(QStringLiteral("saveDocumentTo:"), [this](QObject*) { if (m_currentDocument) m_currentDocument->saveDocumentTo(); }, hasDocument);
    // Revert needs a saved file to go back to and unsaved changes to drop.
    addAction(QStringLiteral("revertDocumentToSaved:"), [this](QObject*) {
        if (m_currentDocument)
            m_currentDocument->revertDocumentToSaved();
    }, [this](QAction*) { return m_currentDocument && !m_currentDocument->filePath().isEmpty() && m_currentDocument->isDocumentEdited(); });
    addAction(QStringLiteral("saveAll:"), [this](QObject*) { saveAll(); }, [this](QAction*) {
        for (MyDocument* document : documentsToSaveAll(documents()))
            if (document->isDocumentEdited())
                return true;
        return false;
    });
    // Goes through the window's close, so windowShouldClose asks about every document.
    addAction(QStringLiteral("performClose:"), [this](QObject*) { if (window()) window()->close(); });
    // Closing the last tab through this command is disabled; the window close handles that case.
    addAction(QStringLiteral("performCloseTab:"), [this](QObject*) { performCloseTab(); },
              [this](QAction*) { return m_usesTabs && numTabs() > 1; });
    // With one tab there is no other tab to go to.
    auto severalTabs = [this](QAction*) { return m_usesTabs && numTabs() > 1; };
    addAction(QStringLiteral("selectNextTab:"), [this](QObject*) { selectNextTab(); }, severalTabs);
    addAction(QStringLiteral("selectPreviousTab:"), [this](QObject*) { selectPreviousTab(); }, severalTabs);
    // The menu item and the toolbar's item say what choosing them will do.
    addAction(QStringLiteral("toggleCodeNavigator:"), [this](QObject*) { toggleCodeNavigator(); }, [this](QAction* item) {
        if (item)
            item->setText(isShowingCodeNavigator() ? QStringLiteral("Hide Navigator") : QStringLiteral("Show Navigator"));
        return true;
    });
    // Disabled until buildToolbar has made the toolbar.
    addAction(QStringLiteral("runToolbarCustomizationPalette:"), [this](QObject*) {
        if (m_windowToolbar)
            m_windowToolbar->runCustomizationPalette();
    }, [this](QAction*) { return bool(m_windowToolbar); });
}
