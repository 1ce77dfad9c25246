#pragma once

#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace korvestan::testing {

// A FIFO to use as a program's standard input: keys are sent while it runs, and it
// sees no end of input until the pipe is closed. Opened read-write here, so that
// neither side's open waits for the other.
class KeyPipe {
public:
    explicit KeyPipe(std::string path) : path_(std::move(path))
    {
        ::mkfifo(path_.c_str(), 0600);
        fd_ = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
    }
    ~KeyPipe() { close(); }
    KeyPipe(const KeyPipe&) = delete;
    KeyPipe& operator=(const KeyPipe&) = delete;

    const std::string& path() const { return path_; }
    bool send(std::string_view keys) { return ::write(fd_, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size()); }
    void close()
    {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    std::string path_;
    int fd_ = -1;
};

}  // namespace korvestan::testing
