#pragma once

#include <chrono>
#include <memory>
#include <string>

namespace korvestan::testing {

// A display server that accepts every connection and never says a word, as a hung
// or stopped one does: it only listens, and the kernel completes the connections.
class SilentServer {
public:
    // On a unix socket at `path`; `abstract` puts it in Linux's abstract namespace,
    // where X clients look first.
    SilentServer(const std::string& path, bool abstract);
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    ~SilentServer();

    bool listening() const { return fd_ >= 0; }
    // Whether a client has connected (and waits for an answer) within `timeout`.
    bool called_within(std::chrono::milliseconds timeout) const;

private:
    int fd_ = -1;
    std::string path_;  // to remove; empty for an abstract socket
};

// A silent X server on the first free display number from 5000 up: DISPLAY for it,
// or empty when none could be had.
std::string start_silent_x_server(std::unique_ptr<SilentServer>& server);

}  // namespace korvestan::testing
