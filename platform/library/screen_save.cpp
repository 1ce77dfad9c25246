#include "library/screen_save.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "core/escaped_text.h"
#include "library/png_snapshot.h"
#include "os/file_bytes.h"
#include "os/user_folders.h"

namespace korvestan {

namespace {

std::string pictures_folder()
{
    const std::string home = home_folder();
    const std::string config = base_directory("XDG_CONFIG_HOME", ".config");
    std::string user_dirs;
    if (!config.empty()) {
        const FileBytes file = read_file_bytes(config + "/user-dirs.dirs", 64 * 1024);
        if (file.status == FileRead::ok) user_dirs.assign(file.bytes.begin(), file.bytes.end());
    }
    return pictures_folder_from(user_dirs, home);
}

// Paths in the home folder as people write them.
std::string as_shown(const std::string& path)
{
    const std::string home = home_folder();
    if (home.size() > 1 && path.compare(0, home.size() + 1, home + "/") == 0) return "~" + path.substr(home.size());
    return path;
}

// The device shows its text in its own safe way; standard error may be a terminal,
// which must show the folders' names rather than act on escape codes in them.
std::string not_saved(const std::string& why)
{
    std::fprintf(stderr, "korvestan: cannot save the screen: %s\n", escaped_text(why).c_str());
    return "not saved: " + why;
}

}  // namespace

std::string pictures_folder_from(std::string_view user_dirs, const std::string& home)
{
    std::string found;
    while (!user_dirs.empty()) {
        const std::size_t end = user_dirs.find('\n');
        std::string_view line = user_dirs.substr(0, end);
        user_dirs.remove_prefix(end == std::string_view::npos ? user_dirs.size() : end + 1);
        line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
        constexpr std::string_view key = "XDG_PICTURES_DIR=";
        if (line.substr(0, key.size()) != key) continue;
        line.remove_prefix(key.size());
        // A shell word: quotes dropped, a backslash keeps the character after it.
        std::string value;
        bool quoted = false;
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (line[i] == '"') {
                quoted = !quoted;
                continue;
            }
            if (line[i] == '\\' && i + 1 < line.size()) ++i;
            else if (!quoted && (line[i] == ' ' || line[i] == '\t' || line[i] == '#')) break;
            value += line[i];
        }
        if (value.compare(0, 5, "$HOME") == 0 && (value.size() == 5 || value[5] == '/')) {
            if (home.empty()) continue;
            value = home + value.substr(5);
        }
        if (value.empty() || value.front() != '/') continue;  // only these two forms mean anything
        while (value.size() > 1 && value.back() == '/') value.pop_back();
        found = value;
    }
    if (!found.empty()) return found;
    return home.empty() ? "" : home + "/Pictures";
}

std::string save_screen_for_user(const Screen& screen)
{
    // Each folder has its own run of numbers, each passing over the names taken there.
    static int next_here = 1, next_in_pictures = 1;
    // Whatever keeps the picture from the current folder (no write permission, a full
    // disk, a folder deleted meanwhile), the pictures folder may still take it.
    const NumberedSave here = save_screen_under_new_name(screen, "", next_here);
    if (here.saved) return "saved " + here.path;
    const std::string folder = pictures_folder();
    if (folder.empty()) return not_saved(here.error + "; and there is no home folder");
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return not_saved(here.error + "; nor could " + folder + " be made: " + error.message());
    const NumberedSave save = save_screen_under_new_name(screen, folder, next_in_pictures);
    if (!save.saved) return not_saved(here.error + "; nor " + save.error);
    return "saved " + as_shown(save.path) + " (the current folder cannot be written)";
}

}  // namespace korvestan
