/*
 * Encodes pictures as PNG files in memory through libpng, either from palette indices that a
 * callback supplies row by row or from a block of RGB pixels. Each entry point creates the libpng
 * structs, then calls a helper that sets the jump target and writes header, rows and end. The
 * compressed bytes reach the caller's vector through append_to_buffer. An error stores its text in
 * the caller's string and jumps back into the helper, which returns false, and the entry point
 * then empties the vector.
 */
#include "devices/png_encoding.h"

#include <csetjmp>
#include <png.h>

namespace korvestan {

namespace {

// Owns both libpng structs and frees them on every return, also when only the first was created,
// since png_destroy_write_struct accepts null for either.
struct PngWriter {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngWriter() { png_destroy_write_struct(&png, &info); }
};

void report_png_error(png_structp png, png_const_charp message)
{
    // The pointer is the caller's `error` string, given to png_create_write_struct.
    auto* error = static_cast<std::string*>(png_get_error_ptr(png));
    *error = message;
    // libpng requires that an error handler does not return. The 1 makes setjmp in the running
    // helper give non-zero.
    png_longjmp(png, 1);
}

void ignore_png_warning(png_structp, png_const_charp) {}

void append_to_buffer(png_structp png, png_bytep data, png_size_t length)
{
    // Appends, so the PNG follows whatever the vector already held.
    auto* bytes = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    bytes->insert(bytes->end(), data, data + length);
}

// Passed instead of null, for which libpng would use its own flush and take the io pointer for a
// FILE.
void flush_nothing(png_structp) {}

// libpng reports errors by longjmp, so this frame holds no objects with destructors;
// the row buffer belongs to the caller.
bool encode_rows(PngWriter& writer, std::vector<std::uint8_t>* bytes, const IndexedPicture& picture,
                 std::vector<std::uint8_t>* row)
{
    // Comes before the writing calls, as each of them may jump back here.
    if (setjmp(png_jmpbuf(writer.png))) return false;
    png_set_write_fn(writer.png, bytes, append_to_buffer, flush_nothing);
    const int count = picture.colour_count;
    // The smallest depth that holds every index: 2 colours take 1 bit, 3 take 2 bits, 5 take 4
    // bits.
    const int depth = count <= 2 ? 1 : count <= 4 ? 2 : 4;
    png_set_IHDR(writer.png, writer.info, static_cast<png_uint_32>(picture.width),
                 static_cast<png_uint_32>(picture.height), depth, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color colours[16];
    for (int i = 0; i < count; ++i) colours[i] = {picture.colours[i].r, picture.colours[i].g, picture.colours[i].b};
    png_set_PLTE(writer.png, writer.info, colours, count);
    // Has to be set before the first row is compressed.
    if (picture.smallest) {
        png_set_filter(writer.png, 0, PNG_FILTER_NONE);
        png_set_compression_level(writer.png, 9);
    }
    png_write_info(writer.png, writer.info);
    // At 4 bits, the indices 3 and 10 leave as the one byte 0x3A.
    png_set_packing(writer.png);  // one colour index a byte in, as many a byte out as fit
    for (int y = 0; y < picture.height; ++y) {
        // One buffer serves all rows, because png_write_row copies the row before it returns.
        picture.fill_row(y, *row);
        png_write_row(writer.png, row->data());
    }
    png_write_end(writer.png, writer.info);
    return true;
}

bool encode_rgb_rows(PngWriter& writer, std::vector<std::uint8_t>* bytes, int width, int height,
                     std::span<const Rgb> pixels)
{
    if (setjmp(png_jmpbuf(writer.png))) return false;
    png_set_write_fn(writer.png, bytes, append_to_buffer, flush_nothing);
    png_set_IHDR(writer.png, writer.info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(writer.png, writer.info);
    static_assert(sizeof(Rgb) == 3, "a row of Rgb is a row of the PNG's bytes");
    for (int y = 0; y < height; ++y) {
        // Multiplied as size_t, so that a large picture's offset does not overflow int.
        const Rgb* row = pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        png_write_row(writer.png, reinterpret_cast<png_const_bytep>(row));
    }
    png_write_end(writer.png, writer.info);
    return true;
}

bool start_writer(PngWriter& writer, std::string& error)
{
    writer.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, report_png_error, ignore_png_warning);
    if (writer.png) writer.info = png_create_info_struct(writer.png);
    if (writer.png && writer.info) return true;
    error = "out of memory";
    return false;
}

}  // namespace

bool encode_rgb_png(int width, int height, std::span<const Rgb> pixels, std::vector<std::uint8_t>& bytes,
                    std::string& error)
{
    // encode_rgb_rows reads width * height pixels without checking: 320 x 200 needs exactly 64000.
    if (pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
        error = "the picture's size does not match its pixels";
        return false;
    }
    PngWriter writer;
    if (!start_writer(writer, error)) return false;
    if (encode_rgb_rows(writer, &bytes, width, height, pixels)) return true;
    bytes.clear();
    return false;
}

bool encode_png(const IndexedPicture& picture, std::vector<std::uint8_t>& bytes, std::string& error)
{
    PngWriter writer;
    writer.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, report_png_error, ignore_png_warning);
    if (writer.png) writer.info = png_create_info_struct(writer.png);
    if (!writer.png || !writer.info) {
        error = "out of memory";
        return false;
    }
    // Allocated in this frame, which the jump does not cross, so its destructor runs after a
    // failure too.
    std::vector<std::uint8_t> row(static_cast<std::size_t>(picture.width));
    if (encode_rows(writer, &bytes, picture, &row)) return true;
    bytes.clear();
    return false;
}

}  // namespace korvestan
