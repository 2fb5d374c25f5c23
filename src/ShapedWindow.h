// SPDX-License-Identifier: MIT
#pragma once

#include "ProgramOptions.h"
#include "gdiplus/TGPRegion.h"

#include <QPointF>
#include <QRegion>
#include <QSize>
#include <QWidget>

#include <memory>

// The silhouette as the window (--shaped): a frameless top-level window whose client area
// is the bitmap's size, whose visible part and whose part the pointer reaches are exactly
// the bitmap's shape, and inside it the picture stretched over the client area, showing
// through the shape. It keeps the form's caption and the application's icon.
//   - X11: the bounding and the input shape, in device pixels, each edge where the fill
//     puts it (X11Shape.h). Wayland: the surface is transparent outside the shape and its
//     input region is the shape. Elsewhere, Qt's mask.
//   - A bitmap that is missing, broken or all key gives no silhouette: the window stays,
//     unshaped, at kUnshapedSize, with the picture (white where the picture is missing),
//     until the bitmap gives a silhouette again.
//   - A left-button drag on the shape moves the window (through the window manager when
//     there is one); Ctrl+Q, Ctrl+W, Escape and the right-click menu's "Close" close it,
//     which ends the program with exit code 0.
//   - Saving the bitmap reshapes it (size and shape) at once; saving the picture repaints it.
class ShapedWindow : public QWidget
{
    Q_OBJECT

public:
    // The size of the window with no silhouette: the form's panel's.
    static constexpr QSize kUnshapedSize { 202, 165 };

    // Reads the bitmap and takes its shape, centred on the screen; not shown yet.
    explicit ShapedWindow(const ProgramOptions& options, QWidget* parent = nullptr);
    ~ShapedWindow() override;

    // The silhouette the window has, in its own device-independent pixels; null when it is
    // unshaped.
    const Gdiplus::TGPRegion* Silhouette() const { return m_region.get(); }
    // How many rectangles the last reshape handed the window system (0 for unshaped, or
    // for a platform given Qt's mask).
    qsizetype ShapeRectangles() const { return m_shapeRectangles; }

    // Reads the bitmap again and takes its size and shape from it.
    void Reshape();

    void setVisible(bool visible) override;

signals:
    // A reshape is done: the window has its new size and shape, and a repaint is asked.
    void Reshaped();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void applyShape();
    // The client area's size in device pixels, as the fill's edges round it.
    QSize deviceSize() const;
    void fixSizeHints();

    ProgramOptions m_options;
    std::unique_ptr<Gdiplus::TGPRegion> m_region;
    // For the platforms that take Qt's mask, which also clips the painting there.
    QRegion m_mask;
    bool m_onX11 = false;
    qsizetype m_shapeRectangles = 0;
    // A left-button drag: held until the pointer moves, then handed to the window manager,
    // or, when none takes it, moved by the window itself.
    enum class Drag
    {
        None,
        Held,
        Self
    };
    Drag m_drag = Drag::None;
    // Where the pointer took hold of the window, relative to its corner.
    QPointF m_dragHold;
};
