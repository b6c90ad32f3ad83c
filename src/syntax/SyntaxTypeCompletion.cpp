// Completion search: the structures a pass colours around the cursor are
// matched into trees (partial matches kept), the language's completion
// definitions are matched against those trees, and the words of those that
// apply, filtered by what is typed, become the entries of the request.

#include "support/DefaultsKeys.h"
#include "html/KELCodeClipsManager.h"
#include "kit/Log.h"
#include "kit/UserDefaults.h"
#include "kit/text/TextStorage.h"
#include "syntax/KELCodeClipCompletion.h"
#include "syntax/StructureTreeNode.h"
#include "syntax/SyntaxCompletionRange.h"
#include "syntax/SyntaxType.h"
#include "syntax/SyntaxWordRange.h"

#include <QSet>
#include <algorithm>
#include <atomic>

using kit::Range;

namespace {

// Element `depth` of a path made of two lists, one after the other.
const SyntaxStructure* pathElement(const SyntaxCompletion::Structures& first,
    const SyntaxCompletion::Structures& second, int depth, int* pathLength)
{
    *pathLength = int(first.size() + second.size());
    // The two lists form one path: depth 0 up to the first list's size selects from it, and larger
    // depths continue into the second. For example, with sizes 2 and 3 the path length is 5, depth
    // 3 gives second[1] and depth 5 gives null. The path length is written on every return,
    // including the null one.
    if (depth < int(first.size()))
        return first[size_t(depth)].get();
    if (depth < *pathLength)
        return second[size_t(depth) - first.size()].get();
    return nullptr;
}

// A path element matches a node of the same name whose whole text, when the
// element has a text matcher, the matcher takes.
bool elementMatchesNode(const SyntaxStructure* element, const StructureTreeNode* node, const SyntaxText& text)
{
    // A null element means the depth ran past the end of the path, so no node can match it. A node
    // with no structure never matches either.
    if (!element || !node->structure || element->name() != node->structure->name())
        return false;
    if (!element->text())
        return true;
    // A match that covers only a prefix of the node's range fails. The matcher must consume
    // exactly node->range.length characters.
    return element->text()->longestMatchInString(text, node->range, false) == node->range.length;
}

// The range is closed at its end, so a cursor just after the last character counts as inside. For
// example, Range(5,3) contains indexes 5 through 8.
bool containsIndex(Range r, qsizetype index) { return r.location <= index && index <= r.end(); }

// Completion searches made so far (passes run on several threads).
std::atomic<quint64> g_completionSearches {0};

// As deep as the colouring's grammar walk goes.
constexpr int MaxTreeDepth = 64;

} // namespace

// Only the HTML5 and CSS3 standards consult the user defaults. Every other standard is always
// shown.
bool SyntaxType::showCompletionsForStandard(const QString& standard)
{
    if (standard == QLatin1String("HTML5"))
        return kit::UserDefaults::standard().boolValue(KELShowHTML5Completions);
    if (standard == QLatin1String("CSS3"))
        return kit::UserDefaults::standard().boolValue(KELShowCSS3Completions);
    return true;
}

std::unique_ptr<StructureTreeNode> SyntaxType::buildStructureTreeForString(const SyntaxText& text, Range range,
    Range maxRange, const SyntaxStructure* s, bool* validOut, bool includeInvalid) const
{
    auto node = StructureTreeNode::structureTreeNode();
    node->structure = s;
    const qsizetype loc = range.location;
    const qsizetype len = range.length;

    // Text that nests a structure in itself over and over ("f(f(f(...)))") is
    // followed only so deep: below that the match fails, as when colouring.
    thread_local int t_treeDepth = 0;
    // The guard returns before DepthScope is constructed, so the depth counter is not raised for
    // this cut-off node. The node is empty at loc and marked incomplete.
    if (t_treeDepth >= MaxTreeDepth) {
        node->range = Range(loc, 0);
        node->incompleteStructure = true;
        if (validOut)
            *validOut = false;
        return node;
    }
    // The destructor lowers the counter on every return below, keeping the per-thread depth
    // balanced across the recursion.
    struct DepthScope {
        DepthScope() { ++t_treeDepth; }
        ~DepthScope() { --t_treeDepth; }
    } depthScope;

    // A simple structure that is also a root is taken to cover the whole range without its text
    // being examined.
    if (s->isSimpleStructure() && m_rootStructures.contains(const_cast<SyntaxStructure*>(s))) {
        node->range = range;
        if (validOut)
            *validOut = true;
        return node;
    }

    // An empty range starts out invalid. Matching goes on anyway so that, with includeInvalid, a
    // partial tree is still built.
    bool valid = len != 0;
    const bool pseudo = s == SyntaxStructure::startStructure() || s == SyntaxStructure::endStructure();
    qsizetype bodyStart = loc;
    qsizetype bodyEnd = loc + len;
    // A failed start match only clears valid; the body is still matched from loc. A successful one
    // adds a start pseudo-node, and the body skips past it only when excludeStartFromBody is set.
    if (s->start()) {
        const qsizetype m = s->start()->longestMatchInString(text, range, false);
        if (m == kit::NotFound) {
            valid = false;
        } else {
            auto start = StructureTreeNode::structureTreeNode();
            start->structure = SyntaxStructure::startStructure();
            start->range = Range(loc, m);
            node->subStructures.push_back(std::move(start));
            if (s->excludeStartFromBody())
                bodyStart = loc + m;
        }
    }
    if (s->end()) {
        // The end match is placed at the tail of the body, which then shrinks to end before it. A
        // missing end is tolerated only when its matcher accepts end of contents and the body
        // reaches maxRange's end.
        const qsizetype m = s->end()->longestMatchInString(text, Range(bodyStart, bodyEnd - bodyStart), true);
        if (m != kit::NotFound) {
            auto end = StructureTreeNode::structureTreeNode();
            end->structure = SyntaxStructure::endStructure();
            end->range = Range(bodyEnd - m, m);
            node->subStructures.push_back(std::move(end));
            bodyEnd -= m;
        } else if (!(s->end()->endOfContents() && bodyEnd >= maxRange.end())) {
            valid = false;
        }
    }

    // c marks how far the structure's own content has been consumed. The text matcher, the
    // sequence and the option each advance it in turn.
    qsizetype c = bodyStart;
    // How far partial matches of children reach: text typed so far belongs to the
    // structure being typed, so its node covers it (and the cursor after it).
    qsizetype reach = c;
    if ((valid || includeInvalid) && s->text()) {
        const qsizetype m = s->text()->longestMatchInString(text, Range(c, bodyEnd - c), false);
        if (m == kit::NotFound)
            valid = false;
        else
            c += m;
    }

    // Matches one element repeatedly from `from`; answers whether it reached its
    // minimum, the position after its matches in `to`.
    auto repeat = [&](const SyntaxStructure* element, qsizetype from, qsizetype* to) {
        // A reference is resolved by name. If the name is unknown, nothing is matched, the count
        // stays 0, and the element passes only when its minimum is 0.
        const SyntaxStructure* target = element->isReference() ? structureWithName(element->name()) : element;
        quint64 count = 0;
        qsizetype at = from;
        if (target) {
            // at may equal bodyEnd, so one more match is attempted at the very end. This is how a
            // child being typed at the cursor gets a node.
            while ((element->maxOccurs() == SyntaxUnlimited || count < element->maxOccurs()) && at <= bodyEnd) {
                bool childValid = false;
                auto child = buildStructureTreeForString(
                    text, Range(at, bodyEnd - at), maxRange, target, &childValid, includeInvalid);
                if (!childValid) {
                    // A partial match counts as being typed only when it runs up to the
                    // cursor; an optional one that the following text contradicts ("cl"
                    // then " id": no "=") is dropped, so the next element starts there.
                    const bool typedSoFar = child->range.end() >= bodyEnd || count < element->minOccurs();
                    if (includeInvalid && typedSoFar) {
                        reach = std::max(reach, child->range.end());
                        node->subStructures.push_back(std::move(child));
                    }
                    break;
                }
                const qsizetype next = child->range.end();
                node->subStructures.push_back(std::move(child));
                ++count;
                // An element that matches nothing would repeat for ever.
                if (next <= at)
                    break;
                at = next;
            }
        }
        *to = at;
        // Reaching the minimum is judged on complete matches alone. A kept partial child adds to
        // reach but not to count.
        return count >= element->minOccurs();
    };

    // Sequence elements are matched one after another, each starting where the previous stopped.
    // The first element that misses its minimum ends the sequence.
    if ((valid || includeInvalid) && s->sequence()) {
        for (const auto& element : *s->sequence()) {
            qsizetype to = c;
            if (!repeat(element.get(), c, &to)) {
                valid = false;
                break;
            }
            c = to;
        }
    } else if ((valid || includeInvalid) && s->option()) {
        // The first alternative that reaches its minimum is taken. When no alternative does, the
        // structure is invalid.
        bool taken = false;
        for (const auto& element : *s->option()) {
            const size_t before = node->subStructures.size();
            qsizetype to = c;
            if (repeat(element.get(), c, &to)) {
                c = to;
                taken = true;
                break;
            }
            // With includeInvalid, a failed alternative's partial children stay in the tree. Every
            // child collected so far, start and end nodes included, is then marked incomplete.
            // Otherwise the children added by the failed alternative are removed.
            if (includeInvalid) {
                for (auto& child : node->subStructures)
                    child->incompleteStructure = true;
            } else {
                node->subStructures.resize(before);
            }
        }
        if (!taken)
            valid = false;
    }
    // The start and end pseudo-structures always consume their whole range.
    if (pseudo)
        c = loc + len;

    // A plain structure has nothing to match inside its delimiters, so its range is taken as
    // given.
    const bool plain = !s->text() && !s->sequence() && !s->option();
    // Only when partial matches are wanted can a node reach past its complete content, up to its
    // furthest partial child.
    const qsizetype covered = includeInvalid ? std::max(c, reach) : c;
    // A delimited, non-plain structure whose content stops before its end delimiter is incomplete
    // even when every part matched.
    if (!valid || (s->end() && !plain && c < bodyEnd)) {
        node->range = Range(loc, covered - loc);
        node->incompleteStructure = true;
    } else {
        // A complete node keeps the full given range when its content fills the body or it is
        // plain. Otherwise it ends where its matches end.
        node->range = (c == bodyEnd || plain) ? range : Range(loc, covered - loc);
    }
    if (validOut)
        *validOut = !node->incompleteStructure && (c > loc || plain);
    return node;
}

// The counter orders nothing; a relaxed load only reads the current tally.
quint64 SyntaxType::completionSearches() { return g_completionSearches.load(std::memory_order_relaxed); }

void SyntaxType::determineCompletionsForKELHTMLView(const kit::TextStorage* storage, Range range, Range maxRange,
    const SyntaxStructure* structure, qsizetype cursorIndex, SyntaxCompletionResult* result) const
{
    // The cursor must lie within range, end included, or no search is made.
    if (!result || !storage || !structure || cursorIndex == kit::NotFound || !containsIndex(range, cursorIndex))
        return;
    if (m_completionCount == 0)
        return;
    g_completionSearches.fetch_add(1, std::memory_order_relaxed);
    const SyntaxText text(storage);
    const qsizetype a = range.location;
    bool valid = false;
    // Only the text up to the cursor is matched, with partial matches kept, so the structure being
    // typed ends the tree at the cursor.
    auto tree = buildStructureTreeForString(text, Range(a, cursorIndex - a), maxRange, structure, &valid, true);
    // The root's range is forced to span from the range start to the cursor, so the root always
    // contains the cursor.
    tree->range = Range(a, cursorIndex - a);
    determineCompletionsForStructureTree(text, tree.get(), cursorIndex, result, syntaxCompletions());
}

void SyntaxType::determineCompletionMatches(const SyntaxText& text, const StructureTreeNode* node,
    const QList<SyntaxCompletionRange*>& inPlay, int depth) const
{
    QList<SyntaxCompletionRange*> next;
    // Walking backwards and prepending keeps the survivors in their original order.
    for (qsizetype k = inPlay.size() - 1; k >= 0; --k) {
        SyntaxCompletionRange* cr = inPlay[k];
        const SyntaxCompletion* c = cr->completion();
        int pathLength = 0;
        const SyntaxStructure* element = pathElement(c->rootStructures(), c->matchStructures(), depth, &pathLength);
        if (!elementMatchesNode(element, node, text))
            continue;
        // A completion becomes valid as soon as any branch of the tree matches its whole path of
        // root structures followed by match structures. Shorter prefixes are carried down to the
        // children at the next depth.
        if (depth == pathLength - 1)
            cr->setValid(true);
        else
            next.prepend(cr);
    }
    if (next.isEmpty())
        return;
    for (const auto& child : node->subStructures)
        determineCompletionMatches(text, child.get(), next, depth + 1);
}

void SyntaxType::determineCompletionApplies(const SyntaxText& text, const StructureTreeNode* node, qsizetype cursorIndex,
    const QList<SyntaxCompletionRange*>& inPlay, int depth) const
{
    QList<SyntaxCompletionRange*> next;
    for (qsizetype k = inPlay.size() - 1; k >= 0; --k) {
        SyntaxCompletionRange* cr = inPlay[k];
        const SyntaxCompletion* c = cr->completion();
        int pathLength = 0;
        const SyntaxStructure* element = pathElement(c->rootStructures(), c->applyStructures(), depth, &pathLength);
        if (!elementMatchesNode(element, node, text))
            continue;
        if (depth < pathLength - 1) {
            next.prepend(cr);
            continue;
        }
        // At the last path element, only nodes containing the cursor apply. Of these, the
        // earliest-starting node gives the completion's range.
        if (containsIndex(node->range, cursorIndex)) {
            if (cr->range().location == kit::NotFound || node->range.location < cr->range().location)
                cr->setRange(node->range);
            // Subtrees are recorded only for completions with nested completions, which are
            // searched inside them later.
            if (!c->nestedCompletions().empty())
                cr->addApplyStructureTree(node);
        }
    }
    if (next.isEmpty())
        return;
    for (const auto& child : node->subStructures)
        determineCompletionApplies(text, child.get(), cursorIndex, next, depth + 1);
}

void SyntaxType::determineCompletionsForStructureTree(const SyntaxText& text, const StructureTreeNode* tree,
    qsizetype cursorIndex, SyntaxCompletionResult* result,
    const std::vector<std::unique_ptr<SyntaxCompletion>>& completions) const
{
    if (!tree || !result || completions.empty())
        return;
    std::vector<SyntaxCompletionRange> ranges;
    // Reserving first means emplace_back never reallocates, so the pointers collected into `all`
    // stay valid.
    ranges.reserve(completions.size());
    for (const auto& c : completions)
        ranges.emplace_back(c.get());
    QList<SyntaxCompletionRange*> all;
    all.reserve(qsizetype(ranges.size()));
    for (SyntaxCompletionRange& r : ranges)
        all.append(&r);
    // Matching decides whether each completion is valid. Applying then gives it a range. Both
    // walks start at the root with every completion.
    determineCompletionMatches(text, tree, all, 0);
    determineCompletionApplies(text, tree, cursorIndex, all, 0);

    for (const SyntaxCompletionRange& cr : ranges) {
        const SyntaxCompletion* c = cr.completion();
        if (!cr.valid() || !showCompletionsForStandard(c->standard()))
            continue;
        // Nested completions are searched in each recorded subtree before this completion's own
        // range is checked, and they append to the same result.
        if (!c->nestedCompletions().empty())
            for (const StructureTreeNode* applied : cr.applyStructureTrees())
                determineCompletionsForStructureTree(text, applied, cursorIndex, result, c->nestedCompletions());
        const Range r = cr.range();
        if (r.location == kit::NotFound || r.location > cursorIndex || r.end() < cursorIndex)
            continue;
        // The text from the range start to the cursor is the prefix that filters words. An empty
        // prefix lets every word through.
        const QString typed = text.mid(r.location, cursorIndex - r.location);
        bool added = false;
        for (const SyntaxWordRef& ref : c->applyWordRefs()) {
            const SyntaxWord* word = m_words->objectForKey(ref.wordId());
            // A word id with no word is logged and skipped; the other words of the completion are
            // still offered.
            if (!word) {
                kit::log(QStringLiteral("no completion word with id: %1").arg(ref.wordId()));
                continue;
            }
            // Upper-casing element names changes nothing here: the test ignores case.
            if (!typed.isEmpty() && !word->storedInsertValue().startsWith(typed, Qt::CaseInsensitive))
                continue;
            if (!showCompletionsForStandard(word->standard()))
                continue;
            result->completions().append(SyntaxWordRange::wordRangeWithWord(
                word, r, copyrightWithId(word->copyrightRef()), m_typeName));
            added = true;
        }
        // The maximum range grows only by ranges that actually produced entries.
        if (added) {
            const Range m = result->maxCompletionRange();
            result->setMaxCompletionRange(m.location == kit::NotFound ? r : Range::unionOf(m, r));
        }
    }
}

void SyntaxType::finishCompletions(
    const SyntaxText& text, qsizetype cursorIndex, SyntaxCompletionResult& result, bool startCompletions)
{
    // The cursor may equal text.size(), meaning the cursor sits at the end of the text.
    if (cursorIndex == kit::NotFound || cursorIndex < 0 || cursorIndex > text.size())
        return;
    QList<std::shared_ptr<KELCompletion>>& list = result.completions();
    // Code clips are looked up only when completions were asked to start or entries were already
    // found.
    if (startCompletions || !list.isEmpty()) {
        qsizetype wordStart = cursorIndex;
        // The word is the run of letters and digits before the cursor. For example, in "ab.cd"
        // with the cursor at 5, wordStart becomes 3, giving Range(3,2) and the prefix "cd".
        while (wordStart > 0 && text.at(wordStart - 1).isLetterOrNumber())
            --wordStart;
        const Range wordRange(wordStart, cursorIndex - wordStart);
        g_completionSearches.fetch_add(1, std::memory_order_relaxed);
        const QList<KELCodeClip> clips
            = KELCodeClipsManager::sharedInstance().findClipsWithCompletionNamePrefix(text.mid(wordStart, wordRange.length));
        for (const KELCodeClip& clip : clips)
            list.append(std::make_shared<KELCodeClipCompletion>(clip, wordRange));
        if (!clips.isEmpty()) {
            const Range m = result.maxCompletionRange();
            result.setMaxCompletionRange(m.location == kit::NotFound ? wordRange : Range::unionOf(m, wordRange));
        }
    }
    // Of entries offering the same word, the one latest in the list stays.
    QSet<const SyntaxWord*> seen;
    // Removing at k leaves the entries before k unchanged, so the backward walk stays correct.
    // Only word entries are deduplicated; code clip entries are never removed.
    for (qsizetype k = list.size() - 1; k >= 0; --k) {
        const auto* wordRange = dynamic_cast<const SyntaxWordRange*>(list[k].get());
        if (!wordRange)
            continue;
        if (seen.contains(wordRange->word()))
            list.removeAt(k);
        else
            seen.insert(wordRange->word());
    }
    // A stable sort keeps entries that compare equal in their list order.
    std::stable_sort(list.begin(), list.end(),
        [](const std::shared_ptr<KELCompletion>& a, const std::shared_ptr<KELCompletion>& b) {
            return a->compare(*b) < 0;
        });
}
