#include "run_program.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "png_image.h"

namespace korvestan::testing {

namespace {

std::string read_whole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

std::string build_folder() { return KORVESTAN_BUILD_DIR; }
std::string built_program_path() { return build_folder() + "/korvestan"; }

std::string make_scratch_folder(const std::string& name)
{
    const std::filesystem::path folder = test_output_path("scratch-" + name + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder.string();
}

ProgramRun run_program(const std::string& keys, const ProgramSetup& setup)
{
    const std::string scratch = make_scratch_folder("run");
    const std::string input = scratch + "/keys", output = scratch + "/stdout", errors = scratch + "/stderr";
    std::ofstream(input, std::ios::binary) << keys;

    const pid_t child = ::fork();
    if (child == 0) {
        const int in = ::open(input.c_str(), O_RDONLY);
        const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0) ::_exit(126);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        for (const auto& name : setup.unset) ::unsetenv(name.c_str());
        for (const auto& [name, value] : setup.environment) ::setenv(name.c_str(), value.c_str(), 1);
        const std::string folder = setup.working_folder.empty() ? build_folder() : setup.working_folder;
        if (::chdir(folder.c_str()) != 0) ::_exit(126);
        const std::string program = built_program_path();
        ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ProgramRun run;
    int status = 0;
    if (child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status)) run.exit_status = WEXITSTATUS(status);
    run.standard_output = read_whole(output);
    run.standard_error = read_whole(errors);
    std::filesystem::remove_all(scratch);
    return run;
}

}  // namespace korvestan::testing
