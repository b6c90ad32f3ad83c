/*
 * An accordion widget: a column of title bars, each a KELAccordionSubview holding its item's view
 * under the bar. Only the selected bar is open, and it takes the height the closed bars leave
 * over. A resize or a new item lays the bars out at once. A change of selection sets each bar's
 * target and starts a 15 ms timer. Each tick calls continueAnimation, which moves each bar's lower
 * edge and stacks its top under the bar above. Times come from m_clock when it is set, otherwise
 * from an elapsed timer, in seconds.
 */
#include "componentui/KELAccordionView.h"

#include "kit/AccessibleItems.h"

#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <cmath>

namespace {
constexpr int StepMilliseconds = 15;
// Content is shown only when a bar's whole height is above this, which means 21 pixels or more for
// whole-pixel heights.
constexpr double HiddenAtOrBelow = 20.5;
} // namespace

// --- KELAccordionSubviewAnimation

double KELAccordionSubviewAnimation::progress(double t)
{
    // Gives 1 once Duration has passed. Before that it is the sine of pi times the elapsed time,
    // with negative times counted as 0.
    if (t >= Duration)
        return 1.0;
    return std::sin(M_PI * qMax(0.0, t));
}

// Blends the start and target by the progress and rounds to a whole pixel: with a start of 100, a
// target of 200 and a progress of 0.5 it gives 150. Once Duration has elapsed it is marked
// complete, so the caller drops it after this frame.
double KELAccordionSubviewAnimation::currentY(double now)
{
    const double t = now - m_startTime;
    if (t >= Duration)
        m_complete = true;
    const double p = progress(t);
    return std::round((1 - p) * m_startY + p * m_targetY);
}

// --- KELAccordionView

KELAccordionView::KELAccordionView(QWidget* parent) : QWidget(parent)
{
    // Strong focus lets Up and Down reach keyPressEvent.
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_elapsed.start();
    m_timer.setInterval(StepMilliseconds);
    // Each tick advances every bar; the timer stops on the first tick where none is still moving.
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (!continueAnimation(now()))
            m_timer.stop();
    });
    // A screen reader finds the title bars as tabs, the open one selected, each
    // opened by a press; the items' fields follow them.
    static const bool accessible = [] {
        kit::AccessibleItemsDescription d;
        d.role = QAccessible::PageTabList;
        d.items = [](QWidget* w) {
            auto* view = static_cast<KELAccordionView*>(w);
            QList<kit::AccessibleItem> bars;
            for (int i = 0; i < view->count(); ++i) {
                const KELAccordionSubview* bar = view->bar(i);
                kit::AccessibleItem item;
                item.role = QAccessible::PageTab;
                item.name = bar->item().title();
                // The item's rectangle covers only the bar's title strip, in the accordion's
                // coordinates.
                item.rect = QRect(bar->geometry().topLeft(), QSize(bar->width(), TitleBarHeight));
                item.state.selectable = true;
                item.state.selected = i == view->selectedIndex();
                item.state.focused = item.state.selected && view->hasFocus();
                // Held weakly, so a press after the accordion is destroyed does nothing.
                const QPointer<KELAccordionView> self(view);
                item.press = [self, i] {
                    if (self)
                        self->setSelectedIndex(i);
                };
                bars.append(item);
            }
            return bars;
        };
        d.current = [](QWidget* w) {
            auto* view = static_cast<KELAccordionView*>(w);
            // The selected index, or -1 when it names no bar (value() gives null out of range).
            return view->m_bars.value(view->m_selectedIndex) ? view->m_selectedIndex : -1;
        };
        // Registered under the class name once per process, on the first accordion made, because
        // accessible is a function-local static.
        kit::registerAccessibleItems(staticMetaObject.className(), std::move(d));
        return true;
    }();
    Q_UNUSED(accessible);
}

KELAccordionView::~KELAccordionView() = default;

double KELAccordionView::now() const
{
    return m_clock ? m_clock() : m_elapsed.elapsed() / 1000.0;
}

// With minimum set, each view counts as the larger of its minimum size hint and its minimum
// height. Items without a view are skipped, and with no views the result is 0.
int KELAccordionView::tallestItemHeight(bool minimum) const
{
    int tallest = 0;
    for (const KELAccordionSubview* bar : m_bars) {
        if (const QWidget* view = bar->item().view())
            tallest = qMax(tallest, minimum ? qMax(view->minimumSizeHint().height(), view->minimumHeight()) : view->sizeHint().height());
    }
    return tallest;
}

QSize KELAccordionView::sizeHint() const
{
    // The height a new accordion is given, or more when an item needs it open.
    return QSize(200, qMax(DefaultHeight, TitleBarHeight * int(m_bars.size()) + tallestItemHeight(false) + 1));
}

QSize KELAccordionView::minimumSizeHint() const
{
    // Every bar, and the open item whole, whichever it is.
    return QSize(100, TitleBarHeight * int(m_bars.size()) + tallestItemHeight(true) + 1);
}

void KELAccordionView::addItem(const KELAccordionItem& item)
{
    // The bar is a child of the accordion, so Qt deletes it with the accordion. Its initial 200 by
    // 400 geometry is replaced by the layout right after.
    auto* bar = new KELAccordionSubview(item, this);
    bar->setAccessibleName(item.title());
    bar->setGeometry(0, 0, 200, 400);
    bar->show();
    m_bars.append(bar);
    updateGeometry();
    layoutSubviews(false);
}

void KELAccordionView::setSelectedIndex(int index)
{
    // An index that names no item (an empty accordion above all) changes nothing.
    if (index < 0 || index >= m_bars.size() || index == m_selectedIndex)
        return;
    // The previous index may name no bar, in which case value() gives null and nothing is cleared.
    if (KELAccordionSubview* old = m_bars.value(m_selectedIndex))
        old->setSelected(false);
    m_selectedIndex = index;
    m_bars.at(index)->setSelected(true);
    kit::notifyAccessibleItem(this, index, QAccessible::Selection);
    if (hasFocus())
        kit::notifyAccessibleItem(this, index, QAccessible::Focus);
    layoutSubviews(true);
}

// Stacks the bars from the top. Each closed bar is TitleBarHeight tall and the selected one takes
// the rest: with three bars and a height of 300, it gets 300 minus two TitleBarHeights. The open
// bar never goes below 0. A selected index outside the range leaves every bar closed.
QList<QPair<int, int>> KELAccordionView::targetFrames(int count, int selected, int height)
{
    QList<QPair<int, int>> frames;
    const int open = qMax(0, height - TitleBarHeight * (count - 1));
    int y = 0;
    for (int i = 0; i < count; ++i) {
        const int h = i == selected ? open : TitleBarHeight;
        frames.append({ y, h });
        y += h;
    }
    return frames;
}

void KELAccordionView::layoutSubviews(bool animated)
{
    if (m_bars.isEmpty())
        return;
    // Clamps the selection into range, so an index that named no bar becomes the nearest one once
    // bars exist.
    m_selectedIndex = qBound(0, m_selectedIndex, int(m_bars.size()) - 1);
    const auto frames = targetFrames(int(m_bars.size()), m_selectedIndex, height());
    // Every bar shares one start time, so they move together.
    const double start = now();
    for (int i = 0; i < m_bars.size(); ++i) {
        const QRect target(0, frames.at(i).first, width(), frames.at(i).second);
        if (animated)
            m_bars.at(i)->setFrameAnimated(target, start);
        else
            m_bars.at(i)->setBarGeometry(target);
        m_bars.at(i)->setSelected(i == m_selectedIndex);
    }
    if (animated && !m_timer.isActive())
        m_timer.start();
}

// The first bar's top is 0, and each later bar's top is the previous bar's bottom after that bar
// moved this tick. The accordion is repainted every tick. Returns true while any bar is still
// animating.
bool KELAccordionView::continueAnimation(double time)
{
    bool moving = false;
    int top = 0;
    for (KELAccordionSubview* bar : std::as_const(m_bars)) {
        if (bar->continueAnimation(time, top))
            moving = true;
        top = bar->geometry().top() + bar->geometry().height();
    }
    update();
    return moving;
}

void KELAccordionView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutSubviews(false);
}

// Only a press in a bar's title strip selects it. A press on the open bar's title or on any
// content goes to QWidget.
void KELAccordionView::mousePressEvent(QMouseEvent* event)
{
    for (int i = 0; i < m_bars.size(); ++i) {
        const QRect bar = m_bars.at(i)->geometry();
        if (QRect(bar.topLeft(), QSize(bar.width(), TitleBarHeight)).contains(event->position().toPoint())) {
            if (i != m_selectedIndex) {
                setSelectedIndex(i);
                event->accept();
                return;
            }
            break;
        }
    }
    QWidget::mousePressEvent(event);
}

void KELAccordionView::keyPressEvent(QKeyEvent* event)
{
    // Up and Down are accepted even at the first or last bar, so they never pass on to the parent.
    if (event->key() == Qt::Key_Down) {
        if (m_selectedIndex + 1 < m_bars.size())
            setSelectedIndex(m_selectedIndex + 1);
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Up) {
        if (m_selectedIndex > 0)
            setSelectedIndex(m_selectedIndex - 1);
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void KELAccordionView::focusInEvent(QFocusEvent* event)
{
    // Repaints the open bar so that paintEvent adds or removes its focus ring.
    QWidget::focusInEvent(event);
    if (KELAccordionSubview* open = m_bars.value(m_selectedIndex))
        open->update();
}

void KELAccordionView::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    if (KELAccordionSubview* open = m_bars.value(m_selectedIndex))
        open->update();
}

// --- KELAccordionSubview

KELAccordionSubview::KELAccordionSubview(const KELAccordionItem& item, QWidget* parent)
    : QWidget(parent), m_item(item), m_contentView(new QWidget(this))
{
    auto* layout = new QVBoxLayout(m_contentView);
    // The one-pixel top margin keeps the item's view off the bar's lower line.
    layout->setContentsMargins(0, 1, 0, 0);
    layout->setSpacing(0);
    if (m_item.view()) {
        layout->addWidget(m_item.view());
        m_item.view()->show();
    }
    // The item hangs from the title bar; what it does not need stays empty below.
    layout->addStretch(1);
    m_contentView->setAttribute(Qt::WA_TranslucentBackground);
}

void KELAccordionSubview::setSelected(bool on)
{
    if (m_selected == on)
        return;
    m_selected = on;
    update();
}

// The content view fills the space under the title strip, with a height that never goes below 0.
void KELAccordionSubview::applyGeometry(const QRect& rect)
{
    setGeometry(rect);
    m_contentView->setGeometry(0, KELAccordionView::TitleBarHeight, rect.width(),
        qMax(0, rect.height() - KELAccordionView::TitleBarHeight));
    m_contentView->setVisible(rect.height() > HiddenAtOrBelow);
}

void KELAccordionSubview::setBarGeometry(const QRect& rect)
{
    // Places the bar at once and drops any slide still running.
    m_animation.reset();
    applyGeometry(rect);
}

// Left edge and width are applied at once; only the vertical change slides.
void KELAccordionSubview::setFrameAnimated(const QRect& target, double startTime)
{
    QRect current = geometry();
    current.setLeft(target.left());
    current.setWidth(target.width());
    if (current != geometry())
        applyGeometry(current);
    if (current == target) {
        m_animation.reset();
        return;
    }
    // Slides move the bar's lower edge; its top follows the bar above.
    const int targetBottom = target.top() + target.height();
    // A slide already heading for the same bottom edge keeps running instead of starting again.
    if (m_animation && int(m_animation->targetY()) == targetBottom)
        return;
    m_animation.emplace(current.top() + current.height(), targetBottom, startTime);
}

// Without an animation the bar keeps its bottom and moves only its top to topY. With one, the
// animation gives the bottom, and the last frame is still applied before false is returned.
bool KELAccordionSubview::continueAnimation(double now, int topY)
{
    const QRect frame = geometry();
    if (!m_animation) {
        const int bottom = frame.top() + frame.height();
        if (frame.top() != topY)
            applyGeometry(QRect(frame.left(), topY, frame.width(), qMax(0, bottom - topY)));
        return false;
    }
    const int bottom = int(m_animation->currentY(now));
    const bool complete = m_animation->complete();
    if (complete)
        m_animation.reset();
    applyGeometry(QRect(frame.left(), topY, frame.width(), qMax(0, bottom - topY)));
    return !complete;
}

void KELAccordionSubview::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect title(0, 0, width(), KELAccordionView::TitleBarHeight);
    QLinearGradient gradient(0, title.bottom(), 0, title.top());
    // The selected bar's colours depend on whether its window is the active one.
    const bool active = window() && window()->isActiveWindow();
    if (!m_selected) {
        gradient.setColorAt(0, QColor::fromRgbF(0.94f, 0.94f, 0.94f));
        gradient.setColorAt(1, QColor::fromRgbF(0.98f, 0.98f, 0.98f));
    } else if (active) {
        gradient.setColorAt(0, QColor::fromRgbF(0.435f, 0.521f, 0.662f));
        gradient.setColorAt(1, QColor::fromRgbF(0.662f, 0.722f, 0.812f));
    } else {
        gradient.setColorAt(0, QColor::fromRgbF(0.54f, 0.54f, 0.54f));
        gradient.setColorAt(1, QColor::fromRgbF(0.732f, 0.732f, 0.732f));
    }
    painter.fillRect(title, gradient);
    painter.setPen(QColor(150, 150, 150));
    painter.drawLine(title.bottomLeft(), title.bottomRight());
    QFont font = painter.font();
    font.setBold(true);
    painter.setFont(font);
    // The title is drawn twice: once a pixel lower in the contrasting colour as a shadow, then in
    // its own colour on top.
    const QRect text = title.adjusted(1, 2, -1, -2);
    painter.setPen(m_selected ? Qt::black : Qt::white);
    painter.drawText(text.translated(0, 1), Qt::AlignCenter, m_item.title());
    painter.setPen(m_selected ? Qt::white : Qt::black);
    painter.drawText(text, Qt::AlignCenter, m_item.title());
    // The keyboard is in the accordion: Up and Down open the bar above or below.
    if (m_selected && parentWidget() && parentWidget()->hasFocus()) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(title.adjusted(1, 1, -1, -1));
    }
}
