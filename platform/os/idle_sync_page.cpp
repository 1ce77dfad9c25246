// The browser build opens no drawing file, so there is nothing to flush and no thread.
// The state is kept all the same, as the class holds it, without anything to act on it.
#include "os/idle_sync.h"

namespace korvestan {

void IdleSync::start(int fd) { fd_ = fd; }
void IdleSync::wrote() { dirty_ = true; }
bool IdleSync::stop()
{
    stopping_ = true;
    return false;
}
void IdleSync::run() {}

}  // namespace korvestan
