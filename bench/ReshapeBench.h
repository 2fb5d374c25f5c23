// SPDX-License-Identifier: MIT
#pragma once

// The shaped window's reshape of the runs-100k bitmap, saved as a file: the silhouette alone
// (decode and region, runs-100k/silhouette) and the whole reshape with the shape handed to
// the window system and taken by it (runs-100k/reshape). On X11 (QT_QPA_PLATFORM=xcb with a
// DISPLAY) each reshape ends with a round trip to the server, so the time includes the
// server's taking both shapes; the counter "rects" is the rectangles each shape sent.
void registerReshapeBenchmarks();
