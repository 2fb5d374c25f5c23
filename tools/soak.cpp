// SPDX-License-Identifier: MIT
// Not a unit test: 10,000 repaints of the panel, cycling through the sample files, broken
// files, hostile files and no files at all, reporting the peak memory after the first
// round and at the end. A leak or a cache that grows shows as a difference.

#include "BmpWriter.h"
#include "PanelHarness.h"
#include "TestSupport.h"
#include "gdiplus/GdiplusStartup.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <sys/stat.h>

namespace {

// Unlinks whatever holds the name before opening it, so the bytes go into a new regular file and
// never into a pipe left under that name.
void put(const QString& name, const QByteArray& bytes)
{
    QFile::remove(name);
    QFile file(name);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

// A file that can't be opened gives the same empty array as an empty one; main stops on either.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
// One repaint's files for step `step` of a round of eight: each round meets every kind
// of file once.
void putFiles(int step, const QByteArray& photo, const QByteArray& shape)
{
    // A case touches only the names it changes, so the rest carries over: step 1 pairs the cut
    // bitmap with step 0's photo, step 4 keeps step 3's text as the photo, and step 6 has no photo
    // since step 5 removed it. The steps must therefore run in order.
    switch (step % 8) {
    case 0:
        put("051946.jpg", photo);
        put("503.bmp", shape);
        break;
    case 1:
        put("503.bmp", shape.left(shape.size() / 2));
        break;
    case 2:
        put("051946.jpg", photo.left(photo.size() / 3));
        put("503.bmp", writeBmp({ "..#", "#.." }, { 8, 1 }).left(70));
        break;
    case 3:
        put("503.bmp", QByteArray(4096, '\xff'));
        put("051946.jpg", "not a picture");
        break;
    case 4:
        // mkfifo fails if the name exists. Nothing here ever writes to the pipe, so a plain
        // blocking open for reading would hang the run.
        QFile::remove("503.bmp");
        ::mkfifo("503.bmp", 0600);
        break;
    case 5:
        QFile::remove("503.bmp");
        QFile::remove("051946.jpg");
        break;
    case 6:
        put("503.bmp", writeBmp({ ".....####", "..rr..g..", "##..bb..w" }, { 4, 2 }));
        break;
    case 7:
        put("051946.jpg", photo);
        put("503.bmp",
            writeBmp(
                { ".#", "#." }, { 32, 3, 124, false, 0, { 0xFF00, 0xFF0000, 0xFF000000, 0xFF } }));
        break;
    }
}

// The initialisers read the counters, so declaring a Memory takes the measurement at that point.
struct Memory
{
    long long peak = procStatusKiB("VmHWM:");
    long long resident = procStatusKiB("VmRSS:");
};

void soak(const QByteArray& photo, const QByteArray& shape)
{
    // One panel serves all the repaints, so whatever it keeps from one to the next adds up.
    PanelHarness panel(QSize(202, 165));
    constexpr int kRepaints = 10000;
    // 100 full rounds of eight; 10000 is 1250, so both readings follow a step 7, with the same
    // files in place.
    constexpr int kWarmUp = 800;
    for (int i = 0; i < kWarmUp; ++i) {
        putFiles(i, photo, shape);
        panel.paint();
    }
    const Memory start;
    for (int i = kWarmUp; i < kRepaints; ++i) {
        putFiles(i, photo, shape);
        panel.paint();
    }
    const Memory end;
    std::printf("soak: %d repaints, good, broken, hostile and missing files in turn\n", kRepaints);
    std::printf("soak: after %5d repaints: peak %lld KiB, resident %lld KiB\n", kWarmUp, start.peak,
        start.resident);
    std::printf("soak: after %5d repaints: peak %lld KiB, resident %lld KiB\n", kRepaints, end.peak,
        end.resident);
    std::printf("soak: change of the peak: %+lld KiB (the kernel's counters are approximate to "
                "a few hundred KiB)\n",
        end.peak - start.peak);
}

} // namespace

int main(int argc, char* argv[])
{
    // Must precede the QApplication, whose constructor picks the platform plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s SAMPLES-FOLDER\n", argv[0]);
        return 2;
    }
    const QDir samples(QString::fromLocal8Bit(argv[1]));
    // Read before the change of folder below, which would break a relative argument.
    const QByteArray photo = readAll(samples.filePath("051946.jpg"));
    const QByteArray shape = readAll(samples.filePath("503.bmp"));
    if (photo.isEmpty() || shape.isEmpty()) {
        std::fprintf(stderr, "soak: the sample pictures are not in %s\n", argv[1]);
        return 1;
    }
    QTemporaryDir folder;
    QDir::setCurrent(folder.path());

    Gdiplus::ULONG_PTR token = 0;
    const Gdiplus::GdiplusStartupInput input;
    Gdiplus::GdiplusStartup(&token, &input, nullptr);
    // The panel lives and dies inside this call, before GDI+ is shut down.
    soak(photo, shape);
    Gdiplus::GdiplusShutdown(token);
    return 0;
}
