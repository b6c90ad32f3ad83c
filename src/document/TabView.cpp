/*
 * Draws a tab bar by hand and keeps the tab lists behind it: m_tabs holds every tab the bar owns,
 * and m_activeTabs holds the ones laid out, in display order. computeLayout is a pure calculation
 * that turns the width, the tab count, the first visible tab and the selection into a tab width, a
 * visible window and each tab's edges. recomputeTabDimensions stores those results as targets, and
 * invalidateTabDimensionsWithScrollToSelection either snaps to them or starts the animation, whose
 * 20 ms timer advances animationStep. Changes to the lists emit restorableStateChanged and post a
 * notification; encodeWithCoder and restoreWithCoder save and rebuild the tabs. Three process-wide
 * hooks are kept in function-local statics that every bar shares.
 */
#include "document/TabView.h"

#include "kit/AccessibleItems.h"

#include "document/MyDocument.h"
#include "kit/NotificationCenter.h"
#include "kit/document/FileIdentity.h"
#include "support/InterfaceHelpers.h"
#include "support/ColorAdditions.h"

#include <QApplication>
#include <QFileInfo>
#include <QHelpEvent>
#include <QLinearGradient>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QToolTip>
#include <cmath>
#include <limits>

// Each hook is one function-local static per process, shared by every TabView and empty until its
// setter runs.
TabView::NewWindowMaker& TabView::newWindowMaker()
{
    static NewWindowMaker maker;
    return maker;
}
TabView::RevealHandler& TabView::revealHandler()
{
    static RevealHandler handler;
    return handler;
}
TabView::ProjectWindowTest& TabView::projectWindowTest()
{
    static ProjectWindowTest test;
    return test;
}

namespace {
// Builds an opaque grey; g runs from 0 (black) to 1 (white).
QColor grey(double g)
{
    return QColor::fromRgbF(float(g), float(g), float(g), 1.0f);
}
} // namespace

// Without its own delegate, a close request removes the tab at once.
void TabViewDelegate::tabViewTabRequestClose(TabView* view, Tab* tab)
{
    view->removeTab(tab);
}

void TabView::setNewWindowMaker(NewWindowMaker maker) { newWindowMaker() = std::move(maker); }
void TabView::setRevealHandler(RevealHandler handler) { revealHandler() = std::move(handler); }
void TabView::setProjectWindowTest(ProjectWindowTest test) { projectWindowTest() = std::move(test); }

TabView::TabView(QWidget* parent)
    : QWidget(parent)
{
    setFixedHeight(int(KELTabHeight));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMouseTracking(true);
    setAcceptDrops(true);
    setFocusPolicy(Qt::NoFocus);
    // paintEvent fills the whole rect first, so Qt need not erase the background.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_animationTimer = new QTimer(this);
    m_animationTimer->setInterval(20);
    // Each tick passes the seconds since the last tick to animationStep; when it returns false,
    // the animation ends but this frame is still repainted.
    connect(m_animationTimer, &QTimer::timeout, this, [this] {
        const double dt = m_frameClock.restart() / 1000.0;
        if (!animationStep(dt)) {
            m_isAnimating = false;
            m_animationTimer->stop();
        }
        update();
    });
    // The first layout snaps into place, with nothing to animate.
    invalidateTabDimensionsWithScrollToSelection(true, false);
    // The selected tab's shading follows whether the window is active.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this] { update(); });
    // The static initializer runs once per process, registering one accessibility description for
    // the class that every bar then uses.
    static const bool accessible = [] {
        kit::AccessibleItemsDescription d;
        d.role = QAccessible::PageTabList;
        d.name = [](QWidget*) { return tr("Tabs"); };
        d.items = [](QWidget* w) { return static_cast<TabView*>(w)->accessibleTabs(); };
        d.current = [](QWidget* w) {
            auto* bar = static_cast<TabView*>(w);
            // The current index is taken in m_tabs, the same order accessibleTabs lists items in.
            return bar->m_selectedTab ? int(bar->m_tabs.indexOf(bar->m_selectedTab)) : -1;
        };
        kit::registerAccessibleItems(staticMetaObject.className(), std::move(d));
        return true;
    }();
    Q_UNUSED(accessible);
}

QList<kit::AccessibleItem> TabView::accessibleTabs()
{
    // Each tab, selectable by a press, with its close button when the bar shows them.
    QList<kit::AccessibleItem> items;
    const QRectF area = tabsRect();
    const QPixmap close = image(QStringLiteral("CloseTab"));
    for (Tab* tab : std::as_const(m_tabs)) {
        kit::AccessibleItem item;
        item.role = QAccessible::PageTab;
        item.name = tab->name();
        item.description = tab->description();
        const QRectF r = rectForTab(tab);
        item.rect = r.toAlignedRect();
        item.state.selectable = true;
        item.state.selected = tab == m_selectedTab;
        item.state.focusable = true;
        item.state.focused = item.state.selected && hasFocus();
        // A tab counts as offscreen when it is not laid out or lies outside the area between the
        // scrollers.
        item.state.offscreen = !m_activeTabs.contains(tab) || !r.intersects(area);
        // The QPointer makes a press after the tab is deleted do nothing.
        QPointer<Tab> guard(tab);
        item.press = [this, guard] {
            if (guard)
                setSelectedTab(guard);
        };
        if (showsCloseButtons()) {
            kit::AccessibleItem button;
            button.role = QAccessible::Button;
            button.name = tr("Close %1").arg(tab->name());
            const QSizeF size = close.deviceIndependentSize();
            // Uses the same formula as drawTab's close rect, so the accessible button sits over
            // the drawn one.
            button.rect = QRectF(r.x() + 4.5, r.y() + (r.height() - size.height()) / 2, size.width(), size.height())
                              .toAlignedRect();
            button.state.offscreen = item.state.offscreen;
            button.press = [this, guard] {
                if (guard)
                    requestTabClose(guard);
            };
            item.children.append(button);
        }
        items.append(item);
    }
    return items;
}

TabView::~TabView()
{
    // Tabs are children; they go with the bar.
    m_delegate = nullptr;
}

QSize TabView::sizeHint() const { return QSize(400, int(KELTabHeight)); }
// Zero minimum width: on a narrow bar the scrollers take over rather than the window growing.
QSize TabView::minimumSizeHint() const { return QSize(0, int(KELTabHeight)); }

// Computes without touching the view. W adds one point to the width, and with no tabs w is
// infinite, which selects the unscrolled branch at the maximum width.
KELTabLayout TabView::computeLayout(double boundsWidth, qsizetype tabCount, qint64 leftVisibleTab,
                                    qsizetype selectedIndex, bool scrollToSelection)
{
    KELTabLayout layout;
    const qint64 n = tabCount;
    const double W = boundsWidth + 1;
    layout.numVisibleTabs = n;
    layout.scrollersVisible = false;
    layout.leftVisibleTab = leftVisibleTab;
    const double w = n > 0 ? W / double(n) : std::numeric_limits<double>::infinity();
    if (w < MinimumTabWidth) {
        layout.scrollersVisible = true;
        const double usable = std::max(0.0, W - 2 * KELTabScrollerWidth);
        // If even one minimum-width tab does not fit, numVisibleTabs is 0 and the width falls back
        // to MinimumTabWidth.
        layout.numVisibleTabs = qint64(usable / MinimumTabWidth);
        layout.tabWidth = layout.numVisibleTabs >= 1 ? usable / double(layout.numVisibleTabs) : MinimumTabWidth;
        // Pulls the window back so it never runs past the last tab.
        if (layout.leftVisibleTab + layout.numVisibleTabs > n)
            layout.leftVisibleTab = n - layout.numVisibleTabs;
    } else {
        layout.leftVisibleTab = 0;
        layout.tabWidth = std::min(w, MaximumTabWidth);
    }
    // Example: with leftVisibleTab 0, 3 visible tabs and tab 5 selected, leftVisibleTab becomes 5
    // + 1 - 3 = 3, showing tabs 3 to 5.
    if (scrollToSelection && selectedIndex >= 0 && selectedIndex < n) {
        if (selectedIndex < layout.leftVisibleTab)
            layout.leftVisibleTab = selectedIndex;
        else if (selectedIndex >= layout.leftVisibleTab + layout.numVisibleTabs)
            layout.leftVisibleTab = selectedIndex + 1 - layout.numVisibleTabs;
    }
    double previous = 0;
    for (qint64 k = 0; k < n; ++k) {
        layout.tabX.append(previous);
        // Edges are truncated cumulative multiples, so each right edge equals the next tab's left
        // edge. With a width of 133.5, the left edges are 0, 133 and 267.
        previous = std::trunc(double(k + 1) * layout.tabWidth);
        layout.tabXRight.append(previous);
    }
    // Example: leftVisibleTab 3 and width 133.5 give trunc(-400.5) = -400, shifting tab 3 to the
    // start of the tab area.
    layout.scrollOffset = std::trunc(-double(layout.leftVisibleTab) * layout.tabWidth);
    return layout;
}

// ---------------------------------------------------------------- tab list

void TabView::setAllowsNoTabs(bool allows)
{
    m_allowsNoTabs = allows;
    update();
}

Tab* TabView::tabWithPath(const QString& path) const
{
    // An exact path match wins; an empty path matches the first tab whose path is also empty.
    for (Tab* tab : m_tabs)
        if (tab->path() == path)
            return tab;
    // The same file under another spelling of its path.
    const QString identity = kit::fileIdentity(path);
    // A path without an identity cannot match another spelling.
    if (identity.isEmpty())
        return nullptr;
    for (Tab* tab : m_tabs)
        if (!tab->path().isEmpty() && kit::fileIdentity(tab->path()) == identity)
            return tab;
    return nullptr;
}

Tab* TabView::tabWithDocument(MyDocument* document) const
{
    if (!document)
        return nullptr;
    for (Tab* tab : m_tabs)
        if (tab->document() == document)
            return tab;
    return nullptr;
}

// A tab already in m_tabs is not appended twice; it joins the end of the laid-out list, becomes
// selected, and the bar scrolls to it.
void TabView::addTab(Tab* tab)
{
    if (!tab)
        return;
    if (!m_tabs.contains(tab))
        m_tabs.append(tab);
    tab->setParent(this);
    insertActiveTab(tab, m_activeTabs.size());
    tab->setTabView(this);
    setSelectedTab(tab);
    invalidateTabDimensionsWithScrollToSelection(true);
    invalidateRestorableState();
}

void TabView::removeTab(Tab* tab)
{
    // closeTab does not relayout; removeTab adds the relayout and the restorable-state notice.
    closeTab(tab);
    invalidateTabDimensionsWithScrollToSelection(true);
    invalidateRestorableState();
}

void TabView::closeTab(Tab* tab)
{
    if (!tab || !m_tabs.contains(tab))
        return;
    m_tabs.removeAll(tab);
    // The back pointer is cleared only if the tab still points to this bar, so a tab already taken
    // by another bar keeps its new owner.
    if (tab->tabView() == this)
        tab->setTabView(nullptr);
    removeActiveTab(tab, true);
    // Kept until the current event ends: callers up the stack may still hold it.
    tab->setParent(nullptr);
    tab->deleteLater();
    // The delegate hears of the close after the tab has left both lists; the pointer stays valid
    // until the deferred delete runs.
    if (m_delegate)
        m_delegate->tabViewTabDidClose(this, tab);
}

// The delegate decides what closing means; without one, the tab is removed.
void TabView::requestTabClose(Tab* tab)
{
    if (m_delegate)
        m_delegate->tabViewTabRequestClose(this, tab);
    else
        removeTab(tab);
}

void TabView::setSelectedTab(Tab* tab)
{
    // Null is allowed and clears the selection; a tab this bar does not own is ignored.
    if (tab && !m_tabs.contains(tab))
        return;
    // Reselecting the same tab sends no notifications.
    if (tab == m_selectedTab)
        return;
    // Accessibility hears first, then the delegate, then the notification center.
    m_selectedTab = tab;
    if (tab) {
        kit::notifyAccessibleItem(this, int(m_tabs.indexOf(tab)), QAccessible::Selection);
        if (hasFocus())
            kit::notifyAccessibleItem(this, int(m_tabs.indexOf(tab)), QAccessible::Focus);
    }
    if (m_delegate)
        m_delegate->tabViewSelectionDidChange(this);
    kit::NotificationCenter::defaultCenter().post(KELSelectedTabDidChangeNotification, this);
}

// The new tab starts at the current position of the slot it takes, with its target equal to that
// position, so it does not slide in from elsewhere. Example: three tabs 120 wide put an appended
// tab at 360 to 480. A negative index is treated as 0.
void TabView::insertActiveTab(Tab* tab, qsizetype index)
{
    if (m_activeTabs.contains(tab))
        return;
    const qsizetype count = m_activeTabs.size();
    if (index >= count) {
        index = count;
        tab->tabX = double(count) * m_tabWidth;
        tab->tabXRight = double(count + 1) * m_tabWidth;
    } else {
        index = std::max<qsizetype>(0, index);
        tab->tabX = m_activeTabs[index]->tabX;
        tab->tabXRight = m_activeTabs[index]->tabXRight;
    }
    tab->targetTabX = tab->tabX;
    tab->targetTabXRight = tab->tabXRight;
    m_activeTabs.insert(index, tab);
    invalidateRestorableState();
}

void TabView::removeActiveTab(Tab* tab, bool updateSelection)
{
    // Hover and press pointers are cleared even for a tab that is not laid out, so painting never
    // refers to a removed tab.
    if (m_rolloverCloseTab == tab)
        m_rolloverCloseTab = nullptr;
    if (m_pressedCloseTab == tab)
        m_pressedCloseTab = nullptr;
    const qsizetype index = m_activeTabs.indexOf(tab);
    if (index < 0)
        return;
    m_activeTabs.removeAt(index);
    invalidateRestorableState();
    // The neighbour now at the same index takes the selection, or the new last tab. Example:
    // removing the selected C from A, B, C gives min(2, 1) = 1, so B.
    if (updateSelection && m_selectedTab == tab) {
        if (m_activeTabs.isEmpty())
            setSelectedTab(nullptr);
        else
            setSelectedTab(m_activeTabs[std::min(index, m_activeTabs.size() - 1)]);
    }
}

void TabView::selectNextTab()
{
    if (!m_selectedTab)
        return;
    const qsizetype i = m_activeTabs.indexOf(m_selectedTab);
    // Beeps when the selected tab is not laid out or there is nothing to move to.
    if (i < 0 || m_activeTabs.size() < 2) {
        QApplication::beep();
        return;
    }
    // Round from the last to the first: the keyboard never meets a dead end.
    setSelectedTab(m_activeTabs[(i + 1) % m_activeTabs.size()]);
    invalidateTabDimensionsWithScrollToSelection(true);
}

void TabView::selectPreviousTab()
{
    if (!m_selectedTab)
        return;
    const qsizetype i = m_activeTabs.indexOf(m_selectedTab);
    if (i < 0 || m_activeTabs.size() < 2) {
        QApplication::beep();
        return;
    }
    // Adding the size keeps the index non-negative: i = 0 of 3 gives (0 + 3 - 1) % 3 = 2, the last
    // tab.
    setSelectedTab(m_activeTabs[(i + m_activeTabs.size() - 1) % m_activeTabs.size()]);
    invalidateTabDimensionsWithScrollToSelection(true);
}

void TabView::revealInDocumentTree(Tab* tab)
{
    // Nothing happens until a reveal handler is set; it gets this bar's window and the tab's path.
    if (tab && revealHandler())
        revealHandler()(window(), tab->path());
}

// ---------------------------------------------------------------- layout

void TabView::recomputeTabDimensions(bool scrollToSelection)
{
    // Only targets change here; tabs move when the caller snaps or animates. With no selection the
    // index is -1, so computeLayout does not scroll.
    const qsizetype selected = m_selectedTab ? m_activeTabs.indexOf(m_selectedTab) : -1;
    const KELTabLayout layout = computeLayout(width(), m_activeTabs.size(), m_leftVisibleTab, selected, scrollToSelection);
    m_numVisibleTabs = layout.numVisibleTabs;
    m_targetScrollersVisible = layout.scrollersVisible;
    m_tabWidth = layout.tabWidth;
    m_leftVisibleTab = layout.leftVisibleTab;
    for (qsizetype k = 0; k < m_activeTabs.size(); ++k) {
        // layout.tabX has one entry per laid-out tab, since the count passed in was
        // m_activeTabs.size().
        m_activeTabs[k]->targetTabX = layout.tabX[k];
        m_activeTabs[k]->targetTabXRight = layout.tabXRight[k];
    }
    m_targetScrollOffset = layout.scrollOffset;
}

void TabView::invalidateTabDimensionsWithScrollToSelection(bool scroll, bool animate)
{
    recomputeTabDimensions(scroll);
    // Animation moves the current values toward the targets over time; otherwise they are copied
    // at once.
    if (animate) {
        animateTabChanges();
    } else {
        m_scrollersVisible = m_targetScrollersVisible;
        m_scrollOffset = m_targetScrollOffset;
        for (Tab* tab : std::as_const(m_activeTabs)) {
            tab->tabX = tab->targetTabX;
            tab->tabXRight = tab->targetTabXRight;
        }
    }
    update();
}

void TabView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A resize follows the window at once; only changes of the tabs slide.
    invalidateTabDimensionsWithScrollToSelection(false, false);
}

QRectF TabView::tabsRect() const
{
    QRectF r(rect());
    // Uses the scrollers' current state, not the target, so the area matches what is on screen
    // during an animation.
    if (m_scrollersVisible)
        r.adjust(KELTabScrollerWidth, 0, -KELTabScrollerWidth, 0);
    return r;
}

QRectF TabView::leftScrollerRect() const { return QRectF(-0.5, 0, KELTabScrollerWidth, KELTabHeight); }

QRectF TabView::rightScrollerRect() const
{
    return QRectF(width() - KELTabScrollerWidth + 0.5, 0, KELTabScrollerWidth, KELTabHeight);
}

QRectF TabView::rectForTab(Tab* tab) const
{
    // The rect comes from the tab's current, possibly mid-animation, position and the current
    // scroll offset.
    return tab ? tab->tabRectWithScrollersVisible(m_scrollersVisible, m_scrollOffset) : QRectF();
}

Tab* TabView::tabForPoint(QPointF point) const
{
    const QRectF area = tabsRect();
    for (Tab* tab : m_activeTabs) {
        // Placeholders take space but never take the mouse.
        if (tab->isPlaceholder())
            continue;
        // Clipping to the tab area keeps the part of a tab hidden under a scroller from catching
        // clicks.
        if (rectForTab(tab).intersected(area).contains(point))
            return tab;
    }
    return nullptr;
}

// ---------------------------------------------------------------- restoration

void TabView::encodeWithCoder(QVariantMap& state) const
{
    QVariantList tabs;
    qsizetype selected = -1;
    for (Tab* tab : m_activeTabs) {
        if (tab->isPlaceholder())
            continue;
        // An untitled document without a side file has nothing to bring back (its
        // changes were discarded, or it never had any): no empty tab returns for it.
        if (MyDocument* document = tab->safeDocument();
            document && document->kit::Document::fileURL().isEmpty() && document->autosavedContentsFileURL().isEmpty())
            continue;
        // The selected index counts only written tabs, so it matches positions in the archive.
        // Example: a placeholder, then B, then the selected C gives 1; -1 means the selected tab
        // was not written.
        if (tab == m_selectedTab)
            selected = tabs.size();
        tabs.append(tab->encodeWithCoder());
    }
    state.insert(QStringLiteral("KELTabs"), tabs);
    state.insert(QStringLiteral("KELSelectedTab"), selected);
}

void TabView::restoreWithCoder(const QVariantMap& state)
{
    // Restores once per view; the flag is set before the key check, so even a state without tabs
    // blocks later calls.
    if (m_restored)
        return;
    m_restored = true;
    if (!state.contains(QStringLiteral("KELTabs")))
        return;
    const QVariantList archived = state.value(QStringLiteral("KELTabs")).toList();
    const qsizetype selectedIndex = state.value(QStringLiteral("KELSelectedTab"), -1).toLongLong();
    for (Tab* tab : std::as_const(m_tabs)) {
        tab->setTabView(nullptr);
        tab->deleteLater();
    }
    m_tabs.clear();
    m_activeTabs.clear();
    // Cleared directly so the later setSelectedTab is not a no-op and sends its notifications.
    m_selectedTab = nullptr;
    Tab* selected = nullptr;
    for (qsizetype i = 0; i < archived.size(); ++i) {
        Tab* tab = Tab::fromArchive(archived[i].toMap(), this);
        tab->setTabView(this);
        const QString path = tab->path();
        // A tab with neither a path nor a side file gets a new untitled document from the delegate
        // and is dropped if none comes back.
        if (path.isEmpty() && tab->autosaveURL().isEmpty()) {
            if (m_delegate)
                tab->setDocument(m_delegate->makeUntitledDocument());
            if (!tab->safeDocument()) {
                tab->setTabView(nullptr);
                delete tab;
                continue;
            }
        } else if (!path.isEmpty() && !QFileInfo::exists(path)) {
            tab->setTabView(nullptr);
            delete tab;
            continue;
        }
        m_tabs.append(tab);
        // selectedIndex refers to archive positions; if that entry was dropped, the first tab is
        // chosen instead.
        if (i == selectedIndex)
            selected = tab;
    }
    // After a restore, display order is archive order.
    m_activeTabs = m_tabs;
    if (!selected && !m_tabs.isEmpty())
        selected = m_tabs.first();
    if (selected)
        setSelectedTab(selected);
    invalidateTabDimensionsWithScrollToSelection(false, false);
}

void TabView::invalidateRestorableState()
{
    Q_EMIT restorableStateChanged();
    kit::NotificationCenter::defaultCenter().post(KELTabViewRestorableStateDidChangeNotification, this);
}

// ---------------------------------------------------------------- drawing

bool TabView::showsCloseButtons() const
{
    // With allowsNoTabs off, a single tab shows no close button, so the last tab cannot be closed
    // from the bar.
    return m_allowsNoTabs || m_tabs.size() >= 2;
}

QPixmap TabView::image(const QString& name) const
{
    // The cache key is the name alone, so a pixmap keeps the device pixel ratio it was first drawn
    // at.
    auto it = m_images.constFind(name);
    if (it != m_images.constEnd())
        return *it;
    // The bar's small pictures are drawn here rather than shipped as files.
    const qreal dpr = devicePixelRatioF();
    const bool isClose = name.startsWith(QLatin1String("CloseTab"));
    // Names starting with CloseTab are 14-point squares; every other name is a 9 by 11 arrow.
    const QSize size = isClose ? QSize(14, 14) : QSize(9, 11);
    QPixmap pixmap(size * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    if (isClose) {
        QColor cross = grey(0.35);
        // Hover and press draw a grey disc with a white cross; the edited state draws a small dot
        // in place of the cross.
        if (name == QLatin1String("CloseTabRollover") || name == QLatin1String("CloseTabPressed")) {
            p.setPen(Qt::NoPen);
            p.setBrush(name == QLatin1String("CloseTabPressed") ? grey(0.45) : grey(0.65));
            p.drawEllipse(QRectF(0, 0, 14, 14));
            cross = Qt::white;
        }
        if (name == QLatin1String("CloseTabEdited")) {
            p.setPen(Qt::NoPen);
            p.setBrush(grey(0.35));
            p.drawEllipse(QRectF(4, 4, 6, 6));
        } else {
            p.setPen(QPen(cross, 1.5, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(4.5, 4.5), QPointF(9.5, 9.5));
            p.drawLine(QPointF(9.5, 4.5), QPointF(4.5, 9.5));
        }
    } else {
        QColor fill = grey(0.3);
        if (name == QLatin1String("ArrowDisabled"))
            fill = grey(0.7);
        else if (name.endsWith(QLatin1String("Rollover")))
            fill = grey(0.15);
        else if (name.endsWith(QLatin1String("Pressed")))
            fill = Qt::black;
        QPainterPath path;
        // ArrowDisabled points right; drawScroller mirrors it for the left side.
        if (name.startsWith(QLatin1String("ArrowRight")) || name == QLatin1String("ArrowDisabled")) {
            path.moveTo(1, 0.5);
            path.lineTo(8, 5.5);
            path.lineTo(1, 10.5);
        } else {
            path.moveTo(8, 0.5);
            path.lineTo(1, 5.5);
            path.lineTo(8, 10.5);
        }
        path.closeSubpath();
        p.fillPath(path, fill);
    }
    p.end();
    m_images.insert(name, pixmap);
    return pixmap;
}

void TabView::drawSelectedBackground(QPainter& p, const QRectF& r)
{
    QWidget* w = window();
    const bool isMain = w && w->isActiveWindow();
    // In a window that is not active, the selected tab is flat and light.
    if (!isMain) {
        p.fillRect(r, grey(0.965));
        return;
    }
    // Darker at the bottom (t = 0) than at the top (t = 1).
    constexpr double bottom = 0.796, top = 0.827;
    drawVerticalGradientInRect(&p, r, [](double t) {
        // Linear blend between the two greys: t = 0.5 gives 0.8115.
        const double g = bottom * (1.0 - t) + top * t;
        return std::array<double, 4> { g, g, g, 1.0 };
    });
}

void TabView::drawTab(QPainter& p, Tab* tab, const QRectF& r, bool selected, bool forDrag)
{
    const QColor border = grey(0.45);
    if (selected) {
        drawSelectedBackground(p, r);
    } else {
        p.fillRect(r, viewBackgroundColor());
    }
    p.setPen(QPen(border, 1));
    p.drawLine(QPointF(r.x(), r.top()), QPointF(r.x(), r.bottom() - 0.5));
    p.drawLine(QPointF(r.x() + r.width(), r.top()), QPointF(r.x() + r.width(), r.bottom() - 0.5));
    // A tab drawn for a drag gets top and bottom edges as well, closing its outline.
    if (forDrag) {
        p.drawLine(QPointF(r.x(), r.bottom() - 0.5), QPointF(r.right(), r.bottom() - 0.5));
        p.drawLine(QPointF(r.x(), r.top() + 0.5), QPointF(r.right(), r.top() + 0.5));
    }
    // Close button.
    if (!showsCloseButtons()) {
        tab->closeRect = QRectF();
    } else {
        QString name = QStringLiteral("CloseTab");
        // Press shows only while the pointer is still over the pressed button; hover shows only
        // when nothing is pressed; otherwise an edited tab shows a dot.
        if (m_pressedCloseTab == tab && m_rolloverCloseTab == tab)
            name = QStringLiteral("CloseTabPressed");
        else if (!m_pressedCloseTab && m_rolloverCloseTab == tab)
            name = QStringLiteral("CloseTabRollover");
        else if (tab->isEdited())
            name = QStringLiteral("CloseTabEdited");
        const QPixmap pixmap = image(name);
        const QSizeF size = pixmap.deviceIndependentSize();
        const QRectF closeRect(r.x() + 4.5, r.y() + (r.height() - size.height()) / 2, size.width(), size.height());
        p.drawPixmap(closeRect.topLeft(), pixmap);
        // The rect is stored on the tab each paint and cleared when buttons are hidden.
        tab->closeRect = closeRect;
    }
    // Title, with a light line one point lower.
    QFont font = this->font();
    // One point smaller than the widget font, but never below 7.
    font.setPointSizeF(std::max(7.0, font.pointSizeF() - 1));
    p.setFont(font);
    // The 25-point inset clears the close button, which spans x + 4.5 to x + 18.5.
    const QRectF titleRect(r.x() + 25, r.y() + 3, r.width() - 30, r.height() - 6);
    const QString title = displayTitle(tab->name(), font, titleRect.width());
    // The lighter copy is drawn first, so the dark title sits on top of it.
    p.setPen(selected ? grey(0.75) : grey(0.9));
    p.drawText(titleRect.translated(0, 1), Qt::AlignLeft | Qt::AlignVCenter, title);
    p.setPen(selected ? QColor(Qt::black) : grey(0.35));
    p.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter, title);
}

QString TabView::displayTitle(const QString& name, const QFont& font, qreal width)
{
    // A negative width is clamped to 0 before eliding.
    return QFontMetricsF(font).elidedText(name, Qt::ElideRight, std::max<qreal>(0, width));
}

void TabView::drawScroller(QPainter& p, const QRectF& a, bool left)
{
    drawSelectedBackground(p, a);
    p.setPen(QPen(grey(0.45), 1));
    if (left)
        p.drawLine(QPointF(a.right(), a.top()), QPointF(a.right(), a.bottom()));
    else
        p.drawLine(QPointF(a.left(), a.top()), QPointF(a.left(), a.bottom()));
    QString name;
    // Pressed beats disabled, which beats hover; the left arrow is disabled at the first tab, and
    // the right one once the window reaches the last tab.
    if (left) {
        if (m_isScrollingLeft)
            name = QStringLiteral("ArrowLeftPressed");
        else if (m_leftVisibleTab <= 0)
            name = QStringLiteral("ArrowDisabled");
        else if (m_isRolloverLeftArrow)
            name = QStringLiteral("ArrowLeftRollover");
        else
            name = QStringLiteral("ArrowLeft");
    } else {
        if (m_isScrollingRight)
            name = QStringLiteral("ArrowRightPressed");
        else if (m_leftVisibleTab + m_numVisibleTabs >= m_activeTabs.size())
            name = QStringLiteral("ArrowDisabled");
        else if (m_isRolloverRightArrow)
            name = QStringLiteral("ArrowRightRollover");
        else
            name = QStringLiteral("ArrowRight");
    }
    QPixmap pixmap = image(name);
    if (left && name == QLatin1String("ArrowDisabled"))
        pixmap = pixmap.transformed(QTransform().scale(-1, 1));
    const QSizeF size = pixmap.deviceIndependentSize();
    // The arrow is nudged half a point toward the tabs.
    p.drawPixmap(QPointF(a.x() + a.width() / 2 - size.width() / 2 + (left ? 0.5 : -0.5),
                         a.y() + (a.height() - size.height()) / 2),
                 pixmap);
}

void TabView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), viewBackgroundColor());
    const QRectF area = tabsRect();
    p.save();
    p.setClipRect(area);
    // Unselected tabs are drawn first, clipped between the scrollers, and each tab's rect is
    // cached for the selected tab's pass below.
    for (Tab* tab : std::as_const(m_activeTabs)) {
        const QRectF r = rectForTab(tab);
        tab->tabRect = r;
        if (r.intersects(area) && !tab->isPlaceholder() && tab != m_selectedTab)
            drawTab(p, tab, r, false, false);
    }
    p.restore();
    // Top edge: a dark line over a light one.
    p.setPen(QPen(grey(0.4), 1));
    p.drawLine(QPointF(0, 0.5), QPointF(width(), 0.5));
    p.setPen(QPen(grey(0.75), 1));
    p.drawLine(QPointF(0, 1.5), QPointF(width(), 1.5));
    // With no laid-out tabs, only the background and top edge are drawn.
    if (m_activeTabs.isEmpty())
        return;
    // The selected tab is drawn last, so its edges lie over its neighbours'.
    if (m_selectedTab && m_activeTabs.contains(m_selectedTab) && !m_selectedTab->isPlaceholder()) {
        const QRectF r = m_selectedTab->tabRect;
        if (r.intersects(area)) {
            p.save();
            p.setClipRect(area);
            drawTab(p, m_selectedTab, r, true, false);
            // With the keyboard in the bar (F6), the chosen tab shows it.
            if (hasFocus()) {
                p.setPen(QPen(palette().color(QPalette::Highlight), 2));
                p.setBrush(Qt::NoBrush);
                p.drawRoundedRect(r.adjusted(3, 4, -3, -3), 3, 3);
            }
            p.restore();
        }
    }
    // Scrollers are drawn after the tabs so they cover any tab that slides under them.
    if (m_scrollersVisible) {
        drawScroller(p, leftScrollerRect(), true);
        drawScroller(p, rightScrollerRect(), false);
    }
}

void TabView::keyPressEvent(QKeyEvent* event)
{
    // The bar takes the keyboard only from F6: the arrows choose a tab.
    switch (event->key()) {
    case Qt::Key_Left:
        selectPreviousTab();
        break;
    case Qt::Key_Right:
        selectNextTab();
        break;
    case Qt::Key_Home:
    case Qt::Key_End:
        // Home and End pick the first or last laid-out tab and scroll it into view.
        if (!m_activeTabs.isEmpty()) {
            setSelectedTab(event->key() == Qt::Key_Home ? m_activeTabs.first() : m_activeTabs.last());
            invalidateTabDimensionsWithScrollToSelection(true);
        }
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    update();
}

void TabView::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    update();
}

void TabView::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    update();
}

bool TabView::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        // The tooltip rect is the tab's rect, so the tip is hidden once the pointer leaves that
        // tab; the event is always consumed.
        if (Tab* tab = tabForPoint(help->pos()))
            QToolTip::showText(help->globalPos(), tab->description(), this, rectForTab(tab).toAlignedRect());
        else
            QToolTip::hideText();
        return true;
    }
    // Activation changes the selected tab's shading, so the bar repaints.
    if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate)
        update();
    return QWidget::event(event);
}
