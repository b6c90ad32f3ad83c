/*
 * Tests load HTML tag vocabularies into TagChecker and check what they hold: the HTML5 table as
 * given, the shared HTML 4 checker and the shared, extended HTML5 checker. Each of these passes
 * through expectSound, which checks properties any vocabulary must keep. Other tests check
 * per-version value validation through errorMessageForAttributeValue, which shared checker
 * currentTagChecker returns for each setting, and how broken or unreadable tables are reported
 * line by line while their sound parts are kept. A last group checks that the extended HTML5
 * vocabulary keeps every row of the given one and accepts newer markup.
 */
#include "support/DefaultsKeys.h"
#include "html/KELHTML4TagChecker.h"
#include "html/KELHTML5TagChecker.h"
#include "html/Printers.h"
#include "html/TagChecker.h"
#include "kit/Log.h"
#include "kit/UserDefaults.h"

#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include "KelpPaths.h"

namespace {

// Writes the user default that currentTagChecker reads.
void setShowHTML5(bool on)
{
    kit::UserDefaults::standard().setValue(KELShowHTML5Completions, on);
}

// The attribute type codes a vocabulary may use; expectSound flags any attribute with a code
// outside this set.
const QSet<qint64> kKnownTypes = { 1, 2, 3, 4, 5, 6, 7, 10, 11, 12, 13, 14, 15, 16, 100, 101 };

// The tables as transcribed, without today's additions.
const TagChecker& givenHTML5()
{
    // Built once from the HTML5Tags.txt resource alone and kept for every later test;
    // AdditionsKeepEveryGivenRow compares the extended shared checker against it.
    static TagChecker checker(TagChecker::resourceTablePaths({ QStringLiteral("HTML5Tags.txt") }));
    return checker;
}

const TagAttribute* attributeOf(const TagChecker& checker, const char* element, const char* attribute)
{
    // Null when either the element or its attribute is missing, so callers can compare against
    // nullptr.
    const Tag* tag = checker.tag(QString::fromUtf8(element));
    return tag ? tag->attribute(QString::fromUtf8(attribute)) : nullptr;
}

QString check(const TagChecker& checker, const char* element, const char* attribute, const char* value)
{
    const TagAttribute* definition = attributeOf(checker, element, attribute);
    // A missing attribute gives a marker that no expected message equals, so the case fails
    // visibly instead of dereferencing null.
    if (!definition)
        return QStringLiteral("<no such attribute>");
    // An empty message means the value is accepted.
    return definition->errorMessageForAttributeValue(QString::fromUtf8(value));
}

// Properties every vocabulary keeps, whatever its size.
void expectSound(const TagChecker& checker)
{
    EXPECT_TRUE(checker.loadErrors().isEmpty()) << checker.loadErrors().join(QLatin1Char('\n')).toStdString();
    // tagNames must already be sorted and hold no duplicates; both are checked by comparing
    // against a sorted copy and a set of the names.
    QStringList sorted = checker.tagNames();
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(checker.tagNames(), sorted);
    EXPECT_EQ(QSet<QString>(checker.tagNames().begin(), checker.tagNames().end()).size(), checker.tagNames().size());
    // Every non-structural name must also be a defined tag.
    for (const QString& name : checker.nonStructuralTags())
        EXPECT_TRUE(checker.tagNames().contains(name)) << name.toStdString();
    for (const QString& name : checker.tagNames()) {
        const Tag* tag = checker.tag(name);
        ASSERT_NE(tag, nullptr) << name.toStdString();
        // Tag names are kept in lower case.
        EXPECT_EQ(name, name.toLower());
        QSet<QString> seen;
        QString previous;
        // Within a tag, attribute names are unique and sorted when compared in lower case, so a
        // name with a capital, such as onselectStart, still takes its lower-cased place.
        for (const TagAttribute& attribute : tag->attributes()) {
            const QString lower = attribute.name().toLower();
            EXPECT_FALSE(seen.contains(lower)) << "duplicate " << lower.toStdString() << " in " << name.toStdString();
            seen.insert(lower);
            // previous starts empty, so the first attribute always passes.
            EXPECT_LE(previous, lower) << name.toStdString();
            previous = lower;
            EXPECT_TRUE(kKnownTypes.contains(attribute.type())) << attribute.name().toStdString();
            // An attribute of the Custom type must offer at least one value.
            if (attribute.type() == TagAttribute::Custom) {
                EXPECT_FALSE(attribute.customValues().isEmpty());
            }
        }
        // Every enclosing name a tag lists must itself be a defined tag.
        for (const QString& parent : tag->containedBy())
            EXPECT_TRUE(checker.tagNames().contains(parent)) << parent.toStdString() << " around " << name.toStdString();
    }
    // h2 to h6 share h1's definition and return the very same pointer.
    const Tag* h1 = checker.tag("h1");
    for (const char* heading : { "h2", "h3", "h4", "h5", "h6" })
        EXPECT_EQ(checker.tag(heading), h1);
}

} // namespace

TEST(TagCheckerTest, GivenHTML5TableIsComplete)
{
    const TagChecker& html5 = givenHTML5();
    expectSound(html5);
    EXPECT_EQ(html5.tagNames().size(), 120);
    EXPECT_EQ(html5.nonStructuralTags().size(), 51);
    EXPECT_EQ(html5.singleTags().size(), 29);
    EXPECT_TRUE(html5.tagNames().contains("keygen"));
    EXPECT_TRUE(html5.tagNames().contains("command"));
    EXPECT_TRUE(html5.singleTags().contains("keygen"));
    EXPECT_TRUE(html5.singleTags().contains("wbr"));
    EXPECT_TRUE(html5.singleTags().contains("!doctype"));
    EXPECT_FALSE(html5.singleTags().contains("command"));
    // h6 sorts before head because '6' comes before 'a'.
    EXPECT_LT(html5.tagNames().indexOf("h6"), html5.tagNames().indexOf("head"));

    // Every element holds the 67 global attributes once; elements without own
    // attributes hold exactly those.
    for (const QString& name : html5.tagNames()) {
        const Tag* tag = html5.tag(name);
        for (const char* global : { "accesskey", "role", "contextmenu", "onwaiting", "dir", "tabindex", "contenteditable",
                 "draggable", "hidden", "spellcheck" })
            EXPECT_NE(tag->attribute(global), nullptr) << global << " in " << name.toStdString();
    }
    // abbr has no attributes of its own, so it holds exactly the 67 globals; h1 holds one more.
    EXPECT_EQ(html5.tag("abbr")->attributes().size(), 67);
    EXPECT_EQ(html5.tag("h1")->attributes().size(), 68);
    EXPECT_EQ(attributeOf(html5, "form", "onsubmit")->type(), TagAttribute::FreeText);
    EXPECT_EQ(attributeOf(html5, "p", "tabindex")->type(), TagAttribute::Number);
    EXPECT_EQ(attributeOf(html5, "p", "dir")->type(), TagAttribute::TextDirection);
    // containedBy keeps the table's order rather than sorting: datalist comes last here.
    EXPECT_EQ(html5.tag("option")->containedBy(), (QStringList { "select", "optgroup", "datalist" }));
    // Enclosing names are joined with "or", and the message ends in a space, as the value messages
    // below do.
    EXPECT_EQ(html5.tag("source")->containedByErrorStringWithTagName("source"),
        QStringLiteral("The tag \"<source>\" must be contained within the scope of a \"<audio>\" or \"<video>\" tag. "));
    EXPECT_EQ(html5.tag("tr")->containedBy(), (QStringList { "table", "thead", "tbody", "tfoot" }));
    EXPECT_EQ(attributeOf(html5, "input", "type")->customValues().size(), 23);
}

TEST(TagCheckerTest, HTML4TableIsComplete)
{
    const TagChecker& html4 = KELHTML4TagChecker::sharedInstance();
    expectSound(html4);
    EXPECT_EQ(html4.tagNames().size(), 92);
    EXPECT_EQ(html4.nonStructuralTags().size(), 40);
    EXPECT_EQ(html4.singleTags().size(), 26);

    // The HTML 4 names are the HTML5 ones without those only HTML5 has.
    const QStringList onlyHTML5 = { "article", "aside", "audio", "canvas", "command", "datalist", "details", "embed",
        "figcaption", "figure", "footer", "header", "hgroup", "keygen", "mark", "meter", "nav", "output", "progress", "rp",
        "rt", "ruby", "section", "source", "summary", "time", "video", "wbr" };
    // The expected list is the given HTML5 names with the HTML5-only ones removed, still in sorted
    // order, so the two lists can be compared whole.
    QStringList expected = givenHTML5().tagNames();
    for (const QString& name : onlyHTML5)
        expected.removeAll(name);
    EXPECT_EQ(html4.tagNames(), expected);

    // Attribute sets: common has 16 names, param none of them.
    EXPECT_EQ(html4.tag("abbr")->attributes().size(), 16);
    // param has five attributes of its own, id among them but not class.
    EXPECT_EQ(html4.tag("param")->attributes().size(), 5);
    EXPECT_NE(attributeOf(html4, "param", "id"), nullptr);
    EXPECT_EQ(attributeOf(html4, "param", "class"), nullptr);

    // "onselectStart" keeps its capital and sorts between "onmouseup" and "style".
    const QList<TagAttribute>& del = html4.tag("del")->attributes();
    qsizetype index = -1;
    for (qsizetype i = 0; i < del.size(); ++i) {
        if (del[i].name() == QLatin1String("onselectStart"))
            index = i;
    }
    // Greater than zero means onselectStart was found and is not first, so index - 1 is in range.
    ASSERT_GT(index, 0);
    EXPECT_EQ(del[index - 1].name(), QStringLiteral("onmouseup"));
    EXPECT_EQ(del[index + 1].name(), QStringLiteral("style"));
}

TEST(TagCheckerTest, TableValueChecksDifferBetweenVersions)
{
    const TagChecker& html4 = KELHTML4TagChecker::sharedInstance();
    const TagChecker& html5 = KELHTML5TagChecker::sharedInstance();
    // An empty message means accepted. The same value can pass in HTML5 and fail in HTML 4, as
    // "ab" for accesskey and -1 for tabindex do, and HTML5 accepts Email with a capital as an
    // input type.
    const struct {
        const TagChecker* checker;
        const char* element;
        const char* attribute;
        const char* value;
        const char* message;
    } cases[] = {
        { &html4, "a", "accesskey", "ab", "The value of the \"accesskey\" attribute must be a single character. " },
        { &html5, "a", "accesskey", "ab", "" },
        { &html4, "a", "tabindex", "-1", "The value of the \"tabindex\" attribute must be a number greater than or equal to zero. " },
        { &html5, "a", "tabindex", "-1", "" },
        { &html4, "td", "width", "3*", "" },
        { &html4, "th", "width", "50%", "The value of the \"width\" attribute must be a number greater than or equal to zero. " },
        { &html5, "input", "type", "Email", "" },
        { &html5, "p", "contenteditable", "", "" },
        { &html5, "p", "contenteditable", "yes",
            "The value of the \"contenteditable\" attribute must be \"\", \"true\", \"false\", or \"plaintext-only\". " },
        { &html4, "li", "type", "A", "" },
        { &html4, "form", "method", "put", "The value of the \"method\" attribute must be \"get\" or \"post\". " },
    };
    for (const auto& c : cases)
        EXPECT_EQ(check(*c.checker, c.element, c.attribute, c.value), QString::fromUtf8(c.message))
            << c.element << " " << c.attribute << "=" << c.value;
}

TEST(TagCheckerTest, CurrentCheckerFollowsTheSetting)
{
    setShowHTML5(false);
    // currentTagChecker returns the shared instance itself, compared by address, and follows the
    // setting from one call to the next.
    EXPECT_EQ(&TagChecker::currentTagChecker(), &KELHTML4TagChecker::sharedInstance());
    setShowHTML5(true);
    EXPECT_EQ(&TagChecker::currentTagChecker(), &KELHTML5TagChecker::sharedInstance());
    // Each call to sharedInstance returns the same object.
    EXPECT_EQ(&KELHTML5TagChecker::sharedInstance(), &KELHTML5TagChecker::sharedInstance());
}

TEST(TagCheckerTest, BrokenTablesAreReportedAndTheRestKept)
{
    kit::LogCapture log;
    const QString fixture = QStringLiteral(KELP_TEST_FIXTURES "/html/BrokenTags.txt");
    const TagChecker checker({ fixture, QStringLiteral("/nonexistent/HTML5Tags.txt") });
    const QStringList errors = checker.loadErrors();
    // Each error names the file and the line. The unreadable path gets the system's reason instead
    // of a line, and a check across all tables names <p> as listed but never defined.
    const QStringList expected = {
        fixture + ":4: unknown attribute type 99",
        fixture + ":5: the attribute \"href\" is given twice for <b>",
        fixture + ":6: <a> is defined twice",
        fixture + ":7: an element line has four columns: NAMES | SETS | INSIDE | ATTRIBUTES",
        fixture + ":8: unknown attribute set \"nosuch\"",
        fixture + ":9: unknown directive \"bogus\"",
        fixture + ":10: a list holds an empty item (write \"\" for the empty value)",
        fixture + ":11: <zz> cannot be extended: it is not defined",
    };
    for (const QString& line : expected)
        EXPECT_TRUE(errors.contains(line)) << line.toStdString() << "\n" << errors.join('\n').toStdString();
    EXPECT_TRUE(errors.contains("/nonexistent/HTML5Tags.txt: cannot be read (No such file or directory)"))
        << errors.join('\n').toStdString();
    EXPECT_TRUE(errors.contains("HTML tag tables: <p> is listed but not defined"));
    // Errors are also written to the log, not only returned.
    EXPECT_TRUE(log.contains(QStringLiteral("unknown attribute type 99")));

    // What was sound is kept.
    EXPECT_EQ(checker.tagNames(), (QStringList { "a", "b" }));
    ASSERT_NE(checker.tag("a"), nullptr);
    EXPECT_EQ(checker.tag("a")->attributes().size(), 2); // href, and the global title
    EXPECT_EQ(checker.tag("b")->containedBy(), QStringList { "a" });
    // <p> was listed but never defined, so it has no definition.
    EXPECT_EQ(checker.tag("p"), nullptr);
}

TEST(TagCheckerTest, BinaryAndMissingFilesGiveAnEmptyVocabulary)
{
    QTemporaryDir dir;
    const QString binary = dir.filePath("HTML5Tags.txt");
    QFile file(binary);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Fourteen bytes, a NUL and control bytes among them, so the file is not text even though it
    // starts like a table line.
    file.write(QByteArray("tagNames: a\0\x01\x02", 14));
    file.close();
    kit::LogCapture log;
    const TagChecker checker({ binary });
    // A file that is not text gives this single error and nothing from it loads.
    EXPECT_EQ(checker.loadErrors(), QStringList { binary + ": is not a text file" });
    EXPECT_TRUE(checker.tagNames().isEmpty());
    EXPECT_EQ(checker.tag("a"), nullptr);
}

namespace {

// Whether an element may stand inside the given ancestors (innermost last), as the
// error checker decides: one of its enclosing names at any depth.
bool nestingAllowed(const TagChecker& checker, const char* element, const QStringList& ancestors)
{
    // An unknown element is never allowed.
    const Tag* tag = checker.tag(QString::fromUtf8(element));
    if (!tag)
        return false;
    // An element with no enclosing names may stand anywhere.
    if (tag->containedBy().isEmpty())
        return true;
    // Any one ancestor at any depth is enough, so the order of the list does not matter: source
    // passes in { body, picture } because picture is among its enclosing names.
    for (const QString& ancestor : ancestors) {
        if (tag->containedBy().contains(ancestor))
            return true;
    }
    return false;
}

} // namespace

TEST(TagCheckerTest, AdditionsKeepEveryGivenRow)
{
    const TagChecker& given = givenHTML5();
    const TagChecker& today = KELHTML5TagChecker::sharedInstance();
    expectSound(today);
    // Attributes whose type or values today's HTML widens: they keep every value they offered.
    const QSet<QString> widened = { "li value", "ol start", "input autocomplete", "form method", "input formmethod",
        "button formmethod", "iframe sandbox" };
    // Every given element must still exist, keeping its enclosing names and its attributes.
    for (const QString& name : given.tagNames()) {
        ASSERT_TRUE(today.tagNames().contains(name)) << name.toStdString();
        const Tag* before = given.tag(name);
        const Tag* after = today.tag(name);
        for (const QString& parent : before->containedBy())
            EXPECT_TRUE(after->containedBy().contains(parent)) << name.toStdString();
        for (const TagAttribute& attribute : before->attributes()) {
            const TagAttribute* now = after->attribute(attribute.name());
            ASSERT_NE(now, nullptr) << name.toStdString() << " " << attribute.name().toStdString();
            // For the widened attributes, and for every dir and contenteditable, the type may
            // change, so only the values are compared. Each given value must stay, unless it is
            // put or delete on an attribute whose name ends in "method".
            if (widened.contains(name + ' ' + attribute.name()) || attribute.name() == QLatin1String("dir")
                || attribute.name() == QLatin1String("contenteditable")) {
                // A form is sent with get, post or dialog only: the given put and delete
                // are withdrawn, so a page that uses them is told.
                const bool method = attribute.name().endsWith(QLatin1String("method"));
                for (const QString& value : attribute.customValues()) {
                    const bool withdrawn = method && (value == QLatin1String("put") || value == QLatin1String("delete"));
                    EXPECT_EQ(now->customValues().contains(value), !withdrawn)
                        << name.toStdString() << " " << value.toStdString();
                }
                continue;
            }
            // Every other attribute keeps its type and its exact value list in order.
            EXPECT_EQ(now->type(), attribute.type()) << name.toStdString() << " " << attribute.name().toStdString();
            EXPECT_EQ(now->customValues(), attribute.customValues()) << attribute.name().toStdString();
        }
    }
    // The given lists stay in front, in their order.
    EXPECT_EQ(today.singleTags().mid(0, given.singleTags().size()), given.singleTags());
    EXPECT_EQ(today.nonStructuralTags().mid(0, given.nonStructuralTags().size()), given.nonStructuralTags());
}

TEST(TagCheckerTest, TodaysMarkupIsAccepted)
{
    const TagChecker& html5 = KELHTML5TagChecker::sharedInstance();
    // Newer elements are defined, and track is a single tag.
    for (const char* element : { "main", "template", "picture", "dialog", "search", "slot", "bdi", "data", "track" })
        EXPECT_TRUE(html5.tagNames().contains(element)) << element;
    EXPECT_TRUE(html5.singleTags().contains("track"));

    const struct {
        const char* element;
        const char* attribute;
        const char* value;
    } accepted[] = {
        { "img", "loading", "lazy" },
        { "img", "srcset", "a.png 1x, b.png 2x" },
        { "img", "sizes", "(max-width: 600px) 100vw, 50vw" },
        { "img", "decoding", "async" },
        { "img", "fetchpriority", "high" },
        { "img", "crossorigin", "" },
        { "iframe", "loading", "lazy" },
        { "iframe", "allowfullscreen", "" },
        { "script", "integrity", "sha384-abc" },
        { "script", "crossorigin", "anonymous" },
        { "script", "type", "module" },
        { "script", "nomodule", "" },
        { "link", "as", "font" },
        { "link", "integrity", "sha256-x" },
        { "link", "referrerpolicy", "no-referrer" },
        { "input", "inputmode", "numeric" },
        { "input", "enterkeyhint", "send" },
        { "input", "autocomplete", "current-password" },
        { "input", "autocomplete", "section-blue shipping street-address" },
        { "input", "minlength", "3" },
        { "select", "required", "" },
        { "div", "dir", "auto" },
        { "bdi", "dir", "auto" },
        { "div", "contenteditable", "plaintext-only" },
        { "div", "popover", "" },
        { "div", "inert", "" },
        { "div", "hidden", "until-found" },
        { "span", "translate", "no" },
        { "div", "itemscope", "" },
        { "div", "itemprop", "name" },
        { "div", "slot", "header" },
        { "button", "popovertarget", "menu" },
        { "button", "popovertargetaction", "toggle" },
        { "button", "commandfor", "dlg" },
        { "form", "method", "dialog" },
        { "dialog", "open", "" },
        { "dialog", "closedby", "any" },
        { "details", "name", "faq" },
        { "template", "shadowrootmode", "open" },
        { "track", "kind", "captions" },
        { "source", "srcset", "a.webp" },
        { "video", "playsinline", "" },
        { "video", "muted", "" },
        { "ol", "start", "-3" },
        { "li", "value", "-1" },
        { "p", "onpointerdown", "go()" },
        { "p", "onwheel", "go()" },
        { "p", "autofocus", "" },
        { "button", "autofocus", "" },
        { "body", "onunhandledrejection", "log()" },
        { "a", "download", "" },
        { "a", "referrerpolicy", "origin" },
        { "meta", "property", "og:title" },
        { "input", "capture", "environment" },
        { "svg", "viewbox", "0 0 24 24" },
        { "svg", "fill", "none" },
        { "path", "d", "M0 0L10 10" },
        { "path", "stroke-width", "2" },
        { "lineargradient", "gradientunits", "userSpaceOnUse" },
        { "use", "xlink:href", "#icon" },
        { "a", "transform", "scale(2)" },
        { "math", "display", "block" },
        { "mfrac", "linethickness", "0" },
    };
    // Each value must pass with an empty message; the list also covers SVG and MathML elements,
    // such as path d and mfrac linethickness.
    for (const auto& c : accepted)
        EXPECT_EQ(check(html5, c.element, c.attribute, c.value), QString())
            << c.element << " " << c.attribute << "=" << c.value;

    // Values outside today's lists are still caught.
    EXPECT_EQ(check(html5, "img", "loading", "soon"),
        QStringLiteral("The value of the \"loading\" attribute must be \"eager\" or \"lazy\". "));
    EXPECT_EQ(check(html5, "div", "dir", "up"),
        QStringLiteral("The value of the \"dir\" attribute must be \"ltr\", \"rtl\", or \"auto\". "));

    // Nesting is checked the way the error checker does it, through nestingAllowed above.
    EXPECT_TRUE(nestingAllowed(html5, "source", { "body", "picture" }));
    EXPECT_TRUE(nestingAllowed(html5, "track", { "body", "video" }));
    EXPECT_FALSE(nestingAllowed(html5, "track", { "body", "div" }));
    EXPECT_TRUE(nestingAllowed(html5, "tr", { "body", "template" }));
    EXPECT_TRUE(nestingAllowed(html5, "td", { "body", "template" }));
    EXPECT_TRUE(nestingAllowed(html5, "li", { "body", "template" }));
    EXPECT_TRUE(nestingAllowed(html5, "style", { "body", "my-card", "template" }));
    EXPECT_TRUE(nestingAllowed(html5, "link", { "html", "body", "div" }));
    // title is refused with only html and body around it, but accepted when svg is among its
    // ancestors.
    EXPECT_FALSE(nestingAllowed(html5, "title", { "html", "body" }));
    EXPECT_TRUE(nestingAllowed(html5, "title", { "body", "svg" }));
    EXPECT_TRUE(nestingAllowed(html5, "style", { "body", "svg" }));
    EXPECT_TRUE(nestingAllowed(html5, "circle", { "body", "svg", "g" }));
    EXPECT_FALSE(nestingAllowed(html5, "circle", { "body", "div" }));
    EXPECT_TRUE(nestingAllowed(html5, "mi", { "p", "math", "mrow" }));
    // svg is listed among the non-structural tags.
    EXPECT_TRUE(html5.nonStructuralTags().contains("svg"));
}
