// SPDX-License-Identifier: MIT
#include "CommandLine.h"
#include "ShapedWindow.h"
#include "Unit1.h"
#include "export/SilhouetteExport.h"
#include "vcl/TApplication.h"

#include <QApplication>

namespace {

void ProgramEntry(const ProgramOptions& options)
{
    Application->Initialize();
    // The silhouette as the window takes the form's place; the form is not made at all.
    if (options.shaped) {
        ShapedWindow window(options);
        window.show();
        QApplication::exec();
        return;
    }
    Application->SetMainFormOnTaskBar(true);
    Application->CreateForm(Form1, options);
    Application->Run();
}

} // namespace

int main(int argc, char* argv[])
{
    ProgramOptions options;
    if (const std::optional<int> exitCode = ReadCommandLine(argc, argv, &options))
        return *exitCode;
    // The export writes a file and opens no window, so it needs no display and starts no
    // application object: it works over ssh and in CI as it does on a desktop.
    if (!options.exportTo.isEmpty())
        return runExport(options);
    // The desktop entry's name; under Wayland it is also the window's app id, which lets
    // the desktop match the window with the entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("net.imageregion.ImageRegion"));
    return RunApplication(argc, argv, [&options] { ProgramEntry(options); });
}
