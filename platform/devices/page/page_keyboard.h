#pragma once

#include "devices/key_queue.h"
#include "devices/page/page_keys.h"

namespace korvestan {

// The keys of the browser page, as the page queued them at key-down, oldest first.
// The page keeps every key until it is taken, however many were typed ahead. Before
// them it may hold a drawing's codes to give the program again.

// Waits, without spinning, until the page has a key; returns at once when one waits.
void wait_for_page_key();

// Moves waiting keys into `keys`, oldest first, while their codes fit; a key whose
// codes do not fit stays at the page. The codes of a drawing being brought back come
// first, as they are. Ctrl+F5 is no key: it ends the taking, the keys after it staying
// at the page, and gives true (the user asked for a save). Esc is taken alone, after
// what came before it has been shown.
bool take_page_keys(KeyQueue& keys);

// The next key that means something to the program, waiting for it as needed.
PageKey next_page_key();

}  // namespace korvestan
