#pragma once

namespace korvestan {

// A device learns of a lost display in one of two places. In a wait, it returns
// Wait::device_lost and the library ends the program. Inside a call that must not
// return (Xlib ends the process once its error handlers are done) there is no wait to
// return from: the device calls end_for_lost_display, which ends the program as the
// library ends it after device_lost (the snapshot asked for, one message, status 1).
using DisplayLostEnding = void (*)();
// The library's ending; null (a device's own tests) leaves only the message and status 1.
void set_display_lost_ending(DisplayLostEnding ending);
[[noreturn]] void end_for_lost_display();

}  // namespace korvestan
