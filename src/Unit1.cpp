// SPDX-License-Identifier: MIT
#include "Unit1.h"

#include "LoadReportLine.h"
#include "ShapeScan.h"
#include "WorkerTask.h"
#include "gdiplus/LockedBits.h"
#include "gdiplus/TGPGraphics.h"
#include "gdiplus/TGPSolidBrush.h"
#include "imaging/FileName.h"

#include <memory>
#include <string>

using namespace Gdiplus;

namespace {

constexpr ARGB kSilhouetteColor = 0xFF008000;
const QString kPictureName = QStringLiteral("051946.jpg");
const QString kBitmapName = QStringLiteral("503.bmp");

QString& pictureFolder()
{
    static QString folder;
    return folder;
}

bool& verbose()
{
    static bool on = false;
    return on;
}

// A picture's name, in the picture folder, as the wide string the drawing layer takes.
// The folder may hold bytes that are not UTF-8, as escapes the file layer turns back
// into those bytes; toStdWString would replace them.
std::wstring picturePath(const QString& name)
{
    const QString& folder = pictureFolder();
    if (folder.isEmpty())
        return Imaging::wideFileName(name);
    return Imaging::wideFileName(folder.endsWith(u'/') ? folder + name : folder + u'/' + name);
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

void SetVerbose(bool on)
{
    verbose() = on;
}

bool Verbose()
{
    return verbose();
}

void TForm1::FormCreate()
{
    SetCaption(QStringLiteral("GDI+  画像のリージョン"));

    MyPanel = new TMyPanel(this);
    LayOutPanel(MyPanel, this, ClientWidth(), ClientHeight());

    // The window follows its two files: saving either one repaints the panel. The folder
    // is taken once, now, for the watch and the paint alike, so that a current folder
    // deleted and made again is the one read from when it returns.
    if (PictureFolder().isEmpty())
        SetPictureFolder(Imaging::currentFolderName());
    WatchPictures(MyPanel, kPictureWatchTiming);
}

void LayOutPanel(TMyPanel* panel, QWidget* parent, int clientWidth, int clientHeight)
{
    panel->SetParent(parent);
    panel->SetLeft(5);
    panel->SetTop(5);
    panel->SetWidth(clientWidth - 10);
    panel->SetHeight(clientHeight - panel->Top() - 5);
    panel->SetAnchors(TAnchors(akLeft | akTop | akRight | akBottom));
    panel->SetColor(clWhite);
    panel->SetBevelOuter(bvNone);
    panel->SetParentBackground(false);
    panel->SetDoubleBuffered(true);
    // What a screen reader says of the panel: the drawing is all it shows.
    panel->setAccessibleName(QStringLiteral("Bitmap region"));
    panel->setAccessibleDescription(
        QStringLiteral("The picture 051946.jpg stretched over the panel, and over it, centred, "
                       "the shape of the bitmap 503.bmp filled in dark green"));
}

PictureWatch* WatchPictures(TMyPanel* panel, const PictureWatch::Timing& timing)
{
    return new PictureWatch(PictureFolder(), { kPictureName, kBitmapName }, panel, timing);
}

bool TMyPanel::BitmapToRegion(TGPBitmap* bitmap, ARGB key, TGPRegion* region)
{
    region->MakeEmpty();
    const LockedBits pixels(bitmap);
    if (!pixels.isLocked())
        return false;
    addShapeRuns(pixels.data(), key, region);
    return true;
}

void TMyPanel::Paint()
{
    TCustomPanel::Paint();
    if (!Parent())
        return;

    auto graphics = std::make_unique<TGPGraphics>(Canvas()->Handle());

    // The silhouette needs nothing from the picture, so the bitmap is read and its region
    // built on the worker thread while the picture is decoded and drawn here.
    std::unique_ptr<TGPBitmap> bitmap;
    std::unique_ptr<TGPRegion> region;
    Imaging::LoadReport bitmapRead;
    const std::wstring bitmapPath = picturePath(kBitmapName);
    WorkerTask silhouette([&bitmap, &region, &bitmapRead, &path = bitmapPath] {
        bitmap = std::make_unique<TGPBitmap>(path.c_str(), false);
        // The bitmap has no separate mask: whatever colour its top-left corner has is
        // taken as the background, wherever else it appears. A missing bitmap leaves the
        // key 0, and the region builder then reads no pixel at all.
        ARGB key = 0;
        bitmap->GetPixel(0, 0, &key);
        region = std::make_unique<TGPRegion>();
        BitmapToRegion(bitmap.get(), key, region.get());
        bitmapRead = bitmap->loadReport();
    });

    const std::wstring picturePathName = picturePath(kPictureName);
    auto picture = std::make_unique<TGPBitmap>(picturePathName.c_str(), false);
    graphics->DrawImage(picture.get(), 0, 0, Width(), Height());
    const Imaging::LoadReport pictureRead = picture->loadReport();
    picture.reset();

    silhouette.finish();
    if (Verbose()) {
        printLoadReport(Imaging::nativeFileName(Imaging::fileNameFromWide(picturePathName.c_str())),
            pictureRead);
        printLoadReport(
            Imaging::nativeFileName(Imaging::fileNameFromWide(bitmapPath.c_str())), bitmapRead);
    }
    // The offsets stay fractional: an odd size difference puts the silhouette half a
    // pixel off, and the drawing layer decides which whole pixel that lands on.
    const float dx
        = static_cast<float>((static_cast<long double>(Width()) - bitmap->GetWidth()) / 2);
    const float dy
        = static_cast<float>((static_cast<long double>(Height()) - bitmap->GetHeight()) / 2);
    region->Translate(dx, dy);

    auto brush = std::make_unique<TGPSolidBrush>(kSilhouetteColor);
    graphics->FillRegion(brush.get(), region.get());

    // Released in this order, the drawing API's own, not in the reverse of creation.
    bitmap.reset();
    graphics.reset();
    region.reset();
    brush.reset();
}
