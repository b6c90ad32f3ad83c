// Where a component goes in a page and what it takes of it, over random selections and
// points of real pages and a page of every element of the HTML5 and HTML 4 tables (list
// items with and without end tags, PHP islands), for every shipped component started
// as its window starts it. Judged by a conforming HTML5 parser (gumbo) and the content
// model of the program's HTML5 table, not by the code's own reading of the page.

#include "ComponentUITestSupport.h"
#include "KelpPaths.h"
#include "componentui/KELVariableController.h"
#include "components/KELComponentCodeGenerator.h"
#include "components/KELComponentDefinition.h"
#include "components/KELComponentManager.h"
#include "components/KELComponentSelection.h"
#include "html/KELHTML4TagChecker.h"
#include "html/KELHTML5TagChecker.h"
#include "kit/UserDefaults.h"
#include "support/DefaultsKeys.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gumbo.h>

namespace {

QString fixtureText(const QString& name)
{
    QFile file(QStringLiteral(KELP_TEST_FIXTURES "/") + name);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// A page of every element of both tables where it may stand, list items and cells with
// their end tags and without, a PHP island in text and one in a tag.
QString pageOfEveryElement()
{
    const TagChecker& html5 = KELHTML5TagChecker::sharedInstance();
    QSet<QString> names;
    for (const QString& n : html5.tagNames())
        names.insert(n);
    for (const QString& n : KELHTML4TagChecker::sharedInstance().tagNames())
        names.insert(n);
    static const QSet<QString> elsewhere { QStringLiteral("html"), QStringLiteral("head"), QStringLiteral("body"), QStringLiteral("title"),
        QStringLiteral("meta"), QStringLiteral("link"), QStringLiteral("base"), QStringLiteral("style"), QStringLiteral("script"),
        QStringLiteral("frame"), QStringLiteral("frameset"), QStringLiteral("noframes"), QStringLiteral("isindex"), QStringLiteral("plaintext"),
        QStringLiteral("textarea"), QStringLiteral("xmp"), QStringLiteral("template"), QStringLiteral("noscript"), QStringLiteral("iframe"),
        QStringLiteral("select"), QStringLiteral("option"), QStringLiteral("optgroup"), QStringLiteral("datalist"), QStringLiteral("svg"),
        QStringLiteral("math"), QStringLiteral("object"), QStringLiteral("applet"), QStringLiteral("audio"), QStringLiteral("video"),
        QStringLiteral("canvas"), QStringLiteral("map"), QStringLiteral("picture"), QStringLiteral("ruby"), QStringLiteral("button"),
        QStringLiteral("label"), QStringLiteral("a"), QStringLiteral("form"), QStringLiteral("dialog"), QStringLiteral("details"),
        QStringLiteral("table"), QStringLiteral("hgroup") };
    QString body;
    QStringList sorted(names.begin(), names.end());
    std::sort(sorted.begin(), sorted.end());
    int n = 0;
    for (const QString& name : std::as_const(sorted)) {
        const Tag* tag = html5.tag(name) ? html5.tag(name) : KELHTML4TagChecker::sharedInstance().tag(name);
        if (elsewhere.contains(name) || !tag || !tag->containedBy().isEmpty() || html5.singleTags().contains(name) || name.contains(u'-'))
            continue;
        if (html5.phrasingElements().contains(name) || !html5.tag(name))
            body += QStringLiteral("<p>Words %1 <%2>inside %2</%2> after %1.</p>\n").arg(++n).arg(name);
        else
            body += QStringLiteral("<%1>Block %2 of %1 <b>bold %2</b> tail.</%1>\n").arg(name).arg(++n);
    }
    body += QStringLiteral("<ul>\n<li>One item</li>\n<li>Two <i>items</i></li>\n</ul>\n<ol>\n<li>Left open one\n<li>Left open <em>two</em>\n</ol>\n"
                           "<dl><dt>Term<dd>Meaning<dt>Other</dt><dd>Its <b>sense</b></dd></dl>\n"
                           "<table><tr><td>Cell one<td>Cell two</tr><tr><th>Head</th><td>Last <a href=\"c.html\">cell</a></td></tr></table>\n"
                           "<p>A <a href=\"guide.html\">the long guide</a> link and <b>bold words</b> and more.</p>\n"
                           "<p class=\"<?php echo $class; ?>\">PHP <?php echo $name; ?> island <?php if ($x) { ?><b>shown</b><?php } ?> end.</p>\n"
                           "<h1>A heading of words</h1>\n<div><p>Para in div<p>Second para left open</div>\n"
                           "<select><option>One<option>Two</select> <label>Label <input name=\"x\"></label>\n");
    return QStringLiteral("<!DOCTYPE html>\n<html>\n<head>\n<title>Every element</title>\n</head>\n<body>\n") + body
        + QStringLiteral("</body>\n</html>\n");
}

// --- The parser's judgement

struct Parsed {
    // What the parser had to mend, by kind and element ("closed early: b").
    QMap<QString, int> repaired;
    // "parent>child" for each element standing where the table's content model forbids it.
    QMap<QString, int> misplaced;
};

bool forbidden(const QStringList& ancestors, const QString& name)
{
    const TagChecker& t = KELHTML5TagChecker::sharedInstance();
    if (!t.tag(name))
        return false;
    for (const QString& a : ancestors) {
        if (const QSet<QString>* refused = t.refusedWithin(a); refused && refused->contains(name))
            return true;
    }
    qsizetype k = ancestors.size() - 1;
    while (k >= 0 && (t.isTransparent(ancestors.at(k)) || (t.phrasingElements().contains(ancestors.at(k)) && !t.heldOnly(ancestors.at(k)))))
        --k;
    if (k >= 0) {
        if (const QSet<QString>* held = t.heldOnly(ancestors.at(k)); held && !held->contains(name))
            return true;
    }
    const QStringList& parents = t.tag(name)->containedBy();
    return !parents.isEmpty() && !parents.contains(QLatin1String("head"))
        && !parents.contains(ancestors.isEmpty() ? QStringLiteral("body") : ancestors.last());
}

QString nameOf(const GumboElement& e)
{
    return e.tag == GUMBO_TAG_UNKNOWN ? QString::fromUtf8(e.original_tag.data, int(e.original_tag.length)).mid(1).section(u' ', 0, 0).section(u'>', 0, 0).toLower()
                                      : QString::fromUtf8(gumbo_normalized_tagname(e.tag));
}

// The mends of the parser: an element it made, moved, cloned or closed before its end tag
// (one whose end tag HTML lets an author leave out is no mend).
void noteRepairs(const GumboNode* node, const QString& name, Parsed& parsed)
{
    const unsigned flags = node->parse_flags;
    static const QSet<QString> implied { QStringLiteral("html"), QStringLiteral("head"), QStringLiteral("body"), QStringLiteral("tbody") };
    if ((flags & GUMBO_INSERTION_BY_PARSER) && !implied.contains(name) && !(flags & GUMBO_INSERTION_IMPLIED))
        ++parsed.repaired[QStringLiteral("made: ") + name];
    if (flags & GUMBO_INSERTION_CONVERTED_FROM_END_TAG)
        ++parsed.repaired[QStringLiteral("made from an end tag: ") + name];
    if (flags & (GUMBO_INSERTION_RECONSTRUCTED_FORMATTING_ELEMENT | GUMBO_INSERTION_ADOPTION_AGENCY_CLONED | GUMBO_INSERTION_ADOPTION_AGENCY_MOVED))
        ++parsed.repaired[QStringLiteral("moved or cloned: ") + name];
    if (flags & GUMBO_INSERTION_FOSTER_PARENTED)
        ++parsed.repaired[QStringLiteral("put before its table: ") + name];
    if ((flags & GUMBO_INSERTION_IMPLICIT_END_TAG) && node->type == GUMBO_NODE_ELEMENT && node->v.element.original_tag.length > 0
        && !KELHTML5TagChecker::sharedInstance().impliedEndStartTags(name) && !KELHTML5TagChecker::sharedInstance().singleTags().contains(name))
        ++parsed.repaired[QStringLiteral("closed early: ") + name];
}

void walk(const GumboNode* node, QStringList& ancestors, Parsed& parsed)
{
    if (node->type == GUMBO_NODE_TEXT && (node->parse_flags & GUMBO_INSERTION_FOSTER_PARENTED))
        ++parsed.repaired[QStringLiteral("text put before its table")];
    if (node->type != GUMBO_NODE_ELEMENT)
        return;
    const GumboElement& e = node->v.element;
    const QString name = nameOf(e);
    noteRepairs(node, name, parsed);
    const bool inBody = !ancestors.isEmpty() || name == QLatin1String("body");
    if (inBody && name != QLatin1String("body") && forbidden(ancestors.mid(1), name))
        ++parsed.misplaced[(ancestors.size() > 1 ? ancestors.last() : QStringLiteral("body")) + u'>' + name];
    if (inBody)
        ancestors.append(name);
    for (unsigned i = 0; i < e.children.length; ++i)
        walk(static_cast<const GumboNode*>(e.children.data[i]), ancestors, parsed);
    if (inBody)
        ancestors.removeLast();
}

Parsed parse(const QString& page)
{
    const QByteArray bytes = page.toUtf8();
    GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, bytes.constData(), size_t(bytes.size()));
    Parsed parsed;
    QStringList ancestors;
    walk(output->root, ancestors, parsed);
    gumbo_destroy_output(&kGumboDefaultOptions, output);
    return parsed;
}

// The text of markup, its tags, comments and PHP left out, as the pieces of text between
// them, without blanks (the insert indents its lines). A stretch cut off by `from` or
// `to` is read from where the cut leaves it.
QStringList textPieces(const QString& html)
{
    static const QRegularExpression markup(QStringLiteral("<\\?.*?\\?>|<!--.*?-->|<[^>]*>"), QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    static const QRegularExpression phpAndComments(QStringLiteral("<\\?.*?\\?>|<!--.*?-->|<!\\[CDATA\\[.*?\\]\\]>"), QRegularExpression::DotMatchesEverythingOption);
    QString text = html;
    // Half a tag, comment or PHP block at either end is no text.
    for (const auto& [opener, closer] : { std::pair { QStringLiteral("<?"), QStringLiteral("?>") }, std::pair { QStringLiteral("<!--"), QStringLiteral("-->") },
             std::pair { QStringLiteral("<![CDATA["), QStringLiteral("]]>") } }) {
        if (const qsizetype open = text.lastIndexOf(opener); open >= 0 && text.indexOf(closer, open) < 0)
            text.truncate(open);
        if (const qsizetype close = text.indexOf(closer); close >= 0 && (text.indexOf(opener) < 0 || text.indexOf(opener) > close))
            text.remove(0, close + closer.size());
    }
    text.remove(phpAndComments);
    for (qsizetype open = text.lastIndexOf(u'<'); open >= 0 && text.indexOf(u'>', open) < 0; open = text.lastIndexOf(u'<'))
        text.truncate(open);
    const qsizetype close = text.indexOf(u'>');
    if (close >= 0 && (text.indexOf(u'<') < 0 || text.indexOf(u'<') > close))
        text.remove(0, close + 1);
    QStringList pieces;
    for (const QString& piece : text.split(markup))
        if (const QString compact = QString(piece).remove(blanks); !compact.isEmpty())
            pieces.append(compact);
    return pieces;
}

// Whether every piece of text of `pieces` stands in `text` (compacted likewise), each
// where no earlier piece stands: what the insert took whole of elements the selection
// cut may have moved with it, so the order is not asked for.
bool holdsAll(const QString& text, const QStringList& pieces, QString* missing)
{
    QString whole = textPieces(text).join(QString());
    for (const QString& piece : std::as_const(pieces)) {
        const qsizetype at = whole.indexOf(piece);
        if (at < 0) {
            *missing = piece;
            return false;
        }
        whole.replace(at, piece.size(), QString(piece.size(), QChar(0x1)));
    }
    return true;
}

// Whether `part` is `whole` with at most two stretches put in (the head's links, the body's part).
bool isWithTwoInsertions(const QString& whole, const QString& part)
{
    qsizetype p = 0;
    while (p < part.size() && p < whole.size() && part.at(p) == whole.at(p))
        ++p;
    qsizetype q = 0;
    while (q < part.size() - p && q < whole.size() - p && part.at(part.size() - 1 - q) == whole.at(whole.size() - 1 - q))
        ++q;
    const QStringView middle = QStringView(part).mid(p, part.size() - p - q);
    return middle.isEmpty() || QStringView(whole).mid(p, whole.size() - p - q).indexOf(middle) >= 0;
}

class ComponentPlacementTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kit::UserDefaults::standard().resetForTesting();
        kit::UserDefaults::standard().registerDefaults({ { KELShowHTML5Completions, true } });
    }
};

} // namespace

// Every shipped component × random selections and points: the page outside the
// selection is kept (exactly, for a component that does not take the selection; its
// words, for one that does), the parser repairs nothing the page did not already need,
// and nothing stands where the table's content model forbids it that did not already.
TEST_F(ComponentPlacementTest, EveryComponentAtAnySelectionKeepsThePageAndItsNesting)
{
    const KELComponentManager manager({ KELComponentManager::componentsDirectory() });
    ASSERT_GE(manager.components().size(), 12);
    const QList<std::pair<QString, QString>> pages = { { QStringLiteral("every element"), pageOfEveryElement() },
        { QStringLiteral("syntax/page.html"), fixtureText(QStringLiteral("syntax/page.html")) },
        { QStringLiteral("syntax/outline-mixed.html"), fixtureText(QStringLiteral("syntax/outline-mixed.html")) },
        { QStringLiteral("syntax/theme-header.php"), fixtureText(QStringLiteral("syntax/theme-header.php")) } };
    const quint32 seed = 20261217;
    QRandomGenerator random(seed);
    QStringList failures;
    QMap<QString, int> kinds;
    int cases = 0;
    for (const auto& component : manager.components()) {
        const QString name = component->name().value_or(component->path());
        std::shared_ptr<KELComponentDefinition> definition = KELComponentDefinition::definitionWithComponent(component);
        ASSERT_TRUE(definition && definition->variableGroup()) << name.toStdString();
        for (int round = 0; round < 60; ++round) {
            const auto& [pageName, page] = pages.at(round % pages.size());
            ASSERT_FALSE(page.isEmpty()) << pageName.toStdString();
            const std::optional<kit::Range> body = KELComponentCodeGenerator::findRangeOfTagContents(QStringLiteral("body"), page);
            const kit::Range within = body.value_or(kit::Range(0, page.size()));
            const qsizetype start = within.location + random.bounded(int(within.length));
            const bool point = random.bounded(3) == 0;
            const qsizetype length = point ? 0 : 1 + random.bounded(int(std::min<qsizetype>(within.end() - start, 160)));
            const kit::Range selection(start, length);
            // As the window starts: its fields from the selection taken, for a component that takes it.
            const kit::Range taken = KELComponentSelection::selectionTaken(page, selection, within, true, definition->bodyElementNames());
            const QString started = definition->usesSelection() && length > 0 && taken.length > 0 ? page.mid(taken.location, taken.length) : QString();
            KELVariableControllerPtr root = KELVariableController::rootControllerWithVariable(*definition->variableGroup(), false,
                { { QStringLiteral("SELECTION"), started.trimmed().isEmpty() ? QString() : started } });
            ASSERT_TRUE(root);
            KELComponentCodeGenerator generator(root, definition);
            generator.setFieldsStartedFrom(started.trimmed().isEmpty() ? QString() : started);
            QTemporaryDir site;
            QString result = page;
            generator.generateCodeWithHtmlTemplate(result, site.filePath(QStringLiteral("page.html")),
                KELComponentCodeGeneratorResourcePaths(site.filePath(QStringLiteral("KelpComponents"))), KELInsertType::Insert, nullptr, selection);
            ++cases;
            const QString outside = page.left(start) + page.mid(start + length);
            QStringList wrong;
            // Replaced, or kept with the insert beside it.
            if (!definition->usesSelection() && !isWithTwoInsertions(result, outside) && !isWithTwoInsertions(result, page))
                wrong << QStringLiteral("changed the page outside the selection");
            // What a component that takes the selection takes whole (the elements it half
            // holds) may go along with it: the text before it and after it each stay in order.
            // A tag or a character reference cut by the selection goes with it whole.
            qsizetype from = start;
            qsizetype to = start + length;
            static const QRegularExpression tags(QStringLiteral("<\\?.*?\\?>|<!--.*?-->|<[A-Za-z/!](?:\"[^\"]*\"|'[^']*'|<\\?.*?\\?>|[^'\">])*>"),
                QRegularExpression::DotMatchesEverythingOption);
            for (auto it = tags.globalMatch(page); it.hasNext();) {
                const QRegularExpressionMatch tag = it.next();
                if (tag.capturedStart() < from && from < tag.capturedEnd())
                    from = tag.capturedStart();
                if (tag.capturedStart() < to && to < tag.capturedEnd())
                    to = tag.capturedEnd();
            }
            static const QRegularExpression referenceStart(QStringLiteral("&[#\\w]{0,31}$"));
            static const QRegularExpression referenceEnd(QStringLiteral("^[#\\w]{0,31};"));
            for (qsizetype* cut : { &from, &to }) {
                const QRegularExpressionMatch before = referenceStart.match(page.left(*cut).right(33));
                const QRegularExpressionMatch after = referenceEnd.match(page.mid(*cut, 33));
                if (before.hasMatch() && after.hasMatch()) {
                    if (cut == &from)
                        *cut -= before.capturedLength();
                    else
                        *cut += after.capturedLength();
                }
            }
            QString missing;
            if (definition->usesSelection() && !holdsAll(result, textPieces(page.left(from)) + textPieces(page.mid(to)), &missing))
                wrong << QStringLiteral("lost text outside the selection (%1)").arg(missing);
            const Parsed before = parse(page);
            const Parsed after = parse(result);
            for (auto it = after.repaired.cbegin(); it != after.repaired.cend(); ++it) {
                if (it.value() > before.repaired.value(it.key()))
                    wrong << QStringLiteral("the parser mended (%1)").arg(it.key());
            }
            for (auto it = after.misplaced.cbegin(); it != after.misplaced.cend(); ++it) {
                if (it.value() > before.misplaced.value(it.key()))
                    wrong << QStringLiteral("%1 where the content model forbids it").arg(it.key());
            }
            for (const QString& fault : std::as_const(wrong))
                ++kinds[name + QStringLiteral(": ") + fault.section(QStringLiteral(" ("), 0, 0)];
            if (!wrong.isEmpty()) {
                failures << QStringLiteral("%1 in %2 at %3+%4 (\"%5\"): %6\n    around: %7")
                                .arg(name, pageName)
                                .arg(start)
                                .arg(length)
                                .arg(page.mid(start, std::min<qsizetype>(length, 60)).replace(u'\n', u' '), wrong.join(QStringLiteral("; ")),
                                    result.mid(std::max<qsizetype>(0, start - 120), 420).replace(u'\n', u' '));
            }
            root->controllerWillClose();
        }
    }
    EXPECT_GE(cases, 12 * 60);
    QStringList summary;
    for (auto it = kinds.cbegin(); it != kinds.cend(); ++it)
        summary << QStringLiteral("%1 × %2").arg(it.value()).arg(it.key());
    EXPECT_TRUE(failures.isEmpty()) << failures.size() << " of " << cases << " cases (seed " << seed << "):\n"
                                    << summary.join(QLatin1Char('\n')).toStdString() << "\nThe first:\n"
                                    << failures.mid(0, 25).join(QLatin1Char('\n')).toStdString();
}
