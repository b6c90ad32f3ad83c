#include "syntax/KELDocumentStructureHTMLParser.h"

#include "html/TagReader.h"
#include "html/KELHTML5TagChecker.h"
#include "html/TagInstance.h"
#include "syntax/KELDocumentStructureHTMLElementItem.h"

#include <array>

using kit::Range;

namespace {

// A link's text names it when it is this close to the tag.
constexpr qsizetype LinkTextReach = 100;
// Text not ended by "</a>" names the link only when it is longer than this.
constexpr qsizetype LooseLinkTextMinimum = 15;

struct LinkedElement
{
    const char* element;
    const char* attribute;
    const char* prefix;
};

const LinkedElement linkedElements[] = {
    { "a", "href", "" },
    { "link", "href", "Style: " },
    { "script", "src", "Script: " },
    { "img", "src", "Image: " },
    { "base", "href", "Base: " },
};

// A page links to the same addresses again and again (its menus, its references): an
// address met a moment ago is kept once, shared by the items that name it.
thread_local std::array<QString, 256> t_recentLinks;

QString recentLinkValue(const QString& value)
{
    QString& slot = t_recentLinks[qHash(value) & (t_recentLinks.size() - 1)];
    if (slot != value)
        slot = value;
    return slot;
}

} // namespace

void KELDocumentStructureHTMLParser::forgetRecentLinksOnThisThread() { t_recentLinks.fill(QString()); }

std::shared_ptr<KELDocumentStructureParser> KELDocumentStructureHTMLParser::parser()
{
    return std::make_shared<KELDocumentStructureHTMLParser>();
}

KELDocumentStructureItemRef KELDocumentStructureHTMLParser::parseSyntaxStructure(
    const QString& structureName, const QString& text, Range range, Range* actualRange)
{
    if (structureName == QLatin1String("comment"))
        return parseMultiLineCommentInText(text, range, actualRange);
    if (structureName != QLatin1String("startTag") && structureName != QLatin1String("endTag"))
        return nullptr;
    if (range.location < 0 || range.length <= 0 || range.end() > text.size())
        return nullptr;
    const std::shared_ptr<TagInstance> tag = TagReader::tagInRange(range, text);
    if (!tag)
        return nullptr;

    auto item = makeDocumentStructureItem<KELDocumentStructureHTMLElementItem>(typeName());
    item->setElementName(tag->name());
    item->setName(tag->name()); // (after the element: a name that is the element's is only a flag)
    item->setDocStructureLength(range.length);
    if (tag->isCloseTag())
        item->setSegmentType(KELDocumentStructureItem::ClosesSegment);
    else if (!tag->isXHTMLCloseTag())
        item->setSegmentType(KELDocumentStructureItem::OpensSegment);

    const std::optional<QString> id = tag->isCloseTag() ? std::nullopt : tag->valueForAttribute(QStringLiteral("id"));
    if (id) {
        item->setName(*id);
        item->setAppearsInOutline(!id->isEmpty());
    } else {
        item->setAppearsInOutline(false);
    }
    if (item->appearsInOutline())
        item->setImageName(QStringLiteral("NavElement"));
    if (tag->isCloseTag())
        return item;

    for (const LinkedElement& linked : linkedElements) {
        if (tag->name() != QLatin1String(linked.element))
            continue;
        const bool isLink = updateIfLinked(
            *item, *tag, QString::fromLatin1(linked.attribute), QString::fromLatin1(linked.prefix));
        if (isLink && tag->name() == QLatin1String("a")) {
            // The link's text names it when it is short and closed, or long enough to mean something.
            const qsizetype start = range.end();
            const qsizetype limit = std::min<qsizetype>(start + LinkTextReach, text.size());
            qsizetype lt = start;
            while (lt < limit && text.at(lt) != u'<')
                ++lt;
            // Only the words name it: the line breaks and indentation around them
            // (a link round an image has nothing else) leave the address as its name.
            qsizetype first = start;
            while (first < lt && text.at(first).isSpace())
                ++first;
            qsizetype last = lt;
            while (last > first && text.at(last - 1).isSpace())
                --last;
            const QString linkText = text.mid(first, last - first);
            const bool closedByEndTag = lt < limit && lt + 4 <= text.size()
                && QStringView(text).mid(lt, 4).compare(QLatin1String("</a>"), Qt::CaseInsensitive) == 0;
            if (!linkText.isEmpty() && (closedByEndTag || linkText.size() > LooseLinkTextMinimum)) {
                item->setName(linkText);
                item->setDocStructureLength(item->docStructureLength() + (last - start));
            }
        }
        break;
    }
    return item;
}

bool KELDocumentStructureHTMLParser::updateIfLinked(KELDocumentStructureHTMLElementItem& item, const TagInstance& tag,
    const QString& linkedAttribute, const QString& namePrefix)
{
    std::optional<QString> value = tag.valueForAttribute(linkedAttribute);
    if (!value)
        return false;
    value = recentLinkValue(*value);
    const qsizetype colon = value->indexOf(u':');
    if (colon >= 0) {
        const QStringView scheme = QStringView(*value).left(colon);
        if (scheme.compare(QLatin1String("http"), Qt::CaseInsensitive) != 0
            && scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) != 0)
            return false;
    }
    item.setImageName(QStringLiteral("NavLink"));
    item.setLinkedPath(*value);
    item.setAppearsInOutline(true);
    // A link named by its address shares the address's characters.
    item.setName(namePrefix.isEmpty() ? *value : namePrefix + *value);
    return true;
}

bool KELDocumentStructureHTMLParser::itemClosesItem(
    const KELDocumentStructureItem& closingItem, const KELDocumentStructureItem& openItem, bool* matched)
{
    const auto* closing = documentStructureItemCast<const KELDocumentStructureHTMLElementItem>(&closingItem);
    const auto* open = documentStructureItemCast<const KELDocumentStructureHTMLElementItem>(&openItem);
    if (!closing || !open) {
        if (matched)
            *matched = false;
        return false;
    }
    if (matched)
        *matched = closing->elementName() == open->elementName();
    return true;
}

bool KELDocumentStructureHTMLParser::itemIsSuggestedCodeFold(const KELDocumentStructureItem& openItem)
{
    if (const auto* element = documentStructureItemCast<const KELDocumentStructureHTMLElementItem>(&openItem))
        return !KELHTML5TagChecker::sharedInstance().singleTags().contains(element->elementName().toLower());
    return KELDocumentStructureParser::itemIsSuggestedCodeFold(openItem);
}
