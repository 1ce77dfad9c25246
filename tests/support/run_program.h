#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "png_image.h"

namespace korvestan::testing {

struct ProgramRun {
    int exit_status = -1;  // -1 when the program did not exit normally, or in time
    std::string standard_output;
    std::string standard_error;
};

struct ProgramSetup {
    std::vector<std::string> arguments;                      // after the program's name
    std::string working_folder;                              // empty: the build folder
    std::vector<std::pair<std::string, std::string>> environment;  // set on top of this process's
    std::vector<std::string> unset;                          // removed from the environment
    std::chrono::milliseconds timeout{120'000};              // then the run counts as hung
};

// Runs the built program with `keys` as its standard input.
ProgramRun run_program(const std::string& keys, const ProgramSetup& setup);
// The same for another copy of the program, such as an installed one.
ProgramRun run_program_at(const std::string& program, const std::string& keys, const ProgramSetup& setup);

// The whole content of a file; empty when it cannot be read.
std::string read_whole_file(const std::string& path);

// The picture that the offscreen device leaves after reading its keys from
// `input_file` (a key journal, say), written to `snapshot`; the run must end with
// status 1. Nothing when no picture was written.
std::optional<RgbImage> offscreen_picture_from(const std::string& input_file, const std::string& snapshot);

std::string built_program_path();
std::string build_folder();

// A copy of the built program in `folder`/bin, where neither its own folder nor the
// data folder beside it holds a data file: started elsewhere, it finds only what that
// folder holds. Gives the copy's path.
std::string program_without_data_files(const std::string& folder);

// A fresh, empty folder for one test.
std::string make_scratch_folder(const std::string& name);

}  // namespace korvestan::testing
