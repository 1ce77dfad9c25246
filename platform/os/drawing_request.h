#pragma once

#include <string>

#include "os/drawing_file.h"

namespace korvestan {

// What the command line asked of the library about a drawing file, settled before the
// program starts: draw on it, or make a time-lapse or a thumbnail of it. With no
// argument there is none, and the program is as it always was.
enum class DrawingUse { none, draw, time_lapse, thumbnail };

struct DrawingRequest {
    DrawingUse use = DrawingUse::none;
    std::string path;    // the drawing file, as given
    DrawingFile file;    // opened and checked
    std::string output;  // time_lapse and thumbnail: the file to make
    int size = 0;        // thumbnail: the longer side's most pixels
};

DrawingRequest& drawing_request();

// Told why a drawing to draw on was refused, after standard error and before the
// program ends: where standard error reaches nobody, the library says it another way.
// Set before the command line is answered; null, the start, tells nobody.
using DrawingRefusalTeller = void (*)(const std::string& why);
DrawingRefusalTeller& drawing_refusal_teller();

}  // namespace korvestan
