// SPDX-License-Identifier: MIT
#pragma once

#include "BmpWriter.h"

#include <QList>
#include <QStringList>

// Every layout the BMP decoder reads (each bit depth, palette length, mask, header version,
// row order and run-length coding), drawn from ASCII art whose colours each layout stores
// exactly, for the decoder's own table and for the panel's.
struct BmpLayoutCase
{
    const char* name;
    QStringList art;
    BmpVariant variant;
    bool keepsAlpha = false; // the file carries alpha the art's clear pixels must keep
};

QList<BmpLayoutCase> bmpLayoutCases();
