// make_driver_file OUTPUT.BGI: writes the driver file for the emulated adapter.
#include <cstdio>
#include <fstream>
#include <string>

#include "core/driver_file.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_driver_file OUTPUT.BGI\n");
        return 1;
    }
    const std::string output_path = argv[1];
    const auto bytes = korvestan::write_driver_file(korvestan::vga_driver_info());
    // Binary mode keeps platforms that translate line endings from altering bytes that look like
    // newlines.
    std::ofstream output(output_path, std::ios::binary | std::ios::trunc);
    output.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    output.close();
    // The stream remembers earlier failures, so one test after closing covers the open, the write
    // and the final flush.
    if (!output) {
        std::fprintf(stderr, "make_driver_file: cannot write %s\n", output_path.c_str());
        return 1;
    }
    return 0;
}
