/*
 * Stands in for the live preview when there are no web views. A split view holds the editor in its
 * first pane and a label that gives the reason in the second. Showing and hiding swap the first
 * pane between the editor and an empty widget, and clearing and refreshing do nothing.
 * m_currentContentView records which widget fills that pane, and the destructor uses it to hand
 * the editor back.
 */
#include "preview/KELUnavailablePreviewManager.h"

#include "preview/KELLivePreviewSplitView.h"

#include <QLabel>

KELUnavailablePreviewManager::KELUnavailablePreviewManager(QWidget* editorView, const QString& reason)
    : m_editorView(editorView)
{
    const KELLivePreviewSplitView::InContainer split = KELLivePreviewSplitView::makeInContainer();
    m_livePreviewView = split.container;
    m_splitView = split.splitView;
    m_currentContentView = split.firstPane;
    // Plain text, so the reason is shown literally and never read as markup.
    m_message = new QLabel(QStringLiteral("The live preview is not available.\n\n%1").arg(reason));
    m_message->setObjectName(QStringLiteral("livePreviewUnavailable"));
    m_message->setAccessibleName(QStringLiteral("Live Preview"));
    m_message->setWordWrap(true);
    m_message->setTextFormat(Qt::PlainText);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setMargin(12);
    m_splitView->addWidget(m_message);
}

KELUnavailablePreviewManager::~KELUnavailablePreviewManager()
{
    // The editor belongs to the document: hand it back before the views go.
    if (m_editorView && m_editorView == m_currentContentView)
        m_editorView->setParent(nullptr);
    delete m_livePreviewView.data();
}

QString KELUnavailablePreviewManager::message() const { return m_message->text(); }

void KELUnavailablePreviewManager::showLivePreview()
{
    // Does nothing when the editor is gone or already in place.
    if (!m_editorView || m_currentContentView == m_editorView)
        return;
    m_splitView->replacePane(m_currentContentView, m_editorView, m_editorView);
    m_editorView->show();
    m_currentContentView = m_editorView;
    m_splitView->adjustSubviews();
}

void KELUnavailablePreviewManager::hideLivePreview()
{
    // A new empty widget on each call, so hiding twice in a row puts one empty widget in place of
    // another.
    auto* empty = new QWidget();
    m_splitView->replacePane(m_currentContentView, empty, m_editorView);
    m_currentContentView = empty;
}
