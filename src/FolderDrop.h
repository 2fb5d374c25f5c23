// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

class QMimeData;

// The folder a drop names: the folder itself, or the folder of one of the two pictures;
// empty for anything else (see TMyPanel::TakesDrop).
QString droppedFolder(const QMimeData* data);
