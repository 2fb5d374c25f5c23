// SPDX-License-Identifier: MIT
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>

class QFileSystemWatcher;
class QWidget;

// Asks the panel for a repaint whenever one of its pictures changes on disk: a file
// created, rewritten, renamed over, deleted or replaced by a link, the file a link names,
// or the folder itself deleted, replaced or returning. Anything else changing in the
// folder, beside it or beside a linked file asks for nothing. It never paints; it calls
// the panel's update(), once per burst of changes. Nothing runs while nothing changes.
class PictureWatch : public QObject
{
    Q_OBJECT

public:
    // How changes are merged into bursts.
    struct Timing
    {
        // A burst ends when no change has come for this long; then the panel is repainted.
        std::chrono::milliseconds quiet;
        // A steady stream of changes still repaints at least this often; not below `quiet`.
        std::chrono::milliseconds longestWait;
    };

    // Watches `names` in `folder` for `panel`, which owns the watch. An empty folder is the
    // process's current folder, followed as that folder itself: renamed, it is still the one
    // watched; deleted, its pictures are gone. When the system refuses a watch (no inotify instance
    // or no watch left), that part is not watched, and nothing is printed.
    PictureWatch(
        const QString& folder, const QStringList& names, QWidget* panel, const Timing& timing);
    ~PictureWatch() override;

    // The folder watched, as an absolute path (for the current folder, where it is now).
    QString Folder() const;
    // False when the system gave no watch at all: the panel then repaints only when it is
    // uncovered or resized, as it did before there was a watch.
    bool Watching() const;

signals:
    // A burst has ended and the panel has been asked to repaint (its paint comes after).
    void RepaintAsked();

private:
    // Where the folder stands on disk: the nearest folder at or above it that exists, and
    // which folder is at its path.
    struct Place
    {
        QString anchor;
        bool present = false;
        quint64 device = 0;
        quint64 inode = 0;
        bool operator==(const Place&) const = default;
    };
    Place placeNow() const;
    // What the panel would read: for each name, the file at it (or none) and, for a link,
    // the file it names. Two equal snapshots show the same pictures.
    QList<QByteArray> picturesNow() const;

    void fileChanged();
    void directoryChanged(const QString& path);
    void changed();
    void settle();
    void rewatch();
    // `path` as Qt's watcher can take it: itself, or for a name that is not valid UTF-8,
    // a descriptor's /proc path, held until the next rewatch; empty when neither.
    QString watchable(const QString& path);
    void closeHeld();

    QWidget* m_panel = nullptr;
    bool m_followsCurrent = false;
    QString m_folder; // as the disk is asked about it

    QStringList m_names;
    Timing m_timing;
    Place m_place;
    QList<QByteArray> m_pictures; // picturesNow() when the watches were last set
    QFileSystemWatcher* m_watcher = nullptr; // a child; none when the system gives no watch
    QList<int> m_held; // descriptors whose /proc paths are watched
    QTimer m_merge;
    QElapsedTimer m_burst;
};
