/*
 * A line edit with a clear button that shows no frame while unfocused and paints a thin grey
 * rounded outline over itself instead; taking focus brings the frame back and drops the outline,
 * losing it removes the frame again.
 */
#include "syntax/KELCodeNavigatorSearchFieldCell.h"

#include "kit/Accessibility.h"

#include <QPainter>
#include <QPainterPath>

KELCodeNavigatorSearchFieldCell::KELCodeNavigatorSearchFieldCell(QWidget* parent)
    : QLineEdit(parent)
{
    setFrame(false);
    kit::enableNamedClearButton(this);
    // The placeholder tells what the list shows; the reader hears what the field is for.
    setAccessibleName(tr("Filter the navigator"));
}

void KELCodeNavigatorSearchFieldCell::paintEvent(QPaintEvent* event)
{
    QLineEdit::paintEvent(event);
    if (hasFocus())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(QColor::fromRgbF(0.7f, 0.7f, 0.7f, 1.0f));
    pen.setWidthF(1.0);
    painter.setPen(pen);
    QPainterPath path;
    // Inset half a pixel sideways so the one-pixel pen falls on whole pixels, and one pixel top
    // and bottom; the corners have a radius of 7.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 1.0, -0.5, -1.0), 7, 7);
    painter.drawPath(path);
}

void KELCodeNavigatorSearchFieldCell::focusInEvent(QFocusEvent* event)
{
    setFrame(true);
    QLineEdit::focusInEvent(event);
}

void KELCodeNavigatorSearchFieldCell::focusOutEvent(QFocusEvent* event)
{
    setFrame(false);
    QLineEdit::focusOutEvent(event);
}
