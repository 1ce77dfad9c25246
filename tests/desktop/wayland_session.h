#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "child_process.h"
#include "png_image.h"

namespace korvestan::testing {

// A headless Wayland compositor (sway or cage, on wlroots' headless backend and
// software renderer, or weston on its own) with a session of its own, for tests of the window under Wayland.
//
// Run as root, everything in the session runs as user nobody, as a desktop user's
// programs would (compositors are not meant to run as root): the session folder
// (XDG_RUNTIME_DIR) is that user's, mode 700, and the built program, its data files
// and the sanitizers' suppressions are copied into a folder it can read and write.
// Every program started in the session gets a clean environment: no DISPLAY, so that
// SDL has only Wayland, as on a desktop without Xwayland.
class WaylandSession {
public:
    using Environment = std::vector<std::pair<std::string, std::string>>;

    // Why a session could not be had here; empty when the tools are there.
    static std::string missing_tools(const std::vector<std::string>& tools);

    // sway with one 1920 x 1440 output, floating the program's window.
    static std::unique_ptr<WaylandSession> start_sway(std::string& why_not);
    // weston on its headless backend, which offers no keyboard (no wl_seat) at all.
    static std::unique_ptr<WaylandSession> start_weston(std::string& why_not);
    // cage running the program itself, which must stay running for the session to
    // last; `server_decorations`: cage -d, which offers to draw the frame.
    static std::unique_ptr<WaylandSession> start_cage(bool server_decorations, const Environment& program_environment,
                                                      std::string& why_not);

    WaylandSession(const WaylandSession&) = delete;
    WaylandSession& operator=(const WaylandSession&) = delete;
    ~WaylandSession();

    // Where the program runs and writes its snapshots; readable by the session's user.
    const std::string& program_folder() const { return program_folder_; }

    // The program in its window, started in the session (sway only).
    std::unique_ptr<ChildProcess> start_program(const Environment& environment);
    // The program's process id under cage, once it has started.
    std::optional<int> cage_program_id(std::chrono::milliseconds timeout) const;

    // A command run in the session to its end: its exit status.
    std::optional<int> run(const std::vector<std::string>& command, std::chrono::milliseconds timeout);
    std::optional<RgbImage> screenshot();
    // Ends the compositor at once, as a crash would; the session's files stay.
    void kill_compositor() { compositor_.reset(); }
    // What the compositor (and, under cage, the program) wrote; the end of it.
    std::string log() const;
    std::string log_tail() const;

private:
    WaylandSession() = default;
    bool prepare(std::string& why_not);
    // Starts the compositor `command` headless and waits until it takes clients.
    bool launch(const std::vector<std::string>& command, std::string& why_not);
    bool wait_for_socket(ChildProcess& compositor, std::string& why_not);
    ChildSetup in_session(const std::vector<std::string>& command, const Environment& environment) const;

    std::string folder_;          // everything of the session, removed at the end
    std::string runtime_folder_;  // XDG_RUNTIME_DIR
    std::string program_folder_;
    std::string wayland_display_;
    std::string sway_socket_;  // for swaymsg
    std::string sanitizer_options_;  // LSAN_OPTIONS for programs in the session
    std::unique_ptr<ChildProcess> compositor_;
};

// Where `picture` appears in `shown` at a whole scale, pixel for pixel.
struct FoundPicture {
    int scale = 0;
    int left = 0;
    int top = 0;
};
std::optional<FoundPicture> find_picture(const RgbImage& shown, const RgbImage& picture);

}  // namespace korvestan::testing
