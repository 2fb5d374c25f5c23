// SPDX-License-Identifier: MIT
#include "FolderDrop.h"

#include "CommandLine.h"
#include "PictureFiles.h"

#include <QMimeData>
#include <QUrl>

#include <algorithm>

QString droppedFolder(const QMimeData* data)
{
    if (!data || !data->hasUrls() || data->urls().size() != 1)
        return {};
    const QUrl url = data->urls().first();
    if (!url.isLocalFile())
        return {};
    // The path's bytes as the kernel has them: a name that is not UTF-8 arrives
    // percent-encoded and keeps its bytes this way, where toLocalFile would replace them.
    QByteArray path = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    QByteArray refusal;
    const QString folder = folderFromArgument(path, &refusal);
    if (!folder.isEmpty())
        return folder;
    // One of the two pictures stands for its folder.
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray name = path.mid(slash + 1);
    if (slash < 0 || (name != kPictureName.toUtf8() && name != kBitmapName.toUtf8()))
        return {};
    path.truncate(std::max<qsizetype>(slash, 1));
    return folderFromArgument(path, &refusal);
}
