#include "Unit1.h"

#include "TGPGraphics.h"
#include "TGPSolidBrush.h"

#include <memory>

using namespace Gdiplus;

namespace {

constexpr ARGB kSilhouetteColor = 0xFF008000;

} // namespace

TForm1* Form1 = nullptr;

void TForm1::FormCreate()
{
    SetCaption(QStringLiteral("GDI+  画像のリージョン"));

    MyPanel = new TMyPanel(this);
    MyPanel->SetParent(this);
    MyPanel->SetLeft(5);
    MyPanel->SetTop(5);
    MyPanel->SetWidth(ClientWidth() - 10);
    MyPanel->SetHeight(ClientHeight() - MyPanel->Top() - 5);
    MyPanel->SetAnchors(TAnchors(akLeft | akTop | akRight | akBottom));
    MyPanel->SetColor(clWhite);
    MyPanel->SetBevelOuter(bvNone);
    MyPanel->SetParentBackground(false);
    MyPanel->SetDoubleBuffered(true);
}

bool TMyPanel::BitmapToRegion(TGPBitmap* bitmap, ARGB key, TGPRegion* region)
{
    region->MakeEmpty();
    const INT width = static_cast<INT>(bitmap->GetWidth());
    const INT height = static_cast<INT>(bitmap->GetHeight());
    const BYTE keyRed = (key >> 16) & 0xFF;
    const BYTE keyGreen = (key >> 8) & 0xFF;
    const BYTE keyBlue = key & 0xFF;

    TGPRect run { 0, 0, 0, 0 };
    const TGPRect whole { 0, 0, width, height };
    BitmapData data;
    if (bitmap->LockBits(&whole, ImageLockModeRead, PixelFormat32bppARGB, &data) != Ok)
        return false;

    // Each row is read left to right as blue, green, red, alpha bytes. inRun says whether
    // the pixels since run.X are all shape pixels; a run never carries over to the next row.
    const BYTE* rowStart = static_cast<const BYTE*>(data.Scan0);
    for (INT y = 0; y < height; ++y) {
        const BYTE* p = rowStart;
        bool inRun = false;
        for (INT x = 0; x < width; ++x) {
            const bool isKey = p[2] == keyRed && p[1] == keyGreen && p[0] == keyBlue;
            if (!inRun && !isKey) {
                inRun = true;
                run.X = x;
                run.Y = y;
                run.Height = 1;
            } else if (inRun && isKey) {
                inRun = false;
                run.Width = x - run.X;
                region->Union(run);
            }
            p += 4;
        }
        if (inRun) {
            run.Width = width - run.X;
            region->Union(run);
        }
        rowStart += data.Stride;
    }

    bitmap->UnlockBits(&data);
    return true;
}

void TMyPanel::Paint()
{
    TCustomPanel::Paint();
    if (!Parent())
        return;

    auto graphics = std::make_unique<TGPGraphics>(Canvas()->Handle());

    auto picture = std::make_unique<TGPBitmap>(L"051946.jpg", false);
    graphics->DrawImage(picture.get(), 0, 0, Width(), Height());
    picture.reset();

    auto bitmap = std::make_unique<TGPBitmap>(L"503.bmp", false);
    // The offsets stay fractional: an odd size difference puts the silhouette half a
    // pixel off, and the drawing layer decides which whole pixel that lands on.
    const float dx
        = static_cast<float>((static_cast<long double>(Width()) - bitmap->GetWidth()) / 2);
    const float dy
        = static_cast<float>((static_cast<long double>(Height()) - bitmap->GetHeight()) / 2);

    // The bitmap has no separate mask: whatever colour its top-left corner has is taken
    // as the background, wherever else it appears. A missing bitmap leaves the key 0, and
    // the region builder then reads no pixel at all.
    ARGB key = 0;
    bitmap->GetPixel(0, 0, &key);

    auto region = std::make_unique<TGPRegion>();
    BitmapToRegion(bitmap.get(), key, region.get());
    region->Translate(dx, dy);

    auto brush = std::make_unique<TGPSolidBrush>(kSilhouetteColor);
    graphics->FillRegion(brush.get(), region.get());

    bitmap.reset();
    graphics.reset();
    region.reset();
    brush.reset();
}
