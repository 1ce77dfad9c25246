#include "library/png_snapshot.h"

#include <cstdint>
#include <cstdio>
#include <csetjmp>
#include <vector>
#include <png.h>

#include "os/output_file.h"

namespace korvestan {

namespace {

struct PngWriter {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngWriter() { png_destroy_write_struct(&png, &info); }
};

void report_png_error(png_structp png, png_const_charp message)
{
    auto* error = static_cast<std::string*>(png_get_error_ptr(png));
    *error = message;
    png_longjmp(png, 1);
}

void ignore_png_warning(png_structp, png_const_charp) {}

void append_to_buffer(png_structp png, png_bytep data, png_size_t length)
{
    auto* bytes = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    bytes->insert(bytes->end(), data, data + length);
}

void flush_nothing(png_structp) {}

// libpng reports errors by longjmp, so this frame holds no objects with destructors.
bool encode_rows(PngWriter& writer, std::vector<std::uint8_t>* bytes, const Screen& screen)
{
    if (setjmp(png_jmpbuf(writer.png))) return false;
    png_set_write_fn(writer.png, bytes, append_to_buffer, flush_nothing);
    png_set_IHDR(writer.png, writer.info, Screen::width, Screen::height, 4, PNG_COLOR_TYPE_PALETTE,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color colours[16];
    for (int i = 0; i < 16; ++i) colours[i] = {screen.palette[i].r, screen.palette[i].g, screen.palette[i].b};
    png_set_PLTE(writer.png, writer.info, colours, 16);
    png_write_info(writer.png, writer.info);
    png_set_packing(writer.png);  // one colour number a byte in, two a byte out
    for (int y = 0; y < Screen::height; ++y) png_write_row(writer.png, screen.row(y));
    png_write_end(writer.png, writer.info);
    return true;
}

// The whole picture in memory first: the file is then written in one piece, and a
// failure to encode never touches the file at all.
bool encode_png(const Screen& screen, std::vector<std::uint8_t>& bytes, std::string& error)
{
    PngWriter writer;
    writer.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, report_png_error, ignore_png_warning);
    if (writer.png) writer.info = png_create_info_struct(writer.png);
    if (!writer.png || !writer.info) {
        error = "out of memory";
        return false;
    }
    return encode_rows(writer, &bytes, screen);
}

WriteOutcome write_png(const Screen& screen, const std::string& path, ExistingFile existing, std::string& error)
{
    std::vector<std::uint8_t> bytes;
    if (!encode_png(screen, bytes, error)) return WriteOutcome::failed;
    return write_file_safely(path, bytes, existing, error);
}

}  // namespace

bool write_png_snapshot(const Screen& screen, const std::string& path, SnapshotFile mode, std::string& error)
{
    const ExistingFile existing = mode == SnapshotFile::keep_existing ? ExistingFile::keep : ExistingFile::replace;
    switch (write_png(screen, path, existing, error)) {
    case WriteOutcome::written: return true;
    case WriteOutcome::name_taken: error = "the file exists"; return false;
    case WriteOutcome::failed: return false;
    }
    return false;
}

void save_screen_under_new_name(const Screen& screen, int& next_number)
{
    // Encoded once, however many names are found taken.
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (!encode_png(screen, bytes, error)) {
        std::fprintf(stderr, "korvestan: cannot save the screen: %s\n", error.c_str());
        return;
    }
    // Each name is taken exclusively, so a name that someone else takes meanwhile is
    // passed over rather than written over.
    for (; next_number <= 99999; ++next_number) {
        char name[32];
        std::snprintf(name, sizeof name, "korvestan-%03d.png", next_number);
        switch (write_file_safely(name, bytes, ExistingFile::keep, error)) {
        case WriteOutcome::name_taken: continue;
        case WriteOutcome::written: ++next_number; return;
        case WriteOutcome::failed:
            std::fprintf(stderr, "korvestan: cannot save the screen as %s: %s\n", name, error.c_str());
            return;
        }
    }
    std::fprintf(stderr, "korvestan: cannot save the screen: every snapshot name is taken\n");
}

}  // namespace korvestan
