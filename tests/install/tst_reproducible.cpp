// SPDX-License-Identifier: MIT
// The package is the same whoever builds it, wherever and whenever. Two clones of the last
// commit, in folders whose names differ in length, are configured with the release preset,
// built as far as the package needs and packed, each on its own: nothing is shared between
// them but the source's history. The second differs from the first in what a builder's
// machine may differ in: its files are dated a day before the commit (as a clone made on
// another day would be), and it is built in another time zone. (Not under another umask:
// cpack gives the package's three members the modes its umask leaves them, so a package
// is made under umask 022; tst_package checks that the umask reaches nothing inside the
// package.) No SOURCE_DATE_EPOCH is given, so the times in the package are the ones the
// build takes for itself: the last commit's.

#include <QCryptographicHash>
#include <QDateTime>
#include <QDirIterator>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct Finished
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

Finished finish(QProcess& process)
{
    Finished finished;
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit) {
        finished.err = process.program().toLocal8Bit() + " did not run to its end: "
            + process.errorString().toLocal8Bit() + " (run scripts/install-deps)";
        return finished;
    }
    finished.exitCode = process.exitCode();
    finished.out = process.readAllStandardOutput();
    if (process.processChannelMode() != QProcess::MergedChannels)
        finished.err = process.readAllStandardError();
    return finished;
}

Finished runToEnd(const QString& program, const QStringList& arguments, const QString& folder = {},
    const QByteArray& input = {})
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(program, arguments);
    process.write(input);
    process.closeWriteChannel();
    return finish(process);
}

// The last lines of a build's output, which say what failed.
QByteArray tail(const Finished& finished)
{
    const QByteArray all = finished.out + finished.err;
    return all.right(4000);
}

// One way of building: where, and in which time zone.
struct Builder
{
    QString folder;
    QString timeZone;
};

// A process run the way `builder` builds, with no SOURCE_DATE_EPOCH of its own.
void prepare(QProcess& process, const Builder& builder, const QString& folder)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("SOURCE_DATE_EPOCH"));
    environment.insert(QStringLiteral("TZ"), builder.timeZone);
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::MergedChannels);
}

// The members of an ar archive (a .deb), with their times.
struct ArMember
{
    QString name;
    qint64 time = -1;
};

QList<ArMember> arMembers(const QByteArray& archive, QString* error)
{
    QList<ArMember> members;
    if (!archive.startsWith("!<arch>\n")) {
        *error = QStringLiteral("not an ar archive");
        return members;
    }
    // Each member: a 60-byte header (name 16, time 12, owner 6, group 6, mode 8, size 10,
    // "`\n"), its data, and one byte of padding after data of odd length.
    qsizetype at = 8;
    while (at + 60 <= archive.size()) {
        const QByteArray header = archive.mid(at, 60);
        bool timeOk = false;
        bool sizeOk = false;
        const qint64 time = header.mid(16, 12).trimmed().toLongLong(&timeOk);
        const qint64 size = header.mid(48, 10).trimmed().toLongLong(&sizeOk);
        if (!timeOk || !sizeOk || header.mid(58, 2) != "`\n") {
            *error = QStringLiteral("bad ar header at byte %1").arg(at);
            return members;
        }
        members.append({ QString::fromLatin1(header.left(16).trimmed()), time });
        at += 60 + size + (size % 2);
    }
    return members;
}

} // namespace

class tst_Reproducible : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void packagesAreTheSameByteForByte();
    void everyArchiveAndFileHasTheCommitsTime();

private:
    bool clone(const Builder& builder);
    // Runs cmake with `arguments` in both clones at once; what failed, if anything.
    QString build(const QStringList& arguments, const QString& what);

    QTemporaryDir m_root;
    QString m_commit;
    qint64 m_commitTime = 0;
    QList<Builder> m_builders;
    QStringList m_packages;
};

void tst_Reproducible::initTestCase()
{
    QVERIFY(m_root.isValid());
    const Finished head = runToEnd(QStringLiteral("git"),
        { QStringLiteral("log"), QStringLiteral("-1"), QStringLiteral("--format=%H %ct") },
        QStringLiteral(SOURCE_DIR));
    if (head.exitCode != 0)
        QSKIP("The source is not a git checkout, so there is no commit to clone");
    const QList<QByteArray> fields = head.out.trimmed().split(' ');
    QCOMPARE(fields.size(), 2);
    m_commit = QString::fromLatin1(fields[0]);
    m_commitTime = fields[1].toLongLong();
    QVERIFY(m_commitTime > 0);

    m_builders = { { m_root.filePath(QStringLiteral("a")), QStringLiteral("UTC") },
        { m_root.filePath(QStringLiteral("another-builders-clone")),
            QStringLiteral("Asia/Tokyo") } };
    for (const Builder& builder : m_builders)
        QVERIFY(clone(builder));
    // A day before the commit, so that a file's own time that reached the package would
    // differ from the other clone's, whether the package takes the time as it is or
    // caps it at the commit's.
    const QDateTime dayBefore = QDateTime::fromSecsSinceEpoch(m_commitTime - 24 * 3600);
    QDirIterator files(m_builders[1].folder, QDir::Files | QDir::Hidden | QDir::NoSymLinks,
        QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (!file.fileName().contains(QLatin1String("/.git/"))) {
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(dayBefore, QFileDevice::FileModificationTime));
        }
    }

    // Without the tests, benchmarks and tools: only what the package holds is built.
    QString failed = build({ QStringLiteral("--preset"), QStringLiteral("release"),
                               QStringLiteral("-DBUILD_TESTING=OFF") },
        QStringLiteral("configure"));
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    failed = build({ QStringLiteral("--build"), QStringLiteral("build/release"),
                       QStringLiteral("--target"), QStringLiteral("package") },
        QStringLiteral("build and pack"));
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    for (const Builder& builder : m_builders) {
        const QString package = builder.folder
            + QStringLiteral("/build/release/image-region_" PROJECT_VERSION "_amd64.deb");
        QVERIFY2(QFile::exists(package), qPrintable(package));
        m_packages << package;
    }
}

bool tst_Reproducible::clone(const Builder& builder)
{
    // Cloned without hard links, as a clone on another machine would be.
    QProcess process;
    prepare(process, builder, m_root.path());
    process.start(QStringLiteral("git"),
        { QStringLiteral("clone"), QStringLiteral("--quiet"), QStringLiteral("--no-hardlinks"),
            QStringLiteral("--no-checkout"), QStringLiteral(SOURCE_DIR), builder.folder });
    Finished finished = finish(process);
    if (finished.exitCode == 0) {
        prepare(process, builder, builder.folder);
        process.start(QStringLiteral("git"),
            { QStringLiteral("checkout"), QStringLiteral("--quiet"), QStringLiteral("--detach"),
                m_commit });
        finished = finish(process);
    }
    if (finished.exitCode != 0)
        qWarning("git clone of %s: %s", SOURCE_DIR, tail(finished).constData());
    return finished.exitCode == 0;
}

QString tst_Reproducible::build(const QStringList& arguments, const QString& what)
{
    // Both at once: they share nothing, and the machine's cores are many.
    QList<QProcess*> processes;
    for (const Builder& builder : m_builders) {
        auto* process = new QProcess(this);
        prepare(*process, builder, builder.folder);
        process->start(QStringLiteral(CMAKE_COMMAND), arguments);
        processes << process;
    }
    QStringList failures;
    for (int i = 0; i < processes.size(); ++i) {
        const Finished finished = finish(*processes[i]);
        if (finished.exitCode != 0)
            failures << QStringLiteral("%1 in %2 failed:\n%3")
                            .arg(
                                what, m_builders[i].folder, QString::fromLocal8Bit(tail(finished)));
        delete processes[i];
    }
    return failures.join('\n');
}

void tst_Reproducible::packagesAreTheSameByteForByte()
{
    QFile first(m_packages[0]);
    QFile second(m_packages[1]);
    QVERIFY(first.open(QIODevice::ReadOnly));
    QVERIFY(second.open(QIODevice::ReadOnly));
    const QByteArray a = first.readAll();
    const QByteArray b = second.readAll();
    for (const QByteArray* package : { &a, &b })
        qInfo("sha256 %s",
            QCryptographicHash::hash(*package, QCryptographicHash::Sha256).toHex().constData());
    if (a == b)
        return;

    qsizetype at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at])
        ++at;
    QString where = QStringLiteral("The packages differ from byte %1 on (sizes %2 and %3).")
                        .arg(at)
                        .arg(a.size())
                        .arg(b.size());
    // diffoscope, where it is installed, unpacks both and says which file differs and how.
    if (!QStandardPaths::findExecutable(QStringLiteral("diffoscope")).isEmpty()) {
        const Finished diff = runToEnd(QStringLiteral("diffoscope"),
            { QStringLiteral("--text"), QStringLiteral("-"), QStringLiteral("--no-progress"),
                m_packages[0], m_packages[1] });
        where += QLatin1Char('\n') + QString::fromUtf8(diff.out.left(20000));
    } else {
        where += QStringLiteral(" Install diffoscope to see where.");
    }
    QFAIL(qPrintable(where));
}

void tst_Reproducible::everyArchiveAndFileHasTheCommitsTime()
{
    QFile file(m_packages[1]);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QString error;
    const QList<ArMember> members = arMembers(file.readAll(), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QStringList names;
    for (const ArMember& member : members) {
        names << member.name;
        QVERIFY2(member.time == m_commitTime,
            qPrintable(QStringLiteral("%1 is of %2, not of the commit's time %3")
                           .arg(member.name)
                           .arg(member.time)
                           .arg(m_commitTime)));
    }
    QCOMPARE(names,
        QStringList({ QStringLiteral("debian-binary"), QStringLiteral("control.tar.gz"),
            QStringLiteral("data.tar.gz") }));

    // The entries of both inner archives, as tar lists them, to the second, in UTC.
    const QString commitTime = QDateTime::fromSecsSinceEpoch(m_commitTime, Qt::UTC)
                                   .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    for (const char* part : { "--ctrl-tarfile", "--fsys-tarfile" }) {
        const Finished tarball
            = runToEnd(QStringLiteral("dpkg-deb"), { QLatin1String(part), m_packages[1] });
        QVERIFY2(tarball.exitCode == 0, tarball.err);
        const Finished listing = runToEnd(QStringLiteral("tar"),
            { QStringLiteral("--list"), QStringLiteral("--verbose"), QStringLiteral("--full-time"),
                QStringLiteral("--utc"), QStringLiteral("--file"), QStringLiteral("-") },
            {}, tarball.out);
        QVERIFY2(listing.exitCode == 0, listing.err);
        const QStringList lines = QString::fromUtf8(listing.out).split('\n', Qt::SkipEmptyParts);
        QVERIFY(!lines.isEmpty());
        for (const QString& line : lines) {
            // "-rw-r--r-- root/root      1098 2026-12-22 08:26:58 ./md5sums"
            const QStringList fields = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            QVERIFY2(fields.size() >= 6, qPrintable(line));
            QVERIFY2(fields[3] + QLatin1Char(' ') + fields[4] == commitTime,
                qPrintable(QStringLiteral("%1 (the commit is of %2 UTC)").arg(line, commitTime)));
        }
    }
}

QTEST_GUILESS_MAIN(tst_Reproducible)
#include "tst_reproducible.moc"
