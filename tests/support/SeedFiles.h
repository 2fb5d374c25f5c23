// SPDX-License-Identifier: MIT
#pragma once

#include "imaging/Recognition.h"

#include <QByteArray>
#include <QList>

// Valid files of every layout each format's decoder reads, written by our own writers:
// the fuzzer's seeds.
QList<QByteArray> seedFiles(Imaging::ImageFormat format);
