/*
 * Implements the interned stacks: a process-wide table of nodes (parent, name, depth) and a table
 * of names, both guarded by one mutex, where a push finds or appends the (parent, name) node and a
 * pop follows the parent link. Each thread keeps a small cache of recent pushes so repeated pushes
 * skip the mutex. Reads of nodes and names go through node() and nameForId(), which bound the id
 * and fall back to the empty stack or a null name. When the node table is full, a push leaves the
 * stack where it was and logs once.
 */
#include "syntax/SyntaxStructureStack.h"

#include "kit/Log.h"
#include "kit/text/AttributeRunList.h"
#include "syntax/StableArray.h"

#include <QHash>
#include <QMutex>
#include <array>
#include <atomic>
#include <memory>

namespace {

// Depth is the parent's depth plus one; node 0, the empty stack, has depth 0 and parent 0, so
// every parent walk ends there.
struct Node {
    qint32 parent = 0;
    qint32 name = 0;
    qint32 depth = 0;
};

// Every stack and every name seen so far in the process. Node 0 is the empty stack;
// name 0 is no name. At most about a million distinct stacks (a few tens of
// megabytes): real grammars and pages make a few thousand.
struct Tables {
    QMutex mutex;
    // append() returns the new index, or a negative value when the array is full.
    StableArray<Node, 12, 256> nodes;
    // Keyed by the parent id in the high 32 bits and the name id in the low 32, e.g. parent 5 and
    // name 7 give (5 << 32) | 7.
    QHash<quint64, qint32> children;
    StableArray<QString, 10, 64> names;
    QHash<QString, qint32> nameIds;
    bool fullLogged = false;

    Tables()
    {
        nodes.append(Node {});
        names.append(QString());
    }

    // The lookup comes before the append, so an existing child is found even when the table is
    // full; a new one is appended with the parent's depth plus one.
    qint32 child(qint32 parent, qint32 name)
    {
        const quint64 key = (quint64(quint32(parent)) << 32) | quint32(name);
        QMutexLocker lock(&mutex);
        auto it = children.constFind(key);
        if (it != children.constEnd())
            return it.value();
        const qsizetype id = nodes.append(Node { parent, name, nodes.at(parent).depth + 1 });
        if (id < 0) {
            if (!fullLogged) {
                fullLogged = true;
                kit::log(QStringLiteral("Error: too many distinct parse states; deeper structures are not followed"));
            }
            // Returning the parent makes the push a no-op, so deeper structures are simply not
            // recorded.
            return parent;
        }
        children.insert(key, qint32(id));
        return qint32(id);
    }
    qint32 nameId(const QString& name)
    {
        QMutexLocker lock(&mutex);
        auto it = nameIds.constFind(name);
        if (it != nameIds.constEnd())
            return it.value();
        const qsizetype id = names.append(name);
        // A full name table yields 0, the "no name" id.
        if (id < 0)
            return 0;
        nameIds.insert(name, qint32(id));
        return qint32(id);
    }
};

// Kept to the very end of the process: stacks in other objects' statics outlive
// any order of destruction.
Tables& tables()
{
    static Tables* t = new Tables;
    return *t;
}

const Node& node(int id)
{
    Tables& t = tables();
    // Id 0 or any id out of range reads as node 0.
    return id > 0 && id < t.nodes.size() ? t.nodes.at(id) : t.nodes.at(0);
}

// The same few pushes come again and again: remember recent answers per thread.
struct RecentChild {
    qint32 parent = -1;
    qint32 name = 0;
    qint32 id = 0;
};
// One direct-mapped cache per thread: a slot is chosen by a multiplicative hash of parent and name
// masked to 8 bits, and a collision overwrites the slot; entries stay valid because nodes are
// never removed.
thread_local std::array<RecentChild, 256> t_recentChildren;

qint32 childId(qint32 parent, qint32 name)
{
    RecentChild& recent = t_recentChildren[(quint32(parent) * 0x9E3779B1u ^ quint32(name)) & 255];
    if (recent.parent == parent && recent.name == name)
        return recent.id;
    const qint32 id = tables().child(parent, name);
    // A push refused by a full table (id equal to parent) is not cached, so each such push asks
    // the table again.
    if (id != parent)
        recent = RecentChild { parent, name, id };
    return id;
}

} // namespace

SyntaxStructureStack::SyntaxStructureStack(const QString& string)
{
    if (string.isEmpty())
        return;
    // Empty segments are kept by split, so "a..b" pushes an empty name between "a" and "b".
    for (const QString& name : string.split(QLatin1Char('.')))
        pushStructureName(name);
}

SyntaxStructureStack SyntaxStructureStack::stackWithId(int id)
{
    SyntaxStructureStack s;
    // Unknown or negative ids give the empty stack rather than an invalid one.
    s.m_id = id > 0 && id < tables().nodes.size() ? id : 0;
    return s;
}

QString SyntaxStructureStack::stackString() const
{
    if (m_id == 0)
        return QString();
    QStringList names = structures();
    return names.join(QLatin1Char('.'));
}

QStringList SyntaxStructureStack::structures() const
{
    QStringList names;
    const int n = depth();
    names.reserve(n);
    for (int i = 0; i < n; ++i)
        names.append(QString());
    int at = n;
    // Names are filled from the innermost backwards, so the list comes out outermost first without
    // reversing.
    for (int id = m_id; id != 0; id = node(id).parent)
        names[--at] = nameForId(node(id).name);
    return names;
}

void SyntaxStructureStack::pushStructureName(const QString& name) { pushNameId(nameId(name)); }

void SyntaxStructureStack::pushNameId(int name) { m_id = childId(m_id, name); }

QString SyntaxStructureStack::popStructureName()
{
    if (m_id == 0)
        return QString();
    const Node& n = node(m_id);
    m_id = n.parent;
    return nameForId(n.name);
}

// On an empty stack node(0).parent is 0, so the stack stays empty.
void SyntaxStructureStack::pop() { m_id = node(m_id).parent; }

QString SyntaxStructureStack::currentStructureName() const
{
    return m_id == 0 ? QString() : nameForId(node(m_id).name);
}

int SyntaxStructureStack::currentNameId() const { return m_id == 0 ? 0 : node(m_id).name; }

int SyntaxStructureStack::depth() const { return node(m_id).depth; }

bool SyntaxStructureStack::contains(const QString& name) const
{
    Tables& t = tables();
    int wanted = 0;
    {
        QMutexLocker lock(&t.mutex);
        // The name is looked up without being added, so a name never interned cannot be on any
        // stack.
        wanted = t.nameIds.value(name, 0);
    }
    if (wanted == 0)
        return false;
    for (int id = m_id; id != 0; id = node(id).parent)
        if (node(id).name == wanted)
            return true;
    return false;
}

bool SyntaxStructureStack::startsWith(const SyntaxStructureStack& prefix) const
{
    int id = m_id;
    const int wanted = prefix.depth();
    // Climbs to the prefix's depth and compares ids; since nodes are interned, equal ids mean
    // equal names all the way down. A deeper prefix never matches.
    while (node(id).depth > wanted)
        id = node(id).parent;
    return id == prefix.m_id;
}

int SyntaxStructureStack::nameId(const QString& name) { return tables().nameId(name); }

QString SyntaxStructureStack::nameForId(int id)
{
    Tables& t = tables();
    return id > 0 && id < t.names.size() ? t.names.at(id) : QString();
}

qsizetype SyntaxStructureStack::stackCount() { return tables().nodes.size(); }

// This checks the table as a whole: a push that finds an existing node still succeeds when it
// returns false.
bool SyntaxStructureStack::canPush() const { return tables().nodes.size() < decltype(Tables::nodes)::Capacity; }

void SyntaxStructureStack::registerMetaType()
{
    // The static initialiser makes registration run once however often this is called.
    static const bool registered = [] {
        QMetaType::registerConverter<SyntaxStructureStack, QString>(&SyntaxStructureStack::stackString);
        // Its number: how a table of interned values files it.
        kit::registerAttributeValueHash(QMetaType::fromType<SyntaxStructureStack>(), [](const QVariant& v) {
            return qHash(static_cast<const SyntaxStructureStack*>(v.constData())->id());
        });
        return true;
    }();
    Q_UNUSED(registered);
}
