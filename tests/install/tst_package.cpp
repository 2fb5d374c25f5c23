// SPDX-License-Identifier: MIT
// `make package` on the already built tree (cpack, into a folder of the test's own), then
// the package read with Debian's own tools: its contents against the install, its
// control fields, the program's hardening, and what lintian says of it.

#include "InstalledFiles.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

struct Finished
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

Finished runToEnd(
    const QString& program, const QStringList& arguments, int seconds = 60, mode_t mask = 022)
{
    QProcess process;
    process.setChildProcessModifier([mask] { ::umask(mask); });
    process.start(program, arguments);
    Finished finished;
    if (!process.waitForStarted()) {
        finished.err = program.toLocal8Bit() + " did not start: run scripts/install-deps";
        return finished;
    }
    if (!process.waitForFinished(seconds * 1000)) {
        process.kill();
        process.waitForFinished();
        finished.err = program.toLocal8Bit() + " did not finish";
        return finished;
    }
    if (process.exitStatus() == QProcess::NormalExit)
        finished.exitCode = process.exitCode();
    finished.out = process.readAllStandardOutput();
    finished.err = process.readAllStandardError();
    return finished;
}

// Whether the C library's start files, linked into every program, are marked for x86
// control flow protection: the linker marks a program only when every object in it is.
bool startFilesHaveControlFlowProtection()
{
    for (const char* name : { "Scrt1.o", "crti.o", "crtn.o" }) {
        const Finished found = runToEnd(QStringLiteral(CXX_COMPILER),
            { QStringLiteral("-print-file-name=%1").arg(QLatin1String(name)) });
        const QString path = QString::fromLocal8Bit(found.out).trimmed();
        const Finished notes = runToEnd(QStringLiteral("readelf"), { QStringLiteral("-n"), path });
        if (!notes.out.contains("x86 feature: IBT, SHSTK"))
            return false;
    }
    return true;
}

} // namespace

class tst_Package : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void contentsAreTheInstallUnderUsr();
    void controlFields();
    void desktopEntryStartsInThePackagesSamples();
    void changelogIsOfThisVersion();
    void programIsStrippedAndHardened();
    void lintianSaysNothing();

private:
    QString field(const char* name) const;

    QTemporaryDir m_folder;
    QString m_package;
    QString m_unpacked;
};

void tst_Package::initTestCase()
{
    QVERIFY(m_folder.isValid());
    // cpack installs the built tree into a staging folder and packs it; nothing is
    // compiled, so this does not race with a build. It runs under the strictest umask a
    // builder may have, which must not reach the package.
    const Finished cpack = runToEnd(QStringLiteral(CPACK_COMMAND),
        { QStringLiteral("--config"), QStringLiteral(BUILD_DIR "/CPackConfig.cmake"),
            QStringLiteral("-B"), m_folder.path() },
        240, 077);
    QVERIFY2(cpack.exitCode == 0, cpack.out + cpack.err);
    const QStringList packages = QDir(m_folder.path()).entryList({ QStringLiteral("*.deb") });
    QCOMPARE(packages.size(), 1);
    m_package = m_folder.filePath(packages.first());
    QCOMPARE(packages.first(), QStringLiteral("image-region_" PROJECT_VERSION "_amd64.deb"));

    m_unpacked = m_folder.filePath(QStringLiteral("unpacked"));
    const Finished extract
        = runToEnd(QStringLiteral("dpkg-deb"), { QStringLiteral("-x"), m_package, m_unpacked });
    QVERIFY2(extract.exitCode == 0, extract.err);
}

void tst_Package::contentsAreTheInstallUnderUsr()
{
    const Finished contents
        = runToEnd(QStringLiteral("dpkg-deb"), { QStringLiteral("-c"), m_package });
    QVERIFY2(contents.exitCode == 0, contents.err);
    QStringList files;
    for (const QString& line : QString::fromUtf8(contents.out).split('\n', Qt::SkipEmptyParts)) {
        // "-rw-r--r-- root/root  433 2026-12-22 05:30 ./usr/share/..."
        const QStringList fields = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        QVERIFY2(fields.size() == 6, qPrintable(line));
        QCOMPARE(fields[1], QStringLiteral("root/root"));
        const QString path = fields[5];
        QVERIFY2(path.startsWith(QLatin1String("./usr/")), qPrintable(line));
        if (fields[0].startsWith(QLatin1Char('d'))) {
            QCOMPARE(fields[0], QStringLiteral("drwxr-xr-x"));
            continue;
        }
        QVERIFY2(fields[0].startsWith(QLatin1Char('-')), qPrintable(line)); // no links
        QCOMPARE(fields[0],
            QLatin1String(
                path == QLatin1String("./usr/bin/image-region") ? "-rwxr-xr-x" : "-rw-r--r--"));
        files << path.mid(6);
    }
    files.sort();
    QCOMPARE(files, kInstalledFiles);
}

QString tst_Package::field(const char* name) const
{
    return QString::fromUtf8(runToEnd(QStringLiteral("dpkg-deb"),
                                 { QStringLiteral("-f"), m_package, QLatin1String(name) })
                                 .out)
        .trimmed();
}

void tst_Package::controlFields()
{
    QCOMPARE(field("Package"), QStringLiteral("image-region"));
    QCOMPARE(field("Version"), QStringLiteral(PROJECT_VERSION));
    QCOMPARE(
        field("Recommends"), QStringLiteral("fonts-ipafont-gothic | fonts-noto-cjk, qt6-wayland"));
    // The project has no website yet.
    QCOMPARE(field("Homepage"), QString());
    // Computed from the binary by dpkg-shlibdeps, with the versions of the libraries it
    // was linked against.
    const QString depends = field("Depends");
    for (const char* library : { "libc6 (>= ", "libqt6core6 (>= ", "libqt6gui6 (>= ",
             "libqt6widgets6 (>= ", "libstdc++6 (>= " })
        QVERIFY2(depends.contains(QLatin1String(library)), qPrintable(depends));
}

void tst_Package::desktopEntryStartsInThePackagesSamples()
{
    QFile entry(m_unpacked + QStringLiteral("/usr/share/applications/%1.desktop").arg(kAppId));
    QVERIFY(entry.open(QIODevice::ReadOnly));
    QCOMPARE(
        desktopEntryKeys(entry.readAll()).value("Path"), QStringLiteral("/usr/share/image-region"));
}

void tst_Package::changelogIsOfThisVersion()
{
    // A new version needs a new entry in res/changelog.
    const QString plain = m_folder.filePath(QStringLiteral("changelog"));
    QProcess gunzip;
    gunzip.setStandardOutputFile(plain);
    gunzip.start(QStringLiteral("gzip"),
        { QStringLiteral("-dc"),
            m_unpacked + QStringLiteral("/usr/share/doc/image-region/changelog.gz") });
    QVERIFY(gunzip.waitForFinished());
    QCOMPARE(gunzip.exitCode(), 0);
    const Finished parsed = runToEnd(QStringLiteral("dpkg-parsechangelog"),
        { QStringLiteral("-l"), plain, QStringLiteral("-S"), QStringLiteral("Version") });
    QVERIFY2(parsed.exitCode == 0, parsed.err);
    QCOMPARE(QString::fromUtf8(parsed.out).trimmed(), QStringLiteral(PROJECT_VERSION));
}

void tst_Package::programIsStrippedAndHardened()
{
    const QString program = m_unpacked + QStringLiteral("/usr/bin/image-region");
    QString description;
    QVERIFY2(isStripped(program, &description), qPrintable(description));
    if (!HARDENED)
        QSKIP("Only the release preset's build is hardened");

    const Finished check = runToEnd(QStringLiteral("hardening-check"), { program });
    QVERIFY2(check.exitCode != -1, check.err);
    QMap<QString, QString> verdicts;
    for (const QString& line : QString::fromUtf8(check.out).split('\n', Qt::SkipEmptyParts)) {
        qInfo("hardening-check: %s", qPrintable(line));
        if (line.startsWith(QLatin1Char(' ')))
            verdicts.insert(line.section(QLatin1Char(':'), 0, 0).trimmed(),
                line.section(QLatin1Char(':'), 1).trimmed());
    }
    for (const char* name : { "Position Independent Executable", "Stack protected",
             "Fortify Source functions", "Read-only relocations", "Immediate binding" })
        QVERIFY2(verdicts.value(QLatin1String(name)).startsWith(QLatin1String("yes")), name);
    // The check recognises only the probe loop the compiler writes for a stack allocation
    // whose size is known only at run time. The program has none, nor a stack frame
    // larger than a page (the other place the compiler probes): "unknown" is all the
    // check can say of it, compiled with the protection as it is.
    const QString stackClash = verdicts.value(QStringLiteral("Stack clash protection"));
    QVERIFY2(stackClash == QLatin1String("yes")
            || stackClash
                == QLatin1String("unknown, no -fstack-clash-protection instructions found"),
        qPrintable(stackClash));
    // Our own objects are compiled with -fcf-protection; the program as a whole can be
    // marked only where the C library's start files are (Debian 12's are not).
    QCOMPARE(verdicts.value(QStringLiteral("Control flow integrity")),
        QLatin1String(startFilesHaveControlFlowProtection() ? "yes" : "no, not found!"));
}

void tst_Package::lintianSaysNothing()
{
    const Finished lintian = runToEnd(QStringLiteral("lintian"),
        { QStringLiteral("--fail-on"), QStringLiteral("none"), QStringLiteral("-I"),
            QStringLiteral("--pedantic"), m_package },
        240);
    QVERIFY2(lintian.exitCode == 0, lintian.out + lintian.err);
    // Not a tag, not even a pedantic or informational one. The other presets' builds are
    // not hardened, and lintian rightly says so of them: only those tags are let through.
    QStringList failures;
    for (const QString& line : QString::fromUtf8(lintian.out).split('\n', Qt::SkipEmptyParts)) {
        qInfo("lintian: %s", qPrintable(line));
        if (HARDENED || !line.contains(QLatin1String(": hardening-")))
            failures << line;
    }
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join('\n')));
}

QTEST_GUILESS_MAIN(tst_Package)
#include "tst_package.moc"
