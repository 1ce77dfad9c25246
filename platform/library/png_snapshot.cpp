#include "library/png_snapshot.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <new>
#include <vector>

#include "devices/png_encoding.h"
#include "os/output_file.h"

namespace korvestan {

namespace {

// Short enough to need no memory of its own.
constexpr const char* not_enough_memory = "out of memory";

// The whole picture in memory first: the file is then written in one piece, and a
// failure to encode never touches the file at all.
bool encode_png(const Screen& screen, std::vector<std::uint8_t>& bytes, std::string& error)
{
    IndexedPicture picture{Screen::width, Screen::height, screen.palette, 16, {}};
    picture.fill_row = [&screen](int y, std::span<std::uint8_t> row) {
        std::copy_n(screen.row(y), Screen::width, row.begin());
    };
    // Short of memory the picture is not saved, and the drawing goes on.
    try {
        return encode_png(picture, bytes, error);
    } catch (const std::bad_alloc&) {
        bytes = {};
        error = not_enough_memory;
        return false;
    }
}

WriteOutcome write_png(const Screen& screen, const std::string& path, ExistingFile existing, std::string& error)
{
    std::vector<std::uint8_t> bytes;
    if (!encode_png(screen, bytes, error)) return WriteOutcome::failed;
    try {
        return write_file_safely(path, bytes, existing, error);
    } catch (const std::bad_alloc&) {
        error = not_enough_memory;
        return WriteOutcome::failed;
    }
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

NumberedSave save_screen_under_new_name(const Screen& screen, const std::string& folder, int& next_number)
{
    NumberedSave save;
    // Encoded once, however many names are found taken.
    std::vector<std::uint8_t> bytes;
    if (!encode_png(screen, bytes, save.error)) return save;
    // Each name is taken exclusively, so a name that someone else takes meanwhile is
    // passed over rather than written over.
    try {
        for (; next_number <= 99999; ++next_number) {
            char name[32];
            std::snprintf(name, sizeof name, "korvestan-%03d.png", next_number);
            save.path = folder.empty() ? name : folder + "/" + name;
            switch (write_file_safely(save.path, bytes, ExistingFile::keep, save.error)) {
            case WriteOutcome::name_taken: continue;
            case WriteOutcome::written: ++next_number; save.saved = true; return save;
            case WriteOutcome::failed: save.error = save.path + ": " + save.error; return save;
            }
        }
        save.error = "every picture name is taken";
    } catch (const std::bad_alloc&) {
        save.error = not_enough_memory;
    }
    return save;
}

}  // namespace korvestan
