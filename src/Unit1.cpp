// SPDX-License-Identifier: MIT
#include "Unit1.h"

#include "FolderDrop.h"
#include "LoadReportLine.h"
#include "PictureFiles.h"
#include "RectanglesView.h"
#include "Silhouette.h"
#include "WorkerTask.h"
#include "gdiplus/TGPGraphics.h"
#include "gdiplus/TGPSolidBrush.h"

#include <QDropEvent>
#include <QKeyEvent>

#include <memory>
#include <string>

using namespace Gdiplus;

namespace {

constexpr ARGB kSilhouetteColor = 0xFF008000;

} // namespace

TForm1* Form1 = nullptr;

const QString kPanelDescription
    = QStringLiteral("The picture 051946.jpg stretched over the panel, and over it, centred, "
                     "the shape of the bitmap 503.bmp filled in dark green");

TForm1::TForm1(TComponent* owner, const ProgramOptions& options)
    : TForm(owner)
    , m_options(options)
{
}

void TForm1::FormCreate()
{
    SetCaption(kFormCaption);

    MyPanel = new TMyPanel(this);
    MyPanel->SetOptions(m_options);
    LayOutPanel(MyPanel, this, ClientWidth(), ClientHeight());

    // The window follows its two files: saving either one repaints the panel.
    WatchPictures(MyPanel, kPictureWatchTiming);
}

void TForm1::keyPressEvent(QKeyEvent* event)
{
    if (MyPanel && event->key() == Qt::Key_R
        && !(event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier))) {
        MyPanel->ShowRectangles(!MyPanel->Options().rectangles);
        return;
    }
    TForm::keyPressEvent(event);
}

void TForm1::dragEnterEvent(QDragEnterEvent* event)
{
    if (MyPanel && MyPanel->TakesDrop(event->mimeData()))
        event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event)
{
    if (MyPanel && MyPanel->Drop(event->mimeData()))
        event->acceptProposedAction();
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
    panel->setAccessibleDescription(kPanelDescription);
    panel->setAcceptDrops(true);
    parent->setAcceptDrops(true);
}

PictureWatch* WatchPictures(TMyPanel* panel, const PictureWatch::Timing& timing)
{
    return new PictureWatch(panel->Options().folder, { kPictureName, kBitmapName }, panel, timing);
}

bool TMyPanel::BitmapToRegion(TGPBitmap* bitmap, ARGB key, TGPRegion* region)
{
    return regionFromBitmap(bitmap, key, region);
}

void TMyPanel::ShowRectangles(bool on)
{
    m_options.rectangles = on;
    if (!on)
        setAccessibleDescription(kPanelDescription);
    update();
}

void TMyPanel::FollowFolder(const QString& folder)
{
    m_options.folder = folder;
    // The watch follows one folder for its whole life, so the old one goes and a new one
    // takes its place.
    const QList<PictureWatch*> watches = findChildren<PictureWatch*>(Qt::FindDirectChildrenOnly);
    qDeleteAll(watches);
    WatchPictures(this, kPictureWatchTiming);
    update();
}

bool TMyPanel::TakesDrop(const QMimeData* data) const
{
    return !droppedFolder(data).isEmpty();
}

bool TMyPanel::Drop(const QMimeData* data)
{
    const QString folder = droppedFolder(data);
    if (folder.isEmpty())
        return false;
    FollowFolder(folder);
    return true;
}

void TMyPanel::dragEnterEvent(QDragEnterEvent* event)
{
    if (TakesDrop(event->mimeData()))
        event->acceptProposedAction();
}

void TMyPanel::dropEvent(QDropEvent* event)
{
    if (Drop(event->mimeData()))
        event->acceptProposedAction();
}

void TMyPanel::PaintRectangles()
{
    const Silhouette silhouette
        = buildSilhouette(picturePath(m_options.folder, kBitmapName), m_options.key);
    if (m_options.verbose)
        printLoadReport(
            messagePath(m_options.folder, kBitmapName), silhouette.report, silhouette.keyNote);
    paintRectanglesView(Canvas()->Handle(), size(), silhouette, m_options.key);
    setAccessibleDescription(rectanglesLegend(silhouette, m_options.key));
}

void TMyPanel::Paint()
{
    TCustomPanel::Paint();
    if (!Parent())
        return;
    if (m_options.rectangles) {
        PaintRectangles();
        return;
    }

    auto graphics = std::make_unique<TGPGraphics>(Canvas()->Handle());

    // The silhouette needs nothing from the picture, so the bitmap is read and its region
    // built on the worker thread while the picture is decoded and drawn here.
    Silhouette silhouette;
    const std::wstring bitmapPath = picturePath(m_options.folder, kBitmapName);
    WorkerTask building([&silhouette, &path = bitmapPath, &rule = m_options.key] {
        silhouette = buildSilhouette(path, rule);
    });

    const std::wstring picturePathName = picturePath(m_options.folder, kPictureName);
    auto picture = std::make_unique<TGPBitmap>(picturePathName.c_str(), false);
    graphics->DrawImage(picture.get(), 0, 0, Width(), Height());
    const Imaging::LoadReport pictureRead = picture->loadReport();
    picture.reset();

    building.finish();
    if (m_options.verbose) {
        printLoadReport(messagePath(m_options.folder, kPictureName), pictureRead);
        printLoadReport(
            messagePath(m_options.folder, kBitmapName), silhouette.report, silhouette.keyNote);
    }
    // The offsets stay fractional: an odd size difference puts the silhouette half a
    // pixel off, and the drawing layer decides which whole pixel that lands on.
    TGPRegion* region = silhouette.region.get();
    const float dx
        = static_cast<float>((static_cast<long double>(Width()) - silhouette.size.width()) / 2);
    const float dy
        = static_cast<float>((static_cast<long double>(Height()) - silhouette.size.height()) / 2);
    region->Translate(dx, dy);

    auto brush = std::make_unique<TGPSolidBrush>(kSilhouetteColor);
    graphics->FillRegion(brush.get(), region);

    // Released in this order, the drawing API's own, not in the reverse of creation (the
    // bitmap went with its silhouette's build).
    graphics.reset();
    silhouette.region.reset();
    brush.reset();
}
