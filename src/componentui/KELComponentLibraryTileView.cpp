/*
 * Lays the components out as a scrollable grid of fixed-height tiles inside a scroll area, with a
 * footer kept at the bottom of the visible part that shows the tile count and the selected
 * component's description. updateTiles pulls the list from the scroll view's data source, reuses
 * existing tiles, sorts them, resizes the view through updateFrame and carries the selection over.
 * Mouse, arrow keys, type-ahead and accessibility all change the selection through
 * changeSelectedIndex. Return, double click and the floating select button go through select,
 * which hands the component to the scroll view's delegate. The scroll view calls updateFrame on
 * resize and repaints on scroll so the footer follows the visible area.
 */
#include "componentui/KELComponentLibraryTileView.h"

#include "componentui/KELComponentLibrarySelectButton.h"
#include "kit/AccessibleItems.h"

#include <QImageReader>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollBar>
#include <cmath>

const QImage& KELComponentLibraryTile::image()
{
    // m_imageRead is set before reading, so an empty path or a failed read leaves a null image
    // that is never retried, and paintEvent just skips drawing it.
    if (!m_imageRead) {
        m_imageRead = true;
        if (!m_component->imagePath().isEmpty())
            m_image = QImageReader(m_component->imagePath()).read();
    }
    return m_image;
}

KELComponentLibraryTileView::KELComponentLibraryTileView(KELComponentLibraryTileScrollView* scrollView)
    : m_scrollView(scrollView)
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The function-local static registers the accessibility description once per process, keyed by
    // class name; its lambdas cast the widget back and read the live tiles and selection on every
    // call, so nothing needs refreshing when tiles change.
    static const bool accessible = [] {
        kit::AccessibleItemsDescription d;
        d.role = QAccessible::List;
        d.name = [](QWidget*) { return tr("Components"); };
        d.items = [](QWidget* w) {
            auto* view = static_cast<KELComponentLibraryTileView*>(w);
            QList<kit::AccessibleItem> items;
            const QRect shown = view->visibleArea();
            for (qint64 i = 0; i < view->tileCount(); ++i) {
                kit::AccessibleItem item;
                item.name = view->m_tiles.at(i)->name();
                item.description = view->m_tiles.at(i)->desc().trimmed();
                item.rect = view->tileRectForIndex(i).toAlignedRect();
                item.state.selectable = true;
                item.state.focusable = true;
                item.state.selected = i == view->m_selectedIndex;
                item.state.focused = item.state.selected && view->hasFocus();
                item.state.offscreen = !item.rect.intersects(shown);
                // Pressing an accessible item goes through changeSelectedIndex, so it is clamped
                // and enables the select button exactly as a click would.
                item.press = [view, i] { view->changeSelectedIndex(i); };
                items.append(item);
            }
            return items;
        };
        d.current = [](QWidget* w) { return int(static_cast<KELComponentLibraryTileView*>(w)->m_selectedIndex); };
        d.standOn = [](QWidget* w, int index) { static_cast<KELComponentLibraryTileView*>(w)->changeSelectedIndex(index); };
        kit::registerAccessibleItems(staticMetaObject.className(), std::move(d));
        return true;
    }();
    Q_UNUSED(accessible);
}

const KELComponentLibraryTile* KELComponentLibraryTileView::tileAt(qint64 index) const
{
    // Any index outside 0..size-1 gives null, so callers can pass m_selectedIndex without first
    // checking it against NotFound.
    return index >= 0 && index < m_tiles.size() ? m_tiles.at(index).get() : nullptr;
}

QRectF KELComponentLibraryTileView::tileRectForIndex(qint64 index) const
{
    // Row-major layout: with 3 columns, index 7 is row 2, column 1, at x = one column width and y
    // = 2 * TileHeight. updateFrame keeps m_columns at least 1, so the division is defined once it
    // has run.
    const qint64 row = index / m_columns, column = index % m_columns;
    return {double(column) * m_columnWidth, double(row) * TileHeight, m_columnWidth, double(TileHeight)};
}

QRectF KELComponentLibraryTileView::imageRectForIndex(qint64 index) const
{
    const qint64 row = index / m_columns, column = index % m_columns;
    // The 96-point square image is centred in its column and sits 10 below the tile top; a
    // 150-wide column puts it 27 in from the column's left edge.
    return {(m_columnWidth - 96) / 2 + double(column) * m_columnWidth, double(row) * TileHeight + 10, 96, 96};
}

QRect KELComponentLibraryTileView::visibleArea() const
{
    // The part of the view the scroll view shows.
    const QWidget* viewport = m_scrollView->viewport();
    // The tile view's pos() is the negated scroll offset, so scrolling down by 300 gives pos (0,
    // -300) and a visible rect starting at y = 300.
    return QRect(-pos(), viewport->size());
}

QRectF KELComponentLibraryTileView::computeFooterRect() const
{
    const QRect v = visibleArea();
    // Because it is measured from the visible area rather than the content, the footer stays
    // pinned to the bottom of the viewport while scrolling.
    return {double(v.x()), double(v.y() + v.height() - FooterHeight), double(v.width()), double(FooterHeight)};
}

void KELComponentLibraryTileView::updateFrame()
{
    const int width = m_scrollView->viewport()->width();
    // Columns are however many ColumnMinimum widths fit, never fewer than 1, and the rows round
    // up: 10 tiles in 4 columns make 3 rows. The height adds FooterHeight so the last row can
    // scroll clear of the footer, and it is never less than the viewport, so the black fill covers
    // it.
    m_columns = std::max<qint64>(1, width / ColumnMinimum);
    m_rows = (m_tiles.size() + m_columns - 1) / m_columns;
    const int height = std::max<qint64>(m_scrollView->viewport()->height(), m_rows * TileHeight + FooterHeight);
    resize(width, height);
    // The width is shared evenly, so columns grow past ColumnMinimum rather than leaving a gap on
    // the right.
    m_columnWidth = double(width) / double(m_columns);
    update();
}

void KELComponentLibraryTileView::updateTiles()
{
    // The selected component is remembered before the rebuild, so the selection can follow it to
    // its new place after filtering and sorting.
    const std::shared_ptr<KELComponentLibraryTile> old = m_selectedIndex != NotFound ? m_tiles.value(m_selectedIndex) : nullptr;
    QList<std::shared_ptr<KELComponentLibraryTile>> tiles;
    if (KELComponentViewDataSource* source = m_scrollView->dataSource()) {
        for (const auto& component : source->components()) {
            if (!component)
                continue;
            // An old tile keeps its picture read.
            auto same = std::find_if(m_tiles.begin(), m_tiles.end(),
                                     [&](const auto& tile) { return tile->component() == component; });
            // Components are matched by shared pointer identity.
            tiles << (same != m_tiles.end() ? *same : std::make_shared<KELComponentLibraryTile>(component));
        }
    }
    // The stable sort keeps tiles that compare equal in the data source's order.
    std::stable_sort(tiles.begin(), tiles.end(), [](const auto& a, const auto& b) { return a->compare(*b) < 0; });
    m_tiles = tiles;
    // The geometry is updated before the selection is reapplied, so scrolling and accessibility
    // see the new layout.
    updateFrame();
    qint64 selection = NotFound;
    if (old) {
        for (qint64 i = 0; i < m_tiles.size(); ++i)
            if (m_tiles.at(i)->component() == old->component()) {
                selection = i;
                break;
            }
    }
    // If the previously selected component is gone, NotFound is passed, which clears the selection
    // and disables the select button.
    changeSelectedIndex(selection);
}

void KELComponentLibraryTileView::changeSelectedIndex(qint64 index)
{
    // Every selection change goes through here. An index past either end is clamped, so 12 with 10
    // tiles selects 9; the whole view is repainted and assistive tools are told of the new
    // selection.
    if (index == NotFound || m_tiles.isEmpty())
        m_selectedIndex = NotFound;
    else
        m_selectedIndex = std::clamp<qint64>(index, 0, m_tiles.size() - 1);
    m_scrollView->selectButton()->setEnabled(m_selectedIndex != NotFound);
    update();
    if (m_selectedIndex != NotFound) {
        kit::notifyAccessibleItem(this, int(m_selectedIndex), QAccessible::Selection);
        if (hasFocus())
            kit::notifyAccessibleItem(this, int(m_selectedIndex), QAccessible::Focus);
    }
}

void KELComponentLibraryTileView::scrollToSelection()
{
    if (m_selectedIndex == NotFound)
        return;
    // Taller by the footer's height, so the tile never hides under it.
    const QRectF r = tileRectForIndex(m_selectedIndex).adjusted(0, 0, 0, FooterHeight);
    // ensureVisible takes a centre point and half-size margins, so the whole widened rect, footer
    // allowance included, is brought into view.
    m_scrollView->ensureVisible(int(r.center().x()), int(r.center().y()), int(r.width() / 2), int(r.height() / 2));
}

void KELComponentLibraryTileView::select()
{
    // Does nothing without a selection or a delegate.
    if (auto component = selectedComponent())
        if (KELComponentViewDelegate* delegate = m_scrollView->delegate())
            delegate->componentWasSelected(component);
}

std::shared_ptr<KELComponent> KELComponentLibraryTileView::selectedComponent() const
{
    const KELComponentLibraryTile* tile = tileAt(m_selectedIndex);
    return tile ? tile->component() : nullptr;
}

qint64 KELComponentLibraryTileView::indexAtPoint(QPointF p) const
{
    // Column and row use floor, so negative coordinates stay negative and are rejected rather than
    // truncating to 0.
    const qint64 column = qint64(std::floor(p.x() / m_columnWidth));
    const qint64 index = column + qint64(std::floor(p.y() / TileHeight)) * m_columns;
    if (column < 0 || column >= m_columns || p.y() < 0 || index < 0 || index >= m_tiles.size())
        return NotFound;
    // Only the 96-point image counts as a hit, so a click on the name or a gap returns NotFound
    // and clears the selection.
    return imageRectForIndex(index).contains(p) ? index : NotFound;
}

void KELComponentLibraryTileView::mousePressEvent(QMouseEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    changeSelectedIndex(indexAtPoint(event->position()));
}

void KELComponentLibraryTileView::mouseDoubleClickEvent(QMouseEvent* event)
{
    const qint64 index = indexAtPoint(event->position());
    changeSelectedIndex(index);
    if (index != NotFound)
        select();
}

// Arrow keys select tile 0 when nothing is selected. Left and Right step through reading order
// across row ends, while Up and Down move by a whole row and stop at the edges: with 10 tiles in 4
// columns, Down from 7 would reach 11 and is ignored. Tab goes to QWidget for focus traversal.
// Letters, digits and space feed type-ahead, and any other key is ignored so that it propagates.
void KELComponentLibraryTileView::keyPressEvent(QKeyEvent* event)
{
    const qint64 count = m_tiles.size();
    auto move = [&](qint64 index) {
        changeSelectedIndex(index);
        scrollToSelection();
    };
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        select();
        return;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        QWidget::keyPressEvent(event);
        return;
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down: {
        if (count == 0)
            return;
        const qint64 i = m_selectedIndex;
        if (i == NotFound)
            return move(0);
        if (event->key() == Qt::Key_Left && i > 0)
            move(i - 1);
        else if (event->key() == Qt::Key_Right && i < count - 1)
            move(i + 1);
        else if (event->key() == Qt::Key_Down && i + m_columns < count)
            move(i + m_columns);
        else if (event->key() == Qt::Key_Up && i >= m_columns)
            move(i - m_columns);
        return;
    }
    default:
        break;
    }
    const QString characters = event->text();
    if (!characters.isEmpty() && (characters.at(0).isLetterOrNumber() || characters.at(0) == QLatin1Char(' ')))
        typeAhead(characters);
    else
        event->ignore();
}

void KELComponentLibraryTileView::typeAhead(const QString& characters)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Keys typed within a second of each other build one string; a longer pause starts a new one.
    if (!m_lastSearchDate.isValid() || m_lastSearchDate.msecsTo(now) > 1000)
        m_searchString.clear();
    m_lastSearchDate = now;
    m_searchString += characters;
    if (m_tiles.isEmpty())
        return;
    // The first tile whose name compares at or after the typed string, ignoring case, is selected,
    // or else the last tile. With Alpha, Beta and Gamma, typing "b" then "e" selects Beta, and "z"
    // selects Gamma.
    qint64 index = m_tiles.size() - 1;
    for (qint64 i = 0; i < m_tiles.size(); ++i)
        if (m_tiles.at(i)->name().compare(m_searchString, Qt::CaseInsensitive) >= 0) {
            index = i;
            break;
        }
    changeSelectedIndex(index);
    scrollToSelection();
}

void KELComponentLibraryTileView::focusInEvent(QFocusEvent* event)
{
    // The selection ring's colour depends on focus, so a focus change repaints.
    update();
    QWidget::focusInEvent(event);
}

void KELComponentLibraryTileView::focusOutEvent(QFocusEvent* event)
{
    update();
    QWidget::focusOutEvent(event);
}

void KELComponentLibraryTileView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QRect dirty = event->rect();
    // The view is marked opaque, so the dirty area is filled black before anything is drawn.
    painter.fillRect(dirty, Qt::black);
    QFont font = this->font();
    font.setPixelSize(16);
    painter.setFont(font);
    const QFontMetrics metrics(font);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // lastRow can run past the last row of tiles; the index check below stops drawing there.
    const qint64 firstRow = dirty.y() / TileHeight, lastRow = (dirty.y() + dirty.height()) / TileHeight;
    for (qint64 row = firstRow; row <= lastRow; ++row) {
        for (qint64 column = 0; column < m_columns; ++column) {
            const qint64 index = row * m_columns + column;
            if (index >= m_tiles.size())
                break;
            KELComponentLibraryTile& tile = *m_tiles[index];
            const QRectF t = tileRectForIndex(index);
            const QRectF nameRect(t.x(), t.y() + 121, t.width(), 19);
            painter.setPen(Qt::white);
            painter.drawText(nameRect, Qt::AlignCenter,
                             metrics.elidedText(tile.name(), Qt::ElideRight, int(nameRect.width())));
            const QRectF imageRect = imageRectForIndex(index);
            if (!tile.image().isNull())
                painter.drawImage(imageRect, tile.image());
            if (index == m_selectedIndex) {
                painter.save();
                painter.setRenderHint(QPainter::Antialiasing);
                // The ring uses the highlight colour only while the view has focus in the active
                // window; otherwise it is a wider grey ring.
                if (hasFocus() && window()->isActiveWindow()) {
                    painter.setPen(QPen(palette().highlight().color(), 3));
                    painter.drawRoundedRect(imageRect.adjusted(-3, -3, 3, 3), 4, 4);
                } else {
                    painter.setPen(QPen(QColor::fromRgbF(0.5f, 0.5f, 0.5f), 2));
                    painter.drawRoundedRect(imageRect.adjusted(-4, -4, 4, 4), 5, 5);
                }
                painter.restore();
            }
        }
    }
    // The footer is drawn after the tiles so it covers any tile scrolled beneath it: a 15-point
    // fade to black, then solid black.
    const QRectF f = computeFooterRect();
    if (f.intersects(dirty)) {
        QLinearGradient shade(0, f.y(), 0, f.y() + 15);
        shade.setColorAt(0, QColor(0, 0, 0, 0));
        shade.setColorAt(1, QColor(0, 0, 0, 255));
        painter.fillRect(QRectF(f.x(), f.y(), f.width(), 15), shade);
        painter.fillRect(QRectF(f.x(), f.y() + 15, f.width(), 75), Qt::black);
        const QRectF label(f.x() + f.width() - 160, f.y() + 20, 140, 19);
        painter.setPen(Qt::white);
        painter.drawText(label, Qt::AlignRight | Qt::AlignVCenter, KELComponentCountText(m_tiles.size()));
        // The description's width stops 20 short of the count label, so the two never overlap.
        if (const KELComponentLibraryTile* tile = tileAt(m_selectedIndex))
            painter.drawText(QRectF(f.x() + 20, f.y() + 20, label.x() - f.x() - 40, 57),
                             Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, tile->desc());
    }
    // This message is placed in the visible area so it shows wherever the view is scrolled.
    if (m_tiles.isEmpty()) {
        const QRect v = visibleArea();
        font.setPixelSize(24);
        painter.setFont(font);
        painter.drawText(QRectF(v.x(), v.y() + v.height() / 2.0 - 40, v.width(), 40), Qt::AlignCenter,
                         QStringLiteral("No Search Results"));
    }
}

KELComponentLibraryTileScrollView::KELComponentLibraryTileScrollView(QWidget* parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    // The columns always fit the width and the tile view sizes itself in updateFrame, so there is
    // no horizontal scrolling and no automatic resizing.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(false);
    setAccessibleName(QStringLiteral("Tiles"));
    m_tileView = new KELComponentLibraryTileView(this);
    setWidget(m_tileView);
    // The button is a child of the viewport, not of the tile view, so it stays put while the
    // content scrolls.
    m_selectButton = new KELComponentLibrarySelectButton(viewport());
    m_selectButton->setEnabled(false);
    connect(m_selectButton, &QAbstractButton::clicked, m_tileView, [this] { m_tileView->select(); });
    placeSelectButton();
}

void KELComponentLibraryTileScrollView::placeSelectButton()
{
    // With an 800-wide viewport and a 60-wide button, x = 800 - 90 - 30 = 680, which is the centre
    // of the 140-wide count label minus half the button.
    const QSize v = viewport()->size();
    // Centred under the count, which sits 160 points in from the right edge of the footer.
    m_selectButton->move(v.width() - 160 + 70 - m_selectButton->width() / 2,
                         v.height() - KELComponentLibraryTileView::FooterHeight + 20 + 24);
    // Raised so the tile view beneath it never covers it.
    m_selectButton->raise();
}

void KELComponentLibraryTileScrollView::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    // A new viewport size changes the column count and height, so the frame is recomputed before
    // the button is repositioned.
    m_tileView->updateFrame();
    placeSelectButton();
}

void KELComponentLibraryTileScrollView::scrollContentsBy(int dx, int dy)
{
    QScrollArea::scrollContentsBy(dx, dy);
    // The footer stays at the bottom of what is shown.
    m_tileView->update();
}
