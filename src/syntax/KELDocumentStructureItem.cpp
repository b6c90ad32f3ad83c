#include "syntax/KELDocumentStructureItem.h"

#include "syntax/InternedStrings.h"

#include "kit/OwnPages.h"

#include <QFileInfo>

#include <array>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <sys/mman.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {
KELDocumentStructureItem::ProjectDirectoryResolver& projectResolver()
{
    static KELDocumentStructureItem::ProjectDirectoryResolver resolver;
    return resolver;
}
} // namespace

namespace {

// Names of a few characters (element names, short ids) are shared; longer ones are
// mostly unique and stay with their item.
constexpr qsizetype SharedNameLength = 16;

InternedStrings& sharedNames()
{
    // (An item keeps the id in 14 bits.)
    static InternedStrings* names = new InternedStrings(16384);
    return *names;
}

// Languages and icons: a handful each.
InternedStrings& kinds()
{
    static InternedStrings* kinds = new InternedStrings(255);
    return *kinds;
}

const QString& noString()
{
    static const QString none;
    return none;
}

// The outline's chunks are mapped from the system, not taken from the heap of the
// thread that makes them: items are made on the colouring threads too, and a chunk
// that outlives a pass in such a thread's heap keeps the memory the pass freed around
// it from going back to the system. `alignment` is a power of two.
void* mapChunk(size_t bytes, size_t alignment)
{
    static const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    const size_t extra = alignment > page ? alignment : 0;
    void* mapped = ::mmap(nullptr, bytes + extra, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    const quintptr start = reinterpret_cast<quintptr>(mapped);
    const quintptr aligned = extra ? (start + alignment - 1) & ~quintptr(alignment - 1) : start;
    if (aligned > start)
        ::munmap(mapped, aligned - start);
    if (const size_t after = start + bytes + extra - (aligned + bytes))
        ::munmap(reinterpret_cast<void*>(aligned + bytes), after);
    return reinterpret_cast<void*>(aligned);
}

// (Not on the window's thread: closing a large page lets go of its outline a slice per
// turn, and a return of pages waits on every processor while colouring threads keep them
// all busy.)
void unmapChunk(void* chunk, size_t bytes) { kit::giveBackPages(chunk, bytes); }

// The slots items live in: chunks of 64 KB, each found from a slot's address, with
// its free slots in a list of its own. A chunk whose items have all gone is given
// back (one empty chunk is kept for the next items), so closing a large page returns
// its outline's memory. Items are freed on whichever thread lets go of the last
// reference (a filter job's copy), hence the lock. A slot has a number, its chunk's
// place in a table and its place in the chunk, that lists keep instead of a pointer.
class SlotPool
{
public:
    static constexpr size_t SlotBytes = sizeof(KELDocumentStructureItem);
    static constexpr size_t ChunkBytes = 64 * 1024;
    static constexpr int SlotBits = 13;

    void* allocate()
    {
        std::lock_guard lock(m_mutex);
        Chunk* chunk = chunkForThisThread();
        void* slot;
        if (chunk->freeList) {
            slot = chunk->freeList;
            chunk->freeList = nextFree(slot);
        } else {
            slot = reinterpret_cast<char*>(chunk) + FirstSlot + size_t(chunk->bumped) * SlotBytes;
            ++chunk->bumped;
        }
        ++chunk->used;
        if (chunk->freeList == nullptr && chunk->bumped == SlotsPerChunk)
            unlink(chunk); // full
        return slot;
    }

    void deallocate(void* slot)
    {
        void* emptied = nullptr;
        {
            std::lock_guard lock(m_mutex);
            emptied = release(slot);
        }
        // Unmapped once the lock is let go: a return of pages waits on every processor
        // the process runs on, and the threads making items would wait on it too.
        if (emptied)
            unmapChunk(emptied, ChunkBytes);
    }

    qsizetype bytes()
    {
        std::lock_guard lock(m_mutex);
        return qsizetype(m_chunks * ChunkBytes);
    }

    // The calling thread's chunk goes to whichever thread makes items next.
    void letGoOfClaim()
    {
        std::lock_guard lock(m_mutex);
        const std::thread::id self = std::this_thread::get_id();
        for (auto claim = m_claims.begin(); claim != m_claims.end(); ++claim) {
            if (claim->thread == self) {
                if (claim->chunk)
                    claim->chunk->claimed = false;
                m_claims.erase(claim);
                return;
            }
        }
    }

    // The slot's number: its chunk's number above its place in the chunk, plus one.
    static quint32 numberOf(const void* slot)
    {
        const Chunk* chunk = chunkOf(slot);
        const size_t place = (static_cast<const char*>(slot) - reinterpret_cast<const char*>(chunk) - FirstSlot) / SlotBytes;
        return (chunk->number << SlotBits | quint32(place)) + 1;
    }
    // A slot from its number; read without the lock, as a slot in use keeps its chunk.
    void* slot(quint32 number) const
    {
        --number;
        const quint32 chunkNumber = number >> SlotBits;
        Chunk* chunk = m_table[chunkNumber >> TableBits].load(std::memory_order_acquire)[chunkNumber & TableMask].load(
            std::memory_order_acquire);
        return reinterpret_cast<char*>(chunk) + FirstSlot + size_t(number & ((1u << SlotBits) - 1)) * SlotBytes;
    }

private:
    // Puts the slot back (under the lock); answers its chunk if that is now empty and out
    // of every list, to be unmapped.
    void* release(void* slot)
    {
        Chunk* chunk = chunkOf(slot);
        const bool wasFull = !chunk->available;
        if (static_cast<char*>(slot)
            == reinterpret_cast<char*>(chunk) + FirstSlot + size_t(chunk->bumped - 1) * SlotBytes) {
            // The slot handed out last goes back to the chunk's end of use, from where
            // slots are handed out one after another (as a list's runs of slots like).
            --chunk->bumped;
        } else {
            // (A slot is not aligned for a pointer.)
            std::memcpy(slot, &chunk->freeList, sizeof(void*));
            chunk->freeList = slot;
        }
        --chunk->used;
        if (wasFull)
            link(chunk);
        if (chunk->used == 0 && (chunk->previous || chunk->next)) {
            unlink(chunk);
            dropClaimsOn(chunk);
            --m_chunks;
            m_table[chunk->number >> TableBits].load(std::memory_order_relaxed)[chunk->number & TableMask].store(
                nullptr, std::memory_order_relaxed);
            m_freeNumbers.push_back(chunk->number);
            chunk->~Chunk();
            return chunk;
        }
        return nullptr;
    }

    static void* nextFree(const void* slot)
    {
        void* next;
        std::memcpy(&next, slot, sizeof(void*));
        return next;
    }
    struct Chunk
    {
        Chunk* previous = nullptr;
        Chunk* next = nullptr;
        void* freeList = nullptr;
        quint32 used = 0;
        // Slots handed out from the chunk's end of use, before any came back.
        quint32 bumped = 0;
        quint32 number = 0;
        bool available = false;
        // Held by a thread making items (see chunkForThisThread()).
        bool claimed = false;
    };
    struct Claim
    {
        std::thread::id thread;
        Chunk* chunk = nullptr;
    };
    static constexpr size_t MostClaims = 64;
    static constexpr size_t FirstSlot = (sizeof(Chunk) + SlotBytes - 1) / SlotBytes * SlotBytes;
    static constexpr quint32 SlotsPerChunk = quint32((ChunkBytes - FirstSlot) / SlotBytes);
    static_assert(SlotsPerChunk <= (1u << SlotBits));
    static_assert(SlotBytes >= sizeof(void*), "a free slot holds the next one's address");
    // The table of chunks by number, in pieces made as needed and kept: 2^19 chunks
    // (32 GB of items), so a slot's number fits 32 bits.
    static constexpr int TableBits = 10;
    static constexpr quint32 TableMask = (1u << TableBits) - 1;
    static constexpr size_t TablePieces = size_t(1) << (32 - SlotBits - TableBits);

    // Each thread making items takes them from a chunk of its own while it has room:
    // the items of one colouring piece then sit in slots one after another, which a
    // list keeps as a run instead of a number per item. (Threads taking turns at one
    // chunk interleave their slots.) A chunk another thread holds is left to it while
    // another has room.
    Chunk* chunkForThisThread()
    {
        const std::thread::id self = std::this_thread::get_id();
        Claim* claim = nullptr;
        for (Claim& c : m_claims)
            if (c.thread == self)
                claim = &c;
        if (claim && claim->chunk && claim->chunk->available)
            return claim->chunk;
        Chunk* chunk = m_available;
        while (chunk && chunk->claimed)
            chunk = chunk->next;
        if (!chunk) {
            chunk = newChunk();
            if (!chunk)
                throw std::bad_alloc();
            link(chunk);
        }
        if (!claim) {
            // Threads come and go (a pool's workers end when idle): the oldest claim
            // makes room once there are many.
            if (m_claims.size() >= MostClaims) {
                if (m_claims.front().chunk)
                    m_claims.front().chunk->claimed = false;
                m_claims.erase(m_claims.begin());
            }
            m_claims.push_back(Claim { self, nullptr });
            claim = &m_claims.back();
        }
        if (claim->chunk)
            claim->chunk->claimed = false;
        claim->chunk = chunk;
        chunk->claimed = true;
        return chunk;
    }
    void dropClaimsOn(const Chunk* chunk)
    {
        for (Claim& c : m_claims)
            if (c.chunk == chunk)
                c.chunk = nullptr;
    }

    static Chunk* chunkOf(const void* slot)
    {
        return reinterpret_cast<Chunk*>(reinterpret_cast<quintptr>(slot) & ~quintptr(ChunkBytes - 1));
    }

    Chunk* newChunk()
    {
        quint32 number;
        if (!m_freeNumbers.empty()) {
            number = m_freeNumbers.back();
        } else {
            number = m_nextNumber;
            if ((number >> TableBits) >= TablePieces)
                return nullptr;
            if (!m_table[number >> TableBits].load(std::memory_order_relaxed)) {
                auto* piece = new (std::nothrow) std::atomic<Chunk*>[size_t(1) << TableBits] {};
                if (!piece)
                    return nullptr;
                m_table[number >> TableBits].store(piece, std::memory_order_release);
            }
        }
        void* memory = mapChunk(ChunkBytes, ChunkBytes);
        if (!memory)
            return nullptr;
        if (!m_freeNumbers.empty())
            m_freeNumbers.pop_back();
        else
            ++m_nextNumber;
        ++m_chunks;
        Chunk* chunk = new (memory) Chunk;
        chunk->number = number;
        m_table[number >> TableBits].load(std::memory_order_relaxed)[number & TableMask].store(
            chunk, std::memory_order_release);
        return chunk;
    }
    // The chunks with free slots, the one taken from first at the head.
    void link(Chunk* chunk)
    {
        chunk->available = true;
        chunk->previous = nullptr;
        chunk->next = m_available;
        if (m_available)
            m_available->previous = chunk;
        m_available = chunk;
    }
    void unlink(Chunk* chunk)
    {
        chunk->available = false;
        if (chunk->previous)
            chunk->previous->next = chunk->next;
        else
            m_available = chunk->next;
        if (chunk->next)
            chunk->next->previous = chunk->previous;
        chunk->previous = chunk->next = nullptr;
    }

    std::mutex m_mutex;
    Chunk* m_available = nullptr;
    std::vector<Claim> m_claims;
    size_t m_chunks = 0;
    std::array<std::atomic<std::atomic<Chunk*>*>, TablePieces> m_table {};
    std::vector<quint32> m_freeNumbers;
    quint32 m_nextNumber = 0;
};

SlotPool& slotPool()
{
    static SlotPool* pool = new SlotPool;
    return *pool;
}

} // namespace

namespace {

// The blocks of the names and links kept apart, in slots of a few sizes in chunks of
// their own: a page's outline keeps tens of thousands of them for as long as it is
// open, made on colouring threads too, and from the heap each would hold on to a page
// of memory around it that the pass freed. (The heap's per-thread caches would even
// bring a block made anew on the main thread back to where the colouring thread left
// one.) A chunk whose blocks have all gone is given back. Longer texts, rare, are
// taken from the heap.
class TextPool
{
public:
    static constexpr size_t Granule = 16;
    static constexpr size_t LargestSlot = 256;
    static constexpr size_t ChunkBytes = 64 * 1024;

    static bool fits(size_t bytes) { return bytes <= LargestSlot; }

    void* allocate(size_t bytes)
    {
        const size_t kind = kindOf(bytes);
        std::lock_guard lock(m_mutex);
        Chunk* chunk = m_available[kind];
        if (!chunk) {
            chunk = static_cast<Chunk*>(mapChunk(ChunkBytes, ChunkBytes));
            if (!chunk)
                throw std::bad_alloc();
            new (chunk) Chunk;
            chunk->kind = quint32(kind);
            link(chunk);
        }
        void* block;
        if (chunk->freeList) {
            block = chunk->freeList;
            std::memcpy(&chunk->freeList, block, sizeof(void*));
        } else {
            block = reinterpret_cast<char*>(chunk) + FirstBlock + size_t(chunk->bumped++) * slotBytes(kind);
        }
        ++chunk->used;
        if (!chunk->freeList && chunk->bumped == slotsPerChunk(kind))
            unlink(chunk); // full
        return block;
    }
    void deallocate(void* block)
    {
        auto* chunk = reinterpret_cast<Chunk*>(reinterpret_cast<quintptr>(block) & ~quintptr(ChunkBytes - 1));
        {
            std::lock_guard lock(m_mutex);
            std::memcpy(block, &chunk->freeList, sizeof(void*));
            chunk->freeList = block;
            if (!chunk->available)
                link(chunk);
            // The last chunk of a size stays for the next texts.
            if (--chunk->used != 0 || !(chunk->previous || chunk->next))
                return;
            unlink(chunk);
            chunk->~Chunk();
        }
        unmapChunk(chunk, ChunkBytes); // once the lock is let go, as the slots' chunks
    }

private:
    struct Chunk
    {
        Chunk* previous = nullptr;
        Chunk* next = nullptr;
        void* freeList = nullptr;
        quint32 kind = 0;
        quint32 used = 0;
        quint32 bumped = 0;
        bool available = false;
    };
    static constexpr size_t Kinds = LargestSlot / Granule;
    static constexpr size_t FirstBlock = (sizeof(Chunk) + Granule - 1) / Granule * Granule;
    static size_t kindOf(size_t bytes) { return (std::max<size_t>(bytes, 1) - 1) / Granule; }
    static size_t slotBytes(size_t kind) { return (kind + 1) * Granule; }
    static quint32 slotsPerChunk(size_t kind) { return quint32((ChunkBytes - FirstBlock) / slotBytes(kind)); }
    void link(Chunk* chunk)
    {
        chunk->available = true;
        chunk->previous = nullptr;
        chunk->next = m_available[chunk->kind];
        if (chunk->next)
            chunk->next->previous = chunk;
        m_available[chunk->kind] = chunk;
    }
    void unlink(Chunk* chunk)
    {
        chunk->available = false;
        if (chunk->previous)
            chunk->previous->next = chunk->next;
        else
            m_available[chunk->kind] = chunk->next;
        if (chunk->next)
            chunk->next->previous = chunk->previous;
        chunk->previous = chunk->next = nullptr;
    }

    std::mutex m_mutex;
    std::array<Chunk*, Kinds> m_available {};
};

TextPool& textPool()
{
    static TextPool* pool = new TextPool;
    return *pool;
}

} // namespace

// A name or link kept apart: one block with a count of its holders, its length and
// its characters, a byte each when all fit in one (most do), else two: a third of the
// bytes of a string. Items made one after another share a text they both have (a page
// links to the same addresses again and again).
class KELDocumentStructureItemText
{
public:
    KELDocumentStructureItemText() = default;
    /// The text of the string, shared with one made a moment ago on this thread when
    /// they are the same.
    static KELDocumentStructureItemText of(QStringView string);
    KELDocumentStructureItemText(const KELDocumentStructureItemText& other)
        : m_data(other.m_data)
    {
        if (m_data)
            m_data->references.fetch_add(1, std::memory_order_relaxed);
    }
    KELDocumentStructureItemText(KELDocumentStructureItemText&& other) noexcept
        : m_data(std::exchange(other.m_data, nullptr))
    {
    }
    KELDocumentStructureItemText& operator=(KELDocumentStructureItemText other) noexcept
    {
        std::swap(m_data, other.m_data);
        return *this;
    }
    ~KELDocumentStructureItemText()
    {
        if (m_data && m_data->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            const qsizetype held = bytes();
            s_bytes.fetch_sub(held, std::memory_order_relaxed);
            if (TextPool::fits(size_t(held)))
                textPool().deallocate(m_data);
            else
                std::free(m_data);
        }
    }
    /// The bytes of every text of the process.
    static qsizetype allBytes() { return s_bytes.load(std::memory_order_relaxed); }

    bool isEmpty() const { return !m_data; }
    bool operator==(const KELDocumentStructureItemText& other) const
    {
        if (m_data == other.m_data)
            return true;
        if (!m_data || !other.m_data || m_data->size != other.m_data->size || m_data->wide != other.m_data->wide)
            return false;
        return std::memcmp(m_data + 1, other.m_data + 1, size_t(m_data->size) * (m_data->wide ? 2 : 1)) == 0;
    }
    QString toString() const
    {
        if (!m_data)
            return QString();
        return m_data->wide ? QString(reinterpret_cast<const QChar*>(m_data + 1), qsizetype(m_data->size))
                            : QString::fromLatin1(reinterpret_cast<const char*>(m_data + 1), qsizetype(m_data->size));
    }
    bool equals(QStringView string) const
    {
        if (!m_data)
            return string.isEmpty();
        if (qsizetype(m_data->size) != string.size())
            return false;
        return m_data->wide ? QStringView(reinterpret_cast<const QChar*>(m_data + 1), string.size()) == string
                            : QLatin1String(reinterpret_cast<const char*>(m_data + 1), string.size()) == string;
    }
    /// The heap the text takes.
    qsizetype bytes() const { return m_data ? qsizetype(sizeof(Data) + m_data->size * (m_data->wide ? 2 : 1)) : 0; }

private:
    struct Data
    {
        std::atomic<quint32> references;
        quint32 size : 31;
        quint32 wide : 1;
        // The characters follow.
    };
    static KELDocumentStructureItemText make(QStringView string);
    static inline std::atomic<qsizetype> s_bytes { 0 };
    Data* m_data = nullptr;
};

KELDocumentStructureItemText KELDocumentStructureItemText::make(QStringView string)
{
    KELDocumentStructureItemText text;
    if (string.isEmpty() || string.size() > 0x7FFFFFFF)
        return text;
    const bool wide = std::any_of(string.begin(), string.end(), [](QChar c) { return c.unicode() > 0xFF; });
    const size_t characters = size_t(string.size()) * (wide ? 2 : 1);
    const size_t bytes = sizeof(Data) + characters;
    auto* data = static_cast<Data*>(TextPool::fits(bytes) ? textPool().allocate(bytes) : std::malloc(bytes));
    if (!data)
        throw std::bad_alloc();
    new (data) Data { { 1 }, quint32(string.size()), wide ? 1u : 0u };
    if (wide) {
        std::memcpy(reinterpret_cast<char*>(data + 1), string.utf16(), characters);
    } else {
        auto* out = reinterpret_cast<uchar*>(data + 1);
        for (const QChar c : string)
            *out++ = uchar(c.unicode());
    }
    text.m_data = data;
    s_bytes.fetch_add(text.bytes(), std::memory_order_relaxed);
    return text;
}

namespace {
thread_local std::array<KELDocumentStructureItemText, 256> t_recentTexts;
}

KELDocumentStructureItemText KELDocumentStructureItemText::of(QStringView string)
{
    if (string.isEmpty())
        return KELDocumentStructureItemText();
    KELDocumentStructureItemText& slot = t_recentTexts[qHash(string) & (t_recentTexts.size() - 1)];
    if (!slot.equals(string))
        slot = make(string);
    return slot;
}

// What few items have: a name not shared with others, a link, a selection of their
// own, a length past 16 bits or other than the item's extent. (An element name not
// shared, rarer still, is kept in a table of its own, by the index of the item's part.)
struct KELDocumentStructureItem::Own
{
    KELDocumentStructureItemText name;
    KELDocumentStructureItemText linkedPath;
    qint32 selectionLength = 0;
    qint32 length = 0;
    qint32 docStructureLength = 0;
    quint32 nextFree = 0;
};
static_assert(sizeof(KELDocumentStructureItem::Own) <= 32);

namespace {

// The rare parts, by index: entries never move, so a reader on another thread (the
// navigator's filter) reads one while new ones are added. Entries come in chunks, each
// with its free entries in a list of its own; an entry is used again once its item is
// gone, and a chunk whose entries have all gone is given back (one is kept for the next
// items), so closing a large page returns its links and names too.
class OwnTable
{
public:
    using Own = KELDocumentStructureItem::Own;
    static constexpr int ChunkBits = 11;
    static constexpr int Chunks = 8192;
    static constexpr quint32 ChunkLength = quint32(1) << ChunkBits;
    static constexpr quint32 Capacity = quint32(Chunks) << ChunkBits;

    /// A cleared entry; 0 when the table is full.
    quint32 allocate()
    {
        std::lock_guard lock(m_mutex);
        if (m_available < 0) {
            const int chunk = newChunk();
            if (chunk < 0)
                return 0;
            link(chunk);
        }
        const int chunk = m_available;
        Chunk& info = m_info[size_t(chunk)];
        quint32 index;
        if (info.freeHead) {
            index = info.freeHead;
            info.freeHead = at(index).nextFree;
            at(index).nextFree = 0;
        } else {
            index = (quint32(chunk) << ChunkBits) + info.bumped++;
        }
        ++info.used;
        if (info.freeHead == 0 && info.bumped == ChunkLength)
            unlink(chunk); // full
        return index;
    }
    void release(quint32 index)
    {
        Own* emptied = nullptr;
        {
            std::lock_guard lock(m_mutex);
            const int chunk = int(index >> ChunkBits);
            Chunk& info = m_info[size_t(chunk)];
            Own& own = at(index);
            own = Own();
            own.nextFree = info.freeHead;
            info.freeHead = index;
            --info.used;
            if (!info.available)
                link(chunk);
            // Chunk 0 holds the entry that stands for none: it stays.
            if (info.used == 0 && chunk != 0 && (info.previous >= 0 || info.next >= 0)) {
                unlink(chunk);
                emptied = m_chunks[size_t(chunk)].exchange(nullptr);
                info = Chunk();
                m_emptyChunks.push_back(chunk);
            }
        }
        if (emptied)
            freeEntries(emptied); // once the lock is let go, as the item slots' chunks
    }
    Own& at(quint32 index) { return m_chunks[index >> ChunkBits].load(std::memory_order_acquire)[index & Mask]; }

    qsizetype bytes()
    {
        std::lock_guard lock(m_mutex);
        return qsizetype(m_info.size() - m_emptyChunks.size()) * qsizetype(ChunkLength * sizeof(Own));
    }

private:
    static constexpr quint32 Mask = ChunkLength - 1;
    struct Chunk
    {
        quint32 freeHead = 0;
        quint32 used = 0;
        // Entries handed out from the chunk's start, before any came back.
        quint32 bumped = 0;
        int previous = -1;
        int next = -1;
        bool available = false;
    };

    // A chunk's position, -1 when the table is full.
    int newChunk()
    {
        int chunk;
        if (!m_emptyChunks.empty()) {
            chunk = m_emptyChunks.back();
            m_emptyChunks.pop_back();
        } else if (m_info.size() < size_t(Chunks)) {
            chunk = int(m_info.size());
            m_info.emplace_back();
        } else {
            return -1;
        }
        m_info[size_t(chunk)] = Chunk();
        // Index 0 stands for none.
        if (chunk == 0)
            m_info[0].bumped = 1;
        auto* entries = static_cast<Own*>(mapChunk(ChunkLength * sizeof(Own), alignof(Own)));
        if (!entries)
            throw std::bad_alloc();
        for (quint32 i = 0; i < ChunkLength; ++i)
            new (entries + i) Own;
        m_chunks[size_t(chunk)].store(entries, std::memory_order_release);
        return chunk;
    }
    static void freeEntries(Own* entries)
    {
        for (quint32 i = 0; i < ChunkLength; ++i)
            entries[i].~Own();
        unmapChunk(entries, ChunkLength * sizeof(Own));
    }
    // The chunks with free entries, the one taken from first at the head.
    void link(int chunk)
    {
        Chunk& info = m_info[size_t(chunk)];
        info.available = true;
        info.previous = -1;
        info.next = m_available;
        if (m_available >= 0)
            m_info[size_t(m_available)].previous = chunk;
        m_available = chunk;
    }
    void unlink(int chunk)
    {
        Chunk& info = m_info[size_t(chunk)];
        info.available = false;
        if (info.previous >= 0)
            m_info[size_t(info.previous)].next = info.next;
        else
            m_available = info.next;
        if (info.next >= 0)
            m_info[size_t(info.next)].previous = info.previous;
        info.previous = info.next = -1;
    }

    std::mutex m_mutex;
    std::array<std::atomic<Own*>, Chunks> m_chunks {};
    std::vector<Chunk> m_info;
    std::vector<int> m_emptyChunks;
    int m_available = -1;
};

OwnTable& ownTable()
{
    static OwnTable* table = new OwnTable;
    return *table;
}

// Element names too long to share (or met once the shared names are full), by the
// index of their item's rare part. Entries keep their place while others come and
// go, so a reader on another thread holds one safely while its item lives.
class ElementNamesApart
{
public:
    const QString* find(quint32 own)
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_names.find(own);
        return it == m_names.end() ? nullptr : &it->second;
    }
    void set(quint32 own, const QString& name)
    {
        std::lock_guard lock(m_mutex);
        if (name.isEmpty())
            m_names.erase(own);
        else
            m_names[own] = name;
    }

private:
    std::mutex m_mutex;
    std::unordered_map<quint32, QString> m_names;
};

ElementNamesApart& elementNamesApart()
{
    static ElementNamesApart* names = new ElementNamesApart;
    return *names;
}

} // namespace

KELDocumentStructureItem::KELDocumentStructureItem(const QString& typeName, Kind kind)
    : m_ownAndFlags(quint32(kind) << KindShift)
{
    static_assert(OwnTable::Capacity - 1 <= OwnMask, "an index of the rare parts fits its bits");
    setTypeName(typeName);
}

KELDocumentStructureItem::~KELDocumentStructureItem()
{
    if (ownIndex()) {
        if (namesItsElement() && !m_nameId)
            elementNamesApart().set(ownIndex(), QString());
        ownTable().release(ownIndex());
    }
}

void* KELDocumentStructureItem::operator new(size_t size)
{
    if (size != sizeof(KELDocumentStructureItem))
        return ::operator new(size);
    return slotPool().allocate();
}

void KELDocumentStructureItem::operator delete(void* pointer, size_t size)
{
    if (!pointer)
        return;
    if (size != sizeof(KELDocumentStructureItem))
        ::operator delete(pointer);
    else
        slotPool().deallocate(pointer);
}

void KELDocumentStructureItem::releaseItem() const
{
    quint16 count = m_references.load(std::memory_order_relaxed);
    do {
        if (count == MostReferences)
            return; // kept for good
    } while (!m_references.compare_exchange_weak(count, quint16(count - 1), std::memory_order_acq_rel));
    if (count != 1)
        return;
    // Subclasses add nothing but a kind: the item is destroyed as what it holds.
    auto* item = const_cast<KELDocumentStructureItem*>(this);
    item->~KELDocumentStructureItem();
    operator delete(item, sizeof(KELDocumentStructureItem));
}

qsizetype KELDocumentStructureItem::poolBytes() { return slotPool().bytes(); }

quint32 KELDocumentStructureItem::slotNumberOf(const KELDocumentStructureItem* item)
{
    return SlotPool::numberOf(item);
}

KELDocumentStructureItem* KELDocumentStructureItem::itemInSlot(quint32 number)
{
    return static_cast<KELDocumentStructureItem*>(slotPool().slot(number));
}

qsizetype KELDocumentStructureItem::rarePartBytes() { return ownTable().bytes(); }

qsizetype KELDocumentStructureItem::rareTextBytes() { return KELDocumentStructureItemText::allBytes(); }

void KELDocumentStructureItem::forgetRecentTextsOnThisThread() { t_recentTexts.fill(KELDocumentStructureItemText()); }

void KELDocumentStructureItem::letGoOfChunkOnThisThread() { slotPool().letGoOfClaim(); }

KELDocumentStructureItem::Own& KELDocumentStructureItem::own()
{
    if (!ownIndex())
        m_ownAndFlags |= ownTable().allocate() & OwnMask;
    static Own spare; // only when the table is full, which no text comes near
    return ownIndex() ? ownTable().at(ownIndex()) : spare;
}

const KELDocumentStructureItem::Own* KELDocumentStructureItem::ownIfAny() const
{
    return ownIndex() ? &ownTable().at(ownIndex()) : nullptr;
}

const QString* KELDocumentStructureItem::elementNameApart() const
{
    // Only a tag's element name that is not shared is apart.
    return namesItsElement() && !m_nameId && ownIndex() ? elementNamesApart().find(ownIndex()) : nullptr;
}

qsizetype KELDocumentStructureItem::lengthApart(bool docStructure) const
{
    const Own* own = ownIfAny();
    return own ? (docStructure ? own->docStructureLength : own->length) : 0;
}

void KELDocumentStructureItem::releaseOwnIfEmpty()
{
    const Own* apart = ownIfAny();
    if (!apart || !apart->name.isEmpty() || !apart->linkedPath.isEmpty() || elementNameApart()
        || (flags() & OwnSelectionFlag) || m_lengthIsApart || m_docStructureLength == LengthApart)
        return;
    ownTable().release(ownIndex());
    m_ownAndFlags &= ~quint32(OwnMask);
}

void KELDocumentStructureItem::setLengthApart(bool docStructure, qsizetype l)
{
    Own& apart = own();
    if (docStructure) {
        apart.docStructureLength = qint32(l);
        m_docStructureLength = LengthApart;
    } else {
        apart.length = qint32(l);
        m_lengthIsApart = 1;
    }
}

void KELDocumentStructureItem::setLength(qsizetype l)
{
    m_lengthSet = 1;
    if (l != docStructureLength()) {
        setLengthApart(false, l);
    } else if (m_lengthIsApart) {
        m_lengthIsApart = 0;
        releaseOwnIfEmpty();
    }
}

void KELDocumentStructureItem::setDocStructureLength(qsizetype l)
{
    // A length given that was the extent stays what it was.
    const qsizetype length = this->length();
    if (m_lengthSet && !m_lengthIsApart && length != l)
        setLengthApart(false, length);
    if (l >= 0 && l < LengthApart)
        m_docStructureLength = quint16(l);
    else
        setLengthApart(true, l);
    if (m_lengthIsApart && length == l)
        m_lengthIsApart = 0;
    if (ownIndex())
        releaseOwnIfEmpty();
}

namespace {
// Tag names come again and again: the answers for recent names, by a cheap mix of
// their length and ends, are compared rather than looked up.
int sharedNameId(const QString& name)
{
    const qsizetype n = name.size();
    if (n > SharedNameLength || n == 0)
        return 0;
    thread_local std::array<int, 64> recent {};
    const size_t slot = (size_t(n) * 31 + name.front().unicode() * 7 + name.back().unicode()) & 63;
    const int cached = recent[slot];
    if (cached && sharedNames().at(cached) == name)
        return cached;
    const int id = sharedNames().idOf(name);
    recent[slot] = id;
    return id;
}
} // namespace

const QString* KELDocumentStructureItem::nameString() const
{
    if (namesItsElement()) {
        if (flags() & NameIsElementNameFlag)
            return &elementNameOfItem();
    } else if (m_nameId) {
        return &sharedNames().at(m_nameId);
    }
    return nullptr;
}

QString KELDocumentStructureItem::name() const
{
    if (const QString* string = nameString())
        return *string;
    const Own* own = ownIfAny();
    return own ? own->name.toString() : QString();
}

bool KELDocumentStructureItem::hasName(QStringView n) const
{
    if (const QString* string = nameString())
        return *string == n;
    const Own* own = ownIfAny();
    return own ? own->name.equals(n) : n.isEmpty();
}

bool KELDocumentStructureItem::hasSameNameAndLinkAs(const KELDocumentStructureItem& other) const
{
    static const KELDocumentStructureItemText none;
    const Own* own = ownIfAny();
    const Own* otherOwn = other.ownIfAny();
    if (!((own ? own->linkedPath : none) == (otherOwn ? otherOwn->linkedPath : none)))
        return false;
    const QString* string = nameString();
    const QString* otherString = other.nameString();
    if (string && otherString)
        return *string == *otherString;
    if (string)
        return other.hasName(*string);
    if (otherString)
        return hasName(*otherString);
    return (own ? own->name : none) == (otherOwn ? otherOwn->name : none);
}

void KELDocumentStructureItem::setName(const QString& n)
{
    if (namesItsElement()) {
        // A tag is mostly named by its element: then only a flag says so.
        const bool isElementName = !n.isEmpty() && n == elementNameOfItem();
        setFlags(isElementName ? flags() | NameIsElementNameFlag : flags() & ~quint32(NameIsElementNameFlag));
        if (isElementName || n.isEmpty()) {
            if (ownIndex()) {
                own().name = KELDocumentStructureItemText();
                releaseOwnIfEmpty();
            }
            return;
        }
        own().name = KELDocumentStructureItemText::of(n);
        return;
    }
    m_nameId = quint16(sharedNameId(n));
    if (m_nameId || n.isEmpty()) {
        if (ownIndex())
            own().name = KELDocumentStructureItemText();
        return;
    }
    own().name = KELDocumentStructureItemText::of(n);
}

const QString& KELDocumentStructureItem::elementNameOfItem() const
{
    if (!namesItsElement())
        return noString();
    if (m_nameId)
        return sharedNames().at(m_nameId);
    const QString* apart = elementNameApart();
    return apart ? *apart : noString();
}

void KELDocumentStructureItem::setElementNameOfItem(const QString& n)
{
    if (!namesItsElement())
        return;
    // A name that was the element's stays what it was.
    if (flags() & NameIsElementNameFlag) {
        const QString name = elementNameOfItem();
        if (name == n)
            return;
        setFlags(flags() & ~quint32(NameIsElementNameFlag));
        own().name = KELDocumentStructureItemText::of(name);
    }
    // Element names are few and come again and again: shared, unless unusually long.
    m_nameId = quint16(sharedNameId(n));
    if (m_nameId || n.isEmpty()) {
        if (ownIndex())
            elementNamesApart().set(ownIndex(), QString());
    } else {
        own();
        if (ownIndex())
            elementNamesApart().set(ownIndex(), n);
    }
    // A name given before that is this element's is one no longer kept apart.
    if (!n.isEmpty()) {
        if (const Own* apart = ownIfAny(); apart && apart->name.equals(n)) {
            own().name = KELDocumentStructureItemText();
            setFlags(flags() | NameIsElementNameFlag);
        }
    }
    releaseOwnIfEmpty();
}

const QString& KELDocumentStructureItem::typeName() const { return kinds().at(m_typeId); }

namespace {
// Parsers name their language and icons with the same few strings, item after
// item: a comparison with the last few answers saves hashing them.
int kindId(const QString& n)
{
    thread_local std::array<int, 4> recent {};
    thread_local size_t next = 0;
    for (const int id : recent)
        if (id && kinds().at(id) == n)
            return id;
    const int id = kinds().idOf(n);
    recent[next++ % recent.size()] = id;
    return id;
}
} // namespace

void KELDocumentStructureItem::setTypeName(const QString& n) { m_typeId = quint8(kindId(n)); }

const QString& KELDocumentStructureItem::imageName() const { return kinds().at(m_imageId); }

void KELDocumentStructureItem::setImageName(const QString& n) { m_imageId = quint8(kindId(n)); }

QString KELDocumentStructureItem::linkedPath() const
{
    const Own* own = ownIfAny();
    return own ? own->linkedPath.toString() : QString();
}

bool KELDocumentStructureItem::hasLinkedPath() const
{
    const Own* own = ownIfAny();
    return own && !own->linkedPath.isEmpty();
}

qsizetype KELDocumentStructureItem::selectionLength() const
{
    const Own* own = flags() & OwnSelectionFlag ? ownIfAny() : nullptr;
    return own ? own->selectionLength : docStructureLength();
}

void KELDocumentStructureItem::setOwnSelectionLength(qsizetype l)
{
    setFlags(flags() | OwnSelectionFlag);
    own().selectionLength = qint32(l);
}

void KELDocumentStructureItem::setLinkedPath(const QString& p)
{
    if (p.isEmpty() && !ownIndex())
        return;
    own().linkedPath = KELDocumentStructureItemText::of(p);
}

qsizetype KELDocumentStructureItem::memoryBytes() const
{
    // Its slot and a list's entry.
    qsizetype bytes = qsizetype(sizeof(*this)) + ListEntryBytes;
    if (const Own* own = ownIfAny()) {
        bytes += qsizetype(sizeof(Own)) + own->name.bytes() + own->linkedPath.bytes();
        if (const QString* element = elementNameApart())
            bytes += 32 + element->capacity() * 2;
    }
    return bytes;
}

void KELDocumentStructureItem::setProjectDirectoryResolver(ProjectDirectoryResolver resolver)
{
    projectResolver() = std::move(resolver);
}

QUrl KELDocumentStructureItem::linkedURLWithBase(const QUrl& base) const
{
    const QUrl relative(linkedPath());
    const QUrl url = base.isEmpty() ? relative : base.resolved(relative);
    if (linkedPath().startsWith(QLatin1Char('/')) && url.isLocalFile() && !QFileInfo::exists(url.toLocalFile())
        && projectResolver()) {
        const QString directory = projectResolver()(base.isLocalFile() ? base.toLocalFile() : base.path());
        if (!directory.isEmpty()) {
            const QString candidate = directory + linkedPath();
            if (QFileInfo::exists(candidate))
                return QUrl::fromLocalFile(candidate);
        }
    }
    return url;
}
