// SPDX-License-Identifier: MIT
#include "ReferencePngExport.h"

#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstring>

namespace {

// What the encoding needs that has a destructor. It lives in writePng's frame, above the
// setjmp in encode(): libpng reports an error by a longjmp back to it, which must not
// skip a destructor on its way.
struct PngWork
{
    ExportFile* out = nullptr;
    std::vector<ExportSpan> spans;
    std::vector<std::uint32_t> row;
    char error[200] = {};
};

void writeData(png_structp png, png_bytep data, png_size_t size)
{
    auto* work = static_cast<PngWork*>(png_get_io_ptr(png));
    work->out->write(std::string_view(reinterpret_cast<const char*>(data), size));
}

void flushData(png_structp) { }

[[noreturn]] void fail(png_structp png, png_const_charp message)
{
    auto* work = static_cast<PngWork*>(png_get_error_ptr(png));
    std::strncpy(work->error, message, sizeof work->error - 1);
    std::longjmp(png_jmpbuf(png), 1);
}

void warn(png_structp, png_const_charp) { }

bool encode(png_structp png, png_infop info, const ExportSource& source, PngWork* work)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    const int width = source.size.width();
    png_set_write_fn(png, work, writeData, flushData);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(source.size.height()), 8,
        PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
        PNG_FILTER_TYPE_DEFAULT);
    // The fastest level, and no filter: the rows are runs of two colours, which deflate
    // finds as they are. Deflate is still most of the time; the Sub filter with the
    // run-length strategy was tried and was slower, and larger on alternating pixels.
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_write_info(png, info);
    // R, G, B, A in memory, whatever the byte order of a word.
    const unsigned char green[4] = { 0x00, 0x80, 0x00, 0xFF };
    std::uint32_t greenWord;
    std::memcpy(&greenWord, green, 4);
    work->row.assign(std::size_t(width), 0);
    forEachRowGroup(source, &work->spans, [&](int y1, int y2, const std::vector<ExportSpan>& band) {
        std::uint32_t* pixels = work->row.data();
        std::fill(pixels, pixels + width, 0u);
        for (const ExportSpan& span : band)
            std::fill(pixels + span.x1, pixels + span.x2, greenWord);
        for (int y = y1; y < y2; ++y)
            png_write_row(png, reinterpret_cast<png_const_bytep>(pixels));
    });
    png_write_end(png, nullptr);
    return true;
}

} // namespace

void writeReferencePng(const ExportSource& source, ExportFile* out)
{
    PngWork work;
    work.out = out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &work, fail, warn);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        out->failWriting("the PNG encoder cannot be started: out of memory");
        return;
    }
    if (!encode(png, info, source, &work))
        out->failWriting("the PNG encoder failed: " + QByteArray(work.error));
    png_destroy_write_struct(&png, &info);
}
