// The registry of syntax types: the shipped definitions, lookups, colour
// groups, settings, and definitions that are broken.

#include "SyntaxTestSupport.h"

#include "kit/Log.h"
#include "kit/Resources.h"
#include "kit/UserDefaults.h"
#include "support/KELFileTypeManager.h"
#include "support/PreferenceController2.h"
#include "syntax/SyntaxInfo.h"
#include "syntax/SyntaxManager.h"
#include "syntax/SyntaxStructureMatch.h"
#include "syntax/SyntaxXML.h"

#include <QSet>
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <thread>
#include <vector>

namespace {

// Built from kit::resourcesPath() on every call, so it follows setResourcesPathForTesting;
// TearDown clears that override, so tests that construct a SyntaxManager from this folder read the
// shipped definitions even after a test has pointed the resources path at a temporary folder.
QString shippedSyntaxFolder() { return kit::resourcesPath() + QStringLiteral("/Syntax"); }

// Tests here write stored colours, style names, switches and default-file-type keys into the
// shared UserDefaults, so each test starts and ends with them reset; without the reset in
// TearDown, a value such as a stored CSS colour would change what the next test reads.
class SyntaxManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        kit::UserDefaults::standard().resetForTesting();
        // Cleared along with the defaults, so that colours cached from the defaults just reset
        // cannot outlive them.
        PreferenceController2::resetColorCacheForTesting();
    }
    void TearDown() override
    {
        // Two tests point the resources path at a QTemporaryDir that is deleted when they end; an
        // empty path is handed over after every test so the next one does not read from that
        // folder.
        kit::setResourcesPathForTesting(QString());
        kit::UserDefaults::standard().resetForTesting();
        PreferenceController2::resetColorCacheForTesting();
    }
};

// A minimal SyntaxManager::Document that answers only with the path it was built with, so
// typeForDocument can be asked about a file path, a folder or a null path (an untitled document)
// without opening anything.
struct Doc : SyntaxManager::Document
{
    explicit Doc(QString p)
        : path(std::move(p))
    {
    }
    QString fileURLPath() const override { return path; }
    // Returned unchanged by fileURLPath; it is never checked against the file system here.
    QString path;
};

// Every structure name a type declares anywhere, inline ones included.
void collectNames(const SyntaxStructure* s, QSet<QString>& names)
{
    // Children of a sequence or option list can be null, as can the starting structure, so an
    // empty branch adds no names.
    if (!s)
        return;
    // A reference only points at a structure declared elsewhere, so its name is not collected; a
    // path that names a structure known only through a reference is then reported by checkPath.
    if (!s->isReference())
        names.insert(s->name());
    // Recurses into both lists, because inline structures declared deep inside another structure
    // can also be named by paths; either list may be missing.
    for (const auto* list : { s->sequence(), s->option() })
        if (list)
            for (const auto& child : *list)
                collectNames(child.get(), names);
}

// Walks one structure tree and adds a problem, labelled with where, for each reference whose name
// is not in the type's structures(), each nested type name the shared registry does not know, and
// each interrupt naming an unknown structure.
void checkReferences(const SyntaxStructure* s, const SyntaxType* type, const QString& where, QStringList& problems)
{
    if (!s)
        return;
    if (s->isReference() && !type->structures().contains(s->name()))
        problems << QStringLiteral("%1: unknown structure \"%2\" referred to").arg(where, s->name());
    // Nested types are looked up in the shared registry, not in a manager the caller built; the
    // test that uses this resets the shared instance first and checks that same instance, so both
    // sides see the same definitions.
    if (!s->typeRef().isEmpty() && !SyntaxManager::sharedInstance().typeForName(s->typeRef()))
        problems << QStringLiteral("%1: unknown nested type \"%2\"").arg(where, s->typeRef());
    for (const SyntaxStructureInterrupt& i : s->interrupts())
        if (!type->structures().contains(i.structureName()))
            problems << QStringLiteral("%1: unknown structure \"%2\" to interrupt").arg(where, i.structureName());
    for (const auto* list : { s->sequence(), s->option() })
        if (list)
            for (const auto& child : *list)
                checkReferences(child.get(), type, where, problems);
}

// Only membership is checked: each element of the path must carry a name collected from the type,
// in any order. An empty path adds no problem; checkCompletion treats an empty root path on its
// own.
void checkPath(const std::vector<std::unique_ptr<SyntaxStructure>>& path, const QSet<QString>& names,
    const QString& where, QStringList& problems)
{
    for (const auto& element : path)
        if (!names.contains(element->name()))
            problems << QStringLiteral("%1: unknown structure name \"%2\" in a path").arg(where, element->name());
}

// Checks one completion and, through the recursion at the end, every completion nested in it, with
// the same type and names; each problem is labelled with the type's name followed by "
// completion".
void checkCompletion(
    const SyntaxCompletion& c, const SyntaxType* type, const QSet<QString>& names, QStringList& problems)
{
    const QString where = type->typeName() + QStringLiteral(" completion");
    checkPath(c.rootStructures(), names, where, problems);
    checkPath(c.matchStructures(), names, where, problems);
    checkPath(c.applyStructures(), names, where, problems);
    // An empty apply path replaces the text of the root structure itself.
    if (c.rootStructures().empty())
        problems << where + QStringLiteral(": no root path");
    // Word ids are looked up in this type's own words(); an id found only in another type's
    // vocabulary is reported.
    for (const SyntaxWordRef& ref : c.applyWordRefs())
        if (!type->words().objectForKey(ref.wordId()))
            problems << QStringLiteral("%1: unknown word \"%2\"").arg(where, ref.wordId());
    for (const auto& nested : c.nestedCompletions())
        checkCompletion(*nested, type, names, problems);
}

// The log capture starts before the shared registry is reset and rebuilt, so every message written
// while the shipped definitions load falls inside it and fails the test.
TEST_F(SyntaxManagerTest, ShippedDefinitionsLoadCleanly)
{
    kit::LogCapture log;
    SyntaxManager::resetSharedInstanceForTesting();
    SyntaxManager& manager = SyntaxManager::sharedInstance();
    // Calling words() on each type reads its vocabulary, so any message from reading it lands in
    // the log before the log is checked.
    for (SyntaxType* type : manager.allTypes())
        type->words().count(); // read the vocabularies too
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join(QLatin1Char('\n')).toStdString();

    // One row per shipped type. PHP has no parent but defers to HTML, so its root type is HTML;
    // CSS Block names CSS as its parent and its root is CSS. hasStyles and completes record
    // whether the type has colouring styles and offers code completion.
    struct Expected
    {
        const char* name;
        const char* parent;
        const char* deferTo;
        const char* root;
        bool hasStyles;
        bool completes;
    } const expected[] = {
        { "HTML", "", "", "HTML", true, true },
        { "CSS", "", "", "CSS", true, true },
        { "CSS Block", "CSS", "", "CSS", true, true },
        { "JavaScript", "", "", "JavaScript", true, true },
        { "PHP", "", "HTML", "HTML", true, true },
        { "SHTML", "", "HTML", "HTML", false, false },
        { "XML", "", "HTML", "HTML", false, false },
        { "Plain Text", "", "", "Plain Text", false, false },
    };
    for (const Expected& e : expected) {
        SyntaxType* t = manager.typeForName(QString::fromUtf8(e.name));
        ASSERT_TRUE(t) << e.name;
        EXPECT_EQ(t->parentTypeName(), QString::fromUtf8(e.parent)) << e.name;
        EXPECT_EQ(t->deferToTypeName(), QString::fromUtf8(e.deferTo)) << e.name;
        EXPECT_EQ(t->rootType()->typeName(), QString::fromUtf8(e.root)) << e.name;
        EXPECT_EQ(!t->coloringStyles().empty(), e.hasStyles) << e.name;
        EXPECT_EQ(t->supportsCodeCompletion(), e.completes) << e.name;
        // The attribute is "SyntaxType:" followed by the name, e.g. "SyntaxType:CSS Block".
        EXPECT_EQ(t->typeAttribute(), QStringLiteral("SyntaxType:") + t->typeName());
    }
    EXPECT_EQ(manager.defaultType(), manager.typeForName(QStringLiteral("HTML")));
    // CSS Block's root type is CSS, and it is expected not to be listed among the root types
    // itself.
    EXPECT_FALSE(manager.rootTypes().contains(manager.typeForName(QStringLiteral("CSS Block"))));
}

// Looks through every type of the shared registry for cycles, dangling parent or deferral names,
// and names in structures, paths, styles and completions that resolve to nothing; all problems are
// gathered and reported by one expectation at the end.
TEST_F(SyntaxManagerTest, ShippedDefinitionsNameOnlyKnownStructuresStylesAndWords)
{
    SyntaxManager::resetSharedInstanceForTesting();
    SyntaxManager& manager = SyntaxManager::sharedInstance();
    QStringList problems;
    for (SyntaxType* type : manager.allTypes()) {
        const QString name = type->typeName();
        QStringList chain;
        // With ||, a type whose parents form a cycle is not checked for deferral cycles; chain
        // holds the names of whichever cycle was found, joined with arrows in the report.
        if (type->hasParentCycle(&chain) || type->hasDeferralCycle(&chain))
            problems << name + QStringLiteral(": cycle ") + chain.join(QStringLiteral(" -> "));
        if (!type->parentTypeName().isEmpty() && !manager.typeForName(type->parentTypeName()))
            problems << name + QStringLiteral(": unknown parent");
        if (!type->deferToTypeName().isEmpty() && !manager.typeForName(type->deferToTypeName()))
            problems << name + QStringLiteral(": unknown type to defer to");

        // "start" and "end" are accepted in paths even though no structure declares these names.
        QSet<QString> names { QStringLiteral("start"), QStringLiteral("end") };
        for (SyntaxStructure* s : type->structures())
            collectNames(s, names);
        for (SyntaxStructure* s : type->structures()) {
            checkReferences(s, type, name + QStringLiteral(" structure ") + s->name(), problems);
            if (s->name().contains(QLatin1Char('.')))
                problems << name + QStringLiteral(": structure name with a dot: ") + s->name();
            // Only structures whose start is a structure match have a match path to check; other
            // starts are text.
            if (const SyntaxStructureMatch* m = s->startStructureMatch())
                checkPath(m->matchStructures(), names, name + QStringLiteral(" start match"), problems);
        }
        for (const auto& style : type->coloringStyles()) {
            const QString where = name + QStringLiteral(" style ") + style->name();
            if (style->textRules().isEmpty())
                problems << where + QStringLiteral(": no Text rule");
            for (const auto& rule : style->rules()) {
                checkPath(rule->applyStructures(), names, where, problems);
                checkPath(rule->matchStructures(), names, where, problems);
            }
            // A sub-type's styles are chosen by the name its root type stores.
            if (type->ancestorType() != type && !type->ancestorType()->styleWithName(style->name()))
                problems << where + QStringLiteral(": no style of that name in the root type");
        }
        // A type with styles must have a default style that is itself marked as the default; the
        // check relies on defaultStyle() being able to return a style without that mark.
        if (!type->coloringStyles().empty() && !type->defaultStyle()->defaultStyle())
            problems << name + QStringLiteral(": no style marked default");
        for (const auto& c : type->syntaxCompletions())
            checkCompletion(*c, type, names, problems);
    }
    EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n')).toStdString();
}

// Uses a manager of its own over the shipped folder, so the shared registry is left as the other
// tests find it.
TEST_F(SyntaxManagerTest, ShippedWordsAreFoundById)
{
    SyntaxManager manager(shippedSyntaxFolder());
    // Set before any word is read; with tag capitalisation off, element insert values such as
    // "div" are expected in lower case.
    kit::UserDefaults::standard().setValue(QStringLiteral("Should Capitalize Tags"), false);
    struct Case
    {
        const char* type;
        const char* id;
        const char* insert;
        const char* kind;
        const char* standard;
    } const cases[] = {
        { "HTML", "element.div", "div", "Element", "" },
        { "HTML", "element.main", "main", "Element", "HTML5" },
        { "HTML", "attribute.href", "href=\"<#value#>\"", "Attribute", "" },
        { "HTML", "attribute.hidden", "hidden", "Attribute", "HTML5" },
        { "HTML", "value.target._blank", "_blank", "Attribute Value", "" },
        { "HTML", "attribute.aria-label", "aria-label=\"<#value#>\"", "Attribute", "HTML5" },
        { "HTML", "value.aria-hidden.true", "true", "Attribute Value", "" },
        { "CSS Block", "property.color", "color", "Property", "" },
        { "CSS Block", "property.grid-template-columns", "grid-template-columns", "Property", "CSS3" },
        { "CSS Block", "keyword.inherit", "inherit", "Value", "" },
        { "CSS", "atrule.media", "@media", "At-Rule", "" },
        { "JavaScript", "keyword.function", "function", "Keyword", "" },
        { "JavaScript", "member.Math.floor", "floor(<#arguments#>)", "Member", "" },
        { "PHP", "function.strlen", "strlen(<#string#>)", "Function", "" },
        { "PHP", "keyword.match", "match", "Keyword", "" },
        { "PHP", "class.Exception", "Exception", "Class", "" },
        { "PHP", "constant.PHP_EOL", "PHP_EOL", "Constant", "" },
        { "PHP", "variable.$_GET", "$_GET", "Variable", "" },
        // The common web extensions: mbstring, curl, mysqli, PDO, DOM, SimpleXML, JSON, GD, intl, zip.
        { "PHP", "function.mb_strlen", "mb_strlen(<#string#>)", "Function", "" },
        { "PHP", "function.curl_init", "curl_init()", "Function", "" },
        { "PHP", "class.mysqli", "mysqli", "Class", "" },
        { "PHP", "class.PDO", "PDO", "Class", "" },
        { "PHP", "class.DOMDocument", "DOMDocument", "Class", "" },
        { "PHP", "class.SimpleXMLElement", "SimpleXMLElement", "Class", "" },
        { "PHP", "function.json_encode", "json_encode(<#value#>)", "Function", "" },
        { "PHP", "function.imagecreatetruecolor", "imagecreatetruecolor(<#width#>, <#height#>)", "Function", "" },
        { "PHP", "class.Collator", "Collator", "Class", "" },
        { "PHP", "class.ZipArchive", "ZipArchive", "Class", "" },
    };
    // Ids are the word's kind in lower case, a dot and its name, e.g. "value.target._blank" for
    // the "_blank" value of target; insert values may carry placeholders such as "<#value#>". An
    // empty standard means the word names none.
    for (const Case& c : cases) {
        const SyntaxWord* w
            = manager.typeForName(QString::fromUtf8(c.type))->words().objectForKey(QString::fromUtf8(c.id));
        ASSERT_TRUE(w) << c.id;
        EXPECT_EQ(w->insertValue(), QString::fromUtf8(c.insert)) << c.id;
        EXPECT_EQ(w->type(), QString::fromUtf8(c.kind)) << c.id;
        EXPECT_EQ(w->standard(), QString::fromUtf8(c.standard)) << c.id;
    }
    // An id that is not in the vocabulary gives null rather than a word.
    EXPECT_FALSE(manager.typeForName(QStringLiteral("HTML"))->words().objectForKey(QStringLiteral("element.nonsense")));
}

TEST_F(SyntaxManagerTest, StylesAndColourGroupsResolveWithStoredColours)
{
    // These stored values are written before the manager is built, so the groups it makes find
    // them when they first read their colours.
    kit::UserDefaults& defaults = kit::UserDefaults::standard();
    defaults.setColor(QStringLiteral("Color for HTML:Comment"), QColor(1, 2, 3));
    defaults.setColor(QStringLiteral("Color for CSS:Property"), QColor(4, 5, 6));
    // A string where a colour is expected: the CSS Comment group is later shown to fall back to
    // its default colour.
    defaults.setValue(QStringLiteral("Color for CSS:Comment"), QStringLiteral("not a colour"));
    defaults.setColor(QStringLiteral("Text Color"), QColor(7, 8, 9));
    SyntaxManager manager(shippedSyntaxFolder());

    for (SyntaxType* type : manager.allTypes()) {
        for (const auto& style : type->coloringStyles()) {
            // Compared pairwise with compare(), each group must sort strictly before the next,
            // which rules out duplicates in the list as well as disorder.
            const QList<ColoringGroup*> groups = manager.sortedColoringGroupsForStyle(style.get(), type);
            EXPECT_FALSE(groups.isEmpty()) << type->typeName().toStdString();
            for (qsizetype i = 1; i < groups.size(); ++i)
                EXPECT_LT(groups[i - 1]->compare(*groups[i]), 0);
            for (const auto& rule : style->rules()) {
                ColoringGroup* group = manager.coloringGroupForRule(rule.get(), type);
                ASSERT_TRUE(group) << rule->name().toStdString();
                EXPECT_TRUE(group->rules().contains(rule.get()));
                // Groups belong to the root type, so a sub-type such as CSS Block shares the
                // groups of CSS.
                EXPECT_EQ(group->type(), type->ancestorType());
                // Every rule's group is in the sorted list except that of the Text rule, which is
                // left out of it.
                EXPECT_EQ(groups.contains(group), rule->name() != QLatin1String("Text"));
            }
        }
    }

    SyntaxType* html = manager.typeForName(QStringLiteral("HTML"));
    SyntaxType* cssBlock = manager.typeForName(QStringLiteral("CSS Block"));
    // Takes the first rule of that name in the type's default style; value(0) gives null when
    // there is none, and coloringGroupForRule is then asked about null.
    auto groupOf = [&](SyntaxType* t, const QString& rule) {
        return manager.coloringGroupForRule(t->defaultStyle()->rulesWithName(rule).value(0), t);
    };
    EXPECT_EQ(groupOf(html, QStringLiteral("Comment"))->color(), QColor(1, 2, 3));
    // CSS Block reads the colour stored under its root's name, as the key on the next line shows.
    EXPECT_EQ(groupOf(cssBlock, QStringLiteral("Property"))->color(), QColor(4, 5, 6)); // the root's colour
    EXPECT_EQ(
        groupOf(cssBlock, QStringLiteral("Property"))->userDefaultsKey(), QStringLiteral("Color for CSS:Property"));
    // The text stored for this key is not a colour, so the group shows its default colour.
    ColoringGroup* unreadable = groupOf(cssBlock, QStringLiteral("Comment"));
    EXPECT_EQ(unreadable->color(), unreadable->defaultColor());
    ColoringGroup* text = groupOf(html, QStringLiteral("Text"));
    // The Text group uses the plain "Text Color" key instead of a "Color for HTML:Text" key.
    EXPECT_EQ(text->userDefaultsKey(), QStringLiteral("Text Color"));
    EXPECT_EQ(text->color(), QColor(7, 8, 9));
    // Changed through PreferenceController2 after the group was made; the group reads the key each
    // time, so it sees the new colour at once.
    PreferenceController2::setColor(QColor(10, 11, 12), QStringLiteral("Text Color"));
    EXPECT_EQ(text->color(), QColor(10, 11, 12)); // never kept by the group
    // Setting the colour on the group writes through to the same key, as read back through
    // PreferenceController2.
    text->setColor(QColor(13, 14, 15));
    EXPECT_EQ(PreferenceController2::colorForKey(QStringLiteral("Text Color")), QColor(13, 14, 15));

    // One group for a name across styles and sub-types: CSS and CSS Block share "Comment".
    SyntaxType* css = manager.typeForName(QStringLiteral("CSS"));
    EXPECT_EQ(groupOf(css, QStringLiteral("Comment")), unreadable);
    // Both HTML styles share "Tag"; a colour set once shows in both.
    ColoringGroup* tag = groupOf(html, QStringLiteral("Tag"));
    // The Simple style's Tag rule resolves to the same group as the Tag rule of HTML's default
    // style, so a colour is kept once per name and type.
    EXPECT_EQ(manager.coloringGroupForRule(
                  html->styleWithName(QStringLiteral("Simple"))->rulesWithName(QStringLiteral("Tag")).value(0), html),
        tag);
    tag->setColor(QColor(20, 30, 40));
    EXPECT_EQ(defaults.colorValue(QStringLiteral("Color for HTML:Tag")), QColor(20, 30, 40));

    // Resetting HTML returns its groups to their defaults. The stored value is compared by rgba(),
    // because QColor's equality also compares how a colour is specified.
    manager.resetToDefaults(html);
    EXPECT_EQ(tag->color(), tag->defaultColor());
    EXPECT_EQ(defaults.colorValue(QStringLiteral("Color for HTML:Tag")).rgba(), tag->defaultColor().rgba());
}

// Each case is asked either by name or by path, and path cases marked document are asked again as
// a document: documents always get a type while a path may get none.
TEST_F(SyntaxManagerTest, LookupsByNamePathAndDocument)
{
    QTemporaryDir dir;
    SyntaxManager manager(shippedSyntaxFolder());
    struct Case
    {
        const char* what;
        const char* name;
        const char* path; // typeForPath
        bool document; // also asked as typeForDocument
        const char* expected; // "" for none
    } const cases[] = {
        { "name", "HTML", nullptr, false, "HTML" },
        { "no name", "", nullptr, false, "" },
        { "unknown name", "Cobol", nullptr, false, "" },
        { "extension", nullptr, "/site/index.html", true, "HTML" },
        { "extension in capitals", nullptr, "/site/INDEX.HTM", true, "HTML" },
        { "PHP", nullptr, "/site/a.php", true, "PHP" },
        { "server-side includes", nullptr, "/site/a.shtml", true, "SHTML" },
        { "style sheet", nullptr, "/site/a.css", true, "CSS" },
        { "script", nullptr, "/site/a.mjs", true, "JavaScript" },
        { "no extension", nullptr, "/site/README", true, "Plain Text" },
        { "unknown extension", nullptr, "/site/a.zip", false, "" },
        { "image", nullptr, "/site/a.png", false, "" },
    };
    for (const Case& c : cases) {
        // A case has either a name or a path, never both; the name wins when it is set.
        SyntaxType* found
            = c.name ? manager.typeForName(QString::fromUtf8(c.name)) : manager.typeForPath(QString::fromUtf8(c.path));
        EXPECT_EQ(found ? found->typeName() : QString(), QString::fromUtf8(c.expected)) << c.what;
        // The unknown extension and the image are left out of the document lookup: typeForPath
        // finds no type for them, whereas typeForDocument falls back to Plain Text, as the lines
        // after the loop show.
        if (c.document) {
            SyntaxType* forDoc = manager.typeForDocument(Doc(QString::fromUtf8(c.path)));
            EXPECT_EQ(forDoc->typeName(), QString::fromUtf8(c.expected)) << c.what;
        }
    }
    // Documents always get a type: "Plain Text" when their file type names none.
    EXPECT_EQ(manager.typeForDocument(Doc(QStringLiteral("/site/a.zip")))->typeName(), QStringLiteral("Plain Text"));
    // A folder's path names no file type, so the document gets Plain Text.
    EXPECT_EQ(manager.typeForDocument(Doc(dir.path()))->typeName(), QStringLiteral("Plain Text")); // a folder
    // Untitled documents take the default file type.
    EXPECT_EQ(manager.typeForDocument(Doc(QString()))->typeName(), QStringLiteral("HTML"));
    // The default file type is read from this key when asked; TearDown resets the defaults so the
    // CSS choice does not leak.
    kit::UserDefaults::standard().setValue(QStringLiteral("KELDefaultFileTypeKey"), QStringLiteral("CSS"));
    EXPECT_EQ(manager.typeForDocument(Doc(QString()))->typeName(), QStringLiteral("CSS"));

    // The file-type registry, once installed, decides.
    SyntaxManager::setFileTypeResolvers([](const QString&) { return QStringLiteral("JavaScript"); },
        [](const SyntaxManager::Document&) { return QStringLiteral("Binary"); });
    EXPECT_EQ(manager.typeForPath(QStringLiteral("/a.html"))->typeName(), QStringLiteral("JavaScript"));
    EXPECT_EQ(manager.typeForDocument(Doc(QStringLiteral("/a.html")))->typeName(), QStringLiteral("Plain Text"));
    // The resolvers are set through a static call and would stay installed for later tests; empty
    // functions remove them.
    SyntaxManager::setFileTypeResolvers({}, {});
}

// A Markdown definition whose only extension is "markdown" is written under a temporary resources
// folder, and the shared registry is rebuilt from it and installed as the file-type registry's
// provider of syntax types.
TEST_F(SyntaxManagerTest, FileTypeRegistryOffersTheLoadedTypes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(syntaxtest::writeFile(dir.filePath(QStringLiteral("Syntax/Markdown.xml")),
        syntaxtest::definition(QStringLiteral("name=\"Markdown\""), QStringLiteral("<e value=\"markdown\"/>"))));
    kit::setResourcesPathForTesting(dir.path());
    SyntaxManager::resetSharedInstanceForTesting();
    SyntaxManager::installAsFileTypeProvider();
    EXPECT_TRUE(KELFileTypeManager::sharedInstance().allTypeNames().contains(QStringLiteral("Markdown")));
    EXPECT_EQ(SyntaxManager::sharedInstance().typeForPath(QStringLiteral("/notes/a.markdown"))->typeName(),
        QStringLiteral("Markdown"));
    // The provider and the shared registry are undone before the temporary folder goes, so later
    // tests and the file-type registry do not see the Markdown type.
    KELFileTypeManager::setSyntaxTypesProvider(nullptr);
    SyntaxManager::resetSharedInstanceForTesting();
}

// Six files in one folder, each broken in a different way except A Good.xml; loading must log why
// each of the others is skipped and still load Good.
TEST_F(SyntaxManagerTest, BrokenDefinitionsAreSkippedAndTheOthersLoad)
{
    using syntaxtest::definition;
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("Syntax"));
    // The smallest valid style: a Text rule with both its apply and match elements; Rule.xml
    // leaves out the match and is refused for it.
    const QString rule = QStringLiteral("<style name=\"S\"><rule name=\"Text\"><apply/><match/></rule></style>");
    ASSERT_TRUE(syntaxtest::writeFile(
        folder + QStringLiteral("/A Good.xml"), definition(QStringLiteral("name=\"Good\""), {}, {}, {}, rule)));
    ASSERT_TRUE(syntaxtest::writeFile(
        folder + QStringLiteral("/Broken.xml"), QStringLiteral("<syntax name=\"Broken\"><extensions>")));
    // The root element is read by the position of its children, so a root with 2 children instead
    // of the 7 expected is refused.
    ASSERT_TRUE(syntaxtest::writeFile(
        folder + QStringLiteral("/Short.xml"), QStringLiteral("<syntax name=\"Short\"><a/><b/></syntax>")));
    ASSERT_TRUE(syntaxtest::writeFile(folder + QStringLiteral("/Nameless.xml"), definition(QString())));
    ASSERT_TRUE(syntaxtest::writeFile(folder + QStringLiteral("/Rule.xml"),
        definition(QStringLiteral("name=\"Rule\""), {}, {}, {},
            QStringLiteral("<style name=\"S\"><rule name=\"Lonely\"><apply/></rule></style>"))));
    // The name attribute draws on an external entity; the definition must be skipped with the
    // parser's error instead of having the entity read.
    ASSERT_TRUE(syntaxtest::writeFile(folder + QStringLiteral("/Entity.xml"),
        QStringLiteral("<?xml version=\"1.0\"?><!DOCTYPE s [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
                       "<syntax name=\"&x;\"><a/><b/><c/><d/><e/><f/><g/></syntax>")));

    kit::LogCapture log;
    SyntaxManager manager(folder);
    EXPECT_TRUE(manager.typeForName(QStringLiteral("Good")));
    // Only Good is loaded from the folder; the second type is the Plain Text that stands in
    // because the folder defines none.
    EXPECT_EQ(manager.allTypes().size(), 2); // Good and the built-in "Plain Text"
    const QString broken = folder + QStringLiteral("/Broken.xml");
    EXPECT_TRUE(log.contains(QStringLiteral("Document could not be created: ") + broken));
    EXPECT_TRUE(log.contains(QStringLiteral("Syntax definition \"%1\" skipped: line").arg(broken)));
    EXPECT_TRUE(log.contains(QStringLiteral("Short.xml\" skipped: the root element has 2 children instead of 7")));
    EXPECT_TRUE(log.contains(QStringLiteral("Nameless.xml\" skipped: the root element has no \"name\"")));
    EXPECT_TRUE(log.contains(
        QStringLiteral("Rule.xml\" skipped: rule \"Lonely\" of style \"S\" needs an apply and a match element")));
    // External entities are never loaded.
    EXPECT_TRUE(log.contains(QStringLiteral("Entity.xml\" skipped: line 1: Attribute references external entity 'x'")));
    // No definition of "Plain Text": an empty one stands in, so documents always get a type.
    EXPECT_TRUE(log.contains(QStringLiteral("No syntax definition named \"Plain Text\"")));
    // The shared registry reads the resources folder the same way.
    kit::setResourcesPathForTesting(dir.path());
    // The shared registry, rebuilt with the resources path set to the temporary folder, skips
    // Broken too; it is reset again afterwards so it does not keep types from a folder that is
    // about to go.
    SyntaxManager::resetSharedInstanceForTesting();
    EXPECT_TRUE(SyntaxManager::sharedInstance().typeForName(QStringLiteral("Good")));
    EXPECT_FALSE(SyntaxManager::sharedInstance().typeForName(QStringLiteral("Broken")));
    SyntaxManager::resetSharedInstanceForTesting();

    SyntaxType* plain = manager.typeForDocument(Doc(QStringLiteral("/a.unknown")));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->typeName(), QStringLiteral("Plain Text"));
    EXPECT_EQ(plain->currentStyle(), nullptr);
}

// Six definitions share one grammar and one default style whose last rule, Word, applies to the
// structure "w": A and B name each other as parent, C and D defer to each other, E names a parent
// that does not exist and F names itself.
TEST_F(SyntaxManagerTest, CyclesInParentAndDeferralChainsAreBroken)
{
    using syntaxtest::definition;
    QTemporaryDir dir;
    const QString style = QStringLiteral(
        "<style name=\"S\" default=\"true\"><rule name=\"Text\"><apply/><match/></rule>"
        "<rule name=\"Word\" defaultRed=\"1\"><apply><structure name=\"w\"/></apply><match/></rule></style>");
    const QString grammar = QStringLiteral(
        "<structure name=\"w\"><start><text><values><value>w</value></values></text></start></structure>");
    const struct
    {
        const char* file;
        const char* attributes;
    } files[] = {
        { "A.xml", "name=\"A\" parentType=\"B\"" },
        { "B.xml", "name=\"B\" parentType=\"A\"" },
        { "C.xml", "name=\"C\" deferToType=\"D\"" },
        { "D.xml", "name=\"D\" deferToType=\"C\"" },
        { "E.xml", "name=\"E\" parentType=\"Nowhere\"" },
        { "F.xml", "name=\"F\" parentType=\"F\"" },
    };
    for (const auto& f : files)
        ASSERT_TRUE(syntaxtest::writeFile(dir.filePath(QString::fromUtf8(f.file)),
            definition(QString::fromUtf8(f.attributes), {}, {}, grammar, style)));

    kit::LogCapture log;
    SyntaxManager manager(dir.path());
    for (const char* name : { "A", "B", "F" })
        EXPECT_TRUE(log.contains(
            QStringLiteral("Error: the parent types of syntax type %1 form a cycle").arg(QLatin1String(name))))
            << name;
    // The deferral message lists the cycle as the chain of names, starting and ending with C.
    EXPECT_TRUE(log.contains(QStringLiteral("Error: the types syntax type C defers to form a cycle (C -> D -> C)")));
    EXPECT_TRUE(log.contains(QStringLiteral("Error: syntax type E names an unknown parent type Nowhere")));

    // Each type whose parent chain was broken becomes its own root, so its settings key carries
    // its own name and its last rule, Word, still gets a colour group.
    for (const char* name : { "A", "B", "E", "F" }) {
        SyntaxType* t = manager.typeForName(QLatin1String(name));
        EXPECT_EQ(t->ancestorType(), t) << name; // its own root
        EXPECT_EQ(t->currentStyleUserDefaultsKey(), QStringLiteral("CurrentStyle:") + QLatin1String(name));
        // Its rules still have colour groups.
        EXPECT_TRUE(manager.coloringGroupForRule(t->defaultStyle()->rules().back().get(), t)) << name;
    }
    SyntaxType* c = manager.typeForName(QStringLiteral("C"));
    // C's deferral is dropped, so it is its own root type.
    EXPECT_EQ(c->rootType(), c); // stops deferring
}

TEST_F(SyntaxManagerTest, ReadsDefinitionsByPosition)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("T.xml"));
    // The root and child element names are arbitrary because children are read by position: the
    // first holds the extensions, the second named structures, the third root structures; the
    // fourth to seventh are empty but make up the count of seven. "word" is named twice, "shared"
    // is both named and a root structure, and the string structure carries an unknown child, an
    // interrupt of a missing structure and an end element not called "text".
    ASSERT_TRUE(syntaxtest::writeFile(path, QStringLiteral(R"(<?xml version="1.0"?>
<anything name="T" mimeType="text/x-t" default="true" previewFile="true">
  <one><e value="t"/><e value="tt"/></one>
  <two>
    <structure name="word"><text maxLength="unlimited"><characterSet><letters/></characterSet></text></structure>
    <structure name="word"><text><values><value>dup</value></values></text></structure>
    <structure name="shared"><text><values><value>s</value></values></text></structure>
  </two>
  <three>
    <!-- a comment between elements is not a child -->
    <structure name="string" minOccurs="0" maxOccurs="unlimited">
      <interrupt ref="comment" nests="true"/>
      <interrupt ref="missing"/>
      <start><text escapeChar="\\/"><values><value>"</value></values></text></start>
      <end><whatever><values><value>"</value></values></whatever></end>
      <bogus/>
      <sequence><structure ref="word" maxOccurs="unlimited"/></sequence>
    </structure>
    <structure name="comment">
      <interrupt ref="string"/>
      <start><text><values><value>&lt;!--</value><value/></values></text></start>
      <end><text><values><value>--&gt;</value></values></text></end>
    </structure>
    <structure name="shared"><start><text><values><value>#</value></values></text></start></structure>
    <structure name="opened"><start><match><structure name="comment"/></match></start><end><text><values><value>x</value></values></text></end></structure>
  </three>
  <four/><five/><six/><seven/>
</anything>
)")));
    kit::LogCapture log;
    std::unique_ptr<SyntaxType> t = SyntaxType::typeWithPath(path);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->typeName(), QStringLiteral("T"));
    EXPECT_EQ(t->mimeType(), QStringLiteral("text/x-t"));
    EXPECT_TRUE(t->isDefaultType());
    EXPECT_TRUE(t->usesPreviewFile());
    EXPECT_EQ(t->defaultExtensions(), (QStringList { QStringLiteral("t"), QStringLiteral("tt") }));
    // A duplicate name is logged and the first structure of that name is kept, as the checks on
    // "word" below confirm.
    EXPECT_TRUE(log.contains(QStringLiteral("Error: structure with name word already exists")));
    EXPECT_TRUE(log.contains(QStringLiteral("Error: unrecognized structure child bogus")));
    EXPECT_TRUE(log.contains(QStringLiteral("names an unknown structure missing to interrupt")));

    // The four root structures are string, comment, shared and opened, in file order.
    ASSERT_EQ(t->rootStructures().size(), 4);
    // string, comment and shared start with text; opened starts with a structure match instead and
    // is counted on the next line.
    EXPECT_EQ(t->structuresWithStart().size(), 3);
    EXPECT_EQ(t->structureValidsWithStartStructureMatch().size(), 1u);
    // The longest start or end value among "\"", "<!--", "-->", "#" and "x" has 4 characters.
    EXPECT_EQ(t->maxStartEndLength(), 4); // "<!--"
    // The first named "word" stays; a root structure replaces a named one.
    EXPECT_TRUE(t->structureWithName(QStringLiteral("word"))->text()->characters().has_value());
    // maxLength="unlimited" is read as SyntaxUnlimited.
    EXPECT_EQ(t->structureWithName(QStringLiteral("word"))->text()->maxCharLength(), SyntaxUnlimited);
    EXPECT_EQ(t->structureWithName(QStringLiteral("shared")), t->rootStructures().at(2));

    SyntaxStructure* string = t->rootStructures().at(0);
    SyntaxStructure* comment = t->rootStructures().at(1);
    EXPECT_EQ(string->minOccurs(), 0u);
    EXPECT_EQ(string->maxOccurs(), SyntaxUnlimited);
    // The attribute holds a backslash, a backslash and a slash; only the first character, a
    // backslash, is kept.
    EXPECT_EQ(string->start()->escapeChar(), u'\\'); // only the first character
    ASSERT_TRUE(string->end()); // read although not named "text"
    EXPECT_EQ(string->end()->values(), QStringList { QStringLiteral("\"") });
    // The interrupt's ref is resolved to the comment structure itself, and with nests="true" the
    // comment may also nest inside the string; the comment's own interrupt of string has no nests,
    // so the string cannot nest in it.
    EXPECT_TRUE(string->canInterrupt(comment)); // resolved to that very structure
    EXPECT_FALSE(string->canInterrupt(string));
    EXPECT_TRUE(string->canNest(comment));
    EXPECT_FALSE(comment->canNest(string));
    ASSERT_TRUE(string->sequence());
    EXPECT_TRUE(string->sequence()->front()->isReference());
    // The comment has only a start and an end; the string also has a sequence, so it is not
    // simple.
    EXPECT_TRUE(comment->isSimpleStructure());
    EXPECT_FALSE(string->isSimpleStructure());
    EXPECT_TRUE(t->rootStructures().at(2)->isStartOnlyStructure());
    // An empty value matches with length 0.
    EXPECT_EQ(comment->start()->longestMatchInString(QStringLiteral("abc"), kit::Range(0, 3), false), 0);
}

TEST_F(SyntaxManagerTest, ExternalEntitiesAreNeverRead)
{
    QTemporaryDir dir;
    const QString secret = dir.filePath(QStringLiteral("secret.txt"));
    ASSERT_TRUE(syntaxtest::writeFile(secret, QStringLiteral("SECRET")));
    const QString path = dir.filePath(QStringLiteral("X.xml"));
    ASSERT_TRUE(syntaxtest::writeFile(path,
        QStringLiteral("<?xml version=\"1.0\"?>\n<!DOCTYPE s [<!ENTITY x SYSTEM \"file://%1\">]>\n"
                       "<syntax name=\"X\"><a/><b/><c/><d/><e/><f/>"
                       "<g><copyright id=\"c\">before &x; after</copyright></g></syntax>\n")
            .arg(secret)));
    kit::LogCapture log;
    std::unique_ptr<SyntaxType> t = SyntaxType::typeWithPath(path);
    // Either outcome is accepted: refusing the definition, or loading it with the entity left
    // unread.
    if (t) {
        ASSERT_TRUE(t->copyrightWithId(QStringLiteral("c")));
        EXPECT_FALSE(t->copyrightWithId(QStringLiteral("c"))->htmlValue().contains(QStringLiteral("SECRET")));
    }
}

TEST_F(SyntaxManagerTest, SettingsLiveUnderTheRootTypesName)
{
    SyntaxManager manager(shippedSyntaxFolder());
    SyntaxType* html = manager.typeForName(QStringLiteral("HTML"));
    SyntaxType* cssBlock = manager.typeForName(QStringLiteral("CSS Block"));
    kit::UserDefaults& defaults = kit::UserDefaults::standard();

    // Every key of CSS Block is built from its root's name, CSS, so a sub-type and its root share
    // each setting.
    EXPECT_EQ(cssBlock->currentStyleUserDefaultsKey(), QStringLiteral("CurrentStyle:CSS"));
    EXPECT_EQ(cssBlock->coloringEnabledUserDefaultsKey(), QStringLiteral("ColoringEnabled:CSS"));
    EXPECT_EQ(cssBlock->completionTypeUserDefaultsKey(), QStringLiteral("CompletionType:CSS"));

    // Style: stored name, else the one marked default; a stale name falls back.
    EXPECT_EQ(html->currentStyle()->name(), QStringLiteral("Rich"));
    html->setCurrentStyleName(QStringLiteral("Simple"));
    EXPECT_EQ(html->currentStyle()->name(), QStringLiteral("Simple"));
    // A stored name that matches no style falls back to the default style instead of giving null.
    html->setCurrentStyleName(QStringLiteral("Gone"));
    EXPECT_EQ(html->currentStyle()->name(), QStringLiteral("Rich"));

    EXPECT_TRUE(cssBlock->coloringEnabled()); // never switched
    // Switching colouring off for CSS writes the key CSS Block also reads, so CSS Block is
    // switched off too.
    manager.typeForName(QStringLiteral("CSS"))->setColoringEnabled(false);
    EXPECT_FALSE(cssBlock->coloringEnabled());

    // Auto completion is stored as the string "Auto"; switching it off removes the key instead of
    // storing another value.
    cssBlock->setUsesAutoCompletion(true);
    EXPECT_EQ(defaults.stringValue(QStringLiteral("CompletionType:CSS")), QStringLiteral("Auto"));
    cssBlock->setUsesAutoCompletion(false);
    EXPECT_FALSE(defaults.value(QStringLiteral("CompletionType:CSS")).isValid());
    EXPECT_FALSE(cssBlock->usesAutoCompletion());

    // Resetting CSS removes its switch, so CSS Block, reading the same key, is coloured again.
    manager.resetToDefaults(manager.typeForName(QStringLiteral("CSS")));
    EXPECT_TRUE(cssBlock->coloringEnabled());
}

// The clock-speed table is cut at 1500, 1000 and 300 MHz: 1500 and up give 60000, 1000 to 1499
// give 40000, 300 to 999 give 20000, and anything below 300, 0 included, gives 60000 again; each
// edge and its neighbour are checked.
TEST(SyntaxInfo, DefaultsAndClockSpeedTable)
{
    const struct
    {
        qint64 mhz, length;
    } table[] = { { 2000, 60000 }, { 1500, 60000 }, { 1499, 40000 }, { 1000, 40000 }, { 999, 20000 }, { 300, 20000 },
        { 299, 60000 }, { 0, 60000 } };
    for (const auto& row : table)
        EXPECT_EQ(SyntaxInfo::defaultColoringLengthForClockSpeed(row.mhz), row.length) << row.mhz;
    EXPECT_GT(SyntaxInfo::processorClockSpeedInMHz(), 0);

    // A fresh SyntaxInfo for the range starting at 100 has no cursor, switches at its range's
    // start plus the default colouring length, and allows at most 300000 characters to be
    // coloured.
    const SyntaxInfo info(kit::Range(100, 50));
    EXPECT_EQ(info.cursorIndex(), kit::NotFound);
    EXPECT_EQ(info.switchIndex(), 100 + SyntaxInfo::defaultColoringLength());
    EXPECT_EQ(info.maxColoringLength(), 300000u);
    EXPECT_EQ(info.finalColoringIndex(), 0u);
    EXPECT_FALSE(info.brokeEarly());
    EXPECT_EQ(info.observer(), nullptr);
}

} // namespace

// A 65 MiB definition must be refused with a reason containing "too large"; resize makes the file
// that long without writing its data, so the size is judged before anything is read.
TEST(SyntaxDefinitionSizeTest, AnOversizedFileIsRefusedWithoutReadingIt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile huge(dir.filePath(QStringLiteral("Huge.xml")));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    ASSERT_TRUE(huge.resize(qint64(65) * 1024 * 1024)); // sparse: cheap to make
    huge.close();
    QString problem;
    EXPECT_FALSE(SyntaxType::typeWithPath(huge.fileName(), &problem));
    EXPECT_TRUE(problem.contains(QStringLiteral("too large"))) << problem.toStdString();
}

// Completions are read from the definition when first asked for, not kept from the start
// for every type: each type offers every completion its file holds, and a file gone by
// then gives none, with a log line, instead of a crash.
TEST_F(SyntaxManagerTest, CompletionsAreReadFromTheDefinitionWhenFirstNeeded)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Every shipped definition is copied into a temporary folder, so one can be deleted after the
    // manager has loaded without touching the shipped files.
    for (const QString& name : QDir(shippedSyntaxFolder()).entryList({QStringLiteral("*.xml")}))
        ASSERT_TRUE(QFile::copy(shippedSyntaxFolder() + QLatin1Char('/') + name, dir.filePath(name)));
    SyntaxManager manager(dir.path());
    struct Case {
        const char* type;
        bool removed;
    };
    // HTML and PHP keep their files; CSS Block's file is deleted after loading, so its
    // completions, read only when first asked for, cannot be read.
    for (const Case& c : {Case{"HTML", false}, Case{"PHP", false}, Case{"CSS Block", true}}) {
        const SyntaxType* type = manager.typeForName(QString::fromLatin1(c.type));
        ASSERT_NE(type, nullptr) << c.type;
        EXPECT_TRUE(type->supportsCodeCompletion()) << c.type;
        const QString file = dir.filePath(QString::fromLatin1(c.type) + QStringLiteral(".xml"));
        // A separate load of the same file counts the completions it holds, before any deletion,
        // so each type can be expected to offer exactly that many.
        const size_t held = SyntaxType::typeWithPath(file)->syntaxCompletions().size();
        ASSERT_GT(held, 0u) << c.type;
        // Deleted after the manager loaded but before the type's completions are first asked for.
        if (c.removed) {
            ASSERT_TRUE(QFile::remove(file));
        }
        // Captured just before the first request, so only a message from reading the completions
        // again counts.
        kit::LogCapture log;
        EXPECT_EQ(type->syntaxCompletions().size(), c.removed ? 0u : held) << c.type;
        EXPECT_EQ(log.contains(QStringLiteral("could not be read again")), c.removed) << c.type;
    }
}

// The colouring threads each load the languages at the same moment: they read each
// definition from one parse while any of them holds it, and a registry loaded so is the
// same as one loaded alone.
TEST_F(SyntaxManagerTest, RegistriesLoadedAtOnceShareEachParseAndMatchOneLoadedAlone)
{
    const QString folder = shippedSyntaxFolder();
    const SyntaxManager alone(folder);
    // Each type is summarised as one line of its name, parent name, number of styles, longest
    // start or end value and whether it completes, in the order allTypes() gives.
    auto digest = [](const SyntaxManager& manager) {
        QStringList lines;
        for (SyntaxType* type : manager.allTypes())
            lines << QStringLiteral("%1 %2 %3 %4 %5")
                         .arg(type->typeName(), type->parentTypeName())
                         .arg(type->coloringStyles().size())
                         .arg(type->maxStartEndLength())
                         .arg(type->supportsCodeCompletion());
        return lines;
    };
    const QStringList expected = digest(alone);
    ASSERT_GE(expected.size(), 8);
    // Eight registries are built at once on eight threads; each thread writes only its own slot,
    // and all are joined before any is compared.
    std::vector<std::unique_ptr<SyntaxManager>> managers(8);
    std::vector<std::thread> threads;
    for (auto& manager : managers)
        threads.emplace_back([&manager, folder] { manager = std::make_unique<SyntaxManager>(folder); });
    for (std::thread& t : threads)
        t.join();
    for (const auto& manager : managers)
        EXPECT_EQ(digest(*manager), expected);

    // While one reader holds a file's parse, every thread that asks gets that parse.
    const QString html = folder + QStringLiteral("/HTML.xml");
    // While this pointer lives, every call for the same path must return the same parse.
    const std::shared_ptr<const SyntaxXMLDocument> held = SyntaxXMLDocument::sharedWhileRead(html);
    ASSERT_TRUE(held->isValid());
    std::vector<const SyntaxXMLDocument*> seen(8);
    threads.clear();
    for (auto& s : seen)
        threads.emplace_back([&s, html] { s = SyntaxXMLDocument::sharedWhileRead(html).get(); });
    for (std::thread& t : threads)
        t.join();
    for (const SyntaxXMLDocument* s : seen)
        EXPECT_EQ(s, held.get());
    // Once nobody reads it, the parse goes.
    const std::weak_ptr<const SyntaxXMLDocument> last = held;
    const_cast<std::shared_ptr<const SyntaxXMLDocument>&>(held).reset();
    EXPECT_TRUE(last.expired());
}

// Registries loaded one after another while the parses are kept (the colouring threads
// starting together, each letting go of a file before the next thread asks for it) read
// every file from one parse, and match one loaded alone; the parses go with the last
// keeper, which tells so (its thread then hands their memory back), and a file read
// without one is parsed anew.
TEST_F(SyntaxManagerTest, ParsesKeptWhileRegistriesLoadServeEveryLaterReader)
{
    const QString folder = shippedSyntaxFolder();
    const QString html = folder + QStringLiteral("/HTML.xml");
    // The shared pointer returned is dropped at once and only a weak pointer kept, so whether it
    // has expired tells whether anything else holds the parse.
    auto parseOf = [&] { return std::weak_ptr<const SyntaxXMLDocument>(SyntaxXMLDocument::sharedWhileRead(html)); };
    // Unkept, a file nobody holds is parsed anew for each reader.
    const std::weak_ptr<const SyntaxXMLDocument> unkept = parseOf();
    EXPECT_TRUE(unkept.expired());
    std::weak_ptr<const SyntaxXMLDocument> kept;
    {
        // The first keeper lives on the main thread until the end of the block.
        auto first = std::make_unique<SyntaxXMLDocument::KeepParsed>();
        std::vector<std::unique_ptr<SyntaxManager>> managers;
        {
            // Another keeper on another thread, gone before the first: the parses stay.
            std::thread([&] {
                SyntaxXMLDocument::KeepParsed second;
                managers.push_back(std::make_unique<SyntaxManager>(folder));
                EXPECT_FALSE(second.release()) << "the parses went with a keeper that was not the last";
            }).join();
        }
        // After the second keeper has gone, the first keeps the parse alive, so a later reader
        // gets it without parsing again.
        kept = parseOf();
        ASSERT_FALSE(kept.expired()) << "the parse went while a keeper lived";
        // Three more registries, each loaded on a thread of its own while the first keeper lives,
        // must all be served from the same parse.
        for (int n = 0; n < 3; ++n) {
            std::thread([&] { managers.push_back(std::make_unique<SyntaxManager>(folder)); }).join();
            EXPECT_FALSE(kept.expired());
            EXPECT_EQ(parseOf().lock(), kept.lock()) << "parsed again after " << n + 2 << " registries";
        }
        const SyntaxManager alone(folder);
        for (const auto& manager : managers) {
            ASSERT_EQ(manager->allTypes().size(), alone.allTypes().size());
            for (SyntaxType* type : alone.allTypes()) {
                const SyntaxType* same = manager->typeForName(type->typeName());
                ASSERT_TRUE(same) << type->typeName().toStdString();
                EXPECT_EQ(same->coloringStyles().size(), type->coloringStyles().size());
                EXPECT_EQ(same->maxStartEndLength(), type->maxStartEndLength());
            }
        }
        // release() reports true only from the last keeper and only once; a second call gives
        // false.
        EXPECT_TRUE(first->release()) << "the last keeper did not tell that the parses went with it";
        EXPECT_FALSE(first->release());
    }
    // The parses go with the last keeper; the managers do not hold them, since they are destroyed
    // first, as declared after it.
    EXPECT_TRUE(kept.expired()) << "the parses outlived the last keeper";
}

// A definition changed on disk while a parse of it is held is read anew: a broken file, a
// file mended, a file of another length.
TEST_F(SyntaxManagerTest, ADefinitionChangedWhileItsParseIsHeldIsReadAnew)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Changing.xml"));
    // Each write truncates the file, so the file holds exactly the bytes of the current step.
    auto write = [&](const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    };
    // Every parse is kept, so each read happens while earlier parses of the same path are still
    // held and must still see the file as it is now.
    std::vector<std::shared_ptr<const SyntaxXMLDocument>> held;
    struct Step {
        QByteArray bytes;
        bool valid;
        const char* name;
    } const steps[] = {
        { "<syntax name=\"First\"/>", true, "First" },
        { "<syntax name=\"Broken\"", false, "" },
        { "<syntax name=\"Mended and longer\"/>", true, "Mended and longer" },
        { "<syntax name=\"Again\"/>", true, "Again" },
    };
    // Steps go valid, broken, mended and longer, then "Again", whose text is as long as the first
    // step's, so a change that repeats a length already seen must also be read anew.
    for (const Step& step : steps) {
        write(step.bytes);
        held.push_back(SyntaxXMLDocument::sharedWhileRead(path));
        // A broken file gives a parse that is not valid and carries an error string, instead of no
        // parse at all.
        ASSERT_EQ(held.back()->isValid(), step.valid) << step.bytes.constData();
        if (step.valid)
            EXPECT_EQ(held.back()->rootNode().valueForAttribute("name"), QString::fromUtf8(step.name));
        else
            EXPECT_FALSE(held.back()->errorString().isEmpty());
    }
}
