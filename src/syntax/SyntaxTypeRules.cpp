// Matching one structure's grammar over its text and colouring it by the
// current style's rules.

#include "kit/Log.h"
#include "kit/LogOnce.h"
#include "kit/text/TextStorage.h"
#include "syntax/ColoringGroup.h"
#include "syntax/SyntaxColoringRule.h"
#include "syntax/SyntaxManager.h"
#include "syntax/SyntaxStructureMatch.h"
#include "syntax/SyntaxTextAttributes.h"
#include "syntax/SyntaxType.h"

#include <QSet>
#include <QVarLengthArray>
#include <algorithm>
#include <utility>

using kit::Range;

namespace {

// Grammars nest a few levels deep; a definition that goes further (or refers to
// a structure that is already being matched at the same place) would recurse
// until the stack runs out, so the match is cut there and counts as failed.
constexpr int MaxStructureDepth = 64;

struct ActiveStructure
{
    const SyntaxStructure* structure;
    qsizetype location;
};
thread_local std::vector<ActiveStructure> t_activeStructures;

// Matches that failed because the depth was cut below them, by structure and
// place, for one structure's colouring. Text that nests a structure in itself
// thousands of times ("calc(calc(calc(...") would otherwise be matched down to
// the cut again from every level on the way back up.
thread_local QSet<std::pair<const SyntaxStructure*, qsizetype>> t_cutFailures;
thread_local quint64 t_cuts = 0;

// The structures one structure's match may try. Its cost grows with them, and text
// made to nest (100,000 "calc(" in one value) tries millions however the failures
// are remembered: past this many the rest of the match fails at once, as a cut would,
// and the text keeps the colours found so far. An ordinary declaration or tag tries
// a few hundred.
constexpr quint64 MaxStructuresTried = 100000;
quint64 g_maxStructuresTried = MaxStructuresTried;
thread_local quint64 t_structuresTried = 0;
thread_local quint64 t_structuresTriedInAll = 0;
thread_local quint64 t_mostStructuresTried = 0;

// One log line per cut structure and kind of cut, not one per character coloured nor
// one per colouring thread.
void reportCut(const QString& typeName, const QString& structureName, bool cycle)
{
    const QString key = QStringLiteral("structure cut\n") + typeName + QLatin1Char('\n') + structureName
        + (cycle ? QStringLiteral("\nc") : QString());
    if (!kit::isFirstLogOf(key))
        return;
    if (cycle)
        kit::log(QStringLiteral("Error: structure %1 of syntax type %2 refers to itself without consuming text; "
                                "the reference is cut")
                     .arg(structureName, typeName));
    else
        kit::log(QStringLiteral("Error: structures of syntax type %1 nest deeper than %2 levels at structure %3; "
                                "the match is cut")
                     .arg(typeName)
                     .arg(MaxStructureDepth)
                     .arg(structureName));
}

// Marks a structure as being matched at a place for as long as it lives.
class ActiveStructureScope
{
public:
    ActiveStructureScope(const SyntaxStructure* s, qsizetype location)
    {
        t_activeStructures.push_back({ s, location });
    }
    ~ActiveStructureScope() { t_activeStructures.pop_back(); }
    ActiveStructureScope(const ActiveStructureScope&) = delete;
    ActiveStructureScope& operator=(const ActiveStructureScope&) = delete;
};

// Colours through the text storage; a range that no longer fits the text is cut
// to it rather than trusted.
void setColor(kit::TextStorage* storage, kit::AttributeValueId color, Range range)
{
    syntaxattributes::set(storage, kit::ForegroundColorKey, color, range);
}

// Element `depth` of a rule's path: its apply elements, then its match elements.
const SyntaxStructure* ruleElement(const SyntaxColoringRule* rule, int depth, int* pathLength)
{
    const auto& apply = rule->applyStructures();
    const auto& match = rule->matchStructures();
    *pathLength = int(apply.size() + match.size());
    if (depth < int(apply.size()))
        return apply[size_t(depth)].get();
    if (depth < *pathLength)
        return match[size_t(depth) - apply.size()].get();
    return nullptr;
}

// A path element matches a structure of the same name whose own text, when the
// element has a text matcher, is wholly matched by it.
bool elementMatches(
    const SyntaxStructure* element, const SyntaxStructure* structure, const SyntaxText& text, Range ownText)
{
    if (!element || element->nameId() != structure->nameId())
        return false;
    if (!element->text())
        return true;
    if (ownText.location == kit::NotFound)
        return false;
    return element->text()->longestMatchInString(text, ownText, false) == ownText.length;
}

// Whether a rule's path or a start pattern's path has an element of that name at
// that depth: only then can matching the structure there colour or report anything.
bool namedAtDepth(int nameId, std::span<ColoringRuleRange* const> ruleRanges,
    std::span<StructureValid* const> structureValids, int depth)
{
    for (const ColoringRuleRange* rr : ruleRanges)
        if (depth < int(rr->pathNameIds.size()) && rr->pathNameIds[size_t(depth)] == nameId)
            return true;
    for (const StructureValid* sv : structureValids) {
        const auto& path = sv->structure->startStructureMatch()->matchStructures();
        if (depth < int(path.size()) && path[size_t(depth)]->nameId() == nameId)
            return true;
    }
    return false;
}

// A structure's colouring is worked out once per text it is matched over: pages
// repeat the same tags ("</span>", "<p>") tens of thousands of times.
constexpr int DefaultGrammarMemoSize = 8192;
int g_grammarMemoSize = DefaultGrammarMemoSize;
// Longer texts are seldom repeated and are matched each time.
constexpr qsizetype MaxMemoText = 256;
constexpr int MemoAfter = 16;
bool g_colorPieces = true;

} // namespace

void SyntaxType::setGrammarMemoSizeForTesting(int size) { g_grammarMemoSize = size < 0 ? DefaultGrammarMemoSize : size; }
void SyntaxType::setColorPiecesForTesting(bool pieces) { g_colorPieces = pieces; }
quint64 SyntaxType::structuresTriedForTesting() { return t_structuresTriedInAll; }
void SyntaxType::setMaxStructuresTriedForTesting(quint64 limit)
{
    g_maxStructuresTried = limit == 0 ? MaxStructuresTried : limit;
}
quint64 SyntaxType::mostStructuresTriedForTesting() { return std::exchange(t_mostStructuresTried, 0); }

// What matching a structure over a text gave: its colours, from the text's start,
// the range it covers and the structure it opens next. A slot per hash of structure
// and text; a later text of the same slot takes its place. The table starts small
// (a keystroke's pass meets a few tags) and grows with the texts stored.
struct SyntaxType::GrammarMemo {
    struct Piece {
        qsizetype offset;
        qsizetype length;
        kit::AttributeValueId color;
    };
    struct Entry {
        size_t hash = 0;
        const SyntaxStructure* structure = nullptr;
        std::u16string text;
        qsizetype coveredOffset = 0;
        qsizetype coveredLength = 0;
        const SyntaxStructure* next = nullptr;
        std::vector<Piece> pieces;
    };
    std::vector<Entry> slots;
    qsizetype stored = 0;

    size_t slotOf(size_t hash) const
    {
        const size_t n = slots.size();
        return (n & (n - 1)) == 0 ? hash & (n - 1) : hash % n;
    }

    const Entry* find(size_t hash, const SyntaxStructure* structure, std::u16string_view text) const
    {
        if (slots.empty())
            return nullptr;
        const Entry& e = slots[slotOf(hash)];
        return e.structure == structure && e.hash == hash && e.text == text ? &e : nullptr;
    }
    Entry& slotFor(size_t hash)
    {
        const size_t limit = size_t(g_grammarMemoSize);
        if (slots.size() < limit && (slots.empty() || stored >= qsizetype(slots.size()))) {
            std::vector<Entry> old = std::move(slots);
            slots = std::vector<Entry>(std::min(limit, std::max<size_t>(32, old.size() * 4)));
            for (Entry& e : old)
                if (e.structure)
                    slots[slotOf(e.hash)] = std::move(e);
        }
        ++stored;
        return slots[slotOf(hash)];
    }
};

bool SyntaxType::grammarReadsOnlyItsText(const SyntaxStructure* structure)
{
    // Passes ask about a handful of structures, each many times.
    for (const ReadsOnlyItsText& known : m_readsOnlyItsText)
        if (known.structure == structure && known.style == m_pass.style)
            return known.answer;
    auto plain = [](const SyntaxStructureText* t) {
        return !t || (!t->escapeChar() && !t->matchOutsideRange() && !t->endOfContents() && !t->hereDocumentEnd());
    };
    bool answer = true;
    // The rules' and start patterns' paths test texts of their own.
    if (m_pass.style) {
        for (ColoringRuleRange& r : m_pass.style->coloringRuleRanges()) {
            for (const auto& e : r.rule->applyStructures())
                answer = answer && plain(e->text());
            for (const auto& e : r.rule->matchStructures())
                answer = answer && plain(e->text());
        }
    }
    for (const StructureValid& v : m_structureValids)
        for (const auto& e : v.structure->startStructureMatch()->matchStructures())
            answer = answer && plain(e->text());
    QSet<const SyntaxStructure*> seen;
    QList<const SyntaxStructure*> pending { structure };
    while (answer && !pending.isEmpty()) {
        const SyntaxStructure* s = pending.takeLast();
        if (!s || seen.contains(s))
            continue;
        seen.insert(s);
        answer = plain(s->start()) && plain(s->end()) && plain(s->text());
        for (const auto* list : { s->sequence(), s->option() }) {
            if (!list)
                continue;
            for (const auto& element : *list) {
                answer = answer && plain(element->text()) && plain(element->start()) && plain(element->end());
                pending.append(element->isReference() ? referenceTarget(element.get()) : element.get());
            }
        }
    }
    m_readsOnlyItsText.push_back({ m_pass.style, structure, answer });
    return answer;
}

void SyntaxType::preparePass()
{
    m_pass = PassSettings();
    m_pass.valid = true;
    m_pass.coloringEnabled = coloringEnabled();
    m_pass.style = currentStyle();
    m_pass.baseColor = plainTextColor();
    m_pass.baseColorId = syntaxattributes::colorId(m_pass.baseColor);
    m_pass.textColorId = syntaxattributes::colorId(textColorForPass());
    m_pass.lookups = std::make_shared<PassSettings::Lookups>();
}

const SyntaxType::PassSettings::Lookups::Candidates& SyntaxType::candidatesFor(const SyntaxStructure* structure)
{
    if (!m_pass.lookups)
        m_pass.lookups = std::make_shared<PassSettings::Lookups>();
    auto& candidates = m_pass.lookups->candidates;
    const int name = structure->nameId();
    auto it = candidates.find(name);
    if (it != candidates.end())
        return it.value();
    // A path's first element must name the structure; the others are never looked at.
    PassSettings::Lookups::Candidates found;
    if (m_pass.style) {
        for (ColoringRuleRange& r : m_pass.style->coloringRuleRanges()) {
            int pathLength = 0;
            const SyntaxStructure* first = ruleElement(r.rule, 0, &pathLength);
            if (first && first->nameId() == name)
                found.rules.push_back(&r);
        }
    }
    for (StructureValid& v : m_structureValids) {
        const auto& path = v.structure->startStructureMatch()->matchStructures();
        if (!path.empty() && path.front()->nameId() == name)
            found.valids.push_back(&v);
    }
    return candidates.insert(name, std::move(found)).value();
}

const SyntaxStructure* SyntaxType::referenceTarget(const SyntaxStructure* element)
{
    if (!m_pass.lookups)
        m_pass.lookups = std::make_shared<PassSettings::Lookups>();
    auto& targets = m_pass.lookups->targets;
    const size_t name = size_t(element->nameId());
    if (name >= targets.size())
        targets.resize(name + 1);
    if (!targets[name])
        targets[name] = structureWithName(element->name());
    return *targets[name];
}

QColor SyntaxType::plainTextColor() const
{
    const SyntaxColoringStyle* style = m_pass.valid ? m_pass.style : currentStyle();
    if (style && !style->textRules().isEmpty())
        if (ColoringGroup* group = manager()->coloringGroupForRule(style->textRules().last(), this))
            return group->color();
    return textColorForPass();
}

kit::AttributeValueId SyntaxType::colorForRule(const SyntaxColoringRule* rule)
{
    auto it = m_pass.ruleColors.constFind(rule);
    if (it != m_pass.ruleColors.constEnd())
        return it.value();
    ColoringGroup* group = manager()->coloringGroupForRule(rule, this);
    const kit::AttributeValueId color = syntaxattributes::colorId(group ? group->color() : rule->defaultColor());
    m_pass.ruleColors.insert(rule, color);
    return color;
}

ColoringResult SyntaxType::efficientColorKELHTMLView(
    kit::TextStorage* storage, Range range, Range maxRange, const SyntaxStructure* structure)
{
    ColoringResult result;
    if (!m_pass.valid)
        preparePass();
    const bool enabled = m_pass.coloringEnabled;
    if (range.length == 0) {
        result.range = range;
        return result;
    }
    const kit::AttributeValueId base = m_pass.baseColorId;
    const qsizetype loc = range.location;

    // The same structure over the same text colours the same: given again from the
    // memo. Only where the match reads nothing but that text, and not inside a match.
    char16_t buffer[MaxMemoText];
    std::u16string_view key;
    size_t hash = 0;
    // A keystroke's pass meets a few structures: it keeps no memo.
    const bool memoable = enabled && g_grammarMemoSize > 0 && g_colorPieces && ++m_pass.lookups->structuresMet > MemoAfter
        && range.length <= MaxMemoText
        && !structure->isStartOnlyStructure() && t_activeStructures.empty()
        && (!m_pass.islands || m_pass.islands->isEmpty()) && loc >= 0 && range.end() <= storage->length()
        && grammarReadsOnlyItsText(structure);
    if (memoable) {
        // Read in place unless the text is split around the range (the typing gap).
        const qsizetype split = storage->splitPosition();
        if (range.end() <= split || loc >= split) {
            const QStringView view = storage->stringView(range);
            key = std::u16string_view(view.utf16(), size_t(view.size()));
        } else {
            for (qsizetype k = 0; k < range.length; ++k)
                buffer[k] = storage->characterAt(loc + k).unicode();
            key = std::u16string_view(buffer, size_t(range.length));
        }
        hash = qHash(QStringView(key.data(), qsizetype(key.size())), size_t(quintptr(structure)));
        if (!m_pass.lookups->memo)
            m_pass.lookups->memo = std::make_unique<GrammarMemo>();
        if (const GrammarMemo::Entry* e
            = m_pass.lookups->memo->find(hash, structure, key)) {
            syntaxattributes::ColorPieces pieces;
            for (const GrammarMemo::Piece& p : e->pieces)
                pieces.push_back({ Range(loc + p.offset, p.length), p.color });
            syntaxattributes::set(storage, kit::ForegroundColorKey, std::span(pieces.data(), size_t(pieces.size())));
            result.range = Range(loc + e->coveredOffset, e->coveredLength);
            result.startStructureMatch = e->next;
            return result;
        }
    }
    const quint64 cutsBefore = t_cuts;

    // The rules' colours are collected and laid over the base colour once the
    // structure's extent is known: a start-only structure learns it only from the
    // match, and text no rule colours must not keep a colour from before an edit.
    QVarLengthArray<std::pair<Range, kit::AttributeValueId>, 16> ops;
    auto* const outerOps = m_pass.colorOps;
    m_pass.colorOps = &ops;

    // Only the rules and start patterns whose path begins with this structure can
    // match below it; no others are read or set.
    const PassSettings::Lookups::Candidates& candidates = candidatesFor(structure);
    QVarLengthArray<ColoringRuleRange*, 32> rules;
    for (ColoringRuleRange* r : candidates.rules) {
        r->valid = false;
        rules.push_back(r);
    }
    QVarLengthArray<StructureValid*, 32> valids;
    for (StructureValid* v : candidates.valids) {
        v->valid = false;
        valids.push_back(v);
    }
    bool valid = true;
    const bool outermost = t_activeStructures.empty();
    if (outermost)
        t_structuresTried = 0;
    const Range covered
        = efficientColorHtmlView(storage, range, maxRange, structure, &valid, std::span(rules.data(), size_t(rules.size())),
            std::span(valids.data(), size_t(valids.size())), 0, enabled);
    if (outermost) {
        t_cutFailures.clear();
        t_structuresTriedInAll += std::min(t_structuresTried, g_maxStructuresTried + 1);
        t_mostStructuresTried = std::max(t_mostStructuresTried, t_structuresTried);
    }
    m_pass.colorOps = outerOps;
    if (enabled && !g_colorPieces) {
        setColor(storage, base, structure->isStartOnlyStructure() ? covered : range);
        for (const auto& [opRange, color] : ops)
            if (opRange.length > 0)
                setColor(storage, color, opRange);
    } else if (enabled) {
        // Lay the rules' colours over the base colour first, then write only the
        // pieces whose colour changes.
        syntaxattributes::ColorPieces pieces;
        syntaxattributes::overlaidColors(structure->isStartOnlyStructure() ? covered : range, base, ops, pieces);
        syntaxattributes::set(storage, kit::ForegroundColorKey, std::span(pieces.data(), size_t(pieces.size())));
        if (memoable && t_cuts == cutsBefore) {
            GrammarMemo::Entry& e = m_pass.lookups->memo->slotFor(hash);
            e.hash = hash;
            e.structure = structure;
            e.text.assign(key);
            e.coveredOffset = covered.location - loc;
            e.coveredLength = covered.length;
            e.next = nullptr;
            for (const StructureValid* v : valids) {
                if (v->valid) {
                    e.next = v->structure;
                    break;
                }
            }
            e.pieces.clear();
            for (const auto& [piece, color] : pieces)
                e.pieces.push_back({ piece.location - loc, piece.length, color });
        }
    }
    for (const StructureValid* v : valids) {
        if (v->valid) {
            result.startStructureMatch = v->structure;
            break;
        }
    }
    result.range = covered;
    if (!enabled)
        setColor(storage, m_pass.textColorId, range);
    return result;
}

Range SyntaxType::efficientColorHtmlView(kit::TextStorage* storage, Range range, Range maxRange,
    const SyntaxStructure* s, bool* validOut, std::span<ColoringRuleRange* const> ruleRanges,
    std::span<StructureValid* const> structureValids, int depth, bool enabled)
{
    SyntaxText text(storage);
    text.setMask(m_pass.islands);
    const qsizetype loc = range.location;
    const qsizetype len = range.length;
    const bool pseudo = s == SyntaxStructure::startStructure() || s == SyntaxStructure::endStructure();
    if (!pseudo) {
        // A structure met again at the same place, with no text read in between.
        // Places only grow along the active chain: only its end can be at `loc`.
        bool cycle = false;
        for (auto it = t_activeStructures.rbegin(); it != t_activeStructures.rend() && it->location == loc; ++it)
            cycle = cycle || it->structure == s;
        if (cycle || depth > MaxStructureDepth || ++t_structuresTried > g_maxStructuresTried
            || (!t_cutFailures.isEmpty() && t_cutFailures.contains({ s, loc }))) {
            if (cycle || depth > MaxStructureDepth)
                reportCut(m_typeName, s->name(), cycle);
            ++t_cuts;
            if (validOut)
                *validOut = false;
            return Range(loc, 0);
        }
    }
    // Most structures tried (the alternatives of an option, the next repeat of an
    // element) fail at their start text. When no rule or start pattern names this
    // structure at this depth, such a failure leaves nothing behind: answer it at once.
    qsizetype startLength = kit::NotFound;
    if (s->start()) {
        startLength = s->start()->longestMatchInString(text, range, false);
        if (startLength == kit::NotFound && !pseudo && !namedAtDepth(s->nameId(), ruleRanges, structureValids, depth)) {
            if (validOut)
                *validOut = false;
            return Range(loc, depth == 0 && !s->isStartOnlyStructure() ? len : 0);
        }
    }
    const ActiveStructureScope active(s, loc);
    const quint64 cutsBefore = t_cuts;
    bool valid = len != 0;

    Range startRange(kit::NotFound, 0);
    Range endRange(kit::NotFound, 0);
    qsizetype bodyStart = loc;
    qsizetype bodyEnd = loc + len;
    if (s->start()) {
        const qsizetype m = startLength;
        if (m == kit::NotFound) {
            valid = false;
        } else {
            startRange = Range(loc, m);
            if (s->excludeStartFromBody())
                bodyStart = loc + m;
        }
    }
    if (s->end()) {
        const qsizetype m = s->end()->longestMatchInString(text, Range(bodyStart, bodyEnd - bodyStart), true);
        if (m != kit::NotFound && s->end()->matchOutsideRange()) {
            endRange = Range(bodyEnd, 0);
        } else if (m != kit::NotFound) {
            endRange = Range(bodyEnd - m, m);
            bodyEnd -= m;
        } else if (!(s->end()->endOfContents() && bodyEnd >= maxRange.end())) {
            valid = false;
        }
    }
    qsizetype c = bodyStart;
    Range ownText = pseudo ? range : Range(kit::NotFound, 0);
    if (valid && s->text()) {
        const qsizetype m = s->text()->longestMatchInString(text, Range(c, bodyEnd - c), false);
        if (m == kit::NotFound) {
            valid = false;
        } else {
            ownText = Range(c, m);
            c += m;
        }
    }

    // Rules and start patterns whose path goes on below this level.
    QVarLengthArray<ColoringRuleRange*, 16> nextRules;
    QVarLengthArray<ColoringRuleRange*, 16> noted;
    const int nameId = s->nameId();
    for (ColoringRuleRange* rr : ruleRanges) {
        // Most rules are for other structures: their names say so without a look at the path.
        const int pathLength = int(rr->pathNameIds.size());
        if (depth >= pathLength || rr->pathNameIds[size_t(depth)] != nameId)
            continue;
        int elements = 0;
        if (!elementMatches(ruleElement(rr->rule, depth, &elements), s, text, ownText))
            continue;
        if (depth < pathLength - 1) {
            if (!rr->valid)
                nextRules.push_back(rr);
        } else {
            rr->valid = true;
        }
        if (depth == rr->applyLength - 1)
            noted.push_back(rr);
    }
    QVarLengthArray<StructureValid*, 16> nextValids;
    for (StructureValid* sv : structureValids) {
        const auto& path = sv->structure->startStructureMatch()->matchStructures();
        if (depth >= int(path.size()) || !elementMatches(path[size_t(depth)].get(), s, text, ownText))
            continue;
        if (depth < int(path.size()) - 1) {
            if (!sv->valid)
                nextValids.push_back(sv);
        } else {
            sv->valid = true;
        }
    }

    const std::span<ColoringRuleRange* const> nextRuleSpan(nextRules.data(), size_t(nextRules.size()));
    const std::span<StructureValid* const> nextValidSpan(nextValids.data(), size_t(nextValids.size()));
    if (!nextRules.empty() || !nextValids.empty()) {
        if (startRange.location != kit::NotFound)
            efficientColorHtmlView(storage, startRange, maxRange, SyntaxStructure::startStructure(), nullptr,
                nextRuleSpan, nextValidSpan, depth + 1, enabled);
        if (endRange.location != kit::NotFound)
            efficientColorHtmlView(storage, endRange, maxRange, SyntaxStructure::endStructure(), nullptr,
                nextRuleSpan, nextValidSpan, depth + 1, enabled);
    }

    auto repeat = [&](const SyntaxStructure* element, qsizetype from, qsizetype* to) {
        const SyntaxStructure* target = element->isReference() ? referenceTarget(element) : element;
        quint64 count = 0;
        qsizetype at = from;
        if (target) {
            while ((element->maxOccurs() == SyntaxUnlimited || count < element->maxOccurs()) && at <= bodyEnd) {
                bool childValid = true;
                const Range r = efficientColorHtmlView(storage, Range(at, bodyEnd - at), maxRange, target, &childValid,
                    nextRuleSpan, nextValidSpan, depth + 1, enabled);
                if (!childValid)
                    break;
                at = r.end();
                ++count;
            }
        }
        *to = at;
        return count >= element->minOccurs();
    };
    if (valid && s->sequence()) {
        for (const auto& element : *s->sequence()) {
            qsizetype to = c;
            if (!repeat(element.get(), c, &to)) {
                valid = false;
                break;
            }
            c = to;
        }
    } else if (valid && s->option()) {
        bool taken = false;
        for (const auto& element : *s->option()) {
            qsizetype to = c;
            if (repeat(element.get(), c, &to)) {
                c = to;
                taken = true;
                break;
            }
        }
        valid = taken;
    }
    if (pseudo)
        c = loc + len;

    const bool plain = s->end() && !s->text() && !s->sequence() && !s->option();
    const bool complete = valid && (!s->end() || plain || c == bodyEnd);
    qsizetype covered = (complete && (c == bodyEnd || plain)) ? len : c - loc;
    if (depth == 0 && !s->isStartOnlyStructure())
        covered = len;

    // The earliest rule of the style is set last, so its colour wins.
    for (auto it = noted.rbegin(); it != noted.rend(); ++it) {
        ColoringRuleRange* rr = *it;
        if (enabled && rr->valid && (complete || rr->rule->applyInvalid() || (depth == 0 && s->isSimpleStructure()))) {
            if (m_pass.colorOps)
                m_pass.colorOps->emplace_back(Range(loc, covered), colorForRule(rr->rule));
            else
                setColor(storage, colorForRule(rr->rule), Range(loc, covered));
        }
        rr->valid = false;
    }
    if (!pseudo && !(complete && c > loc) && t_cuts != cutsBefore)
        t_cutFailures.insert({ s, loc });
    if (validOut)
        *validOut = complete && c > loc;
    return Range(loc, covered);
}
