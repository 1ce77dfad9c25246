#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

namespace korvestan {

// Flushes a file to the disk about a second after it was written to, from a thread of
// its own, so that a power cut costs at most the last second of what was written and
// the key loop never waits for the disk.
class IdleSync {
public:
    IdleSync() = default;
    IdleSync(const IdleSync&) = delete;
    IdleSync& operator=(const IdleSync&) = delete;
    ~IdleSync() { stop(); }

    // From now on `fd` is flushed after each write that wrote(); the caller keeps it open until stop().
    void start(int fd);
    // Something was written to the file.
    void wrote();
    // Flushes what is still unflushed and ends the thread. True when a thread was
    // flushing the file: everything written to it is then on the disk, and no second
    // flush is needed.
    bool stop();

private:
    void run();

    int fd_ = -1;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool dirty_ = false;
    bool stopping_ = false;
};

}  // namespace korvestan
