#include "Unit1.h"

#include "TGPGraphics.h"
#include "TGPSolidBrush.h"

#include <QDir>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using namespace Gdiplus;

namespace {

constexpr ARGB kSilhouetteColor = 0xFF008000;

QString& pictureFolder()
{
    static QString folder;
    return folder;
}

// A picture's name, in the picture folder, as the wide string the drawing layer takes.
std::wstring picturePath(const QString& name)
{
    const QString& folder = pictureFolder();
    return (folder.isEmpty() ? name : QDir(folder).filePath(name)).toStdWString();
}

// Bit i of the result is set when pixel i of the `count` (at most 64) pixels at `pixels`
// is a shape pixel: its bytes under `colorMask` differ from `keyColor`. Higher bits are
// clear. Sixteen pixels are compared at a time where SSE2 is there.
std::uint64_t shapeBits(
    const BYTE* pixels, int count, std::uint32_t keyColor, std::uint32_t colorMask)
{
    std::uint64_t bits = 0;
    int i = 0;
#if defined(__SSE2__)
    const __m128i keys = _mm_set1_epi32(int(keyColor));
    const __m128i mask = _mm_set1_epi32(int(colorMask));
    auto isKey = [&](int at) {
        const __m128i four
            = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + std::size_t(at) * 4));
        return _mm_cmpeq_epi32(_mm_and_si128(four, mask), keys);
    };
    auto sixteen = [&](int at) {
        const __m128i low = _mm_packs_epi32(isKey(at), isKey(at + 4));
        const __m128i high = _mm_packs_epi32(isKey(at + 8), isKey(at + 12));
        const auto keyFlags = std::uint32_t(_mm_movemask_epi8(_mm_packs_epi16(low, high)));
        return std::uint64_t(~keyFlags & 0xFFFF) << at;
    };
    // A whole word, the common case, in straight-line code.
    if (count == 64)
        return sixteen(0) | sixteen(16) | sixteen(32) | sixteen(48);
    for (; i + 16 <= count; i += 16)
        bits |= sixteen(i);
#endif
    for (; i < count; ++i) {
        std::uint32_t pixel;
        std::memcpy(&pixel, pixels + std::size_t(i) * 4, 4);
        if ((pixel & colorMask) != keyColor)
            bits |= std::uint64_t(1) << i;
    }
    return bits;
}

} // namespace

TForm1* Form1 = nullptr;

void SetPictureFolder(const QString& folder)
{
    pictureFolder() = folder;
}

QString PictureFolder()
{
    return pictureFolder();
}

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
    // What a screen reader says of the panel: the drawing is all it shows.
    MyPanel->setAccessibleName(QStringLiteral("Bitmap region"));
    MyPanel->setAccessibleDescription(
        QStringLiteral("The picture 051946.jpg stretched over the panel, and over it, centred, "
                       "the shape of the bitmap 503.bmp filled in dark green"));
}

bool TMyPanel::BitmapToRegion(TGPBitmap* bitmap, ARGB key, TGPRegion* region)
{
    region->MakeEmpty();
    const INT width = static_cast<INT>(bitmap->GetWidth());
    const INT height = static_cast<INT>(bitmap->GetHeight());
    // The key and the colour mask as they lie in memory: blue, green, red, then the
    // alpha byte, which never takes part.
    const BYTE keyBytes[4]
        = { BYTE(key & 0xFF), BYTE((key >> 8) & 0xFF), BYTE((key >> 16) & 0xFF), 0 };
    const BYTE maskBytes[4] = { 0xFF, 0xFF, 0xFF, 0 };
    std::uint32_t keyColor;
    std::uint32_t colorMask;
    std::memcpy(&keyColor, keyBytes, 4);
    std::memcpy(&colorMask, maskBytes, 4);

    TGPRect run { 0, 0, 0, 0 };
    const TGPRect whole { 0, 0, width, height };
    BitmapData data;
    if (bitmap->LockBits(&whole, ImageLockModeRead, PixelFormat32bppARGB, &data) != Ok)
        return false;

    const BYTE* rowStart = static_cast<const BYTE*>(data.Scan0);
    for (INT y = 0; y < height; ++y) {
        bool inRun = false;
        for (INT base = 0; base < width; base += 64) {
            const std::uint64_t shape = shapeBits(
                rowStart + std::size_t(base) * 4, std::min(64, width - base), keyColor, colorMask);
            // Invariant: when inRun is set, every pixel from run.X up to base + at is a
            // shape pixel. Bits past the row's end are clear, so a run that reaches the
            // right edge ends there, at width.
            int at = 0;
            for (;;) {
                const std::uint64_t rest = (inRun ? ~shape : shape) >> at;
                if (!rest)
                    break; // no edge in the rest of this word
                at += std::countr_zero(rest);
                if (!inRun) {
                    inRun = true;
                    run.X = base + at;
                    run.Y = y;
                    run.Height = 1;
                } else {
                    inRun = false;
                    run.Width = base + at - run.X;
                    region->Union(run);
                }
            }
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

bool TMyPanel::BitmapToRegionPlain(TGPBitmap* bitmap, ARGB key, TGPRegion* region)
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

    auto picture
        = std::make_unique<TGPBitmap>(picturePath(QStringLiteral("051946.jpg")).c_str(), false);
    graphics->DrawImage(picture.get(), 0, 0, Width(), Height());
    picture.reset();

    auto bitmap
        = std::make_unique<TGPBitmap>(picturePath(QStringLiteral("503.bmp")).c_str(), false);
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
