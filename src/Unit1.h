// SPDX-License-Identifier: MIT
#pragma once

#include "PictureWatch.h"
#include "ProgramOptions.h"
#include "gdiplus/TGPImage.h"
#include "gdiplus/TGPRegion.h"
#include "vcl/TCustomPanel.h"
#include "vcl/TForm.h"

#include <chrono>

// The window's only content: the picture stretched over the panel, and over it the
// silhouette of the key-coloured bitmap, centred, in dark green.
class TMyPanel : public TCustomPanel
{
    Q_OBJECT

public:
    using TCustomPanel::TCustomPanel;

    // Where the panel reads its pictures from, and whether it says what it read. The
    // defaults are the current folder, quietly.
    const ProgramOptions& Options() const { return m_options; }
    void SetOptions(const ProgramOptions& options) { m_options = options; }

    // Empties `region`, then adds one rectangle per horizontal run of pixels whose red,
    // green and blue differ from the key's (alpha is ignored). True when the bitmap's
    // pixels could be read; false leaves the region empty. Touches no panel state.
    static bool BitmapToRegion(
        Gdiplus::TGPBitmap* bitmap, Gdiplus::ARGB key, Gdiplus::TGPRegion* region);

protected:
    void Paint() override;

private:
    ProgramOptions m_options;
};

// The main window: the caption, and the region panel 5 pixels inside its client area.
class TForm1 : public TForm
{
    Q_OBJECT

public:
    // The options are the command line's; FormCreate hands them to the panel.
    explicit TForm1(TComponent* owner, const ProgramOptions& options = {});

public slots:
    void FormCreate();

private:
    TMyPanel* MyPanel = nullptr;
    ProgramOptions m_options;
};

extern TForm1* Form1;

// The panel as the main window holds it, set up by FormCreate and by whatever else needs
// that same panel (the tests, the tools): in `parent`, 5 pixels inside its client area of
// `clientWidth` x `clientHeight`, anchored on all four sides so that the margins stay when
// the window is resized, white, without a bevel, painting its own background, double
// buffered, and named for screen readers.
void LayOutPanel(TMyPanel* panel, QWidget* parent, int clientWidth, int clientHeight);

// The main window's caption, which the shaped window keeps too.
inline const QString kFormCaption = QStringLiteral("GDI+  画像のリージョン");

// How the window merges the steps of a save into one repaint: a burst ends after 50 ms
// without a change, and one that goes on is cut every 250 ms.
inline constexpr PictureWatch::Timing kPictureWatchTiming { std::chrono::milliseconds(50),
    std::chrono::milliseconds(250) };

// Repaints `panel` whenever either picture in the folder of its options changes on disk;
// the panel owns the watch. The current folder is followed as the folder itself, across a
// rename, for as long as the process stands in it.
PictureWatch* WatchPictures(TMyPanel* panel, const PictureWatch::Timing& timing);
