#pragma once

#include <string>

#include "os/drawing_request.h"

namespace korvestan {

// What the platform does with the command line before the program starts: the
// program itself takes none, so the only arguments are the platform's own.
struct CommandLineAnswer {
    bool run_program = true;  // no arguments, or a drawing to use: start the program
    int status = 0;           // else end at once with this status,
    std::string to_output;    // after printing these
    std::string to_error;
    DrawingUse use = DrawingUse::none;  // with the program: what to do with a drawing
    std::string drawing;                // its file
    std::string output;                 // time-lapse, thumbnail: the file to make
    int size = 0;                       // thumbnail: its most pixels on the longer side
};

CommandLineAnswer answer_command_line(int argc, const char* const* argv);

// Opens and checks the drawing that `answer` names, into drawing_request(); false
// when it is refused, with `error` saying why for the user.
bool take_drawing(const CommandLineAnswer& answer, std::string& error);

// Whether every file that `answer` and the settings (KORVESTAN_SNAPSHOT,
// KORVESTAN_RECORD) would write may be written: none may be the drawing taken, or a
// drawing open in another program. False with `error` saying why, for the user.
bool outputs_may_be_written(const CommandLineAnswer& answer, std::string& error);

// Undoes take_drawing: a drawing made for this run goes again.
void give_back_drawing();

}  // namespace korvestan
