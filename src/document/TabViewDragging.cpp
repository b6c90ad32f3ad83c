// The tab bar's mouse handling, dragging, slide animation and context menu.

#include "document/TabView.h"

#include "document/MyDocument.h"
#include "kit/WindowPlacement.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <cmath>

// ---------------------------------------------------------------- mouse

void TabView::mousePressEvent(QMouseEvent* event)
{
    // Only the left button scrolls, selects or arms a close box; other buttons get QWidget's
    // default handling.
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const QPointF point = event->position();
    // Kept so mouseMoveEvent can measure the drag distance and startDrag can place the hot spot;
    // (-1000, -1000) means no press is recorded.
    m_mouseDownPoint = point;
    // A press on an arrow sets the flag that animationStep reads to slide the strip. At the left
    // end (leftVisibleTab 0) there is nothing more to reveal, so it beeps.
    if (m_scrollersVisible && leftScrollerRect().contains(point)) {
        if (m_leftVisibleTab > 0) {
            m_isScrollingLeft = true;
            invalidateTabDimensions();
        } else {
            QApplication::beep();
        }
        return;
    }
    if (m_scrollersVisible && rightScrollerRect().contains(point)) {
        // The right end is reached when the left index plus the visible count covers every active
        // tab. For example, 3 + 5 with 8 tabs beeps.
        if (m_numVisibleTabs + m_leftVisibleTab < m_activeTabs.size()) {
            m_isScrollingRight = true;
            invalidateTabDimensions();
        } else {
            QApplication::beep();
        }
        return;
    }
    if (Tab* tab = tabForPoint(point)) {
        // A press in the close box only arms it. The close happens on release over the same box,
        // so moving off the box cancels it, and the selection stays unchanged.
        if (tab->closeRect.contains(point)) {
            m_pressedCloseTab = tab;
            m_rolloverCloseTab = tab;
        } else {
            setSelectedTab(tab);
        }
        invalidateTabDimensions();
    }
}

// An in-application drag ends here because the bar grabbed the mouse in startDrag; the release
// goes to internalDragDrop instead of counting as a click.
void TabView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    if (m_internalDrag) {
        internalDragDrop(event->globalPosition().toPoint());
        return;
    }
    const QPointF point = event->position();
    m_isScrollingLeft = false;
    m_isScrollingRight = false;
    Tab* tab = tabForPoint(point);
    QPointer<Tab> toClose;
    // The tab closes only if the press and the release both hit the close box of the same tab.
    if (tab && tab == m_pressedCloseTab && tab->closeRect.contains(point))
        toClose = tab;
    // Cleared before requestTabClose, which may remove and delete the tab.
    m_pressedCloseTab = nullptr;
    m_rolloverCloseTab = nullptr;
    if (toClose)
        requestTabClose(toClose);
    updateRollovers(point);
    invalidateTabDimensions();
    // Resetting to the sentinel stops a later move with the button held from starting a drag from
    // this press.
    m_mouseDownPoint = QPointF(-1000, -1000);
}

void TabView::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF point = event->position();
    if (m_internalDrag) {
        internalDragMove(event->globalPosition().toPoint());
        return;
    }
    // With no left button held, moves only update the hover highlights.
    if (!(event->buttons() & Qt::LeftButton)) {
        updateRollovers(point);
        return;
    }
    updateScrolling(point);
    // While a close box is armed, moving only toggles its highlight and never starts a drag.
    if (m_pressedCloseTab) {
        updateRollovers(point);
        return;
    }
    // A drag starts at most once per press, and never after the press point was reset.
    if (m_isDragging || m_mouseDownPoint.x() <= -1000)
        return;
    const QPointF d = point - m_mouseDownPoint;
    // This squared distance must reach 100, so the pointer must move 10 points. For example, (6,
    // 8) gives 100 and starts a drag, while (6, 7) gives 85 and does not.
    if (d.x() * d.x() + d.y() * d.y() < 100)
        return;
    // The tab under the press point is dragged, not the tab under the current point.
    if (Tab* tab = tabForPoint(m_mouseDownPoint))
        startDrag(tab, point);
}

void TabView::leaveEvent(QEvent* event)
{
    // A point far outside every rectangle clears both the arrow and close-box highlights.
    updateRollovers(QPointF(-1000, -1000));
    QWidget::leaveEvent(event);
}

void TabView::updateRollovers(QPointF point)
{
    // Repaints only when a highlight actually changes.
    const bool left = m_scrollersVisible && leftScrollerRect().contains(point);
    const bool right = m_scrollersVisible && rightScrollerRect().contains(point);
    if (left != m_isRolloverLeftArrow || right != m_isRolloverRightArrow) {
        m_isRolloverLeftArrow = left;
        m_isRolloverRightArrow = right;
        update();
    }
    Tab* tab = tabForPoint(point);
    Tab* rollover = (tab && tab->closeRect.contains(point)) ? tab : nullptr;
    if (rollover != m_rolloverCloseTab) {
        m_rolloverCloseTab = rollover;
        update();
    }
}

void TabView::updateScrolling(QPointF point)
{
    if (!m_scrollersVisible)
        return;
    // Moving onto or off an arrow with the button held starts or stops scrolling, so the strip
    // scrolls only while the pointer stays on the arrow.
    const bool left = leftScrollerRect().contains(point);
    const bool right = rightScrollerRect().contains(point);
    if (left != m_isScrollingLeft || right != m_isScrollingRight) {
        m_isScrollingLeft = left;
        m_isScrollingRight = right;
        invalidateTabDimensions();
    }
}

// ---------------------------------------------------------------- animation

void TabView::animateTabChanges()
{
    // A call while the animation runs keeps the running timer and frame clock. The clock supplies
    // dt between frames.
    if (m_isAnimating)
        return;
    m_isAnimating = true;
    m_frameClock.start();
    m_animationTimer->start();
}

bool TabView::animationStep(double dt)
{
    bool moving = false;
    // The arrows' visibility changes at once; only the offset and the tab edges slide.
    m_scrollersVisible = m_targetScrollersVisible;
    const qint64 count = m_activeTabs.size();
    // Arrow scrolling moves the offset by 600 points a second. Each time the offset passes the
    // target, one more tab becomes leftmost and the target moves one tab width. For example, with
    // width 120 and leftVisibleTab 2 the target is -240; past it, leftVisibleTab becomes 1 and the
    // target becomes -120.
    if (m_isScrollingLeft) {
        m_scrollOffset += 600 * dt;
        if (m_scrollOffset > m_targetScrollOffset && m_leftVisibleTab > 0) {
            m_leftVisibleTab -= 1;
            m_targetScrollOffset = std::trunc(-double(m_leftVisibleTab) * m_tabWidth);
        }
        m_scrollOffset = std::min(m_scrollOffset, m_targetScrollOffset);
        // Reports motion while tabs remain hidden to the left, so holding the arrow scrolls to the
        // start.
        moving = m_leftVisibleTab >= 1 || m_scrollOffset != m_targetScrollOffset;
    } else if (m_isScrollingRight) {
        m_scrollOffset -= 600 * dt;
        // This mirrors the left case; the last leftmost index is count - numVisibleTabs.
        if (m_scrollOffset < m_targetScrollOffset && m_leftVisibleTab < count - m_numVisibleTabs) {
            m_leftVisibleTab += 1;
            m_targetScrollOffset = std::trunc(-double(m_leftVisibleTab) * m_tabWidth);
        }
        m_scrollOffset = std::max(m_scrollOffset, m_targetScrollOffset);
        moving = m_leftVisibleTab < count - m_numVisibleTabs || m_scrollOffset != m_targetScrollOffset;
    } else {
        // Without an arrow, the offset eases toward its target. Its speed is six times the
        // remaining distance, bounded to 200–1000 points a second, and it snaps within 2 points.
        // For example, d = 100 gives speed 600, so a 0.02 s frame moves 12 points.
        const double d = m_targetScrollOffset - m_scrollOffset;
        if (std::abs(d) < 2) {
            m_scrollOffset = m_targetScrollOffset;
        } else {
            const double speed = std::clamp(6 * std::abs(d), 200.0, 1000.0);
            const double step = std::min(std::abs(d), dt * speed);
            m_scrollOffset += d > 0 ? step : -step;
            moving = true;
        }
    }
    // Tab edges slide at a fixed 450 points a second and snap within 2 points. Any edge still
    // moving keeps the animation running.
    auto moveEdge = [&](double& current, double target) {
        const double d = target - current;
        if (std::abs(d) < 2) {
            current = target;
            return;
        }
        const double step = std::min(std::abs(d), 450 * dt);
        current += d > 0 ? step : -step;
        moving = true;
    };
    for (Tab* tab : std::as_const(m_activeTabs)) {
        moveEdge(tab->tabX, tab->targetTabX);
        moveEdge(tab->tabXRight, tab->targetTabXRight);
    }
    return moving;
}

void TabView::finishAnimation()
{
    // Clearing the arrow flags first makes the loop settle on the current targets rather than
    // scroll to the strip's end. The count of 10000 bounds the loop.
    m_isScrollingLeft = m_isScrollingRight = false;
    for (int i = 0; i < 10000 && animationStep(1.0); ++i) {
    }
    m_isAnimating = false;
    m_animationTimer->stop();
    update();
}

// ---------------------------------------------------------------- dragging out

void TabView::startDrag(Tab* tab, QPointF point)
{
    const qsizetype index = m_activeTabs.indexOf(tab);
    if (index < 0)
        return;
    // The image uses the tab's target rectangle with its width truncated. The pixmap leaves a
    // margin (10.5 left, 10 top) for a translucent shadow drawn 3 points down and right.
    const QRectF r = Tab::targetTabRect(std::trunc(m_tabWidth), m_targetScrollersVisible, m_targetScrollOffset, index);
    const qreal dpr = devicePixelRatioF();
    QPixmap pixmap((QSizeF(r.width() + 21, r.height() + 20) * dpr).toSize());
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    {
        QPainter p(&pixmap);
        const QRectF in(10.5, 10, r.width(), r.height());
        p.fillRect(in.translated(3, 3), QColor(0, 0, 0, 60));
        drawTab(p, tab, in, true, true);
    }
    // The tab leaves m_activeTabs, so the others close the gap, but it stays in m_tabs.
    // m_draggedTabIndex keeps its slot so an unaccepted drag can put it back.
    m_draggedTab = tab;
    m_isDragging = true;
    m_draggedTabIndex = index;
    removeActiveTab(tab, false);
    invalidateTabDimensions();

    if (usesInternalDrag()) {
        m_internalDrag = true;
        // The hot spot is the press point's offset from the tab's top-left, so the tab or window
        // lands with the grab point under the pointer.
        m_dragHotSpot = (m_mouseDownPoint - r.topLeft()).toPoint();
        // grabMouse sends later moves and the release to this bar wherever the pointer is; the
        // mouse handlers forward them to internalDragMove and internalDragDrop.
        grabMouse();
        internalDragMove(mapToGlobal(point.toPoint()));
        return;
    }
    // exec runs a nested event loop during which this bar may be deleted; the guard stops further
    // use in that case.
    QPointer<TabView> self(this);
    auto* drag = new QDrag(this);
    auto* data = new QMimeData;
    // The payload is empty. The format only marks a tab drag, and the receiver takes the tab from
    // the source bar's m_draggedTab.
    data->setData(KELTabPBoardType, QByteArray());
    drag->setMimeData(data);
    drag->setPixmap(pixmap);
    drag->setHotSpot((m_mouseDownPoint - r.topLeft() + QPointF(10.5, 10)).toPoint());
    const Qt::DropAction action = drag->exec(Qt::MoveAction);
    if (!self)
        return;
    // The cursor position minus the grab offset gives where the tab's top-left ended, which places
    // a new window.
    draggingEnded(action, QCursor::pos() - (m_mouseDownPoint - r.topLeft()).toPoint());
}

// Platforms without a drag service (headless ones) get the same drag inside
// the application: the bar keeps the mouse and finds the bar under it itself.
bool TabView::usesInternalDrag()
{
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}

void TabView::internalDragMove(QPoint global)
{
    TabView* target = nullptr;
    // Walks up from the widget under the pointer to the nearest enclosing tab bar.
    for (QWidget* w = QApplication::widgetAt(global); w; w = w->parentWidget()) {
        if (auto* bar = qobject_cast<TabView*>(w)) {
            target = bar;
            break;
        }
    }
    // A bar that refuses tabs from this one counts as no target, so it never shows a placeholder.
    if (target && !target->acceptsDragFrom(this))
        target = nullptr;
    // When the pointer leaves the previous target, that bar stops scrolling and loses its
    // placeholder. It is laid out again only if a placeholder was removed.
    if (m_dragTarget && m_dragTarget != target) {
        m_dragTarget->m_isScrollingLeft = m_dragTarget->m_isScrollingRight = false;
        if (m_dragTarget->removePlaceholders())
            m_dragTarget->invalidateTabDimensions();
    }
    m_dragTarget = target;
    if (target)
        target->updatePlaceholderForDragPoint(target->mapFromGlobal(global));
}

void TabView::internalDragDrop(QPoint global)
{
    // One final move makes the target match the release point.
    internalDragMove(global);
    releaseMouse();
    m_internalDrag = false;
    QPointer<TabView> target = m_dragTarget;
    m_dragTarget = nullptr;
    bool dropped = false;
    if (target) {
        dropped = target->performDrop(this);
        if (!dropped)
            target->removePlaceholders();
        target->m_isScrollingLeft = target->m_isScrollingRight = false;
    }
    // A failed drop is reported as IgnoreAction, like a drop outside any bar, so draggingEnded
    // tries a new window.
    draggingEnded(dropped ? Qt::MoveAction : Qt::IgnoreAction, global - m_dragHotSpot);
}

void TabView::draggingEnded(Qt::DropAction action, QPoint globalEnd)
{
    Tab* dragged = m_draggedTab;
    bool madeWindow = false;
    // IgnoreAction means no bar took the tab. It then becomes a new window or, if that is refused,
    // returns to its old index. A successful drop was already placed by performDrop.
    if (action == Qt::IgnoreAction && dragged) {
        madeWindow = openInNewWindow(dragged, true, globalEnd);
        if (!madeWindow) {
            insertActiveTab(dragged, m_draggedTabIndex);
        }
    }
    updateSelectedTabAfterDrag();
    m_isDragging = false;
    m_mouseDownPoint = QPointF(-1000, -1000);
    m_draggedTab = nullptr;
    invalidateTabDimensionsWithScrollToSelection(true);
}

void TabView::updateSelectedTabAfterDrag()
{
    // A selection still shown is kept. Otherwise the tab now at the dragged tab's old index is
    // chosen, or the last one; for example, index 4 with 3 active tabs selects index 2.
    if (m_selectedTab && m_activeTabs.contains(m_selectedTab))
        return;
    if (m_activeTabs.isEmpty()) {
        setSelectedTab(nullptr);
        return;
    }
    setSelectedTab(m_activeTabs[std::min<qsizetype>(m_draggedTabIndex, m_activeTabs.size() - 1)]);
}

bool TabView::openInNewWindow(Tab* tab, bool usePoint, QPoint globalPoint)
{
    // Refused when cross-bar dragging is off, the tab has no document, it is the bar's only tab,
    // or no window maker is set.
    if (!tab || !m_allowsDragAcrossTabViews || !tab->document() || m_tabs.size() <= 1 || !newWindowMaker())
        return false;
    QPointer<MyDocument> document = tab->document();
    removeActiveTab(tab, true);
    // A dragged tab left the bar while the drag ran: the tab now in its place
    // becomes the selected one before the window lets go of the document.
    if (m_selectedTab == tab)
        updateSelectedTabAfterDrag();
    invalidateTabDimensions();
    // The tab leaves both lists, its bar and its parent, and is deleted from the event loop; only
    // the document moves to the new window.
    m_tabs.removeAll(tab);
    tab->setTabView(nullptr);
    tab->setParent(nullptr);
    tab->deleteLater();
    if (m_delegate)
        m_delegate->tabViewTabDraggedFrom(this, tab);
    invalidateRestorableState();
    QWidget* window = document ? newWindowMaker()(document) : nullptr;
    if (!window)
        return false;
    if (usePoint) {
        // The new window's tab bar sits where the tab was dropped, and the window,
        // its frame included (title bar and borders), wholly on the screen.
        QPoint barOffset(0, 0);
        // The bar's offset inside the new window, so the bar rather than the window corner lands
        // on the drop point.
        if (auto* bar = window->findChild<TabView*>())
            barOffset = bar->mapTo(window, QPoint(0, 0));
        const QMargins margins = kit::expectedFrameMargins(window);
        QRect frame = kit::windowFrame(window);
        // For example, a drop at (500, 300), a bar at (0, 40) and frame margins of left 1 and top
        // 28 give a frame top-left of (499, 232).
        frame.moveTopLeft(globalPoint - barOffset - QPoint(margins.left(), margins.top()));
        if (QScreen* screen = QGuiApplication::screenAt(globalPoint))
            frame = kit::frameInsideArea(frame, screen->availableGeometry());
        // The window's own size is the frame less its margins.
        window->resize(frame.size() - QSize(margins.left() + margins.right(), margins.top() + margins.bottom()));
        kit::setWindowFrameTopLeft(window, frame.topLeft());
    }
    window->show();
    window->raise();
    window->activateWindow();
    return true;
}

// ---------------------------------------------------------------- dropping in

bool TabView::acceptsDrag(const QMimeData* data, QObject* source, Qt::DropActions actions) const
{
    // Only move drags in the tab format are accepted.
    if (actions != Qt::MoveAction || !data || !data->hasFormat(KELTabPBoardType))
        return false;
    return acceptsDragFrom(qobject_cast<TabView*>(source));
}

bool TabView::acceptsDragFrom(TabView* source) const
{
    if (!source)
        return false;
    // Reordering within one bar is always accepted; a move across bars needs both bars to allow
    // it.
    if (source == this)
        return true;
    return source->allowsDragAcrossTabViews() && m_allowsDragAcrossTabViews;
}

void TabView::dragEnterEvent(QDragEnterEvent* event)
{
    if (!acceptsDrag(event->mimeData(), event->source(), event->possibleActions())) {
        event->ignore();
        return;
    }
    // Each enter and move is accepted so the bar keeps receiving moves and can update its
    // placeholder.
    event->setDropAction(Qt::MoveAction);
    event->accept();
    updatePlaceholderForDragPoint(event->position());
}

void TabView::dragMoveEvent(QDragMoveEvent* event)
{
    if (!acceptsDrag(event->mimeData(), event->source(), event->possibleActions())) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
    updatePlaceholderForDragPoint(event->position());
}

void TabView::dragLeaveEvent(QDragLeaveEvent*)
{
    m_isScrollingLeft = m_isScrollingRight = false;
    if (removePlaceholders())
        invalidateTabDimensions();
}

void TabView::dropEvent(QDropEvent* event)
{
    auto* source = qobject_cast<TabView*>(event->source());
    // performDrop fails without a placeholder; any placeholder is then cleared.
    if (!source || !acceptsDrag(event->mimeData(), source, event->possibleActions()) || !performDrop(source)) {
        event->ignore();
        removePlaceholders();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

qsizetype TabView::placeholderIndex() const
{
    // At most one placeholder is kept, since setPlaceholderIndex removes the others first.
    for (qsizetype i = 0; i < m_activeTabs.size(); ++i)
        if (m_activeTabs[i]->isPlaceholder())
            return i;
    return -1;
}

void TabView::updatePlaceholderForDragPoint(QPointF p)
{
    bool changed = false;
    // Hovering an arrow during a drag scrolls the strip, as a held mouse press does.
    if (m_scrollersVisible) {
        const bool left = leftScrollerRect().contains(p);
        const bool right = rightScrollerRect().contains(p);
        if (left != m_isScrollingLeft || right != m_isScrollingRight) {
            m_isScrollingLeft = left;
            m_isScrollingRight = right;
            changed = true;
        }
    }
    const qsizetype ph = placeholderIndex();
    qsizetype target = -1;
    if (rect().contains(p.toPoint())) {
        const qsizetype count = m_activeTabs.size();
        // The slot is found from the target rectangles, where tabs will settle, not the animated
        // ones. A point left of the first tab maps to 0, right of the last tab to the last, and an
        // empty bar to 0.
        for (qsizetype i = 0; i < count; ++i) {
            const QRectF r = Tab::targetTabRect(m_tabWidth, m_targetScrollersVisible, m_targetScrollOffset, i);
            if (r.contains(p) || (i == 0 && p.x() <= r.x())) {
                target = i;
                break;
            }
            if (i == count - 1 && p.x() >= r.x() + r.width()) {
                target = i;
                break;
            }
        }
        if (count == 0)
            target = 0;
    }
    if (target >= 0) {
        if (target != ph) {
            if (!m_activeTabs.isEmpty() && target < m_activeTabs.size()) {
                const QRectF r = Tab::targetTabRect(m_tabWidth, m_targetScrollersVisible, m_targetScrollOffset, target);
                const double mid = r.x() + r.width() / 2;
                // The pointed tab's midpoint decides the side. Before or without a placeholder,
                // its right half inserts after it. Past the placeholder, its left half subtracts
                // one because removing the old placeholder shifts indices. For example,
                // placeholder 1 with the left half of tab 3 gives 2, just before that tab.
                if (ph < 0 || target <= ph) {
                    if (p.x() >= mid)
                        target += 1;
                } else if (p.x() < mid) {
                    target -= 1;
                }
            }
            if (target != ph) {
                setPlaceholderIndex(target);
                changed = true;
            }
        }
    } else {
        changed = removePlaceholders() || changed;
    }
    if (changed)
        invalidateTabDimensions();
}

void TabView::setPlaceholderIndex(qsizetype index)
{
    // A placeholder already at the index means no change.
    if (index >= 0 && index < m_activeTabs.size() && m_activeTabs[index]->isPlaceholder())
        return;
    removePlaceholders();
    // The placeholder is a Tab flagged as such, held only in m_activeTabs and never in m_tabs.
    auto* placeholder = new Tab(QStringLiteral("Placeholder"), this);
    placeholder->setPlaceholder(true);
    insertActiveTab(placeholder, index);
}

bool TabView::removePlaceholders()
{
    bool removed = false;
    // Walks backwards so removeAt does not shift entries not yet visited.
    for (qsizetype i = m_activeTabs.size() - 1; i >= 0; --i) {
        Tab* tab = m_activeTabs[i];
        if (tab->isPlaceholder()) {
            m_activeTabs.removeAt(i);
            tab->deleteLater();
            removed = true;
        }
    }
    return removed;
}

bool TabView::performDrop(TabView* source)
{
    const qsizetype index = placeholderIndex();
    if (index < 0 || !source || !source->m_draggedTab)
        return false;
    Tab* dragged = source->m_draggedTab;
    Tab* placeholder = m_activeTabs[index];
    // The dragged tab takes the placeholder's current edges, so it slides from there instead of
    // jumping.
    dragged->tabX = placeholder->tabX;
    dragged->tabXRight = placeholder->tabXRight;
    // Within one bar the tab is already in m_tabs, so only its active position changes.
    m_activeTabs[index] = dragged;
    placeholder->deleteLater();
    invalidateRestorableState();
    if (source == this) {
        invalidateTabDimensions();
        return true;
    }
    QPointer<MyDocument> keepAlive = dragged->safeDocument();
    source->m_tabs.removeAll(dragged);
    // The check keeps the tab from being listed twice.
    if (!m_tabs.contains(dragged))
        m_tabs.append(dragged);
    dragged->setTabView(this);
    // The bar now owns the tab. The source's delegate is told before this bar's delegate.
    dragged->setParent(this);
    source->invalidateRestorableState();
    if (source->m_delegate)
        source->m_delegate->tabViewTabDraggedFrom(source, dragged);
    if (m_delegate)
        m_delegate->tabViewTabDraggedTo(this, dragged);
    window()->raise();
    window()->activateWindow();
    invalidateTabDimensions();
    return true;
}

// ---------------------------------------------------------------- menu

QMenu* TabView::menuForPoint(QPointF point)
{
    // Actions fire after the menu shows, when the tab may be gone. The guard checks for that, and
    // the tab as context object drops the connection on its deletion.
    auto addSelectItem = [](QMenu* menu, Tab* tab, const QString& title) {
        QPointer<Tab> target(tab);
        QAction* action = menu->addAction(title);
        QObject::connect(action, &QAction::triggered, tab, [target] {
            if (target)
                target->selectTab();
        });
    };
    // Over an arrow, the menu lists the tabs hidden on that side. For example, with 10 tabs,
    // leftVisibleTab 2 and 5 visible, the left arrow lists 0–1 and the right lists 7–9.
    if (m_scrollersVisible && (leftScrollerRect().contains(point) || rightScrollerRect().contains(point))) {
        auto* menu = new QMenu(QStringLiteral("Menu"), this);
        qsizetype from = 0, to = 0;
        if (leftScrollerRect().contains(point)) {
            from = 0;
            to = m_leftVisibleTab;
        } else {
            from = m_leftVisibleTab + m_numVisibleTabs;
            to = m_activeTabs.size();
        }
        for (qsizetype i = std::max<qsizetype>(0, from); i < std::min(to, m_activeTabs.size()); ++i)
            addSelectItem(menu, m_activeTabs[i], m_activeTabs[i]->description());
        // An empty list beeps but still returns the menu; contextMenuEvent deletes empty menus
        // unshown.
        if (menu->isEmpty())
            QApplication::beep();
        return menu;
    }
    Tab* tab = tabForPoint(point);
    if (!tab)
        return nullptr;
    auto* menu = new QMenu(QStringLiteral("Menu"), this);
    QPointer<Tab> target(tab);
    if (tab != m_selectedTab)
        addSelectItem(menu, tab, QStringLiteral("Select Tab"));
    if (showsCloseButtons()) {
        QAction* close = menu->addAction(QStringLiteral("Close Tab"));
        connect(close, &QAction::triggered, tab, [target] {
            if (target)
                target->requestClose();
        });
    }
    const bool isProject = projectWindowTest() ? projectWindowTest()(window()) : window()->property("kelpProjectWindow").toBool();
    // The new-window item appears outside projects only with cross-bar dragging and two or more
    // tabs, matching openInNewWindow's refusals; project windows get the reveal item instead.
    if (!isProject && m_allowsDragAcrossTabViews && m_tabs.size() >= 2) {
        QAction* open = menu->addAction(QStringLiteral("Open Tab in New Window"));
        connect(open, &QAction::triggered, tab, [target] {
            if (target)
                target->openInNewWindow();
        });
    } else if (isProject) {
        QAction* reveal = menu->addAction(QStringLiteral("Reveal in Document Tree"));
        connect(reveal, &QAction::triggered, tab, [target] {
            if (target)
                target->revealInDocumentTree();
        });
    }
    return menu;
}

void TabView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = menuForPoint(event->pos());
    if (!menu)
        return;
    // popup returns at once, so the menu deletes itself when closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (menu->isEmpty()) {
        delete menu;
        return;
    }
    menu->popup(event->globalPos());
}
