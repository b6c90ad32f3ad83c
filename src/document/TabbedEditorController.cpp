/*
 * Connects a tab bar to an editor area. Tab selection, close and drag events arrive through the
 * TabViewDelegate methods and become calls to displayDocumentInEditor or displayImageInEditor,
 * which swap the widget inside the TabbedEditorView and then tell the TabbedEditorDelegate.
 * Document-specific views come from one process-wide hooks object that every controller reads at
 * each display. When tabs are off or there is no tab bar, show requests go straight to the editor,
 * and closing reports to the delegate directly. The current document and current path are the
 * shared state: each display first lets willHide see the outgoing document, then replaces it.
 */
#include "document/TabbedEditorController.h"

#include "document/TabbedEditorView.h"
#include "document/MyDocument.h"
#include "document/MyDocumentPlaceholder.h"
#include "support/ColorAdditions.h"
#include "support/InterfaceHelpers.h"

#include <QApplication>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>
#include <QScrollArea>

namespace {
// Built on first use and shared by all controllers; it has to be set before documents are
// displayed, since every display reads it afresh.
TabbedEditorDocumentHooks& hooks()
{
    static TabbedEditorDocumentHooks h;
    return h;
}
} // namespace

void TabbedEditorController::setDocumentHooks(TabbedEditorDocumentHooks h) { hooks() = std::move(h); }
const TabbedEditorDocumentHooks& TabbedEditorController::documentHooks() { return hooks(); }

TabbedEditorController::TabbedEditorController(QObject* parent)
    : QObject(parent)
{
}

TabbedEditorController::~TabbedEditorController()
{
    // The bar may already serve another controller, so the delegate is cleared only while it is
    // still this one.
    if (TabView* bar = tabView(); bar && bar->delegate() == this)
        bar->setDelegate(nullptr);
}

void TabbedEditorController::setTabbedEditorView(TabbedEditorView* view)
{
    // Detach from the old bar first, for the same reason as in the destructor, so two bars never
    // both point here.
    if (TabView* old = tabView(); old && old->delegate() == this)
        old->setDelegate(nullptr);
    m_view = view;
    if (TabView* bar = tabView())
        bar->setDelegate(this);
}

TabView* TabbedEditorController::tabView() const
{
    // m_view is a QPointer, so once the view is destroyed this returns null and every tab-bar call
    // below does nothing.
    return m_view ? m_view->tabView() : nullptr;
}

void TabbedEditorController::restoreWithCoder(const QVariantMap& state)
{
    if (TabView* bar = tabView())
        bar->restoreWithCoder(state);
}

void TabbedEditorController::encodeWithCoder(QVariantMap& state) const
{
    if (TabView* bar = tabView())
        bar->encodeWithCoder(state);
}

void TabbedEditorController::showDocument(MyDocument* document)
{
    TabView* bar = tabView();
    // Without tabs a null document passes through and clears the editor; with tabs a null document
    // is ignored.
    if (!m_usesTabs || !bar) {
        displayDocumentInEditor(document);
        return;
    }
    if (!document)
        return;
    // An existing tab for the document is reused, so showing it twice does not add a second tab.
    Tab* tab = bar->tabWithDocument(document);
    if (!tab)
        tab = new Tab(document, bar);
    bar->addTab(tab);
    displayDocumentInEditor(document);
}

QString TabbedEditorController::currentPath() const
{
    // The document's own path is read each time, so it follows a rename; m_currentPath serves only
    // when no document is current.
    if (m_currentDocument)
        return m_currentDocument->fileURLPath();
    return m_currentPath;
}

void TabbedEditorController::showImageWithPath(const QString& path)
{
    TabView* bar = tabView();
    if (!m_usesTabs || !bar) {
        displayImageInEditor(path);
        return;
    }
    Tab* tab = bar->tabWithPath(path);
    // Worked out before addTab: the image counts as shown only if its tab is selected, the editor
    // holds this path, and no document is current.
    const bool shown = tab && tab == bar->selectedTab() && m_currentPath == path && !m_currentDocument;
    if (!tab)
        tab = new Tab(path, bar);
    tab->setIsImage(true);
    bar->addTab(tab);
    // Shown already: read again, the picture may have changed since.
    if (shown)
        displayImageInEditor(path);
}

void TabbedEditorController::closeDocument(MyDocument* document)
{
    TabView* bar = tabView();
    // With tabs only the tab is removed; the delegate is told directly only on the tabless path
    // below.
    if (m_usesTabs && bar) {
        if (Tab* tab = bar->tabWithDocument(document))
            bar->removeTab(tab);
        return;
    }
    if (document && document == m_currentDocument)
        displayDocumentInEditor(nullptr);
    if (m_delegate)
        m_delegate->documentDidClose(document, this);
}

bool TabbedEditorController::closeSelectedTab()
{
    TabView* bar = tabView();
    // Returns false when nothing could be closed, meaning there is no bar or no selected tab.
    if (!bar || !bar->selectedTab())
        return false;
    bar->removeTab(bar->selectedTab());
    return true;
}

void TabbedEditorController::hideTabs()
{
    if (!m_usesTabs)
        return;
    // One-way: nothing here turns tabs back on, so later show calls take the tabless path.
    m_usesTabs = false;
    if (m_view)
        m_view->hideTabs();
}

void TabbedEditorController::setAllowsDragAcrossControllers(bool allows)
{
    if (TabView* bar = tabView())
        bar->setAllowsDragAcrossTabViews(allows);
}

void TabbedEditorController::setAllowsNoTabs(bool allows)
{
    if (TabView* bar = tabView())
        bar->setAllowsNoTabs(allows);
}

qsizetype TabbedEditorController::numTabs() const
{
    TabView* bar = tabView();
    // Reports zero while tabs are off, even if the bar still holds tabs.
    return (!m_usesTabs || !bar) ? 0 : bar->numTabs();
}

void TabbedEditorController::updateEditorView()
{
    if (!m_view)
        return;
    // Rebuilds the editor area for the current document; with no document or no editView hook the
    // empty view is shown.
    QWidget* editView = (m_currentDocument && hooks().editView) ? hooks().editView(m_currentDocument) : nullptr;
    m_view->replaceEditorView(editView);
}

void TabbedEditorController::selectNextTab()
{
    if (TabView* bar = tabView())
        bar->selectNextTab();
}

void TabbedEditorController::selectPreviousTab()
{
    if (TabView* bar = tabView())
        bar->selectPreviousTab();
}

QList<std::shared_ptr<DocumentContents>> TabbedEditorController::allDocumentsAndPlaceholders() const
{
    QList<std::shared_ptr<DocumentContents>> result;
    TabView* bar = tabView();
    if (!bar)
        return result;
    for (Tab* tab : bar->tabs()) {
        // Open documents are wrapped with an empty owner, so these shared_ptrs never delete them.
        // Image tabs and tabs without a path add nothing.
        if (MyDocument* document = tab->document()) {
            // Open documents belong to the document controller.
            result.append(std::shared_ptr<DocumentContents>(std::shared_ptr<DocumentContents>(), document));
        } else if (!tab->path().isEmpty() && !tab->isImage()) {
            // A tab whose file is not loaded yet stands in as a placeholder built from its path.
            result.append(std::make_shared<MyDocumentPlaceholder>(tab->path()));
        }
    }
    return result;
}

void TabbedEditorController::cleanupCurrentDocument()
{
    // Must run before m_currentDocument changes, so willHide receives the outgoing document.
    if (m_currentDocument && hooks().willHide)
        hooks().willHide(m_currentDocument);
}

void TabbedEditorController::displayDocumentInEditor(MyDocument* document)
{
    // Reselecting the shown document does nothing, but null always passes, so clearing can repeat.
    if (document && document == m_currentDocument)
        return;
    // The new document takes the focus when the old one had it.
    bool hadFocus = false;
    if (m_view && m_view->currentEditorView()) {
        QWidget* focus = QApplication::focusWidget();
        // Measured before replaceEditorView below swaps the old view out.
        hadFocus = focus && m_view->currentEditorView()->isAncestorOf(focus);
    }
    m_currentPath = document ? document->fileURLPath() : QString();
    // The order is willHide on the old document, then the new pointer, then the new view, then
    // didShow.
    cleanupCurrentDocument();
    m_currentDocument = document;
    if (m_view) {
        if (document) {
            QWidget* editView = hooks().editView ? hooks().editView(document) : nullptr;
            m_view->replaceEditorView(editView);
            if (hooks().didShow)
                hooks().didShow(document, hadFocus);
        } else {
            m_view->replaceEditorView(nullptr);
        }
    }
    if (m_delegate)
        m_delegate->documentDidChange(this);
}

void TabbedEditorController::displayImageInEditor(const QString& path)
{
    m_currentPath = path;
    cleanupCurrentDocument();
    m_currentDocument = nullptr;
    QImage image;
    // An empty result means the picture was read into image; otherwise it holds the text of the
    // problem.
    const QString problem = readImageForShowing(path, &image);
    QLabel* label = nullptr;
    if (problem.isEmpty()) {
        label = new QLabel;
        label->setAlignment(Qt::AlignCenter);
        QPixmap pixmap = QPixmap::fromImage(image);
        pixmap.setDevicePixelRatio(1.0); // one point per pixel
        label->setPixmap(pixmap);
        label->resize(image.size());
    } else {
        // Said in the tab, not left to an empty view.
        label = makeFileProblemLabel(path, problem);
    }
    auto* scroll = new QScrollArea;
    // A picture keeps its pixel size and scrolls, while a problem label is stretched to fill the
    // area.
    scroll->setWidgetResizable(!problem.isEmpty());
    scroll->setProperty("kelpOwnedByTabbedEditor", true);
    scroll->setAlignment(Qt::AlignCenter);
    scroll->setFrameShape(QFrame::NoFrame);
    QPalette palette = scroll->palette();
    palette.setColor(QPalette::Window, imageBackgroundColor());
    scroll->setPalette(palette);
    scroll->setBackgroundRole(QPalette::Window);
    scroll->setWidget(label);
    // With no view, the scroll area and the label it now owns through setWidget would be left
    // over, so both are deleted.
    if (m_view)
        m_view->replaceEditorView(scroll);
    else
        delete scroll;
    if (m_delegate)
        m_delegate->documentDidChange(this);
}

void TabbedEditorController::tabViewSelectionDidChange(TabView* view)
{
    // The cases below are tested in order, and the first that matches wins.
    Tab* tab = view->selectedTab();
    if (!tab) {
        displayDocumentInEditor(nullptr);
        return;
    }
    if (MyDocument* document = tab->document()) {
        displayDocumentInEditor(document);
    } else if (!tab->path().isEmpty() && !QFileInfo::exists(tab->path())) {
        displayDocumentInEditor(nullptr);
    } else if (tab->isImage()) {
        displayImageInEditor(tab->path());
    } else if (!tab->path().isEmpty() && m_delegate) {
        m_delegate->showDocumentWithPath(tab->path());
    } else {
        displayDocumentInEditor(nullptr);
    }
}

void TabbedEditorController::tabViewTabRequestClose(TabView* view, Tab* tab)
{
    MyDocument* document = tab->document();
    // Tabs without a document close at once. Document tabs wait for the delegate, which is
    // expected to ask about saving and then call closeDocument.
    if (!document) {
        view->removeTab(tab);
        return;
    }
    if (m_delegate)
        m_delegate->documentRequestClose(document, this);
}

void TabbedEditorController::tabViewTabDidClose(TabView*, Tab* tab)
{
    // Only tabs that carry a document are reported, and only when a delegate is set.
    if (MyDocument* document = tab->safeDocument(); document && m_delegate)
        m_delegate->documentDidClose(document, this);
}

void TabbedEditorController::tabViewTabDraggedTo(TabView*, Tab* tab)
{
    if (MyDocument* document = tab->safeDocument(); document && m_delegate)
        m_delegate->documentAddedInDrag(document, this);
}

void TabbedEditorController::tabViewTabDraggedFrom(TabView* view, Tab* tab)
{
    // When the selected tab is dragged away, the editor is emptied directly, without
    // documentDidChange; dragging any other tab leaves the editor alone.
    if (view && view->selectedTab() == tab && m_view) {
        cleanupCurrentDocument();
        m_currentDocument = nullptr;
        m_view->replaceEditorView(nullptr);
    }
    if (MyDocument* document = tab->safeDocument(); document && m_delegate)
        m_delegate->documentRemovedInDrag(document, this);
}

MyDocument* TabbedEditorController::makeUntitledDocument()
{
    // Returns null when there is no delegate.
    return m_delegate ? m_delegate->makeUntitledDocument() : nullptr;
}
