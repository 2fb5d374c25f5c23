#pragma once

#include "Graphics.h"
#include "TCanvas.h"
#include "TComponent.h"

#include <QString>
#include <QWidget>

enum TBevelCut
{
    bvNone,
    bvLowered,
    bvRaised,
    bvSpace
};

// A panel: a control that fills itself with its colour, draws its outer bevel and centres
// its caption. Subclasses draw on Canvas() in an override of Paint().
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

protected:
    // Fills the client area with Color (unless ParentBackground), draws the outer bevel
    // and centres the caption.
    virtual void Paint();

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    TColor m_color = clBtnFace;
    TBevelCut m_bevelOuter = bvRaised;
    bool m_parentBackground = true;
    bool m_doubleBuffered = false;
    QString m_caption;
    TCanvas m_canvas;
};
