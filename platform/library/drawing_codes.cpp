#include "library/drawing_codes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "core/escape_code.h"
#include "core/escaped_text.h"

namespace korvestan {

namespace {

// Bytes read from the file at a time: the whole memory of a replay, however long the drawing.
constexpr std::size_t block_size = 64 * 1024;

class DrawingCodes final : public CodeSource {
public:
    DrawingCodes(int fd, std::uint64_t start, std::uint64_t end, std::string path)
        : fd_(fd), at_(start), end_(std::max(start, end)), path_(std::move(path)), block_(block_size)
    {
        count_all();
    }

    std::uint64_t count() const override { return count_; }
    const std::string& error() const override { return error_; }

    std::size_t next(std::span<std::uint8_t> into) override
    {
        std::size_t filled = 0;
        while (filled < into.size() && given_ < count_) {
            if (in_block_ == block_length_ && !read_block()) break;
            const std::uint8_t code = block_[in_block_++];
            if (code == escape_code) continue;
            into[filled++] = code;
            ++given_;
        }
        return filled;
    }

private:
    // The codes to give: every byte but the Esc's, less a 0 left alone at the end (a
    // 0 opens a two-code key; the run of zeros before the end pairs up from the last
    // code that is not one, which ends a key whatever it is).
    void count_all()
    {
        const std::uint64_t first = at_;
        std::uint64_t escapes = 0, zeros_at_end = 0;
        while (at_ < end_) {
            if (!read_block()) return;
            for (std::size_t i = 0; i < block_length_; ++i) {
                const std::uint8_t code = block_[i];
                escapes += code == escape_code ? 1 : 0;
                zeros_at_end = code == 0 ? zeros_at_end + 1 : 0;
            }
        }
        count_ = (end_ - first) - escapes - zeros_at_end % 2;
        at_ = first;
        in_block_ = block_length_ = 0;
    }

    bool read_block()
    {
        in_block_ = block_length_ = 0;
        const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(block_size, end_ - at_));
        if (wanted == 0) {
            // Fewer codes than were counted: another program wrote into it meanwhile.
            fail("it changed while it was read");
            return false;
        }
        while (block_length_ < wanted) {
            const ssize_t n = ::pread(fd_, block_.data() + block_length_, wanted - block_length_,
                                      static_cast<off_t>(at_ + block_length_));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                fail(n < 0 ? std::strerror(errno) : "it was cut short while it was read");
                return false;
            }
            block_length_ += static_cast<std::size_t>(n);
        }
        at_ += block_length_;
        return true;
    }

    void fail(const std::string& why)
    {
        if (error_.empty()) error_ = "the drawing " + escaped_text(path_) + " could not be read: " + why;
        count_ = given_;
        in_block_ = block_length_ = 0;
    }

    int fd_;
    std::uint64_t at_, end_;  // the next byte to read, and the end of the codes
    std::string path_;
    std::vector<std::uint8_t> block_;
    std::size_t in_block_ = 0, block_length_ = 0;
    std::uint64_t count_ = 0, given_ = 0;
    std::string error_;
};

}  // namespace

std::unique_ptr<CodeSource> drawing_codes(int fd, std::uint64_t start, std::uint64_t end, std::string path)
{
    return std::make_unique<DrawingCodes>(fd, start, end, std::move(path));
}

}  // namespace korvestan
