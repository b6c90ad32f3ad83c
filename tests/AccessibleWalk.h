#pragma once
// Walks the accessibility tree the way a screen reader does over AT-SPI: down from a
// top-level interface by child index, and back up by parent. For tests that check an
// item can be reached, and that the way down and the way up agree.

#include <QAccessible>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

struct AccessibleNode {
    QAccessibleInterface* iface = nullptr;
    /// Child indexes from the root.
    QList<int> path;
};

/// Every interface shown under root (root included), depth first; hidden subtrees skipped.
inline QList<AccessibleNode> accessibleWalk(QAccessibleInterface* root)
{
    QList<AccessibleNode> all;
    std::function<void(QAccessibleInterface*, const QList<int>&)> walk = [&](QAccessibleInterface* node,
                                                                           const QList<int>& path) {
        if (!node || path.size() > 40 || all.size() > 5000 || node->state().invisible)
            return;
        all.append({node, path});
        const int n = node->childCount();
        for (int i = 0; i < n; ++i)
            walk(node->child(i), path + QList<int>{i});
    };
    walk(root, {});
    return all;
}

/// The nodes of a role whose name passes the test (every name when none).
inline QList<AccessibleNode> accessibleFind(const QList<AccessibleNode>& all, QAccessible::Role role,
                                            const std::function<bool(const QString&)>& name = {})
{
    QList<AccessibleNode> found;
    for (const AccessibleNode& n : all) {
        if (n.iface->role() == role && (!name || name(n.iface->text(QAccessible::Name))))
            found.append(n);
    }
    return found;
}

/// What is wrong on the way back from node to root by parent(): each parent must list
/// the interface at the index it was reached by, and give the same interface for it
/// (an interface made afresh on each question looks like a new object to the reader).
/// Empty when the way back is sound.
inline QString accessibleWayBackFault(QAccessibleInterface* root, const AccessibleNode& node)
{
    QAccessibleInterface* at = node.iface;
    for (qsizetype depth = node.path.size(); depth > 0; --depth) {
        const int index = node.path[depth - 1];
        QAccessibleInterface* parent = at->parent();
        const QString where = QStringLiteral("'%1' (role %2) at depth %3")
                                  .arg(at->text(QAccessible::Name))
                                  .arg(int(at->role()))
                                  .arg(depth);
        if (!parent)
            return where + QStringLiteral(": no parent");
        if (parent->indexOfChild(at) != index)
            return where + QStringLiteral(": parent gives index %1, reached as %2").arg(parent->indexOfChild(at)).arg(index);
        if (parent->child(index) != at)
            return where + QStringLiteral(": parent gives another interface for its index");
        at = parent;
    }
    return at == root ? QString() : QStringLiteral("the way back ends elsewhere than the root");
}
