// Parse-state queries and the lookup of nested languages.

#include "kit/text/TextStorage.h"
#include "syntax/SyntaxManager.h"
#include "syntax/SyntaxStructureStack.h"
#include "syntax/SyntaxType.h"
#include "syntax/TextReaders.h"

#include <algorithm>

using kit::Range;

// Reads the value id stored under m_typeKey at location and maps it to a structure stack. When
// longest is wanted, the run sharing that id is clipped to limit. A location outside the text
// gives an empty stack and a zero-length range at location.
SyntaxStructureStack SyntaxType::storedStackAt(
    const kit::TextStorage* storage, qsizetype location, Range* longest, Range limit) const
{
    if (!storage || location < 0 || location >= storage->length()) {
        if (longest)
            *longest = Range(location, 0);
        return SyntaxStructureStack();
    }
    Range run;
    const kit::AttributeValueId id = storage->valueIdAt(m_typeKey, location, longest ? &run : nullptr);
    if (longest) {
        // A NotFound limit means the whole text. A location outside limit gets a zero-length range
        // clamped into it: location 50 with limit (10,20) gives Range(30,0).
        if (limit.location == kit::NotFound)
            limit = Range(0, storage->length());
        *longest = location >= limit.location && location < limit.end()
            ? Range::intersection(run, limit)
            : Range(std::clamp(location, limit.location, limit.end()), 0);
    }
    return stackForValueId(id);
}

// longest is written only when the structure is found, and then holds the run that storedStackAt
// reported.
bool SyntaxType::textViewHasStructure(
    const kit::TextStorage* storage, const QString& structureName, qsizetype location, Range* longest) const
{
    Range run;
    const SyntaxStructureStack stack = storedStackAt(storage, location, &run);
    if (!stack.contains(structureName))
        return false;
    if (longest)
        *longest = run;
    return true;
}

// The state is read under the root type's key; a type with no root answers for itself.
bool SyntaxType::htmlViewIsTextInRange(kit::TextStorage* storage, Range range)
{
    SyntaxType* root = rootType();
    return (root ? root : this)->rootTypeHtmlViewIsTextInRange(storage, range);
}

bool SyntaxType::rootTypeHtmlViewIsTextInRange(const kit::TextStorage* storage, Range range) const
{
    // With no text to read, only an empty range counts as plain text.
    if (!storage || range.location < 0 || range.location >= storage->length())
        return range.length == 0;
    Range run;
    const kit::AttributeValueId id = storage->valueIdAt(m_typeKey, range.location, &run);
    // A stored state with a non-empty stack means structured text, not plain text.
    if (id != 0 && !stackForValueId(id).isEmpty())
        return false;
    // Plain only if one stateless run spans the whole range.
    return run.location <= range.location && run.end() >= range.end();
}

SyntaxType* SyntaxType::nestedSyntaxTypeForKELHTMLView(const kit::TextStorage* storage, qsizetype index, Range* range)
{
    SyntaxType* root = rootType();
    if (!root)
        root = this;
    const qsizetype length = storage ? storage->length() : 0;
    // Empty or missing storage: the root type itself is the answer.
    if (length == 0)
        return root;
    // An index past the end reads the last character: with length 10, index 10 reads 9.
    if (index >= length || index < 0)
        index = length - 1;
    Range found(kit::NotFound, 0);
    SyntaxType* answer = root->recursiveNestedSyntaxTypeForKELHTMLView(storage, index, range ? &found : nullptr);
    if (range)
        *range = found.location == kit::NotFound ? Range(0, length) : found;
    return answer;
}

SyntaxType* SyntaxType::recursiveNestedSyntaxTypeForKELHTMLView(
    const kit::TextStorage* storage, qsizetype index, Range* range)
{
    // Types that embed each other leave states that lead back round: the walk
    // stops at the first type met twice.
    thread_local QList<const SyntaxType*> visited;
    // Sixteen levels bound the walk even when no type repeats. Leave pops this type on every
    // return path.
    if (visited.contains(this) || visited.size() >= 16)
        return this;
    visited.append(this);
    struct Leave
    {
        ~Leave() { visited.removeLast(); }
    } leave;
    Range run;
    const SyntaxStructureStack stack = storedStackAt(storage, index, &run);
    // Only the innermost structure of the stack can hand over to a nested type.
    const SyntaxStructure* structure = stack.isEmpty() ? nullptr : structureWithName(stack.currentStructureName());
    if (structure && !structure->typeRef().isEmpty() && manager()) {
        SyntaxType* nested = manager()->typeForName(structure->typeRef());
        if (nested && nested != this && !visited.contains(nested)) {
            SyntaxType* answer = nested->recursiveNestedSyntaxTypeForKELHTMLView(storage, index, range);
            // A deeper level's range is kept; this level's run fills it only when none was set.
            if (range && range->location == kit::NotFound)
                *range = run;
            return answer;
        }
    }
    // A nested sub-type (a CSS declaration block inside CSS) answers for itself:
    // its parent only lends it colours and settings.
    return this;
}

Range SyntaxType::tagHolding(const kit::TextStorage* storage, qsizetype index) const
{
    const Range none(kit::NotFound, 0);
    // Returns NotFound unless index lies in a tag state and its tag closes within Reach.
    if (!storage || index < 0 || index >= storage->length())
        return none;
    // Tags side by side share one run of state ("<tr><td>"): the stretch of tags is
    // found from the state, and read from its start tag by tag.
    constexpr qsizetype Reach = 64 * 1024;
    // Gives "startTag" or "endTag" when that is the outermost structure at p, and an empty string
    // otherwise.
    auto tagKind = [&](qsizetype p, Range* run) -> QString {
        const QStringList names = storedStackAt(storage, p, run).structures();
        const QString outermost = names.value(0);
        return outermost == QLatin1String("startTag") || outermost == QLatin1String("endTag") ? outermost : QString();
    };
    Range run;
    const QString kind = tagKind(index, &run);
    if (kind.isEmpty())
        return none;
    QList<Range> islands;
    qsizetype from = index;
    // Walks back over adjacent runs of the same kind to find where the stretch starts. Runs whose
    // stack is deeper than one level become islands.
    for (qsizetype p = index; p >= 0 && index - p <= Reach;) {
        Range r;
        if (tagKind(p, &r) != kind || r.length <= 0)
            break;
        if (storedStackAt(storage, p).depth() > 1)
            islands.prepend(r);
        from = r.location;
        p = r.location - 1;
    }
    // A stretch reaching further back than Reach is not read.
    if (index - from > Reach)
        return none;
    // Collects the islands after index as well, up to Reach ahead.
    for (qsizetype p = index + 1; p < storage->length() && p - index <= Reach;) {
        Range r;
        if (tagKind(p, &r) != kind || r.length <= 0)
            break;
        if (storedStackAt(storage, p).depth() > 1)
            islands.append(r);
        p = r.end();
    }
    const SyntaxText text(storage);
    // Reads tags one after another from the stretch's start. Each tag ends at the first '>' that
    // is outside every island and not hidden by the reader. For "<tr><td>" with index 5, the first
    // tag ends at 3, and the second runs from 4 to 7, giving (4,4).
    for (qsizetype start = from; start <= index && text.at(start) == u'<';) {
        textreaders::ReadOn<textreaders::TagReader> reader;
        qsizetype p = start + 1;
        while (p < storage->length() && p - start <= Reach) {
            const bool masked = std::any_of(islands.cbegin(), islands.cend(), [p](const Range& r) { return p >= r.location && p < r.end(); });
            if (!masked && text.at(p) == u'>' && !reader.hiddenAt(text, start + 1, p, islands))
                break;
            ++p;
        }
        // A tag with no closing '>' in reach gives NotFound.
        if (p >= storage->length() || p - start > Reach)
            return none;
        if (index <= p)
            return Range(start, p + 1 - start);
        start = p + 1;
    }
    return none;
}
