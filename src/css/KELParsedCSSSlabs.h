#pragma once
// Slabs for the small items a parsed style sheet holds by the hundred thousand.
// Taking them from slabs of their own means freeing a large tree hands back a few
// slabs instead of setting the allocator sorting through every small block. When the
// last item of a type goes, its slabs go back but one, kept for the next items: a page
// whose style attributes each make and drop a small tree then never asks the system for
// a fresh slab (and the pages it touches) per attribute.

#include <cstddef>
#include <mutex>
#include <new>
#include <vector>

template <class T>
class KELParsedCSSSlabs {
public:
    static void* allocate(size_t size)
    {
        if (size != sizeof(T))
            return ::operator new(size);
        State& s = state();
        std::lock_guard lock(s.mutex);
        ++s.live;
        if (void* slot = s.free) {
            s.free = *static_cast<void**>(slot);
            return slot;
        }
        // Slots never used are taken in order, so a new slab's pages are touched only
        // as its items come.
        if (s.unused == s.unusedEnd) {
            char* slab = static_cast<char*>(::operator new(Slot * s.slotsPerSlab));
            s.slabs.push_back(slab);
            s.unused = slab;
            s.unusedEnd = slab + Slot * s.slotsPerSlab;
        }
        void* slot = s.unused;
        s.unused += Slot;
        return slot;
    }

    static void release(void* pointer, size_t size)
    {
        if (!pointer)
            return;
        if (size != sizeof(T)) {
            ::operator delete(pointer);
            return;
        }
        State& s = state();
        std::lock_guard lock(s.mutex);
        *static_cast<void**>(pointer) = s.free;
        s.free = pointer;
        if (--s.live == 0)
            keepOneSlab(s);
    }

    // Tests shrink the slabs so that a few items cross every boundary of them (0: the
    // usual size). Only while no item of the type is alive; the slabs held go.
    static void setSlotsPerSlabForTesting(size_t slots)
    {
        State& s = state();
        std::lock_guard lock(s.mutex);
        if (s.live != 0)
            return;
        for (void* slab : s.slabs)
            ::operator delete(slab);
        s.slabs.clear();
        s.free = nullptr;
        s.unused = s.unusedEnd = nullptr;
        s.slotsPerSlab = slots > 0 ? slots : SlotsPerSlab;
    }
    struct Holding {
        size_t slabs = 0;
        size_t live = 0;
    };
    static Holding holdingForTesting()
    {
        State& s = state();
        std::lock_guard lock(s.mutex);
        return { s.slabs.size(), s.live };
    }

private:
    static constexpr size_t Alignment = alignof(std::max_align_t);
    static constexpr size_t Slot = (sizeof(T) + Alignment - 1) / Alignment * Alignment;
    static constexpr size_t SlotsPerSlab = 2048;
    struct State {
        std::mutex mutex;
        void* free = nullptr; // slots let go, each holding the next
        char* unused = nullptr; // the slots of the newest slab never used yet
        char* unusedEnd = nullptr;
        std::vector<void*> slabs;
        size_t live = 0;
        size_t slotsPerSlab = SlotsPerSlab;
    };
    static State& state()
    {
        static State* s = new State; // outlives every tree, even at exit
        return *s;
    }
    // No item is alive: every slab but the first goes back, and that one is all unused.
    static void keepOneSlab(State& s)
    {
        if (s.slabs.empty())
            return;
        for (size_t i = 1; i < s.slabs.size(); ++i)
            ::operator delete(s.slabs[i]);
        s.slabs.resize(1);
        s.free = nullptr;
        s.unused = static_cast<char*>(s.slabs.front());
        s.unusedEnd = s.unused + Slot * s.slotsPerSlab;
    }
};

/// In a class body: its items come from slabs of their own.
#define KEL_PARSED_CSS_SLABS(Class) \
    static void* operator new(size_t size) { return KELParsedCSSSlabs<Class>::allocate(size); } \
    static void operator delete(void* pointer, size_t size) { KELParsedCSSSlabs<Class>::release(pointer, size); }
