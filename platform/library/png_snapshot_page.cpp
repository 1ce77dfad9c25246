// The browser build writes no picture files of its own: the page saves the canvas,
// which holds the same pixels, as a download. A snapshot asked for is refused, saying so.
#include "library/png_snapshot.h"

namespace korvestan {

bool write_png_snapshot(const Screen&, const std::string&, SnapshotFile, std::string& error)
{
    error = "the page saves pictures with Ctrl+F5 or its Save picture button";
    return false;
}

}  // namespace korvestan
