// Turns one of the drawn icons into C++ source, so that the window carries its own
// icon without reading any file at run time.
//   make_icon_source ICON.png OUT.cpp
// OUT.cpp defines korvestan_window_icon_size (its width and height) and
// korvestan_window_icon_rgba (4 bytes a pixel, rows top to bottom).
#include <png.h>

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s ICON.png OUT.cpp\n", argv[0]);
        return 2;
    }
    png_image reader{};
    reader.version = PNG_IMAGE_VERSION;
    std::vector<unsigned char> rgba;
    if (png_image_begin_read_from_file(&reader, argv[1])) {
        reader.format = PNG_FORMAT_RGBA;
        rgba.resize(PNG_IMAGE_SIZE(reader));
        if (!png_image_finish_read(&reader, nullptr, rgba.data(), 0, nullptr)) rgba.clear();
    }
    if (rgba.empty() || reader.width != reader.height) {
        std::fprintf(stderr, "make_icon_source: %s is no square icon\n", argv[1]);
        return 1;
    }
    std::string text = "// Made by make_icon_source from " + std::string(argv[1]) +
                       "; do not edit.\nextern const int korvestan_window_icon_size;\n"
                       "extern const unsigned char korvestan_window_icon_rgba[];\n"
                       "const int korvestan_window_icon_size = " +
                       std::to_string(reader.width) + ";\nconst unsigned char korvestan_window_icon_rgba[] = {";
    for (std::size_t i = 0; i < rgba.size(); ++i) {
        if (i % 16 == 0) text += "\n   ";
        text += " " + std::to_string(rgba[i]) + ",";
    }
    text += "\n};\n";
    // Written whole beside the target and renamed, so a failed run leaves no half file.
    const std::string partial = std::string(argv[2]) + ".partial";
    std::FILE* out = std::fopen(partial.c_str(), "wb");
    const bool written = out && std::fwrite(text.data(), 1, text.size(), out) == text.size();
    const bool closed = out && std::fclose(out) == 0;
    if (!written || !closed || std::rename(partial.c_str(), argv[2]) != 0) {
        std::fprintf(stderr, "make_icon_source: cannot write %s\n", argv[2]);
        std::remove(partial.c_str());
        return 1;
    }
    return 0;
}
