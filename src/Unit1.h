// SPDX-License-Identifier: MIT
#pragma once

#include "PictureWatch.h"
#include "ProgramOptions.h"
#include "gdiplus/TGPImage.h"
#include "gdiplus/TGPRegion.h"
#include "vcl/TCustomPanel.h"
#include "vcl/TForm.h"

#include <chrono>

class QMimeData;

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

    // Turns the rectangles view (RectanglesView.h) on or off and repaints. While it is on,
    // the panel's description for screen readers is the view's legend, renewed at every
    // paint; off, it is the panel's own again.
    void ShowRectangles(bool on);

    // Makes `folder` (absolute) the one the panel reads its pictures from and follows,
    // in place of the one before (the panel's watch is replaced), and repaints.
    void FollowFolder(const QString& folder);
    // A drop the panel takes: one local folder, or one of the two pictures, whose folder
    // it then follows. Anything else (several items, another file, a remote address, a
    // folder that is not there) is refused and changes nothing. True when it was taken.
    bool TakesDrop(const QMimeData* data) const;
    bool Drop(const QMimeData* data);

    // Empties `region`, then adds one rectangle per horizontal run of pixels whose red,
    // green and blue differ from the key's (alpha is ignored). True when the bitmap's
    // pixels could be read; false leaves the region empty. Touches no panel state.
    static bool BitmapToRegion(
        Gdiplus::TGPBitmap* bitmap, Gdiplus::ARGB key, Gdiplus::TGPRegion* region);

protected:
    void Paint() override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void PaintRectangles();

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

protected:
    // R turns the rectangles view on and off.
    void keyPressEvent(QKeyEvent* event) override;
    // A folder dropped anywhere on the window is the panel's to take.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    TMyPanel* MyPanel = nullptr;
    ProgramOptions m_options;
};

extern TForm1* Form1;

// The panel as the main window holds it, set up by FormCreate and by whatever else needs
// that same panel (the tests, the tools): in `parent`, 5 pixels inside its client area of
// `clientWidth` x `clientHeight`, anchored on all four sides so that the margins stay when
// the window is resized, white, without a bevel, painting its own background, double
// buffered, named for screen readers, and taking a dropped folder.
void LayOutPanel(TMyPanel* panel, QWidget* parent, int clientWidth, int clientHeight);

// What a screen reader says of the panel with the rectangles view off.
extern const QString kPanelDescription;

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
