/*
 * Writes the screen to disk as a 16-colour PNG through libpng, either at a given path or under the
 * next free numbered name. write_png_snapshot opens the file, lets write_rows produce the picture,
 * then closes the file itself to catch late errors. libpng failures travel by longjmp back into
 * write_rows, which turns them into a false result, with the message already in the caller's
 * string.
 */
#include "png_snapshot.h"

#include <array>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <png.h>
#include <unistd.h>

namespace korvestan {

namespace {

// Lives in the caller's frame, outside the reach of the longjmp, so libpng's memory is freed after
// an error too. It also copes with only `png` having been created.
struct PngWriter {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngWriter() { png_destroy_write_struct(&png, &info); }
};

struct OpenFile {
    std::FILE* file = nullptr;
    ~OpenFile()
    {
        if (file) std::fclose(file);
    }
};

// Must not return, since libpng cannot go on after an error. The text is copied before the jump,
// because it may sit in a buffer of a frame that the jump discards.
void report_png_error(png_structp png, png_const_charp message)
{
    auto* error = static_cast<std::string*>(png_get_error_ptr(png));
    *error = message;
    png_longjmp(png, 1);
}

void ignore_png_warning(png_structp, png_const_charp) {}

std::FILE* open_for_writing(const std::string& path, SnapshotFile mode)
{
    // O_EXCL makes the test for an existing file and its creation one step, so no other process
    // can slip in between. O_TRUNC empties an old file at once, before anything new is written.
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (mode == SnapshotFile::keep_existing ? O_EXCL : O_TRUNC);
    const int fd = ::open(path.c_str(), flags, 0644);
    if (fd < 0) return nullptr;
    std::FILE* file = ::fdopen(fd, "wb");
    if (!file) ::close(fd);
    return file;
}

// libpng reports errors by longjmp, so this frame holds no objects with destructors.
bool write_rows(PngWriter& writer, std::FILE* file, const Screen& screen)
{
    // Has to come before the libpng calls below, as their errors jump back here with a value other
    // than 0.
    if (setjmp(png_jmpbuf(writer.png))) return false;
    png_init_io(writer.png, file);
    // Four bits a pixel are enough for 16 colours, so a row of 640 pixels takes 320 bytes before
    // compression.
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

}  // namespace

bool write_png_snapshot(const Screen& screen, const std::string& path, SnapshotFile mode, std::string& error)
{
    OpenFile out{open_for_writing(path, mode)};
    if (!out.file) {
        error = std::strerror(errno);
        return false;
    }
    PngWriter writer;
    writer.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, report_png_error, ignore_png_warning);
    if (writer.png) writer.info = png_create_info_struct(writer.png);
    if (!writer.png || !writer.info) {
        error = "out of memory";
        return false;
    }
    bool written = write_rows(writer, out.file, screen);
    // Taken out of `out` first, so that its destructor does not close the file a second time.
    std::FILE* file = out.file;
    out.file = nullptr;
    // Buffered data may reach the disk only now, so a full disk can show up here. An earlier
    // libpng message is kept rather than replaced.
    if (std::fclose(file) != 0 && written) {
        error = std::strerror(errno);
        written = false;
    }
    // A half-written picture is worth less than none.
    if (!written) ::unlink(path.c_str());
    return written;
}

// `next_number` belongs to the caller and moves past taken names, so a later call resumes there
// instead of searching from the start.
void save_screen_under_new_name(const Screen& screen, int& next_number)
{
    // The writer creates the file exclusively, so a name taken meanwhile by someone
    // else is passed over rather than written over.
    for (; next_number <= 99999; ++next_number) {
        char name[32];
        // Three digits are a minimum, not a limit: 7 gives korvestan-007.png and 1000 gives
        // korvestan-1000.png.
        std::snprintf(name, sizeof name, "korvestan-%03d.png", next_number);
        if (::access(name, F_OK) == 0) continue;
        std::string error;
        if (write_png_snapshot(screen, name, SnapshotFile::keep_existing, error)) {
            ++next_number;
            return;
        }
        // If the name exists now, it was taken after the first test, so the next one is tried.
        // Otherwise another name would hardly help, and the number stays for the next call.
        if (::access(name, F_OK) == 0) continue;
        std::fprintf(stderr, "korvestan: cannot save the screen as %s: %s\n", name, error.c_str());
        return;
    }
    std::fprintf(stderr, "korvestan: cannot save the screen: every snapshot name is taken\n");
}

}  // namespace korvestan
