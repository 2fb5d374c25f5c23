// SPDX-License-Identifier: MIT
// A Wayland client that records the presses it gets, for the window tests to put below a
// window of the program's on weston:
//   waylandclicks WIDTH HEIGHT   shows a frameless window of that size, prints "shown" once
//                                the compositor first shows it, then "press BUTTON X Y" (in
//                                the window's own pixels, 1 left, 2 middle, 3 right) for
//                                each button pressed on it, until it is killed
// Run it with QT_QPA_PLATFORM=wayland. A client on Wayland does not learn where the
// compositor put its window, and part of it may lie under the compositor's panel, so each
// pixel names its own place: red is x & 0xFF, green y & 0xFF, blue 0x80 | (x >> 8) << 3 |
// y >> 8 (so never the picture's pure red, and never black or white).

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QRasterWindow>

#include <cstdio>

namespace {

class ClickWindow : public QRasterWindow
{
protected:
    void paintEvent(QPaintEvent*) override
    {
        QImage image(size(), QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, qRgb(x & 0xFF, y & 0xFF, 0x80 | (x >> 8) << 3 | y >> 8));
        QPainter(this).drawImage(0, 0, image);
    }
    void exposeEvent(QExposeEvent* event) override
    {
        QRasterWindow::exposeEvent(event);
        if (isExposed() && !m_shown) {
            m_shown = true;
            std::printf("shown\n");
            std::fflush(stdout);
        }
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        const int button = event->button() == Qt::LeftButton ? 1
            : event->button() == Qt::MiddleButton            ? 2
            : event->button() == Qt::RightButton             ? 3
                                                             : 0;
        const QPoint at = event->position().toPoint();
        std::printf("press %d %d %d\n", button, at.x(), at.y());
        std::fflush(stdout);
    }

private:
    bool m_shown = false;
};

} // namespace

int main(int argc, char* argv[])
{
    QGuiApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() != 3) {
        std::fprintf(stderr, "usage: waylandclicks WIDTH HEIGHT\n");
        return 2;
    }
    ClickWindow window;
    window.setFlag(Qt::FramelessWindowHint);
    window.resize(arguments[1].toInt(), arguments[2].toInt());
    window.show();
    return application.exec();
}
