// The folds a page offers follow its elements, held against a plain model of the
// page's element tree (a stack over the tags of a page coloured from scratch): only
// elements that take a closing tag are offered, and a fold ends at the element's own
// closing tag, or where its parent ends when that tag is left out. The same from any
// stretch of the page the gutter asks about, when a fold is completed on a click,
// and after edits, where the outline kept up to date equals a fresh one.

#include "ColoringTestSupport.h"

#include "editor/KELTextView.h"
#include "editor/KELTokenParser.h"
#include "html/KELHTML5TagChecker.h"
#include "kit/UserDefaults.h"
#include "kit/text/ScrollView.h"
#include "kit/text/TextStorage.h"
#include "support/PreferenceController2.h"
#include "syntax/DocumentColoringManager.h"
#include "syntax/KELHTMLViewColoringManager.h"
#include "syntax/KELDocumentStructure.h"
#include "syntax/KELDocumentStructureHTMLElementItem.h"
#include "syntax/KELDocumentStructureSegment.h"

#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <map>
#include <set>

using kit::Range;
using namespace syntaxtest;

namespace {

// One element of the model: where its tag is, where a fold of it would begin, and
// where it ends (the closing tag that ends it, or the end of the page).
struct Element
{
    QString name;
    qsizetype contents = 0;
    qsizetype end = 0;
};

bool takesClosingTag(const QString& name)
{
    return !KELHTML5TagChecker::sharedInstance().singleTags().contains(name);
}

const KELDocumentStructureHTMLElementItem* elementOf(const KELDocumentStructureItem* item)
{
    return item && item->typeName() == QLatin1String("HTML")
        ? documentStructureItemCast<const KELDocumentStructureHTMLElementItem>(item)
        : nullptr;
}

// The page's elements by the location of their tags: each closing tag ends the
// nearest open element of its name and every element opened after it; a closing tag
// with no open element of its name ends nothing.
std::map<qsizetype, Element> elementTree(KELDocumentStructure& structure, qsizetype textLength)
{
    std::map<qsizetype, Element> elements;
    std::vector<qsizetype> open;
    for (qsizetype i = 0; i < structure.allItems().size(); ++i) {
        const auto* element = elementOf(structure.allItems().item(i));
        if (!element)
            continue;
        const qsizetype at = structure.absoluteLocationOfItemAtIndex(i);
        if (element->closesSegment()) {
            auto k = open.size();
            while (k > 0 && elements[open[k - 1]].name != element->elementName())
                --k;
            if (k > 0) {
                for (auto e = k - 1; e < open.size(); ++e)
                    elements[open[e]].end = at;
                open.resize(k - 1);
            }
        }
        if (element->opensSegment()) {
            elements[at] = Element { element->elementName(), at + element->preFoldLength(), textLength };
            open.push_back(at);
        }
    }
    return elements;
}

QString describe(const QString& text, qsizetype at, qsizetype end)
{
    return QStringLiteral("the fold of %1 (at %2) ending at %3: %4")
        .arg(text.mid(at, 40).simplified())
        .arg(at)
        .arg(end)
        .arg(text.mid(end, 30).simplified());
}

// The stretches a gutter asks about: from the top, from places in the page, and from
// just before and after tags, a line or a screen or more long.
QList<Range> stretches(const QString& text, QRandomGenerator& random, int count)
{
    QList<Range> out { Range(0, std::min<qsizetype>(text.size(), 3000)), Range(0, text.size()) };
    const qsizetype lengths[] = { 1, 120, 2500, 9000 };
    for (int i = 0; i < count; ++i) {
        qsizetype start = random.bounded(text.size());
        if (i % 2 == 0) {
            const qsizetype tag = text.indexOf(QLatin1Char('<'), start);
            if (tag >= 0)
                start = std::max<qsizetype>(0, tag - random.bounded(3));
        }
        const qsizetype length = std::min<qsizetype>(lengths[i % 4], text.size() - start);
        out.append(Range(start, length));
    }
    return out;
}

// Checks every fold offered for each stretch against the model, and that every
// element of a stretch long enough to fold is offered. Forcing a fold's completion
// (as a click on it does) may not take it past where the model ends it.
void checkFolds(const QString& what, const QString& text, KELDocumentStructure& structure, QRandomGenerator& random,
    int stretchCount)
{
    const std::map<qsizetype, Element> elements = elementTree(structure, text.size());
    for (const Range& range : stretches(text, random, stretchCount)) {
        const std::string where = QStringLiteral("%1, stretch (%2, %3)").arg(what).arg(range.location).arg(range.length).toStdString();
        std::set<qsizetype> offered;
        for (const KELDocumentStructureSegmentRef& segment : structure.structureSegmentsInText(text, range, false)) {
            const qsizetype index = structure.indexOfItem(segment->openItem().get());
            const auto* element = elementOf(segment->openItem().get());
            if (!element || index < 0)
                continue;
            const qsizetype at = structure.absoluteLocationOfItemAtIndex(index);
            offered.insert(at);
            ASSERT_TRUE(takesClosingTag(element->elementName()))
                << where << ": a fold offered on <" << element->elementName().toStdString() << "> at " << at;
            const auto found = elements.find(at);
            ASSERT_NE(found, elements.end()) << where << ": no element at " << at;
            const Element& model = found->second;
            EXPECT_EQ(segment->contentsLocation(), model.contents) << where;
            const Range known = segment->knownContentsRange();
            if (known.location != kit::NotFound) {
                EXPECT_EQ(known.end(), model.end) << where << ": " << describe(text, at, known.end()).toStdString();
            }
            const Range completed = segment->contentsRange();
            EXPECT_EQ(completed.location, model.contents) << where;
            EXPECT_EQ(completed.end(), model.end) << where << ": " << describe(text, at, completed.end()).toStdString();
            EXPECT_GE(model.end - model.contents, 80) << where << ": " << describe(text, at, model.end).toStdString();
        }
        for (const auto& [at, model] : elements) {
            if (at < range.location || at >= range.end() || !takesClosingTag(model.name)
                || model.end - model.contents < 80)
                continue;
            EXPECT_TRUE(offered.count(at)) << where << ": not offered: " << describe(text, at, model.end).toStdString();
        }
    }
    // Each element's own fold, as a click on its triangle completes it.
    std::vector<qsizetype> indexes;
    for (qsizetype i = 0; i < structure.allItems().size(); ++i)
        if (const auto* element = elementOf(structure.allItems().item(i));
            element && element->opensSegment() && takesClosingTag(element->elementName()))
            indexes.push_back(i);
    for (size_t n = 0; n < std::min<size_t>(indexes.size(), 150); ++n) {
        const qsizetype i = indexes.size() <= 150 ? indexes[n] : indexes[random.bounded(quint32(indexes.size()))];
        const qsizetype at = structure.absoluteLocationOfItemAtIndex(i);
        const KELDocumentStructureSegmentRef segment = structure.structureSegmentForOpenItem(structure.allItems().at(i));
        ASSERT_TRUE(segment) << what.toStdString() << ": no segment for the element at " << at;
        EXPECT_EQ(segment->contentsRange().end(), elements.at(at).end)
            << what.toStdString() << ": " << describe(text, at, segment->contentsRange().end()).toStdString();
    }
}

// Pages made of what real pages have: a head of metas and links, nested blocks,
// lists and paragraphs whose closing tags are left out, void elements, closing tags
// that close nothing or close across others, capitals, comments, scripts and styles.
class PageMaker
{
public:
    explicit PageMaker(quint32 seed)
        : m_random(seed)
    {
    }
    QString page()
    {
        m_text = QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n");
        for (int i = m_random.bounded(2, 7); i > 0; --i)
            m_text += pick({ QStringLiteral("  <meta charset=\"utf-8\">\n"),
                QStringLiteral("  <meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\" />\n"),
                QStringLiteral("  <link rel=\"stylesheet\" href=\"../_static/theme.css\" type=\"text/css\">\n"),
                QStringLiteral("  <title>A page of the reference</title>\n"),
                QStringLiteral("  <style>\n    body { margin: 0; }\n    .note { color: #336699; }\n  </style>\n"),
                QStringLiteral("  <script src=\"../_static/doctools.js\"></script>\n") });
        m_text += QStringLiteral("</head>\n<body>\n");
        for (int i = m_random.bounded(3, 8); i > 0; --i)
            block(0);
        if (m_random.bounded(2))
            m_text += QStringLiteral("</body>\n");
        m_text += QStringLiteral("</html>\n");
        return m_text;
    }

private:
    QString pick(std::initializer_list<QString> choices)
    {
        return *(choices.begin() + m_random.bounded(int(choices.size())));
    }
    void words()
    {
        static const char* const all[] = { "the", "page", "returns", "a", "file", "descriptor", "of", "process",
            "environment", "variables", "mode", "name", "path" };
        for (int i = m_random.bounded(3, 30); i > 0; --i) {
            m_text += QString::fromLatin1(all[m_random.bounded(int(std::size(all)))]);
            m_text += m_random.bounded(9) == 0 ? QStringLiteral("\n") : QStringLiteral(" ");
        }
    }
    void inline_()
    {
        switch (m_random.bounded(10)) {
        case 0:
            m_text += QStringLiteral("<br>");
            break;
        case 1:
            m_text += QStringLiteral("<img src=\"py.svg\" alt=\"Logo\"/>");
            break;
        case 2:
            m_text += QStringLiteral("<input type=\"text\" name=\"q\">");
            break;
        case 3:
            m_text += QStringLiteral("<a href=\"io.html\">next</a>");
            break;
        case 4:
            m_text += QStringLiteral("</b>"); // closes nothing
            break;
        case 5:
            m_text += QStringLiteral("<b><i>bold and</b> italic</i>"); // crosses
            break;
        case 6:
            m_text += QStringLiteral("<!-- a remark -->");
            break;
        case 7:
            m_text += QStringLiteral("<SPAN class=\"pre\">");
            words();
            m_text += QStringLiteral("</span>");
            break;
        default:
            m_text += QStringLiteral("<code>");
            words();
            m_text += QStringLiteral("</code>");
        }
        words();
    }
    void block(int depth)
    {
        const int kind = depth >= 5 ? 9 : m_random.bounded(10);
        switch (kind) {
        case 0:
        case 1:
            m_text += QStringLiteral("<div class=\"section\">\n");
            for (int i = m_random.bounded(1, 4); i > 0; --i)
                block(depth + 1);
            m_text += QStringLiteral("</div>\n");
            break;
        case 2:
            m_text += QStringLiteral("<section id=\"s%1\">\n<h2>Title</h2>\n").arg(m_text.size());
            for (int i = m_random.bounded(1, 4); i > 0; --i)
                block(depth + 1);
            if (m_random.bounded(3))
                m_text += QStringLiteral("</section>\n");
            break;
        case 3:
            m_text += QStringLiteral("<ul>\n");
            for (int i = m_random.bounded(1, 5); i > 0; --i) {
                m_text += QStringLiteral("<li>");
                inline_();
                if (m_random.bounded(3) == 0)
                    block(depth + 1);
                if (m_random.bounded(2))
                    m_text += QStringLiteral("</li>");
                m_text += QLatin1Char('\n');
            }
            m_text += QStringLiteral("</ul>\n");
            break;
        case 4:
            m_text += QStringLiteral("<table>\n<tr><td>");
            inline_();
            m_text += QStringLiteral("<td>");
            inline_();
            m_text += QStringLiteral("</tr>\n</table>\n");
            break;
        case 5:
            m_text += QStringLiteral("<form action=\"../search.html\" method=\"get\">\n  <input type=\"text\" name=\"q\" />\n  "
                                     "<input type=\"submit\" value=\"Go\"/>\n");
            words();
            m_text += QStringLiteral("</form>\n");
            break;
        case 6:
            m_text += QStringLiteral("<script>\nfunction show(x) {\n  if (x) { return x / 2; }\n  return 0;\n}\n</script>\n");
            break;
        case 7:
            m_text += QStringLiteral("<DIV>\n");
            block(depth + 1);
            m_text += m_random.bounded(2) ? QStringLiteral("</div>\n") : QStringLiteral("</span>\n");
            break;
        default:
            m_text += QStringLiteral("<p>");
            inline_();
            inline_();
            if (m_random.bounded(2))
                m_text += QStringLiteral("</p>");
            m_text += QStringLiteral("\n<hr>\n");
        }
    }

    QRandomGenerator m_random;
    QString m_text;
};

QString fileText(const QString& path)
{
    QFile f(QStringLiteral(KELP_TEST_FIXTURES "/") + path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

struct FreshOutline
{
    explicit FreshOutline(const QString& text)
        : html(shippedType(QStringLiteral("HTML")))
        , storage(text)
        , structure(&storage, [this] { return html; })
    {
        colorAll(html, &storage, &structure);
    }
    SyntaxType* html;
    kit::TextStorage storage;
    KELDocumentStructure structure;
};

// A text view in a scroll view, shown.
struct ShownView
{
    explicit ShownView(QSize size = QSize(400, 300))
    {
        scroll.setDocumentView(view);
        scroll.resize(size);
        scroll.show();
    }
    /// Shows the text, with none of the attributes the last text left: the colouring
    /// starts from nothing, as for a page just opened.
    kit::TextStorage* setFreshText(const QString& text)
    {
        view->setString(text);
        kit::TextStorage* storage = view->textStorage();
        for (const QString& key : storage->attributeKeys())
            storage->removeAttribute(key, Range(0, storage->length()));
        return storage;
    }
    kit::ScrollView scroll;
    KELTextView* view = new KELTextView; // the scroll view owns it
};

} // namespace

TEST(FoldSuggestionTest, VoidElementsAreNeverFoldsOfTheirOwn)
{
    for (const char* name : { "meta", "link", "input", "br", "img", "hr", "area", "base", "col", "source", "wbr" })
        EXPECT_FALSE(takesClosingTag(QString::fromLatin1(name))) << name;
}

// A page the fold tests read, with what to call it in a failure.
struct NamedPage
{
    QString what;
    QString text;
};

// Real pages, trimmed, and pages made at random: every stretch offers exactly the
// folds of the element tree.
TEST(FoldSuggestionTest, FoldsFollowTheElementTreeFromEveryStretch)
{
    QList<NamedPage> pages {
        { QStringLiteral("python-os.html"), fixture(QStringLiteral("python-os.html")) },
        { QStringLiteral("oniguruma-home.html"), fixture(QStringLiteral("oniguruma-home.html")) },
        { QStringLiteral("page.html"), fixture(QStringLiteral("page.html")) },
        { QStringLiteral("node-synopsis.html"), fileText(QStringLiteral("checker/node-synopsis.html")) },
        { QStringLiteral("fpc-faq.html"), fileText(QStringLiteral("checker/fpc-faq.html")) },
    };
    for (quint32 seed = 1; seed <= 12; ++seed)
        pages.append({ QStringLiteral("random page %1").arg(seed), PageMaker(seed).page() });
    for (const NamedPage& page : pages) {
        ASSERT_FALSE(page.text.isEmpty()) << page.what.toStdString();
        // The pairing kept as it is and kept every few items, so that scans start
        // between the points it keeps.
        for (const qsizetype interval : { qsizetype(0), qsizetype(3) }) {
            FreshOutline outline(page.text);
            if (interval)
                outline.structure.setPairingIntervalForTesting(interval);
            QRandomGenerator random(20261213);
            checkFolds(page.what + QStringLiteral(" (pairing kept every %1 items)").arg(interval), page.text,
                outline.structure, random, 24);
        }
    }
}

namespace {

class ActiveColoringManager : public DocumentColoringManager
{
public:
    using DocumentColoringManager::DocumentColoringManager;

protected:
    bool isPrimaryWindowActive() const override { return true; }
    bool isApplicationActive() const override { return true; }
};

QStringList outlineOf(KELDocumentStructure& structure)
{
    QStringList out;
    for (qsizetype i = 0; i < structure.allItems().size(); ++i) {
        const KELDocumentStructureItem* item = structure.allItems().item(i);
        const Range r = structure.locationRangeOfItemAtIndex(i);
        out.append(QStringLiteral("%1 \"%2\" %3+%4/%5 %6 %7 %8")
                       .arg(item->typeName(), item->name())
                       .arg(r.location)
                       .arg(r.length)
                       .arg(item->docStructureLength())
                       .arg(item->segmentType())
                       .arg(item->appearsInOutline())
                       .arg(item->linkedPath()));
    }
    return out;
}

QStringList foldsOf(const QString& text, KELDocumentStructure& structure, const QList<Range>& ranges)
{
    QStringList out;
    for (const Range& range : ranges) {
        out.append(QStringLiteral("stretch %1+%2").arg(range.location).arg(range.length));
        for (const KELDocumentStructureSegmentRef& segment : structure.structureSegmentsInText(text, range, false)) {
            const qsizetype index = structure.indexOfItem(segment->openItem().get());
            const Range known = segment->knownContentsRange();
            out.append(QStringLiteral("%1 %2 %3 %4+%5")
                           .arg(segment->openItem()->typeName())
                           .arg(structure.absoluteLocationOfItemAtIndex(index))
                           .arg(segment->contentsLocation())
                           .arg(known.location == kit::NotFound ? -1 : known.location)
                           .arg(known.length));
        }
    }
    return out;
}

} // namespace

// Typing, deleting and pasting anywhere, each handled as the editor handles it, with
// background steps and visible passes between: once the page is coloured again, its
// outline and the folds of every stretch are those of the page parsed afresh, and
// they still follow its element tree.
TEST(FoldSuggestionTest, AfterEditsTheOutlineAndItsFoldsAreThoseOfAFreshParse)
{
    kit::UserDefaults::standard().resetForTesting();
    PreferenceController2::resetColorCacheForTesting();
    SyntaxType* html = shippedType(QStringLiteral("HTML"));
    ASSERT_TRUE(html);
    ShownView shown;
    KELTextView* view = shown.view;
    const QStringList pieces { QStringLiteral("<div class=\"x\">"), QStringLiteral("</div>"),
        QStringLiteral("<meta charset=\"utf-8\">"), QStringLiteral("<br>"), QStringLiteral("</b>"),
        QStringLiteral("<li>"), QStringLiteral("<p>"), QStringLiteral("</p>"), QStringLiteral("<!--"),
        QStringLiteral("-->"), QStringLiteral("<script>"), QStringLiteral("</script>"), QStringLiteral("{"),
        QStringLiteral("}"), QStringLiteral("\""), QStringLiteral("a"), QStringLiteral("\n"),
        QStringLiteral("<a href=\"print.html\">\n                            "), QStringLiteral("<"),
        QStringLiteral(">"), QStringLiteral("</head>"), QStringLiteral("<section>") };
    struct Page
    {
        const char* what;
        QString text;
        quint32 seed;
    };
    const Page pages[] = { { "python-os.html", fixture(QStringLiteral("python-os.html")), 20261213u },
        { "random page", PageMaker(99).page() + PageMaker(98).page(), 7u } };
    for (const Page& page : pages) {
        ASSERT_FALSE(page.text.isEmpty()) << page.what;
        kit::TextStorage* storage = shown.setFreshText(page.text);
        ActiveColoringManager manager(view, [html] { return html; });
        KELDocumentStructure* structure = manager.structure();
        structure->setPairingIntervalForTesting(4);
        manager.colorAllTags();
        QRandomGenerator random(page.seed);
        for (int step = 0; step < 160; ++step) {
            const qsizetype length = storage->length();
            const qsizetype where = random.bounded(length + 1);
            if (random.bounded(3) == 0 && length > 0)
                storage->replaceCharacters(
                    Range(where, std::min<qsizetype>(1 + random.bounded(random.bounded(8) == 0 ? 900 : 6), length - where)),
                    QString());
            else
                storage->replaceCharacters(Range(where, 0), pieces.at(random.bounded(pieces.size())));
            for (int n = random.bounded(3); n > 0 && manager.isColoringWithTimer(); --n)
                manager.colorSegment();
            if (random.bounded(4) == 0) {
                view->scrollRangeToVisible(Range(random.bounded(storage->length() + 1), 0));
                manager.colorViewableTags(view);
            }
            // The gutter asks as the page is coloured, and keeps what it learns.
            const QString now = storage->string();
            structure->structureSegmentsInText(now, Range(random.bounded(now.size() + 1), 3000), false);
            if (step % 20 != 19)
                continue;
            manager.colorSegmentFromTimer(0.0);
            for (int guard = 0; !manager.isColoringComplete(); ++guard) {
                ASSERT_LT(guard, 10000);
                manager.colorSegment();
            }
            const QString text = storage->string();
            FreshOutline fresh(text);
            const std::string what = std::string(page.what) + ", step " + std::to_string(step);
            ASSERT_EQ(firstDifference(outlineOf(*structure), outlineOf(fresh.structure)), "") << what;
            QRandomGenerator ranges { quint32(step) };
            const QList<Range> asked = stretches(text, ranges, 12);
            ASSERT_EQ(firstDifference(foldsOf(text, *structure, asked), foldsOf(text, fresh.structure, asked)), "")
                << what;
            checkFolds(QString::fromStdString(what), text, *structure, ranges, 6);
        }
    }
}

namespace {

// The folds of the text as token runs, in order.
QList<Range> foldedRanges(const kit::TextStorage* storage)
{
    QList<Range> out;
    for (const kit::AttributeRun& run : storage->valueRuns(KELTokenTypeAttributeName, Range(0, storage->length())))
        if (run.value.toInt() == KELTokenTypeFold)
            out.append(Range(run.start, run.length));
    return out;
}

bool insideFold(const kit::TextStorage* storage, qsizetype at)
{
    return (at < storage->length() && KELTokenParser::tokenTypeAt(storage, at) == KELTokenTypeFold)
        || (at > 0 && KELTokenParser::tokenTypeAt(storage, at - 1) == KELTokenTypeFold);
}

// Where a click on each element's fold control would end the fold (its contents'
// end), for the opening items at the given indexes.
QStringList foldEndsOf(KELDocumentStructure& structure, const std::vector<qsizetype>& indexes)
{
    QStringList out;
    for (const qsizetype i : indexes) {
        if (i >= structure.allItems().size())
            continue;
        const KELDocumentStructureSegmentRef segment = structure.structureSegmentForOpenItem(structure.allItems().at(i));
        const Range contents = segment ? segment->contentsRange() : Range(kit::NotFound, 0);
        out.append(QStringLiteral("item %1 at %2: %3+%4")
                       .arg(i)
                       .arg(structure.absoluteLocationOfItemAtIndex(i))
                       .arg(contents.location)
                       .arg(contents.length));
    }
    return out;
}

} // namespace

// Folding and unfolding change no text, so they may change nothing of the outline:
// after any sequence of edits, folds (a click on a fold control, the fold's end found
// as the click finds it), unfolds and scrolls, each followed by the visible pass the
// view makes and the background colouring, the outline's items, the folds offered and
// where each fold ends are those of the same text parsed afresh. The visible pass is
// held to a few hundred characters, so that its end falls inside tags and inside the
// folds of these pages, as its 5,000 characters do on a large page.
TEST(FoldSuggestionTest, FoldsUnfoldsAndEditsKeepTheOutlineAndWhereFoldsEnd)
{
    kit::UserDefaults::standard().resetForTesting();
    PreferenceController2::resetColorCacheForTesting();
    SyntaxType* html = shippedType(QStringLiteral("HTML"));
    ASSERT_TRUE(html);
    KELHTMLViewColoringManager::setViewableColoringLengthForTesting(300);
    struct Restore
    {
        ~Restore() { KELHTMLViewColoringManager::setViewableColoringLengthForTesting(0); }
    } restore;
    ShownView shown(QSize(420, 260));
    KELTextView* view = shown.view;
    const QStringList pieces { QStringLiteral("<div class=\"x\">"), QStringLiteral("</div>"), QStringLiteral("<p>"),
        QStringLiteral("</p>"), QStringLiteral("<!--"), QStringLiteral("-->"), QStringLiteral("a"),
        QStringLiteral("\n"), QStringLiteral("<a href=\"print.html\">\n    "), QStringLiteral(">"),
        QStringLiteral("<section id=\"more\">") };
    struct Page
    {
        const char* what;
        QString text;
        quint32 seed;
    };
    const Page pages[] = { { "rust-book-print.html", fixture(QStringLiteral("rust-book-print.html")), 11u },
        { "python-os.html", fixture(QStringLiteral("python-os.html")), 12u },
        { "random pages", PageMaker(31).page() + PageMaker(32).page() + PageMaker(33).page(), 13u } };
    for (const Page& page : pages) {
        ASSERT_FALSE(page.text.isEmpty()) << page.what;
        kit::TextStorage* storage = shown.setFreshText(page.text);
        ActiveColoringManager manager(view, [html] { return html; });
        KELDocumentStructure* structure = manager.structure();
        manager.colorAllTags();
        QRandomGenerator random(page.seed);
        QString last = QStringLiteral("the page coloured");
        for (int step = 0; step < 70; ++step) {
            const int kind = random.bounded(10);
            const qsizetype length = storage->length();
            if (kind < 4) {
                // A click on the fold control of an element near a place in the page.
                const QString now = storage->string();
                const QList<KELDocumentStructureSegmentRef> offered
                    = structure->structureSegmentsInText(now, Range(random.bounded(length), 4000), false);
                if (offered.isEmpty())
                    continue;
                const KELDocumentStructureSegmentRef segment = offered.at(random.bounded(offered.size()));
                const qsizetype at = segment->contentsLocation();
                view->scrollRangeToVisible(Range(std::max<qsizetype>(0, at - random.bounded(200)), 0));
                manager.colorViewableTags(view);
                const Range contents = segment->contentsRange();
                if (contents.location == kit::NotFound || contents.length <= 0)
                    continue;
                view->foldTextInRange(contents);
                last = QStringLiteral("folding %1+%2 (%3)")
                           .arg(contents.location)
                           .arg(contents.length)
                           .arg(now.mid(structure->absoluteLocationOfItemAtIndex(
                                            structure->indexOfItem(segment->openItem().get())),
                                    40)
                                   .simplified());
            } else if (kind < 6) {
                const QList<Range> folds = foldedRanges(storage);
                if (folds.isEmpty())
                    continue;
                const Range fold = folds.at(random.bounded(folds.size()));
                view->unfoldTextInRange(fold);
                last = QStringLiteral("unfolding %1+%2").arg(fold.location).arg(fold.length);
            } else if (kind < 9) {
                // Typing or deleting outside the folds, as the user can.
                const qsizetype where = random.bounded(length + 1);
                if (insideFold(storage, where))
                    continue;
                if (random.bounded(3) == 0 && where < length) {
                    qsizetype end = std::min<qsizetype>(where + 1 + random.bounded(12), length);
                    while (end > where && insideFold(storage, end))
                        --end;
                    bool crosses = false;
                    for (qsizetype p = where; p < end && !crosses; ++p)
                        crosses = insideFold(storage, p);
                    if (crosses || end <= where)
                        continue;
                    storage->replaceCharacters(Range(where, end - where), QString());
                    last = QStringLiteral("deleting %1+%2").arg(where).arg(end - where);
                } else {
                    const QString piece = pieces.at(random.bounded(pieces.size()));
                    storage->replaceCharacters(Range(where, 0), piece);
                    last = QStringLiteral("typing %1 at %2").arg(piece.simplified()).arg(where);
                }
            } else {
                const qsizetype where = random.bounded(length + 1);
                view->scrollRangeToVisible(Range(where, 0));
                last = QStringLiteral("scrolling to %1").arg(where);
            }
            // What the view does once it has scrolled or its folds changed, and the
            // background colouring after it.
            manager.colorViewableTags(view);
            manager.colorSegmentFromTimer(0.0);
            for (int guard = 0; !manager.isColoringComplete(); ++guard) {
                ASSERT_LT(guard, 10000);
                manager.colorSegment();
            }
            const QString text = storage->string();
            FreshOutline fresh(text);
            const std::string what = std::string(page.what) + ", step " + std::to_string(step) + ", after "
                + last.toStdString();
            ASSERT_EQ(firstDifference(outlineOf(*structure), outlineOf(fresh.structure)), "") << what;
            QRandomGenerator ranges { quint32(step) };
            const QList<Range> asked = stretches(text, ranges, 8);
            ASSERT_EQ(firstDifference(foldsOf(text, *structure, asked), foldsOf(text, fresh.structure, asked)), "")
                << what;
            std::vector<qsizetype> openings;
            for (qsizetype i = 0; i < structure->allItems().size(); ++i)
                if (const auto* element = elementOf(structure->allItems().item(i));
                    element && element->opensSegment() && takesClosingTag(element->elementName()))
                    openings.push_back(i);
            std::vector<qsizetype> sample;
            for (int n = 0; n < 12 && !openings.empty(); ++n)
                sample.push_back(openings[random.bounded(quint32(openings.size()))]);
            ASSERT_EQ(firstDifference(foldEndsOf(*structure, sample), foldEndsOf(fresh.structure, sample)), "") << what;
        }
    }
}

namespace {

// A pairing interval past the last item of any page here: the pairing is kept only at
// the top of the text, so that every scan pairs the items from there (the plain walk
// the kept pairing must agree with).
constexpr qsizetype PairedFromTheTop = qsizetype(1) << 40;

QString segmentText(KELDocumentStructure& structure, const KELDocumentStructureSegmentRef& segment)
{
    if (!segment)
        return QStringLiteral("none");
    const qsizetype open = structure.absoluteLocationOfItemAtIndex(structure.indexOfItem(segment->openItem().get()));
    const qsizetype close = segment->closeItem()
        ? structure.absoluteLocationOfItemAtIndex(structure.indexOfItem(segment->closeItem().get()))
        : -1;
    const Range known = segment->knownContentsRange();
    return QStringLiteral("%1 at %2, contents %3+%4, closed at %5")
        .arg(segment->openItem()->typeName())
        .arg(open)
        .arg(known.location == kit::NotFound ? -1 : known.location)
        .arg(known.length)
        .arg(close);
}

// What the structure answers, in the order asked: the folds of each stretch, with and
// without completing them, and for each of the opening items the fold a click on it
// completes. The questions come in an order that starts scans before, inside and after
// what earlier ones left of the pairing.
QStringList answers(KELDocumentStructure& structure, const QList<Range>& stretches, const std::vector<qsizetype>& openings)
{
    QStringList out;
    const qsizetype askEvery = std::max<qsizetype>(1, qsizetype(openings.size()) / std::max<qsizetype>(1, stretches.size()));
    size_t next = 0;
    for (const Range& range : stretches) {
        for (const bool force : { false, true }) {
            out.append(QStringLiteral("stretch %1+%2%3").arg(range.location).arg(range.length).arg(force ? QStringLiteral(" completed") : QString()));
            for (const KELDocumentStructureSegmentRef& segment : structure.structureSegmentsInRange(range, force))
                out.append(segmentText(structure, segment));
        }
        for (qsizetype n = 0; n < askEvery && next < openings.size(); ++n, ++next) {
            const qsizetype i = openings[next];
            out.append(QStringLiteral("click on item %1").arg(i));
            out.append(segmentText(structure, structure.structureSegmentForOpenItem(structure.allItems().at(i))));
        }
    }
    for (; next < openings.size(); ++next) {
        out.append(QStringLiteral("click on item %1").arg(openings[next]));
        out.append(segmentText(structure, structure.structureSegmentForOpenItem(structure.allItems().at(openings[next]))));
    }
    return out;
}

// Up to `most` opening items of every language, in a random order: a click far down
// the page may come before one near its top, and the other way round.
std::vector<qsizetype> openingsInRandomOrder(KELDocumentStructure& structure, QRandomGenerator& random, size_t most)
{
    std::vector<qsizetype> openings;
    for (qsizetype i = 0; i < structure.allItems().size(); ++i)
        if (structure.allItems().item(i)->opensSegment())
            openings.push_back(i);
    for (size_t k = openings.size(); k > 1; --k)
        std::swap(openings[k - 1], openings[random.bounded(quint32(k))]);
    if (openings.size() > most)
        openings.resize(most);
    return openings;
}

} // namespace

// The pairing kept every few items (so that scans start on, just before and just after
// every point it keeps, and a click's search can go from one point to the next) finds
// what pairing every item from the top of the page finds: the folds of any stretch,
// completed or not, and the fold a click on any opening item completes, in pages with
// styles and scripts whose own folds nest in the page's.
TEST(FoldSuggestionTest, KeptPairingFindsWhatPairingFromTheTopFinds)
{
    QList<NamedPage> pages {
        { QStringLiteral("python-os.html"), fixture(QStringLiteral("python-os.html")) },
        { QStringLiteral("rust-book-print.html"), fixture(QStringLiteral("rust-book-print.html")) },
        { QStringLiteral("docs-page-slices.html"), fixture(QStringLiteral("docs-page-slices.html")) },
        { QStringLiteral("oniguruma-home.html"), fixture(QStringLiteral("oniguruma-home.html")) },
        { QStringLiteral("page.html"), fixture(QStringLiteral("page.html")) },
        { QStringLiteral("outline-mixed.html"), fixture(QStringLiteral("outline-mixed.html")) },
    };
    for (quint32 seed = 40; seed < 46; ++seed)
        pages.append({ QStringLiteral("random page %1").arg(seed), PageMaker(seed).page() + PageMaker(seed + 100).page() });
    for (const NamedPage& page : pages) {
        ASSERT_FALSE(page.text.isEmpty()) << page.what.toStdString();
        FreshOutline plain(page.text);
        plain.structure.setPairingIntervalForTesting(PairedFromTheTop);
        for (const qsizetype interval : { qsizetype(1), qsizetype(2), qsizetype(3), qsizetype(7), qsizetype(64), qsizetype(0) }) {
            // The pairing kept as far as the questions take it, or carried on to the
            // end in the background once folds are asked for.
            for (const bool background : { false, true }) {
                FreshOutline kept(page.text);
                if (interval)
                    kept.structure.setPairingIntervalForTesting(interval, 0);
                if (background) {
                    kept.structure.structureSegmentsInRange(Range(0, 1), false);
                    ASSERT_TRUE(waitUntil([&] { return kept.structure.isPairingKeptToTheEnd(); })) << page.what.toStdString();
                }
                QRandomGenerator random(quint32(interval) * 7919u + 3u);
                const QList<Range> asked = stretches(page.text, random, 16);
                const std::vector<qsizetype> openings = openingsInRandomOrder(kept.structure, random, 400);
                ASSERT_EQ(firstDifference(answers(kept.structure, asked, openings), answers(plain.structure, asked, openings)), "")
                    << page.what.toStdString() << ", pairing kept every " << interval << " items"
                    << (background ? ", carried to the end first" : "");
                ASSERT_EQ(kept.structure.pairingDifferenceForTesting(), "") << page.what.toStdString();
            }
        }
    }
}

// The same after edits anywhere, folds of the edited page asked for between them (so that
// the pairing is kept, then dropped from where items come and go, then kept again), with
// the page coloured in pieces as the editor colours it: once it is coloured again, the
// kept pairing finds what pairing the items of the page parsed afresh from its top finds.
TEST(FoldSuggestionTest, AfterEditsKeptPairingFindsWhatPairingFromTheTopFinds)
{
    kit::UserDefaults::standard().resetForTesting();
    PreferenceController2::resetColorCacheForTesting();
    SyntaxType* html = shippedType(QStringLiteral("HTML"));
    ASSERT_TRUE(html);
    ShownView shown;
    KELTextView* view = shown.view;
    const QStringList pieces { QStringLiteral("<div class=\"x\">"), QStringLiteral("</div>"), QStringLiteral("<li>"),
        QStringLiteral("<p>"), QStringLiteral("</p>"), QStringLiteral("</body>"), QStringLiteral("<section>"),
        QStringLiteral("<!--"), QStringLiteral("-->"), QStringLiteral("<style>\n.a { color: red; }\n@media print {\n"),
        QStringLiteral("}\n</style>"), QStringLiteral("<script>\nfunction f(x) {\n"), QStringLiteral("}\n</script>"),
        QStringLiteral("{"), QStringLiteral("}"), QStringLiteral("\""), QStringLiteral("a"), QStringLiteral("\n") };
    struct Page
    {
        const char* what;
        QString text;
        quint32 seed;
    };
    const Page pages[] = { { "rust-book-print.html", fixture(QStringLiteral("rust-book-print.html")), 5u },
        { "random pages", PageMaker(51).page() + PageMaker(52).page() + PageMaker(53).page(), 6u } };
    for (const Page& page : pages) {
        for (const qsizetype interval : { qsizetype(1), qsizetype(5) }) {
            ASSERT_FALSE(page.text.isEmpty()) << page.what;
            kit::TextStorage* storage = shown.setFreshText(page.text);
            ActiveColoringManager manager(view, [html] { return html; });
            KELDocumentStructure* structure = manager.structure();
            structure->setPairingIntervalForTesting(interval, 0);
            manager.colorAllTags();
            QRandomGenerator random(page.seed + quint32(interval));
            for (int step = 0; step < 80; ++step) {
                const std::string now = std::string(page.what) + ", pairing kept every " + std::to_string(interval)
                    + " items, step " + std::to_string(step);
                const QString before = storage->string();
                const qsizetype length = storage->length();
                const qsizetype where = random.bounded(length + 1);
                const qsizetype name = before.indexOf(QRegularExpression(QStringLiteral("</?(div|section|li|p)\\b")), where);
                if (random.bounded(4) == 0 && name >= 0) {
                    // An element renamed in place: as many items as before, paired otherwise.
                    const qsizetype at = name + (before.at(name + 1) == QLatin1Char('/') ? 2 : 1);
                    const qsizetype end = before.indexOf(QRegularExpression(QStringLiteral("[\\s>]")), at);
                    storage->replaceCharacters(Range(at, end - at), random.bounded(2) ? QStringLiteral("nav") : QStringLiteral("p"));
                } else if (random.bounded(3) == 0 && length > 0) {
                    storage->replaceCharacters(
                        Range(where, std::min<qsizetype>(1 + random.bounded(random.bounded(6) == 0 ? 600 : 8), length - where)),
                        QString());
                } else {
                    storage->replaceCharacters(Range(where, 0), pieces.at(random.bounded(pieces.size())));
                }
                ASSERT_EQ(structure->pairingDifferenceForTesting(), "") << now << ", after the edit";
                for (int n = random.bounded(3); n > 0 && manager.isColoringWithTimer(); --n) {
                    manager.colorSegment();
                    ASSERT_EQ(structure->pairingDifferenceForTesting(), "") << now << ", as the page is coloured";
                }
                // The gutter asks, and a click completes a fold, as the page is coloured.
                const qsizetype at = random.bounded(storage->length() + 1);
                for (const KELDocumentStructureSegmentRef& segment : structure->structureSegmentsInRange(Range(at, 2000), false))
                    if (random.bounded(4) == 0)
                        segment->contentsRange();
                ASSERT_EQ(structure->pairingDifferenceForTesting(), "") << now << ", after the folds asked for";
                // Now and then a pause in the typing, in which the pairing is carried on.
                if (random.bounded(3) == 0) {
                    ASSERT_TRUE(waitUntil([&] { return structure->isPairingKeptToTheEnd(); }));
                    ASSERT_EQ(structure->pairingDifferenceForTesting(), "") << now << ", after a pause";
                }
                if (step % 5 != 4)
                    continue;
                manager.colorSegmentFromTimer(0.0);
                for (int guard = 0; !manager.isColoringComplete(); ++guard) {
                    ASSERT_LT(guard, 10000);
                    manager.colorSegment();
                }
                const QString text = storage->string();
                FreshOutline plain(text);
                plain.structure.setPairingIntervalForTesting(PairedFromTheTop);
                const std::string what = std::string(page.what) + ", pairing kept every " + std::to_string(interval)
                    + " items, step " + std::to_string(step);
                ASSERT_EQ(firstDifference(outlineOf(*structure), outlineOf(plain.structure)), "") << what;
                QRandomGenerator questions { quint32(step) };
                const QList<Range> asked = stretches(text, questions, 10);
                const std::vector<qsizetype> openings = openingsInRandomOrder(*structure, questions, 120);
                ASSERT_EQ(firstDifference(answers(*structure, asked, openings), answers(plain.structure, asked, openings)), "")
                    << what;
                ASSERT_EQ(structure->pairingDifferenceForTesting(), "") << what;
            }
        }
    }
}

// A click on a fold at once after an edit on the element's own line or the line before
// it (a letter typed, its tag remade, an element typed or taken away, so that the items
// there are made anew, with or without a change in their number): the search of the
// click goes on the pairing kept before the edit where it still holds, and finds the
// fold that pairing from the top finds; so do the clicks on every other opening item
// after it, and the pairing kept equals the one from the top throughout.
TEST(FoldSuggestionTest, AClickAtOnceAfterAnEditByItsElementFindsWhatPairingFromTheTopFinds)
{
    kit::UserDefaults::standard().resetForTesting();
    PreferenceController2::resetColorCacheForTesting();
    SyntaxType* html = shippedType(QStringLiteral("HTML"));
    ASSERT_TRUE(html);
    ShownView shown;
    KELTextView* view = shown.view;
    const QStringList typed { QStringLiteral("x"), QStringLiteral("<br>"), QStringLiteral("<b>bold</b>"),
        QStringLiteral("<!-- c -->"), QStringLiteral("<p>"), QStringLiteral("</div>"),
        QStringLiteral("<meta charset=\"utf-8\">"), QStringLiteral("\n"), QStringLiteral("<div class=\"y\">"),
        QStringLiteral("</div>\n<div class=\"z\">"), QStringLiteral("</p><p>") };
    const NamedPage pages[]
        = { { QStringLiteral("rust-book-print.html"), fixture(QStringLiteral("rust-book-print.html")) },
              { QStringLiteral("random pages"), PageMaker(61).page() + PageMaker(62).page() + PageMaker(63).page() } };
    for (const NamedPage& page : pages) {
        ASSERT_FALSE(page.text.isEmpty()) << page.what.toStdString();
        for (const qsizetype interval : { qsizetype(1), qsizetype(4) }) {
            kit::TextStorage* storage = shown.setFreshText(page.text);
            ActiveColoringManager manager(view, [html] { return html; });
            KELDocumentStructure* structure = manager.structure();
            // No pause passes between an edit and the click (the event loop does not run):
            // the pairing is carried on in the background only when the test waits for it.
            structure->setPairingIntervalForTesting(interval, 0);
            manager.colorAllTags();
            QRandomGenerator random(quint32(interval) * 31u + 7u);
            for (int step = 0; step < 400; ++step) {
                const std::string now = page.what.toStdString() + ", pairing kept every " + std::to_string(interval)
                    + " items, step " + std::to_string(step);
                // Now and then the pairing is kept to the end before the edit, as after a pause.
                if (random.bounded(2) == 0) {
                    ASSERT_TRUE(waitUntil([&] { return structure->isPairingKeptToTheEnd(); })) << now;
                }
                const std::vector<qsizetype> openings = openingsInRandomOrder(*structure, random, 1);
                ASSERT_FALSE(openings.empty()) << now;
                const QString before = storage->string();
                const KELDocumentStructureItem* clicked = structure->allItems().item(openings.front());
                const qsizetype at = structure->absoluteLocationOfItemAtIndex(openings.front());
                const qsizetype lineStart = before.lastIndexOf(QLatin1Char('\n'), std::max<qsizetype>(0, at - 1)) + 1;
                const qsizetype lineBefore = lineStart > 0 ? lineStart - 1 : 0; // the end of the line before
                const qsizetype lineEnd = std::max(before.indexOf(QLatin1Char('\n'), at), at);
                qsizetype atAfter = at;
                QString what;
                const QRegularExpressionMatch tag
                    = QRegularExpression(QStringLiteral("\\G<([A-Za-z][A-Za-z0-9]*)")).match(before, at);
                switch (random.bounded(7)) {
                case 0: // a letter or an element typed at the end of the line before
                case 1: {
                    const QString text = typed.at(random.bounded(typed.size()));
                    storage->replaceCharacters(Range(lineBefore, 0), text);
                    atAfter += text.size();
                    what = QStringLiteral("typed on the line before");
                    break;
                }
                case 2: { // the same on its own line, after it
                    storage->replaceCharacters(Range(lineEnd, 0), typed.at(random.bounded(typed.size())));
                    what = QStringLiteral("typed on its line");
                    break;
                }
                case 3: // its tag made anew, as it was
                    storage->replaceCharacters(Range(at + clicked->docStructureLength() - 1, 0), QStringLiteral(" "));
                    what = QStringLiteral("its tag retyped");
                    break;
                case 4: { // a few characters of the line before taken away
                    const qsizetype n = std::min<qsizetype>(1 + random.bounded(24), lineBefore);
                    storage->replaceCharacters(Range(lineBefore - n, n), QString());
                    atAfter -= n;
                    what = QStringLiteral("taken from the line before");
                    break;
                }
                case 5: // its element renamed, or else its tag retyped
                    if (tag.hasMatch()) {
                        const QStringList names { QStringLiteral("div"), QStringLiteral("p"), QStringLiteral("section"),
                            QStringLiteral("li"), QStringLiteral("nav") };
                        storage->replaceCharacters(
                            Range(at + 1, tag.capturedLength(1)), names.at(random.bounded(names.size())));
                        what = QStringLiteral("its element renamed");
                        if (random.bounded(2)) { // and the number of items changed before it
                            storage->replaceCharacters(Range(lineBefore, 0), QStringLiteral("<i>i</i>"));
                            atAfter += 8;
                            what += QStringLiteral(", an element typed before it");
                        }
                    } else {
                        storage->replaceCharacters(
                            Range(at + clicked->docStructureLength() - 1, 0), QStringLiteral(" "));
                        what = QStringLiteral("its tag retyped");
                    }
                    break;
                default: { // the line before taken away
                    const qsizetype from = lineStart > 0 ? before.lastIndexOf(QLatin1Char('\n'), lineStart - 2) + 1 : 0;
                    storage->replaceCharacters(Range(from, lineStart - from), QString());
                    atAfter -= lineStart - from;
                    what = QStringLiteral("the line before taken away");
                    break;
                }
                }
                manager.colorSegmentFromTimer(0.0);
                for (int guard = 0; !manager.isColoringComplete(); ++guard) {
                    ASSERT_LT(guard, 10000) << now;
                    manager.colorSegment();
                }
                const std::string edited = now + ", " + what.toStdString();
                ASSERT_EQ(structure->pairingDifferenceForTesting(), "") << edited;
                const QString text = storage->string();
                FreshOutline plain(text);
                plain.structure.setPairingIntervalForTesting(PairedFromTheTop);
                ASSERT_EQ(firstDifference(outlineOf(*structure), outlineOf(plain.structure)), "") << edited;
                // The click: on the element it was, when it still opens a fold there.
                std::vector<qsizetype> clicks;
                const qsizetype index = structure->indexOfLastItemStartingBeforeLocation(atAfter);
                if (index >= 0 && structure->absoluteLocationOfItemAtIndex(index) == atAfter
                    && structure->allItems().item(index)->opensSegment())
                    clicks.push_back(index);
                if (step % 3 == 0) {
                    QRandomGenerator order { quint32(step) };
                    for (const qsizetype i : openingsInRandomOrder(*structure, order, 80))
                        clicks.push_back(i);
                }
                ASSERT_EQ(firstDifference(answers(*structure, {}, clicks), answers(plain.structure, {}, clicks)), "")
                    << edited;
                ASSERT_EQ(structure->pairingDifferenceForTesting(), "") << edited << ", after the clicks";
            }
        }
    }
}

// A click on a fold finds where it closes from point to point of the kept pairing:
// once the page is coloured, the search goes over about as many items as the pairing
// keeps apart, whether the fold holds a few lines or the whole page. The same at once
// after a letter is typed (the colouring makes the line's items anew, as many as
// there were), after a pause when an element is typed (the items after it moved), and
// at once after an edit by the clicked element: on the line before it, a letter typed,
// an element typed or one taken away, or its own tag made anew.
TEST(FoldSuggestionTest, AClickGoesOverAFewItemsHoweverLongItsFold)
{
    kit::UserDefaults::standard().resetForTesting();
    PreferenceController2::resetColorCacheForTesting();
    SyntaxType* html = shippedType(QStringLiteral("HTML"));
    ASSERT_TRUE(html);
    QString page = QStringLiteral("<!DOCTYPE html>\n<html>\n<head><title>Long</title></head>\n<body>\n<main>\n");
    for (int i = 0; i < 2500; ++i)
        page += QStringLiteral("<div class=\"box\">\n  <h2>Part %1</h2>\n  <p>Text with <a href=\"p%1.html\">a link</a> "
                               "and <em>more</em>.</p>\n  <ul><li>One</li><li>Two</li></ul>\n</div>\n")
                    .arg(i);
    page += QStringLiteral("</main>\n</body>\n</html>\n");
    ShownView shown;
    KELTextView* view = shown.view;
    kit::TextStorage* storage = shown.setFreshText(page);
    ActiveColoringManager manager(view, [html] { return html; });
    KELDocumentStructure* structure = manager.structure();
    constexpr qsizetype Interval = 64;
    structure->setPairingIntervalForTesting(Interval, 0);
    manager.colorAllTags();
    ASSERT_GT(structure->allItems().size(), 100 * Interval);
    // The gutter asks for the folds it shows at the top.
    structure->structureSegmentsInRange(Range(0, 400), false);
    ASSERT_TRUE(waitUntil([&] { return structure->isPairingKeptToTheEnd(); }));
    struct Click
    {
        const char* what;
        QString tag;
        QString closedBy;
    };
    // The body first: its click is the one at once after an edit by it.
    const Click clicks[] = {
        { "its body", QStringLiteral("<body"), QStringLiteral("</body>") },
        { "the page", QStringLiteral("<html>"), QStringLiteral("</html>") },
        { "its main part", QStringLiteral("<main>"), QStringLiteral("</main>") },
        { "a part in the middle", QStringLiteral("<div class=\"box\">\n  <h2>Part 1250<"), QStringLiteral("</div>") },
    };
    struct Edit
    {
        const char* after;
        // What is edited: where (after the first of `near`, or the first a third into
        // the page), how many characters are taken away there and what is typed.
        QString near;
        bool aThirdIn;
        qsizetype offset;
        qsizetype taken;
        QString typed;
        bool pause;
    };
    const Edit edits[] = {
        { "", QString(), false, 0, 0, QString(), false },
        { ", after a letter typed", QStringLiteral("Text with"), true, 0, 0, QStringLiteral("x"), false },
        { ", after an element typed", QStringLiteral("Text with"), true, 0, 0, QStringLiteral("<b>"), true },
        { ", at once after a letter typed on the line before the body", QStringLiteral("</head>"), false, 7, 0,
            QStringLiteral("x"), false },
        { ", at once after the body's tag was made anew", QStringLiteral("<body>"), false, 5, 0, QStringLiteral(" "),
            false },
        { ", at once after an element typed on the line before the body", QStringLiteral("</head>"), false, 7, 0,
            QStringLiteral("<b>bold</b>"), false },
        { ", at once after an element taken from the line before the body", QStringLiteral("<title>"), false, 0, 19,
            QString(), false },
    };
    for (const Edit& edit : edits) {
        const char* after = edit.after;
        if (!edit.near.isEmpty()) {
            // A pause before the edit: the pairing is kept to the end.
            ASSERT_TRUE(waitUntil([&] { return structure->isPairingKeptToTheEnd(); }));
            const QString before = storage->string();
            const qsizetype at = before.indexOf(edit.near, edit.aThirdIn ? before.size() / 3 : 0);
            ASSERT_GE(at, 0) << after;
            storage->replaceCharacters(Range(at + edit.offset, edit.taken), edit.typed);
            manager.colorSegmentFromTimer(0.0);
            for (int guard = 0; !manager.isColoringComplete(); ++guard) {
                ASSERT_LT(guard, 10000);
                manager.colorSegment();
            }
            if (edit.pause) {
                ASSERT_TRUE(waitUntil([&] { return structure->isPairingKeptToTheEnd(); }));
            }
        }
        const QString text = storage->string();
        for (const Click& click : clicks) {
            const qsizetype index = structure->indexOfLastItemStartingBeforeLocation(text.indexOf(click.tag));
            ASSERT_GE(index, 0) << click.what;
            const qsizetype before = structure->itemsScannedForTesting();
            const KELDocumentStructureSegmentRef segment = structure->structureSegmentForOpenItem(structure->allItems().at(index));
            const qsizetype scanned = structure->itemsScannedForTesting() - before;
            ASSERT_TRUE(segment) << click.what << after;
            const qsizetype end = segment->contentsRange().end();
            EXPECT_EQ(text.mid(end, click.closedBy.size()), click.closedBy) << click.what << after;
            EXPECT_LE(scanned, 4 * Interval) << click.what << after << ": of " << structure->allItems().size() << " items";
        }
        ASSERT_EQ(structure->pairingDifferenceForTesting(), "");
    }
}
