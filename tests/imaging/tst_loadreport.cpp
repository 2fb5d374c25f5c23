// SPDX-License-Identifier: MIT
// A load's report keeps the first reason it failed: a decoder's own words (a limit and its
// figure, where the data broke) are not overwritten by the generic reason a caller gives
// after it, nor by a later check that fails too.

#include "imaging/LoadReport.h"

#include <QTest>
#include <cerrno>
#include <sys/stat.h>

using namespace Imaging;

namespace {

// The report calls a load makes, by name.
void apply(LoadReport* report, const QString& step)
{
    if (step == "over a limit")
        QVERIFY(overLimit(report, "PNG chunks", 262145, 262144));
    else if (step == "over the memory, figure unknown")
        reportOverLimit(report, "decoder working memory", -1, 256 << 20);
    else if (step == "damaged")
        reportDamaged(
            report, ImageFormat::Png, QStringLiteral("libpng: IDAT: bad CRC, near byte 81"));
    else if (step == "damaged, generic")
        reportDamaged(report, ImageFormat::Gif, QStringLiteral("its pixel data"));
    else if (step == "not a picture")
        reportNotAPicture(report);
    else if (step == "missing")
        reportOpenFailed(report, ENOENT);
    else if (step == "a folder")
        reportNotRegularFile(report, S_IFDIR);
    else if (step == "unreadable")
        reportUnreadable(report, EIO);
    else if (step == "read")
        reportRead(report, ImageFormat::Jpeg, QSize(640, 480));
    else
        QFAIL(qPrintable("no such step: " + step));
}

QString summary(const LoadReport& r)
{
    return QStringLiteral("%1 format %2 %3x%4 error %5 \"%6\" %7/%8")
        .arg(int(r.outcome))
        .arg(int(r.format))
        .arg(r.size.width())
        .arg(r.size.height())
        .arg(r.error)
        .arg(r.what)
        .arg(r.figure)
        .arg(r.limit);
}

const QStringList kFailures { "over a limit", "over the memory, figure unknown", "damaged",
    "damaged, generic", "not a picture", "missing", "a folder", "unreadable" };

} // namespace

class tst_LoadReport : public QObject
{
    Q_OBJECT

private slots:
    void firstFailureStays_data();
    void firstFailureStays();
    void failureReplacesARead();
};

void tst_LoadReport::firstFailureStays_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("later");
    for (const QString& first : kFailures)
        for (const QString& later : kFailures + QStringList { "read" })
            QTest::addRow("%s, then %s", qPrintable(first), qPrintable(later)) << first << later;
}

void tst_LoadReport::firstFailureStays()
{
    QFETCH(QString, first);
    QFETCH(QString, later);
    LoadReport alone;
    startLoadReport(&alone);
    apply(&alone, first);
    QVERIFY(alone.outcome != LoadReport::Outcome::None);

    LoadReport both;
    startLoadReport(&both);
    apply(&both, first);
    apply(&both, later);
    QCOMPARE(summary(both), summary(alone));
}

// A load that read the header and then failed to decode says why it failed, not that it
// was read; and a new load starts afresh.
void tst_LoadReport::failureReplacesARead()
{
    LoadReport report;
    startLoadReport(&report);
    apply(&report, "read");
    QCOMPARE(report.outcome, LoadReport::Outcome::Read);
    QVERIFY(overLimit(&report, "JPEG scans", 65, 64));
    QCOMPARE(report.outcome, LoadReport::Outcome::OverLimit);
    QCOMPARE(report.what, QStringLiteral("JPEG scans"));
    QCOMPARE(report.figure, 65);
    QCOMPARE(report.limit, 64);
    QCOMPARE(report.format, ImageFormat::Jpeg); // kept from the read
    startLoadReport(&report);
    apply(&report, "not a picture");
    QCOMPARE(report.outcome, LoadReport::Outcome::NotAPicture);
    // Within the limit nothing is reported, and null listens to nothing.
    QVERIFY(!overLimit(&report, "JPEG scans", 64, 64));
    QVERIFY(overLimit(nullptr, "JPEG scans", 65, 64));
    QCOMPARE(report.outcome, LoadReport::Outcome::NotAPicture);
}

QTEST_APPLESS_MAIN(tst_LoadReport)
#include "tst_loadreport.moc"
