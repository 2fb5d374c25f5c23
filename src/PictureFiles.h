// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

#include <string>

// The two files the program shows, and where it looks for them.
inline const QString kPictureName = QStringLiteral("051946.jpg");
inline const QString kBitmapName = QStringLiteral("503.bmp");

// `name` in `folder`, as the wide string the drawing layer takes; an empty folder leaves
// the name relative, to be looked up in the process's current folder when it is opened.
// The folder may hold bytes that are not UTF-8, as escapes the file layer turns back into
// those bytes (imaging/FileName.h); toStdWString would replace them.
std::wstring picturePath(const QString& folder, const QString& name);

// The file `name` in `folder` for a message, as the kernel has its name, bytes and all: an
// empty folder is the current folder, named as it is now.
QByteArray messagePath(const QString& folder, const QString& name);
