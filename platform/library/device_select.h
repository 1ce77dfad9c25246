#pragma once

#include <memory>

#include "devices/device.h"

namespace korvestan {

// The hardware detection of initgraph: the device that KORVESTAN_VIDEO names, or
// else the first that can open here (the desktop window). Null when there is none;
// an unknown name also says on standard error which names there are.
std::unique_ptr<DisplayDevice> detect_display_device();

}  // namespace korvestan
