// SPDX-License-Identifier: MIT
#pragma once

namespace Imaging {

// Tells the allocator to keep a repaint's memory for the next repaint: every block from
// the heap, up to 256 MiB of free heap kept, one heap for all threads. Once per process;
// later calls do nothing.
void keepRepaintMemory();

} // namespace Imaging
