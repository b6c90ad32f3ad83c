/*
 * Builds one grammar structure from its XML element: occurrence bounds, a name or a reference to
 * another structure, interrupts, start and end texts, a type reference, a text, and nested
 * sequence or option lists read recursively. Each name is turned into a process-wide id from the
 * structure stack's name table, so a parse can push the structure without a string lookup. Two
 * shared structures named "start" and "end" are made once for the whole process. Interrupt
 * structures set after reading are kept both as a set and as a flat array with a count.
 */
#include "syntax/SyntaxStructure.h"

#include "kit/Log.h"
#include "syntax/SyntaxStructureMatch.h"
#include "syntax/SyntaxStructureStack.h"
#include "syntax/SyntaxXML.h"

#include <QHash>
#include <QMutex>

namespace {

// A missing attribute means one occurrence and "unlimited" gives SyntaxUnlimited; a number is
// trimmed first, and a negative or unparsable one also falls back to 1, e.g. " 3 " gives 3 and
// "-2" gives 1.
quint64 readOccurs(const QString& text)
{
    if (text.isNull())
        return 1;
    if (text == QLatin1String("unlimited"))
        return SyntaxUnlimited;
    bool ok = false;
    const qlonglong v = text.trimmed().toLongLong(&ok);
    return (ok && v >= 0) ? quint64(v) : 1;
}

// Each child goes through the node constructor, so nested sequences and options inside it are read
// recursively.
std::unique_ptr<std::vector<std::unique_ptr<SyntaxStructure>>> readStructures(const SyntaxXMLNode& node)
{
    auto list = std::make_unique<std::vector<std::unique_ptr<SyntaxStructure>>>();
    for (const SyntaxXMLNode& child : node.childNodes())
        list->push_back(std::make_unique<SyntaxStructure>(child));
    return list;
}

// The ids of the parse state's names, so a stack pushes a structure without a lookup.
int idOfName(const QString& name) { return SyntaxStructureStack::nameId(name); }

} // namespace

// Even a structure with no name gets the id of the null name, so m_nameId is never left unset.
SyntaxStructure::SyntaxStructure()
    : m_nameId(idOfName(QString()))
{
}
SyntaxStructure::~SyntaxStructure() = default;

SyntaxStructure::SyntaxStructure(const SyntaxXMLNode& node)
{
    // Both bounds default to 1 when the attribute is absent.
    m_minOccurs = readOccurs(node.valueForAttribute("minOccurs"));
    m_maxOccurs = readOccurs(node.valueForAttribute("maxOccurs"));
    const QString ref = node.valueForAttribute("ref");
    // A "ref" attribute wins over "name": the structure then stands for the one of that name and
    // is marked as a reference.
    if (!ref.isNull()) {
        m_isReference = true;
        m_name = ref;
    } else {
        m_name = node.valueForAttribute("name");
    }
    // The id is taken only after the name is settled, so it follows whichever of "ref" or "name"
    // was used.
    m_nameId = idOfName(m_name);
    for (const SyntaxXMLNode& child : node.childNodes()) {
        const QString name = child.nodeName();
        if (name == QLatin1String("interrupt")) {
            // An interrupt nests only when its attribute is exactly "true"; anything else or none
            // means it does not.
            m_interrupts.append(SyntaxStructureInterrupt(
                child.valueForAttribute("ref"), child.valueForAttribute("nests") == QLatin1String("true")));
        } else if (name == QLatin1String("start")) {
            // The start is excluded from the body unless the attribute is exactly "false", so an
            // absent attribute excludes it.
            m_excludeStartFromBody = child.valueForAttribute("excludeFromBody") != QLatin1String("false");
            const SyntaxXMLNode first = child.firstChild();
            // Only the first child is looked at; a match and a text exclude each other, and a
            // first child of any other kind leaves both as they were.
            if (first.nodeName() == QLatin1String("match")) {
                m_startStructureMatch = std::make_unique<SyntaxStructureMatch>(first);
                m_start.reset();
            } else if (first.nodeName() == QLatin1String("text")) {
                m_start = std::make_unique<SyntaxStructureText>(first);
                m_startStructureMatch.reset();
            }
        } else if (name == QLatin1String("end")) {
            // Read as a text element whatever its name.
            const SyntaxXMLNode first = child.firstChild();
            if (!first.isNull())
                m_end = std::make_unique<SyntaxStructureText>(first);
        } else if (name == QLatin1String("type")) {
            m_typeRef = child.valueForAttribute("ref");
        } else if (name == QLatin1String("text")) {
            m_text = std::make_unique<SyntaxStructureText>(child);
        } else if (name == QLatin1String("sequence")) {
            m_sequence = readStructures(child);
        } else if (name == QLatin1String("option")) {
            m_option = readStructures(child);
        } else {
            // Text nodes between elements are logged as "(text)" rather than by their node name.
            kit::log(QStringLiteral("Error: unrecognized structure child %1")
                         .arg(child.isText() ? QStringLiteral("(text)") : name));
        }
    }
}

// The id is recomputed with the name so the two never disagree.
void SyntaxStructure::setName(const QString& name)
{
    m_name = name;
    m_nameId = idOfName(name);
}

const SyntaxStructure* SyntaxStructure::startStructure()
{
    // Every call returns the same pointer, made on first use under the language's once-only static
    // initialisation.
    static const SyntaxStructure* s = [] {
        auto* st = new SyntaxStructure; // lives for the process
        st->setName(QStringLiteral("start"));
        return st;
    }();
    return s;
}

const SyntaxStructure* SyntaxStructure::endStructure()
{
    static const SyntaxStructure* s = [] {
        auto* st = new SyntaxStructure; // lives for the process
        st->setName(QStringLiteral("end"));
        return st;
    }();
    return s;
}

void SyntaxStructure::setStartStructureMatch(std::unique_ptr<SyntaxStructureMatch> match)
{
    m_startStructureMatch = std::move(match);
}

void SyntaxStructure::setInterruptStructures(const QSet<const SyntaxStructure*>& structures)
{
    // The flat copy lets a matcher loop over a plain pointer and count; its order is the set's
    // iteration order, and m_interruptArray points into the storage, so the storage must not be
    // resized apart from this method.
    m_interruptStructures = structures;
    m_interruptArrayStorage.assign(structures.begin(), structures.end());
    m_interruptArray = m_interruptArrayStorage.data();
    m_interruptCount = qsizetype(m_interruptArrayStorage.size());
}

qsizetype SyntaxStructure::maxStartEndLength() const
{
    // A missing start or end counts as 1 and the result is never below 1, e.g. a start of at most
    // 3 characters and no end give 3.
    const qsizetype s = m_start ? m_start->maxLength() : 1;
    const qsizetype e = m_end ? m_end->maxLength() : 1;
    return std::max<qsizetype>({ s, e, 1 });
}

bool SyntaxStructure::canNest(const SyntaxStructure* structure) const
{
    // Only an interrupt marked as nesting and naming this structure allows it; a null structure
    // never nests.
    if (!structure)
        return false;
    for (const SyntaxStructureInterrupt& i : m_interrupts)
        if (i.canNest() && i.structureName() == structure->name())
            return true;
    return false;
}
