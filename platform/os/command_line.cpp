// The program's command line, answered before the program starts: the program takes
// none, so every argument is the platform's own.
#include "os/command_line.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <unistd.h>
#include <utility>

#include "core/escaped_text.h"
#include "os/output_file.h"

#ifndef KORVESTAN_VERSION
#define KORVESTAN_VERSION "unknown"
#endif

namespace korvestan {

namespace {

constexpr const char* usage = R"(Usage: korvestan [-h | --help | --version]
       korvestan DRAWING
       korvestan --time-lapse DRAWING OUT.gif
       korvestan --thumbnail DRAWING OUT.png SIZE

KORVESTAN is a small keyboard drawing program: a pen that the arrow keys steer
one pixel at a time on a 640 x 480, 16-colour screen, leaving a continuous
trace.
It draws in a desktop window, in the terminal, or with no screen at all.

With no DRAWING, a session in a window or a terminal keeps its keys all the
same, in ~/.local/share/korvestan/drawings/ (under XDG_DATA_HOME when set),
named by the time it began, and says at its end where; one that drew nothing
leaves nothing. With one, say sketch.korvestan, the drawing is opened as it
was left (a missing name that ends in .korvestan is made) and every key is
added to it as it is taken, so the drawing goes on next time.
  --time-lapse DRAWING OUT.gif        the drawing being made, as an animated GIF
  --thumbnail DRAWING OUT.png SIZE    the drawing as a picture of at most SIZE
                                      pixels on its longer side
Both need no display and end with status 0 when the file is made.

Keys:
  arrow keys, or capital H, P, K, M
                           move the pen one pixel up, down, left, right
  1 to 7, 9                draw in colour 1 to 7, 9 (blue, green, cyan, red,
                           magenta, brown, light grey, light blue)
  8                        draw in yellow (colour 14)
  0                        draw in white (colour 15)
  *                        draw in the background colour: moving now erases
  any other key            draw the one pixel under the pen
  Esc                      close the screen and end the program
  Shift+arrow key          move the pen ten pixels, as ten arrow keys
  the pointer (mouse button or touch) held on the screen
                           steer the pen toward it, one pixel at a time
  Ctrl+Z                   undo the last key
  Ctrl+Y                   redo the key undone
  Ctrl+Shift+Z             as Ctrl+Y in the window, the page and kitty; other
                           terminals send it as Ctrl+Z, which undoes
  Alt+Enter                in a window, full screen on and off; in a terminal,
                           the whole screen or a closer view around the pen
  Ctrl+F11                 in a terminal, as Alt+Enter (every terminal passes
                           this one on)
  Ctrl+F5                  save the screen as a PNG file

Settings (environment variables):
  KORVESTAN_VIDEO=NAME     the display: window, terminal (or kitty, sixel,
                           cells) or offscreen (keys from standard input, for
                           scripts)
  KORVESTAN_SNAPSHOT=FILE  write the screen to FILE as a PNG when it closes
  KORVESTAN_RECORD=FILE    add every key taken to FILE, to replay it offscreen

Examples to watch or to copy and go on with, in the data folder's examples/:
  house, spiral, face, word and landscape.korvestan

Ctrl+F5 saves korvestan-NNN.png in the current folder, under the next free
number (one freed while the program runs is not used again); where that folder
cannot take it, in your pictures folder (XDG_PICTURES_DIR, else ~/Pictures).
The data files EGAVGA.BGI and TRIP.CHR are read from the current folder, the
program's folder, then the installed data folder. The program always ends with
status 1. More in 'man korvestan'.
)";

// An argument as text that is safe on a terminal: it may hold escape codes, 8-bit
// ones too. The one escaper, as for every name the program prints.
std::string printable(const char* argument) { return escaped_text(argument); }

bool write_text(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// A thumbnail's size: a whole number of pixels, at least 1. Any larger than the
// screen gives the screen's size, so a huge one is held at a bound rather than refused.
bool read_size(const char* text, int& size)
{
    if (!*text) return false;
    constexpr long bound = 1'000'000;
    long value = 0;
    for (const char* c = text; *c; ++c) {
        if (*c < '0' || *c > '9') return false;
        value = std::min(bound, value * 10 + (*c - '0'));
    }
    if (value < 1) return false;
    size = static_cast<int>(value);
    return true;
}

CommandLineAnswer refusal(const std::string& why)
{
    CommandLineAnswer answer;
    answer.run_program = false;
    answer.status = 2;
    answer.to_error = "korvestan: " + why + "; try 'korvestan --help'\n";
    return answer;
}

}  // namespace

CommandLineAnswer answer_command_line(int argc, const char* const* argv)
{
    CommandLineAnswer answer;
    if (argc < 2 || !argv || !argv[1]) return answer;
    const std::string first = argv[1];
    auto is_option = [](const char* argument) { return argument[0] == '-' && argument[1] != '\0'; };
    if (first == "--time-lapse" || first == "--thumbnail") {
        const bool thumbnail = first == "--thumbnail";
        const int wanted = thumbnail ? 5 : 4;
        if (argc != wanted)
            return refusal(first + (thumbnail ? " takes a drawing, a PNG file and a size" : " takes a drawing and a GIF file"));
        if (thumbnail && !read_size(argv[4], answer.size))
            return refusal("the size '" + printable(argv[4]) + "' is not a number of pixels");
        if (!argv[2][0]) return refusal("the drawing's name is empty");
        if (!argv[3][0]) return refusal(std::string("the name of the ") + (thumbnail ? "PNG" : "GIF") + " file is empty");
        answer.use = thumbnail ? DrawingUse::thumbnail : DrawingUse::time_lapse;
        answer.drawing = argv[2];
        answer.output = argv[3];
        return answer;
    }
    // "--" lets a drawing's name begin with a dash.
    if (argc == 3 && first == "--" && argv[2][0]) {
        answer.use = DrawingUse::draw;
        answer.drawing = argv[2];
        return answer;
    }
    if (argc == 2 && !is_option(argv[1]) && argv[1][0]) {
        answer.use = DrawingUse::draw;
        answer.drawing = argv[1];
        return answer;
    }
    answer.run_program = false;
    // Only one argument is ever understood; more after it are a mistake too.
    if (argc == 2 && (first == "--help" || first == "-h")) {
        answer.to_output = usage;
    } else if (argc == 2 && first == "--version") {
        answer.to_output = std::string("korvestan ") + KORVESTAN_VERSION + "\n";
    } else {
        const bool known = first == "--help" || first == "-h" || first == "--version" || !is_option(argv[1]);
        const char* unknown = known && argc > 2 ? argv[2] : argv[1];
        return refusal("unknown argument '" + printable(unknown) + "'");
    }
    return answer;
}

bool take_drawing(const CommandLineAnswer& answer, std::string& error)
{
    DrawingRequest& request = drawing_request();
    DrawingOpen opened =
        answer.use == DrawingUse::draw ? open_drawing_to_draw(answer.drawing) : read_drawing_file(answer.drawing);
    if (!opened.ok) {
        error = opened.error + "\n";
        return false;
    }
    guard_from_outputs(opened.file.device, opened.file.inode, answer.drawing);
    request.use = answer.use;
    request.path = answer.drawing;
    request.file = opened.file;
    request.output = answer.output;
    request.size = answer.size;
    return true;
}

bool outputs_may_be_written(const CommandLineAnswer& answer, std::string& error)
{
    struct Output {
        std::string what;
        const char* path;
    };
    const Output outputs[] = {
        {answer.use == DrawingUse::thumbnail ? "the thumbnail" : "the time-lapse", answer.output.c_str()},
        {"the snapshot", std::getenv("KORVESTAN_SNAPSHOT")},
        {"the key journal", std::getenv("KORVESTAN_RECORD")},
    };
    for (const Output& output : outputs) {
        if (!output.path || !*output.path) continue;
        const std::string why = why_output_is_refused(output.path);
        if (why.empty()) continue;
        error = "korvestan: cannot write " + output.what + " " + escaped_text(output.path) + ": " + why + "\n";
        return false;
    }
    return true;
}

void give_back_drawing()
{
    DrawingRequest& request = drawing_request();
    if (request.file.made) ::unlink(request.path.c_str());
    if (request.file.fd >= 0) ::close(request.file.fd);
    request = DrawingRequest();
}

}  // namespace korvestan

// After the standard descriptors are filled (process_start.cpp, priority 101) and
// before any of the program's own code. glibc hands constructors the program's
// arguments as it hands them to main. Linked only into the program itself, by an
// --undefined of this name: the tests and benchmarks on the library take arguments
// of their own.
extern "C" __attribute__((constructor(102))) void korvestan_answer_command_line(int argc, char** argv, char**)
{
    const korvestan::CommandLineAnswer answer = korvestan::answer_command_line(argc, argv);
    if (answer.run_program) {
        std::string refused;
        // A file that is not a drawing, or an output that would go over a drawing, is
        // refused before anything is drawn.
        const bool taken = answer.use == korvestan::DrawingUse::none || korvestan::take_drawing(answer, refused);
        if (taken && korvestan::outputs_may_be_written(answer, refused)) return;
        korvestan::give_back_drawing();
        korvestan::write_text(STDERR_FILENO, refused);
        const korvestan::DrawingRefusalTeller tell = korvestan::drawing_refusal_teller();
        if (answer.use == korvestan::DrawingUse::draw && tell) tell(refused);
        std::_Exit(2);
    }
    bool written = korvestan::write_text(STDOUT_FILENO, answer.to_output);
    written = korvestan::write_text(STDERR_FILENO, answer.to_error) && written;
    // Help that could not be printed (a closed pipe, a full disk) is no success.
    std::_Exit(written || answer.status != 0 ? answer.status : 1);
}
