// SPDX-License-Identifier: MIT
#pragma once

#include "vcl/Graphics.h"
#include "vcl/TCanvas.h"
#include "vcl/TComponent.h"

#include <QPointer>
#include <QRegion>
#include <QString>
#include <QWidget>
#include <QWindow>

enum TBevelCut
{
    bvNone,
    bvLowered,
    bvRaised,
    bvSpace
};

enum TAnchorKind
{
    akLeft = 1,
    akTop = 2,
    akRight = 4,
    akBottom = 8
};
Q_DECLARE_FLAGS(TAnchors, TAnchorKind)
Q_DECLARE_OPERATORS_FOR_FLAGS(TAnchors)

// A panel: a control that fills itself with its colour, draws its outer bevel and centres
// its caption. Subclasses draw on Canvas() in an override of Paint(). DoubleBuffered is
// only recorded: Qt's backing store composes every paint off-screen already. The panel
// paints itself anew whenever its window is exposed (mapped, restored, uncovered), as it
// does after a move or resize: once a resize or an uncovering, whatever exposes the
// window system sends with it.
class TCustomPanel : public QWidget, public TComponent
{
    Q_OBJECT

public:
    // The panel belongs to `owner` but shows nowhere until SetParent.
    explicit TCustomPanel(TComponent* owner);
    ~TCustomPanel() override;

    QWidget* Parent() const { return parentWidget(); }
    int Left() const { return x(); }
    int Top() const { return y(); }
    int Width() const { return width(); }
    int Height() const { return height(); }
    TColor Color() const { return m_color; }
    TBevelCut BevelOuter() const { return m_bevelOuter; }
    bool ParentBackground() const { return m_parentBackground; }
    bool DoubleBuffered() const { return m_doubleBuffered; }
    QString Caption() const { return m_caption; }
    TAnchors Anchors() const { return m_anchors; }
    // Valid only while the panel paints.
    TCanvas* Canvas() { return &m_canvas; }

    // Shows the panel inside `parent`, or hides it for null.
    void SetParent(QWidget* parent);
    void SetLeft(int left);
    void SetTop(int top);
    void SetWidth(int width);
    void SetHeight(int height);
    void SetColor(TColor color);
    void SetBevelOuter(TBevelCut bevel);
    // True: the parent's background shows through and Color is not painted.
    void SetParentBackground(bool parentBackground);
    void SetDoubleBuffered(bool doubleBuffered);
    void SetCaption(const QString& caption);
    // The parent's edges the panel keeps its distance to when the parent is resized. With
    // both edges of an axis it stretches; with neither it stays where it is.
    void SetAnchors(TAnchors anchors);

protected:
    // Fills the client area with Color (unless ParentBackground), draws the outer bevel
    // and centres the caption.
    virtual void Paint();

    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void recordAnchorDistances();
    void followParent();
    void watchExposures();
    void exposed(const QRegion& region);
    bool uncovers(const QRegion& region) const;
    void fillBackground(QPainter* painter, const QRect& client) const;

    TColor m_color = clBtnFace;
    TBevelCut m_bevelOuter = bvRaised;
    bool m_parentBackground = true;
    bool m_doubleBuffered = false;
    QString m_caption;
    TAnchors m_anchors = TAnchors(akLeft | akTop);
    int m_rightDistance = 0; // from the panel's right edge to the parent's
    int m_bottomDistance = 0;
    TCanvas m_canvas;
    QPointer<QWindow> m_exposedWindow; // the top-level window whose exposes repaint the panel
    bool m_windowExposed = false; // as the last expose left the window
    bool m_mapExposePending = false; // mapped, and the server's expose of it has not come yet
    bool m_paintedSinceMap = false;
    // The part of the window that has shown the panel's picture since it was last mapped
    // or uncovered: what a resize added is not in it until its expose has come.
    QRegion m_shownArea;
    bool m_paintedJustNow = false; // all of the panel, in this turn of the event loop
};
