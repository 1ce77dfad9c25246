#include "library/picture_keys.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

#include "core/escape_code.h"

namespace korvestan {

namespace {

// Codes read from the file at a time: the replay's whole memory, however long the drawing.
constexpr std::size_t replay_chunk = 64 * 1024;
constexpr std::size_t back_block = 4096;

bool read_at(int fd, std::uint64_t offset, std::uint8_t* into, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, into + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

void PictureKeys::begin_with_file(int fd, std::uint64_t start, std::uint64_t file_length)
{
    fd_ = fd;
    start_ = start;
    end_ = taken_at_ = std::max(start, file_length);
    taken_.clear();
    block_.clear();
    // What a crash in the middle of writing a key leaves: a 0 with nothing after it. The
    // keys taken next go in its place (the writer cuts it from the file).
    if (size() > 0 && opens_pair(size() - 1)) taken_at_ = --end_;
}

bool PictureKeys::follow_file(int fd, std::uint64_t header, std::uint64_t length)
{
    if (length == file_length()) {
        fd_ = fd;
    } else if (length == header + taken_.size()) {
        fd_ = fd;
        start_ = end_ = taken_at_ = header;
    } else {
        return false;
    }
    block_.clear();
    return true;
}

void PictureKeys::start_replay()
{
    replay_at_ = 0;
    replay_end_ = size();
    buffer_.clear();
    buffered_at_ = 0;
}

bool PictureKeys::replaying()
{
    while (buffered_at_ == buffer_.size()) {
        if (!refill()) return false;
    }
    return true;
}

bool PictureKeys::refill()
{
    buffer_.clear();
    buffered_at_ = 0;
    const std::uint64_t in_file = end_ - start_;
    if (replay_at_ < in_file) {
        const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(replay_chunk, in_file - replay_at_));
        buffer_.resize(size);
        if (!read_at(fd_, start_ + replay_at_, buffer_.data(), size)) {
            // The picture ends where the file could no longer be read.
            read_failed_ = true;
            buffer_.clear();
            end_ = taken_at_ = start_ + replay_at_;
            replay_end_ = replay_at_;
            taken_.clear();
            return false;
        }
        replay_at_ += size;
    } else if (replay_at_ < replay_end_) {
        const std::size_t from = static_cast<std::size_t>(replay_at_ - in_file);
        const std::size_t size = std::min<std::size_t>(replay_chunk, static_cast<std::size_t>(replay_end_ - replay_at_));
        buffer_.assign(taken_.begin() + static_cast<std::ptrdiff_t>(from),
                       taken_.begin() + static_cast<std::ptrdiff_t>(from + size));
        replay_at_ += size;
    } else {
        replay_end_ = replay_at_;
        return false;
    }
    // Each session's ending Esc stays in the file, and is not given again.
    buffer_.erase(std::remove(buffer_.begin(), buffer_.end(), escape_code), buffer_.end());
    return true;
}

std::uint8_t PictureKeys::code_at(std::uint64_t place)
{
    const std::uint64_t in_file = end_ - start_;
    if (place >= in_file) return taken_[static_cast<std::size_t>(place - in_file)];
    const std::uint64_t offset = start_ + place;
    if (block_.empty() || offset < block_at_ || offset >= block_at_ + block_.size()) {
        block_at_ = offset - offset % back_block;
        if (block_at_ < start_) block_at_ = start_;
        const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(back_block, end_ - block_at_));
        block_.resize(size);
        if (!read_at(fd_, block_at_, block_.data(), size)) {
            // Read as a plain key: undo then takes back one code where it could not tell.
            block_.clear();
            return escape_code + 1;
        }
    }
    return block_[static_cast<std::size_t>(offset - block_at_)];
}

// Whether the code at `place` is the 0 that opens a two-code key. Keys are read from
// the first code, but only the zeros just before `place` matter: the code before them
// is not a 0, so it ends a key, and the zeros after it pair up from there.
bool PictureKeys::opens_pair(std::uint64_t place)
{
    std::uint64_t zeros = 0;
    for (std::uint64_t at = place + 1; at > 0 && code_at(at - 1) == 0; --at) ++zeros;
    return zeros % 2 == 1;
}

void PictureKeys::cut(std::uint64_t place)
{
    const std::uint64_t in_file = end_ - start_;
    if (place >= in_file) {
        taken_.resize(static_cast<std::size_t>(place - in_file));
        return;
    }
    // Into the earlier sessions: what this run took goes, and the file ends there.
    taken_.clear();
    end_ = taken_at_ = start_ + place;
}

bool PictureKeys::has_key()
{
    for (std::uint64_t n = size(); n > 0; --n)
        if (code_at(n - 1) != escape_code) return true;
    return false;
}

std::optional<PictureKeys::Key> PictureKeys::take_back()
{
    // From the end, past the sessions' Esc's, to the last key of the picture; at the
    // start, where there is none, nothing is cut, not even an empty session's Esc.
    for (std::uint64_t n = size(); n > 0;) {
        const std::uint64_t first = n >= 2 && opens_pair(n - 2) ? n - 2 : n - 1;
        Key key;
        for (std::uint64_t at = first; at < n; ++at) {
            const std::uint8_t code = code_at(at);
            if (code != escape_code) key.codes[key.count++] = code;
        }
        if (key.count > 0) {
            cut(first);
            return key;
        }
        n = first;
    }
    return std::nullopt;
}

}  // namespace korvestan
