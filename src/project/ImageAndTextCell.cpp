/*
 * Paints one row of the project tree or a list as a 16-pixel icon followed by the elided name,
 * drawing the style's background and selection at full strength and the icon and text at a reduced
 * opacity. The model supplies two optional roles: OpenableRole chooses the dimming, and
 * ImageHighlightedRole darkens the icon. While a name is edited, the editor sits to the right of
 * the icon. Return commits the edit and closes the editor without moving to another row.
 */
#include "project/ImageAndTextCell.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>

ImageAndTextCell::ImageAndTextCell(QObject* parent) : QStyledItemDelegate(parent) {}

// Selection lifts a dimmed row a little so that it stays readable on the highlight: an unopenable
// row is drawn at 0.6, or at 0.8 when selected.
qreal ImageAndTextCell::opacityFor(bool openable, bool selected)
{
    if (openable)
        return 1.0;
    return selected ? 0.8 : 0.6;
}

void ImageAndTextCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QVariant openableData = index.data(OpenableRole);
    // A model that does not provide OpenableRole gives an invalid variant, and the row then counts
    // as openable and is drawn at full strength.
    const bool openable = !openableData.isValid() || openableData.toBool();
    const bool selected = opt.state & QStyle::State_Selected;
    const qreal alpha = opacityFor(openable, selected);

    // Background and selection first, at full strength.
    const QIcon icon = opt.icon;
    const QString text = opt.text;
    // The icon and text are removed from the copy so that drawControl paints only the background
    // and the selection; both are drawn below, under the row's opacity.
    opt.icon = QIcon();
    opt.text.clear();
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

    painter->save();
    painter->setOpacity(alpha);
    // The icon is inset 3 pixels and centred vertically: in an 18-pixel row, for example, it
    // starts 1 pixel below the top.
    const QRect iconRect(opt.rect.x() + 3, opt.rect.y() + (opt.rect.height() - 16) / 2, 16, 16);
    if (!icon.isNull()) {
        QPixmap pixmap = icon.pixmap(16, 16);
        if (index.data(ImageHighlightedRole).toBool()) {
            QPainter dark(&pixmap);
            // SourceAtop paints only where the icon already has pixels, so transparent areas stay
            // clear; an alpha of 77 out of 255 is roughly 30% black.
            dark.setCompositionMode(QPainter::CompositionMode_SourceAtop);
            dark.fillRect(pixmap.rect(), QColor(0, 0, 0, 77));
        }
        painter->drawPixmap(iconRect, pixmap);
    }
    // The text starts 22 pixels in: the 3-pixel inset, the 16-pixel icon and a 3-pixel gap.
    const QRect textRect = opt.rect.adjusted(19 + 3, 0, 0, 0);
    painter->setPen(opt.palette.color(QPalette::Normal, selected ? QPalette::HighlightedText : QPalette::Text));
    painter->setFont(opt.font);
    painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                      opt.fontMetrics.elidedText(text, opt.textElideMode, textRect.width()));
    painter->restore();
}

QSize ImageAndTextCell::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // Eighteen pixels leaves at least one pixel above and below the 16-pixel icon, even when the
    // font is small.
    size.setHeight(qMax(size.height(), 18));
    return size;
}

QWidget* ImageAndTextCell::createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    // A reader names the field it lands in, not only the text selected in it.
    if (editor)
        editor->setAccessibleName(tr("Name"));
    return editor;
}

void ImageAndTextCell::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex&) const
{
    // The editor starts at 19 pixels, right after the icon (3 + 16), so the icon stays visible
    // while the name is edited.
    editor->setGeometry(option.rect.adjusted(19, 0, 0, 0));
}

bool ImageAndTextCell::eventFilter(QObject* object, QEvent* event)
{
    // Return ends the editing and stays on the row (no move to the next one).
    auto* editor = qobject_cast<QLineEdit*>(object);
    if (editor && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // The data is committed before the editor closes, and NoHint keeps the view from
            // moving to the next editable row; returning true stops the base class from handling
            // the key as well.
            Q_EMIT commitData(editor);
            Q_EMIT closeEditor(editor, QAbstractItemDelegate::NoHint);
            return true;
        }
    }
    return QStyledItemDelegate::eventFilter(object, event);
}
