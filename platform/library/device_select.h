#pragma once

#include <memory>

#include "devices/device.h"

namespace korvestan {

// The hardware detection of initgraph: the device that KORVESTAN_VIDEO names, or
// else the first that can open here (the desktop window). Null when there is none;
// an unknown name also says on standard error which names there are.
std::unique_ptr<DisplayDevice> detect_display_device();
// Whether the device detection opened is one where people draw (the window, the
// terminal), whose sessions without a drawing file keep their keys in one of their own.
bool opened_device_keeps_drawings();

}  // namespace korvestan
