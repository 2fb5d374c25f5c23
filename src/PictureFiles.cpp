// SPDX-License-Identifier: MIT
#include "PictureFiles.h"

#include "imaging/FileName.h"

// Joins a folder and a file name, for the drawing layer or for messages, adding a slash only where
// the folder lacks one: "/" gives "/503.bmp".
std::wstring picturePath(const QString& folder, const QString& name)
{
    if (folder.isEmpty())
        return Imaging::wideFileName(name);
    return Imaging::wideFileName(folder.endsWith(u'/') ? folder + name : folder + u'/' + name);
}

QByteArray messagePath(const QString& folder, const QString& name)
{
    const QString named = folder.isEmpty() ? Imaging::currentFolderName() : folder;
    // When the current folder has no name to show, the message gives the file name alone.
    if (named.isEmpty())
        return Imaging::nativeFileName(name);
    return Imaging::nativeFileName(named.endsWith(u'/') ? named + name : named + u'/' + name);
}
