#pragma once

#include "core/geometry.h"
#include "devices/device.h"
#include "devices/key_queue.h"
#include "devices/page/page_keys.h"

namespace korvestan {

// The keys of the browser page, as the page queued them at key-down, oldest first,
// among them the pointer held on the screen, where the page saw it. The page keeps
// every key until it is taken, however many were typed ahead. Before them it may hold
// a drawing's codes to give the program again.

// Waits, without spinning, until the page has a key; returns at once when one waits.
void wait_for_page_key();

// Moves waiting keys into `keys`, oldest first, while their codes fit; a key whose
// codes do not fit stays at the page. The codes of a drawing being brought back come
// first, as they are. Esc is taken alone, after what came before it has been shown.
// The page's own requests are no keys: Ctrl+F5 (save_asked), Ctrl+Z (undo_asked),
// Ctrl+Y and Ctrl+Shift+Z (redo_asked) and the pointer held on the screen
// (pointer_moved, at `pointer`, a screen pixel) each end the taking, the keys after it
// staying at the page, and are what it gives; keys_ready otherwise.
DisplayDevice::Wait take_page_keys(KeyQueue& keys, IntPoint& pointer);

// The next key that means something to the program, waiting for it as needed.
PageKey next_page_key();

}  // namespace korvestan
