// SPDX-License-Identifier: MIT
#pragma once

#include <QMap>
#include <QProcess>
#include <QStringList>

// The reverse-DNS id of the program's desktop entry, metainfo and icon, and its Wayland
// app id.
inline const QString kAppId = QStringLiteral("net.imageregion.ImageRegion");

// Every file an install puts under its prefix, relative to the prefix, in sorted order:
// what `cmake --install` and the Debian package are both checked against. A file added to
// the install is added here, and to README.md's "Install".
inline const QStringList kInstalledFiles = {
    QStringLiteral("bin/image-region"),
    QStringLiteral("share/applications/net.imageregion.ImageRegion.desktop"),
    QStringLiteral("share/doc/image-region/changelog.gz"),
    QStringLiteral("share/doc/image-region/copyright"),
    QStringLiteral("share/icons/hicolor/16x16/apps/net.imageregion.ImageRegion.png"),
    QStringLiteral("share/icons/hicolor/24x24/apps/net.imageregion.ImageRegion.png"),
    QStringLiteral("share/icons/hicolor/256x256/apps/net.imageregion.ImageRegion.png"),
    QStringLiteral("share/icons/hicolor/32x32/apps/net.imageregion.ImageRegion.png"),
    QStringLiteral("share/icons/hicolor/48x48/apps/net.imageregion.ImageRegion.png"),
    QStringLiteral("share/image-region/051946.jpg"),
    QStringLiteral("share/image-region/503.bmp"),
    QStringLiteral("share/man/man1/image-region.1.gz"),
    QStringLiteral("share/metainfo/net.imageregion.ImageRegion.metainfo.xml"),
};

// The keys of a desktop entry's [Desktop Entry] group, by name (localised keys included,
// as "Name[ja]").
inline QMap<QString, QString> desktopEntryKeys(const QByteArray& text)
{
    QMap<QString, QString> keys;
    bool inGroup = false;
    for (const QByteArray& raw : text.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(QLatin1Char('[')))
            inGroup = line == QLatin1String("[Desktop Entry]");
        else if (inGroup && line.contains(QLatin1Char('=')) && !line.startsWith(QLatin1Char('#')))
            keys.insert(line.section(QLatin1Char('='), 0, 0).trimmed(),
                line.section(QLatin1Char('='), 1).trimmed());
    }
    return keys;
}

// Whether `file` describes the program at `path` as stripped (no symbol table, no debug
// info), as the install lines in README.md and the package leave it; `description` is
// what `file` said.
inline bool isStripped(const QString& path, QString* description)
{
    QProcess file;
    file.start(QStringLiteral("file"), { QStringLiteral("-b"), path });
    if (!file.waitForFinished(-1) || file.exitCode() != 0) {
        *description = QStringLiteral("file did not run: run scripts/install-deps");
        return false;
    }
    *description = QString::fromLocal8Bit(file.readAllStandardOutput()).trimmed();
    return description->startsWith(QLatin1String("ELF "))
        && description->contains(QLatin1String(", stripped"));
}
