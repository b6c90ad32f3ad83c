/*
 * Hosts a window's document editors inside a horizontal split view whose left pane can hold a code
 * navigator, and brings untitled documents back across relaunches. makeCentralView builds the
 * split view, and windowDidLoad sets up the tab bar and reopens the navigator if user defaults say
 * so. addDocument and removeDocument keep the set of untitled side-file URLs that
 * encodeRestorableState writes out. restoreState reads that set back and holds one document's
 * saved state until the untitled document that matches it arrives, which can happen in
 * restoreState itself or in a later addDocument. restoreWindow rebuilds a whole window from saved
 * data, and splitter moves store the navigator width in user defaults.
 */
#include "document/StandaloneDocumentController.h"

#include "document/KELSplitView.h"
#include "document/MyDocument.h"
#include "document/MyDocumentController.h"
#include "editor/KELHTMLView.h"
#include "kit/Log.h"
#include "kit/UserDefaults.h"
#include "kit/document/WindowRestoration.h"

#include <QFileInfo>
#include <QMainWindow>

// Without an explicit choice, the tab mode comes from shouldUseTabs().
StandaloneDocumentController::StandaloneDocumentController() : StandaloneDocumentController(shouldUseTabs()) {}

StandaloneDocumentController::StandaloneDocumentController(bool usesTabs) : DocumentWindowController(usesTabs) {}

StandaloneDocumentController::~StandaloneDocumentController() = default;

QWidget* StandaloneDocumentController::makeCentralView(QWidget* editorArea)
{
    auto* split = new KELSplitView(Qt::Horizontal);
    split->setObjectName(QStringLiteral("KELStandaloneNavigatorSplitView"));
    split->addWidget(editorArea);
    // Every proposed divider position passes through constrainSplitPosition; the view and the
    // third argument are ignored.
    split->setConstrainer([this](KELSplitView*, int proposed, int) { return constrainSplitPosition(proposed); });
    // Each drag of the divider stores the navigator width, which navigatorWidthForShowing reads
    // the next time the navigator opens.
    connect(split, &QSplitter::splitterMoved, this, [this] { splitViewDidResizeSubviews(); });
    m_splitView = split;
    return split;
}

void StandaloneDocumentController::windowDidLoad()
{
    DocumentWindowController::windowDidLoad();
    // Tabs can be dragged to other controllers, and with allowsNoTabs off the bar shows close
    // buttons only once it has two or more tabs.
    if (tabbedEditor()) {
        tabbedEditor()->setAllowsDragAcrossControllers(true);
        tabbedEditor()->setAllowsNoTabs(false);
    }
    setWindowFrameAutosaveName(KELStandaloneFrameAutosaveName);
    // At load the navigator returns without animation, so the window opens already in its final
    // layout.
    if (kit::UserDefaults::standard().boolValue(KELStandaloneShowCodeNavigatorKey))
        showCodeNavigator(true, false);
}

// ---------------------------------------------------------------- documents

void StandaloneDocumentController::addDocument(MyDocument* document)
{
    DocumentWindowController::addDocument(document);
    if (!document)
        return;
    const QUrl autosaveURL = document->autosavedContentsFileURL();
    const bool untitled = document->kit::Document::fileURL().isEmpty();
    // m_documentRestoreData is filled by restoreState only when no matching untitled document
    // existed yet, so this is the second place that pairing can happen.
    if (!m_documentRestoreData.isEmpty() && untitled && m_untitledAutosaveRestoreURLs.contains(autosaveURL)) {
        // The saved state serves the one document it was saved for.
        restoreDocument(document, m_documentRestoreData);
        m_documentRestoreData.clear();
    }
    // Only untitled documents with a side file are listed for encodeRestorableState; documents
    // with a file URL are skipped here.
    if (untitled && !autosaveURL.isEmpty())
        m_autosaveURLsToPersist.insert(autosaveURL);
}

void StandaloneDocumentController::removeDocument(MyDocument* document)
{
    DocumentWindowController::removeDocument(document);
    // The URL is dropped whatever the document's title state, so a closed document's side file is
    // not saved again.
    if (document && !document->autosavedContentsFileURL().isEmpty())
        m_autosaveURLsToPersist.remove(document->autosavedContentsFileURL());
}

void StandaloneDocumentController::addAutosaveURL(const QUrl& url)
{
    if (!url.isEmpty())
        m_autosaveURLsToPersist.insert(url);
}

// Returns null when there is no shared controller or opening fails; the error is not reported. The
// document is opened without display and added to this window.
MyDocument* StandaloneDocumentController::makeUntitledDocument()
{
    MyDocumentController* controller = MyDocumentController::sharedDocumentController();
    if (!controller)
        return nullptr;
    kit::Error error;
    auto* document = qobject_cast<MyDocument*>(controller->openUntitledDocumentAndDisplay(false, &error));
    if (document)
        addDocument(document);
    return document;
}

void StandaloneDocumentController::restoreDocument(MyDocument* document, const QVariantMap& state)
{
    if (document)
        document->restoreState(state);
}

// ---------------------------------------------------------------- restoration

void StandaloneDocumentController::encodeRestorableState(QVariantMap& state) const
{
    // Writes the side-file URLs as strings and the tab mode; without tabs, it also writes the
    // state of an untitled current document.
    DocumentWindowController::encodeRestorableState(state);
    QVariantList urls;
    for (const QUrl& url : m_autosaveURLsToPersist)
        urls << url.toString();
    state[KELUntitledAutosaveURLsKey] = urls;
    state[KELStandaloneDocumentControllerUsesTabsKey] = usesTabs();
    MyDocument* current = currentDocument();
    if (!usesTabs() && current && current->kit::Document::fileURL().isEmpty()) {
        QVariantMap documentState;
        current->encodeRestorableState(documentState);
        state[KELStandaloneDocumentControllerRestoredDocumentDataKey] = documentState;
    }
}

void StandaloneDocumentController::restoreState(const QVariantMap& state)
{
    DocumentWindowController::restoreState(state);
    // The URL list is replaced rather than merged, so stale URLs from an earlier restore cannot
    // match.
    m_untitledAutosaveRestoreURLs.clear();
    for (const QVariant& url : state.value(KELUntitledAutosaveURLsKey).toList())
        m_untitledAutosaveRestoreURLs << QUrl(url.toString());
    const QVariantMap data = state.value(KELStandaloneDocumentControllerRestoredDocumentDataKey).toMap();
    // Single-document data is used only in windows without tabs.
    if (usesTabs() || data.isEmpty())
        return;
    if (!m_untitledAutosaveRestoreURLs.isEmpty()) {
        // Waits for the untitled document whose side file is among the URLs.
        m_documentRestoreData = data;
        // The first untitled document whose side file is listed takes the data, which is then
        // cleared so no other document gets it.
        for (MyDocument* document : documents()) {
            if (document->kit::Document::fileURL().isEmpty()
                && m_untitledAutosaveRestoreURLs.contains(document->autosavedContentsFileURL())) {
                restoreDocument(document, m_documentRestoreData);
                m_documentRestoreData.clear();
                break;
            }
        }
        // If no document matched, the data stays in m_documentRestoreData for addDocument to
        // apply.
        return;
    }
    // With no listed URLs there is nothing to wait for, so a fresh untitled document takes the
    // state and becomes current.
    if (MyDocument* document = makeUntitledDocument()) {
        restoreDocument(document, data);
        setCurrentDocument(document);
    }
}

StandaloneDocumentController* StandaloneDocumentController::restoreWindow(const QVariantMap& savedWindow)
{
    MyDocumentController* documentController = MyDocumentController::sharedDocumentController();
    if (!documentController)
        return nullptr;
    const QVariantMap state = savedWindow.value(kit::WindowRestoration::StateKey).toMap();
    // A saved state without the tabs key falls back to the current preference.
    const bool tabs = state.value(KELStandaloneDocumentControllerUsesTabsKey, shouldUseTabs()).toBool();
    auto* controller = new StandaloneDocumentController(tabs);
    // The window is loaded before documents are added to it.
    controller->loadWindow();
    for (const QVariant& entry : savedWindow.value(kit::WindowRestoration::DocumentsKey).toList()) {
        const QVariantMap saved = entry.toMap();
        const QUrl url(saved.value(kit::WindowRestoration::FileURLKey).toString());
        const QUrl autosaveURL(saved.value(kit::WindowRestoration::AutosaveURLKey).toString());
        // A file that went away since is left out without a word.
        kit::Error error;
        MyDocument* document = documentController->documentForRestoration(
            url, autosaveURL, saved.value(kit::WindowRestoration::FileTypeKey).toString(), &error);
        if (!document) {
            // A null document with no error is skipped without logging.
            if (!error.isNull())
                kit::log(QStringLiteral("Could not restore the document at %1: %2").arg(url.toString(), error.localizedDescription()));
            continue;
        }
        // Each document gets its own saved state before joining the window; restoreState runs
        // after all of them so that it can match untitled ones.
        document->restoreState(saved.value(kit::WindowRestoration::DocumentStateKey).toMap());
        controller->addDocument(document);
    }
    controller->restoreState(state);
    const QList<MyDocument*> restored = controller->documents();
    // A window with no surviving documents is closed at once and nullptr returned.
    if (restored.isEmpty()) {
        controller->closeWindowNow();
        return nullptr;
    }
    // Documents the saved tabs did not name get a tab of their own.
    MyDocument* current = controller->currentDocument();
    if (TabView* bar = controller->tabbedEditor()->tabView()) {
        for (MyDocument* document : restored) {
            if (!bar->tabWithDocument(document))
                controller->setCurrentDocument(document);
        }
    }
    // Falls back to the first restored document when none was current.
    controller->setCurrentDocument(current ? current : restored.constFirst());
    controller->showWindow();
    // The keyboard goes back to the text, where typing left off.
    if (MyDocument* shown = controller->currentDocument()) {
        if (KELHTMLView* view = shown->existingTextView())
            view->setFocus(Qt::OtherFocusReason);
    }
    return controller;
}

// ---------------------------------------------------------------- navigator

bool StandaloneDocumentController::isShowingCodeNavigator() const
{
    // While an animation runs, the navigator counts as not showing, even when two panes exist.
    return m_splitView && m_splitView->count() == 2 && !m_splitView->isAnimating();
}

// Examples: a stored 600 in a visible 800-wide view gives 400; a stored 30, or 0 when nothing was
// stored, gives 200; 600 before the view is visible stays 600.
int StandaloneDocumentController::navigatorWidthForShowing() const
{
    const int total = m_splitView ? m_splitView->width() : 0;
    double width = kit::UserDefaults::standard().doubleValue(KELStandaloneCodeNavigatorSplitPositionKey);
    // Before the window is laid out the split view's width means nothing: the
    // stored width stands, and the window's first layout keeps it.
    if (width > total / 2.0 && m_splitView && m_splitView->isVisible())
        width = total / 2.0;
    else if (width < 50)
        width = 200;
    return int(width);
}

// Examples with an 800-wide view: a proposal of 700 leaves under 150 for the text, so it returns
// 800; 50 becomes 100; 300 stays 300. Positions during an animation pass unchanged.
int StandaloneDocumentController::constrainSplitPosition(int proposed) const
{
    if (!m_splitView || m_splitView->isAnimating())
        return proposed;
    if (m_splitView->width() - proposed < 150)
        return m_splitView->width();
    return qMax(proposed, 100);
}

void StandaloneDocumentController::splitViewDidResizeSubviews()
{
    // The width is saved only while the navigator is fully shown, so animation frames and a lone
    // text pane never overwrite it.
    if (isShowingCodeNavigator())
        kit::UserDefaults::standard().setValue(KELStandaloneCodeNavigatorSplitPositionKey,
                                               double(m_splitView->widget(0)->width()));
}

void StandaloneDocumentController::showCodeNavigator(bool show, bool animate)
{
    if (!m_splitView || show == isShowingCodeNavigator())
        return;
    // The preference is stored before the navigator is created, so it changes even when
    // createCodeNavigator returns null.
    kit::UserDefaults::standard().setValue(KELStandaloneShowCodeNavigatorKey, show);
    QWidget* navigator = createCodeNavigator();
    if (!navigator)
        return;
    const int total = m_splitView->width();
    const int height = m_splitView->height();
    QList<QRect> targets;
    if (show) {
        const int width = navigatorWidthForShowing();
        m_splitView->insertWidget(0, navigator);
        // A wider or narrower window resizes the text, not the navigator.
        m_splitView->setStretchFactor(0, 0);
        m_splitView->setStretchFactor(1, 1);
        navigator->show();
        // The navigator starts at zero width so the animation can grow it from the edge.
        m_splitView->setSizes({0, total});
        // Example: total 1000, width 200 and handle width 1 give targets of 200 and 799.
        targets = {QRect(0, 0, width, height), QRect(0, 0, total - width - m_splitView->handleWidth(), height)};
    } else {
        targets = {QRect(0, 0, 0, height), QRect(0, 0, total, height)};
    }
    // Only hiding detaches the navigator, and only after any animation has finished, so it stays
    // visible while it shrinks.
    auto finish = [this, show, navigator] {
        if (!show && m_splitView && navigator) {
            navigator->hide();
            navigator->setParent(nullptr);
        }
    };
    if (animate) {
        // The animation is parented to this controller and deleted after it finishes.
        auto* animation = new KELSplitViewAnimation(m_splitView, targets, this);
        connect(animation, &QAbstractAnimation::finished, this, [finish, animation] {
            finish();
            animation->deleteLater();
        });
        animation->startAnimation();
    } else {
        // Without animation, showing applies the target sizes directly, while hiding only detaches
        // the navigator and leaves the text as the single pane.
        if (show)
            m_splitView->setSizes({targets.at(0).width(), targets.at(1).width()});
        finish();
    }
}
