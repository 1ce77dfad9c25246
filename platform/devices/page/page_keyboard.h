#pragma once

#include "devices/key_queue.h"
#include "devices/page/page_keys.h"

namespace korvestan {

// The keys of the browser page, as the page queued them at key-down, oldest first.
// The page keeps every key until it is taken, however many were typed ahead.

// Waits, without spinning, until the page has a key; returns at once when one waits.
void wait_for_page_key();

// Moves waiting keys into `keys`, oldest first, while their codes fit; a key whose
// codes do not fit stays at the page. Ctrl+F5 asks the page to save the picture.
void take_page_keys(KeyQueue& keys);

// The next key that means something to the program, waiting for it as needed.
PageKey next_page_key();

}  // namespace korvestan
