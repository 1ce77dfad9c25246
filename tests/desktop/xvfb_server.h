#pragma once

#include <memory>
#include <string>
#include <sys/types.h>

namespace korvestan::testing {

// A private X server for one test program, on the first free display from :90 up.
// Stopped by the destructor, or earlier by stop() to take the display away.
class XvfbServer {
public:
    // Null when Xvfb is missing or no display could be had.
    static std::unique_ptr<XvfbServer> start(int width = 1280, int height = 1024);

    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;
    ~XvfbServer() { stop(); }

    const std::string& display() const { return display_; }
    void stop();

private:
    XvfbServer(pid_t pid, std::string display) : pid_(pid), display_(std::move(display)) {}

    pid_t pid_;
    std::string display_;
};

}  // namespace korvestan::testing
