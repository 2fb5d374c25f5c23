// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

namespace Gdiplus {

// How much work the decoding has done since the last reset, so that tests can bound it by
// counting rather than timing. Only the user-interface thread decodes, so plain counters
// suffice.
struct WorkCounters
{
    std::int64_t bytesRead = 0; // file bytes read by the file snapshot
    std::int64_t pixelsAllocated = 0; // pixels of every image buffer a decoder allocated
    // The most working memory (bytes) a decoder library held at once, besides the pixels.
    std::int64_t decoderBytesPeak = 0;
    // File bytes a decoder library was handed, so that a test can see it stopped early.
    std::int64_t decoderBytesRead = 0;
};

WorkCounters& workCounters();
inline void resetWorkCounters()
{
    workCounters() = {};
}

} // namespace Gdiplus
