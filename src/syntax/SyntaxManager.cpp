/*
 * Holds every syntax type read from the *.xml files of one folder, keyed by type name, with a
 * plain-text type always present. After loading, each type's rules are grouped under its root type
 * into ColoringGroups, keyed "root:rule", and each style gets its sorted list of groups, keyed
 * "root:style". One shared manager is made lazily from the resources' Syntax folder, and only it
 * records broken definitions and checks type chains. A second constructor builds a copy for a
 * colouring thread with settings fixed from currentSettings() of the shared one. File type names
 * come from installed resolvers when set, else from KELFileTypeManager.
 */
#include "syntax/SyntaxManager.h"
#include "syntax/SyntaxDefinitionProblems.h"

#include "kit/Log.h"
#include "kit/LogOnce.h"
#include "kit/Resources.h"
#include "kit/UserDefaults.h"
#include "support/KELFileTypeManager.h"

#include <QDir>
#include <QSet>
#include <QUrl>

namespace {

std::unique_ptr<SyntaxManager>& sharedSlot()
{
    // Made on first use by sharedInstance(); tests may reset it so the next call loads again.
    static std::unique_ptr<SyntaxManager> instance;
    return instance;
}

SyntaxManager::TypeNameForPath& pathResolver()
{
    static SyntaxManager::TypeNameForPath r;
    return r;
}

SyntaxManager::TypeNameForDocument& documentResolver()
{
    static SyntaxManager::TypeNameForDocument r;
    return r;
}

} // namespace

namespace {
QStringList& brokenDefinitions()
{
    static QStringList broken;
    return broken;
}
} // namespace

QStringList KELBrokenSyntaxDefinitions()
{
    // Ensures the shared manager has loaded, so the list has been filled before it is read.
    SyntaxManager::sharedInstance();
    return brokenDefinitions();
}

SyntaxManager& SyntaxManager::sharedInstance()
{
    std::unique_ptr<SyntaxManager>& slot = sharedSlot();
    if (!slot)
        slot = std::make_unique<SyntaxManager>(kit::resourcesPath() + QStringLiteral("/Syntax"));
    return *slot;
}

void SyntaxManager::resetSharedInstanceForTesting() { sharedSlot().reset(); }

SyntaxManager::SyntaxManager(const QString& syntaxFolder)
    : m_folder(syntaxFolder)
{
    load(syntaxFolder);
}

SyntaxManager::SyntaxManager(const QString& syntaxFolder, const Settings& settings)
    : m_folder(syntaxFolder)
{
    // A colouring thread's copy of languages the shared manager has read: what is wrong
    // in a definition was said then, and each thread would say it again.
    kit::LogOnceScope once;
    // reportBroken is false, so the shared broken list is neither cleared nor refilled and chains
    // are not logged again.
    load(syntaxFolder, false);
    for (auto& [name, type] : m_syntaxTypes)
        type->fixSettings(settings.coloringEnabled.value(name, true), settings.styleNames.value(name), settings.textColor);
    for (auto& [key, group] : m_ruleColoringGroup) {
        const auto it = settings.groupColors.constFind(group->userDefaultsKey());
        // A group whose key is absent from the settings gets its default colour.
        group->fixColor(it != settings.groupColors.cend() ? *it : group->defaultColor());
    }
}

// Takes the snapshot that the settings constructor applies to a thread's copy.
SyntaxManager::Settings SyntaxManager::currentSettings() const
{
    Settings settings;
    for (const auto& [name, type] : m_syntaxTypes) {
        settings.coloringEnabled.insert(name, type->coloringEnabled());
        settings.styleNames.insert(name, type->currentStyleName());
    }
    for (const auto& [key, group] : m_ruleColoringGroup)
        settings.groupColors.insert(group->userDefaultsKey(), group->color());
    settings.textColor = ColoringGroup::textColor();
    return settings;
}

SyntaxManager::~SyntaxManager() = default;

void SyntaxManager::load(const QString& folder, bool reportBroken)
{
    // The definitions of the folder loaded last (the shared manager's, in the program).
    if (reportBroken)
        brokenDefinitions().clear();
    QDir dir(folder);
    const QStringList files = dir.entryList(QStringList { QStringLiteral("*.xml") }, QDir::Files, QDir::Name);
    // Files are read in name order, so when two files define the same type name, the one later in
    // that order replaces the earlier.
    for (const QString& file : files) {
        const QString path = dir.filePath(file);
        QString problem;
        std::unique_ptr<SyntaxType> type = SyntaxType::typeWithPath(path, &problem);
        if (!type) {
            if (!reportBroken)
                continue;
            kit::log(QStringLiteral("Syntax definition \"%1\" skipped: %2").arg(path, problem));
            brokenDefinitions() << QStringLiteral("%1 (%2)").arg(file, problem);
            continue;
        }
        type->setManager(this);
        const QString name = type->typeName();
        m_syntaxTypes[name] = std::move(type); // a later file of the same name wins
    }
    // Documents fall back to this type, so typeForDocument() can rely on it existing.
    if (!m_syntaxTypes.count(plainTextTypeName())) {
        // Documents always need a type to fall back on.
        kit::log(QStringLiteral("No syntax definition named \"%1\"; using an empty one").arg(plainTextTypeName()));
        auto plain = SyntaxType::emptyType(plainTextTypeName());
        plain->setDefaultExtensions(QStringList { QStringLiteral("txt") });
        plain->setManager(this);
        m_syntaxTypes[plainTextTypeName()] = std::move(plain);
    }
    if (reportBroken)
        checkChains();
    // Grouping runs for every manager, including threads' copies, because colouring needs the
    // groups.
    buildColoringGroups();
}

void SyntaxManager::checkChains()
{
    for (const auto& [name, type] : m_syntaxTypes) {
        QStringList chain;
        if (type->hasParentCycle(&chain))
            kit::log(QStringLiteral(
                "Error: the parent types of syntax type %1 form a cycle (%2); it is treated as its own root")
                         .arg(name, chain.join(QStringLiteral(" -> "))));
        else if (!type->parentTypeName().isEmpty() && !typeForName(type->parentTypeName()))
            kit::log(
                QStringLiteral("Error: syntax type %1 names an unknown parent type %2; it is treated as its own root")
                    .arg(name, type->parentTypeName()));
        chain.clear();
        if (type->hasDeferralCycle(&chain))
            kit::log(QStringLiteral("Error: the types syntax type %1 defers to form a cycle (%2); it does not defer")
                         .arg(name, chain.join(QStringLiteral(" -> "))));
    }
}

void SyntaxManager::buildColoringGroups()
{
    // Group the rules of every type under its root type, the root's own rules first.
    QList<SyntaxType*> types = allTypes();
    // Roots come first and the order of allTypes() is otherwise kept. The first rule seen for a
    // key makes its group, so a root's own rule creates the group and descendants' rules of the
    // same name are added to it.
    std::stable_sort(types.begin(), types.end(), [](SyntaxType* a, SyntaxType* b) {
        const bool rootA = a->ancestorType() == a, rootB = b->ancestorType() == b;
        return rootA && !rootB;
    });
    for (SyntaxType* type : std::as_const(types)) {
        SyntaxType* root = type->ancestorType();
        for (const auto& style : type->coloringStyles()) {
            const QString listKey = root->typeName() + QLatin1Char(':') + style->name();
            QList<ColoringGroup*>& list = m_styleColoringGroups[listKey];
            for (const auto& rule : style->rules()) {
                // For a type whose root is "HTML" and a rule "Comment", the key is "HTML:Comment".
                // The root's and the descendants' "Comment" rules all share that one group.
                const QString key = root->typeName() + QLatin1Char(':') + rule->name();
                auto it = m_ruleColoringGroup.find(key);
                ColoringGroup* group;
                if (it == m_ruleColoringGroup.end()) {
                    auto made = ColoringGroup::colorGroupWithRule(rule.get(), root);
                    group = made.get();
                    m_ruleColoringGroup[key] = std::move(made);
                } else {
                    group = it->second.get();
                    group->addRule(rule.get());
                }
                // The "Text" rule still gets a group, but it is left out of the style's list. A
                // group appears in a list once, however many rules feed it.
                if (rule->name() != QLatin1String("Text") && !list.contains(group))
                    list.append(group);
            }
        }
    }
    for (QList<ColoringGroup*>& list : m_styleColoringGroups)
        std::stable_sort(
            list.begin(), list.end(), [](ColoringGroup* a, ColoringGroup* b) { return a->compare(*b) < 0; });
}

SyntaxType* SyntaxManager::typeForName(const QString& name) const
{
    // An empty name finds nothing, so an unset parent or resolver answer maps to null.
    if (name.isEmpty())
        return nullptr;
    const auto it = m_syntaxTypes.find(name);
    return it == m_syntaxTypes.end() ? nullptr : it->second.get();
}

SyntaxType* SyntaxManager::typeForPath(const QString& path) const { return typeForName(fileTypeNameForPath(path)); }

SyntaxType* SyntaxManager::typeForDocument(const Document& document) const
{
    if (SyntaxType* t = typeForName(fileTypeNameForDocument(document)))
        return t;
    // Non-null after any load(), which always adds the plain-text type.
    return typeForName(plainTextTypeName());
}

QList<SyntaxType*> SyntaxManager::allTypes() const
{
    QList<SyntaxType*> list;
    for (const auto& [name, type] : m_syntaxTypes)
        list.append(type.get());
    std::stable_sort(list.begin(), list.end(), [](SyntaxType* a, SyntaxType* b) { return a->compare(*b) < 0; });
    return list;
}

QList<SyntaxType*> SyntaxManager::rootTypes() const
{
    QList<SyntaxType*> list;
    // Only types with an empty parent name count here, not types whose named parent is unknown.
    for (SyntaxType* t : allTypes())
        if (t->parentTypeName().isEmpty())
            list.append(t);
    return list;
}

SyntaxType* SyntaxManager::defaultType() const
{
    // The first flagged root in allTypes() order wins; null when none is flagged.
    for (SyntaxType* t : rootTypes())
        if (t->isDefaultType())
            return t;
    return nullptr;
}

QList<ColoringGroup*> SyntaxManager::sortedColoringGroupsForStyle(
    const SyntaxColoringStyle* style, const SyntaxType* type) const
{
    if (!style || !type)
        return {};
    // Uses the same "root:style" key built in buildColoringGroups(); value() yields an empty list
    // when the key is absent.
    return m_styleColoringGroups.value(type->ancestorType()->typeName() + QLatin1Char(':') + style->name());
}

ColoringGroup* SyntaxManager::coloringGroupForRule(const SyntaxColoringRule* rule, const SyntaxType* type) const
{
    if (!rule || !type)
        return nullptr;
    const auto it = m_ruleColoringGroup.find(type->ancestorType()->typeName() + QLatin1Char(':') + rule->name());
    return it == m_ruleColoringGroup.end() ? nullptr : it->second.get();
}

void SyntaxManager::resetToDefaults(SyntaxType* type)
{
    if (!type)
        return;
    type->setColoringEnabled(true);
    if (const SyntaxColoringStyle* def = type->defaultStyle())
        type->setCurrentStyleName(def->name());
    // Colours are reset through the groups, which are shared with the root and sibling types under
    // the same root.
    for (const auto& style : type->coloringStyles())
        for (ColoringGroup* group : sortedColoringGroupsForStyle(style.get(), type))
            group->setColor(group->defaultColor());
}

void SyntaxManager::setFileTypeResolvers(TypeNameForPath forPath, TypeNameForDocument forDocument)
{
    // The resolvers are process-wide statics, so they apply to every manager, threads' copies
    // included.
    pathResolver() = std::move(forPath);
    documentResolver() = std::move(forDocument);
}

QString SyntaxManager::fileTypeNameForPath(const QString& path) const
{
    if (pathResolver())
        return pathResolver()(path);
    return KELFileTypeManager::sharedInstance().typeNameForPath(path);
}

QString SyntaxManager::fileTypeNameForDocument(const Document& document) const
{
    if (documentResolver())
        return documentResolver()(document);
    // Untitled documents take the default file type.
    const QString path = document.fileURLPath();
    return KELFileTypeManager::sharedInstance().typeNameForDocumentURL(
        path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path));
}

void SyntaxManager::installAsFileTypeProvider()
{
    // The provider asks sharedInstance() on each call, so after a reset it lists the types of the
    // newly loaded manager.
    KELFileTypeManager::setSyntaxTypesProvider([] {
        QList<KELFileTypeSyntaxInfo> types;
        for (const SyntaxType* t : SyntaxManager::sharedInstance().allTypes())
            types.append({ t->typeName(), t->parentTypeName(), t->deferToTypeName(), t->defaultExtensions(),
                t->isDefaultType() });
        return types;
    });
}
