// SPDX-License-Identifier: MIT
#pragma once

#include "vcl/FormDescription.h"
#include "vcl/Graphics.h"
#include "vcl/TComponent.h"
#include "vcl/TFont.h"

#include <QMetaMethod>
#include <QWidget>

// A top-level window whose stored properties come from a form description. Each stored
// property is a Qt property of the same name; OnCreate names a slot of the form's class.
// OldCreateOrder and TextHeight are only recorded: descriptions store them, so they must
// load, but OnCreate always runs after loading here and no text is measured.
class TForm : public QWidget, public TComponent
{
    Q_OBJECT
    Q_PROPERTY(int Left READ Left WRITE SetLeft)
    Q_PROPERTY(int Top READ Top WRITE SetTop)
    Q_PROPERTY(TBorderIcons BorderIcons READ BorderIcons WRITE SetBorderIcons)
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(int ClientWidth READ ClientWidth WRITE SetClientWidth)
    Q_PROPERTY(int ClientHeight READ ClientHeight WRITE SetClientHeight)
    Q_PROPERTY(int Color READ Color WRITE SetColor)
    Q_PROPERTY(TFont* Font READ Font)
    Q_PROPERTY(bool OldCreateOrder READ OldCreateOrder WRITE SetOldCreateOrder)
    Q_PROPERTY(TPosition Position READ Position WRITE SetPosition)
    Q_PROPERTY(int PixelsPerInch READ PixelsPerInch WRITE SetPixelsPerInch)
    Q_PROPERTY(int TextHeight READ TextHeight WRITE SetTextHeight)

public:
    enum TBorderIcon
    {
        biSystemMenu = 1,
        biMinimize = 2,
        biMaximize = 4,
        biHelp = 8
    };
    Q_DECLARE_FLAGS(TBorderIcons, TBorderIcon)
    Q_FLAG(TBorderIcons)
    enum TPosition
    {
        poDesigned,
        poDefault,
        poDefaultPosOnly,
        poDefaultSizeOnly,
        poScreenCenter,
        poDesktopCenter,
        poMainFormCenter,
        poOwnerFormCenter
    };
    Q_ENUM(TPosition)

    // The largest a form's client area may be, in device pixels a side, whatever the
    // window manager or another program asks: a repaint of the largest window stays
    // within its budget of time and memory (README.md, "The window's size").
    static constexpr int kMaxDeviceSide = 6144;

    // The form is empty until a description is loaded (TApplication::CreateForm does it).
    explicit TForm(TComponent* owner);
    // Destroys the owned components (the form's controls) first, while the form is whole.
    ~TForm() override;

    // Applies the description to this form: its class must match, every property must
    // exist, and the OnCreate method must be a slot of the form. Afterwards the sizes are
    // scaled from PixelsPerInch to the screen, and OnCreate runs. Returns the first
    // error with its line; on error nothing runs.
    FormError LoadFromDescription(const QString& text);
    // Loads the description stored as the resource named after the class in capitals
    // (TForm1: ":/TFORM1"). A missing or faulty one is a programming error: it stops the
    // program with the resource's name, the line and the reason.
    void LoadFromResource();

    int Left() const { return x(); }
    int Top() const { return y(); }
    TBorderIcons BorderIcons() const { return m_borderIcons; }
    QString Caption() const { return windowTitle(); }
    int ClientWidth() const { return width(); }
    int ClientHeight() const { return height(); }
    TColor Color() const { return m_color; }
    TFont* Font() { return &m_font; }
    bool OldCreateOrder() const { return m_oldCreateOrder; }
    TPosition Position() const { return m_position; }
    int PixelsPerInch() const { return m_pixelsPerInch; }
    int TextHeight() const { return m_textHeight; }

    void SetLeft(int left);
    void SetTop(int top);
    void SetBorderIcons(TBorderIcons icons);
    void SetCaption(const QString& caption);
    void SetClientWidth(int width);
    void SetClientHeight(int height);
    void SetColor(TColor color);
    void SetOldCreateOrder(bool oldCreateOrder);
    void SetPosition(TPosition position);
    void SetPixelsPerInch(int pixelsPerInch);
    void SetTextHeight(int textHeight);

    // The application says which form is its main one: that form centres itself for
    // poMainFormCenter.
    void SetMainForm(bool isMainForm) { m_isMainForm = isMainForm; }
    bool IsMainForm() const { return m_isMainForm; }

    void setVisible(bool visible) override;

signals:
    // The user closed the form (close button, system menu, the window system's close, the
    // keyboard's Close or Quit sequence).
    void closed();

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    FormError applyProperty(const FormProperty& property);
    void scaleToScreen();
    void applyFont();
    void placeAtFirstShow();
    void boundToDevicePixels();

    TBorderIcons m_borderIcons = TBorderIcons(biSystemMenu | biMinimize | biMaximize);
    TColor m_color = clBtnFace;
    TFont m_font;
    bool m_oldCreateOrder = false;
    TPosition m_position = poDefaultPosOnly;
    int m_pixelsPerInch = 96;
    int m_textHeight = 13;
    double m_fontScale = 1.0;
    bool m_placed = false;
    bool m_isMainForm = false;
    QMetaMethod m_onCreate;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(TForm::TBorderIcons)
