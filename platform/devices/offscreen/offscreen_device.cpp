// The offscreen device: the screen lives only in memory, keys come from standard input.
//  - each byte of standard input is one key code, read in blocks so that a script of
//    keys costs one system call per block;
//  - end of input (or an input that cannot be read) acts as Esc, on every later wait too;
//  - a termination signal ends the wait (terminated), also while no input comes;
//  - present does nothing: the screen is seen through the snapshot that closegraph writes.
#include <cerrno>
#include <poll.h>
#include <unistd.h>

#include "core/escape_code.h"
#include "devices/device.h"
#include "os/termination.h"

namespace korvestan {

namespace {

class OffscreenDevice final : public DisplayDevice {
public:
    void present(const Screen&, const IntRect&) override {}

    Wait wait_for_keys(KeyQueue& keys) override
    {
        if (keys.full()) return Wait::keys_ready;
        while (!input_ended_) {
            if (termination_signal() != 0) return Wait::terminated;
            pollfd watched[2] = {{STDIN_FILENO, POLLIN, 0}, {termination_fd(), POLLIN, 0}};
            if (::poll(watched, termination_fd() >= 0 ? 2 : 1, -1) < 0) {
                if (errno == EINTR) continue;
                input_ended_ = true;
                break;
            }
            if (watched[1].revents & POLLIN) return Wait::terminated;
            std::uint8_t block[KeyQueue::capacity];
            const ssize_t n = ::read(STDIN_FILENO, block, keys.free_space());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                input_ended_ = true;
                break;
            }
            for (ssize_t i = 0; i < n; ++i) keys.push(block[i]);
            return Wait::keys_ready;
        }
        keys.push(escape_code);
        return Wait::keys_ready;
    }

private:
    bool input_ended_ = false;
};

}  // namespace

std::unique_ptr<DisplayDevice> open_offscreen_device() { return std::make_unique<OffscreenDevice>(); }

}  // namespace korvestan
