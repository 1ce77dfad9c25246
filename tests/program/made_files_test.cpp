// The files that --time-lapse and --thumbnail make: a drawing that cannot be read,
// or an output that cannot be written, fails with a clear message and costs the user
// nothing they had.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/drawing_format.h"
#include "child_process.h"
#include "run_program.h"

using namespace korvestan;
using namespace korvestan::testing;

namespace {

namespace fs = std::filesystem;

// `as_nobody`: run as user nobody, for whom a folder of root's is not writable.
ProgramRun make_file(const std::string& command, const std::string& drawing, const std::string& output,
                     bool as_nobody = false)
{
    ProgramSetup setup;
    // With `as_nobody` the program started is setpriv, so its own options, the "--" that ends them
    // and the path of the built program must stand before the command and its files, which are
    // appended the same way in both cases.
    if (as_nobody) setup.arguments = {"--reuid=65534", "--regid=65534", "--clear-groups", "--", built_program_path()};
    setup.arguments.insert(setup.arguments.end(), {command, drawing, output});
    // --thumbnail needs a size in pixels as its last argument; --time-lapse takes just the two
    // files.
    if (command == "--thumbnail") setup.arguments.push_back("128");
    setup.environment = {{"KORVESTAN_VIDEO", "offscreen"}};
    return as_nobody ? run_program_at("setpriv", "", setup) : run_program("", setup);
}

std::vector<std::string> names_in(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    // A directory iterator gives names in no fixed order, so they are sorted to let two listings
    // be compared with ==. The listing does not go down into subfolders.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(MadeFiles, ADrawingThatCannotBeReadIsRefusedAndNothingIsWritten)
{
    const std::string folder = make_scratch_folder("made-files-refused");
    using namespace std::string_literals;
    // The s suffix keeps the zero bytes: all 16 bytes reach the file, where a plain char pointer
    // would stop after the first 8.
    const std::string png_bytes = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR"s;
    std::ofstream(folder + "/picture.korvestan", std::ios::binary) << png_bytes;
    std::ofstream(folder + "/newer.korvestan", std::ios::binary) << "KORVESTAN drawing 2\nMMMM";
    // The word after "drawing" decides the message: 2 is a version, so that file is called newer,
    // while "one" is no number, so this one is no drawing at all.
    std::ofstream(folder + "/text.korvestan", std::ios::binary) << "KORVESTAN drawing one\n";
    fs::create_directory(folder + "/folder.korvestan");
    const struct {
        const char* drawing;
        const char* said;
    } cases[] = {
        {"picture.korvestan", "is not a KORVESTAN drawing"},
        {"text.korvestan", "is not a KORVESTAN drawing"},
        {"newer.korvestan", "newer format (version 2)"},
        {"folder.korvestan", "folder.korvestan"},
        {"missing.korvestan", "No such file or directory"},
    };
    for (const std::string command : {"--time-lapse", "--thumbnail"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(command + " " + c.drawing);
            // One output new, one already there: neither is touched.
            for (const std::string& output : {folder + "/new.out", folder + "/kept.out"}) {
                // Written anew before each run, also when new.out is the output. The listing taken
                // next therefore holds kept.out but not new.out, and a half-made output or a
                // temporary file left behind would show as a difference.
                std::ofstream(folder + "/kept.out", std::ios::binary) << "what was there";
                const std::vector<std::string> before = names_in(folder);
                const ProgramRun run = make_file(command, folder + "/" + c.drawing, output);
                // Status 2 stands for a drawing that is refused; the tests below expect 1 when the
                // drawing is good and the output fails.
                EXPECT_EQ(run.exit_status, 2);
                EXPECT_NE(run.standard_error.find(c.said), std::string::npos) << run.standard_error;
                EXPECT_EQ(run.standard_output, "");
                EXPECT_EQ(names_in(folder), before);
                EXPECT_EQ(read_whole_file(folder + "/kept.out"), "what was there");
            }
        }
    }
}

TEST(MadeFiles, AnOutputThatCannotBeWrittenFailsAndLeavesWhatWasThere)
{
    const std::string folder = make_scratch_folder("made-files-output");
    const std::string drawing = folder + "/x.korvestan";
    std::ofstream(drawing, std::ios::binary) << drawing_header << "4MMMM";
    fs::create_directory(folder + "/a folder");
    std::ofstream(folder + "/a folder/inside", std::ios::binary) << "kept";
    const struct {
        const char* name;
        std::string output;
        std::string said;
    } cases[] = {
        {"a folder that does not exist", folder + "/missing/out", "/missing/out: No such file or directory"},
        {"a folder as the output", folder + "/a folder", "a folder: Is a directory"},
    };
    for (const std::string command : {"--time-lapse", "--thumbnail"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(command + " " + c.name);
            const std::vector<std::string> before = names_in(folder);
            const ProgramRun run = make_file(command, drawing, c.output);
            EXPECT_EQ(run.exit_status, 1);
            EXPECT_NE(run.standard_error.find("korvestan: cannot write "), std::string::npos) << run.standard_error;
            EXPECT_NE(run.standard_error.find(c.said), std::string::npos) << run.standard_error;
            EXPECT_EQ(names_in(folder), before);
            // The listing of the outer folder does not show what is inside "a folder", so its one
            // file and its names are checked separately.
            EXPECT_EQ(read_whole_file(folder + "/a folder/inside"), "kept");
            EXPECT_EQ(names_in(folder + "/a folder"), std::vector<std::string>{"inside"});
        }
    }
}

TEST(MadeFiles, AFolderThatCannotBeWrittenKeepsTheOldFile)
{
    const std::string folder = make_scratch_folder("made-files-read-only");
    const std::string drawing = folder + "/x.korvestan";
    std::ofstream(drawing, std::ios::binary) << drawing_header << "4MMMM";
    const std::string locked = folder + "/locked";
    fs::create_directory(locked);
    // Written while the folder still lets a file be made. Mode 0555 then leaves reading and
    // searching, so the checks below still work, but no name can be added, replaced or removed.
    // Under a usual umask the owner could still write into old.out itself, so for a user other
    // than root the refusal expected below comes from the folder.
    std::ofstream(locked + "/old.out", std::ios::binary) << "the old picture";
    ::chmod(locked.c_str(), 0555);
    // Root writes into any folder: the program then runs as nobody, who reads the
    // drawing whatever the umask.
    const bool as_nobody = ::geteuid() == 0;
    ::chmod(folder.c_str(), 0755);
    ::chmod(drawing.c_str(), 0644);
    // Another user is stopped by the folder's mode and needs no setpriv. The skip leaves the test
    // at once and does not reach the chmod at its end, so the mode is put back here first.
    if (as_nobody && !have_program("setpriv")) {
        ::chmod(locked.c_str(), 0755);
        GTEST_SKIP() << "root writes into any folder, and setpriv is missing to run the program as nobody";
    }
    for (const std::string command : {"--time-lapse", "--thumbnail"}) {
        SCOPED_TRACE(command);
        const ProgramRun run = make_file(command, drawing, locked + "/old.out", as_nobody);
        // These checks are EXPECTs, which do not leave the test, so the folder gets its write
        // permission back even when one fails.
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_NE(run.standard_error.find("old.out: Permission denied"), std::string::npos) << run.standard_error;
        EXPECT_EQ(read_whole_file(locked + "/old.out"), "the old picture");
        EXPECT_EQ(names_in(locked), std::vector<std::string>{"old.out"});
    }
    ::chmod(locked.c_str(), 0755);
}

}  // namespace
