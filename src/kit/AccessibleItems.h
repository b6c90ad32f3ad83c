#pragma once
// Accessibility for views that draw their own items (tabs, tiles, markers, regions):
// a view registers how to list what it shows, and assistive technology sees each
// item as a child with a role, name, description, box and state, and a press action
// where the item has one.
//
// Items are listed afresh on every question, so they always tell what the view
// shows now; an item is known by its place in the list.

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QList>
#include <QRect>
#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace kit {

struct AccessibleItem {
    QAccessible::Role role = QAccessible::ListItem;
    QString name;
    QString description;
    /// In the view's own coordinates.
    QRect rect;
    QAccessible::State state;
    /// What pressing the item does (its default action); none when empty.
    std::function<void()> press;
    QList<AccessibleItem> children;
};

struct AccessibleItemsDescription {
    /// The view's own role.
    QAccessible::Role role = QAccessible::List;
    /// The view's name when it has no accessible name of its own (optional).
    std::function<QString(QWidget*)> name;
    /// The items the view shows, in reading order.
    std::function<QList<AccessibleItem>(QWidget*)> items;
    /// For a view the keyboard moves in from item to item (a list, a bar of tabs): the
    /// index of the item it stands on (-1: none), and (optional) how to make it stand
    /// on one. With these, as it gets the keyboard it stands on an item (the first when
    /// it stood on none) and a reader is told that item, as of every list
    /// (installItemViewFocus).
    std::function<int(QWidget*)> current;
    std::function<void(QWidget*, int)> standOn;
};

/// The interface of a view described by an AccessibleItemsDescription: its items come
/// before its child widgets. Views with an interface of their own (a text view)
/// derive from it to list items too.
class AccessibleItemsWidget : public QAccessibleWidget {
public:
    AccessibleItemsWidget(QWidget* view, AccessibleItemsDescription description);
    ~AccessibleItemsWidget() override;

    QWidget* view() const { return widget(); }
    QList<AccessibleItem> items() const;
    std::optional<AccessibleItem> itemAt(const QList<int>& path) const;
    /// The interface of the item at path (made and registered on first use).
    QAccessibleInterface* itemInterface(const QList<int>& path) const;
    /// A rectangle of the view's own coordinates on the screen.
    QRect toScreen(const QRect& r) const;

    QString text(QAccessible::Text t) const override;
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;

private:
    AccessibleItemsDescription m_description;
    mutable QHash<QList<int>, QAccessible::Id> m_children;
};

/// Makes views of the class (its meta-object class name) accessible through the
/// description. Registering a class again replaces its description.
void registerAccessibleItems(const char* className, AccessibleItemsDescription description);

/// The description the view's class (or the nearest class it derives from) was
/// registered with; null when none.
const AccessibleItemsDescription* accessibleItemsDescription(const QWidget* view);

/// Tells assistive technology that something happened to the view's item at index
/// (Focus, Selection, NameChanged…: the events without a matching event class), or to
/// the view itself for index -1.
/// Does nothing while no assistive technology listens.
void notifyAccessibleItem(QWidget* view, int index, QAccessible::Event event);

} // namespace kit
