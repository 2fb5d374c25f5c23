// SPDX-License-Identifier: MIT
#include "imaging/MemoryPolicy.h"

#include <malloc.h>

namespace Imaging {

namespace {

// Every repaint decodes both files again, and its large buffers (the file's bytes, the
// decoded picture, the libraries' work memory, the shrunk copy) are the same sizes each
// time. By default the allocator maps each block above its threshold (128 KiB, rising to
// at most 32 MiB) afresh, unmaps it when freed, and hands the top of its heap back to the
// kernel: each repaint then faults in and zeroes tens of megabytes of new pages, about a
// third of a maximised repaint. Served from the heap and not trimmed, the next repaint
// reuses the same pages. No block is mapped on its own (a full 4000 x 3000 decode is
// 48 MB, over the largest the allocator would keep in its heap), and free memory at the
// top of the heap is handed back only above kKeptFreeBytes, so a huge picture's memory is
// still returned when it is freed there. Once per process: the allocator's settings are
// the process's, not a start-up's.
// All threads share that one heap: the bitmap is decoded on a second thread while the
// picture decodes, and an arena of that thread's own would keep a second set of freed
// repaint memory beside the first. In one heap, what either thread frees the other
// reuses; the two rarely allocate at the same moment.
// FIXME: a huge block freed below live ones stays resident until the heap reuses it.
constexpr int kKeptFreeBytes = 256 << 20;

} // namespace

void keepRepaintMemory()
{
    static const bool done = [] {
        mallopt(M_MMAP_MAX, 0); // a failed heap growth still falls back to mapping
        mallopt(M_TRIM_THRESHOLD, kKeptFreeBytes);
        mallopt(M_ARENA_MAX, 1);
        return true;
    }();
    (void)done;
}

} // namespace Imaging
