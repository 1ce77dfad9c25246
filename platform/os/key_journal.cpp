#include "os/key_journal.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/drawing_format.h"
#include "core/escaped_text.h"
#include "os/drawing_rescue.h"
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
    struct stat info {};
    on_disk_ = ::fstat(fd_, &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
    session_.clear();
    told_change_ = false;
    note_opened_length();
    sync_.start(fd_);
}

std::string KeyJournal::keep_up_with_the_file()
{
    const Underfoot change = what_became_of(fd_, on_disk_);
    if (change == Underfoot::as_left || told_change_) return {};
    // The whole drawing is still in the file that lost its name; of one cut short only
    // the keys of this session are known.
    std::vector<std::uint8_t> known;
    if (change == Underfoot::cut_short) {
        known.assign(drawing_header.begin(), drawing_header.end());
        known.insert(known.end(), session_.begin(), session_.end());
    }
    struct stat there {};
    const bool something_there = ::lstat(path_.c_str(), &there) == 0;
    const bool gone = change == Underfoot::gone;
    const KeptAnew kept = keep_drawing_anew(path_, gone ? fd_ : -1, gone ? on_disk_ : 0, known);
    const std::string old = path_;
    const std::string said = "korvestan: " + escaped_text(old) +
                             (!gone             ? " was cut short by another program"
                              : something_there ? " was replaced by another file"
                                                : " was deleted") +
                             " while it was open; ";
    if (kept.fd < 0) {
        // Nowhere else to go: the keys go on into the file this program holds.
        told_change_ = true;
        return said + "it could not be made again (" + kept.error + "), so new keys are lost when the program ends\n";
    }
    sync_.stop();
    ::close(fd_);
    fd_ = kept.fd;
    path_ = kept.path;
    struct stat info {};
    if (::fstat(fd_, &info) == 0) {
        on_disk_ = static_cast<std::uint64_t>(info.st_size);
        guard_from_outputs(info.st_dev, info.st_ino, path_);
    }
    // What is given from now on is counted in the new file, undo's cuts too.
    length_ = on_disk_ + pending_.size();
    sync_.start(fd_);
    if (!gone)
        return said + "the keys of this session are kept in " + escaped_text(path_) + "; the rest went with what was cut\n";
    if (path_ == old) return said + "the whole drawing is written there again\n";
    return said + "the whole drawing is kept beside it, in " + escaped_text(path_) + "\n";
}

void KeyJournal::note_opened_length()
{
    struct stat info {};
    const bool regular = ::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode);
    opened_length_ = length_ = regular ? static_cast<std::uint64_t>(info.st_size) : 0;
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
    note_opened_length();
    return true;
}

std::string KeyJournal::give_up(const std::string& why)
{
    // The flusher's thread must have ended before its descriptor is closed, since the number could
    // be reused for another file.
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
    if (!open()) return;
    pending_.push_back(code);
    ++length_;
}

std::string KeyJournal::write_out()
{
    if (state_ != State::open || pending_.empty()) return {};
    // Before each write: the keys must never go into a file that is no longer the drawing.
    std::string said = drawing_ ? keep_up_with_the_file() : std::string();
    const WriteAllResult result = write_all(fd_, std::span<const std::uint8_t>(pending_), WhenFull::stop);
    if (drawing_) {
        session_.insert(session_.end(), pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(result.written));
        on_disk_ += result.written;
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(result.written));
    if (result.written > 0 && drawing_) sync_.wrote();
    if (pending_.empty()) {
        if (!told_waiting_) return said;
        told_waiting_ = false;
        return said + "korvestan: the keys that waited are now kept in " + escaped_text(path_) + "\n";
    }
    if (!may_pass(result.error, drawing_)) return said + give_up(reason(result.error));
    if (pending_.size() > (drawing_ ? drawing_limit : journal_limit))
        return said + give_up(std::to_string(pending_.size()) + " key codes waited in memory (" +
                              (result.error == EAGAIN ? std::string("nothing read them") : reason(result.error)) +
                              "); " + what_is_no_longer_kept());
    if (told_waiting_) return said;
    told_waiting_ = true;
    // A FIFO whose reader is behind is nothing to tell; a full disk is.
    if (result.error == EAGAIN && !drawing_) return said;
    return said + "korvestan: " + escaped_text(path_) + ": " + reason(result.error) +
           "; the keys wait in memory and are kept once there is room\n";
}

std::string KeyJournal::take_back(std::size_t codes)
{
    if (state_ != State::open) return {};
    return cut_to(length_ - std::min<std::uint64_t>(codes, length_));
}

std::string KeyJournal::shorten_to(std::uint64_t length)
{
    if (state_ != State::open || length >= length_) return {};
    return cut_to(length);
}

std::string KeyJournal::cut_to(std::uint64_t length)
{
    // What is still in memory goes first; the file is touched only for what it holds.
    const std::uint64_t on_disk = length_ - pending_.size();
    if (length >= on_disk) {
        pending_.resize(static_cast<std::size_t>(length - on_disk));
        length_ = length;
        return {};
    }
    // A drawing made again from this session's keys alone, after another program cut it
    // short, no longer holds the keys where the caller counts them: it keeps the key.
    if (drawing_ && on_disk_ != on_disk) return {};
    // A drawing is locked and ours to shorten down to its first line (the caller keeps
    // that); a journal only down to what it held before we wrote to it.
    if (!drawing_ && length < opened_length_) return give_up("its keys from before cannot be taken back");
    struct stat info {};
    if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode))
        return give_up("a key was taken back, which only a regular file can follow");
    if (static_cast<std::uint64_t>(info.st_size) != on_disk)
        return give_up("it was changed by another program, so a key taken back cannot be taken from it");
    pending_.clear();
    if (::ftruncate(fd_, static_cast<off_t>(length)) != 0) return give_up(std::strerror(errno));
    // A descriptor handed down without O_APPEND (a shell's `>`) writes at its own
    // position, which ftruncate leaves past the new end: the next key would leave a
    // hole of zero bytes before it.
    if ((::fcntl(fd_, F_GETFL) & O_APPEND) == 0 && ::lseek(fd_, static_cast<off_t>(length), SEEK_SET) < 0)
        return give_up(std::strerror(errno));
    length_ = length;
    if (drawing_) {
        // What is left of this session's keys, should the drawing be cut short underfoot.
        const std::uint64_t cut = on_disk_ - length;
        session_.resize(cut < session_.size() ? session_.size() - static_cast<std::size_t>(cut) : 0);
        on_disk_ = length;
    }
    // Flushed as added keys are, about a second later: a kill leaves the file shortened
    // at once (the kernel has it), a power cut within that second may bring the key back.
    sync_.wrote();
    return {};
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
