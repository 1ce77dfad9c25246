#include "os/key_journal.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/escaped_text.h"
#include "os/output_file.h"
#include "os/write_all.h"

namespace korvestan {

namespace {

// Errors after which the keys can go out later: the reader of a FIFO catches up, and
// for a drawing, which must not lose its keys, the disk has room again.
bool may_pass(int error, bool drawing)
{
    return error == EAGAIN || error == EINTR || (drawing && (error == ENOSPC || error == EDQUOT));
}

std::string reason(int error) { return error == 0 ? "nothing was written" : std::strerror(error); }

}  // namespace

void KeyJournal::keep_in(int fd, std::string path)
{
    close();
    fd_ = fd;
    path_ = std::move(path);
    drawing_ = true;
    state_ = State::open;
    sync_.start(fd_);
}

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
        std::fputs(give_up(error).c_str(), stderr);
        return false;
    }
    state_ = State::open;
    return true;
}

std::string KeyJournal::give_up(const std::string& why)
{
    sync_.stop();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    state_ = State::off;
    std::string said = "korvestan: " + std::string(drawing_ ? "new keys are not kept in " : "cannot record the keys in ") +
                       escaped_text(path_) + ": " + why + "\n";
    pending_.clear();
    return said;
}

void KeyJournal::record(std::uint8_t code)
{
    if (open()) pending_.push_back(code);
}

std::string KeyJournal::write_out()
{
    if (state_ != State::open || pending_.empty()) return {};
    const WriteAllResult result = write_all(fd_, std::span<const std::uint8_t>(pending_), WhenFull::stop);
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(result.written));
    if (result.written > 0 && drawing_) sync_.wrote();
    if (pending_.empty()) {
        if (!told_waiting_) return {};
        told_waiting_ = false;
        return "korvestan: the keys that waited are now kept in " + escaped_text(path_) + "\n";
    }
    if (!may_pass(result.error, drawing_)) return give_up(reason(result.error));
    if (pending_.size() > (drawing_ ? drawing_limit : journal_limit))
        return give_up(std::to_string(pending_.size()) + " key codes waited in memory (" +
                       (result.error == EAGAIN ? std::string("nothing read them") : reason(result.error)) +
                       "); " + what_is_no_longer_kept());
    if (told_waiting_) return {};
    told_waiting_ = true;
    // A FIFO whose reader is behind is nothing to tell; a full disk is.
    if (result.error == EAGAIN && !drawing_) return {};
    return "korvestan: " + escaped_text(path_) + ": " + reason(result.error) +
           "; the keys wait in memory and are kept once there is room\n";
}

std::string KeyJournal::close()
{
    std::string said = write_out();
    if (state_ != State::open) return said;
    if (!pending_.empty())
        said += "korvestan: " + std::to_string(pending_.size()) + " key codes could not be kept in " +
                escaped_text(path_) + ": " + (drawing_ ? "there was no room for them" : "nothing read them") + "\n";
    // One flush at the end: the drawing's own thread makes it, where there is one.
    const bool flushed = sync_.stop();
    struct stat info {};
    if (!flushed && ::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode)) ::fdatasync(fd_);
    ::close(fd_);
    fd_ = -1;
    pending_.clear();
    told_waiting_ = false;
    // A drawing's file is not opened again by a later record; the journal's is.
    state_ = drawing_ ? State::off : State::unopened;
    return said;
}

}  // namespace korvestan
