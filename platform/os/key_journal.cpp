#include "os/key_journal.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "os/output_file.h"

namespace korvestan {

bool KeyJournal::open()
{
    if (state_ == State::open) return true;
    if (state_ == State::off) return false;
    const char* path = std::getenv("KORVESTAN_RECORD");
    if (!path || !*path) {
        state_ = State::off;
        return false;
    }
    path_ = path;
    std::string error;
    fd_ = open_for_appending(path_, error);
    if (fd_ < 0) {
        give_up(error);
        return false;
    }
    state_ = State::open;
    return true;
}

void KeyJournal::give_up(const std::string& why)
{
    std::fprintf(stderr, "korvestan: cannot record the keys in %s: %s\n", path_.c_str(), why.c_str());
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    pending_.clear();
    state_ = State::off;
}

void KeyJournal::record(std::uint8_t code)
{
    if (open()) pending_.push_back(code);
}

void KeyJournal::write_out()
{
    if (state_ != State::open) return;
    std::size_t done = 0;
    while (done < pending_.size()) {
        const ssize_t n = ::write(fd_, pending_.data() + done, pending_.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A FIFO whose reader is behind: the rest waits for the next frame, and the
        // drawing never waits for the reader.
        if (n < 0 && errno == EAGAIN) break;
        if (n <= 0) return give_up(n == 0 ? "nothing was written" : std::strerror(errno));
        done += static_cast<std::size_t>(n);
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(done));
}

void KeyJournal::close()
{
    write_out();
    if (state_ != State::open) return;
    if (!pending_.empty())
        std::fprintf(stderr, "korvestan: %zu key codes could not be recorded in %s: nothing read them\n",
                     pending_.size(), path_.c_str());
    struct stat info {};
    if (::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode)) ::fdatasync(fd_);
    ::close(fd_);
    fd_ = -1;
    pending_.clear();
    state_ = State::unopened;
}

}  // namespace korvestan
