// SPDX-License-Identifier: MIT
#pragma once

// The shrink alone on noise-like RGB32 pictures: ours as the drawing layer calls it, ours
// on one thread, and, where libyuv is installed, its ARGBScale with the box filter on one
// thread. libyuv's box is not an exact area mean (it is a peer to time against, not a
// replacement): the set-up checks that ours is within 1 of the exact mean and libyuv's
// within a loose bound of it, and stops otherwise.
void registerShrinkBenchmarks();
