// SPDX-License-Identifier: MIT
#pragma once

// export-runs-100k/{svg,json,xbm,pbm,png} and export-alternating-4096/{...}: the region
// built from the pixels and written in each format to a file beside a temporary one,
// synced and renamed, as --export does; each beside its floor-FORMAT row, the same region
// build and the same bytes written the same way from memory. The files go to /dev/shm
// when there is one, so that the rows time the export rather than the disk.
void registerExportBenchmarks();

// --potrace: potrace's SVG of runs-100k beside ours: the time, the bytes, and how many
// pixels differ from the silhouette once each is rendered at 1:1 by rsvg-convert. Prints
// a table; returns the exit code.
int comparePotrace();
