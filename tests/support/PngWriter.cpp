// SPDX-License-Identifier: MIT
#include "PngWriter.h"

#include <QtGlobal>
#include <csetjmp>
#include <png.h>
#include <random>
#include <zlib.h>

namespace {

// Makes PNG test data in two ways. noisyPngPicture draws seeded samples, writePng packs them into
// rows at the file's bit depth, and encode hands those rows to libpng, whose output reaches a
// QByteArray through appendToBuffer. pngSeedFiles runs that path over a table of colour types and
// depths. The chunk helpers bypass libpng: they join a signature, lengths, types and checksums
// without checking the values, so a caller can build a file that libpng would refuse to write.
void appendBigEndian32(QByteArray& out, std::uint32_t v)
{
    // The casts keep the low 8 bits of each shift, so 13 becomes the bytes 00 00 00 0D.
    out.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));
}

void appendToBuffer(png_structp png, png_bytep data, std::size_t size)
{
    // The io pointer is the QByteArray that encode passes to png_set_write_fn; both must agree on
    // the type, as the cast is unchecked.
    static_cast<QByteArray*>(png_get_io_ptr(png))
        ->append(reinterpret_cast<const char*>(data), qsizetype(size));
}

// Memory needs no flushing, but the function must exist: given a null flush function, libpng falls
// back to its own, which takes the io pointer for a FILE.
void flushNothing(png_structp) { }

struct EncoderInput
{
    int width = 0;
    int height = 0;
    int bitDepth = 0;
    int colorType = 0;
    int interlace = 0;
    png_color palette[256] {};
    int paletteCount = 0;
    png_byte paletteAlpha[256] {};
    int paletteAlphaCount = 0;
    png_color_16 transparent {};
    bool transparency = false;
    // Borrowed: the row pointers and the pixels behind them belong to writePng and must outlive
    // the call to encode.
    png_bytepp rows = nullptr;
};

// libpng's encoder, in a function with no C++ objects, as its errors longjmp here.
bool encode(const EncoderInput* in, QByteArray* out)
{
    // With null handlers libpng prints its errors itself and then jumps back to the setjmp below.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // setjmp returns 0 on the way in and nonzero after a libpng error. Both structs are freed on
    // that path too, and `out` may already hold part of a file.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, out, appendToBuffer, flushNothing);
    png_set_IHDR(png, info, png_uint_32(in->width), png_uint_32(in->height), in->bitDepth,
        in->colorType, in->interlace, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // A palette must be set before png_write_info, which writes the chunks that come ahead of the
    // pixels. Other colour types leave the count at 0 and get no PLTE.
    if (in->paletteCount)
        png_set_PLTE(png, info, in->palette, in->paletteCount);
    if (in->transparency) {
        png_color_16 transparent = in->transparent;
        // Both forms of transparency are passed, and libpng writes the one that fits the colour
        // type: the alpha list for a palette, the single colour for grey and truecolour.
        png_set_tRNS(png, info, in->paletteAlphaCount ? in->paletteAlpha : nullptr,
            in->paletteAlphaCount, &transparent);
    }
    png_write_info(png, info);
    png_set_interlace_handling(png);
    // The rows are full-width even for Adam7; libpng goes over them once per pass and picks out
    // the pixels of that pass.
    png_write_image(png, in->rows);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

// Samples per pixel. Grey (0) and palette (3) take the default, as a palette pixel stores only its
// index.
int pngChannels(int colorType)
{
    switch (colorType) {
    case 2:
        return 3;
    case 4:
        return 2;
    case 6:
        return 4;
    default:
        return 1;
    }
}

PngPicture noisyPngPicture(QSize size, const PngVariant& variant, std::uint32_t seed)
{
    PngPicture picture;
    picture.size = size;
    picture.variant = variant;
    std::mt19937 random(seed);
    const int channels = pngChannels(variant.colorType);
    // All ones at the bit depth, so it serves as a mask as well as a maximum: depth 2 gives 3,
    // depth 16 gives 65535.
    const std::uint32_t maxSample = (1u << variant.bitDepth) - 1;
    const qsizetype pixels = qsizetype(size.width()) * size.height();
    if (variant.colorType == 3) {
        const int entries = int(maxSample + 1);
        for (int i = 0; i < entries; ++i) {
            // Only the first half of the entries can be see-through: at depth 4, entries 0 to 7 of
            // 16 draw an alpha and 8 to 15 stay opaque.
            const int alpha = variant.transparency && i < entries / 2 ? int(random() % 256) : 255;
            picture.palette.append(
                qRgba(int(random() % 256), int(random() % 256), int(random() % 256), alpha));
        }
        // The first pixels count through the palette, and later ones draw at random. At depth 4 a
        // 9 by 7 picture takes indices 0 to 15 in order, then 47 random ones.
        for (qsizetype i = 0; i < pixels; ++i)
            picture.samples.push_back(std::uint16_t(i < entries ? i : random() % entries));
        return picture;
    }
    for (qsizetype i = 0; i < pixels * channels; ++i)
        picture.samples.push_back(std::uint16_t(random() & maxSample));
    if (variant.transparency) {
        for (auto& value : picture.transparent)
            value = std::uint16_t(random() & maxSample);
        // Every third pixel is the transparent value; a pixel one sample off is not.
        for (qsizetype i = 0; i < pixels; i += 3) {
            for (int c = 0; c < channels; ++c)
                picture.samples[std::size_t(i * channels + c)]
                    = picture.transparent[std::size_t(c)];
        }
        // This runs after the loop above and overrides it where the two meet. Pixel 15 was made
        // transparent there and now differs in its first sample alone. Flipping the lowest bit
        // keeps the value within the bit depth.
        for (qsizetype i = 1; i < pixels; i += 7)
            picture.samples[std::size_t(i * channels)] = std::uint16_t(picture.transparent[0] ^ 1);
    }
    return picture;
}

QByteArray writePng(const PngPicture& picture)
{
    const PngVariant& v = picture.variant;
    const int width = picture.size.width();
    const int height = picture.size.height();
    const int channels = pngChannels(v.colorType);
    // Rows start on a byte boundary, so the bits round up: 9 grey pixels at depth 1 take (9 + 7) /
    // 8 = 2 bytes.
    const qsizetype rowBytes = (qsizetype(width) * channels * v.bitDepth + 7) / 8;
    // The zero fill matters below 8 bits, where samples are ORed into place and the spare bits at
    // the end of a row are left as they are.
    std::vector<png_byte> pixels(std::size_t(rowBytes) * std::size_t(height));
    std::vector<png_bytep> rows(static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        png_bytep row = pixels.data() + y * rowBytes;
        rows[std::size_t(y)] = row;
        for (qsizetype s = 0; s < qsizetype(width) * channels; ++s) {
            const std::uint16_t value = picture.samples[std::size_t(y * width * channels + s)];
            if (v.bitDepth == 16) {
                // PNG stores 16-bit samples with the high byte first.
                row[2 * s] = png_byte(value >> 8);
                row[2 * s + 1] = png_byte(value);
            } else if (v.bitDepth == 8) {
                row[s] = png_byte(value);
            } else {
                // Samples fill a byte from its high bits down. At depth 2, sample 5 starts at bit
                // 10, which is byte 1, shifted left by 8 - 2 - 2 = 4.
                const qsizetype bit = s * v.bitDepth;
                row[bit / 8] |= png_byte(value << (8 - v.bitDepth - bit % 8));
            }
        }
    }
    EncoderInput in;
    in.width = width;
    in.height = height;
    in.bitDepth = v.bitDepth;
    in.colorType = v.colorType;
    in.interlace = v.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE;
    in.transparency = v.transparency;
    in.paletteCount = int(picture.palette.size());
    for (int i = 0; i < in.paletteCount; ++i) {
        const QRgb c = picture.palette[i];
        in.palette[i] = { png_byte(qRed(c)), png_byte(qGreen(c)), png_byte(qBlue(c)) };
        in.paletteAlpha[i] = png_byte(qAlpha(c));
        // Ends as one past the last entry that is not opaque: alphas 255, 40, 255, 255 give 2, and
        // an opaque palette gives 0.
        if (v.transparency && qAlpha(c) != 255)
            in.paletteAlphaCount = i + 1;
    }
    // Grey and red share the first value, so the colour type need not be tested here.
    in.transparent.gray = picture.transparent[0];
    in.transparent.red = picture.transparent[0];
    in.transparent.green = picture.transparent[1];
    in.transparent.blue = picture.transparent[2];
    in.rows = rows.data();
    QByteArray out;
    if (!encode(&in, &out))
        qFatal("libpng could not encode a PNG fixture");
    return out;
}

QList<QByteArray> pngSeedFiles()
{
    // Short rows are filled up with zeros, which the loop below takes as the end of the row.
    static const int kDepths[5][5] = {
        { 1, 2, 4, 8, 16 }, // grey
        { 8, 16 }, // truecolour
        { 1, 2, 4, 8 }, // palette
        { 8, 16 }, // grey with alpha
        { 8, 16 }, // truecolour with alpha
    };
    static const int kTypes[5] = { 0, 2, 3, 4, 6 };
    QList<QByteArray> files;
    std::uint32_t seed = 1;
    for (int t = 0; t < 5; ++t) {
        for (int depth : kDepths[t]) {
            if (!depth)
                break;
            for (bool interlaced : { false, true }) {
                // PNG allows no tRNS chunk beside a full alpha channel, so types 4 and 6 go
                // without. For the others the interlaced file has it and the plain one does not.
                const bool transparency = kTypes[t] == 0 || kTypes[t] == 2 || kTypes[t] == 3;
                files.append(writePng(noisyPngPicture(QSize(9, 7),
                    { kTypes[t], depth, interlaced, transparency && interlaced }, seed++)));
            }
        }
    }
    return files;
}

QByteArray pngSignature()
{
    // The length is given so that the literal's closing zero stays out.
    return QByteArray("\x89PNG\r\n\x1a\n", 8);
}

QByteArray pngChunk(const QByteArray& type, const QByteArray& data)
{
    QByteArray chunk;
    // The length counts the data alone, while the checksum below covers type and data. A chunk
    // without data therefore has length 0 but still a CRC over its type.
    appendBigEndian32(chunk, std::uint32_t(data.size()));
    chunk += type + data;
    const QByteArray covered = type + data;
    appendBigEndian32(chunk,
        std::uint32_t(
            crc32(0, reinterpret_cast<const Bytef*>(covered.constData()), uInt(covered.size()))));
    return chunk;
}

QByteArray pngIhdr(
    std::uint32_t width, std::uint32_t height, int bitDepth, int colorType, int interlace)
{
    QByteArray data;
    appendBigEndian32(data, width);
    appendBigEndian32(data, height);
    // The two zeros are the compression and filter methods. Each int is cut to its low byte, and
    // values PNG does not define pass through unchanged.
    data.append(char(bitDepth)).append(char(colorType)).append('\0').append('\0');
    data.append(char(interlace));
    return pngChunk("IHDR", data);
}

QByteArray zlibCompressed(const QByteArray& data)
{
    // compress2 reads `size` as the room available and overwrites it with the length used, so the
    // buffer starts at the worst case and is cut down afterwards.
    uLongf size = compressBound(uLong(data.size()));
    QByteArray out(qsizetype(size), Qt::Uninitialized);
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size,
            reinterpret_cast<const Bytef*>(data.constData()), uLong(data.size()), 9)
        != Z_OK)
        qFatal("zlib could not compress a fixture");
    out.resize(qsizetype(size));
    return out;
}
