// The browser build opens no drawing file, so there is nothing to flush and no thread.
#include "os/idle_sync.h"

namespace korvestan {

void IdleSync::start(int) {}
void IdleSync::wrote() {}
void IdleSync::stop() {}
void IdleSync::run() {}

}  // namespace korvestan
