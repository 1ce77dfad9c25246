/*
 * Ends the program for a lost display: the stored ending runs first, if one is set, and the
 * message and status 1 follow if it returns.
 */
#include "devices/display_lost.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "devices/device.h"

namespace korvestan {

namespace {

std::atomic<DisplayLostEnding> library_ending{nullptr};

}  // namespace

void set_display_lost_ending(DisplayLostEnding ending) { library_ending.store(ending); }

void end_for_lost_display()
{
    if (const DisplayLostEnding ending = library_ending.load()) ending();
    std::fputs(display_lost_message, stderr);
    std::exit(1);
}

}  // namespace korvestan
