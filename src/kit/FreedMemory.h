#pragma once
// Memory freed by a closed document goes back to the system. The allocator keeps what
// is freed for the process's next allocations: after a large page closes, the pages its
// text, runs and outline used stay the process's (67 MB for a 19 MB page) until
// something else fills them. Soon after a document goes, the free pages are returned.

#include <functional>
#include <memory>

namespace kit {

/// How much a give-back asked for finds free in the window's heap.
enum class FreedInWindowHeap {
    /// What reading the definitions and resources at start left.
    Little,
    /// A closed document's text, runs and outline, or the runs of a page coloured anew.
    Much,
};

/// Returns the free pages of every heap of the process to the system a moment from now
/// (once what goes with a closed document has gone too), on a worker thread, once the
/// user and the window pause and the processors are not all taken.
void giveBackFreedMemorySoon(FreedInWindowHeap freed = FreedInWindowHeap::Much);

/// Keeps give-backs from starting for as long as the answer is held: for work on a worker
/// whose result the window takes when it comes (a page read for the window). The window
/// is idle meanwhile, so a give-back would start, hold the heap's lock, and the window
/// would wait on it as it takes the result.
std::shared_ptr<void> holdGiveBacks();

/// Whether the machine's processors are all taken (by this program or others): the
/// give-back then waits, since a worker short of processor time would hold the heaps'
/// locks many times as long. Replaced in tests; an empty function restores the system's
/// own figures.
void setProcessorsBusyProbeForTesting(std::function<bool()> probe);

/// Returns the free pages of every heap to the system now. For a worker that built and
/// freed much (a tree of a whole page): otherwise the first free of its heap's last
/// block, from whichever thread, gives them back there and then (on the main thread, a
/// stall of a few hundred milliseconds for a large page's tree).
void giveBackFreedMemoryNow();

/// Returns the free pages of every heap now, on the calling thread (a worker), unless
/// that may hold the window: while the processors are all taken (the worker would hold
/// each heap's lock the longer), or while a give-back of much waits for the user to
/// pause (a closed document's memory lies free in the window's heap, which would be held
/// for as long as it takes to hand it back: 65 to 135 ms after a 19 MB page), or while
/// give-backs are held (holdGiveBacks()). For a
/// worker that has just let go of megabytes it built in its own heap, which would
/// otherwise stay there while the work goes on. Answers whether the pages went back.
bool giveBackFreedMemoryNowIfQuick();

/// Blocks of a megabyte and more are taken from the system for each request and given
/// back when freed. The allocator otherwise raises that limit to the largest block freed
/// so far (up to 32 MB): after the first encoded copy of a large page is freed, each next
/// one comes from a heap and stays the process's. Called at the start of main().
void giveLargeBlocksBackWhenFreed();

/// How many times free pages were returned so far.
int freedMemoryReturns();

/// Asks for a block of many megabytes about to be filled (not yet touched) to be given
/// large pages: filling it then costs one fault of the memory every 2 MB rather than
/// every 4 kB, which on a virtual machine is most of the time a long text takes to copy.
void adviseLargePages(void* block, size_t size);

} // namespace kit
