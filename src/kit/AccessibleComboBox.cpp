#include "kit/AccessibleComboBox.h"

#include <QAbstractItemView>
#include <algorithm>
#include <QItemSelectionModel>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QKeySequence>
#include <QLineEdit>

namespace kit {

namespace {

class ComboBoxAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit ComboBoxAccessible(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox)
    {
        // Readers tell a box's value by the selected item of its list, closed or open:
        // the list's selection follows the box's item.
        auto follow = [box] {
            QAbstractItemView* view = box->view();
            if (!view || !view->selectionModel() || !box->model())
                return;
            const QModelIndex current = box->model()->index(box->currentIndex(), box->modelColumn(), box->rootModelIndex());
            if (current.isValid() && !view->selectionModel()->isSelected(current))
                view->selectionModel()->select(current, QItemSelectionModel::ClearAndSelect);
        };
        QObject::connect(box, &QComboBox::currentIndexChanged, box, follow);
        follow();
    }

    QComboBox* box() const { return static_cast<QComboBox*>(object()); }
    bool editable() const { return box()->isEditable() && box()->lineEdit(); }
    QString value() const { return editable() ? box()->lineEdit()->text() : box()->currentText(); }

    // The list that drops down, and the field of an editable box (which has the
    // keyboard when the box has it).
    int childCount() const override { return editable() ? 2 : 1; }
    QAccessibleInterface* child(int index) const override
    {
        if (index == 0)
            return box()->view() ? QAccessible::queryAccessibleInterface(box()->view()) : nullptr;
        if (index == 1 && editable())
            return QAccessible::queryAccessibleInterface(box()->lineEdit());
        return nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (!child)
            return -1;
        if (child->object() == box()->view())
            return 0;
        if (editable() && child->object() == box()->lineEdit())
            return 1;
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        if (editable() && box()->lineEdit()->rect().contains(box()->lineEdit()->mapFromGlobal(QPoint(x, y))))
            return child(1);
        return nullptr;
    }
    QAccessibleInterface* focusChild() const override { return editable() ? child(1) : nullptr; }

    QString text(QAccessible::Text t) const override
    {
        // A box is named by what it is for: the name the program gave, else the label
        // that names it; what it shows is its value (and its text). Only a box that
        // nothing names is read by what it shows.
        if (t == QAccessible::Name) {
            if (!box()->accessibleName().isEmpty())
                return box()->accessibleName();
            const QString label = labelText();
            if (!label.isEmpty())
                return label;
        }
        if (t == QAccessible::Name || t == QAccessible::Value) {
            const QString shown = value();
            return shown.isEmpty() ? QAccessibleWidget::text(t) : shown;
        }
        if (t == QAccessible::Accelerator)
            return QKeySequence(Qt::Key_Down).toString(QKeySequence::NativeText);
        return QAccessibleWidget::text(t);
    }

    // The text of the label whose buddy the box is, without its mnemonic and colon.
    QString labelText() const
    {
        const auto labels = relations(QAccessible::Label);
        for (const auto& [iface, relation] : labels) {
            Q_UNUSED(relation);
            QString text = iface ? iface->text(QAccessible::Name).trimmed() : QString();
            if (text.endsWith(QLatin1Char(':')))
                text.chop(1);
            if (!text.isEmpty())
                return text.trimmed();
        }
        return QString();
    }

    QStringList actionNames() const override
    {
        return QStringList{showMenuAction(), pressAction()};
    }
    void doAction(const QString& actionName) override
    {
        if (actionName != showMenuAction() && actionName != pressAction())
            return;
        if (box()->view() && box()->view()->isVisible())
            box()->hidePopup();
        else
            box()->showPopup();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    // A box that is no field shows its item as read-only text: readers take a box's
    // value from its text, and a box without one is read without its value.
    void* interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::TextInterface && !editable())
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }
    void selection(int, int* startOffset, int* endOffset) const override { *startOffset = *endOffset = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int startOffset, int endOffset) const override
    {
        const QString shown = value();
        if (endOffset < 0 || endOffset > shown.size())
            endOffset = int(shown.size());
        startOffset = std::clamp(startOffset, 0, endOffset);
        return shown.mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return int(value().size()); }
    QRect characterRect(int) const override { return QRect(); }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* startOffset, int* endOffset) const override
    {
        *startOffset = 0;
        *endOffset = characterCount();
        return QString();
    }
};

QAccessibleInterface* comboBoxFactory(const QString& key, QObject* object)
{
    if (key == QLatin1String("QComboBox") && object && object->isWidgetType())
        return new ComboBoxAccessible(static_cast<QComboBox*>(object));
    return nullptr;
}

} // namespace

void installComboBoxAccessibleFactory()
{
    static const bool installed = [] {
        QAccessible::installFactory(comboBoxFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace kit
