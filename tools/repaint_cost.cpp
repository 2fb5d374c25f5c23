// SPDX-License-Identifier: MIT
// Not a test: one repaint of the panel over the pictures in a folder, at a panel size,
// with the CPU time and the peak memory it cost. The limits in the README were chosen
// with it: `repaint-cost FOLDER [WIDTHxHEIGHT]`.

#include "PanelHarness.h"
#include "TestSupport.h"
#include "gdiplus/GdiplusStartup.h"

#include <QApplication>
#include <QDir>
#include <cstdio>
#include <sys/resource.h>

namespace {

double cpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

} // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s FOLDER [WIDTHxHEIGHT]\n", argv[0]);
        return 2;
    }
    QSize size(202, 165);
    if (argc == 3) {
        const QStringList parts = QString::fromLocal8Bit(argv[2]).split('x');
        if (parts.size() == 2)
            size = QSize(parts[0].toInt(), parts[1].toInt());
    }
    if (!QDir::setCurrent(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "repaint-cost: no folder %s\n", argv[1]);
        return 1;
    }
    Gdiplus::ULONG_PTR token = 0;
    const Gdiplus::GdiplusStartupInput input;
    Gdiplus::GdiplusStartup(&token, &input, nullptr);
    {
        PanelHarness panel(size);
        const long long before = procStatusKiB("VmHWM:");
        const double start = cpuSeconds();
        panel.paint();
        const double cpu = cpuSeconds() - start;
        std::printf("repaint %dx%d: %.3f s CPU, peak %lld MiB (%lld MiB before)\n", size.width(),
            size.height(), cpu, procStatusKiB("VmHWM:") / 1024, before / 1024);
    }
    Gdiplus::GdiplusShutdown(token);
    return 0;
}
