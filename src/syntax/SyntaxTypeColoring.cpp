// The colouring pass: one forward walk over part of a text that finds where
// structures start and end, colours them, and leaves the stack of open
// structures on the text so a later pass can resume anywhere.

#include "syntax/KELSyntaxTextView.h"
#include "kit/Log.h"
#include "kit/LogOnce.h"
#include "kit/text/TextStorage.h"
#include "syntax/ColoringGroup.h"
#include "syntax/SyntaxInfo.h"
#include "syntax/SyntaxManager.h"
#include "syntax/SyntaxStructureObserver.h"
#include "syntax/SyntaxTextAttributes.h"
#include "syntax/SyntaxType.h"
#include "syntax/TextReaders.h"

#include <QSet>
#include <algorithm>

using kit::Range;

namespace {

bool isWhitespaceOrNewline(QChar c) { return c.isSpace() || kit::TextStorage::isLineTerminator(c); }

// Words after which "/" starts a regular expression rather than a division.
// "this" is not among them: "this / 2" divides.
const QSet<QString>& regexKeywords()
{
    static const QSet<QString> words { QStringLiteral("break"), QStringLiteral("case"), QStringLiteral("catch"),
        QStringLiteral("continue"), QStringLiteral("default"), QStringLiteral("delete"), QStringLiteral("do"),
        QStringLiteral("else"), QStringLiteral("finally"), QStringLiteral("for"), QStringLiteral("function"),
        QStringLiteral("if"), QStringLiteral("in"), QStringLiteral("instanceof"), QStringLiteral("new"),
        QStringLiteral("return"), QStringLiteral("switch"), QStringLiteral("throw"), QStringLiteral("try"),
        QStringLiteral("typeof"), QStringLiteral("var"), QStringLiteral("void"), QStringLiteral("while"),
        QStringLiteral("with") };
    return words;
}

// Whether `inner` holds every name of `outer` and more, outermost first.
bool isNestedIn(const SyntaxStructureStack& inner, const SyntaxStructureStack& outer)
{
    return inner.depth() > outer.depth() && inner.startsWith(outer);
}

// The types being coloured, outermost first: a type that embeds another that
// embeds it again (directly or further down) would recurse without end.
constexpr qsizetype MaxTypeNesting = 16;
thread_local QList<const SyntaxType*> t_typesBeingColored;

class TypeColoringScope
{
public:
    explicit TypeColoringScope(const SyntaxType* type) { t_typesBeingColored.append(type); }
    ~TypeColoringScope() { t_typesBeingColored.removeLast(); }
    TypeColoringScope(const TypeColoringScope&) = delete;
    TypeColoringScope& operator=(const TypeColoringScope&) = delete;
};

// Whether colouring `nested` inside the types being coloured now would close a
// cycle or nest too deep; says so in the log once per chain, whichever thread meets it.
bool nestingIsCut(const SyntaxType* nested)
{
    const bool cycle = t_typesBeingColored.contains(nested);
    if (!cycle && t_typesBeingColored.size() < MaxTypeNesting)
        return false;
    QStringList chain;
    for (const SyntaxType* t : std::as_const(t_typesBeingColored))
        chain << t->typeName();
    chain << nested->typeName();
    const QString text = chain.join(QStringLiteral(" -> "));
    if (kit::isFirstLogOf(QStringLiteral("syntax type chain\n") + text))
        kit::log(cycle ? QStringLiteral("Error: syntax types embed each other (%1); the inner region is coloured as text").arg(text)
              : QStringLiteral("Error: syntax types nest deeper than %1 levels (%2); the inner region is coloured "
                               "as text")
                    .arg(MaxTypeNesting)
                    .arg(text));
    return true;
}

// Whether `inner`, a simple structure that may nest in `host`, is read as an island of
// `host` when `host` has content of its own (PHP inside a start tag): `host` keeps its
// start and is coloured once, around the island, when it ends.
SyntaxStructureStack stackBelowTop(SyntaxStructureStack stack)
{
    stack.pop();
    return stack;
}

bool isIsland(const SyntaxStructure* inner, const SyntaxStructure* host)
{
    return host && inner && !host->isSimpleStructure() && !host->isStartOnlyStructure() && inner->isSimpleStructure()
        && inner->canNest(host);
}

// Whether a structure may open inside those the stack holds. Beyond the bound
// (a style sheet of a hundred thousand nested blocks) a start text is read as
// part of the deepest structure, so the parse state stays bounded; the log says
// so once per language.
bool mayNestIn(const SyntaxStructureStack& stack, const QString& typeName)
{
    if (stack.depth() < SyntaxType::MaxNestingDepth && stack.canPush())
        return true;
    if (kit::isFirstLogOf(QStringLiteral("syntax type nesting\n") + typeName))
        kit::log(QStringLiteral("Error: structures of syntax type %1 nest deeper than %2 levels; deeper ones are "
                       "coloured as the text around them")
            .arg(typeName)
            .arg(SyntaxType::MaxNestingDepth));
    return false;
}

// The first place in [from, to) that `found` picks (to when none), reading the
// characters in place on each side of the storage's typing gap.
template <class Found>
qsizetype scanText(const kit::TextStorage* storage, qsizetype from, qsizetype to, Found found)
{
    const qsizetype split = storage->splitPosition();
    while (from < to) {
        const qsizetype end = from < split ? std::min(to, split) : to;
        const QStringView view = storage->stringView(Range(from, end - from));
        const char16_t* chars = view.utf16();
        for (qsizetype k = 0; k < view.size(); ++k)
            if (found(chars[k]))
                return from + k;
        from = end;
    }
    return to;
}

// The fixed values an end text of `s` is made of; none for an end that is not only
// such values (a pattern, values excluded, a here-document's end, an empty value).
const QStringList* fixedEndValues(const SyntaxStructure* s)
{
    const SyntaxStructureText* end = s->end();
    if (!end || !end->values() || end->values()->isEmpty() || end->excludeValues() || end->hereDocumentEnd())
        return nullptr;
    for (const QString& value : *end->values())
        if (value.isEmpty())
            return nullptr;
    return &*end->values();
}

// The first place in [from, to) where an end text of `s` begins, though it may run on
// past `to` (`to` when none does): searched for only for an end made of fixed values (the
// others answer `from`), on each side of the storage's typing gap and across it.
qsizetype firstEndIn(const kit::TextStorage* storage, const SyntaxStructure* s, qsizetype from, qsizetype to)
{
    const QStringList* values = fixedEndValues(s);
    if (!values)
        return from;
    // By its first character (a vectorised search), then the rest.
    auto first = [](QStringView view, const QString& value, Qt::CaseSensitivity cs) -> qsizetype {
        for (qsizetype at = 0; (at = view.indexOf(value.front(), at, cs)) >= 0; ++at)
            if (view.sliced(at).startsWith(value, cs))
                return at;
        return -1;
    };
    qsizetype found = to;
    for (const QString& value : *values) {
        const Qt::CaseSensitivity cs = value.toLower() == value.toUpper() ? Qt::CaseSensitive : Qt::CaseInsensitive;
        // Only one that begins before the earliest found so far counts.
        const qsizetype upTo = std::min(storage->length(), found + value.size() - 1);
        if (from >= upTo)
            continue;
        const qsizetype split = std::clamp(storage->splitPosition(), from, upTo);
        if (split > from) {
            const qsizetype q = first(storage->stringView(Range(from, split - from)), value, cs);
            if (q >= 0) {
                found = std::min(found, from + q);
                continue;
            }
        }
        const qsizetype across = std::max(from, split - value.size() + 1);
        const qsizetype q = storage->substring(Range(across, std::min(upTo, split + value.size() - 1) - across))
                                .indexOf(value, 0, cs);
        if (q >= 0) {
            found = std::min(found, across + q);
            continue;
        }
        if (upTo > split) {
            const qsizetype r = first(storage->stringView(Range(split, upTo - split)), value, cs);
            if (r >= 0)
                found = std::min(found, split + r);
        }
    }
    return found;
}

// Whether no end text of `s` lies in [from, to) of the text, nor begins there: answered
// only for an end made of fixed values (the others answer false).
bool surelyNoEndIn(const kit::TextStorage* storage, const SyntaxStructure* s, qsizetype from, qsizetype to)
{
    return fixedEndValues(s) && firstEndIn(storage, s, from, to) >= to;
}

// How far back a pass resuming inside a start tag looks for where the tag began.
constexpr qsizetype FarthestTagReadAgain = 64 * 1024;

// How far back a resuming pass reads the stored state for where to start: a structure
// with content that began further back is found through its runs instead.
constexpr qsizetype DefaultResumeLookBack = 1999;
qsizetype g_resumeLookBack = DefaultResumeLookBack;

} // namespace

std::optional<SyntaxType::Entry> SyntaxType::entryAfterIslands(const kit::TextStorage* storage, qsizetype at)
{
    // Only a nested language's pass: the outermost type being coloured holds the islands.
    if (t_typesBeingColored.size() < 2 || !storage || at <= 0 || at >= storage->length())
        return std::nullopt;
    auto* outer = const_cast<SyntaxType*>(t_typesBeingColored.front());
    // A sub-type's text inside its own parent (a declaration block after a string of
    // the style sheet) is no island's: the parent's structures are its own.
    if (outer == this || outer->typeName() == m_parentTypeName)
        return std::nullopt;
    const SyntaxStructureStack host = outer->storedStackAt(storage, at);
    if (host.isEmpty())
        return std::nullopt;
    const SyntaxText text(storage);
    const qsizetype farthest = std::max<qsizetype>(0, at - FarthestTagReadAgain);
    // The island that ends at p, put before those found so far.
    auto islandEndingAt = [&](qsizetype p, QList<Island>& islands) -> qsizetype {
        Range r;
        const SyntaxStructureStack s = outer->storedStackAt(storage, p, &r);
        if (!isNestedIn(s, host) || r.length <= 0 || r.location > p)
            return kit::NotFound;
        const SyntaxStructure* structure = outer->structureWithName(s.currentStructureName());
        if (!structure)
            return kit::NotFound;
        islands.prepend(Island { Range(r.location, p + 1 - r.location), structure, s, outer });
        return r.location;
    };
    QList<Island> islands;
    qsizetype q = at - 1;
    for (qsizetype from; q >= farthest && (from = islandEndingAt(q, islands)) != kit::NotFound;)
        q = from - 1;
    if (islands.isEmpty() || q < 0 || !(outer->storedStackAt(storage, q) == host))
        return std::nullopt;

    Entry entry;
    entry.stack = storedStackAt(storage, q);
    while (!entry.stack.isEmpty()) {
        const SyntaxStructure* s = structureWithName(entry.stack.currentStructureName());
        if (!s)
            return std::nullopt;
        if (s->isStartOnlyStructure()) {
            // Whole where it stands ("{" in a block): it leaves the one around it.
            entry.stack.popStructureName();
            continue;
        }
        // Where it began: back over its own runs and the islands inside it.
        QList<Island> crossed;
        qsizetype start = kit::NotFound;
        qsizetype startLength = 0;
        for (qsizetype p = q; p >= farthest && s->start();) {
            Range r;
            if (storedStackAt(storage, p, &r) == entry.stack && r.length > 0) {
                const qsizetype m = s->start()->longestMatchInString(text, Range(r.location, storage->length() - r.location), false);
                if (m != kit::NotFound) {
                    start = r.location;
                    startLength = m;
                    break;
                }
                p = r.location - 1;
                continue;
            }
            const qsizetype from = islandEndingAt(p, crossed);
            if (from == kit::NotFound)
                break;
            p = from - 1;
        }
        // One that ended right before the islands leaves the one around it.
        const qsizetype bodyStart = start == kit::NotFound ? at : start + startLength;
        if (s->end() && bodyStart <= q + 1
            && s->end()->longestMatchInString(text, Range(bodyStart, q + 1 - bodyStart), true) != kit::NotFound) {
            entry.stack.popStructureName();
            continue;
        }
        entry.open = s;
        if (s->isSimpleStructure() || start == kit::NotFound) {
            // Coloured on from here as it was left: its colours need no text before.
            if (!s->isSimpleStructure())
                return std::nullopt;
            entry.openStart = entry.bodyStart = at;
        } else {
            // Read again from its start, the islands in it read as neutral text.
            entry.openStart = start;
            entry.bodyStart = bodyStart;
            entry.islands = crossed + islands;
        }
        return entry;
    }
    return std::nullopt;
}

std::optional<SyntaxCompletionResult> SyntaxType::colorHTMLView(
    KELSyntaxTextView* view, SyntaxInfo& info, bool startCompletions, qsizetype* correctColoringIndex)
{
    if (!view || !view->textStorage())
        return std::nullopt;
    return colorHTMLView(view->textStorage(), info, startCompletions, correctColoringIndex);
}

std::optional<SyntaxCompletionResult> SyntaxType::colorHTMLView(
    kit::TextStorage* storage, SyntaxInfo& info, bool startCompletions, qsizetype* correctColoringIndex)
{
    SyntaxType* root = rootType();
    return (root ? root : this)->rootTypeColorKELHTMLView(storage, info, startCompletions, correctColoringIndex);
}

std::optional<SyntaxCompletionResult> SyntaxType::rootTypeColorKELHTMLView(
    kit::TextStorage* storage, SyntaxInfo& info, bool startCompletions, qsizetype* correctColoringIndex)
{
    if (!storage)
        return std::nullopt;
    storage->beginEditing();
    syntaxattributes::PassWrites::current().begin(storage);
    std::optional<SyntaxCompletionResult> completions;
    if (info.cursorIndex() != kit::NotFound)
        completions.emplace();

    const qsizetype length = storage->length();
    Range range = info.colorRange();
    if (range.location == kit::NotFound)
        range = Range(0, 0);
    // A range computed before the text changed is cut to the text as it is.
    range.location = std::clamp<qsizetype>(range.location, 0, length);
    range.length = std::clamp<qsizetype>(range.length, 0, length - range.location);
    if (correctColoringIndex && *correctColoringIndex != 0 && *correctColoringIndex < range.location)
        range = Range(*correctColoringIndex, range.end() - *correctColoringIndex);
    const qsizetype maxLength = qsizetype(std::min<quint64>(info.maxColoringLength(), quint64(length) + 1));
    if (info.switchIndex() > range.location + maxLength)
        info.setSwitchIndex(range.location + maxLength);

    colorKELHTMLView(storage, range, Range(0, length), completions ? &*completions : nullptr, startCompletions, info);
    if (completions)
        finishCompletions(SyntaxText(storage), info.cursorIndex(), *completions, startCompletions);

    syntaxattributes::PassWrites::current().end();
    storage->endEditing();
    if (correctColoringIndex && (qsizetype(info.finalColoringIndex()) > *correctColoringIndex || info.brokeEarly()))
        *correctColoringIndex = qsizetype(info.finalColoringIndex());
    return completions;
}

void SyntaxType::colorKELHTMLView(kit::TextStorage* storage, Range range, Range maxRange,
    SyntaxCompletionResult* completionResult, bool startCompletions, SyntaxInfo& info)
{
    const SyntaxText text(storage);
    const qsizetype textLength = text.size();
    maxRange = Range::intersection(maxRange, Range(0, textLength));
    const qsizetype maxStart = maxRange.location;
    const qsizetype maxEnd = maxRange.end();
    const bool isHTML = m_typeName == QLatin1String("HTML");
    const bool isJavaScript = m_typeName == QLatin1String("JavaScript");
    const bool isCSS = m_typeName == QLatin1String("CSS");
    const PassSettings saved = m_pass;
    const TypeColoringScope coloring(this);
    preparePass();

    SyntaxStructureStack stack;
    const SyntaxStructure* open = nullptr;
    qsizetype openStart = 0;
    qsizetype bodyStart = 0;
    qsizetype lastClosePosition = kit::NotFound;
    qsizetype startOnlyClosePosition = kit::NotFound;
    const qsizetype cursorIndex = completionResult ? info.cursorIndex() : kit::NotFound;
    // The structure an open island stands in, waiting for it to end (one level: an
    // island holds no island of its own), and the islands read so far in the open one.
    struct Host {
        const SyntaxStructure* structure = nullptr;
        qsizetype openStart = 0;
        qsizetype bodyStart = 0;
        QList<Island> islands;
    };
    std::optional<Host> host;
    QList<Island> openIslands;
    // A ">" or "<" inside a quoted attribute value is the value's.
    const SyntaxStructure* const startTag = isHTML ? structureWithName(QStringLiteral("startTag")) : nullptr;
    textreaders::ReadOn<textreaders::TagReader> tagReader;
    auto quotedInTag = [&](qsizetype at) {
        if (!startTag || open != startTag || host)
            return false;
        QList<Range> masked;
        for (const Island& island : std::as_const(openIslands))
            masked.append(island.range);
        return tagReader.hiddenAt(text, bodyStart, at, masked);
    };

    // A host whose nested language's state changed where an island begins (a quote
    // typed before PHP in a script): the pass goes on until the text after the island
    // has been coloured again from that state.
    const SyntaxStructure* carried = nullptr;
    auto nestedStates = [&](qsizetype at) {
        QVarLengthArray<kit::AttributeValueId, 8> ids;
        for (const SyntaxType* t : nestedTypes())
            ids.append(storage->valueIdAt(t->typeKey(), at));
        return ids;
    };

    const qsizetype k = m_maxStartEndLength;
    const qsizetype back = std::min(k, range.location);
    const Range passRange = Range::intersection(maxRange, Range(range.location - back, range.length + k + back));
    qsizetype passStart = passRange.location;
    qsizetype plannedEnd = passRange.end();
    qsizetype i = passStart;

    auto startMatch = [&](const SyntaxStructure* s, qsizetype at) {
        return s->start()->longestMatchInString(text, Range(at, maxEnd - at), false);
    };

    // Resume from the parse state stored before the pass start.
    const qsizetype resumeAt = passStart;
    // A structure with content (a start tag) that began beyond the look-back is read again
    // from its start all the same, however far. An island left open in it at the pass start
    // (PHP in the tag) is read on from here, as a structure left open is: the passes before
    // read and coloured its text up to here. Where it is found again it is taken up here
    // (when the text in between surely holds no end of it) and coloured from here on.
    qsizetype islandReadOnFrom = kit::NotFound;
    qsizetype islandSkipAt = kit::NotFound;
    // Up to where a structure read again from its start far back was read by the passes
    // before (0: none is).
    qsizetype readOnFrom = 0;
    // A nested language's text that goes on after islands of the page around it
    // resumes in the state it had before them.
    bool entryAsked = false;
    std::optional<Entry> entry;
    auto enterAfterIslands = [&]() {
        if (!entryAsked) {
            entryAsked = true;
            entry = entryAfterIslands(storage, maxStart);
        }
        if (!entry)
            return false;
        stack = entry->stack;
        open = entry->open;
        openStart = entry->openStart;
        bodyStart = entry->bodyStart;
        openIslands = entry->islands;
        passStart = i = maxStart;
        if (openStart < maxRange.location)
            maxRange = Range(openStart, maxRange.end() - openStart);
        return true;
    };
    if (passStart <= maxStart)
        enterAfterIslands();
    else {
        const qsizetype lowest = std::max(maxStart, passStart - g_resumeLookBack);
        // Where the structure with content `s` began whose state `own`, or an island's over
        // it, the text at q holds: its runs lead back over its islands to its start text.
        // Only so far back, for each pass reads the tag again: a picture of megabytes as a
        // data URL would have every pass read megabytes. A tag longer than this is taken up
        // as the look-back finds it.
        const qsizetype farthest = std::max(maxStart, resumeAt - FarthestTagReadAgain);
        auto startOfContent = [&](qsizetype q, const SyntaxStructureStack& own, const SyntaxStructure* s) {
            while (q >= farthest) {
                Range r;
                const SyntaxStructureStack at = storedStackAt(storage, q, &r, maxRange);
                if (r.length <= 0)
                    break;
                if (at == own) {
                    if (startMatch(s, r.location) != kit::NotFound)
                        return r.location;
                } else if (at.depth() != own.depth() + 1 || !(stackBelowTop(at) == own)) {
                    break;
                }
                q = r.location - 1;
            }
            return qsizetype(kit::NotFound);
        };
        auto reopenFar = [&](const SyntaxStructureStack& own, const SyntaxStructure* s, qsizetype at) {
            stack = own;
            open = s;
            openStart = passStart = at;
            bodyStart = at + startMatch(s, at);
            i = at + 1;
            islandReadOnFrom = resumeAt - 1;
        };
        for (qsizetype p = passStart - 1; p >= lowest; --p) {
            Range run;
            const SyntaxStructureStack stored = storedStackAt(storage, p, &run, maxRange);
            if (!stored.isEmpty() && run.location <= maxStart && enterAfterIslands())
                break;
            const SyntaxStructure* s = stored.isEmpty() ? nullptr : structureWithName(stored.currentStructureName());
            // Inside an island: its host began further back, where the host's own state begins.
            const SyntaxStructure* below
                = s && stored.depth() >= 2 ? structureWithName(stackBelowTop(stored).currentStructureName()) : nullptr;
            if (below && isIsland(s, below)) {
                if (run.location < lowest && below->start()) {
                    const qsizetype at = startOfContent(p, stackBelowTop(stored), below);
                    if (at != kit::NotFound) {
                        if (p == resumeAt - 1)
                            islandSkipAt = run.location;
                        reopenFar(stackBelowTop(stored), below, at);
                        break;
                    }
                }
                p = std::max(lowest, std::min(p, run.location));
                continue;
            }
            if (s && (s->isStartOnlyStructure() || (isCSS && s->name() == QLatin1String("selector")))) {
                passStart = i = run.location;
                break;
            }
            if (s && s->isSimpleStructure() && p == run.end() - 1 && stored.depth() == 1
                && !isNestedIn(storedStackAt(storage, p + 1), stored)) {
                // The structure closed right after p (nothing nested in it starts
                // there): resume at p + 1 with nothing open. Taking it as open from p
                // would never find its end text.
                passStart = i = p + 1;
                lastClosePosition = p + 1;
                break;
            }
            if (s && s->isSimpleStructure()) {
                open = s;
                stack = stored;
                openStart = bodyStart = p;
                bool startFound = false;
                if (s->start()) {
                    // The structure began where its stored state begins; a start text
                    // found nearer could be part of its body or end ("//*/").
                    if (run.location >= lowest) {
                        const qsizetype m = startMatch(s, run.location);
                        if (m != kit::NotFound) {
                            openStart = run.location;
                            bodyStart = run.location + m;
                            startFound = true;
                        }
                    }
                    const qsizetype maxBack = std::min<qsizetype>(s->start()->maxLength(), 500) + 1;
                    for (qsizetype q = p; !startFound && q > p - maxBack && q >= maxStart; --q) {
                        const qsizetype m = startMatch(s, q);
                        if (m != kit::NotFound) {
                            openStart = q;
                            bodyStart = q + m;
                            startFound = true;
                        }
                    }
                }
                if (!startFound && s->end()) {
                    // The end text may already have begun before p.
                    bodyStart = std::max(maxStart, p - std::max<qsizetype>(0, s->end()->maxLength() - 1));
                }
                // Read on from its start: adjacent structures of one kind share a run
                // of state, so one may have ended between its start and p.
                passStart = startFound ? openStart : p;
                i = passStart + 1;
                break;
            }
            if (s && s->start() && run.location >= lowest) {
                // Inside a structure with content: it started where its stored state
                // starts. Re-open that one; another structure's start found on the
                // way back (a ":" inside a declaration) would misread the text.
                const qsizetype m = startMatch(s, run.location);
                if (m != kit::NotFound) {
                    stack = stored;
                    open = s;
                    openStart = passStart = run.location;
                    bodyStart = run.location + m;
                    i = run.location + 1;
                    break;
                }
                // A run that goes on one before it, across an island (a start tag's
                // quoted value after PHP): a start text in it ("<" in the value) began
                // nothing.
                const qsizetype at = startOfContent(p, stored, s);
                if (at != kit::NotFound) {
                    reopenFar(stored, s, at);
                    islandReadOnFrom = kit::NotFound;
                    break;
                }
            } else if (s && s->start()) {
                // One that began beyond the look-back: read on from here as text, its end
                // would end nothing.
                const qsizetype at = startOfContent(p, stored, s);
                if (at != kit::NotFound) {
                    reopenFar(stored, s, at);
                    readOnFrom = resumeAt;
                    break;
                }
            }
            const SyntaxStructure* found = nullptr;
            qsizetype foundLength = 0;
            for (const SyntaxStructure* candidate : std::as_const(m_rootStructures)) {
                if (!candidate->start() || (isJavaScript && candidate->name() == QLatin1String("regex")))
                    continue;
                const qsizetype m = startMatch(candidate, p);
                if (m != kit::NotFound) {
                    found = candidate;
                    foundLength = m;
                    break;
                }
            }
            if (found) {
                stack.pushNameId(found->nameId());
                open = found;
                openStart = p;
                bodyStart = p + foundLength;
                passStart = p;
                i = p + 1;
                break;
            }
        }
    }

    auto openNamedByStack = [&]() -> const SyntaxStructure* {
        return stack.isEmpty() ? nullptr : structureWithName(stack.currentStructureName());
    };

    // A structure that began far back is read again from its start (its colours come from
    // matching it whole) up to where the pass resumes, over text the passes before read.
    // Where no structure may start inside the open one, only its end text can change
    // anything there: the characters up to the next place one begins are passed over at
    // once. (A value of 100,000 nested calc( would otherwise have each step read it all.)
    if (readOnFrom > plannedEnd || readOnFrom - 1 > info.switchIndex())
        readOnFrom = 0;
    const SyntaxStructure* asked = nullptr;
    bool nothingStarts = false;
    auto nothingStartsIn = [&](const SyntaxStructure* s) {
        if (s != asked) {
            asked = s;
            nothingStarts = std::none_of(m_structuresWithStart.cbegin(), m_structuresWithStart.cend(),
                [s](const SyntaxStructure* candidate) { return candidate->canInterrupt(s); });
        }
        return nothingStarts;
    };

    for (;;) {
        if (i < readOnFrom && open && !host && open->end() && nothingStartsIn(open)) {
            // An end text read at i ends there: it begins up to its length before.
            const qsizetype from = std::max(std::min(openStart, bodyStart), i - open->end()->maxLength());
            i = std::max(i, firstEndIn(storage, open, from, readOnFrom));
        }
        if (i > plannedEnd && (i > maxEnd || i >= plannedEnd + 2000 || !open || (open->isSimpleStructure() && !host))
            && (!carried || i > maxEnd))
            break;
        if (info.switchIndex() < i) {
            info.setBrokeEarly(true);
            break;
        }
        if (isHTML && !open) {
            // Outside every structure only a "<" (or the cursor) can open one: the text
            // up to the next is passed over at once, short of where the pass may end.
            qsizetype stop = std::min({ plannedEnd, info.switchIndex(), textLength });
            if (info.cursorIndex() >= i && info.cursorIndex() < stop)
                stop = info.cursorIndex();
            if (i < stop)
                i = scanText(storage, i, stop, [](char16_t c) { return c == u'<'; });
        } else if (isHTML && open->end()) {
            // Inside a structure (a tag, a script's body) only a "<" or the structure's
            // end can change anything: the characters its end text surely does not end
            // at are passed over at once.
            qsizetype stop = std::min({ plannedEnd, info.switchIndex(), textLength });
            if (info.cursorIndex() >= i && info.cursorIndex() < stop)
                stop = info.cursorIndex();
            const SyntaxStructureText* end = open->end();
            if (i < stop && end->hasEdgeTest()) {
                if (end->matchOutsideRange()) {
                    // The end text would begin at the character itself.
                    i = scanText(storage, i, stop, [end](char16_t c) { return c == u'<' || !end->endRejectsEdge(c); });
                } else {
                    // The end text would end with the character before it (none at the body's start).
                    bool hasPrevious = i > bodyStart;
                    char16_t previous = hasPrevious ? text.at(i - 1).unicode() : 0;
                    i = scanText(storage, i, stop, [&](char16_t c) {
                        if (c == u'<' || (hasPrevious && !end->endRejectsEdge(previous)))
                            return true;
                        hasPrevious = true;
                        previous = c;
                        return false;
                    });
                }
            }
        }
        if (open && open->end()) {
            qsizetype m = open->end()->longestMatchInString(text, Range(bodyStart, i - bodyStart), true);
            if (m != kit::NotFound && quotedInTag(i - m))
                m = kit::NotFound;
            if (m != kit::NotFound) {
                if (open == carried)
                    carried = nullptr;
                const ColoringResult result = host
                    ? parseAndColorKELHTMLView(storage, Range(openStart, i - openStart), maxRange, open, stack,
                          completionResult, false, startCompletions, info)
                    : colorWithIslands(storage, Range(openStart, i - openStart), maxRange, open, stack, openIslands,
                          completionResult, false, startCompletions, info);
                const Island closed { Range(openStart, i - openStart), open, stack };
                stack.popStructureName();
                open = openNamedByStack();
                if (open)
                    openStart = bodyStart = i;
                const bool islandEnded = host && open == host->structure;
                if (islandEnded) {
                    // The island ended: its host goes on from where it began.
                    openStart = host->openStart;
                    bodyStart = host->bodyStart;
                    openIslands = host->islands;
                    openIslands.append(closed);
                }
                host.reset();
                if (!islandEnded) {
                    openIslands.clear();
                    lastClosePosition = i;
                    const SyntaxStructure* next = result.startStructureMatch;
                    if (next && isHTML && i >= 2 && text.at(i - 2) == QLatin1Char('/')
                        && text.at(i - 1) == QLatin1Char('>'))
                        next = nullptr;
                    if (next) {
                        stack.pushNameId(next->nameId());
                        open = next;
                        openStart = bodyStart = i;
                        // A body that ends where its end text starts may end right here:
                        // look at this position again.
                        if (next->end() && next->end()->matchOutsideRange())
                            --i;
                    }
                    if (i > plannedEnd && !carried)
                        break;
                }
            }
        }

        const bool gated = isHTML && i < textLength && text.at(i) != QLatin1Char('<') && i != info.cursorIndex();
        const bool quoted = !gated && i <= maxEnd && quotedInTag(i);
        if (!gated && i <= maxEnd) {
            const QChar first = text.at(i);
            const auto& candidates = i + 1 < textLength ? structuresThatMayStartWith(first, text.at(i + 1))
                                                        : structuresThatMayStartWith(first);
            for (const SyntaxStructure* candidate : candidates) {
                if (open && !candidate->canInterrupt(open))
                    continue;
                if (quoted && !isIsland(candidate, open))
                    continue;
                const qsizetype m = startMatch(candidate, i);
                if (m == kit::NotFound)
                    continue;
                if (isJavaScript && candidate->name() == QLatin1String("regex")
                    && !regexMayStartAtIndex(storage, i,
                        open ? kit::NotFound : (lastClosePosition != kit::NotFound ? lastClosePosition : passStart)))
                    continue;
                const bool nests
                    = open && open->isSimpleStructure() && candidate->isSimpleStructure() && candidate->canNest(open);
                if (nests && !mayNestIn(stack, m_typeName))
                    continue;
                if (open && !host && isIsland(candidate, open)) {
                    host = Host { open, openStart, bodyStart, openIslands };
                    openIslands.clear();
                } else if (open) {
                    m_pass.extentKnown = true;
                    if (host) {
                        // An island left open: its host ends unfinished where the island began.
                        colorWithIslands(storage, Range(host->openStart, openStart - host->openStart), maxRange,
                            host->structure, stackBelowTop(stack), host->islands, completionResult, true,
                            startCompletions, info);
                    }
                    const bool carries = nests && !host && open->isSimpleStructure() && !open->typeRef().isEmpty()
                        && i > openStart;
                    const auto before = carries ? nestedStates(i - 1) : decltype(nestedStates(0))();
                    colorWithIslands(storage, Range(openStart, i - openStart), maxRange, open, stack, openIslands,
                        completionResult, true, startCompletions, info);
                    m_pass.extentKnown = false;
                    if (open == carried)
                        carried = nullptr;
                    if (carries && nestedStates(i - 1) != before)
                        carried = open;
                    if (host || !nests)
                        stack.clearStack();
                    host.reset();
                    openIslands.clear();
                } else {
                    const qsizetype from = lastClosePosition != kit::NotFound ? lastClosePosition : passStart;
                    colorAsTextKELHTMLView(storage, Range(from, i - from), maxRange, info);
                }
                stack.pushNameId(candidate->nameId());
                openStart = i;
                bodyStart = i + m;
                if (candidate->isStartOnlyStructure()) {
                    const ColoringResult result = parseAndColorKELHTMLView(storage, Range(i, maxEnd - i), maxRange,
                        candidate, stack, completionResult, false, startCompletions, info);
                    stack.popStructureName();
                    const qsizetype end = result.range.end();
                    if (end - 1 > i)
                        i = end - 1;
                    lastClosePosition = end;
                    startOnlyClosePosition = end;
                    open = openNamedByStack();
                    if (open)
                        openStart = bodyStart = end;
                } else {
                    open = candidate;
                    // The island left open at the pass start, found again where its state
                    // begins (two of a kind back to back share that state: only when no
                    // end of it lies in between).
                    if (host && i == islandSkipAt && islandReadOnFrom > i
                        && surelyNoEndIn(storage, candidate, bodyStart, islandReadOnFrom))
                        i = islandReadOnFrom - 1;
                }
                break;
            }
        }

        // Structures that could start at the cursor offer what may be typed there.
        if (startCompletions && i == cursorIndex && (!open || openStart == i) && !m_structuresWithStart.isEmpty()
            && startOnlyClosePosition != i) {
            for (const SyntaxStructure* candidate : std::as_const(m_structuresWithStart))
                determineCompletionsForKELHTMLView(storage, Range(i, 0), maxRange, candidate, i, completionResult);
        }

        ++i;
        if (i > plannedEnd && i < maxEnd)
            plannedEnd = newEndForRangeExtensionForIndex(i, storage, stack, maxRange, open ? openStart : kit::NotFound,
                open ? kit::NotFound : (lastClosePosition != kit::NotFound ? lastClosePosition : passStart));
    }

    if (i - 1 > qsizetype(info.finalColoringIndex()))
        info.setFinalColoringIndex(quint64(i - 1));
    if (i - 1 <= maxEnd) {
        // A pass cut short by its length inside a structure has not read to its end.
        // One that no later pass resumes colours what it read but tells the outline
        // nothing of it, neither that the items there are gone nor the shortened
        // structure.
        SyntaxStructureObserver* const observer = info.observer();
        const bool cutShort = open && info.brokeEarly() && info.leavesUnfinishedStructures();
        if (cutShort)
            info.setObserver(nullptr);
        if (open) {
            if (host)
                colorWithIslands(storage, Range::intersection(Range(host->openStart, openStart - host->openStart), maxRange),
                    maxRange, host->structure, stackBelowTop(stack), host->islands, completionResult, true,
                    startCompletions, info);
            Range r = Range::intersection(Range(openStart, i - openStart), maxRange);
            if (host && islandReadOnFrom != kit::NotFound && openStart < islandReadOnFrom && islandReadOnFrom < i)
                r = Range::intersection(Range(islandReadOnFrom, i - islandReadOnFrom), maxRange);
            const bool finished = open->end() && open->end()->endOfContents() && i - 1 >= maxEnd;
            colorWithIslands(storage, r, maxRange, open, stack, openIslands, completionResult, !finished, startCompletions, info);
        } else {
            const qsizetype from = lastClosePosition != kit::NotFound ? lastClosePosition : passStart;
            colorAsTextKELHTMLView(storage, Range(from, i - from), maxRange, info);
        }
        info.setObserver(observer);
    }
    // The outermost language ends the pass last.
    info.setEndedOutsideStructures(!open && stack.isEmpty() && !host);
    m_pass = saved;
}

namespace {
constexpr int DefaultStartTableSize = 128;
int g_startTableSize = DefaultStartTableSize;
} // namespace

void SyntaxType::setResumeLookBackForTesting(qsizetype length)
{
    g_resumeLookBack = length <= 0 ? DefaultResumeLookBack : length;
}

void SyntaxType::setStartTableSizeForTesting(int size) { g_startTableSize = size < 0 ? DefaultStartTableSize : size; }

const std::vector<const SyntaxStructure*>& SyntaxType::structuresThatMayStartWith(QChar c)
{
    if (m_startTable.size != g_startTableSize) {
        m_startTable.size = g_startTableSize;
        m_startTable.all.assign(m_structuresWithStart.cbegin(), m_structuresWithStart.cend());
        m_startTable.byCharacter.assign(size_t(m_startTable.size), {});
        m_startTable.byPair.assign(size_t(m_startTable.size), {});
        for (int k = 0; k < m_startTable.size; ++k)
            for (const SyntaxStructure* s : std::as_const(m_structuresWithStart))
                if (s->start()->mayBeginWith(QChar(char16_t(k))))
                    m_startTable.byCharacter[size_t(k)].push_back(s);
    }
    const int k = c.unicode();
    return k < m_startTable.size ? m_startTable.byCharacter[size_t(k)] : m_startTable.all;
}

const std::vector<const SyntaxStructure*>& SyntaxType::structuresThatMayStartWith(QChar c, QChar next)
{
    const std::vector<const SyntaxStructure*>& byFirst = structuresThatMayStartWith(c);
    const int k = c.unicode();
    const int j = next.unicode();
    if (k >= m_startTable.size || j >= 128)
        return byFirst;
    auto& bySecond = m_startTable.byPair[size_t(k)];
    if (bySecond.empty()) {
        bySecond.resize(128);
        for (int n = 0; n < 128; ++n)
            for (const SyntaxStructure* s : byFirst)
                if (s->start()->mayBeginWith(c, QChar(char16_t(n))))
                    bySecond[size_t(n)].push_back(s);
    }
    return bySecond[size_t(j)];
}

qsizetype SyntaxType::newEndForRangeExtensionForIndex(qsizetype i, const kit::TextStorage* storage,
    const SyntaxStructureStack& stack, Range maxRange, qsizetype openStart, qsizetype plainFrom)
{
    const SyntaxText text(storage);
    const qsizetype maxEnd = maxRange.end();
    if (i > maxEnd)
        return i - 1;
    const bool isJavaScript = m_typeName == QLatin1String("JavaScript");
    SyntaxStructureStack copy = stack;
    Range run;
    const SyntaxStructureStack stored = storedStackAt(storage, i, &run, Range(i, maxEnd - i));
    if (run.location == kit::NotFound || run.length == 0)
        run = Range(i, std::max<qsizetype>(0, maxEnd - i));

    const SyntaxStructure* open = stack.isEmpty() ? nullptr : structureWithName(stack.currentStructureName());
    const SyntaxStructure* considered = nullptr;
    bool endNoted = false;
    if (open) {
        if (open->end()
            && open->end()->longestMatchInString(text, Range(maxRange.location, i - maxRange.location), true)
                != kit::NotFound) {
            copy.popStructureName();
            considered = copy.isEmpty() ? nullptr : structureWithName(copy.currentStructureName());
        } else {
            considered = open;
        }
        if (considered && considered->end()
            && considered->end()->longestMatchInString(text, Range(maxRange.location, i + 1 - maxRange.location), true)
                != kit::NotFound)
            endNoted = true;
    }
    for (const SyntaxStructure* s : std::as_const(m_rootStructures)) {
        if (!s->start() || (considered && !s->canInterrupt(considered)))
            continue;
        if (isJavaScript && s->name() == QLatin1String("regex") && !regexMayStartAtIndex(storage, i, plainFrom))
            continue;
        if (s->start()->longestMatchInString(text, Range(i, maxEnd - i), false) == kit::NotFound)
            continue;
        const bool nests = considered && s->canNest(considered);
        if (nests && !mayNestIn(copy, m_typeName))
            continue;
        if (!nests)
            copy.clearStack();
        copy.pushNameId(s->nameId());
        if (!s->isStartOnlyStructure() && s->end()
            && s->end()->longestMatchInString(text, Range(i, std::min<qsizetype>(1, maxEnd - i)), true)
                != kit::NotFound)
            endNoted = true;
        break;
    }
    qsizetype answer;
    if (stored == copy && !endNoted) {
        answer = i - 1;
        // Whether a slash starts a regular expression depends on the text before
        // it, which the stored state does not show: look at the next slash first.
        if (isJavaScript && !open) {
            qsizetype j = i;
            while (j < maxEnd && isWhitespaceOrNewline(text.at(j)))
                ++j;
            if (j < maxEnd && text.at(j) == QLatin1Char('/'))
                answer = j;
        }
        // Inside a simple structure the old state agrees here, but the old parse may
        // have ended the structure sooner, or the old structure here began after
        // ours and so ends elsewhere: go on to the end of the stored run unless the
        // same structure ends there.
        if (open && open->isSimpleStructure() && open->end() && run.end() < maxEnd) {
            const qsizetype r = run.end();
            const bool laterStart = openStart != kit::NotFound && run.location > openStart;
            if (laterStart
                || open->end()->longestMatchInString(text, Range(maxRange.location, r - maxRange.location), true)
                    == kit::NotFound)
                answer = r;
        }
    } else {
        answer = run.end();
        if (open && answer < maxEnd - 1) {
            Range next;
            const SyntaxStructureStack after = storedStackAt(storage, answer, &next, Range(answer, maxEnd - answer));
            if (after == stack && next.location != kit::NotFound)
                answer = next.end();
        }
    }
    if (open && open->end() && open->end()->escapeChar()) {
        const QChar escape(open->end()->escapeChar());
        while (answer >= 0 && answer < text.size() - 1 && text.at(answer) == escape)
            ++answer;
    }
    return answer;
}

ColoringResult SyntaxType::parseAndColorKELHTMLView(kit::TextStorage* storage, Range range, Range maxRange,
    const SyntaxStructure* s, const SyntaxStructureStack& stack, SyntaxCompletionResult* completionResult,
    bool endMissing, bool startCompletions, SyntaxInfo& info)
{
    SyntaxStructureObserver* observer = info.observer();
    const kit::AttributeValueId stackId = stackValueId(stack);
    if (s->isStartOnlyStructure()) {
        ColoringResult result = efficientColorKELHTMLView(storage, range, maxRange, s);
        const Range extent = result.range;
        if (extent.length > 0) {
            syntaxattributes::set(storage, m_typeKey, stackId, extent);
            clearNestedParseStateInRange(storage, extent);
        }
        determineCompletionsForKELHTMLView(storage, extent, maxRange, s, info.cursorIndex(), completionResult);
        if (observer) {
            observer->clearedSyntaxStructuresOfType(m_typeName, SyntaxText(storage), extent);
            observer->foundSyntaxStructure(s->name(), m_typeName, SyntaxText(storage), extent);
        }
        return result;
    }
    if (range.length > 0)
        syntaxattributes::set(storage, m_typeKey, stackId, range);
    if (observer)
        observer->clearedSyntaxStructuresOfType(m_typeName, SyntaxText(storage), range);

    ColoringResult result;
    SyntaxType* nested = nullptr;
    if (s->isSimpleStructure() && !s->typeRef().isEmpty() && range.length > 0) {
        nested = manager()->typeForName(s->typeRef());
        if (nested == this)
            nested = nullptr;
    }
    if (nested && nestingIsCut(nested)) {
        nested = nullptr;
        clearNestedParseStateInRange(storage, range);
        colorAsTextKELHTMLView(storage, range, maxRange, info);
        if (range.length > 0)
            syntaxattributes::set(storage, m_typeKey, stackId, range);
    } else if (nested) {
        const SyntaxText text(storage);
        const qsizetype a = range.location;
        const qsizetype n = range.length;
        Range run;
        storedStackAt(storage, a, &run);
        Range nestedRange = run;
        // Without its end text the nested language may run on through the rest of
        // the parent's state, unless another structure is known to start at a + n
        // (what lies beyond is left over from an older parse).
        if (!endMissing || m_pass.extentKnown)
            nestedRange = Range(run.location, a + n - run.location);
        nestedRange = Range::intersection(nestedRange, maxRange);
        clearNestedParseStateInRange(storage, range, nested);
        nested->colorKELHTMLView(storage, range, nestedRange, completionResult, startCompletions, info);
        if (observer) {
            if (nestedRange.location == a && s->start()) {
                const qsizetype m = s->start()->longestMatchInString(text, nestedRange, false);
                if (m != kit::NotFound)
                    observer->foundSyntaxStructure(QStringLiteral("typeStart"), nested->typeName(), text, Range(a, m));
            }
            if (nestedRange.end() == a + n && s->end()) {
                const qsizetype m = s->end()->longestMatchInString(text, range, true);
                if (m != kit::NotFound)
                    observer->foundSyntaxStructure(QStringLiteral("typeEnd"), nested->typeName(), text,
                        s->end()->matchOutsideRange() ? Range(a + n, m) : Range(a + n - m, m));
            }
        }
    } else if (!endMissing || s->isSimpleStructure()) {
        clearNestedParseStateInRange(storage, range);
        result = efficientColorKELHTMLView(storage, range, maxRange, s);
        determineCompletionsForKELHTMLView(storage, range, maxRange, s, info.cursorIndex(), completionResult);
    } else {
        if (!info.brokeEarly())
            colorAsTextKELHTMLView(storage, range, maxRange, info);
        if (range.length > 0)
            syntaxattributes::set(storage, m_typeKey, stackId, range);
        determineCompletionsForKELHTMLView(storage, range, maxRange, s, info.cursorIndex(), completionResult);
    }
    result.range = range;
    if (observer)
        observer->foundSyntaxStructure(s->name(), m_typeName, SyntaxText(storage), range);
    return result;
}

ColoringResult SyntaxType::colorWithIslands(kit::TextStorage* storage, Range range, Range maxRange,
    const SyntaxStructure* s, const SyntaxStructureStack& stack, const QList<Island>& islands,
    SyntaxCompletionResult* completionResult, bool endMissing, bool startCompletions, SyntaxInfo& info)
{
    if (islands.isEmpty())
        return parseAndColorKELHTMLView(storage, range, maxRange, s, stack, completionResult, endMissing, startCompletions, info);
    QList<Range> masked;
    for (const Island& island : islands)
        masked.append(island.range);
    const QList<Range>* saved = m_pass.islands;
    m_pass.islands = &masked;
    ColoringResult result = parseAndColorKELHTMLView(storage, range, maxRange, s, stack, completionResult, endMissing, startCompletions, info);
    m_pass.islands = saved;
    // The host's colours and state went over its islands: give them theirs again, and
    // report the host once more (clearing an island drops what overlaps it).
    for (const Island& island : islands)
        if (Range::intersection(island.range, range).length == island.range.length)
            (island.type ? island.type : this)
                ->parseAndColorKELHTMLView(storage, island.range, maxRange, island.structure, island.stack, nullptr, false,
                    false, info);
    if (SyntaxStructureObserver* observer = info.observer())
        observer->foundSyntaxStructure(s->name(), m_typeName, SyntaxText(storage), range);
    return result;
}

const QList<const SyntaxType*>& SyntaxType::nestedTypes()
{
    if (!m_nestedTypes) {
        QList<const SyntaxType*> types;
        QList<const SyntaxType*> pending { this };
        QSet<const SyntaxType*> seen { this };
        while (!pending.isEmpty()) {
            const SyntaxType* type = pending.takeFirst();
            for (const SyntaxStructure* s : type->m_rootStructures) {
                if (s->typeRef().isEmpty())
                    continue;
                const SyntaxType* nested = manager()->typeForName(s->typeRef());
                if (!nested || seen.contains(nested))
                    continue;
                seen.insert(nested);
                pending.append(nested);
                types.append(nested);
            }
        }
        m_nestedTypes = types;
    }
    return *m_nestedTypes;
}

void SyntaxType::clearNestedParseStateInRange(kit::TextStorage* storage, Range range, const SyntaxType* keep)
{
    range = Range::intersection(range, Range(0, storage->length()));
    if (range.length <= 0)
        return;
    const QList<const SyntaxType*>& types = nestedTypes();
    if (types.isEmpty())
        return;
    const QList<const SyntaxType*>* keptNested = keep ? &const_cast<SyntaxType*>(keep)->nestedTypes() : nullptr;
    syntaxattributes::PassWrites& written = syntaxattributes::PassWrites::current();
    for (const SyntaxType* type : types) {
        if (type == keep || (keptNested && keptNested->contains(type)))
            continue;
        if (!written.surelyEmpty(storage, type->typeKey(), range))
            syntaxattributes::remove(storage, type->typeKey(), range);
    }
}

void SyntaxType::colorAsTextKELHTMLView(kit::TextStorage* storage, Range range, Range maxRange, SyntaxInfo& info)
{
    const Range r = Range::intersection(range, maxRange);
    if (r.length <= 0)
        return;
    syntaxattributes::remove(storage, m_typeKey, r);
    clearNestedParseStateInRange(storage, r);
    if (SyntaxStructureObserver* observer = info.observer())
        observer->clearedSyntaxStructuresOfType(m_typeName, SyntaxText(storage), r);
    syntaxattributes::set(storage, kit::ForegroundColorKey, m_pass.coloringEnabled ? m_pass.baseColorId : m_pass.textColorId, r);
}

bool SyntaxType::regexMayStartAtIndex(const kit::TextStorage* storage, qsizetype q, qsizetype plainFrom) const
{
    const SyntaxText text(storage);
    const qsizetype lowest = q - 3999;
    static const QString operators = QStringLiteral("[{}(,;:+-*/%=&|!><");
    qsizetype p = q - 1;
    for (;;) {
        if (p < 0)
            return true;
        if (p < lowest)
            return false;
        const QChar c = text.at(p);
        if (isWhitespaceOrNewline(c)) {
            --p;
            continue;
        }
        Range run(p, 1);
        // What this pass has read as plain text still carries the state of an
        // older parse: it does not count.
        const SyntaxStructureStack stack = p >= plainFrom ? SyntaxStructureStack() : storedStackAt(storage, p, &run);
        const QString top = stack.currentStructureName();
        if (top == QLatin1String("commentBlock") || top == QLatin1String("commentLine")) {
            p = std::min(p, run.location) - 1;
            continue;
        }
        if (operators.contains(c))
            return true;
        if (top == QLatin1String("variable") && run.length > 0 && run.end() <= text.size()) {
            // The run may go on into the text being re-read (typed after the word).
            const qsizetype wordEnd = std::min({ run.end(), q, plainFrom });
            return wordEnd > run.location && regexKeywords().contains(text.mid(run.location, wordEnd - run.location));
        }
        return false;
    }
}
