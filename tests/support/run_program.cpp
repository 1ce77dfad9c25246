/*
 * Runs the built program as a child process and hands back its exit status and what it wrote. The
 * keys go into a scratch file before the start and the outputs are read from files after the end,
 * so a run that prints a lot cannot block on a full pipe. offscreen_picture_from takes a ready
 * input file instead and reads back the picture the run wrote.
 */
#include "run_program.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "child_process.h"
#include "png_image.h"

namespace korvestan::testing {

std::string read_whole_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}


std::string build_folder() { return KORVESTAN_BUILD_DIR; }
std::string built_program_path() { return build_folder() + "/korvestan"; }

std::string make_scratch_folder(const std::string& name)
{
    // The process number keeps test programs that run side by side apart. A second call with the
    // same name in one process gives the same folder and wipes it.
    const std::filesystem::path folder = test_output_path("scratch-" + name + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder.string();
}

std::string program_without_data_files(const std::string& folder)
{
    const std::filesystem::path bin = std::filesystem::path(folder) / "bin";
    std::filesystem::create_directories(bin);
    const std::filesystem::path copy = bin / "korvestan";
    // A hard link is as good as a copy and costs nothing; a copy where links fail.
    std::error_code error;
    // With the error code given, a link that fails, say across file systems, does not throw; a
    // copy that fails does.
    std::filesystem::create_hard_link(built_program_path(), copy, error);
    if (error) std::filesystem::copy_file(built_program_path(), copy);
    return copy.string();
}

ProgramRun run_program(const std::string& keys, const ProgramSetup& setup)
{
    return run_program_at(built_program_path(), keys, setup);
}

ProgramRun run_program_at(const std::string& program, const std::string& keys, const ProgramSetup& setup)
{
    const std::string scratch = make_scratch_folder("run");
    ChildSetup child;
    child.command = {program};
    child.command.insert(child.command.end(), setup.arguments.begin(), setup.arguments.end());
    child.environment = setup.environment;
    child.unset = setup.unset;
    child.working_folder = setup.working_folder.empty() ? build_folder() : setup.working_folder;
    child.input_file = scratch + "/keys";
    child.output_file = scratch + "/stdout";
    child.error_file = scratch + "/stderr";
    // The unnamed stream closes at the end of this statement, so the keys are in the file before
    // the child starts.
    std::ofstream(child.input_file, std::ios::binary) << keys;

    ProgramRun run;
    {
        // The inner scope ends the child object before its files are read and the folder is
        // removed.
        ChildProcess running(child);
        run.exit_status = running.wait(setup.timeout).value_or(-1);
    }
    run.standard_output = read_whole_file(child.output_file);
    run.standard_error = read_whole_file(child.error_file);
    std::filesystem::remove_all(scratch);
    return run;
}

std::optional<RgbImage> offscreen_picture_from(const std::string& input_file, const std::string& snapshot)
{
    ChildSetup setup;
    setup.command = {built_program_path()};
    setup.environment = {{"KORVESTAN_VIDEO", "offscreen"}, {"KORVESTAN_SNAPSHOT", snapshot}};
    setup.unset = {"KORVESTAN_RECORD"};
    setup.working_folder = build_folder();
    setup.input_file = input_file;
    ChildProcess program(setup);
    // EXPECT, as ASSERT cannot be used in a function that returns a value; the picture is read
    // even after a wrong status.
    EXPECT_EQ(program.wait(std::chrono::seconds(30)), 1) << "the offscreen run did not end with status 1";
    return read_png(snapshot);
}

}  // namespace korvestan::testing
