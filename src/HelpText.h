// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>

// What --help prints, named after `program` as a usage line is.
QByteArray helpText(const QByteArray& program);
