#include "library/png_snapshot.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "devices/png_encoding.h"
#include "os/output_file.h"

namespace korvestan {

namespace {

// The whole picture in memory first: the file is then written in one piece, and a
// failure to encode never touches the file at all.
bool encode_png(const Screen& screen, std::vector<std::uint8_t>& bytes, std::string& error)
{
    IndexedPicture picture{Screen::width, Screen::height, screen.palette, 16, {}};
    picture.fill_row = [&screen](int y, std::span<std::uint8_t> row) {
        std::copy_n(screen.row(y), Screen::width, row.begin());
    };
    return encode_png(picture, bytes, error);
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

std::string save_screen_under_new_name(const Screen& screen, int& next_number)
{
    // Encoded once, however many names are found taken.
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (!encode_png(screen, bytes, error)) {
        std::fprintf(stderr, "korvestan: cannot save the screen: %s\n", error.c_str());
        return "cannot save the screen: " + error;
    }
    // Each name is taken exclusively, so a name that someone else takes meanwhile is
    // passed over rather than written over.
    for (; next_number <= 99999; ++next_number) {
        char name[32];
        std::snprintf(name, sizeof name, "korvestan-%03d.png", next_number);
        switch (write_file_safely(name, bytes, ExistingFile::keep, error)) {
        case WriteOutcome::name_taken: continue;
        case WriteOutcome::written: ++next_number; return std::string("saved ") + name;
        case WriteOutcome::failed:
            std::fprintf(stderr, "korvestan: cannot save the screen as %s: %s\n", name, error.c_str());
            return std::string("cannot save the screen as ") + name + ": " + error;
        }
    }
    std::fprintf(stderr, "korvestan: cannot save the screen: every snapshot name is taken\n");
    return "cannot save the screen: every snapshot name is taken";
}

}  // namespace korvestan
