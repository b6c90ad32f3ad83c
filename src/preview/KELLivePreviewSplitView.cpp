/*
 * A QSplitter between editor and preview that saves its divider position in the user defaults
 * under its autosave name after each drag and restores it when the name is set. adjustSubviews
 * splits the space evenly, replacePane swaps a pane out, and makeInContainer builds one inside a
 * margin-free container.
 */
#include "preview/KELLivePreviewSplitView.h"

#include "kit/UserDefaults.h"

#include <QVBoxLayout>

KELLivePreviewSplitView::KELLivePreviewSplitView(QWidget* parent)
    : QSplitter(parent)
{
    // Dragging cannot shrink a pane to nothing.
    setChildrenCollapsible(false);
    connect(this, &QSplitter::splitterMoved, this, [this] {
        if (!m_autosaveName.isEmpty())
            kit::UserDefaults::standard().setValue(m_autosaveName, saveState());
    });
}

void KELLivePreviewSplitView::adjustSubviews()
{
    if (m_isAdjusting)
        return;
    m_isAdjusting = true;
    const int total = orientation() == Qt::Horizontal ? width() : height();
    const int panes = count();
    if (panes > 0) {
        QList<int> sizes;
        for (int i = 0; i < panes; ++i)
            sizes.append(qMax(1, total / panes));
        setSizes(sizes);
    }
    m_isAdjusting = false;
}

void KELLivePreviewSplitView::setAutosaveName(const QString& name)
{
    m_autosaveName = name;
    const QVariant state = kit::UserDefaults::standard().value(name);
    // A missing key, or anything not stored as a byte array, leaves the current sizes as they are.
    if (state.typeId() == QMetaType::QByteArray)
        restoreState(state.toByteArray());
}

void KELLivePreviewSplitView::replacePane(QWidget* current, QWidget* replacement, const QWidget* kept)
{
    const int index = indexOf(current);
    QWidget* old = replaceWidget(index < 0 ? 0 : index, replacement);
    if (old && old != kept)
        old->deleteLater();
}

KELLivePreviewSplitView::InContainer KELLivePreviewSplitView::makeInContainer()
{
    auto* container = new QWidget();
    auto* layout = new QVBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* splitView = new KELLivePreviewSplitView(container);
    layout->addWidget(splitView);
    auto* firstPane = new QWidget();
    splitView->addWidget(firstPane);
    return { container, splitView, firstPane };
}
