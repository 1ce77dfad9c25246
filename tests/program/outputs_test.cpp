// Where the program's outputs go (the thumbnail, the time-lapse, the snapshot, the key
// journal): never over or into the drawing itself or one open in another program,
// whatever name leads there; and through a descriptor that a path names, after what
// was written to it before and before what is written after.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "file_waits.h"
#include "core/drawing_format.h"
#include "key_pipe.h"
#include "png_image.h"
#include "run_program.h"

using namespace korvestan;
using namespace korvestan::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

enum class Output { thumbnail, time_lapse, snapshot, journal };
constexpr Output outputs[] = {Output::thumbnail, Output::time_lapse, Output::snapshot, Output::journal};

const char* named(Output output)
{
    switch (output) {
    case Output::thumbnail: return "the thumbnail";
    case Output::time_lapse: return "the time-lapse";
    case Output::snapshot: return "the snapshot";
    case Output::journal: return "the key journal";
    }
    return "";
}

// The program asked to write `output` to `target`, with `drawing` to draw on or to
// make the picture of; `keys` typed.
ProgramSetup writing(Output output, const std::string& drawing, const std::string& target)
{
    ProgramSetup setup;
    setup.environment = {{"KORVESTAN_VIDEO", "offscreen"}};
    setup.unset = {"KORVESTAN_SNAPSHOT", "KORVESTAN_RECORD"};
    setup.timeout = 60s;
    switch (output) {
    case Output::thumbnail: setup.arguments = {"--thumbnail", drawing, target, "64"}; break;
    case Output::time_lapse: setup.arguments = {"--time-lapse", drawing, target}; break;
    case Output::snapshot:
        setup.arguments = {drawing};
        setup.environment.emplace_back("KORVESTAN_SNAPSHOT", target);
        break;
    case Output::journal:
        setup.arguments = {drawing};
        setup.environment.emplace_back("KORVESTAN_RECORD", target);
        break;
    }
    return setup;
}

}  // namespace

// Status 2 before anything is drawn, a message that names both, and both drawings
// byte for byte as they were.
TEST(Outputs, NoneGoesOverTheDrawingOrADrawingOpenElsewhere)
{
    const std::string folder = make_scratch_folder("outputs-over-drawings");
    const std::string drawing = folder + "/d.korvestan";
    const std::string kept = std::string(drawing_header) + "MMMM3PP\x1b";
    std::ofstream(drawing, std::ios::binary) << kept;
    fs::create_symlink("d.korvestan", folder + "/link.png");
    fs::create_hard_link(drawing, folder + "/hard.png");
    // Another program draws on e.korvestan meanwhile.
    const std::string other = folder + "/e.korvestan";
    KeyPipe keys(folder + "/keys");
    ChildSetup other_setup;
    other_setup.command = {built_program_path(), other};
    other_setup.environment = {{"KORVESTAN_VIDEO", "offscreen"}};
    other_setup.unset = {"KORVESTAN_SNAPSHOT", "KORVESTAN_RECORD"};
    other_setup.input_file = keys.path();
    ChildProcess other_program(other_setup);
    ASSERT_TRUE(keys.send("KK"));
    ASSERT_TRUE(grows_to(other, drawing_header.size() + 2));

    const std::string itself = ": it is the drawing " + drawing + " itself, which an output never replaces\n";
    const std::string open_elsewhere = ": it is a drawing open in another program, which an output never replaces\n";
    const struct {
        const char* name;
        std::string target;
        std::string told;  // after "cannot write OUTPUT TARGET"
    } targets[] = {
        {"the drawing", drawing, itself},
        {"a symbolic link to it", folder + "/link.png", itself},
        {"a hard link to it", folder + "/hard.png", itself},
        {"a drawing open in another program", other, open_elsewhere},
    };
    for (const Output output : outputs) {
        for (const auto& t : targets) {
            SCOPED_TRACE(std::string(named(output)) + " to " + t.name);
            const ProgramRun run = run_program("MM", writing(output, drawing, t.target));
            EXPECT_EQ(run.exit_status, 2);
            EXPECT_EQ(run.standard_error, "korvestan: cannot write " + std::string(named(output)) + " " + t.target + t.told);
            EXPECT_EQ(read_whole_file(drawing), kept);
            EXPECT_EQ(read_whole_file(other), std::string(drawing_header) + "KK");
            EXPECT_TRUE(fs::is_symlink(folder + "/link.png"));
        }
    }
    keys.close();
    EXPECT_EQ(other_program.wait(60s), 1);
    EXPECT_EQ(read_whole_file(other), std::string(drawing_header) + "KK\x1b");
    fs::remove_all(folder);
}

// An output named by a descriptor (standard output redirected to a file, here) lands
// between what the shell wrote before and after, whether the file was opened to write
// or to append.
TEST(Outputs, ThroughADescriptorTheyGoAfterWhatIsThere)
{
    const std::string folder = make_scratch_folder("outputs-through-descriptors");
    const std::string drawing = folder + "/d.korvestan";
    std::ofstream(drawing, std::ios::binary) << drawing_header << "MMMM3PP";
    fs::create_symlink("/dev/stdout", folder + "/out");
    const std::string log = folder + "/log";
    // Each ends with the program's own status.
    const char* redirections[] = {
        R"({ printf 'before '; "$0" "$@"; s=$?; printf ' after'; } > "$LOG"; exit $s)",
        R"(printf 'before ' > "$LOG"; "$0" "$@" >> "$LOG"; s=$?; printf ' after' >> "$LOG"; exit $s)",
    };
    for (const std::string path : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1", "out"}) {
        for (const Output output : outputs) {
            for (const char* redirection : redirections) {
                SCOPED_TRACE(std::string(named(output)) + " to " + path + " with " + redirection);
                fs::remove(log);
                ProgramSetup setup = writing(output, drawing, path);
                // The journal with no drawing, so that it holds the keys typed alone.
                if (output == Output::journal) setup.arguments.clear();
                setup.arguments.insert(setup.arguments.begin(), {"-c", redirection, built_program_path()});
                setup.environment.emplace_back("LOG", log);
                setup.working_folder = folder;
                const ProgramRun run = run_program_at("sh", "MM", setup);
                const bool made = output == Output::thumbnail || output == Output::time_lapse;
                EXPECT_EQ(run.exit_status, made ? 0 : 1) << run.standard_error;
                EXPECT_EQ(run.standard_error, "");
                const std::string written = read_whole_file(log);
                ASSERT_GE(written.size(), 13u) << written;
                EXPECT_EQ(written.substr(0, 7), "before ");
                EXPECT_EQ(written.substr(written.size() - 6), " after");
                const std::string middle = written.substr(7, written.size() - 13);
                if (output == Output::journal) {
                    EXPECT_EQ(middle, "MM\x1b");
                } else if (output == Output::time_lapse) {
                    EXPECT_EQ(middle.substr(0, 6), "GIF89a");
                } else {
                    std::ofstream(folder + "/middle.png", std::ios::binary) << middle;
                    EXPECT_TRUE(read_png(folder + "/middle.png")) << "a whole PNG";
                }
            }
        }
    }
    EXPECT_EQ(fs::read_symlink(folder + "/out"), "/dev/stdout");
    fs::remove_all(folder);
}
