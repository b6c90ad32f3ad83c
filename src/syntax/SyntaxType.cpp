#include "syntax/SyntaxType.h"

#include "kit/Log.h"
#include "kit/UserDefaults.h"
#include "kit/text/TextStorage.h"
#include "syntax/SyntaxManager.h"
#include "syntax/SyntaxXML.h"

#include <QSet>
#include <limits>

SyntaxType::SyntaxType()
    : m_words(std::make_unique<SyntaxWordDictionary>())
{
}
SyntaxType::~SyntaxType() = default;

void SyntaxType::setTypeName(const QString& name)
{
    m_typeName = name;
    m_typeAttribute = QStringLiteral("SyntaxType:") + name;
    m_typeKey = kit::attributeKey(m_typeAttribute, kit::AttributeValues::Shared);
    // The key is derived from the name, so value ids cached under the old key no longer apply.
    // Both maps are therefore dropped.
    m_stackValueIds.clear();
    m_valueStacks.clear();
}

namespace {
// Marks a stack id not yet mapped. Id 0 already stands for the empty stack, so the maximum serves
// instead.
constexpr kit::AttributeValueId UnknownValue = std::numeric_limits<kit::AttributeValueId>::max();
}

kit::AttributeValueId SyntaxType::stackValueId(const SyntaxStructureStack& stack) const
{
    if (stack.isEmpty())
        return 0;
    // Both caches grow on demand inside const methods. m_stackValueIds is indexed by stack id, and
    // m_valueStacks by value id with -1 for unresolved.
    const size_t id = size_t(stack.id());
    if (id >= m_stackValueIds.size())
        m_stackValueIds.resize(id + 1, UnknownValue);
    kit::AttributeValueId& value = m_stackValueIds[id];
    if (value == UnknownValue) {
        // The stored value is the stack itself (its id); it reads as the string form.
        SyntaxStructureStack::registerMetaType();
        value = kit::sharedAttributeValueId(m_typeKey, QVariant::fromValue(stack));
        // The reverse map is filled at the same time, so stackForValueId() answers this value
        // without asking the shared store.
        if (value >= m_valueStacks.size())
            m_valueStacks.resize(size_t(value) + 1, -1);
        m_valueStacks[value] = stack.id();
    }
    return value;
}

SyntaxStructureStack SyntaxType::stackForValueId(kit::AttributeValueId id) const
{
    if (id == 0)
        return SyntaxStructureStack();
    if (id >= m_valueStacks.size())
        m_valueStacks.resize(size_t(id) + 1, -1);
    int& stack = m_valueStacks[id];
    if (stack < 0) {
        // A value written from elsewhere (a string form, or a stack put back by undo).
        const QVariant value = kit::sharedAttributeValue(m_typeKey, id);
        // Either way the resolved stack id is cached, so later lookups of the same value skip the
        // shared store.
        stack = value.metaType() == QMetaType::fromType<SyntaxStructureStack>()
            ? value.value<SyntaxStructureStack>().id()
            : SyntaxStructureStack(value.toString()).id();
    }
    return SyntaxStructureStack::stackWithId(stack);
}

std::unique_ptr<SyntaxType> SyntaxType::emptyType(const QString& name)
{
    auto type = std::make_unique<SyntaxType>();
    type->setTypeName(name);
    return type;
}

std::unique_ptr<SyntaxType> SyntaxType::typeWithPath(const QString& path, QString* problem)
{
    const std::shared_ptr<const SyntaxXMLDocument> doc = SyntaxXMLDocument::sharedWhileRead(path);
    if (!doc->isValid()) {
        kit::log(QStringLiteral("Document could not be created: %1").arg(path));
        // When the document fails to parse, its error goes to `problem` (if given), the failure is
        // logged, and null is returned.
        if (problem)
            *problem = doc->errorString();
        return nullptr;
    }
    auto type = std::make_unique<SyntaxType>();
    // The path is kept because syntaxCompletions() reads the file again later.
    type->m_definitionPath = path;
    QString why;
    if (!type->read(doc->rootNode(), &why)) {
        if (problem)
            *problem = why;
        return nullptr;
    }
    return type;
}

bool SyntaxType::read(const SyntaxXMLNode& root, QString* problem)
{
    // Starts at 1 and only grows with each root structure's maxStartEndLength().
    m_maxStartEndLength = 1;
    const QString name = root.valueForAttribute("name");
    if (name.isEmpty()) {
        *problem = QStringLiteral("the root element has no \"name\"");
        return false;
    }
    const QList<SyntaxXMLNode> parts = root.childNodes();
    // Children past the seventh are ignored, and each part is taken by position, not by element
    // name.
    if (parts.size() < 7) {
        *problem = QStringLiteral("the root element has %1 children instead of 7").arg(parts.size());
        return false;
    }
    setTypeName(name);
    m_mimeType = root.valueForAttribute("mimeType");
    m_parentTypeName = root.valueForAttribute("parentType");
    m_deferToTypeName = root.valueForAttribute("deferToType");
    m_isDefaultType = root.valueForAttribute("default") == QLatin1String("true");
    m_usesPreviewFile = root.valueForAttribute("previewFile") == QLatin1String("true");

    // 1: default extensions.
    for (const SyntaxXMLNode& e : parts.at(0).childNodes())
        if (e.hasAttribute("value"))
            m_defaultExtensions.append(e.valueForAttribute("value"));

    // 2: named structures; the first of a name stays.
    for (const SyntaxXMLNode& n : parts.at(1).childNodes()) {
        // On a duplicate name the new structure is logged and destroyed when `s` leaves scope, so
        // the first structure stays.
        auto s = std::make_unique<SyntaxStructure>(n);
        if (m_structures.contains(s->name())) {
            kit::log(QStringLiteral("Error: structure with name %1 already exists").arg(s->name()));
            continue;
        }
        m_structures.insert(s->name(), s.get());
        m_ownedStructures.push_back(std::move(s));
    }

    // 3: the grammar's root structures.
    for (const SyntaxXMLNode& n : parts.at(2).childNodes()) {
        auto s = std::make_unique<SyntaxStructure>(n);
        SyntaxStructure* raw = s.get();
        m_rootStructures.append(raw);
        if (raw->start())
            m_structuresWithStart.append(raw);
        if (raw->startStructureMatch())
            m_structureValids.emplace_back(raw);
        // There is no duplicate check here: insert replaces an entry of the same name, so a root
        // structure wins over a named one in lookups.
        m_structures.insert(raw->name(), raw);
        m_maxStartEndLength = std::max(m_maxStartEndLength, raw->maxStartEndLength());
        m_ownedStructures.push_back(std::move(s));
    }

    // 4: colouring styles.
    QStringList problems;
    for (const SyntaxXMLNode& n : parts.at(3).childNodes())
        m_coloringStyles.push_back(std::make_unique<SyntaxColoringStyle>(n, &problems));
    // All styles are read before failing, so the message lists every problem, joined by
    // semicolons.
    if (!problems.isEmpty()) {
        *problem = problems.join(QStringLiteral("; "));
        return false;
    }

    // 5: completions: counted now, read from the file when first needed.
    m_completionCount = 0;
    // Only element children count. syntaxCompletions() later compares this count with what it
    // reads again.
    for (const SyntaxXMLNode& n : parts.at(4).childNodes())
        if (n.isElement())
            ++m_completionCount;

    // 6: words, from a vocabulary file (read when first needed) or inline.
    const SyntaxXMLNode words = parts.at(5);
    const QString ref = words.valueForAttribute("ref");
    // A non-empty ref replaces the constructor's dictionary with one that names a vocabulary file.
    // Otherwise the words come from this node.
    if (!ref.isEmpty())
        m_words = std::make_unique<SyntaxWordDictionary>(ref);
    else
        m_words = std::make_unique<SyntaxWordDictionary>(words);

    // 7: copyright notices.
    for (const SyntaxXMLNode& n : parts.at(6).childNodes()) {
        if (!n.isElement())
            continue;
        auto c = SyntaxCopyright::copyrightWithNode(n);
        const QString id = c->copyrightId();
        // A later notice with the same id replaces an earlier one.
        m_copyrights[id] = std::move(c);
    }

    // This runs last because an interrupt may name a structure declared after the one that
    // interrupts.
    resolveInterrupts();
    return true;
}

void SyntaxType::readCompletions(const SyntaxXMLNode& completions) const
{
    for (const SyntaxXMLNode& n : completions.childNodes())
        if (n.isElement())
            m_syntaxCompletions.push_back(SyntaxCompletion::completionWithNode(n));
}

const std::vector<std::unique_ptr<SyntaxCompletion>>& SyntaxType::syntaxCompletions() const
{
    if (!m_completionsRead) {
        // The flag is set before reading, so a failed read is never retried. A count mismatch is
        // only logged, and whatever was read is returned.
        m_completionsRead = true;
        const SyntaxXMLDocument doc(m_definitionPath);
        // A file that no longer parses, or that has fewer than seven parts, gives no completions.
        const QList<SyntaxXMLNode> parts = doc.isValid() ? doc.rootNode().childNodes() : QList<SyntaxXMLNode>();
        if (parts.size() >= 7)
            readCompletions(parts.at(4));
        if (m_syntaxCompletions.size() != size_t(m_completionCount))
            kit::log(QStringLiteral("The completions of syntax type %1 could not be read again from %2")
                         .arg(m_typeName, m_definitionPath));
    }
    return m_syntaxCompletions;
}

void SyntaxType::resolveInterrupts()
{
    for (SyntaxStructure* s : std::as_const(m_rootStructures)) {
        // Only root structures get their interrupts resolved. The set makes a name listed twice
        // count once.
        QSet<const SyntaxStructure*> set;
        for (const SyntaxStructureInterrupt& i : s->interrupts()) {
            SyntaxStructure* target = m_structures.value(i.structureName());
            if (!target) {
                // Bad data: the interrupt is left out rather than guessed.
                kit::log(
                    QStringLiteral("Error: structure %1 of syntax type %2 names an unknown structure %3 to interrupt")
                        .arg(s->name(), m_typeName, i.structureName()));
                continue;
            }
            set.insert(target);
        }
        s->setInterruptStructures(set);
    }
}

const SyntaxCopyright* SyntaxType::copyrightWithId(const QString& id) const
{
    const auto it = m_copyrights.find(id);
    return it == m_copyrights.end() ? nullptr : it->second.get();
}

QStringList SyntaxType::copyrightIds() const
{
    QStringList ids;
    for (const auto& [id, c] : m_copyrights)
        ids.append(id);
    return ids;
}

int SyntaxType::compare(const SyntaxType& other) const
{
    const int c = m_typeName.compare(other.m_typeName, Qt::CaseInsensitive);
    // Compares names case-insensitively and narrows the result to -1, 0 or 1.
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// A type without its own manager looks names up in the shared instance.
SyntaxManager* SyntaxType::manager() const { return m_manager ? m_manager : &SyntaxManager::sharedInstance(); }

const SyntaxType* SyntaxType::typeNamed(const QString& name) const
{
    if (name.isEmpty())
        return nullptr;
    // The type's own name is answered without asking the manager.
    if (name == m_typeName)
        return this;
    return manager()->typeForName(name);
}

bool SyntaxType::hasParentCycle(QStringList* chain) const
{
    // Walks parent names until one is unknown (no cycle) or one repeats. The chain ends with the
    // repeated name, for example A, B, A.
    QSet<const SyntaxType*> seen { this };
    QStringList names { m_typeName };
    const SyntaxType* t = this;
    while (!t->m_parentTypeName.isEmpty()) {
        const SyntaxType* parent = typeNamed(t->m_parentTypeName);
        if (!parent)
            return false;
        names.append(parent->m_typeName);
        if (seen.contains(parent)) {
            if (chain)
                *chain = names;
            return true;
        }
        seen.insert(parent);
        t = parent;
    }
    return false;
}

bool SyntaxType::hasDeferralCycle(QStringList* chain) const
{
    // Deferral runs between root ancestors: each target is replaced by its ancestor before the
    // seen check. A loop that goes through parent links is therefore still caught.
    const SyntaxType* t = ancestorType();
    QSet<const SyntaxType*> seen { t };
    QStringList names { t->m_typeName };
    while (!t->m_deferToTypeName.isEmpty()) {
        const SyntaxType* next = typeNamed(t->m_deferToTypeName);
        if (!next)
            return false;
        next = next->ancestorType();
        names.append(next->m_typeName);
        if (seen.contains(next)) {
            if (chain)
                *chain = names;
            return true;
        }
        seen.insert(next);
        t = next;
    }
    return false;
}

const SyntaxType* SyntaxType::ancestorType() const
{
    if (m_parentTypeName.isEmpty())
        return this;
    QSet<const SyntaxType*> seen { this };
    const SyntaxType* t = this;
    while (!t->m_parentTypeName.isEmpty()) {
        const SyntaxType* parent = typeNamed(t->m_parentTypeName);
        if (!parent)
            return t; // a parent that names no type: its own root
        if (seen.contains(parent))
            return this; // a loop: the type is its own root
        seen.insert(parent);
        t = parent;
    }
    return t;
}

SyntaxType* SyntaxType::ancestorType() { return const_cast<SyntaxType*>(std::as_const(*this).ancestorType()); }

// Follows deferrals from the ancestor, jumping at each step to the target's ancestor. An unknown
// target ends the walk at the last type reached, while a loop falls back to the starting ancestor.
SyntaxType* SyntaxType::rootType()
{
    SyntaxType* ancestor = ancestorType();
    QSet<const SyntaxType*> seen { ancestor };
    const SyntaxType* t = ancestor;
    while (!t->m_deferToTypeName.isEmpty()) {
        const SyntaxType* next = typeNamed(t->m_deferToTypeName);
        if (!next)
            break;
        next = next->ancestorType();
        if (seen.contains(next))
            return ancestor; // a loop: stop deferring
        seen.insert(next);
        t = next;
    }
    return const_cast<SyntaxType*>(t);
}

// Settings.

QString SyntaxType::currentStyleUserDefaultsKey() const
{
    // The key uses the ancestor's name, so a type and all its child types share one style setting.
    return QStringLiteral("CurrentStyle:") + ancestorType()->typeName();
}

QString SyntaxType::currentStyleName() const
{
    // Fixed settings override only the reads; setCurrentStyleName() still writes user defaults.
    if (m_fixed)
        return m_fixed->styleName;
    return kit::UserDefaults::standard().stringValue(currentStyleUserDefaultsKey());
}

void SyntaxType::setCurrentStyleName(const QString& name)
{
    kit::UserDefaults::standard().setValue(currentStyleUserDefaultsKey(), name);
}

const SyntaxColoringStyle* SyntaxType::styleWithName(const QString& name) const
{
    for (const auto& s : m_coloringStyles)
        if (s->name() == name)
            return s.get();
    return nullptr;
}

const SyntaxColoringStyle* SyntaxType::defaultStyle() const
{
    for (const auto& s : m_coloringStyles)
        if (s->defaultStyle())
            return s.get();
    // With no style marked default, the first listed style is used. The result is null only when
    // the type has no styles.
    return m_coloringStyles.empty() ? nullptr : m_coloringStyles.front().get();
}

const SyntaxColoringStyle* SyntaxType::currentStyle() const
{
    // An empty or unknown stored name falls back to defaultStyle().
    const QString name = currentStyleName();
    if (!name.isEmpty())
        if (const SyntaxColoringStyle* s = styleWithName(name))
            return s;
    return defaultStyle();
}

QString SyntaxType::coloringEnabledUserDefaultsKey() const
{
    return QStringLiteral("ColoringEnabled:") + ancestorType()->typeName();
}

bool SyntaxType::coloringEnabled() const
{
    if (m_fixed)
        return m_fixed->coloringEnabled;
    const QVariant v = kit::UserDefaults::standard().value(coloringEnabledUserDefaultsKey());
    // Colouring stays on until a value has been stored.
    return v.isValid() ? v.toBool() : true;
}

void SyntaxType::setColoringEnabled(bool enabled)
{
    kit::UserDefaults::standard().setValue(coloringEnabledUserDefaultsKey(), enabled);
}

QString SyntaxType::completionTypeUserDefaultsKey() const
{
    return QStringLiteral("CompletionType:") + ancestorType()->typeName();
}

bool SyntaxType::usesAutoCompletion() const
{
    // Only the exact string "Auto" enables auto-completion. Turning it off removes the key rather
    // than storing another value.
    return kit::UserDefaults::standard().stringValue(completionTypeUserDefaultsKey()) == QLatin1String("Auto");
}

void SyntaxType::setUsesAutoCompletion(bool automatic)
{
    if (automatic)
        kit::UserDefaults::standard().setValue(completionTypeUserDefaultsKey(), QStringLiteral("Auto"));
    else
        kit::UserDefaults::standard().removeValue(completionTypeUserDefaultsKey());
}

void SyntaxType::fixSettings(bool coloringEnabled, const QString& styleName, const QColor& textColor)
{
    m_fixed = FixedSettings { coloringEnabled, styleName, textColor };
}

QColor SyntaxType::textColorForPass() const
{
    // With fixed settings the group's colour is never consulted, and an invalid fixed colour gives
    // black.
    if (m_fixed)
        return m_fixed->textColor.isValid() ? m_fixed->textColor : QColor(Qt::black);
    return ColoringGroup::textColor();
}
