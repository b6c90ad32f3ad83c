/*
 * Draws the checker window's views: a hand-painted list of checked languages, a model and cell
 * that show one language's errors, an error list view, and a plain white bar. The language list
 * copies the result's ordered type results into m_ordered and keeps m_selectedIndex, which may
 * point past the list; every change to either repaints and emits selectedTypeResultChanged.
 * KELErrorListModel maps each shown row through m_rows into m_errors, and through
 * m_documentIndexes into an optional line lookup, so shown lines follow later edits. The cell asks
 * the model for the error, its current line and its greyed state when sizing and painting. The
 * table view draws an empty-list message and gives the same text to screen readers.
 */
#include "document/KELErrorCheckerViews.h"

#include "kit/KeyboardPanes.h"

#include <algorithm>
#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTextLayout>
#include <QtMath>
#include <cmath>

namespace {

// One grey shared by the language rows' separator lines, the bottom line of each error cell and
// the refresh bar's side border.
const QColor borderColor = QColor::fromRgbF(0.706, 0.706, 0.706);

QFont boldFont()
{
    QFont f = QApplication::font();
    f.setBold(true);
    return f;
}

QFont smallFont()
{
    QFont f = QApplication::font();
    // Two points below the application font but never under 6: a 13 pt font gives 11, an 7 pt font
    // gives 6.
    f.setPointSizeF(qMax<qreal>(6, f.pointSizeF() - 2));
    return f;
}

// Sums the heights of the lines the text breaks into at the given width; the exact path of
// optimalCellHeightForWidth uses it.
qreal textHeight(const QString& text, const QFont& font, qreal width)
{
    // Line breaks in a message start new lines, as they do when it is drawn.
    QString lines = text;
    lines.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(lines, font);
    QTextOption option;
    // Breaking anywhere when a word is longer than the width keeps every line inside the width
    // instead of letting it overflow.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    qreal height = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // Width is held at least 1, so a cell narrower than its 45 px of margins still lays out as
        // a one-pixel column.
        line.setLineWidth(qMax<qreal>(1, width));
        height += line.height();
    }
    layout.endLayout();
    return height;
}

} // namespace

// Any name other than FileError or FileWarning draws the green check, so unknown names fall back
// to the success icon.
QPixmap checkerIcon(const QString& name, int size)
{
    // Scales the backing store by the screen ratio so the icon stays sharp on high-density
    // screens; with no application object it uses 1.
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the antialiased outline inside the pixmap.
    const QRectF r(0.5, 0.5, size - 1, size - 1);
    // Stroke width grows with the icon but is never under 1: at the default size of 12 it is 1.5.
    QPen white(Qt::white, qMax(1.0, size / 8.0));
    white.setCapStyle(Qt::RoundCap);
    if (name == QLatin1String("FileError")) {
        p.setBrush(QColor(214, 48, 49));
        p.setPen(Qt::NoPen);
        p.drawEllipse(r);
        p.setPen(white);
        // The cross's arms run from 32% to 68% of the size: at 12 px, from 3.84 to 8.16.
        const qreal m = size * 0.32;
        p.drawLine(QPointF(m, m), QPointF(size - m, size - m));
        p.drawLine(QPointF(size - m, m), QPointF(m, size - m));
    } else if (name == QLatin1String("FileWarning")) {
        QPainterPath path;
        path.moveTo(size / 2.0, 0.5);
        path.lineTo(size - 0.5, size - 0.5);
        path.lineTo(0.5, size - 0.5);
        path.closeSubpath();
        p.fillPath(path, QColor(240, 173, 20));
        p.setPen(white);
        p.drawLine(QPointF(size / 2.0, size * 0.38), QPointF(size / 2.0, size * 0.65));
        // With the round-cap pen, one point is a round dot under the bar of the exclamation mark.
        p.drawPoint(QPointF(size / 2.0, size * 0.82));
    } else {
        p.setBrush(QColor(46, 160, 67));
        p.setPen(Qt::NoPen);
        p.drawEllipse(r);
        p.setPen(white);
        p.drawLine(QPointF(size * 0.28, size * 0.52), QPointF(size * 0.45, size * 0.7));
        p.drawLine(QPointF(size * 0.45, size * 0.7), QPointF(size * 0.74, size * 0.32));
    }
    return pixmap;
}

// --- Type list

KELErrorCheckerTypeListView::KELErrorCheckerTypeListView(QWidget* parent)
    : QWidget(parent)
{
    // Strong focus lets the list take focus by tab or click, which the arrow keys and the active
    // selection gradient need.
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(false);
    // The static initializer runs once per process: it registers the accessibility description for
    // the class name, and each callback casts the widget it is given.
    static const bool accessible = [] {
        kit::AccessibleItemsDescription d;
        d.role = QAccessible::List;
        d.name = [](QWidget*) { return tr("Languages"); };
        d.items = [](QWidget* w) { return static_cast<KELErrorCheckerTypeListView*>(w)->accessibleRows(); };
        d.current = [](QWidget* w) {
            auto* list = static_cast<KELErrorCheckerTypeListView*>(w);
            // Reports -1 when the selected position lies beyond the list, so no row is announced
            // as current.
            return list->m_selectedIndex < quint64(list->m_ordered.size()) ? int(list->m_selectedIndex) : -1;
        };
        kit::registerAccessibleItems(staticMetaObject.className(), std::move(d));
        return true;
    }();
    Q_UNUSED(accessible);
}

QList<kit::AccessibleItem> KELErrorCheckerTypeListView::accessibleRows() const
{
    QList<kit::AccessibleItem> rows;
    for (int row = 0; row < m_ordered.size(); ++row) {
        kit::AccessibleItem item;
        item.name = m_ordered[row].typeName().isEmpty() ? QStringLiteral("Unknown") : m_ordered[row].typeName();
        item.description = summaryForTypeResult(m_ordered[row]);
        // Row rectangles use the same RowHeight stacking as paintEvent, so each item's rect
        // matches the drawn row.
        item.rect = QRect(0, row * RowHeight, width(), RowHeight);
        item.state.selectable = true;
        item.state.focusable = true;
        item.state.selected = quint64(row) == m_selectedIndex;
        item.state.focused = item.state.selected && hasFocus();
        // A press that comes after the widget is gone does nothing, and the row is checked again
        // because a newer result may have fewer rows.
        QPointer<KELErrorCheckerTypeListView> self(const_cast<KELErrorCheckerTypeListView*>(this));
        item.press = [self, row] {
            if (self && row < self->rowCount())
                self->setSelectedIndex(quint64(row));
        };
        rows.append(item);
    }
    return rows;
}

void KELErrorCheckerTypeListView::setSyntaxCheckResult(std::shared_ptr<KELSyntaxCheckResult> result)
{
    m_result = std::move(result);
    // The selected position is not reset, so after a shorter result it can lie beyond the list and
    // selectedTypeResult returns null; the signal fires because the content at that position
    // changed.
    m_ordered = m_result ? m_result->orderedTypeResults() : QList<KELSyntaxCheckTypeResult>();
    update();
    Q_EMIT selectedTypeResultChanged();
}

void KELErrorCheckerTypeListView::setSelectedIndex(quint64 index)
{
    // Any index is stored, even one past the end; then nothing is drawn as selected and no
    // accessibility event is sent, but the signal still fires.
    m_selectedIndex = index;
    update();
    if (index < quint64(m_ordered.size())) {
        kit::notifyAccessibleItem(this, int(index), QAccessible::Selection);
        if (hasFocus())
            kit::notifyAccessibleItem(this, int(index), QAccessible::Focus);
    }
    Q_EMIT selectedTypeResultChanged();
}

const KELSyntaxCheckTypeResult* KELErrorCheckerTypeListView::selectedTypeResult() const
{
    // Points into m_ordered, so the pointer is only valid until the next setSyntaxCheckResult
    // replaces the list.
    return m_selectedIndex < quint64(m_ordered.size()) ? &m_ordered[qsizetype(m_selectedIndex)] : nullptr;
}

QString KELErrorCheckerTypeListView::summaryForTypeResult(const KELSyntaxCheckTypeResult& typeResult)
{
    const qsizetype errors = typeResult.countWithLevel(KELSyntaxCheckError::Error);
    const qsizetype warnings = typeResult.countWithLevel(KELSyntaxCheckError::Warning);
    if (errors == 0 && warnings == 0)
        return QStringLiteral("No Errors");
    // Plural suffix only when the count is not 1: 0 gives "0 Errors", 1 gives "1 Error", 2 gives
    // "2 Errors".
    const QString e = QStringLiteral("%1 Error%2").arg(errors).arg(errors == 1 ? QString() : QStringLiteral("s"));
    const QString w = QStringLiteral("%1 Warning%2").arg(warnings).arg(warnings == 1 ? QString() : QStringLiteral("s"));
    if (errors && warnings)
        return QStringLiteral("%1, %2").arg(e, w);
    // With one kind only, just that part: 0 errors and 3 warnings gives "3 Warnings".
    return warnings ? w : e;
}

void KELErrorCheckerTypeListView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgbF(0.95, 0.95, 0.95));
    const int w = width();
    // Rows stack from the top at row times RowHeight; the list does not scroll, so rows below the
    // widget's height are cut off.
    auto drawRow = [&](int row, bool selected) {
        const QRect r(0, row * RowHeight, w, RowHeight);
        const KELSyntaxCheckTypeResult& typeResult = m_ordered[row];
        QColor textColor = QColor::fromRgbF(0.3, 0.3, 0.3);
        if (selected) {
            // The blue gradient is shown only while the window is active and the list has focus;
            // otherwise the greyer one is used, which is why the focus handlers repaint.
            const bool active = isActiveWindow() && hasFocus();
            QLinearGradient gradient(r.topLeft(), r.bottomLeft());
            gradient.setColorAt(0, active ? QColor::fromRgbF(0.369, 0.616, 0.890) : QColor::fromRgbF(0.682, 0.763, 0.863));
            gradient.setColorAt(1, active ? QColor::fromRgbF(0.051, 0.373, 0.761) : QColor::fromRgbF(0.502, 0.576, 0.745));
            // Three fading lines above and below the selected row (alpha 40, 20, 13) act as its
            // shadow.
            for (int k = 1; k <= 3; ++k) {
                p.fillRect(QRect(0, r.top() - k, w, 1), QColor(0, 0, 0, 40 / k));
                p.fillRect(QRect(0, r.bottom() + k, w, 1), QColor(0, 0, 0, 40 / k));
            }
            p.fillRect(r, gradient);
            textColor = Qt::white;
            QPainterPath arrow;
            const qreal cy = r.center().y() + 0.5;
            // A 6 px triangle on the right edge, vertically centred in the row, points left toward
            // the row.
            arrow.moveTo(w, cy - 6);
            arrow.lineTo(w - 6, cy);
            arrow.lineTo(w, cy + 6);
            arrow.closeSubpath();
            p.fillPath(arrow, Qt::white);
        } else {
            p.fillRect(r, QColor::fromRgbF(0.95, 0.95, 0.95));
            p.fillRect(QRect(0, r.top(), w, 1), borderColor);
            p.fillRect(QRect(0, r.bottom(), w, 1), borderColor);
        }
        const QString name = typeResult.typeName().isEmpty() ? QStringLiteral("Unknown") : typeResult.typeName();
        const QFont bold = boldFont();
        // The title sits in an 18 px band 5 px below the row top, with 8 px margins, and is elided
        // to fit that band.
        const QRect titleRect(r.x() + 8, r.y() + 5, w - 16, 18);
        const QString title = QFontMetrics(bold).elidedText(name, Qt::ElideRight, titleRect.width());
        p.setFont(bold);
        if (selected) {
            // On a selected row, a half-transparent black copy of the title is drawn 1 px lower,
            // as a shadow under the white text.
            p.setPen(QColor(0, 0, 0, 128));
            p.drawText(titleRect.translated(0, 1), Qt::AlignLeft | Qt::AlignVCenter, title);
        }
        p.setPen(textColor);
        p.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter, title);
        p.setFont(smallFont());
        // The summary starts 23 px in, which leaves room for the 12 px icon drawn at x + 8 on the
        // same line.
        p.drawText(QRect(r.x() + 23, r.y() + 25, w - 31, 13), Qt::AlignLeft | Qt::AlignVCenter, summaryForTypeResult(typeResult));
        const bool hasErrors = typeResult.countWithLevel(KELSyntaxCheckError::Error) > 0;
        const bool hasWarnings = typeResult.countWithLevel(KELSyntaxCheckError::Warning) > 0;
        p.drawPixmap(r.x() + 8, r.y() + 26,
            checkerIcon(hasErrors ? QStringLiteral("FileError") : hasWarnings ? QStringLiteral("FileWarning") : QStringLiteral("FileSuccess")));
    };
    // Unselected rows are drawn first and the selected row last, so their border lines cannot
    // paint over its shadow lines.
    for (int row = 0; row < m_ordered.size(); ++row)
        if (quint64(row) != m_selectedIndex)
            drawRow(row, false);
    if (m_selectedIndex < quint64(m_ordered.size()))
        drawRow(int(m_selectedIndex), true);
    // A fading inner shadow along the bottom and right edges, alpha 30, 15 and 10.
    for (int k = 1; k <= 3; ++k) {
        p.fillRect(QRect(0, height() - k, width(), 1), QColor(0, 0, 0, 30 / k));
        p.fillRect(QRect(width() - k, 0, 1, height()), QColor(0, 0, 0, 30 / k));
    }
}

void KELErrorCheckerTypeListView::mousePressEvent(QMouseEvent* event)
{
    // Floor maps y from 0 to 44 to row 0; for example y = 100 gives row 2. A negative y gives a
    // negative row, which is rejected below.
    const int row = int(std::floor(event->position().y() / RowHeight));
    if (row >= 0 && row < m_ordered.size()) {
        // Focus is taken before selecting, so setSelectedIndex sees hasFocus and also sends the
        // focus event.
        setFocus(Qt::MouseFocusReason);
        setSelectedIndex(quint64(row));
        event->accept();
        return;
    }
    // Clicks below the last row go to the base class and leave the selection as it is.
    QWidget::mousePressEvent(event);
}

void KELErrorCheckerTypeListView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Up) {
        if (m_selectedIndex > 0 && !m_ordered.isEmpty())
            setSelectedIndex(qMin<quint64>(m_selectedIndex, quint64(m_ordered.size())) - 1);
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Down) {
        // Down moves only within the list; on the last row or beyond, it does nothing, but the key
        // is still accepted so it does not propagate.
        if (m_selectedIndex + 1 < quint64(m_ordered.size()))
            setSelectedIndex(m_selectedIndex + 1);
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void KELErrorCheckerTypeListView::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    // Repaints so the selected row switches between the active and inactive gradient.
    update();
}

void KELErrorCheckerTypeListView::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    update();
}

// --- Error list

void KELErrorListModel::setErrors(const QList<KELSyntaxCheckError>& errors, const QList<qsizetype>& rows, const QList<qsizetype>& documentIndexes)
{
    // The same rows again (a check run anew over an unchanged text) leave the list as
    // it is: the row the keyboard is on stays, and a reader hears nothing.
    if (errors == m_errors && rows == m_rows && documentIndexes == m_documentIndexes)
        return;
    // A full reset, not row-by-row signals, because all three lists are replaced together.
    beginResetModel();
    m_errors = errors;
    m_rows = rows;
    m_documentIndexes = documentIndexes;
    endResetModel();
}

// Prefers the lookup's current line; a lookup result of 0 falls back to the check's own line, and
// a negative one becomes 0, meaning no line is shown.
qsizetype KELErrorListModel::lineNumberAt(int row) const
{
    const KELSyntaxCheckError* error = errorAt(row);
    if (!error)
        return 0;
    const qsizetype documentIndex = documentIndexAt(row);
    // Only rows with a document position and a lookup can follow edits; the others always show the
    // check's line.
    if (documentIndex >= 0 && m_lineLookup) {
        if (const qsizetype now = m_lineLookup(documentIndex, *error); now != 0)
            return std::max<qsizetype>(now, 0);
    }
    return qsizetype(error->lineNumber());
}

bool KELErrorListModel::textGoneAt(int row) const
{
    const KELSyntaxCheckError* error = errorAt(row);
    const qsizetype documentIndex = documentIndexAt(row);
    // Calls the same lookup as lineNumberAt, so a row is greyed exactly when it shows no line
    // because its text is gone.
    return error && documentIndex >= 0 && m_lineLookup && m_lineLookup(documentIndex, *error) < 0;
}

void KELErrorListModel::linesMayHaveMoved()
{
    // Nothing happens without rows or document positions, because no row can move then; otherwise
    // all rows report their spoken text as changed.
    if (!m_rows.isEmpty() && !m_documentIndexes.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1), {Qt::AccessibleTextRole});
}

QVariant KELErrorListModel::data(const QModelIndex& index, int role) const
{
    const KELSyntaxCheckError* error = errorAt(index.row());
    if (!error)
        return {};
    // The tooltip carries the full title, since the painted one may be elided.
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return error->title();
    if (role == Qt::UserRole)
        return error->description();
    // A reader hears the row as it is shown: title and line, then the message.
    if (role == Qt::AccessibleTextRole) {
        const qsizetype line = lineNumberAt(index.row());
        return line != 0 ? QStringLiteral("%1, Line %2").arg(error->title()).arg(line) : error->title();
    }
    if (role == Qt::AccessibleDescriptionRole) {
        const QString level = error->level() == KELSyntaxCheckError::Error ? tr("Error") : tr("Warning");
        // Any level other than Error is spoken as "Warning"; for example "Error. Expected a name",
        // or just the level when there is no description.
        return error->description().isEmpty() ? level : QStringLiteral("%1. %2").arg(level, error->description());
    }
    return {};
}

int KELErrorCheckerErrorCell::optimalCellHeightForWidth(const KELSyntaxCheckError* error, int width, bool approximate, const QFont& font)
{
    // 28 px holds the title line (2 + 20) plus spacing; a row with no description is just this
    // high.
    const int margin = 28;
    if (!error || error->description().isEmpty())
        return margin;
    if (approximate) {
        const qsizetype n = error->description().size();
        // Estimates 5.4 px per character over the width minus 45 (at least 9), plus one spare 14
        // px line: 200 characters at width 545 gives 2.16, so 3 lines and 28 + 4 × 14 = 84.
        const int lines = int(std::ceil(n * 5.4 / qMax(9, width - 45)));
        return margin + (lines + 1) * 14;
    }
    // Minus 45 equals the description width in paint (r.width() − 10 − 35), so the measured height
    // fits what is drawn.
    return margin + int(std::ceil(textHeight(error->description(), font, width - 45)));
}

QSize KELErrorCheckerErrorCell::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* model = qobject_cast<const KELErrorListModel*>(index.model());
    const KELSyntaxCheckError* error = model ? model->errorAt(index.row()) : nullptr;
    int width = option.rect.width();
    // When the cell belongs to a view, the viewport width is used, so heights follow the view's
    // current width.
    if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget))
        width = view->viewport()->width();
    // Rows past 500 use the estimate instead of a real layout, which keeps sizing long lists
    // cheap; the font is the one paint uses for the description.
    return QSize(width, optimalCellHeightForWidth(error, width, index.row() > 500, smallFont()));
}

void KELErrorCheckerErrorCell::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* model = qobject_cast<const KELErrorListModel*>(index.model());
    const KELSyntaxCheckError* error = model ? model->errorAt(index.row()) : nullptr;
    if (!error)
        return;
    // Saving and restoring keeps this cell's pen, font and hints from reaching other cells.
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const QRect r = option.rect;
    // The cell is inset 10 px on the left; w runs from there to the right edge.
    const int x = r.x() + 10;
    const int w = r.width() - 10;
    const bool selected = option.state & QStyle::State_Selected;
    if (selected) {
        QPainterPath path;
        path.addRoundedRect(QRectF(x, r.y(), w, r.height() - 1), 8, 8);
        p->fillPath(path, option.palette.color(QPalette::Highlight));
    }
    // Error rows only use the error or warning icon; any level other than Error gets the warning
    // triangle.
    p->drawPixmap(x + 10, r.y() + 5, checkerIcon(error->level() == KELSyntaxCheckError::Error ? QStringLiteral("FileError") : QStringLiteral("FileWarning")));
    // A row whose text an edit took away is greyed: it points at nothing in the page.
    const QColor text = selected ? option.palette.color(QPalette::HighlightedText)
        : model->textGoneAt(index.row()) ? option.palette.color(QPalette::Disabled, QPalette::Text)
                                         : QColor(Qt::black);
    p->setPen(text);
    p->setFont(boldFont());
    // The title's width of w − 135 leaves a 100 px column on the right for the line number, plus
    // the icon and margins.
    p->drawText(QRect(x + 25, r.y() + 2, qMax(0, w - 135), 20), Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(boldFont()).elidedText(error->title(), Qt::ElideRight, qMax(0, w - 135)));
    // The line is drawn only when lineNumberAt is not 0, so rows with an unknown line or removed
    // text show none.
    if (const qsizetype line = model->lineNumberAt(index.row()); line != 0)
        p->drawText(QRect(x + w - 100, r.y() + 2, 90, 20), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Line %1").arg(line));
    p->setFont(smallFont());
    // The description starts at y + 22, inside the 28 px margin, and is w − 35 wide, the same
    // width optimalCellHeightForWidth measures.
    p->drawText(QRect(x + 25, r.y() + 22, qMax(0, w - 35), qMax(0, r.height() - 24)), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
        error->description());
    p->setPen(borderColor);
    p->drawLine(QPointF(x + 0.5, r.bottom() + 0.5), QPointF(x + w - 0.5, r.bottom() + 0.5));
    p->restore();
}

KELErrorCheckerTableView::KELErrorCheckerTableView(QWidget* parent)
    : QListView(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Rows differ in height with their description length, so uniform sizing is off.
    setUniformItemSizes(false);
    // Adjust relays out items when the view resizes; resizeEvent also schedules a layout, so
    // heights follow the new width.
    setResizeMode(QListView::Adjust);
    // A long list is laid out a batch at a time between events, so showing it never
    // holds the window.
    setLayoutMode(QListView::Batched);
    setBatchSize(200);
    // The cell is parented to the view and is deleted with it.
    setItemDelegate(new KELErrorCheckerErrorCell(this));
    setAccessibleName(tr("Errors"));
    kit::markCurrentItemOnlyWithKeyboard(this);
}

void KELErrorCheckerTableView::setTypeName(const QString& name)
{
    m_typeName = name;
    updateAccessibleDescription();
    // The viewport is repainted because the empty-list message includes the type name.
    viewport()->update();
}

QString KELErrorCheckerTableView::emptyListText() const
{
    // Empty while there are rows or no type name; otherwise, for example, "No CSS Errors".
    if ((model() && model()->rowCount() > 0) || m_typeName.isEmpty())
        return QString();
    return QStringLiteral("No %1 Errors").arg(m_typeName);
}

void KELErrorCheckerTableView::setModel(QAbstractItemModel* model)
{
    QListView::setModel(model);
    if (model) {
        // These four signals cover every change to the row count, so the description follows
        // whether the list is empty.
        connect(model, &QAbstractItemModel::modelReset, this, &KELErrorCheckerTableView::updateAccessibleDescription);
        connect(model, &QAbstractItemModel::layoutChanged, this, &KELErrorCheckerTableView::updateAccessibleDescription);
        connect(model, &QAbstractItemModel::rowsInserted, this, &KELErrorCheckerTableView::updateAccessibleDescription);
        connect(model, &QAbstractItemModel::rowsRemoved, this, &KELErrorCheckerTableView::updateAccessibleDescription);
    }
    updateAccessibleDescription();
}

void KELErrorCheckerTableView::updateAccessibleDescription()
{
    // What the empty list draws is what a reader hears after the list's name.
    const QString text = emptyListText();
    if (accessibleDescription() != text)
        setAccessibleDescription(text);
}

void KELErrorCheckerTableView::paintEvent(QPaintEvent* event)
{
    QListView::paintEvent(event);
    // The same condition as emptyListText, so the drawn message and the spoken description agree.
    if ((!model() || model()->rowCount() == 0) && !m_typeName.isEmpty()) {
        QPainter p(viewport());
        QFont f = QApplication::font();
        f.setPointSize(20);
        p.setFont(f);
        p.setPen(Qt::gray);
        // Drawn in a 32 px band starting 20 px from the top, centred across the viewport.
        p.drawText(QRect(0, 20, viewport()->width(), 24 + 8), Qt::AlignHCenter | Qt::AlignVCenter, emptyListText());
    }
}

void KELErrorCheckerTableView::mousePressEvent(QMouseEvent* event)
{
    // Clicking the chosen error again jumps to it again.
    clearSelection();
    QListView::mousePressEvent(event);
}

void KELErrorCheckerTableView::focusInEvent(QFocusEvent* event)
{
    QListView::focusInEvent(event);
    // Coming in from the keyboard chooses the error the list stands on, so that the
    // first arrow moves on from it rather than past it, and a reader hears it.
    const QModelIndex current = currentIndex();
    // Only when nothing is selected, so an existing selection is left alone.
    if (event->reason() != Qt::MouseFocusReason && current.isValid() && selectionModel() && !selectionModel()->hasSelection())
        selectionModel()->setCurrentIndex(current, QItemSelectionModel::ClearAndSelect);
}

void KELErrorCheckerTableView::resizeEvent(QResizeEvent* event)
{
    QListView::resizeEvent(event);
    // Forces a new layout so each row's height is measured again for the new viewport width.
    scheduleDelayedItemsLayout();
}

void KELErrorCheckerRefreshView::setDrawSideBorder(bool on)
{
    m_drawSideBorder = on;
    // Repaints at once rather than scheduling an update.
    repaint();
}

void KELErrorCheckerRefreshView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    if (m_drawSideBorder) {
        p.setPen(borderColor);
        // The line sits on the half-pixel of the rightmost column, so it covers exactly one pixel.
        p.drawLine(QPointF(width() - 0.5, 0), QPointF(width() - 0.5, height()));
    }
}
