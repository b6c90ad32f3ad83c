/*
 * Keeps a registry, keyed by class name, of descriptions of views that draw their own items, and
 * feeds it to a Qt accessibility factory that gives each such widget an AccessibleItemsWidget.
 * That interface lists the description's items ahead of the widget's own child widgets. Each item
 * is an ItemInterface known only by its owner and a path of indices, and it asks the owner to list
 * the items again on every query, so an interface whose path no longer resolves reports itself
 * invalid rather than stale. Item interfaces are made on first use, registered with QAccessible
 * and cached per path by their owner, which unregisters them all when it is destroyed.
 */
#include "kit/AccessibleItems.h"

#include "kit/Accessibility.h"

#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <optional>

namespace kit {

namespace {

// A function-local static, so the hash is built on first use; keys are the class names given to
// registerAccessibleItems, matched as exact strings against the key Qt passes to the factory.
QHash<QString, AccessibleItemsDescription>& registry()
{
    static QHash<QString, AccessibleItemsDescription> r;
    return r;
}

/// One item of a view, known by its path (index in the view, index among its parent's
/// children, …).
class ItemInterface : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    // The first index of the path is the item's place among the view's top-level items; each
    // further index is its place among its parent's children.
    ItemInterface(AccessibleItemsWidget* owner, QList<int> path) : m_owner(owner), m_path(std::move(path)) {}

    bool isValid() const override;
    // Items are not QObjects: an item's identity is only its owner and path, so no object is
    // reported.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override;
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int index) const override;
    int childCount() const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override;
    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    void* interface_cast(QAccessible::InterfaceType t) override
    {
        return t == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    const QList<int>& path() const { return m_path; }

private:
    std::optional<AccessibleItem> item() const;
    AccessibleItemsWidget* m_owner;
    QList<int> m_path;
};

// Resolves the path again through the owner on each call; empty when any index of the path is out
// of range for what the view lists now.
std::optional<AccessibleItem> ItemInterface::item() const
{
    return m_owner->itemAt(m_path);
}

bool ItemInterface::isValid() const
{
    return m_owner->isValid() && item().has_value();
}

QWindow* ItemInterface::window() const
{
    return m_owner->window();
}

QAccessibleInterface* ItemInterface::parent() const
{
    // A one-index path is a top-level item, whose parent is the view itself; a longer one drops
    // its last index, so {2,0} has the interface of {2} as parent.
    if (m_path.size() <= 1)
        return m_owner;
    return m_owner->itemInterface(m_path.first(m_path.size() - 1));
}

QAccessibleInterface* ItemInterface::child(int index) const
{
    const auto it = item();
    if (!it || index < 0 || index >= it->children.size())
        return nullptr;
    return m_owner->itemInterface(m_path + QList<int>{index});
}

int ItemInterface::childCount() const
{
    const auto it = item();
    return it ? int(it->children.size()) : 0;
}

int ItemInterface::indexOfChild(const QAccessibleInterface* child) const
{
    auto* other = dynamic_cast<const ItemInterface*>(child);
    // A child must extend this path by exactly one index: for path {1}, {1,3} qualifies but {1},
    // {2,3} and {1,3,0} do not, and 3 is returned only while the item has more than three
    // children.
    if (!other || other->m_path.size() != m_path.size() + 1 || other->m_path.first(m_path.size()) != m_path)
        return -1;
    return other->m_path.last() < childCount() ? other->m_path.last() : -1;
}

QAccessibleInterface* ItemInterface::childAt(int x, int y) const
{
    const auto it = item();
    if (!it)
        return nullptr;
    // Child boxes are in view coordinates and x, y are on the screen, so each box is mapped first;
    // only direct children are tried, and the first box that contains the point wins.
    for (int i = 0; i < it->children.size(); ++i) {
        if (m_owner->toScreen(it->children[i].rect).contains(x, y))
            return m_owner->itemInterface(m_path + QList<int>{i});
    }
    return nullptr;
}

QString ItemInterface::text(QAccessible::Text t) const
{
    const auto it = item();
    if (!it)
        return QString();
    if (t == QAccessible::Name)
        return it->name;
    if (t == QAccessible::Description)
        return it->description;
    return QString();
}

QRect ItemInterface::rect() const
{
    const auto it = item();
    return it ? m_owner->toScreen(it->rect) : QRect();
}

QAccessible::Role ItemInterface::role() const
{
    const auto it = item();
    return it ? it->role : QAccessible::NoRole;
}

QAccessible::State ItemInterface::state() const
{
    const auto it = item();
    if (!it) {
        // An item that no longer resolves reports only the invalid flag.
        QAccessible::State gone;
        gone.invalid = true;
        return gone;
    }
    QAccessible::State s = it->state;
    // The item is reported invisible whenever its view is hidden, whatever state the description
    // gave it.
    if (!m_owner->view()->isVisible())
        s.invisible = true;
    return s;
}

QStringList ItemInterface::actionNames() const
{
    const auto it = item();
    return it && it->press ? QStringList{pressAction()} : QStringList();
}

void ItemInterface::doAction(const QString& actionName)
{
    const auto it = item();
    if (it && it->press && actionName == pressAction()) {
        const std::function<void()> press = it->press; // the action may change the items
        press();
    }
}

QAccessibleInterface* itemsFactory(const QString& key, QObject* object)
{
    // Non-widgets and unregistered keys get null, which leaves the question to other factories.
    if (!object || !object->isWidgetType())
        return nullptr;
    auto it = registry().constFind(key);
    if (it == registry().constEnd())
        return nullptr;
    return new AccessibleItemsWidget(static_cast<QWidget*>(object), *it);
}

} // namespace

AccessibleItemsWidget::AccessibleItemsWidget(QWidget* view, AccessibleItemsDescription description)
    : QAccessibleWidget(view, description.role), m_description(std::move(description))
{
}

AccessibleItemsWidget::~AccessibleItemsWidget()
{
    // Unregisters every item interface this owner made, so none is left holding an owner pointer
    // after the owner is gone.
    for (QAccessible::Id id : std::as_const(m_children))
        QAccessible::deleteAccessibleInterface(id);
}

QList<AccessibleItem> AccessibleItemsWidget::items() const
{
    // Empty once the widget is gone or when the description has no items function; otherwise the
    // list is built afresh on each call.
    return isValid() && m_description.items ? m_description.items(widget()) : QList<AccessibleItem>();
}

std::optional<AccessibleItem> AccessibleItemsWidget::itemAt(const QList<int>& path) const
{
    // Walks down one level per index: for {1,0} it takes items()[1], then that item's children[0];
    // any out-of-range index gives nullopt, and so does an empty path, since found is never set.
    QList<AccessibleItem> level = items();
    std::optional<AccessibleItem> found;
    for (int i : path) {
        if (i < 0 || i >= level.size())
            return std::nullopt;
        found = level[i];
        level = found->children;
    }
    return found;
}

QAccessibleInterface* AccessibleItemsWidget::itemInterface(const QList<int>& path) const
{
    // The cache gives repeated queries the same registered interface and Id; an entry stays until
    // the owner is destroyed, even after its path stops resolving, when the interface reports
    // itself invalid.
    auto it = m_children.constFind(path);
    if (it != m_children.constEnd())
        return QAccessible::accessibleInterface(*it);
    // The cache is mutable and this is called from const methods, hence the const_cast for the
    // back pointer.
    auto* iface = new ItemInterface(const_cast<AccessibleItemsWidget*>(this), path);
    m_children.insert(path, QAccessible::registerAccessibleInterface(iface));
    return iface;
}

QRect AccessibleItemsWidget::toScreen(const QRect& r) const
{
    // A null rectangle stays null, so an item with no box reports none instead of a box at the
    // view's corner.
    return r.isNull() ? QRect() : QRect(widget()->mapToGlobal(r.topLeft()), r.size());
}

QString AccessibleItemsWidget::text(QAccessible::Text t) const
{
    QString s = QAccessibleWidget::text(t);
    // The description's name is used only when Qt's own name for the widget is empty.
    if (t == QAccessible::Name && s.isEmpty() && m_description.name)
        s = m_description.name(widget());
    return s;
}

int AccessibleItemsWidget::childCount() const
{
    // Items come first: with 3 items and 2 child widgets, indices 0 to 2 are items and 3 to 4 are
    // the widgets.
    return int(items().size()) + QAccessibleWidget::childCount();
}

QAccessibleInterface* AccessibleItemsWidget::child(int index) const
{
    const int n = int(items().size());
    if (index < 0)
        return nullptr;
    if (index < n)
        return itemInterface({index});
    return QAccessibleWidget::child(index - n);
}

int AccessibleItemsWidget::indexOfChild(const QAccessibleInterface* child) const
{
    if (auto* item = dynamic_cast<const ItemInterface*>(child)) {
        if (item->path().size() == 1 && item->path().first() < items().size())
            return item->path().first();
        return -1;
    }
    const int i = QAccessibleWidget::indexOfChild(child);
    // A child widget's Qt index is shifted past the items, matching child().
    return i < 0 ? -1 : i + int(items().size());
}

QAccessibleInterface* AccessibleItemsWidget::childAt(int x, int y) const
{
    const QList<AccessibleItem> list = items();
    for (int i = 0; i < list.size(); ++i) {
        if (toScreen(list[i].rect).contains(x, y))
            return itemInterface({i});
    }
    // Only top-level item boxes are tried, before the child widgets.
    return QAccessibleWidget::childAt(x, y);
}

void registerAccessibleItems(const char* className, AccessibleItemsDescription description)
{
    // The factory is installed once however many classes register; later calls only add to or
    // replace entries of the registry.
    static const bool installed = [] {
        QAccessible::installFactory(itemsFactory);
        return true;
    }();
    Q_UNUSED(installed);
    registry().insert(QString::fromLatin1(className), std::move(description));
}

const AccessibleItemsDescription* accessibleItemsDescription(const QWidget* view)
{
    // Walks from the view's own class up its superclasses, so the nearest registered class wins.
    for (const QMetaObject* mo = view ? view->metaObject() : nullptr; mo; mo = mo->superClass()) {
        auto it = registry().constFind(QString::fromLatin1(mo->className()));
        if (it != registry().constEnd())
            return &*it;
    }
    return nullptr;
}

void notifyAccessibleItem(QWidget* view, int index, QAccessible::Event event)
{
    if (!view || !isAccessibilityListening())
        return;
    // The event's child index names the item; it is sent only while assistive technology listens,
    // so unheard notifications cost nothing.
    QAccessibleEvent e(view, event);
    e.setChild(index);
    sendAccessibilityEvent(e);
}

} // namespace kit
