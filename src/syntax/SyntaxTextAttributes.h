#pragma once
// Attribute writes of the colouring engine that skip text already holding the
// value: re-colouring unchanged text then costs a run lookup only, and the text
// storage records no change to redraw. Keys and values are ids (colours and parse
// states are shared keys, so their ids are the same in every storage).

#include "kit/text/TextStorage.h"

#include <QVarLengthArray>
#include <span>
#include <utility>
#include <vector>

namespace syntaxattributes {

/// What one pass over a storage has written to each key, so that clearing a key
/// where it surely holds nothing costs no run lookup. A key is followed from the
/// first question about it: when the storage held no run of it then, only what the
/// pass wrote since can be there. Passes on one thread run one at a time.
class PassWrites
{
public:
    static PassWrites& current()
    {
        thread_local PassWrites writes;
        return writes;
    }
    void begin(const kit::TextStorage* storage)
    {
        if (m_depth++ == 0) {
            m_storage = storage;
            m_keys.clear();
        }
    }
    void end()
    {
        if (--m_depth == 0)
            m_storage = nullptr;
    }
    void noteWrite(const kit::TextStorage* storage, kit::AttributeKey key, kit::AttributeValueId id, kit::Range range)
    {
        if (id == 0 || storage != m_storage || key < 0 || size_t(key) >= m_keys.size())
            return;
        Written& w = m_keys[size_t(key)];
        if (w.state != Followed)
            return;
        if (w.from >= w.to) {
            w.from = range.location;
            w.to = range.end();
        } else {
            w.from = std::min(w.from, range.location);
            w.to = std::max(w.to, range.end());
        }
    }
    /// Whether the key surely holds 0 all over the range.
    bool surelyEmpty(const kit::TextStorage* storage, kit::AttributeKey key, kit::Range range)
    {
        if (storage != m_storage || !storage || key < 0)
            return false;
        if (size_t(key) >= m_keys.size())
            m_keys.resize(size_t(key) + 1);
        Written& w = m_keys[size_t(key)];
        if (w.state == Unasked)
            w.state = storage->hasRunsFor(key) ? Unknown : Followed;
        return w.state == Followed && (w.from >= w.to || range.end() <= w.from || range.location >= w.to);
    }

private:
    enum State : quint8 { Unasked, Followed, Unknown };
    struct Written {
        State state = Unasked;
        qsizetype from = 0;
        qsizetype to = 0;
    };
    const kit::TextStorage* m_storage = nullptr;
    int m_depth = 0;
    std::vector<Written> m_keys;
};

/// Sets each piece's range to its id, the pieces in the order of the text and not
/// overlapping (a structure's colours), in one write.
inline void set(kit::TextStorage* storage, kit::AttributeKey key,
                std::span<const std::pair<kit::Range, kit::AttributeValueId>> pieces)
{
    PassWrites& written = PassWrites::current();
    for (const auto& [range, id] : pieces)
        written.noteWrite(storage, key, id, range);
    storage->setValueIds(key, pieces);
}

inline void set(kit::TextStorage* storage, kit::AttributeKey key, kit::AttributeValueId id, kit::Range range)
{
    const std::pair<kit::Range, kit::AttributeValueId> piece(range, id);
    set(storage, key, std::span(&piece, 1));
}

inline void remove(kit::TextStorage* storage, kit::AttributeKey key, kit::Range range)
{
    set(storage, key, 0, range);
}

/// Colour pieces of a structure's text: a structure's handful of parts needs no heap.
using ColorPieces = QVarLengthArray<std::pair<kit::Range, kit::AttributeValueId>, 32>;

/// The colours of a structure's text: each character takes the colour of the last of
/// `ops` that covers it, else (inside `base`) the base colour. The pieces, in the order
/// of the text, go to `pieces`; touching pieces of one colour are one piece.
void overlaidColors(kit::Range base, kit::AttributeValueId baseColor,
                    std::span<const std::pair<kit::Range, kit::AttributeValueId>> ops, ColorPieces& pieces);

/// The id of a colour as the foreground colour.
inline kit::AttributeValueId colorId(const QColor& color)
{
    return kit::sharedAttributeValueId(kit::ForegroundColorKey, QVariant(color));
}

} // namespace syntaxattributes
