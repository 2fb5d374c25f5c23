// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTemporaryDir>

// Folders named by raw bytes (folderNamesOfEveryKind), in a temporary folder of their own,
// each holding a 4 x 3 bitmap 503.bmp written by our writer. QTemporaryDir cannot name
// them to remove them: they are removed here, and the process's current folder is put
// back where it was.
class NativeFolders
{
public:
    NativeFolders();
    ~NativeFolders();
    NativeFolders(const NativeFolders&) = delete;
    NativeFolders& operator=(const NativeFolders&) = delete;

    bool isValid() const { return m_dir.isValid() && !m_startedIn.isEmpty(); }
    // The folder's full native path, made (or made already) with the bitmap in it; empty
    // when either could not be written.
    QByteArray make(const QByteArray& name);
    // Back to the folder the process was in when this was made.
    bool restoreCurrentFolder() const;
    // The folder at `path` as the program names it: decoded from its bytes, or, moved into
    // it, as the current folder; empty when the move fails.
    static QString named(const QByteArray& path, bool asCurrentFolder);
    // Writes `bytes` to the file of that exact native name, made or truncated.
    static bool write(const QByteArray& path, const QByteArray& bytes);

private:
    QTemporaryDir m_dir;
    QByteArray m_startedIn;
    QList<QByteArray> m_made;
};
