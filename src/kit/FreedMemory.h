#pragma once
// Memory freed by a closed document goes back to the system. The allocator keeps what
// is freed for the process's next allocations: after a large page closes, the pages its
// text, runs and outline used stay the process's (67 MB for a 19 MB page) until
// something else fills them. Soon after a document goes, the free pages are returned.
// The program's allocator gives each thread a heap of its own that returns its pages by
// itself, taking no lock another thread waits on; built without it, the C library's
// heaps are trimmed instead (which holds each heap's lock meanwhile).

#include <cstddef>

namespace kit {

/// Returns the free pages of every heap of the process to the system a moment from now
/// (once what goes with a closed document has gone too), on a worker thread.
void giveBackFreedMemorySoon();

/// Returns the free pages of the calling thread's heap (and of the heaps of threads that
/// have ended) to the system now. For a worker that built and freed much (a tree of a
/// whole page): its heap would otherwise keep them while it waits for work.
void giveBackFreedMemoryNow();

/// As giveBackFreedMemoryNow(), where the allocator lets each thread return its own
/// pages without a lock other threads wait on (else nothing: a worker that has just
/// finished a pass leaves the return to giveBackFreedMemorySoon()).
void giveBackThisThreadsFreedMemory();

/// Blocks of a megabyte and more are taken from the system for each request and given
/// back when freed. The C library's allocator otherwise raises that limit to the largest
/// block freed so far (up to 32 MB): after the first encoded copy of a large page is
/// freed, each next one comes from a heap and stays the process's. The program's own
/// allocator is told to return the pages of its heaps as soon as they empty. Called at
/// the start of main().
void giveLargeBlocksBackWhenFreed();

/// How many times free pages were returned so far.
int freedMemoryReturns();

/// Bytes of the blocks allocated and not yet freed, of the calling thread's heap where
/// each thread has one (else of the process's heaps): what a structure made here costs.
size_t heapBytesInUse();

} // namespace kit
