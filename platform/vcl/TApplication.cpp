// SPDX-License-Identifier: MIT
#include "vcl/TApplication.h"

#include "gdiplus/GdiplusStartup.h"
#include "vcl/DisplayConnection.h"

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QImageReader>
#include <cstdio>
#include <cstdlib>

TApplication* Application = nullptr;

TApplication::TApplication()
    : TComponent(nullptr)
{
}

TApplication::~TApplication() = default;

void TApplication::Initialize()
{
    // Every image of the icon group goes into the icon, so the window system can pick the
    // size it shows in each place.
    QImageReader reader(QStringLiteral(":/MAINICON"), "ico");
    QIcon icon;
    // The count is read once: the reader answers it from the position it is at.
    const int count = reader.imageCount();
    for (int i = 0; i < count; ++i) {
        if (!reader.jumpToImage(i))
            break;
        const QImage image = reader.read();
        if (!image.isNull())
            icon.addPixmap(QPixmap::fromImage(image));
    }
    if (!icon.isNull())
        QApplication::setWindowIcon(icon);
}

void TApplication::adoptForm(TForm* form)
{
    // A widget made after the application's icon was set does not pick it up for its
    // native window by itself; each form shows the application's icon, as with the form library.
    if (!QApplication::windowIcon().isNull())
        form->setWindowIcon(QApplication::windowIcon());
    if (!m_mainForm) {
        m_mainForm = form;
        form->SetMainForm(true);
        // Closing the main form ends the program.
        QObject::connect(form, &TForm::closed, form, [this] { Terminate(); });
    }
}

void TApplication::Run()
{
    if (!m_mainForm)
        return;
    m_mainForm->show();
    QApplication::exec();
}

void TApplication::Terminate()
{
    QApplication::quit();
}

int RunApplication(int argc, char* argv[], const std::function<void()>& entry)
{
    // No window system to connect to ends the program here, with one line and exit code 1.
    DisplayConnection connection(argv[0], argc, argv);
    QApplication qt(argc, argv);
    connection.Connected();
    QApplication::setQuitOnLastWindowClosed(false);

    Gdiplus::ULONG_PTR token = 0;
    const Gdiplus::GdiplusStartupInput input; // version 1
    Gdiplus::GdiplusStartup(&token, &input, nullptr);

    auto application = std::make_unique<TApplication>();
    Application = application.get();
    entry();

    // The drawing layer stops before the forms go: nothing is drawn after the loop.
    Gdiplus::GdiplusShutdown(token);
    application.reset();
    Application = nullptr;
    // FIXME: Qt 6.4's Wayland client now and then deadlocks in its display's destructor:
    // it waits for its event thread, which waits in wl_display_read_events for a read the
    // main thread prepared and never finished (about one close in eight under weston).
    // Everything of ours is gone by now, so on Wayland the program leaves without Qt's
    // own teardown.
    if (QGuiApplication::platformName() == QLatin1String("wayland")) {
        std::fflush(nullptr);
        std::_Exit(EXIT_SUCCESS);
    }
    return 0;
}
