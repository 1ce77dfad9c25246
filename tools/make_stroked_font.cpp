// make_stroked_font INPUT.jhf OUTPUT.CHR: converts a Hershey font into the stroked font file.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "hershey.h"
#include "core/stroked_font.h"

namespace {

// Returns the exit status 1, so main can report a failure and leave in one statement.
int fail(const std::string& message)
{
    std::fprintf(stderr, "make_stroked_font: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) return fail("usage: make_stroked_font INPUT.jhf OUTPUT.CHR");
    const std::string input_path = argv[1];
    const std::string output_path = argv[2];

    // Binary mode hands the bytes to the parser as they are in the file, with no line end
    // translation.
    std::ifstream input(input_path, std::ios::binary);
    if (!input) return fail("cannot open " + input_path);
    const std::string text{std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>()};
    if (input.bad()) return fail("cannot read " + input_path);

    std::string error;
    auto glyphs = korvestan::parse_jhf(text, error);
    if (!glyphs) return fail(input_path + ": " + error);
    auto font = korvestan::stroked_font_from_hershey(*glyphs, korvestan::HersheyLayout{}, error);
    if (!font) return fail(input_path + ": " + error);

    const auto bytes = korvestan::write_stroked_font(*font);
    // The library will read this file back; refuse to write one that it would reject.
    if (korvestan::read_stroked_font(bytes) != font) return fail("the converted font does not survive its file format");

    // Opening truncates an existing file, so this comes only after parsing, conversion and the
    // read-back comparison have passed; bad input leaves an earlier output as it was.
    std::ofstream output(output_path, std::ios::binary | std::ios::trunc);
    output.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes what is still buffered, and a failure there sets the stream's state. The
    // test has to follow it, or a full disk could go unnoticed.
    output.close();
    if (!output) return fail("cannot write " + output_path);
    return 0;
}
