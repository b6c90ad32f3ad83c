// The table of interned attribute values, against a plain list searched from the start
// with QVariant's own equality: values of every kind a text holds (strings, numbers of
// every width, which QVariant finds equal across types, colours, byte arrays, an enum,
// the placeholders' token ids, the parse states, a type without a hash of its own),
// interned in a random order with repeats, and compacted now and then.
#include "editor/KELTokenId.h"
#include "kit/text/AttributeRunList.h"
#include "syntax/SyntaxStructureStack.h"
#include "SeededRandom.h"

#include <QColor>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// A value type that registers no hash: filed by its type alone, still right.
struct Unhashed {
    int n = 0;
    bool operator==(const Unhashed& o) const { return n == o.n; }
};

} // namespace

Q_DECLARE_METATYPE(Unhashed)

namespace {

class ValuePool {
public:
    ValuePool()
    {
        SyntaxStructureStack::registerMetaType();
        for (int i = 0; i < 40; ++i) {
            m_tokens.push_back(KELTokenId::tokenIdWithLength(quint64(i % 3 + 4), 0));
            SyntaxStructureStack s;
            for (int d = 0; d <= i % 5; ++d)
                s.pushStructureName(QStringLiteral("level%1").arg((i + d) % 7));
            m_stacks.push_back(s);
        }
    }

    QVariant next(SeededRandom& random)
    {
        const int k = int(random(1000));
        const int n = int(random(12));
        switch (random(13)) {
        case 0: return QStringLiteral("s%1").arg(k % 30);
        case 1: return int(n);
        case 2: return double(n) / (random(2) ? 1.0 : 2.0); // 3.0 equals the int 3
        case 3: return qlonglong(n);
        case 4: return uint(n);
        case 5: return bool(n & 1);
        case 6: return QColor::fromRgb(n * 20, 0, k % 4);
        case 7: return QByteArray::number(k % 30);
        case 8: return QVariant::fromValue(Qt::CursorShape(n % 4));
        case 9: // the same token, or a copy of its reference
            return QVariant::fromValue(KELTokenIdRef(m_tokens[size_t(k % m_tokens.size())]));
        case 10: return QVariant::fromValue(m_stacks[size_t(k % m_stacks.size())]);
        case 11: return QVariant::fromValue(Unhashed { n });
        default: return QString(); // a null string is a value too
        }
    }

private:
    std::vector<KELTokenIdRef> m_tokens;
    std::vector<SyntaxStructureStack> m_stacks;
};

// The reference: ids in the order values first came, found by a search from the start.
struct Reference {
    std::vector<QVariant> values { QVariant() };
    quint32 intern(const QVariant& v)
    {
        if (!v.isValid())
            return 0;
        for (size_t i = 1; i < values.size(); ++i)
            if (values[i] == v)
                return quint32(i);
        values.push_back(v);
        return quint32(values.size() - 1);
    }
};

TEST(AttributeValueTableTest, InternsEqualValuesOfEveryKindToOneIdAsAPlainSearchDoes)
{
    for (quint32 seed : { 1u, 7u, 42u, 2024u }) {
        SeededRandom random(seed);
        ValuePool pool;
        kit::AttributeValueTable table;
        Reference reference;
        // Ids of the reference and of the table name the same values one to one.
        std::vector<kit::AttributeValueId> tableId { 0 };
        for (int step = 0; step < 4000; ++step) {
            const std::string where = "seed " + std::to_string(seed) + " step " + std::to_string(step);
            if (step % 700 == 699) {
                // Compacted: a random half of the values is kept, in their order.
                std::vector<bool> used(size_t(table.size()), false);
                Reference kept;
                std::vector<kit::AttributeValueId> keptIds { 0 };
                for (size_t i = 1; i < reference.values.size(); ++i) {
                    if (random(2)) {
                        used[tableId[i]] = true;
                        kept.values.push_back(reference.values[i]);
                        keptIds.push_back(tableId[i]);
                    }
                }
                const std::vector<kit::AttributeValueId> map = table.compact(used);
                for (kit::AttributeValueId& id : keptIds)
                    id = map[id];
                reference = std::move(kept);
                tableId = std::move(keptIds);
                ASSERT_EQ(table.size(), qsizetype(reference.values.size())) << where;
            }
            const QVariant v = pool.next(random);
            const quint32 expected = reference.intern(v);
            if (expected == tableId.size())
                tableId.push_back(table.intern(v));
            const kit::AttributeValueId got = table.intern(v);
            ASSERT_EQ(got, tableId[expected]) << where << " value " << v.typeName();
            ASSERT_EQ(table.size(), qsizetype(reference.values.size())) << where;
            if (expected != 0) {
                ASSERT_NE(got, 0u) << where;
                ASSERT_TRUE(table.value(got) == v) << where;
            }
        }
        // Every id still reads as its value.
        for (size_t i = 1; i < reference.values.size(); ++i)
            ASSERT_TRUE(table.value(tableId[i]) == reference.values[i]) << "seed " << seed << " value " << i;
    }
}

// A page with thousands of placeholders holds a token id each, and a coloured page
// thousands of parse states: a new value is compared with the few under its hash, not
// with every value of its type (which made opening such a page grow with the square
// of its placeholders).
TEST(AttributeValueTableTest, ManyValuesOfTheProgramsOwnTypesShareNoHash)
{
    SyntaxStructureStack::registerMetaType();
    const std::vector<std::pair<const char*, std::function<QVariant(int)>>> kinds {
        { "token ids",
          [](int i) { return QVariant::fromValue(KELTokenId::tokenIdWithLength(quint64(i % 9 + 4), 0)); } },
        { "parse states",
          [](int i) {
              SyntaxStructureStack s;
              s.pushStructureName(QStringLiteral("outer%1").arg(i % 100));
              s.pushStructureName(QStringLiteral("inner%1").arg(i / 100));
              return QVariant::fromValue(s);
          } },
    };
    for (const auto& [name, make] : kinds) {
        kit::AttributeValueTable table;
        std::vector<QVariant> kept; // a token id lives as long as its value is referred to
        for (int i = 0; i < 5000; ++i) {
            kept.push_back(make(i));
            table.intern(kept.back());
        }
        EXPECT_EQ(table.size(), 5001) << name;
        EXPECT_LE(table.mostValuesUnderOneHashForTesting(), 4) << name;
    }
}

} // namespace
