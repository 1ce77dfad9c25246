#include "os/idle_sync.h"

#include <chrono>
#include <csignal>
#include <pthread.h>
#include <unistd.h>

namespace korvestan {

namespace {
constexpr auto sync_delay = std::chrono::seconds(1);
}

void IdleSync::start(int fd)
{
    stop();
    fd_ = fd;
    stopping_ = false;
    dirty_ = false;
    // Signals belong to the key loop's thread, which turns them into an orderly end.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    try {
        thread_ = std::thread([this] { run(); });
    } catch (...) {
        // No thread to be had: writes are flushed when the file is closed, as before.
        fd_ = -1;
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void IdleSync::wrote()
{
    if (fd_ < 0) return;
    const std::lock_guard lock(mutex_);
    if (dirty_) return;
    dirty_ = true;
    changed_.notify_one();
}

bool IdleSync::stop()
{
    if (!thread_.joinable()) return false;
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        changed_.notify_one();
    }
    thread_.join();
    fd_ = -1;
    return true;
}

void IdleSync::run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return dirty_ || stopping_; });
        if (!dirty_) return;
        // Keys typed during the wait go out with the same flush.
        changed_.wait_for(lock, sync_delay, [this] { return stopping_; });
        dirty_ = false;
        const bool last = stopping_;
        lock.unlock();
        ::fdatasync(fd_);
        lock.lock();
        if (last && !dirty_) return;
    }
}

}  // namespace korvestan
