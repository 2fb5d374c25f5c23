// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QSize>

// JPEG files whose entropy-coded data is written bit by bit, for the costliest layouts the
// limits let through: every block alike, with Huffman tables made for it, so that a file
// of any size is quick to write and its work per block is known. The quantisation tables
// are all ones and every DC difference is 0.

// A baseline CMYK file (with Adobe's marker): each block of each component holds
// `acCoefficients` AC coefficients of +1 (at most 63), 2 bits each, in 1 + 2 * n + 2 bits.
QByteArray writeDenseCmykJpeg(QSize size, int acCoefficients);

// A baseline grey file with a restart marker every `restartInterval` blocks (MCUs): each
// block holds `acCoefficients` AC coefficients of +1 as in writeDenseCmykJpeg, and each
// interval is padded to a byte before its marker.
QByteArray writeDenseRestartJpeg(QSize size, int acCoefficients, int restartInterval);

// A progressive grey file: the DC scan at point transform `dcRefinements`, one AC scan of
// coefficients 1 to 63 at `acRefinements` with `acCoefficients` of them set in every
// block, then `acRefinements` AC refinement scans, each reading a correction bit for every
// one of those coefficients of every block (the blocks in runs of end-of-band), then
// `dcRefinements` DC refinement scans of a bit a block.
QByteArray writeRefiningJpeg(QSize size, int acCoefficients, int acRefinements, int dcRefinements);

// A baseline grey file with no restart markers whose blocks are drawn at random from
// `seed`, with codes an encoder would not write in that order but the library decodes
// without a warning: runs of zeros (ZRL) and runs before a coefficient that carry the
// coefficient index past 63, so that a block ends without an end of band, ZRLs straight
// before an end of band, and coefficients at index 63. Its tables have codes of 2 to 16
// bits, among them AC codes of 13 and 16 bits and DC codes of 12 and 14, and the DC
// differences stay small enough that the predictions never leave 16 bits.
QByteArray writeLongRunJpeg(QSize size, quint32 seed);
