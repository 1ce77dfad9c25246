/*
 * Reads a whole file into memory through zlib, which passes data without a gzip header through
 * unchanged. The loop ends at the end of the file, on a read error or past the size limit, and the
 * checks after it tell these apart.
 */
#include "gzip_file.h"

#include <zlib.h>

namespace korvestan {

std::optional<std::vector<std::uint8_t>> read_gzip_file(const std::string& path, std::string& error)
{
    // Font files are small; anything far larger is not the file we mean.
    constexpr std::size_t max_size = 16 * 1024 * 1024;
    gzFile file = gzopen(path.c_str(), "rb");
    if (!file) {
        error = "cannot open " + path;
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[16384];
    int got = 0;
    while ((got = gzread(file, chunk, sizeof chunk)) > 0 && bytes.size() <= max_size)
        bytes.insert(bytes.end(), chunk, chunk + got);
    int code = Z_OK;
    // Copied before gzclose, which releases the text that gzerror points to.
    const std::string message = got < 0 ? gzerror(file, &code) : "";
    gzclose(file);
    if (got < 0) {
        error = "cannot read " + path + ": " + message;
        return std::nullopt;
    }
    if (bytes.size() > max_size) {
        error = path + " unpacks to more than " + std::to_string(max_size) + " bytes";
        return std::nullopt;
    }
    return bytes;
}

}  // namespace korvestan
