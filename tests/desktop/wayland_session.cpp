/*
 * Runs a headless Wayland compositor in a temporary folder of its own, and runs programs and tools
 * as its clients. Each start function prepares the folders, then launches the compositor and waits
 * until its socket appears. The socket names found there go into the environment that in_session
 * builds for later commands, so those must come after a successful launch. Screenshots are taken
 * by a client in the session and can be searched for a known picture with find_picture.
 */
#include "wayland_session.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "run_program.h"

namespace korvestan::testing {

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr unsigned session_user = 65534;  // nobody

bool running_as_root() { return ::geteuid() == 0; }

// Without root the session runs as the caller, who made the files and owns them already.
void give_to_session_user(const fs::path& path)
{
    if (running_as_root() && ::chown(path.c_str(), session_user, session_user) != 0) {}
}

}  // namespace

// An empty result means that nothing is missing; otherwise the text is fit for a skip message,
// with the tools separated by commas.
std::string WaylandSession::missing_tools(const std::vector<std::string>& tools)
{
    std::string missing;
    for (const std::string& tool : tools)
        if (!have_program(tool)) missing += (missing.empty() ? "" : ", ") + tool;
    if (!missing.empty()) return "needs " + missing + " (scripts/install-deps.sh installs them)";
    if (running_as_root() && !have_program("setpriv")) return "needs setpriv to run the session as nobody";
    return {};
}

WaylandSession::~WaylandSession()
{
    // The compositor goes first, because its log and sockets lie in the folder removed next. The
    // error code keeps a failed removal from throwing out of the destructor.
    compositor_.reset();
    std::error_code ignored;
    if (!folder_.empty()) fs::remove_all(folder_, ignored);
}

bool WaylandSession::prepare(std::string& why_not)
{
    // mkdtemp writes the chosen name over the X's, so this must be a writable array.
    char name[] = "/tmp/korvestan-wayland-XXXXXX";
    if (!::mkdtemp(name)) {
        why_not = "no session folder";
        return false;
    }
    folder_ = name;
    runtime_folder_ = folder_ + "/run";
    program_folder_ = folder_ + "/program";
    // mkdtemp makes the folder open to its owner alone; the session's user must be able to pass
    // through it to the two folders inside.
    fs::permissions(folder_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
    fs::create_directory(runtime_folder_);
    // XDG_RUNTIME_DIR is meant to be accessible to its owner only.
    fs::permissions(runtime_folder_, fs::perms::owner_all);
    fs::create_directory(program_folder_);
    // The program and the data files it reads from its folder.
    for (const fs::directory_entry& entry : fs::directory_iterator(build_folder())) {
        const std::string extension = entry.path().extension().string();
        if (entry.is_regular_file() && (entry.path() == built_program_path() || extension == ".BGI" || extension == ".CHR"))
            fs::copy_file(entry.path(), program_folder_ / entry.path().filename());
    }
    // A sanitizer build reads its suppressions where the session's user can too.
    if (const char* options = std::getenv("LSAN_OPTIONS")) {
        std::string rewritten = options;
        const std::string key = "suppressions=";
        if (const auto at = rewritten.find(key); at != std::string::npos) {
            const auto end = rewritten.find(':', at);
            // Options are separated by colons. In "suppressions=/a/b:verbosity=1" the path is
            // "/a/b"; with no colon after it, the path runs to the end. Only the path is replaced,
            // so the other options stay.
            const std::string path = rewritten.substr(at + key.size(), end == std::string::npos ? end : end - at - key.size());
            const std::string copy = program_folder_ + "/lsan.supp";
            std::error_code ignored;
            fs::copy_file(path, copy, ignored);
            rewritten.replace(at + key.size(), path.size(), copy);
        }
        sanitizer_options_ = rewritten;
    }
    // Ownership changes only after the copying, and file by file, since chown does not descend
    // into folders. The session's user must own the program folder to create program.pid and
    // screen.png there.
    for (const fs::path& path : {fs::path(runtime_folder_), fs::path(program_folder_)}) give_to_session_user(path);
    for (const fs::directory_entry& entry : fs::directory_iterator(program_folder_)) give_to_session_user(entry.path());
    return true;
}

// The command is built as a chain: setpriv drops root, then env clears the inherited environment
// and sets only what is listed, then the command itself runs. The caller's variables come after
// the session's own, so on a repeated name the caller's value wins.
ChildSetup WaylandSession::in_session(const std::vector<std::string>& command, const Environment& environment) const
{
    ChildSetup setup;
    if (running_as_root()) setup.command = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    setup.command.insert(setup.command.end(), {"env", "-i", "PATH=/usr/local/bin:/usr/bin:/bin",
                                               "HOME=" + runtime_folder_, "XDG_RUNTIME_DIR=" + runtime_folder_});
    // Both names are still empty when the compositor itself is launched; wait_for_socket fills
    // them in for the commands that follow.
    if (!wayland_display_.empty()) setup.command.push_back("WAYLAND_DISPLAY=" + wayland_display_);
    if (!sway_socket_.empty()) setup.command.push_back("SWAYSOCK=" + sway_socket_);
    if (!sanitizer_options_.empty()) setup.command.push_back("LSAN_OPTIONS=" + sanitizer_options_);
    for (const auto& [name, value] : environment) setup.command.push_back(name + "=" + value);
    setup.command.insert(setup.command.end(), command.begin(), command.end());
    setup.working_folder = program_folder_;
    return setup;
}

std::string WaylandSession::log() const { return read_whole_file(folder_ + "/compositor.log"); }

std::string WaylandSession::log_tail() const
{
    const std::string log = this->log();
    return log.size() > 600 ? log.substr(log.size() - 600) : log;
}

bool WaylandSession::launch(const std::vector<std::string>& command, std::string& why_not)
{
    // wlroots with no screen, no GPU and no input devices of its own.
    ChildSetup setup = in_session(command, {{"WLR_BACKENDS", "headless"},
                                            {"WLR_RENDERER", "pixman"},
                                            {"WLR_LIBINPUT_NO_DEVICES", "1"}});
    setup.error_file = folder_ + "/compositor.log";
    compositor_ = std::make_unique<ChildProcess>(setup);
    return wait_for_socket(*compositor_, why_not);
}

bool WaylandSession::wait_for_socket(ChildProcess& compositor, std::string& why_not)
{
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
        for (const fs::directory_entry& entry : fs::directory_iterator(runtime_folder_)) {
            const std::string name = entry.path().filename().string();
            // The compositor also puts a lock file such as wayland-1.lock beside its socket, so
            // the name alone is not enough.
            if (name.rfind("wayland-", 0) == 0 && entry.is_socket()) wayland_display_ = name;
            if (name.rfind("sway-ipc.", 0) == 0 && entry.is_socket()) sway_socket_ = entry.path().string();
        }
        if (!wayland_display_.empty()) return true;
        // This wait paces the search, and ends it early when the compositor has already exited.
        if (compositor.wait(50ms)) break;
    }
    why_not = "the compositor offered no Wayland socket within 30 s: " + log_tail();
    return false;
}

std::unique_ptr<WaylandSession> WaylandSession::start_sway(std::string& why_not)
{
    std::unique_ptr<WaylandSession> session(new WaylandSession);
    // On failure the session is destroyed on return, which removes its folder; why_not already
    // holds the end of the log by then.
    if (!session->prepare(why_not)) return nullptr;
    const std::string config = session->folder_ + "/sway.config";
    // The stream is a temporary, so the file is written out and closed before sway reads it.
    // Floating keeps the window at its own size instead of being tiled over the whole output.
    std::ofstream(config) << "output HEADLESS-1 mode 1920x1440 position 0 0\n"
                             "for_window [app_id=\"korvestan\"] floating enable\n";
    if (!session->launch({"sway", "-c", config}, why_not)) return nullptr;
    return session;
}

std::unique_ptr<WaylandSession> WaylandSession::start_weston(std::string& why_not)
{
    std::unique_ptr<WaylandSession> session(new WaylandSession);
    if (!session->prepare(why_not)) return nullptr;
    // The socket name must begin with "wayland-" for wait_for_socket to find it. An idle time of 0
    // keeps weston from blanking the output.
    if (!session->launch({"weston", "--backend=headless-backend.so", "--socket=wayland-1", "--idle-time=0"}, why_not))
        return nullptr;
    return session;
}

std::unique_ptr<WaylandSession> WaylandSession::start_cage(bool server_decorations,
                                                           const Environment& program_environment,
                                                           std::string& why_not)
{
    std::unique_ptr<WaylandSession> session(new WaylandSession);
    if (!session->prepare(why_not)) return nullptr;
    // cage gives its client an X display too; the program must see only Wayland. The
    // shell leaves its process id, which the program keeps through exec.
    // The output turned half round (-r -r) so that cage always composites the window and
    // never shows the window's own buffer on the output directly. When it does, each
    // screenshot makes it composite one frame into a buffer last drawn before that, and
    // it redraws only the damage since: the screenshot shows that old frame (black, when
    // the window's picture came while cage was showing its buffer directly) for as long
    // as the window draws nothing new. A turned output cannot show an upright window's
    // buffer directly; the screenshot is turned back upright.
    std::vector<std::string> command{"cage", "-r", "-r"};
    if (server_decorations) command.push_back("-d");
    // The last "sh" becomes $0, so what is added after it becomes "$@": first the NAME=value
    // pairs, which env sets, then the program. The relative program.pid lands in the program
    // folder, the working folder of the session.
    command.insert(command.end(), {"--", "sh", "-c", "echo $$ > program.pid; exec env -u DISPLAY \"$@\"", "sh"});
    for (const auto& [name, value] : program_environment) command.push_back(name + "=" + value);
    command.push_back("./korvestan");
    if (!session->launch(command, why_not)) return nullptr;
    return session;
}

std::unique_ptr<ChildProcess> WaylandSession::start_program(const Environment& environment)
{
    ChildSetup setup = in_session({"./korvestan"}, environment);
    setup.error_file = program_folder_ + "/stderr";
    return std::make_unique<ChildProcess>(setup);
}

std::optional<int> WaylandSession::cage_program_id(std::chrono::milliseconds timeout) const
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
        const std::string written = read_whole_file(program_folder_ + "/program.pid");
        // The newline is the last thing echo writes, so a file without it may hold only part of
        // the number. The loop looks at least once, even with a timeout of 0.
        if (!written.empty() && written.back() == '\n') return std::stoi(written);
        std::this_thread::sleep_for(20ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
}

std::optional<int> WaylandSession::run(const std::vector<std::string>& command, std::chrono::milliseconds timeout)
{
    ChildProcess child(in_session(command, {}));
    return child.wait(timeout);
}

std::optional<RgbImage> WaylandSession::screenshot()
{
    const std::string path = program_folder_ + "/screen.png";
    // A timeout gives an empty optional, which also compares unequal to 0, so it counts as a
    // failure like a bad exit code.
    if (run({"grim", path}, 10s) != 0) return std::nullopt;
    return read_png(path);
}

// Looks for the picture enlarged by a whole number, with each pixel a square block, and demands
// that every pixel match. Larger scales are tried first, and within a scale the topmost, then
// leftmost match wins.
std::optional<FoundPicture> find_picture(const RgbImage& shown, const RgbImage& picture)
{
    // The first pixel of the picture that is not black anchors each try.
    int anchor_x = -1, anchor_y = -1;
    for (int y = 0; y < picture.height && anchor_x < 0; ++y)
        for (int x = 0; x < picture.width; ++x)
            if (picture.at(x, y) != Rgb{}) {
                anchor_x = x;
                anchor_y = y;
                break;
            }
    // An entirely black picture has no anchor and would match any black area, so it is never
    // found.
    if (anchor_x < 0) return std::nullopt;
    const Rgb anchor = picture.at(anchor_x, anchor_y);
    // A shown width of 1920 and a picture width of 640 give scales 3, 2 and 1; a picture wider
    // than the screenshot gives 0 and no try at all.
    for (int scale = shown.width / picture.width; scale >= 1; --scale) {
        const int width = picture.width * scale, height = picture.height * scale;
        // Here x and y are where the anchor's block would start. With anchor_y 10, scale 2 and
        // height 960 in 1440 rows, y runs from 20 to 500, which puts the picture's top at 0 to
        // 480.
        for (int y = anchor_y * scale; y + height - anchor_y * scale <= shown.height; ++y)
            for (int x = anchor_x * scale; x + width - anchor_x * scale <= shown.width; ++x) {
                // This one comparison rules out most places cheaply before the full one below.
                if (shown.at(x, y) != anchor) continue;
                const int left = x - anchor_x * scale, top = y - anchor_y * scale;
                bool same = true;
                for (int v = 0; v < height && same; ++v)
                    for (int u = 0; u < width; ++u)
                        if (shown.at(left + u, top + v) != picture.at(u / scale, v / scale)) {
                            same = false;
                            break;
                        }
                if (same) return FoundPicture{scale, left, top};
            }
    }
    return std::nullopt;
}

}  // namespace korvestan::testing
