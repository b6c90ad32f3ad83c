#include "syntax/SyntaxTextAttributes.h"

#include <algorithm>
#include <array>

namespace syntaxattributes {

using kit::Range;

namespace {

// The usual structure: a handful of parts inside it, none overlapping another save
// parts given twice over the same text (the last one given wins), in any order. Its
// pieces come from the parts put in order, without the sweep; answers false, leaving
// the pieces to the sweep, for any other shape.
bool separateColors(Range base, kit::AttributeValueId baseColor,
    std::span<const std::pair<Range, kit::AttributeValueId>> ops, ColorPieces& pieces)
{
    constexpr size_t Most = 16;
    if (ops.size() > Most || base.length <= 0)
        return false;
    std::array<std::pair<Range, kit::AttributeValueId>, Most> parts;
    size_t count = 0;
    for (const auto& op : ops) {
        const Range r = op.first;
        if (r.length <= 0)
            continue;
        if (r.location < base.location || r.end() > base.end())
            return false;
        // In order of the text; a part over the same text as one given before goes after it.
        size_t at = count;
        while (at > 0 && parts[at - 1].first.location > r.location) {
            parts[at] = parts[at - 1];
            --at;
        }
        parts[at] = op;
        ++count;
    }
    pieces.clear();
    auto put = [&pieces](qsizetype from, qsizetype to, kit::AttributeValueId color) {
        if (!pieces.empty() && pieces.back().first.end() == from && pieces.back().second == color)
            pieces.back().first.length += to - from;
        else
            pieces.push_back({ Range(from, to - from), color });
    };
    qsizetype at = base.location;
    for (size_t i = 0; i < count; ++i) {
        const Range r = parts[i].first;
        if (i + 1 < count && parts[i + 1].first == r)
            continue; // the later part over the same text wins
        if (r.location < at)
            return false;
        if (r.location > at)
            put(at, r.location, baseColor);
        put(r.location, r.end(), parts[i].second);
        at = r.end();
    }
    if (at < base.end())
        put(at, base.end(), baseColor);
    return true;
}
} // namespace

// One sweep over the ops' ends, so a structure of many thousand coloured parts (a long
// value in a style sheet) costs no more than sorting them.
void overlaidColors(Range base, kit::AttributeValueId baseColor,
    std::span<const std::pair<Range, kit::AttributeValueId>> ops, ColorPieces& pieces)
{
    if (separateColors(base, baseColor, ops, pieces))
        return;
    struct Event {
        qsizetype at;
        qsizetype op; // -1: the base range
        bool start;
    };
    QVarLengthArray<Event, 64> events;
    events.reserve(2 * qsizetype(ops.size()) + 2);
    if (base.length > 0) {
        events.push_back({ base.location, -1, true });
        events.push_back({ base.end(), -1, false });
    }
    for (qsizetype i = 0; i < qsizetype(ops.size()); ++i) {
        const Range r = ops[size_t(i)].first;
        if (r.length <= 0)
            continue;
        events.push_back({ r.location, i, true });
        events.push_back({ r.end(), i, false });
    }
    std::sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.at < b.at; });
    pieces.clear();
    QVarLengthArray<qsizetype, 32> active; // a heap of the ops that cover the sweep, latest on top
    QVarLengthArray<bool, 32> ended(qsizetype(ops.size()), false);
    int inBase = 0;
    for (qsizetype e = 0; e < events.size();) {
        const qsizetype at = events[e].at;
        for (; e < events.size() && events[e].at == at; ++e) {
            const Event& event = events[e];
            if (event.op < 0) {
                inBase += event.start ? 1 : -1;
            } else if (event.start) {
                active.push_back(event.op);
                std::push_heap(active.begin(), active.end());
            } else {
                ended[event.op] = true;
            }
        }
        while (!active.empty() && ended[active.front()]) {
            std::pop_heap(active.begin(), active.end());
            active.pop_back();
        }
        if (e == events.size())
            break;
        const qsizetype next = events[e].at;
        if (next <= at || (active.empty() && inBase == 0))
            continue;
        const kit::AttributeValueId color = active.empty() ? baseColor : ops[size_t(active.front())].second;
        if (!pieces.empty() && pieces.back().first.end() == at && pieces.back().second == color)
            pieces.back().first.length += next - at;
        else
            pieces.push_back({ Range(at, next - at), color });
    }
}

} // namespace syntaxattributes
