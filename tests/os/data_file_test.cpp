// The data files as the program finds them: anything but a regular file in their place
// is turned away at once with its code, and the reason goes to standard error while
// standard output keeps the library's own text. Also: descriptors 0, 1 and 2 closed
// at start.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "child_process.h"
#include "run_program.h"

using namespace korvestan::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

const std::string halt = "\nPress any key to halt:";

void copy_built(const char* name, const std::string& folder)
{
    fs::copy_file(build_folder() + "/" + name, folder + "/" + name);
}

// What is put in a data file's place.
using Obstacle = std::function<void(const std::string& path)>;
const Obstacle fifo = [](const std::string& path) { ::mkfifo(path.c_str(), 0600); };
const Obstacle device = [](const std::string& path) { fs::create_symlink("/dev/zero", path); };
const Obstacle folder = [](const std::string& path) { fs::create_directory(path); };
const Obstacle unreadable = [](const std::string& path) {
    std::ofstream(path) << "x";
    fs::permissions(path, fs::perms::none);
};

bool root() { return ::geteuid() == 0; }

}  // namespace

TEST(DataFiles, AnythingButARegularFileIsTurnedAwayAtOnce)
{
    const struct {
        const char* what;
        const char* name;  // the file replaced; the other one is installed
        Obstacle obstacle;
        std::string standard_output;
        std::string told;  // on standard error
    } cases[] = {
        {"FIFO driver", "EGAVGA.BGI", fifo, "Graphics error: Graphics I/O error" + halt,
         "korvestan: EGAVGA.BGI: is not a regular file\n"},
        {"device driver", "EGAVGA.BGI", device, "Graphics error: Graphics I/O error" + halt,
         "korvestan: EGAVGA.BGI: is not a regular file\n"},
        {"folder driver", "EGAVGA.BGI", folder, "Graphics error: Graphics I/O error" + halt,
         "korvestan: EGAVGA.BGI: is not a regular file\n"},
        {"unreadable driver", "EGAVGA.BGI", unreadable, "Graphics error: Graphics I/O error" + halt,
         "korvestan: EGAVGA.BGI: Permission denied\n"},
        // A font that cannot be used leaves the 8 x 8 font, and the program goes on.
        {"FIFO font", "TRIP.CHR", fifo, "", "korvestan: TRIP.CHR: is not a regular file\n"},
        {"device font", "TRIP.CHR", device, "", "korvestan: TRIP.CHR: is not a regular file\n"},
        {"unreadable font", "TRIP.CHR", unreadable, "", "korvestan: TRIP.CHR: Permission denied\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const bool needs_permissions = std::string(c.what).find("unreadable") != std::string::npos;
        if (needs_permissions && root()) continue;  // root reads any file
        const std::string folder_path = make_scratch_folder("data-files");
        for (const char* name : {"EGAVGA.BGI", "TRIP.CHR"})
            if (std::string(name) != c.name) copy_built(name, folder_path);
        c.obstacle(folder_path + "/" + c.name);
        ProgramSetup setup;
        setup.working_folder = folder_path;
        setup.environment = {{"KORVESTAN_VIDEO", "offscreen"}};
        setup.unset = {"KORVESTAN_SNAPSHOT", "KORVESTAN_RECORD"};
        setup.timeout = 20s;
        const ProgramRun run = run_program("M\x1b", setup);
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_EQ(run.standard_output, c.standard_output);
        EXPECT_EQ(run.standard_error, c.told);
        fs::permissions(folder_path, fs::perms::owner_all);
        fs::remove_all(folder_path);
    }
}

// Started with a standard descriptor closed, the program must not hand that number to
// a file of its own, or its error texts would land in that file: here the key journal,
// which the snapshot's error would then spoil.
TEST(StandardDescriptors, ClosedOnesAreNotReusedForTheProgramsFiles)
{
    const std::string scratch = make_scratch_folder("closed-descriptors");
    for (const char* closing : {"2>&-", "1>&- 2>&-", "0<&- 2>&-"}) {
        SCOPED_TRACE(closing);
        const std::string journal = scratch + "/journal";
        fs::remove(journal);
        // The keys come from a file, unless standard input is the one closed.
        const std::string keys = scratch + "/keys";
        std::ofstream(keys) << "MM\x1b";
        const std::string input = std::string(closing).find("0<&-") == 0 ? "" : " < \"$1\"";
        ChildSetup child;
        child.command = {"sh", "-c", "exec \"$0\"" + input + " " + closing, built_program_path(), keys};
        child.environment = {{"KORVESTAN_VIDEO", "offscreen"},
                             {"KORVESTAN_SNAPSHOT", scratch + "/no/such/folder/shot.png"},
                             {"KORVESTAN_RECORD", journal}};
        child.working_folder = build_folder();
        ChildProcess program(child);
        EXPECT_EQ(program.wait(20s), 1);
        std::ifstream in(journal, std::ios::binary);
        const std::string recorded{std::istreambuf_iterator<char>(in), {}};
        // With standard input closed the keys are its end: one Esc.
        EXPECT_EQ(recorded, input.empty() ? "\x1b" : "MM\x1b");
    }
    fs::remove_all(scratch);
}

// The program as a newcomer starts it, from anywhere: its data files beside it are
// found, also when it is started through a link from elsewhere.
TEST(DataFiles, BesideTheProgramTheyAreFoundFromAnyFolderAndThroughALink)
{
    const std::string scratch = make_scratch_folder("beside-program");
    fs::create_directory(scratch + "/elsewhere");
    fs::create_directory(scratch + "/links");
    fs::create_symlink(built_program_path(), scratch + "/links/korvestan");
    const struct {
        const char* name;
        std::string program;
    } cases[] = {
        {"the build's program", built_program_path()},
        {"a link to it in another folder", scratch + "/links/korvestan"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string snapshot = scratch + "/shot.png";
        ProgramSetup setup;
        setup.working_folder = scratch + "/elsewhere";
        setup.environment = {{"KORVESTAN_VIDEO", "offscreen"}, {"KORVESTAN_SNAPSHOT", snapshot}};
        const ProgramRun run = run_program_at(c.program, "", setup);
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_EQ(run.standard_output, "");
        EXPECT_EQ(run.standard_error, "");
        EXPECT_TRUE(fs::exists(snapshot)) << "the start screen was not drawn";
        EXPECT_TRUE(fs::is_empty(scratch + "/elsewhere"));
        fs::remove(snapshot);
    }
    fs::remove_all(scratch);
}

TEST(DataFiles, AMissingDriverIsToldWithEveryFolderLookedIn)
{
    const fs::path scratch = fs::canonical(make_scratch_folder("driver-nowhere"));
    const std::string program = program_without_data_files(scratch.string());
    fs::create_directory(scratch / "here");
    ProgramSetup setup;
    setup.working_folder = (scratch / "here").string();
    setup.environment = {{"KORVESTAN_VIDEO", "offscreen"}};
    const ProgramRun run = run_program_at(program, "x", setup);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.standard_output, "Graphics error: Device driver file not found (EGAVGA.BGI)" + halt);
    EXPECT_EQ(run.standard_error, "korvestan: EGAVGA.BGI was looked for in: " + (scratch / "here").string() + ", " +
                                      (scratch / "bin").string() + ", " + (scratch / "share/korvestan").string() +
                                      "\n");
    fs::remove_all(scratch);
}

// A folder's name may hold escape codes (here one that sets the terminal's title): the
// messages name it, but as text, so the terminal that shows them never acts on it.
TEST(DataFiles, FolderNamesWithEscapeCodesAreShownNotSent)
{
    const std::string title_code = "\x1b]2;pwned\x07";
    const std::string shown = "\\x1b]2;pwned\\x07";
    const fs::path scratch = fs::canonical(make_scratch_folder("hostile-names")) / ("t" + title_code);
    const std::string program = program_without_data_files(scratch.string());
    const fs::path here = scratch / ("here" + title_code);
    fs::create_directory(here);
    const std::string escaped_scratch = (fs::path(fs::canonical(scratch.parent_path())) / ("t" + shown)).string();
    const struct {
        const char* what;
        std::function<void()> prepare;
        std::string told;
    } cases[] = {
        {"no driver anywhere", [] {},
         "korvestan: EGAVGA.BGI was looked for in: " + escaped_scratch + "/here" + shown + ", " + escaped_scratch +
             "/bin, " + escaped_scratch + "/share/korvestan\n"},
        {"a FIFO in the driver's place beside the program", [&] { fifo((scratch / "bin/EGAVGA.BGI").string()); },
         "korvestan: " + escaped_scratch + "/bin/EGAVGA.BGI: is not a regular file\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.prepare();
        ProgramSetup setup;
        setup.working_folder = here.string();
        setup.environment = {{"KORVESTAN_VIDEO", "offscreen"}};
        setup.unset = {"KORVESTAN_SNAPSHOT", "KORVESTAN_RECORD"};
        const ProgramRun run = run_program_at(program, "x", setup);
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_EQ(run.standard_error, c.told);
        EXPECT_EQ(run.standard_error.find_first_of("\x1b\x07"), std::string::npos);
    }
    fs::remove_all(scratch.parent_path());
}
