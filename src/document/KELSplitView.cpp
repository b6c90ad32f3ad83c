/*
 * Holds a splitter whose dragged dividers can be pulled back to a position chosen by a constrainer
 * callback, and an animation that moves every divider from the panes' current frames to given
 * target frames. Dividers are numbered from zero here, one less than the splitter's handle index.
 * A move made through setPosition sets m_adjusting, and a running animation sets the splitter's
 * animating flag; while either is set, the constrainer is not consulted.
 */
#include "document/KELSplitView.h"

#include "kit/ActionRouter.h"

#include <QEasingCurve>

KELSplitView::KELSplitView(Qt::Orientation orientation, QWidget* parent) : QSplitter(orientation, parent)
{
    setHandleWidth(1);
    setChildrenCollapsible(true);
    connect(this, &QSplitter::splitterMoved, this, &KELSplitView::dividerMoved);
}

void KELSplitView::setPosition(int position, int dividerIndex)
{
    // Divider i sits before pane i + 1, so it needs a pane after it; a bad index is ignored.
    if (dividerIndex < 0 || dividerIndex + 1 >= count())
        return;
    // moveSplitter emits splitterMoved, so this flag keeps dividerMoved from constraining a move
    // made here.
    m_adjusting = true;
    moveSplitter(position, dividerIndex + 1);
    m_adjusting = false;
}

QList<QRect> KELSplitView::subviewFrames() const
{
    QList<QRect> frames;
    for (int i = 0; i < count(); ++i)
        frames << widget(i)->geometry();
    return frames;
}

void KELSplitView::dividerMoved(int position, int handleIndex)
{
    if (m_adjusting || m_isAnimating || !m_constrainer)
        return;
    // The handle index from the signal is one above the divider index used by setPosition and the
    // constrainer.
    const int constrained = m_constrainer(this, position, handleIndex - 1);
    if (constrained != position)
        setPosition(constrained, handleIndex - 1);
}

// ---------------------------------------------------------------- animation

KELSplitViewAnimation::KELSplitViewAnimation(KELSplitView* splitView, const QList<QRect>& targetFrames, QObject* parent)
    : QVariantAnimation(parent), m_splitView(splitView), m_targetFrames(targetFrames)
{
    setDuration(500);
    setEasingCurve(QEasingCurve::InOutQuad);
    setStartValue(0.0);
    setEndValue(1.0);
    // Items that name the panes' state ("Show Navigator", "Hide Navigator") say it
    // again once the panes have moved, not only when a menu next opens.
    connect(this, &QAbstractAnimation::finished, this, [] { kit::ActionRouter::shared().scheduleValidation(); });
}

void KELSplitViewAnimation::startAnimation()
{
    if (!m_splitView)
        return;
    m_initialFrames = m_splitView->subviewFrames();
    m_splitView->setIsAnimating(true);
    start();
}

void KELSplitViewAnimation::stopAnimation()
{
    if (m_splitView)
        m_splitView->setIsAnimating(false);
    stop();
}

void KELSplitViewAnimation::updateCurrentValue(const QVariant&)
{
    // Frames are applied only while running or once the full duration has passed, not for the
    // start value set before running.
    if (state() == QAbstractAnimation::Running || currentTime() >= duration())
        setCurrentProgress(duration() > 0 ? qreal(currentTime()) / duration() : 1.0);
}

void KELSplitViewAnimation::setCurrentProgress(qreal progress)
{
    if (!m_splitView)
        return;
    const qreal v = easingCurve().valueForProgress(qBound<qreal>(0.0, progress, 1.0));
    // One divider lies between each pair of adjacent panes, so the loop stops before the last
    // pane.
    const qsizetype n = qMin(m_targetFrames.size(), m_initialFrames.size());
    const bool vertical = m_splitView->isVertical();
    for (qsizetype i = 0; i + 1 < n; ++i) {
        const QRect& from = m_initialFrames.at(i);
        const QRect& to = m_targetFrames.at(i);
        // The divider goes at the pane's eased far edge, origin plus size: from 0 + 100 to 0 + 200
        // at v 0.5 gives 150.
        const qreal position = vertical ? (from.x() + (to.x() - from.x()) * v) + (from.width() + (to.width() - from.width()) * v)
                                        : (from.y() + (to.y() - from.y()) * v) + (from.height() + (to.height() - from.height()) * v);
        m_splitView->setPosition(qRound(position), int(i));
    }
    // At the end the animating flag is cleared so drags are constrained again.
    if (progress >= 1.0)
        m_splitView->setIsAnimating(false);
    m_splitView->repaint();
}
