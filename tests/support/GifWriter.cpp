// SPDX-License-Identifier: MIT
#include "GifWriter.h"

#include <gif_lib.h>

#include <QtGlobal>
#include <bit>

namespace {

// Produces GIF files in memory by two routes: through giflib, whose output this callback appends
// to the QByteArray passed as UserData, and by hand, from separately built blocks. The hand-made
// blocks have to be joined in file order: screen, optional control extension, frame descriptor,
// data, trailer. They can also be combined into files whose indices or frames do not fit their
// tables or screen. gifExpectedPixels works out the colours a picture should decode to without
// reading a file, and gifSeedFiles gathers samples from both routes.
int appendToArray(GifFileType* gif, const GifByteType* data, int length)
{
    static_cast<QByteArray*>(gif->UserData)->append(reinterpret_cast<const char*>(data), length);
    return length;
}

ColorMapObject* colorMap(const QList<QRgb>& colors)
{
    if (colors.isEmpty())
        return nullptr;
    QList<GifColorType> entries;
    for (QRgb c : colors)
        entries.append(
            GifColorType { GifByteType(qRed(c)), GifByteType(qGreen(c)), GifByteType(qBlue(c)) });
    // giflib copies the entries and returns null unless their number is a power of two. The caller
    // owns the map and frees it with GifFreeMapObject.
    ColorMapObject* map = GifMakeMapObject(int(entries.size()), entries.data());
    if (!map)
        qFatal(
            "GifWriter: a colour table needs 2, 4, ... or 256 entries, not %d", int(colors.size()));
    return map;
}

void append16(QByteArray& out, int value)
{
    out.append(char(value & 0xFF)).append(char((value >> 8) & 0xFF));
}

// The size field of a colour table: 2 to the power (field + 1) entries.
int tableField(const QList<QRgb>& colors)
{
    // Needs a power of two from 2 to 256: 16 has four trailing zero bits, so its field is 3.
    return std::countr_zero(std::uint32_t(colors.size())) - 1;
}

void appendTable(QByteArray& out, const QList<QRgb>& colors)
{
    for (QRgb c : colors)
        out.append(char(qRed(c))).append(char(qGreen(c))).append(char(qBlue(c)));
}

// Random but fixed indices over `count` colours, so that every row differs.
QByteArray noise(int pixels, int count, std::uint32_t seed)
{
    QByteArray indices(pixels, 0);
    for (int i = 0; i < pixels; ++i) {
        seed = seed * 1664525u + 1013904223u;
        // Takes the upper half of the state, as the low bits of such a generator repeat quickly;
        // the lowest one merely alternates.
        indices[i] = char((seed >> 16) % std::uint32_t(count));
    }
    return indices;
}

QList<QRgb> ramp(int count)
{
    QList<QRgb> colors;
    // For four colours red runs 0, 85, 170, 255 while blue runs the other way. qMax avoids
    // dividing by zero for a single colour.
    for (int i = 0; i < count; ++i)
        colors.append(qRgb(
            i * 255 / qMax(1, count - 1), (i * 77) & 0xFF, 255 - i * 255 / qMax(1, count - 1)));
    return colors;
}

} // namespace

QByteArray gifInterlaced(const QByteArray& indices, QSize frame)
{
    QByteArray stored;
    static constexpr int kStart[] = { 0, 4, 2, 1 };
    static constexpr int kStep[] = { 8, 8, 4, 2 };
    // A frame of seven rows is stored in the order 0, 4, 2, 6, 1, 3, 5. A pass that starts below
    // the frame adds nothing.
    for (int pass = 0; pass < 4; ++pass) {
        for (int y = kStart[pass]; y < frame.height(); y += kStep[pass])
            stored += indices.mid(qsizetype(y) * frame.width(), frame.width());
    }
    return stored;
}

QByteArray writeGif(const GifPicture& picture)
{
    QByteArray out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, appendToArray, &error);
    if (!gif)
        qFatal("GifWriter: EGifOpen failed (%d)", error);
    // The version is part of the header that EGifPutScreenDesc writes, so it must be set before
    // that call.
    EGifSetGifVersion(gif, picture.gif89);
    ColorMapObject* global = colorMap(picture.globalColors);
    ColorMapObject* local = colorMap(picture.localColors);
    bool ok = EGifPutScreenDesc(gif, picture.screen.width(), picture.screen.height(), 8, 0, global)
        == GIF_OK;
    // A control extension applies to the image that follows it, so it has to precede the image
    // descriptor.
    if (ok && picture.transparentIndex >= 0) {
        GraphicsControlBlock control { DISPOSAL_UNSPECIFIED, false, 0, picture.transparentIndex };
        GifByteType extension[4];
        EGifGCBToExtension(&control, extension);
        ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension) == GIF_OK;
    }
    const QRect f = picture.frame;
    ok = ok
        && EGifPutImageDesc(gif, f.x(), f.y(), f.width(), f.height(), picture.interlaced, local)
            == GIF_OK;
    // giflib only records the interlace flag and writes lines in the order it gets them, so the
    // rows are rearranged here.
    QByteArray stored
        = picture.interlaced ? gifInterlaced(picture.indices, f.size()) : picture.indices;
    for (int y = 0; ok && y < f.height(); ++y) {
        ok = EGifPutLine(gif,
                 reinterpret_cast<GifPixelType*>(stored.data()) + qsizetype(y) * f.width(),
                 f.width())
            == GIF_OK;
    }
    // Read before closing, because EGifCloseFile frees gif. Closing comes first in the condition
    // below so that it also happens after an earlier failure.
    const int failure = gif->Error;
    if (EGifCloseFile(gif, &error) != GIF_OK || !ok)
        qFatal("GifWriter: giflib refused the picture (%d, %d)", failure, error);
    // giflib made its own copies of both maps, so these remain to be freed here.
    GifFreeMapObject(global);
    GifFreeMapObject(local);
    return out;
}

QList<QRgb> gifExpectedPixels(const GifPicture& picture)
{
    // A local table replaces the global one entirely; the two are not merged.
    const QList<QRgb>& table
        = picture.localColors.isEmpty() ? picture.globalColors : picture.localColors;
    QList<QRgb> pixels;
    for (int y = 0; y < picture.screen.height(); ++y) {
        for (int x = 0; x < picture.screen.width(); ++x) {
            QRgb pixel = 0;
            if (picture.frame.contains(x, y)) {
                // The indices are relative to the frame: with a frame at (2, 1) of width 5, screen
                // pixel (3, 2) reads index 1 * 5 + 3 - 2 = 6. The cast keeps values above 127 from
                // turning negative where char is signed.
                const int index = std::uint8_t(
                    picture.indices.at(qsizetype(y - picture.frame.y()) * picture.frame.width() + x
                        - picture.frame.x()));
                // Tested before the table size, so a transparent index past the table still gives
                // a clear pixel. Other indices past the table are expected as opaque black.
                if (index == picture.transparentIndex)
                    pixel = 0;
                else if (index < table.size())
                    pixel = table.at(index) | 0xFF000000;
                else
                    pixel = 0xFF000000;
            }
            pixels.append(pixel);
        }
    }
    return pixels;
}

QByteArray gifScreen(QSize screen, const QList<QRgb>& colors, bool gif89)
{
    QByteArray out(gif89 ? "GIF89a" : "GIF87a");
    append16(out, screen.width());
    append16(out, screen.height());
    // The top bit announces a colour table and the low three bits give its size, so 16 colours
    // make 0xF3.
    out.append(char(colors.isEmpty() ? 0x70 : 0xF0 | tableField(colors)));
    out.append(char(0)).append(char(0)); // background index, aspect ratio
    appendTable(out, colors);
    return out;
}

QByteArray gifControlExtension(int transparentIndex)
{
    QByteArray out = QByteArray::fromHex("21f904");
    // The four data bytes are the transparency flag, two bytes of delay and the index; a zero byte
    // then ends the block. A negative index leaves the flag clear and is written as 0.
    out.append(char(transparentIndex >= 0 ? 1 : 0)).append(char(0)).append(char(0));
    out.append(char(qMax(transparentIndex, 0))).append(char(0));
    return out;
}

QByteArray gifFrameDescriptor(QRect frame, const QList<QRgb>& localColors, bool interlaced)
{
    QByteArray out(1, ',');
    append16(out, frame.x());
    append16(out, frame.y());
    append16(out, frame.width());
    append16(out, frame.height());
    // An interlaced frame with eight local colours gets 0x40 | 0x80 | 2 = 0xC2.
    int flags = interlaced ? 0x40 : 0;
    if (!localColors.isEmpty())
        flags |= 0x80 | tableField(localColors);
    out.append(char(flags));
    appendTable(out, localColors);
    return out;
}

QByteArray gifLiteralData(const QByteArray& indices)
{
    constexpr int kClear = 256;
    constexpr int kEnd = 257;
    // After a clear code the decoder adds one table entry per code after the first; 9-bit
    // codes last until code 511, so a clear every 200 codes keeps them at 9 bits.
    QByteArray packed;
    std::uint32_t bits = 0;
    int bitCount = 0;
    auto put = [&](int code) {
        // Codes are packed from the low bit up. The first clear code, 256, yields a zero byte and
        // leaves a single 1 bit waiting; at most 7 bits remain between calls, so 32 bits are
        // ample.
        bits |= std::uint32_t(code) << bitCount;
        bitCount += 9;
        while (bitCount >= 8) {
            packed.append(char(bits & 0xFF));
            bits >>= 8;
            bitCount -= 8;
        }
    };
    for (qsizetype i = 0; i < indices.size(); ++i) {
        // True for i = 0 as well, so nonempty data opens with a clear code.
        if (i % 200 == 0)
            put(kClear);
        put(std::uint8_t(indices.at(i)));
    }
    put(kEnd);
    if (bitCount > 0)
        packed.append(char(bits & 0xFF));

    // The minimum code size of 8 is what makes 256 the clear code, 257 the end code and the first
    // codes 9 bits wide.
    QByteArray out(1, char(8));
    // Each block is preceded by its length in one byte, hence at most 255 bytes; the zero length
    // afterwards ends the data.
    for (qsizetype at = 0; at < packed.size(); at += 255) {
        const QByteArray block = packed.mid(at, 255);
        out.append(char(block.size())).append(block);
    }
    out.append(char(0));
    return out;
}

QByteArray writeGifByHand(const GifPicture& picture)
{
    QByteArray out = gifScreen(picture.screen, picture.globalColors, picture.gif89);
    if (picture.transparentIndex >= 0)
        out += gifControlExtension(picture.transparentIndex);
    out += gifFrameDescriptor(picture.frame, picture.localColors, picture.interlaced);
    out += gifLiteralData(picture.interlaced ? gifInterlaced(picture.indices, picture.frame.size())
                                             : picture.indices);
    return out + gifTrailer();
}

QList<QByteArray> gifSeedFiles()
{
    QList<QByteArray> seeds;
    const QSize screen(9, 7);
    const QRect whole(QPoint(0, 0), screen);
    for (int count : { 2, 4, 16, 256 }) {
        // The 9 by 7 screen needs 63 indices. The colour count doubles as the noise seed, which
        // keeps the files the same on every run.
        seeds << writeGif({ screen, ramp(count), whole, {}, noise(63, count, count), false, -1 });
    }
    seeds << writeGif({ screen, ramp(4), whole, ramp(8), noise(63, 8, 1), false, -1 });
    seeds << writeGif({ screen, {}, whole, ramp(16), noise(63, 16, 2), false, -1 });
    seeds << writeGif({ screen, ramp(16), whole, {}, noise(63, 16, 3), true, -1 });
    seeds << writeGif({ screen, ramp(4), whole, {}, noise(63, 4, 4), false, 2 });
    // A frame smaller than the screen needs only its own 5 * 4 = 20 indices.
    seeds << writeGif({ screen, ramp(4), QRect(2, 1, 5, 4), {}, noise(20, 4, 5), false, -1 });
    seeds << writeGif({ screen, ramp(2), whole, {}, noise(63, 2, 6), false, -1, false });
    // No colour table, indices past a short table, and a frame past the screen's edges.
    seeds << gifScreen(QSize(4, 3), {}) + gifFrameDescriptor(QRect(0, 0, 4, 3), {}, false)
            + gifLiteralData(noise(12, 256, 7)) + gifTrailer();
    seeds << gifScreen(QSize(4, 3), ramp(2)) + gifFrameDescriptor(QRect(1, 1, 6, 5), {}, true)
            + gifLiteralData(gifInterlaced(noise(30, 256, 8), QSize(6, 5))) + gifTrailer();
    return seeds;
}
