#pragma once

#include <string>

namespace korvestan {

// What the platform does with the command line before the program starts: the
// program itself takes none, so the only arguments are the platform's own.
struct CommandLineAnswer {
    bool run_program = true;  // no arguments: start the program as always
    int status = 0;           // else end at once with this status,
    std::string to_output;    // after printing these
    std::string to_error;
};

CommandLineAnswer answer_command_line(int argc, const char* const* argv);

}  // namespace korvestan
