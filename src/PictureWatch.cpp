// SPDX-License-Identifier: MIT
#include "PictureWatch.h"

#include "imaging/FileName.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QWidget>

#include <algorithm>

#if defined(Q_OS_LINUX)
#include <sys/inotify.h>
#endif
#if defined(Q_OS_UNIX)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

// What is watched, and why each:
// - the folder, for a name in it created, deleted or renamed over;
// - each picture that exists, for a rewrite in place. The system watches the file, not
//   the name, so a file renamed over or deleted takes its watch with it; after every
//   burst all watches are set again on whatever the names are then;
// - the folder's parent, or, while the folder is missing, the nearest folder above it
//   that exists. Qt's folder watch does not report the folder itself being renamed away,
//   and a missing folder can only be seen coming back from above. A change up there
//   counts only when it changes which folder is at the path;
// - the folder of the file a picture links to, when that is another folder, for the
//   linked file deleted and made again there.
// A folder's watch reports any name in it changing, without saying which. So a change
// seen there counts only when it changes which folder is at the path, or what the two
// names lead to (the file, its size and times, a link's text and the file it names):
// the panel repaints for what it shows, not for another file saved beside it.
// Setting the watches again loses any change made while they are off, which is harmless:
// the repaint that follows comes later and reads the files as they are then.
// Paths are text carrying a name's bytes as escapes (imaging/FileName.h), and every look
// at the disk here encodes them back to those bytes. Qt's watcher takes text and encodes
// it as UTF-8, which would lose such a byte; a path that is not valid UTF-8 is watched
// through a descriptor of what it names instead, as /proc/self/fd/N (the system watches
// what a path leads to, so this is the same watch).
// The current folder is followed as the folder itself, not as the path it had at start:
// the panel opens its names relative to it, so a current folder renamed still shows. On
// Linux it is watched through /proc/self/cwd, which always leads to the folder the process
// stands in; no path can be given another folder in its place, so nothing above it is
// watched.

namespace {

// The folder to watch for `folder`: itself made absolute, or for the current folder one
// that leads to it wherever it is.
QString watchedFolder(const QString& folder)
{
    if (!folder.isEmpty())
        return QDir::cleanPath(QDir(folder).absolutePath());
#if defined(Q_OS_LINUX)
    return QStringLiteral("/proc/self/cwd");
#else
    return QDir::cleanPath(QDir::currentPath());
#endif
}

bool systemGivesWatches()
{
#if defined(Q_OS_LINUX)
    // Given no inotify instance, Qt would poll every path once a second instead; the
    // panel would rather not follow its files than keep waking the processor.
    const int probe = inotify_init1(IN_CLOEXEC);
    if (probe < 0)
        return false;
    ::close(probe);
#endif
    return true;
}

// Qt's inotify engine prints a warning for each watch the system refuses for any reason
// but a missing path (no watch left, no permission). Here a refused watch is an expected
// state, and the program stays quiet about it.
thread_local bool t_quiet = false;
QtMessageHandler s_previousHandler = nullptr;

void dropWhileQuiet(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (!t_quiet && s_previousHandler)
        s_previousHandler(type, context, message);
}

void addQuietly(QFileSystemWatcher* watcher, const QStringList& paths)
{
    if (paths.isEmpty())
        return; // Qt warns about an empty list too
    t_quiet = true;
    s_previousHandler = qInstallMessageHandler(dropWhileQuiet);
    watcher->addPaths(paths);
    qInstallMessageHandler(s_previousHandler);
    t_quiet = false;
}

// Whether `path` leads to a folder.
bool isFolder(const QString& path)
{
#if defined(Q_OS_UNIX)
    struct stat status;
    return ::stat(Imaging::nativeFileName(path).constData(), &status) == 0
        && S_ISDIR(status.st_mode);
#else
    return QFileInfo(path).isDir();
#endif
}

// The folder holding the file the link at `native` names, as an absolute path; empty when
// `native` is no link or that folder is not there.
QString linkedFolder(const QByteArray& native)
{
#if defined(Q_OS_UNIX)
    struct stat status;
    if (::lstat(native.constData(), &status) != 0 || !S_ISLNK(status.st_mode))
        return {};
    char text[4096];
    const ssize_t length = ::readlink(native.constData(), text, sizeof text);
    if (length <= 0 || length == ssize_t(sizeof text))
        return {};
    const QString linkFolder = QFileInfo(Imaging::fileNameFromNative(native)).absolutePath();
    const QString target = QDir::cleanPath(
        QDir(linkFolder)
            .absoluteFilePath(Imaging::fileNameFromNative(QByteArrayView(text, length))));
    const QString folder = QFileInfo(target).absolutePath();
    return isFolder(folder) ? folder : QString();
#else
    const QFileInfo link(QString::fromLocal8Bit(native));
    return link.isSymLink() ? QFileInfo(link.symLinkTarget()).absolutePath() : QString();
#endif
}

} // namespace

PictureWatch::PictureWatch(
    const QString& folder, const QStringList& names, QWidget* panel, const Timing& timing)
    : QObject(panel)
    , m_panel(panel)
    , m_followsCurrent(folder.isEmpty())
    , m_folder(watchedFolder(folder))
    , m_names(names)
    , m_timing(timing)
{
    Q_ASSERT(timing.quiet.count() >= 0 && timing.longestWait >= timing.quiet);
    m_merge.setSingleShot(true);
    connect(&m_merge, &QTimer::timeout, this, &PictureWatch::settle);
    if (!systemGivesWatches())
        return;
    m_watcher = new QFileSystemWatcher(this);
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this, &PictureWatch::fileChanged);
    connect(
        m_watcher, &QFileSystemWatcher::directoryChanged, this, &PictureWatch::directoryChanged);
    rewatch();
}

PictureWatch::~PictureWatch()
{
    closeHeld();
}

QString PictureWatch::Folder() const
{
    return m_followsCurrent ? QDir::cleanPath(QDir::currentPath()) : m_folder;
}

bool PictureWatch::Watching() const
{
    return m_watcher && !(m_watcher->directories().isEmpty() && m_watcher->files().isEmpty());
}

PictureWatch::Place PictureWatch::placeNow() const
{
    Place place;
#if defined(Q_OS_UNIX)
    struct stat status;
    if (::stat(Imaging::nativeFileName(m_folder).constData(), &status) == 0
        && S_ISDIR(status.st_mode)) {
        place.present = true;
        place.device = quint64(status.st_dev);
        place.inode = quint64(status.st_ino);
    }
#else
    place.present = QFileInfo(m_folder).isDir();
#endif
    if (m_followsCurrent)
        return place;
    for (QString above = m_folder;;) {
        const QString up = QFileInfo(above).absolutePath();
        if (up == above)
            break; // the root has nothing above it
        above = up;
        if (isFolder(above)) {
            place.anchor = above;
            break;
        }
    }
    return place;
}

QList<QByteArray> PictureWatch::picturesNow() const
{
    QList<QByteArray> pictures;
#if defined(Q_OS_UNIX)
    auto describe = [](QByteArray* into, const struct stat& status) {
        for (const long long field : { (long long)(status.st_mode & S_IFMT),
                 (long long)status.st_dev, (long long)status.st_ino, (long long)status.st_size,
                 (long long)status.st_mtim.tv_sec, (long long)status.st_mtim.tv_nsec,
                 (long long)status.st_ctim.tv_sec, (long long)status.st_ctim.tv_nsec })
            *into += QByteArray::number(field) + ' ';
    };
    for (const QString& name : m_names) {
        const QByteArray path = Imaging::nativeFileName(QDir(m_folder).filePath(name));
        QByteArray picture;
        struct stat status;
        if (::lstat(path.constData(), &status) == 0) {
            describe(&picture, status);
            if (S_ISLNK(status.st_mode)) {
                char text[4096];
                const ssize_t length = ::readlink(path.constData(), text, sizeof text);
                picture += QByteArray(text, int(std::max<ssize_t>(length, 0))) + ' ';
                if (::stat(path.constData(), &status) == 0)
                    describe(&picture, status);
            }
        }
        pictures << picture;
    }
#else
    for (const QString& name : m_names) {
        const QFileInfo picture(QDir(m_folder).filePath(name));
        pictures << (picture.symLinkTarget() + QString::number(picture.size()) + ' '
            + picture.lastModified().toString(Qt::ISODateWithMs))
                        .toUtf8();
    }
#endif
    return pictures;
}

void PictureWatch::fileChanged()
{
    changed();
}

void PictureWatch::directoryChanged(const QString&)
{
    if (placeNow() == m_place && picturesNow() == m_pictures)
        return; // another name in one of the folders changed
    changed();
}

// The first change of a burst starts the timer; each later one restarts it, so a save
// made in steps repaints once, after its last step. A burst that goes on past the longest
// wait is cut there, so a file rewritten without pause still shows.
void PictureWatch::changed()
{
    const qint64 quiet = m_timing.quiet.count();
    if (!m_merge.isActive()) {
        m_burst.start();
        m_merge.start(int(quiet));
        return;
    }
    const qint64 left = m_timing.longestWait.count() - m_burst.elapsed();
    m_merge.start(int(std::clamp<qint64>(left, 0, quiet)));
}

void PictureWatch::settle()
{
    rewatch();
    m_panel->update();
    emit RepaintAsked();
}

void PictureWatch::rewatch()
{
    if (!m_watcher)
        return;
    const QStringList watched = m_watcher->directories() + m_watcher->files();
    if (!watched.isEmpty())
        m_watcher->removePaths(watched);
    closeHeld();

    m_place = placeNow();
    m_pictures = picturesNow();
    QStringList paths;
    if (!m_place.anchor.isEmpty())
        paths << m_place.anchor;
    if (m_place.present) {
        paths << m_folder;
        for (const QString& name : m_names) {
            const QString picture = QDir(m_folder).filePath(name);
            const QByteArray native = Imaging::nativeFileName(picture);
            struct stat status;
            // A missing name, or a link to nothing, is seen arriving through the folder.
            if (::stat(native.constData(), &status) == 0)
                paths << picture;
            // The file a link names can be deleted and made again in its own folder, and
            // only that folder sees it come back.
            const QString linked = linkedFolder(native);
            if (!linked.isEmpty() && linked != m_folder && !paths.contains(linked))
                paths << linked;
        }
    }
    for (QString& path : paths)
        path = watchable(path);
    paths.removeAll(QString());
    addQuietly(m_watcher, paths);
}

QString PictureWatch::watchable(const QString& path)
{
    if (QFile::encodeName(path) == Imaging::nativeFileName(path))
        return path;
#if defined(Q_OS_LINUX)
    const int fd = ::open(Imaging::nativeFileName(path).constData(), O_PATH | O_CLOEXEC);
    if (fd >= 0) {
        m_held << fd;
        return QStringLiteral("/proc/self/fd/%1").arg(fd);
    }
#endif
    return {};
}

void PictureWatch::closeHeld()
{
#if defined(Q_OS_UNIX)
    for (const int fd : std::as_const(m_held))
        ::close(fd);
#endif
    m_held.clear();
}
