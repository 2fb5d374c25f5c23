#include "GdiplusStartup.h"
#include "Unit1.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <cstdio>

// Until the main window exists, the program paints the panel as the window would show it
// (202 x 165 inside a 212 x 175 client area) and saves the picture to the path given.
int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(
            stderr, "usage: %s OUTPUT.png (run in the folder with the pictures)\n", argv[0]);
        return 2;
    }
    Gdiplus::ULONG_PTR token = 0;
    Gdiplus::GdiplusStartupInput input;
    Gdiplus::GdiplusStartup(&token, &input, nullptr);
    int status = 0;
    {
        QWidget form;
        form.resize(212, 175);
        TMyPanel panel(nullptr);
        panel.SetParent(&form);
        panel.setGeometry(5, 5, 202, 165);
        panel.SetColor(clWhite);
        panel.SetBevelOuter(bvNone);
        panel.SetParentBackground(false);
        panel.SetDoubleBuffered(true);
        QImage picture(panel.size(), QImage::Format_RGB32);
        panel.render(&picture);
        status = picture.save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
    }
    Gdiplus::GdiplusShutdown(token);
    return status;
}
