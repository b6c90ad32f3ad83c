#include "kit/AccessibleComboBox.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QKeySequence>
#include <QLineEdit>

namespace kit {

namespace {

class ComboBoxAccessible : public QAccessibleWidget {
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
        // As Qt has it here: the name is what the box shows, and a label beside it
        // reaches readers through its "labelled by" relation. A name the program gave
        // is the description, where readers announce it after the value.
        if (t == QAccessible::Name || t == QAccessible::Value) {
            const QString shown = value();
            return shown.isEmpty() ? QAccessibleWidget::text(t) : shown;
        }
        if (t == QAccessible::Description && box()->accessibleDescription().isEmpty() && !box()->accessibleName().isEmpty())
            return box()->accessibleName();
        if (t == QAccessible::Accelerator)
            return QKeySequence(Qt::Key_Down).toString(QKeySequence::NativeText);
        return QAccessibleWidget::text(t);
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
