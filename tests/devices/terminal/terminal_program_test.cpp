// The built program in real terminals, typed at as a person would: tmux (cells),
// xterm as a VT340 (sixel) and kitty (its images), each under a private X server where
// it needs one. What each shows must be what the offscreen device draws from the same
// codes, and after every end the terminal's settings (stty -a) are what they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "child_process.h"
#include "devices/terminal/terminal_cells.h"
#include "devices/terminal/terminal_view.h"
#include "png_image.h"
#include "private_desktop.h"
#include "run_program.h"
#include "terminal_picture.h"
#include "undo_scripts.h"

using namespace korvestan;
using namespace korvestan::testing;
using namespace std::chrono_literals;

namespace {

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A key as each tool names it, and the codes the offscreen device reads for it.
struct Key {
    std::string tmux, xdotool, codes;
};
const Key enter{"Enter", "Return", "\r"};
const Key escape{"Escape", "Escape", "\x1b"};
Key arrow(const std::string& name, char scan) { return {name, name, std::string{'\0', scan}}; }
Key digit(char d) { return {std::string(1, d), std::string(1, d), std::string(1, d)}; }

// Past the start screen, then lines in three colours.
std::vector<Key> drawing_keys()
{
    std::vector<Key> keys{enter, digit('4')};
    for (int i = 0; i < 40; ++i) keys.push_back(arrow("Right", 'M'));
    keys.push_back(digit('2'));
    for (int i = 0; i < 30; ++i) keys.push_back(arrow("Down", 'P'));
    keys.push_back(digit('9'));
    for (int i = 0; i < 25; ++i) keys.push_back(arrow("Left", 'K'));
    for (int i = 0; i < 10; ++i) keys.push_back(arrow("Up", 'H'));
    return keys;
}

// The picture the offscreen device ends with after the same codes.
Screen offscreen_screen(const std::vector<Key>& keys)
{
    std::string codes;
    for (const Key& k : keys) codes += k.codes;
    const std::string folder = make_scratch_folder("offscreen");
    ProgramSetup setup;
    setup.environment = {{"KORVESTAN_VIDEO", "offscreen"}, {"KORVESTAN_SNAPSHOT", folder + "/screen.png"}};
    run_program(codes + "\x1b", setup);
    const std::optional<RgbImage> image = read_png(folder + "/screen.png");
    std::filesystem::remove_all(folder);
    Screen screen;
    if (!image) return screen;
    for (int y = 0; y < Screen::height; ++y)
        for (int x = 0; x < Screen::width; ++x)
            for (int c = 0; c < 16; ++c)
                if (screen.palette[c] == image->at(x, y)) screen.set_pixel_unmarked(x, y, static_cast<std::uint8_t>(c));
    return screen;
}

// What an undo script's run must leave: the drawing file's bytes and the picture, the
// offscreen picture of the keys that remain; `snapshot` is the picture the program saved.
void expect_undo_outcome(const UndoScript& script, const std::string& drawing, const std::string& snapshot,
                         const std::string& name)
{
    const UndoOutcome expected = expected_outcome(script);
    EXPECT_EQ(read_file(drawing), "KORVESTAN drawing 1\n" + expected.file_codes + "\x1b");
    const std::optional<RgbImage> shown = read_png(snapshot);
    ASSERT_TRUE(shown) << "the program saved no snapshot";
    EXPECT_TRUE(images_match(*shown, image_of(offscreen_screen({{"", "", expected.picture_codes}})), name));
}

// A script's drawing file, with the sessions before it where it has some.
std::string undo_drawing(const std::string& folder, const UndoScript& script)
{
    std::string drawing = folder + "/undo.korvestan";
    if (!script.earlier.empty()) std::ofstream(drawing, std::ios::binary) << "KORVESTAN drawing 1\n" << script.earlier;
    return drawing;
}

RgbImage scaled(const Screen& s, int scale)
{
    RgbImage image;
    image.width = Screen::width * scale;
    image.height = Screen::height * scale;
    image.pixels.resize(static_cast<std::size_t>(image.width) * image.height);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) image.at(x, y) = s.palette[s.pixel(x / scale, y / scale)];
    return image;
}

// Where the process is blocked in the kernel, as /proc shows it ("do_sys_poll" while it
// waits in poll), or its system call number and arguments where that is all there is.
std::string blocked_in(pid_t pid)
{
    const std::string folder = "/proc/" + std::to_string(pid);
    std::string where = read_whole_file(folder + "/wchan");
    if (where.empty() || where == "0") where = "system call " + read_whole_file(folder + "/syscall");
    return where;
}

bool waits_in_poll(pid_t pid)
{
    const std::string where = blocked_in(pid);
    if (where.find("poll") != std::string::npos) return true;
    long number = -1;
    if (std::sscanf(where.c_str(), "system call %ld", &number) != 1) return false;
#ifdef SYS_poll
    if (number == SYS_poll) return true;
#endif
    return number == SYS_ppoll;  // the only poll some architectures have
}

// The state letter of /proc/PID/stat: 'T' once stopped.
char process_state(pid_t pid)
{
    const std::string stat = read_whole_file("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t end = stat.rfind(')');
    return end != std::string::npos && end + 2 < stat.size() ? stat[end + 2] : '?';
}

// Bytes written to the terminal /dev/pts/`index` that `reader`, which holds its other
// end, has not read yet; through a copy of that end taken from the reader.
std::optional<int> unread_on_pty(pid_t reader, int index)
{
    const std::string folder = "/proc/" + std::to_string(reader);
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder + "/fd", error)) {
        std::error_code ignored;
        const std::string target = std::filesystem::read_symlink(entry.path(), ignored).string();
        if (target != "/dev/ptmx" && target != "/dev/pts/ptmx") continue;
        const std::string number = entry.path().filename().string();
        if (read_whole_file(folder + "/fdinfo/" + number).find("tty-index:\t" + std::to_string(index) + "\n") ==
            std::string::npos)
            continue;
        const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, reader, 0));
        if (pidfd < 0) return std::nullopt;
        const int copy = static_cast<int>(::syscall(SYS_pidfd_getfd, pidfd, std::stoi(number), 0));
        ::close(pidfd);
        if (copy < 0) return std::nullopt;
        int unread = 0;
        const int got = ::ioctl(copy, FIONREAD, &unread);
        ::close(copy);
        return got == 0 ? std::optional<int>(unread) : std::nullopt;
    }
    return std::nullopt;
}

bool close_enough(const Rgb& a, const Rgb& b, int tolerance)
{
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// Where `picture` stands in `shown` (within `tolerance` per channel), if anywhere.
std::optional<IntPoint> find_picture(const RgbImage& shown, const RgbImage& picture, int tolerance)
{
    for (int dy = 0; dy + picture.height <= shown.height; ++dy)
        for (int dx = 0; dx + picture.width <= shown.width; ++dx) {
            bool all = true;
            for (int y = 0; y < picture.height && all; ++y)
                for (int x = 0; x < picture.width; ++x)
                    if (!close_enough(shown.at(dx + x, dy + y), picture.at(x, y), tolerance)) {
                        all = false;
                        break;
                    }
            if (all) return IntPoint{dx, dy};
        }
    return std::nullopt;
}

// A colour of the 256-colour palette: its cube and its grey ramp (the first 16 are the
// terminal's own, which the device never uses).
Rgb rgb_of_256_colour(int index)
{
    static constexpr std::uint8_t levels[6] = {0, 95, 135, 175, 215, 255};
    if (index >= 232) {
        const auto grey = static_cast<std::uint8_t>(8 + 10 * (index - 232));
        return {grey, grey, grey};
    }
    if (index < 16) return {1, 1, static_cast<std::uint8_t>(index)};
    const int i = index - 16;
    return {levels[i / 36], levels[i / 6 % 6], levels[i % 6]};
}

// What a terminal of the 256-colour palette shows of `image`: each colour as its nearest there.
RgbImage in_256_colours(RgbImage image)
{
    for (Rgb& c : image.pixels) c = rgb_of_256_colour(xterm_256_index_of(c));
    return image;
}

// The cells as the device lays them out in a terminal of `columns` x `rows`: a status
// line below where the screen is shrunk below half its size.
CellCanvas device_canvas(int columns, int rows)
{
    const auto painter = make_cells_painter(CellColours::direct);
    const TerminalView view = choose_view(*painter, {columns, rows, 8, 16, true}, false, {});
    return CellCanvas(view.space.columns, view.space.rows, CellColours::direct, view.fit);
}

// The program run in a terminal by a small script, which notes the terminal's
// settings before and after and the exit status, then keeps the terminal open.
class TerminalRun {
public:
    // `arguments` go to the program, in its folder.
    TerminalRun(const std::string& name, const std::string& video, const std::vector<std::string>& extra_environment = {},
                const std::vector<std::string>& arguments = {})
        : folder_(make_scratch_folder(name))
    {
        // The program runs in this folder, which holds its data files, so that what it
        // saves (Ctrl+F5) lands here.
        for (const char* data_file : {"EGAVGA.BGI", "TRIP.CHR"})
            std::filesystem::create_symlink(build_folder() + "/" + data_file, folder_ + "/" + data_file);
        std::ofstream script(script_path());
        script << "#!/bin/sh\n"
               << "cd \"" << folder_ << "\"\n"
               << "stty -a > \"" << folder_ << "/before\"\n";
        // No device named: detection, with no desktop to open a window on.
        if (video.empty()) script << "unset DISPLAY WAYLAND_DISPLAY\n";
        // A UTF-8 terminal, whatever the machine's own locale, unless a test says otherwise.
        script << "LC_ALL=C.UTF-8 KORVESTAN_VIDEO=" << video << " KORVESTAN_SNAPSHOT=\"" << folder_ << "/snapshot.png\"";
        for (const std::string& e : extra_environment) script << " " << e;
        std::string quoted_arguments;
        for (const std::string& a : arguments) quoted_arguments += " \"" + a + "\"";
        script << " sh -c 'echo $$ > \"" << folder_ << "/pid\"; exec \"" << built_program_path() << "\"" << quoted_arguments
               << "' 2> \""
               << folder_ << "/stderr\"\n"
               << "echo $? > \"" << folder_ << "/status\"\n"
               << "stty -a > \"" << folder_ << "/after\"\n"
               << "exec sleep 600\n";
        script.close();
        std::filesystem::permissions(script_path(), std::filesystem::perms::owner_all);
    }

    ~TerminalRun() { std::filesystem::remove_all(folder_); }
    TerminalRun(const TerminalRun&) = delete;
    TerminalRun& operator=(const TerminalRun&) = delete;

    std::string script_path() const { return folder_ + "/run.sh"; }
    const std::string& folder() const { return folder_; }

    std::optional<pid_t> program_pid(std::chrono::milliseconds timeout) const
    {
        return wait_for([&] { return !read_file(folder_ + "/pid").empty(); }, timeout)
                   ? std::optional<pid_t>(std::stoi(read_file(folder_ + "/pid")))
                   : std::nullopt;
    }

    // The exit status once the program has ended and the settings after are noted.
    std::optional<int> status(std::chrono::milliseconds timeout) const
    {
        if (!wait_for([&] { return !read_file(folder_ + "/after").empty(); }, timeout)) return std::nullopt;
        return std::stoi(read_file(folder_ + "/status"));
    }

    ::testing::AssertionResult settings_restored() const
    {
        // The size is the terminal's, which may have changed meanwhile; the rest is the program's to restore.
        const auto settings = [](std::string text) {
            for (const char* field : {"rows ", "columns "}) {
                const std::size_t at = text.find(field);
                if (at != std::string::npos) text.erase(at, text.find(';', at) + 1 - at);
            }
            return text;
        };
        const std::string before = settings(read_file(folder_ + "/before")), after = settings(read_file(folder_ + "/after"));
        if (before.empty()) return ::testing::AssertionFailure() << "no settings noted before";
        if (before == after) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "stty -a before:\n" << before << "after:\n" << after;
    }

    std::string standard_error() const { return read_file(folder_ + "/stderr"); }

    static bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds timeout)
    {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }

private:
    std::string folder_;
};

// ---------------------------------------------------------------- tmux: cells

// One tmux server of our own per test, with no status line, 200 x 70 cells.
class TmuxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!have_program("tmux")) GTEST_SKIP() << "needs tmux";
        socket_ = "korvestan-test-" + std::to_string(::getpid());
        config_ = make_scratch_folder("tmux-config") + "/tmux.conf";
        std::ofstream(config_) << "set -g status off\n";
    }
    void TearDown() override
    {
        if (!socket_.empty()) run_command({"tmux", "-L", socket_, "kill-server"}, 5s);
        if (!config_.empty()) std::filesystem::remove_all(std::filesystem::path(config_).parent_path());
    }

    // `wrapper`: words put before the script, such as a program it runs inside.
    void start(const TerminalRun& run, int columns = 200, int rows = 70, const std::string& wrapper = "")
    {
        ASSERT_EQ(run_command({"tmux", "-L", socket_, "-f", config_, "new-session", "-d", "-x", std::to_string(columns),
                               "-y", std::to_string(rows), wrapper + run.script_path()},
                              10s),
                  0);
    }
    // As a user starts it: typed at the shell of a new pane, which runs it as a job of
    // its own that a stop really stops. (Started by tmux itself, the script leads the
    // session and the program is in its group, where the kernel drops every stop.)
    void start_from_shell(const TerminalRun& run)
    {
        ASSERT_EQ(run_command({"tmux", "-L", socket_, "-f", config_, "new-session", "-d", "-x", "200", "-y", "70", "sh"},
                              10s),
                  0);
        send(std::vector<std::string>{"-l", run.script_path()});
        send(std::vector<std::string>{"Enter"});
    }
    void send(const std::vector<std::string>& keys)
    {
        std::vector<std::string> command{"tmux", "-L", socket_, "send-keys"};
        command.insert(command.end(), keys.begin(), keys.end());
        ASSERT_EQ(run_command(command, 10s), 0);
    }
    void send(const std::vector<Key>& keys)
    {
        std::vector<std::string> names;
        names.reserve(keys.size());
        for (const Key& k : keys) names.push_back(k.tmux);
        send(names);
    }
    std::string tmux_output(const std::vector<std::string>& arguments)
    {
        const std::string out = make_scratch_folder("tmux-out") + "/out";
        std::vector<std::string> command{"sh", "-c", "tmux -L " + socket_ + " \"$@\" > \"" + out + "\"", "tmux"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        run_command(command, 10s);
        std::string text = read_file(out);
        std::filesystem::remove_all(std::filesystem::path(out).parent_path());
        return text;
    }

    // The text of the pane's last row.
    std::string last_row()
    {
        std::istringstream lines(tmux_output({"capture-pane", "-p"}));
        std::string line, last;
        while (std::getline(lines, line)) last = line;
        return last;
    }

    // The half-cell picture that the pane shows, read from capture-pane's colours.
    RgbImage shown_half_cells(const CellCanvas& canvas)
    {
        const std::string text = tmux_output({"capture-pane", "-p", "-e", "-N"});
        RgbImage image;
        image.width = canvas.fit().width();
        image.height = canvas.fit().height();
        image.pixels.assign(static_cast<std::size_t>(image.width) * image.height, Rgb{1, 2, 3});
        std::istringstream lines(text);
        std::string line;
        Rgb fg{255, 255, 255}, bg{1, 2, 3};
        for (int row = 0; std::getline(lines, line); ++row) {
            int column = 0;
            for (std::size_t i = 0; i < line.size();) {
                if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
                    const std::size_t end = line.find('m', i);
                    std::vector<int> v;
                    std::stringstream params(line.substr(i + 2, end - i - 2));
                    for (std::string p; std::getline(params, p, ';');) v.push_back(p.empty() ? 0 : std::stoi(p));
                    for (std::size_t k = 0; k < v.size(); ++k) {
                        if ((v[k] == 38 || v[k] == 48) && k + 4 < v.size() + 0 && v[k + 1] == 2) {
                            const Rgb c{static_cast<std::uint8_t>(v[k + 2]), static_cast<std::uint8_t>(v[k + 3]),
                                        static_cast<std::uint8_t>(v[k + 4])};
                            (v[k] == 38 ? fg : bg) = c;
                            k += 4;
                        } else if ((v[k] == 38 || v[k] == 48) && k + 2 < v.size() && v[k + 1] == 5) {
                            (v[k] == 38 ? fg : bg) = rgb_of_256_colour(v[k + 2]);
                            k += 2;
                        } else if (v[k] == 0) {
                            fg = {255, 255, 255};
                            bg = {1, 2, 3};
                        } else if (v[k] == 39) {
                            fg = {255, 255, 255};
                        } else if (v[k] == 49) {
                            bg = {1, 2, 3};
                        }
                    }
                    i = end + 1;
                    continue;
                }
                const bool half_block = line.compare(i, 3, "\xE2\x96\x80") == 0;
                const std::size_t length = static_cast<unsigned char>(line[i]) >= 0xE0 ? 3 : 1;
                const int x = column - canvas.first_column(), y = (row - canvas.first_row()) * 2;
                if (x >= 0 && x < image.width && y >= 0 && y < image.height) {
                    image.at(x, y) = half_block ? fg : bg;
                    if (y + 1 < image.height) image.at(x, y + 1) = bg;
                }
                ++column;
                i += length;
            }
        }
        return image;
    }

    std::string socket_;
    std::string config_;
};

TEST_F(TmuxTest, CellsShowTheOffscreenPictureAndEscGivesTheTerminalBack)
{
    const std::vector<Key> keys = drawing_keys();
    const Screen expected = offscreen_screen(keys);
    TerminalRun run("tmux-cells", "terminal", {"COLORTERM=truecolor"});
    start(run);
    ASSERT_TRUE(run.program_pid(5s));
    const CellCanvas canvas = device_canvas(200, 70);
    const RgbImage wanted = expected_half_cells(expected, canvas.fit());
    // The start screen first, so that no key is typed before the program reads keys.
    ASSERT_TRUE(TerminalRun::wait_for([&] { return shown_half_cells(canvas).at(2, 1) != Rgb{1, 2, 3}; }, 5s))
        << run.standard_error();
    send(keys);
    RgbImage shown;
    TerminalRun::wait_for([&] { return (shown = shown_half_cells(canvas)).pixels == wanted.pixels; }, 5s);
    EXPECT_TRUE(images_match(shown, wanted, "tmux-cells"));
    // Ctrl+F5 saves the screen, exactly, and is no key for the program.
    send(std::vector<std::string>{"C-F5"});
    const std::string saved = run.folder() + "/korvestan-001.png";
    ASSERT_TRUE(TerminalRun::wait_for([&] { return std::filesystem::exists(saved); }, 5s));
    TerminalRun::wait_for([&] { return read_png(saved).has_value(); }, 10s);
    const std::optional<RgbImage> picture = read_png(saved);
    ASSERT_TRUE(picture);
    EXPECT_TRUE(images_match(*picture, image_of(expected), "tmux-ctrl-f5"));
    // The screen is shown at a quarter of its size: the last row tells the keys, and the save.
    std::string status;
    EXPECT_TRUE(TerminalRun::wait_for([&] { return (status = last_row()).find("saved korvestan-001.png") != std::string::npos; }, 5s))
        << status;
    EXPECT_TRUE(status.starts_with("Ctrl+F11 zoom \u00b7 Esc ends")) << status;
    // What the cells look like, four times as large, for the documentation.
    RgbImage enlarged;
    enlarged.width = shown.width * 4;
    enlarged.height = shown.height * 4;
    for (int y = 0; y < enlarged.height; ++y)
        for (int x = 0; x < enlarged.width; ++x) enlarged.pixels.push_back(shown.at(x / 4, y / 4));
    write_png(enlarged, test_output_path("terminal-cells.png"));
    send({escape});
    EXPECT_EQ(run.status(5s), 1);
    EXPECT_TRUE(run.settings_restored());
    EXPECT_EQ(tmux_output({"display", "-p", "#{alternate_on}"}), "0\n");
}

// Ctrl+F5 among keys that come in one read, as tmux's send-keys brings them: each press
// saves the screen as it stood at the press, one picture a press.
TEST_F(TmuxTest, EachCtrlF5AmongKeysReadAtOnceSavesTheScreenAtItsPlace)
{
    TerminalRun run("tmux-saves", "cells", {"COLORTERM=truecolor"});
    start(run);
    ASSERT_TRUE(run.program_pid(5s));
    ASSERT_TRUE(TerminalRun::wait_for(
        [&] { return tmux_output({"capture-pane", "-p"}).find_first_not_of(" \n") != std::string::npos; }, 5s));
    const Key right = arrow("Right", 'M'), down = arrow("Down", 'P'), left = arrow("Left", 'K');
    const std::vector<Key> first{enter, digit('4'), right, right, right};
    std::vector<Key> second = first;
    second.insert(second.end(), {down, down});
    send(std::vector<std::string>{"Enter", "4", "Right", "Right", "Right", "C-F5", "Down", "Down", "C-F5", "C-F5",
                                  "Left", "Left"});
    const std::string third = run.folder() + "/korvestan-003.png";
    ASSERT_TRUE(TerminalRun::wait_for([&] { return read_png(third).has_value(); }, 10s)) << run.standard_error();
    const std::vector<std::vector<Key>> at_press{first, second, second};
    for (std::size_t i = 0; i < at_press.size(); ++i) {
        const std::string name = "korvestan-00" + std::to_string(i + 1) + ".png";
        const std::optional<RgbImage> picture = read_png(run.folder() + "/" + name);
        ASSERT_TRUE(picture) << name;
        EXPECT_TRUE(images_match(*picture, image_of(offscreen_screen(at_press[i])), "tmux-press-" + std::to_string(i + 1)))
            << name;
    }
    // The keys after the last press are drawn, and make no picture of their own.
    std::vector<Key> all = second;
    all.insert(all.end(), {left, left});
    const CellCanvas canvas = device_canvas(200, 70);
    const RgbImage wanted = expected_half_cells(offscreen_screen(all), canvas.fit());
    RgbImage shown;
    TerminalRun::wait_for([&] { return (shown = shown_half_cells(canvas)).pixels == wanted.pixels; }, 5s);
    EXPECT_TRUE(images_match(shown, wanted, "tmux-after-presses"));
    EXPECT_FALSE(std::filesystem::exists(run.folder() + "/korvestan-004.png"));
    send({escape});
    EXPECT_EQ(run.status(5s), 1);
}

// Shown at half its size or more there is no status line: the terminal's title tells
// where Ctrl+F5's picture went.
TEST_F(TmuxTest, WithoutAStatusLineTheTitleTellsWhereTheSaveWent)
{
    TerminalRun run("tmux-title", "cells", {"COLORTERM=truecolor"});
    start(run, 330, 125);
    ASSERT_TRUE(run.program_pid(5s));
    const auto title = [&] { return tmux_output({"display", "-p", "#{pane_title}"}); };
    // The start screen is up once the program asks for the keys' wait: give it time to draw.
    ASSERT_TRUE(TerminalRun::wait_for(
        [&] { return tmux_output({"capture-pane", "-p"}).find_first_not_of(" \n") != std::string::npos; }, 5s));
    send(std::vector<std::string>{"C-F5"});
    ASSERT_TRUE(TerminalRun::wait_for([&] { return std::filesystem::exists(run.folder() + "/korvestan-001.png"); }, 5s));
    const std::string said = "KORVESTAN \u2014 saved korvestan-001.png\n";
    EXPECT_TRUE(TerminalRun::wait_for([&] { return title() == said; }, 5s)) << title();
    EXPECT_EQ(last_row().find("saved"), std::string::npos) << "a status line at this size";
    send({escape});
    EXPECT_EQ(run.status(5s), 1);
    EXPECT_TRUE(run.settings_restored());
}

// With a drawing open, the terminal's title names it while the program runs; a message
// takes the title for a few seconds and gives it back; at the end the terminal's own
// title is back. Where the locale is not UTF-8 the title is ASCII.
TEST_F(TmuxTest, TheTitleNamesTheDrawingWhileTheProgramRuns)
{
    struct Way {
        const char* locale;
        const char* dash;
        bool with_message;
    };
    const std::string first_socket = socket_;
    for (const Way way : {Way{"C.UTF-8", " \u2014 ", true}, Way{"C", " - ", false}}) {
        SCOPED_TRACE(way.locale);
        socket_ = first_socket + "-" + way.locale;
        TerminalRun run(std::string("tmux-drawing-title-") + way.locale, "cells",
                        {"COLORTERM=truecolor", std::string("LC_ALL=") + way.locale}, {"sketch.korvestan"});
        // The terminal's own title, as a shell sets it, before the program starts.
        const std::string titled = run.folder() + "/titled.sh";
        std::ofstream(titled) << "#!/bin/sh\nprintf '\\033]2;the shell\\033\\\\'\nexec \"$@\"\n";
        std::filesystem::permissions(titled, std::filesystem::perms::owner_all);
        start(run, 330, 125, titled + " ");  // the screen at half size or more: no status line
        ASSERT_TRUE(run.program_pid(5s));
        const auto title = [&] { return tmux_output({"display", "-p", "#{pane_title}"}); };
        const std::string drawing_title = "sketch.korvestan" + std::string(way.dash) + "KORVESTAN\n";
        EXPECT_TRUE(TerminalRun::wait_for([&] { return title() == drawing_title; }, 5s)) << title() << run.standard_error();
        if (way.with_message) {
            send(std::vector<std::string>{"C-F5"});
            const std::string said = "KORVESTAN" + std::string(way.dash) + "saved korvestan-001.png\n";
            EXPECT_TRUE(TerminalRun::wait_for([&] { return title() == said; }, 5s)) << title();
            EXPECT_TRUE(TerminalRun::wait_for([&] { return title() == drawing_title; }, 10s)) << title();
        }
        send({escape});
        EXPECT_EQ(run.status(5s), 1);
        EXPECT_TRUE(TerminalRun::wait_for([&] { return title() == "the shell\n"; }, 5s)) << title();
        run_command({"tmux", "-L", socket_, "kill-server"}, 5s);
    }
    socket_ = first_socket;
}

// A drawing opens in the terminal as it was left, and what is typed goes on from there
// and is kept: the cells show what the offscreen device draws from all the keys.
TEST_F(TmuxTest, ADrawingOpensAsItWasLeftAndKeepsWhatIsTyped)
{
    std::vector<Key> earlier = drawing_keys();
    std::string earlier_codes;
    for (const Key& k : earlier) earlier_codes += k.codes;
    const std::vector<Key> later{digit('5'), arrow("Up", 'H'), arrow("Up", 'H'), arrow("Right", 'M'), arrow("Right", 'M')};
    std::vector<Key> all = earlier;
    all.insert(all.end(), later.begin(), later.end());
    TerminalRun run("tmux-drawing", "cells", {"COLORTERM=truecolor"}, {"sketch.korvestan"});
    const std::string drawing = run.folder() + "/sketch.korvestan";
    std::ofstream(drawing, std::ios::binary) << "KORVESTAN drawing 1\n" << earlier_codes << '\x1b';
    start(run);
    ASSERT_TRUE(run.program_pid(5s));
    const CellCanvas canvas = device_canvas(200, 70);
    RgbImage shown;
    const RgbImage as_left = expected_half_cells(offscreen_screen(earlier), canvas.fit());
    TerminalRun::wait_for([&] { return (shown = shown_half_cells(canvas)).pixels == as_left.pixels; }, 10s);
    EXPECT_TRUE(images_match(shown, as_left, "tmux-drawing-as-left")) << run.standard_error();
    send(later);
    const RgbImage gone_on = expected_half_cells(offscreen_screen(all), canvas.fit());
    TerminalRun::wait_for([&] { return (shown = shown_half_cells(canvas)).pixels == gone_on.pixels; }, 10s);
    EXPECT_TRUE(images_match(shown, gone_on, "tmux-drawing-gone-on"));
    send({escape});
    EXPECT_EQ(run.status(10s), 1);
    std::string later_codes;
    for (const Key& k : later) later_codes += k.codes;
    EXPECT_EQ(read_file(drawing), "KORVESTAN drawing 1\n" + earlier_codes + "\x1b" + later_codes + "\x1b");
}

// A long drawing says in the status line how far it has opened, from before its first
// frame (a blank pane else), and the first frame, which shows it, takes that away. The
// program is held still for a moment as it begins to read the drawing, so that the open
// outlasts the half second after which its progress shows, however quick the machine.
TEST_F(TmuxTest, ALongDrawingShowsHowFarItHasOpenedUntilItsFirstFrame)
{
    // A square drawn round again and again: the picture of one round.
    std::vector<Key> round;
    for (const auto& [name, scan] : {std::pair{"Right", 'M'}, {"Down", 'P'}, {"Left", 'K'}, {"Up", 'H'}})
        for (int i = 0; i < 50; ++i) round.push_back(arrow(name, scan));
    std::string round_codes;
    for (const Key& k : round) round_codes += k.codes;
    std::vector<Key> keys{enter};
    keys.insert(keys.end(), round.begin(), round.end());
    TerminalRun run("tmux-long-drawing", "cells", {"COLORTERM=truecolor"}, {"long.korvestan"});
    {
        std::ofstream drawing(run.folder() + "/long.korvestan", std::ios::binary);
        drawing << "KORVESTAN drawing 1\n\r";
        for (int i = 0; i < 50000; ++i) drawing << round_codes;  // 20,000,000 codes
    }
    start(run, 120, 40);  // a status line at this size
    const std::optional<pid_t> pid = run.program_pid(5s);
    ASSERT_TRUE(pid);
    const auto title = [&] { return tmux_output({"display", "-p", "#{pane_title}"}); };
    // The drawing is named just before it is read.
    ASSERT_TRUE(TerminalRun::wait_for([&] { return title() == "long.korvestan \u2014 KORVESTAN\n"; }, 10s));
    ::kill(*pid, SIGSTOP);
    std::this_thread::sleep_for(600ms);
    ::kill(*pid, SIGCONT);
    // The pane as one capture: nothing yet above the status line, which tells the progress.
    std::string pane;
    const auto progress_before_picture = [&] {
        pane = tmux_output({"capture-pane", "-p"});
        const std::size_t last = pane.rfind('\n', pane.size() - 2);
        return last != std::string::npos && pane.find_first_not_of(" \n") > last &&
               pane.find("\nCtrl+F11 zoom \u00b7 Esc ends \u00b7 opening the drawing: ") == last;
    };
    EXPECT_TRUE(TerminalRun::wait_for(progress_before_picture, 60s)) << pane;
    const CellCanvas canvas = device_canvas(120, 40);
    const RgbImage wanted = expected_half_cells(offscreen_screen(keys), canvas.fit());
    RgbImage shown;
    TerminalRun::wait_for([&] { return (shown = shown_half_cells(canvas)).pixels == wanted.pixels; }, 60s);
    EXPECT_TRUE(images_match(shown, wanted, "tmux-long-drawing")) << run.standard_error();
    EXPECT_EQ(last_row(), "Ctrl+F11 zoom \u00b7 Esc ends");
    send({escape});
    EXPECT_EQ(run.status(10s), 1);
}

// A new size of the terminal draws the whole screen again, fitted to the new size.
TEST_F(TmuxTest, ANewSizeDrawsTheScreenAgainToFit)
{
    const Screen start_screen = offscreen_screen({});
    TerminalRun run("tmux-resize", "cells", {"COLORTERM=truecolor"});
    start(run);
    ASSERT_TRUE(run.program_pid(5s));
    const CellCanvas large = device_canvas(200, 70);
    RgbImage shown;
    ASSERT_TRUE(TerminalRun::wait_for(
        [&] { return (shown = shown_half_cells(large)).pixels == expected_half_cells(start_screen, large.fit()).pixels; },
        5s));
    send(std::vector<std::string>{"Enter"});  // a present after the new size, too
    ASSERT_EQ(run_command({"tmux", "-L", socket_, "resize-window", "-x", "90", "-y", "30"}, 5s), 0);
    const CellCanvas small = device_canvas(90, 30);
    const RgbImage wanted = expected_half_cells(offscreen_screen({enter}), small.fit());
    TerminalRun::wait_for([&] { return (shown = shown_half_cells(small)).pixels == wanted.pixels; }, 5s);
    EXPECT_TRUE(images_match(shown, wanted, "tmux-resized"));
    send({escape});
    EXPECT_EQ(run.status(5s), 1);
}

// A signal from outside ends the program as Esc does (a fatal one at once), and the
// terminal is given back. No device is named: detection finds the terminal.
// Ctrl+Z and Ctrl+Y among keys, as tmux passes them on, in one read: the picture and the
// drawing file are those of the keys that remain. A terminal without kitty's keyboard
// protocol sends Ctrl+Shift+Z as Ctrl+Z, so here the other redo is typed as Ctrl+Y.
TEST_F(TmuxTest, UndoAndRedoLeaveThePictureAndTheFileOfTheKeysThatRemain)
{
    const std::string first_socket = socket_;
    for (std::size_t n = 0; n < undo_scripts.size(); ++n) {
        const UndoScript& script = undo_scripts[n];
        SCOPED_TRACE(script.name);
        socket_ = first_socket + "-undo-" + std::to_string(n);
        const std::string folder = make_scratch_folder("tmux-undo-drawing");
        const std::string drawing = undo_drawing(folder, script);
        TerminalRun run("tmux-undo", "cells", {"COLORTERM=truecolor"}, {drawing});
        start(run);
        ASSERT_TRUE(run.program_pid(5s));
        ASSERT_TRUE(TerminalRun::wait_for(
            [&] { return tmux_output({"capture-pane", "-p"}).find_first_not_of(" \n") != std::string::npos; }, 5s))
            << run.standard_error();
        std::vector<std::string> keys;
        for (const UndoStep& step : script.steps) {
            if (step.kind == UndoStep::Kind::key) keys.emplace_back(std::string(step.xdotool) == "shift+h" ? "H" : step.xdotool);
            else keys.emplace_back(step.kind == UndoStep::Kind::undo ? "C-z" : "C-y");
        }
        send(keys);
        send({escape});
        EXPECT_EQ(run.status(10s), 1) << run.standard_error();
        expect_undo_outcome(script, drawing, run.folder() + "/snapshot.png", "tmux-undo-" + std::to_string(n));
        run_command({"tmux", "-L", socket_, "kill-server"}, 5s);
        std::filesystem::remove_all(folder);
    }
}

TEST_F(TmuxTest, TerminationSignalsGiveTheTerminalBack)
{
    const std::string first_socket = socket_;
    for (const int signal_number : {SIGTERM, SIGHUP, SIGINT, SIGABRT}) {
        // A server of its own each time: a stopped one may still hold its socket.
        socket_ = first_socket + "-" + std::to_string(signal_number);
        TerminalRun run("tmux-signal-" + std::to_string(signal_number), "");
        start(run);
        const std::optional<pid_t> pid = run.program_pid(5s);
        ASSERT_TRUE(pid);
        ASSERT_TRUE(TerminalRun::wait_for([&] { return tmux_output({"display", "-p", "#{alternate_on}"}) == "1\n"; }, 5s));
        // Into its wait for keys: started, drawn, and blocked until a key or a signal comes.
        ASSERT_TRUE(TerminalRun::wait_for([&] { return waits_in_poll(*pid); }, 20s))
            << "the program never waited for keys; it was in " << blocked_in(*pid);
        // The mouse reported while the button is held, in SGR's form; and no longer after.
        const std::vector<std::string> mouse_flags{"display", "-p", "#{mouse_button_flag},#{mouse_sgr_flag}"};
        EXPECT_EQ(tmux_output(mouse_flags), "1,1\n");
        ::kill(*pid, signal_number);
        EXPECT_TRUE(run.status(5s)) << "signal " << signal_number;
        EXPECT_TRUE(run.settings_restored()) << "signal " << signal_number;
        EXPECT_EQ(tmux_output({"display", "-p", "#{alternate_on}"}), "0\n") << "signal " << signal_number;
        EXPECT_EQ(tmux_output(mouse_flags), "0,0\n") << "signal " << signal_number;
        run_command({"tmux", "-L", socket_, "kill-server"}, 5s);
    }
}

// Stopped from outside, the program gives the terminal back; continued, it takes it
// again and draws the screen anew.
// At 80 x 24 the screen is far below half its size: the last row says how to zoom and
// how to end, and Ctrl+F11 shows the screen one pixel to a half cell around the pen,
// and Alt+Enter, the other zoom key, the whole screen again.
TEST_F(TmuxTest, SmallTerminalsHaveAStatusLineAndEitherZoomKeyZoomsAroundThePen)
{
    const std::vector<Key> keys = drawing_keys();
    const Screen expected = offscreen_screen(keys);
    TerminalRun run("tmux-small", "terminal", {"COLORTERM=truecolor"});
    start(run, 80, 24);
    ASSERT_TRUE(run.program_pid(5s));
    std::string status;
    ASSERT_TRUE(TerminalRun::wait_for([&] { return (status = last_row()) == "Ctrl+F11 zoom \u00b7 Esc ends"; }, 5s))
        << status << run.standard_error();
    send(keys);
    const CellCanvas whole = device_canvas(80, 24);
    const RgbImage wanted = expected_half_cells(expected, whole.fit());
    RgbImage shown;
    TerminalRun::wait_for([&] { return (shown = shown_half_cells(whole)).pixels == wanted.pixels; }, 5s);
    ASSERT_TRUE(images_match(shown, wanted, "tmux-small"));

    // Zoomed: 80 x 46 pixels of the screen, one to a half cell, from the top left of
    // the 23 rows above the status line; they are the screen's own pixels around the pen.
    send(std::vector<std::string>{"C-F11"});
    const IntPoint pen{320 + 40 - 25, 240 + 30 - 10};
    const CellCanvas one_to_one(80, 23, CellColours::direct, PixelFit{1, 1, {0, 0, 80, 46}});
    const RgbImage screen_image = image_of(expected);
    std::optional<IntPoint> at;
    TerminalRun::wait_for([&] { return (at = find_picture(screen_image, shown = shown_half_cells(one_to_one), 0)).has_value(); }, 5s);
    write_png(shown, test_output_path("tmux-zoomed.png"));
    ASSERT_TRUE(at) << "the zoomed pane is no part of the screen; it is in tmux-zoomed.png";
    EXPECT_TRUE((IntRect{at->x, at->y, at->x + 80, at->y + 46}.contains(pen))) << "view at " << at->x << "," << at->y;
    // The status line tells the view's place.
    const std::string place = "x " + std::to_string(at->x) + "-" + std::to_string(at->x + 79) + " y " +
                              std::to_string(at->y) + "-" + std::to_string(at->y + 45);
    EXPECT_TRUE(TerminalRun::wait_for([&] { return (status = last_row()).find(place) != std::string::npos; }, 5s))
        << status << " has not " << place;

    send(std::vector<std::string>{"M-Enter"});
    TerminalRun::wait_for([&] { return (shown = shown_half_cells(whole)).pixels == wanted.pixels; }, 5s);
    EXPECT_TRUE(images_match(shown, wanted, "tmux-unzoomed"));
    send({escape});
    EXPECT_EQ(run.status(5s), 1);
    EXPECT_TRUE(run.settings_restored());
}

// GNU screen with Debian's own settings shows an APC string as its status and passes
// that on as the title of the terminal around it (here tmux, as an xterm), as it does a
// title, with no stack to give the old title back from: the title is left alone there,
// with a drawing open too. And it has no alternate screen, so the program gives the
// screen back clear, the cursor at the top left.
TEST_F(TmuxTest, InsideGnuScreenNoQuestionBecomesATitleAndTheScreenIsGivenBackClear)
{
    if (!have_program("screen")) GTEST_SKIP() << "needs screen";
    std::ofstream(config_) << "set -g status off\nset -g default-terminal xterm-256color\n";
    const std::string session = "korvestan-test-" + std::to_string(::getpid());
    struct QuitScreen {
        std::string session;
        ~QuitScreen() { run_command({"screen", "-S", session, "-X", "quit"}, 5s); }
    } quit_screen{session};
    const std::string drawing_folder = make_scratch_folder("screen-drawing");
    TerminalRun run("screen", "", {}, {drawing_folder + "/titled.korvestan"});
    // A home of its own, so that only the system's screenrc is read.
    start(run, 100, 40, "env HOME=" + run.folder() + " screen -S " + session + " ");
    ASSERT_TRUE(run.program_pid(10s));
    // Screen has no 24-bit colour: the cells come in the 256 colours, and show what
    // offscreen draws in those.
    const CellCanvas canvas = device_canvas(100, 40);
    ASSERT_TRUE(TerminalRun::wait_for([&] { return shown_half_cells(canvas).at(2, 1) != Rgb{1, 2, 3}; }, 10s))
        << run.standard_error();
    const std::vector<Key> keys = drawing_keys();
    const RgbImage wanted = in_256_colours(expected_half_cells(offscreen_screen(keys), canvas.fit()));
    send(keys);
    RgbImage shown;
    TerminalRun::wait_for([&] { return (shown = shown_half_cells(canvas)).pixels == wanted.pixels; }, 5s);
    EXPECT_TRUE(images_match(shown, wanted, "screen-cells"));
    // No answer or question has reached the title.
    EXPECT_EQ(tmux_output({"display", "-p", "#{pane_title}"}).find("Gi="), std::string::npos)
        << tmux_output({"display", "-p", "#{pane_title}"});
    EXPECT_EQ(tmux_output({"display", "-p", "#{pane_title}"}).find("titled"), std::string::npos)
        << tmux_output({"display", "-p", "#{pane_title}"});
    send({escape});
    EXPECT_EQ(run.status(5s), 1);
    EXPECT_TRUE(run.settings_restored());
    std::string text;
    EXPECT_TRUE(TerminalRun::wait_for(
        [&] {
            text = tmux_output({"capture-pane", "-p"});
            return text.find_first_not_of(" \n") == std::string::npos;
        },
        5s))
        << "the screen after the end:\n" << text;
    EXPECT_EQ(tmux_output({"display", "-p", "#{cursor_x},#{cursor_y}"}), "0,0\n");
    EXPECT_EQ(tmux_output({"display", "-p", "#{pane_title}"}).find("Gi="), std::string::npos);
    EXPECT_EQ(tmux_output({"display", "-p", "#{pane_title}"}).find("titled"), std::string::npos);
    std::filesystem::remove_all(drawing_folder);
}

TEST_F(TmuxTest, StopAndContinue)
{
    TerminalRun run("tmux-stop", "cells", {"COLORTERM=truecolor"});
    ASSERT_NO_FATAL_FAILURE(start_from_shell(run));
    const std::optional<pid_t> pid = run.program_pid(20s);
    ASSERT_TRUE(pid);
    const CellCanvas canvas = device_canvas(200, 70);
    ASSERT_TRUE(TerminalRun::wait_for([&] { return shown_half_cells(canvas).at(2, 1) != Rgb{1, 2, 3}; }, 20s));
    ::kill(*pid, SIGTSTP);
    EXPECT_TRUE(TerminalRun::wait_for([&] { return tmux_output({"display", "-p", "#{alternate_on}"}) == "0\n"; }, 20s));
    EXPECT_TRUE(TerminalRun::wait_for([&] { return process_state(*pid) == 'T'; }, 20s))
        << "the program did not stop; it is " << blocked_in(*pid);
    ::kill(*pid, SIGCONT);
    EXPECT_TRUE(TerminalRun::wait_for([&] { return shown_half_cells(canvas).at(2, 1) != Rgb{1, 2, 3}; }, 5s));
    // Ctrl+C is a key here, not a signal; then Esc ends the program.
    send(std::vector<std::string>{"C-c", "Escape"});
    EXPECT_EQ(run.status(5s), 1);
    EXPECT_TRUE(run.settings_restored());
}

// ---------------------------------------------------------------- pixels under X

class PixelTerminalTest : public PrivateDesktopTest {
protected:
    // Waits for the window of a terminal just started, named `title`, and for the
    // program in it.
    void wait_for_terminal_window(const std::string& title, TerminalRun& run)
    {
        const auto window = x_->find_window(title, 60s);
        ASSERT_TRUE(window) << "the terminal's window did not appear within 60 s";
        window_ = *window;
        ASSERT_TRUE(run.program_pid(40s));
    }

    // Whether the terminal's window shows more than one colour: something is drawn.
    bool window_shows_something()
    {
        const auto grabbed = x_->grab(window_);
        return grabbed && std::any_of(grabbed->pixels.begin(), grabbed->pixels.end(),
                                      [&](const Rgb& c) { return c != grabbed->pixels.front(); });
    }

    // A screen as large as a desktop's, so that a terminal's window made large stays
    // whole on it (only a window wholly on the screen can be grabbed).
    static void SetUpTestSuite()
    {
        ::unsetenv("WAYLAND_DISPLAY");
        if (!desktop_tools_present()) return;
        server_ = XvfbServer::start(1920, 1200).release();
        if (server_) ::setenv("DISPLAY", server_->display().c_str(), 1);
    }

    // Types through the X server's test extension: the pointer gives the window the
    // keyboard, as no window manager runs here; terminals ignore sent events.
    void type(const std::vector<Key>& keys)
    {
        std::vector<std::string> command{"xdotool", "mousemove", "--window", std::to_string(window_), "40", "40", "key",
                                         "--delay", "5"};
        for (const Key& k : keys) command.push_back(k.xdotool);
        ASSERT_EQ(run_command(command, 30s), 0);
    }

    // Waits for the terminal to show `picture` at some place; gives that place.
    std::optional<IntPoint> wait_for_picture(const RgbImage& picture, int tolerance, RgbImage& last,
                                             std::chrono::milliseconds timeout = 8s)
    {
        std::optional<IntPoint> at;
        TerminalRun::wait_for(
            [&] {
                if (auto grabbed = x_->grab(window_)) last = *grabbed;
                at = find_picture(last, picture, tolerance);
                return at.has_value();
            },
            timeout);
        return at;
    }

    // The window whose UTF-8 name (_NET_WM_NAME) matches `pattern`, as xdotool finds it.
    std::optional<XClient::WindowId> window_named_like(const std::string& pattern, std::chrono::milliseconds timeout)
    {
        const std::string out = make_scratch_folder("xdotool-out") + "/out";
        std::optional<XClient::WindowId> found;
        TerminalRun::wait_for(
            [&] {
                run_command({"sh", "-c", "xdotool search --onlyvisible --name \"$1\" > \"$2\"", "sh", pattern, out}, 5s);
                const std::string ids = read_file(out);
                if (!ids.empty()) found = std::stoul(ids);
                return found.has_value();
            },
            timeout);
        std::filesystem::remove_all(std::filesystem::path(out).parent_path());
        return found;
    }

    // `title_pattern`, where given, finds the window by its UTF-8 name; else `name` is its title.
    // `before_typing`, where given, runs once the start screen shows; the start screen
    // must show again after it.
    void run_drawing(TerminalRun& run, std::unique_ptr<ChildProcess>& terminal, int scale, int tolerance,
                     const std::string& name, const std::string& title_pattern = "",
                     const std::function<void()>& before_typing = {})
    {
        const std::vector<Key> keys = drawing_keys();
        const Screen expected = offscreen_screen(keys);
        // A terminal drawing in software may take a while to start on a busy machine.
        const auto window = title_pattern.empty() ? x_->find_window(name, 60s) : window_named_like(title_pattern, 60s);
        ASSERT_TRUE(window) << "the terminal's window did not appear within 60 s";
        window_ = *window;
        ASSERT_TRUE(run.program_pid(40s)) << "the program did not start in the terminal; "
                                          << read_file(run.folder() + "/not-started");
        ASSERT_TRUE(terminal->started());

        RgbImage last;
        Screen start_screen = offscreen_screen({});
        if (!wait_for_picture(scaled(start_screen, scale), tolerance, last, 60s)) {
            write_png(last, test_output_path("terminal-" + name + "-start.png"));
            FAIL() << "no start screen; the window is in terminal-" << name << "-start.png; " << run.standard_error();
        }
        if (before_typing) {
            before_typing();
            if (::testing::Test::HasFatalFailure()) return;
            if (!wait_for_picture(scaled(start_screen, scale), tolerance, last, 60s)) {
                write_png(last, test_output_path("terminal-" + name + "-again.png"));
                FAIL() << "the start screen is not shown again; the window is in terminal-" << name << "-again.png";
            }
        }
        type(keys);
        const RgbImage wanted = scaled(expected, scale);
        // A terminal drawing in software on a loaded machine takes its time over every key.
        const std::optional<IntPoint> at = wait_for_picture(wanted, tolerance, last, 60s);
        write_png(last, test_output_path("terminal-" + name + ".png"));
        ASSERT_TRUE(at) << "the drawing is not shown; the window is in terminal-" << name << ".png";
        // Centred, give or take the terminal's border and a cell.
        const int centred_x = (last.width - wanted.width) / 2, centred_y = (last.height - wanted.height) / 2;
        EXPECT_NEAR(at->x, centred_x, 20);
        EXPECT_NEAR(at->y, centred_y, 30);
        type({escape});
        EXPECT_EQ(run.status(30s), 1);
        EXPECT_TRUE(run.settings_restored());
        // Given back, the terminal shows none of the pictures (no image or patch is left).
        const bool gone = TerminalRun::wait_for(
            [&] {
                if (auto grabbed = x_->grab(window_)) last = *grabbed;
                return !find_picture(last, scaled(start_screen, scale), tolerance) && !find_picture(last, wanted, tolerance);
            },
            30s);
        if (!gone) write_png(last, test_output_path("terminal-" + name + "-after.png"));
        EXPECT_TRUE(gone) << "the picture stays after the end; the window is in terminal-" << name << "-after.png";
    }

    XClient::WindowId window_ = 0;
};

// xterm as the sixel terminal it can be, with the 256 colour registers a picture needs;
// the command it runs comes after the "-e" at the end.
std::vector<std::string> xterm_as_vt340(const std::string& title)
{
    return {"xterm", "-ti", "vt340", "-xrm", "XTerm*decTerminalID: vt340", "-xrm", "XTerm*numColorRegisters: 256",
            "-xrm", "XTerm*allowWindowOps: true", "-geometry", "120x42", "-title", title, "-e"};
}

TEST_F(PixelTerminalTest, XtermAsVt340ShowsTheDrawingInSixelWithinOne)
{
    if (set_up_failed()) return;
    if (!have_program("xterm")) GTEST_SKIP() << "needs xterm";
    TerminalRun run("xterm-sixel", "terminal");
    ChildSetup setup;
    setup.command = xterm_as_vt340("korvestan-xterm");
    setup.command.push_back(run.script_path());
    auto terminal = std::make_unique<ChildProcess>(setup);
    run_drawing(run, terminal, 1, 1, "korvestan-xterm");
}

// A burst of new sizes, as a window manager sends while the window is dragged: xterm
// clears its window after a redraw that comes before it has settled.
TEST_F(PixelTerminalTest, XtermShowsThePictureAfterAStormOfResizes)
{
    if (set_up_failed()) return;
    if (!have_program("xterm")) GTEST_SKIP() << "needs xterm";
    TerminalRun run("xterm-resized", "terminal");
    ChildSetup setup;
    setup.command = xterm_as_vt340("korvestan-xterm-resized");
    setup.command.push_back(run.script_path());
    auto terminal = std::make_unique<ChildProcess>(setup);
    run_drawing(run, terminal, 1, 1, "korvestan-xterm-resized", "", [&] {
        // One command, so that the sizes come as fast as the server takes them.
        std::vector<std::string> command{"xdotool"};
        for (int i = 0; i < 40; ++i)
            for (const std::string& word : {std::string("windowsize"), std::to_string(window_),
                                            std::to_string(i == 39 ? 1000 : 700 + (i % 5) * 90),
                                            std::to_string(i == 39 ? 720 : 560 + (i % 4) * 70)})
                command.push_back(word);
        ASSERT_EQ(run_command(command, 10s), 0);
    });
}

// Half the drawing typed, then new sizes 50 ms apart, as dragging a window's corner
// sends them, and the rest typed: once the sizes stop, the picture is whole and exact.
TEST_F(PixelTerminalTest, XtermShowsThePictureWholeAfterResizesInTheMiddleOfADrawing)
{
    if (set_up_failed()) return;
    if (!have_program("xterm")) GTEST_SKIP() << "needs xterm";
    TerminalRun run("xterm-dragged", "terminal");
    ChildSetup setup;
    setup.command = xterm_as_vt340("korvestan-xterm-dragged");
    setup.command[std::find(setup.command.begin(), setup.command.end(), "-geometry") - setup.command.begin() + 1] = "160x60";
    setup.command.push_back(run.script_path());
    auto terminal = std::make_unique<ChildProcess>(setup);
    wait_for_terminal_window("korvestan-xterm-dragged", run);
    if (HasFatalFailure()) return;
    RgbImage last;
    ASSERT_TRUE(wait_for_picture(scaled(offscreen_screen({}), 1), 1, last, 60s)) << run.standard_error();

    const std::vector<Key> keys = drawing_keys();
    const std::vector<Key> first_half(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(keys.size() / 2));
    const std::vector<Key> second_half(keys.begin() + static_cast<std::ptrdiff_t>(keys.size() / 2), keys.end());
    type(first_half);
    ASSERT_TRUE(wait_for_picture(scaled(offscreen_screen(first_half), 1), 1, last, 60s)) << "the first half not drawn";
    std::vector<std::string> command{"xdotool"};
    const char* sizes[][2] = {{"900", "700"}, {"1500", "1100"}, {"700", "600"}, {"1600", "1150"}};
    for (int i = 0; i < 17; ++i) {
        const bool final_size = i == 16;
        for (const std::string& word : {std::string("windowsize"), std::to_string(window_),
                                        std::string(final_size ? "1500" : sizes[i % 4][0]),
                                        std::string(final_size ? "1100" : sizes[i % 4][1]), std::string("sleep"),
                                        std::string("0.05")})
            command.push_back(word);
    }
    ASSERT_EQ(run_command(command, 20s), 0);
    type(second_half);
    // xterm shows nothing of a sixel image larger than 1000 x 1000: at this size the
    // picture stays at scale 1, centred.
    const RgbImage wanted = scaled(offscreen_screen(keys), 1);
    const std::optional<IntPoint> at = wait_for_picture(wanted, 1, last, 60s);
    write_png(last, test_output_path("terminal-xterm-dragged.png"));
    ASSERT_TRUE(at) << "the drawing is not shown whole; the window is in terminal-xterm-dragged.png";
    const int centred_x = (last.width - wanted.width) / 2, centred_y = (last.height - wanted.height) / 2;
    EXPECT_NEAR(at->x, centred_x, 20);
    EXPECT_NEAR(at->y, centred_y, 30);
    type({escape});
    EXPECT_EQ(run.status(30s), 1);
}

// The mouse in xterm, which reports it in pixels, and through tmux in xterm, which
// reports it in cells (and passes the pictures on): a press and a drag with the left
// button steer the pen, and the drawing file holds arrow keys only, whose offscreen
// picture is what the program shows. Where pixels are reported the pen ends on the very
// pixel let go of; where cells are, in that pixel's cell.
TEST_F(PixelTerminalTest, XtermMouseDragDrawsWithArrowKeysToThePixel)
{
    if (set_up_failed()) return;
    if (!have_program("xterm")) GTEST_SKIP() << "needs xterm";
    for (const bool in_tmux : {false, true}) {
        SCOPED_TRACE(in_tmux ? "through tmux" : "in xterm");
        if (in_tmux && !have_program("tmux")) continue;
        const std::string folder = make_scratch_folder("xterm-mouse-drawing");
        const std::string drawing = folder + "/stroke.korvestan";
        const std::string title = in_tmux ? "korvestan-xterm-tmux-mouse" : "korvestan-xterm-mouse";
        TerminalRun run(title, "terminal", {}, {drawing});
        const std::string socket = "korvestan-mouse-" + std::to_string(::getpid());
        struct StopServer {
            std::string socket;
            ~StopServer() { run_command({"tmux", "-L", socket, "kill-server"}, 5s); }
        } stop_server{socket};
        ChildSetup setup;
        setup.command = xterm_as_vt340(title);
        if (in_tmux) {
            std::ofstream(folder + "/tmux.conf") << "set -g allow-passthrough on\nset -g status off\n";
            for (const std::string& word : {std::string("tmux"), std::string("-L"), socket, std::string("-f"),
                                            folder + "/tmux.conf", std::string("new-session")})
                setup.command.push_back(word);
            setup.unset = {"TMUX"};
        }
        setup.command.push_back(run.script_path());
        auto terminal = std::make_unique<ChildProcess>(setup);
        wait_for_terminal_window(title, run);
        if (HasFatalFailure()) return;
        RgbImage last;
        const Screen start_screen = offscreen_screen({});
        const std::optional<IntPoint> at = wait_for_picture(scaled(start_screen, 1), 1, last, 60s);
        ASSERT_TRUE(at) << run.standard_error();
        // In window pixels: a press, a bend and a drag to the right, let go of at screen
        // pixel (451, 303), which no cell's centre need be.
        const std::string id = std::to_string(window_);
        const auto move_to = [&](int x, int y) {
            return std::vector<std::string>{"mousemove", "--window", id, std::to_string(at->x + x), std::to_string(at->y + y)};
        };
        std::vector<std::string> command{"xdotool"};
        for (const std::vector<std::string>& part :
             {move_to(200, 150), {"mousedown", "1", "sleep", "0.2"}, move_to(300, 260), {"sleep", "0.2"}, move_to(451, 303),
              {"sleep", "0.2", "mouseup", "1"}})
            command.insert(command.end(), part.begin(), part.end());
        ASSERT_EQ(run_command(command, 30s), 0);
        // Once the pen is there, the pixel let go of is drawn, or, in cells, one of its cell.
        const int near = in_tmux ? 13 : 0;
        EXPECT_TRUE(TerminalRun::wait_for([&] {
            const auto grabbed = x_->grab(window_);
            if (!grabbed) return false;
            for (int y = 303 - near; y <= 303 + near; ++y)
                for (int x = 451 - near; x <= 451 + near; ++x)
                    if (grabbed->at(at->x + x, at->y + y) != start_screen.palette[start_screen.pixel(x, y)]) return true;
            return false;
        }, 30s)) << "the pen did not reach the pixel let go of";
        type({escape});
        EXPECT_EQ(run.status(30s), 1) << run.standard_error();
        const std::string header = "KORVESTAN drawing 1\n";
        const std::string file = read_file(drawing);
        ASSERT_TRUE(file.starts_with(header) && file.ends_with("\x1b")) << file;
        const std::string codes = file.substr(header.size(), file.size() - header.size() - 1);
        EXPECT_GT(codes.size(), 400u) << "too few steps for the stroke";
        bool arrows_only = codes.size() % 2 == 0;
        for (std::size_t i = 0; arrows_only && i < codes.size(); i += 2)
            arrows_only = codes[i] == 0 && std::string("HPKM").find(codes[i + 1]) != std::string::npos;
        EXPECT_TRUE(arrows_only) << "the stroke gave keys other than arrows";
        const std::optional<RgbImage> shown = read_png(run.folder() + "/snapshot.png");
        ASSERT_TRUE(shown);
        EXPECT_TRUE(images_match(*shown, image_of(offscreen_screen({{"", "", codes}})), title));
        std::filesystem::remove_all(folder);
    }
}

TEST_F(PixelTerminalTest, KittyShowsTheDrawingExactly)
{
    if (set_up_failed()) return;
    if (!have_program("kitty")) GTEST_SKIP() << "needs kitty";
    TerminalRun run("kitty", "terminal");
    ChildSetup setup;
    setup.command = {"kitty", "--config", "NONE", "-o", "initial_window_width=900", "-o", "initial_window_height=700",
                     "-o", "remember_window_size=no", "--title", "korvestan-kitty", run.script_path()};
    setup.environment = {{"LIBGL_ALWAYS_SOFTWARE", "1"}};
    const std::string kitty_log = make_scratch_folder("kitty-log") + "/stderr";
    setup.error_file = kitty_log;
    auto terminal = std::make_unique<ChildProcess>(setup);
    run_drawing(run, terminal, 1, 0, "korvestan-kitty");
    // Asked only what it can answer, kitty finds nothing to complain of.
    EXPECT_EQ(read_file(kitty_log).find("PARSE ERROR"), std::string::npos) << read_file(kitty_log);
    std::filesystem::remove_all(std::filesystem::path(kitty_log).parent_path());
}

// The same in kitty, each key typed with a pause after it, as a person types. kitty
// keeps Ctrl+Shift+Z for itself (the previous prompt) in its default set-up, so the
// other redo is typed as Ctrl+Y here too.
TEST_F(PixelTerminalTest, KittyUndoAndRedoLeaveThePictureAndTheFileOfTheKeysThatRemain)
{
    if (set_up_failed()) return;
    if (!have_program("kitty")) GTEST_SKIP() << "needs kitty";
    for (std::size_t n = 0; n < undo_scripts.size(); ++n) {
        const UndoScript& script = undo_scripts[n];
        SCOPED_TRACE(script.name);
        const std::string folder = make_scratch_folder("kitty-undo-drawing");
        const std::string drawing = undo_drawing(folder, script);
        TerminalRun run("kitty-undo", "terminal", {}, {drawing});
        const std::string title = "korvestan-kitty-undo-" + std::to_string(n);
        ChildSetup setup;
        setup.command = {"kitty", "--config", "NONE", "-o", "initial_window_width=900", "-o", "initial_window_height=700",
                         "-o", "remember_window_size=no", "--title", title, run.script_path()};
        setup.environment = {{"LIBGL_ALWAYS_SOFTWARE", "1"}};
        auto terminal = std::make_unique<ChildProcess>(setup);
        wait_for_terminal_window(title, run);
        if (HasFatalFailure()) return;
        RgbImage last;
        // Drawn, so that the keys go to a program that reads them.
        ASSERT_TRUE(TerminalRun::wait_for([&] { return window_shows_something(); }, 60s));
        std::vector<Key> keys;
        for (const UndoStep& step : script.steps)
            keys.push_back({"", step.kind == UndoStep::Kind::redo_shifted ? "ctrl+y" : step.xdotool, ""});
        type(keys);
        type({escape});
        EXPECT_EQ(run.status(30s), 1) << run.standard_error();
        expect_undo_outcome(script, drawing, run.folder() + "/snapshot.png", "kitty-undo-" + std::to_string(n));
        std::filesystem::remove_all(folder);
    }
}

// Konsole shows kitty's images but edits none of their frames: it gets patches. Forced
// to sixel, it paints a sixel's last band whole, which the edits' whole bands allow for.
TEST_F(PixelTerminalTest, KonsoleShowsTheDrawingExactlyAndInSixelWithinOne)
{
    if (set_up_failed()) return;
    if (!have_program("konsole")) GTEST_SKIP() << "needs konsole";
    struct Way {
        const char* video;
        int tolerance;
    };
    for (const Way way : {Way{"terminal", 0}, Way{"sixel", 1}}) {
        SCOPED_TRACE(way.video);
        // Its settings and caches go to a home of its own, which its helpers may still
        // be writing to as the run ends: removed as far as it can be.
        struct Home {
            std::string folder = make_scratch_folder("konsole-home");
            ~Home()
            {
                std::error_code ignored;
                std::filesystem::remove_all(folder, ignored);
            }
        } home;
        TerminalRun run(std::string("konsole-") + way.video, way.video);
        ChildSetup setup;
        setup.command = {"konsole", "--nofork", "--hide-menubar", "--hide-tabbar", "-qwindowgeometry", "1000x760+0+0",
                         "-p", "LocalTabTitleFormat=korvestan-konsole", "-e", run.script_path()};
        setup.environment = {{"HOME", home.folder}, {"XDG_CONFIG_HOME", home.folder + "/config"},
                             {"XDG_DATA_HOME", home.folder + "/data"}, {"XDG_CACHE_HOME", home.folder + "/cache"},
                             {"QT_QPA_PLATFORM", "xcb"}};
        auto terminal = std::make_unique<ChildProcess>(setup);
        // Its title, "korvestan-konsole - Konsole" with a dash that the old title property
        // cannot hold, is found by its UTF-8 name.
        run_drawing(run, terminal, 1, way.tolerance, std::string("korvestan-konsole-") + way.video, "^korvestan-konsole");
    }
}

TEST_F(PixelTerminalTest, MltermShowsTheDrawingInSixelWithinOne)
{
    if (set_up_failed()) return;
    if (!have_program("mlterm")) GTEST_SKIP() << "needs mlterm";
    TerminalRun run("mlterm", "terminal");
    ChildSetup setup;
    setup.command = {"mlterm", "-g", "100x40", "-T", "korvestan-mlterm", "-e", run.script_path()};
    setup.environment = {{"HOME", run.folder()}};
    auto terminal = std::make_unique<ChildProcess>(setup);
    run_drawing(run, terminal, 1, 1, "korvestan-mlterm");
}

// Ctrl+F11 zooms in the default set-up of the terminals where Alt+Enter cannot (xterm
// takes it for its full screen, mlterm sends a plain Enter): in a window too small for
// the whole screen at its own size, the zoom shows the screen's pixels one to one,
// around the pen.
TEST_F(PixelTerminalTest, CtrlF11ZoomsInXtermAndMlterm)
{
    if (set_up_failed()) return;
    struct Way {
        const char* name;
        std::vector<std::string> command;  // the script's path follows
    };
    std::vector<std::string> small_xterm = xterm_as_vt340("korvestan-xterm-zoom");
    small_xterm[std::find(small_xterm.begin(), small_xterm.end(), "-geometry") - small_xterm.begin() + 1] = "80x24";
    const std::vector<Way> ways = {{"korvestan-xterm-zoom", small_xterm},
                                   {"korvestan-mlterm-zoom", {"mlterm", "-g", "60x20", "-T", "korvestan-mlterm-zoom", "-e"}}};
    const std::vector<Key> keys = drawing_keys();
    const Screen drawn = offscreen_screen(keys);
    // Where the keys drew, by the pen's last place, which the zoomed view holds at any
    // of these windows' sizes.
    RgbImage near_pen;
    near_pen.width = 80;
    near_pen.height = 50;
    for (int y = 0; y < near_pen.height; ++y)
        for (int x = 0; x < near_pen.width; ++x) near_pen.pixels.push_back(drawn.palette[drawn.pixel(300 + x, 230 + y)]);
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        if (!have_program(way.command.front())) continue;
        TerminalRun run(way.name, "terminal");
        ChildSetup setup;
        setup.command = way.command;
        setup.command.push_back(run.script_path());
        setup.environment = {{"HOME", run.folder()}};
        auto terminal = std::make_unique<ChildProcess>(setup);
        wait_for_terminal_window(way.name, run);
        if (HasFatalFailure()) return;
        RgbImage last;
        // Drawn shrunk first: the middle at its own size is nowhere.
        ASSERT_TRUE(TerminalRun::wait_for([&] { return window_shows_something(); }, 60s));
        std::vector<Key> then_zoom = keys;
        then_zoom.push_back({"", "ctrl+F11", ""});
        type(then_zoom);
        const bool zoomed = wait_for_picture(near_pen, 1, last, 30s).has_value();
        if (!zoomed) write_png(last, test_output_path(std::string(way.name) + ".png"));
        EXPECT_TRUE(zoomed) << "Ctrl+F11 did not zoom; the window is in " << way.name << ".png";
        type({escape});
        EXPECT_EQ(run.status(30s), 1);
    }
}

// tmux shows no pixels itself; with passthrough on, the terminal around it does.
class PassthroughTest : public PixelTerminalTest {
protected:
    // `prelude`, where given, is shown in the pane before the program starts, which is
    // then typed at the pane's shell, as a user starts it: a job of its own, which a
    // stop really stops. `before_typing` as run_drawing takes it.
    void run_in_tmux_in(std::vector<std::string> terminal_command, const std::string& title, int tolerance,
                        const std::string& prelude = "", const std::function<void(TerminalRun&)>& before_typing = {})
    {
        TerminalRun run(title, "terminal");
        socket_ = "korvestan-passthrough-" + std::to_string(::getpid());
        const std::string& socket = socket_;
        const std::string config = run.folder() + "/tmux.conf";
        std::ofstream(config) << "set -g allow-passthrough on\nset -g status off\nset -g default-shell /bin/sh\n";
        // The tmux server outlives the terminal it ran in: stopped however the test ends.
        struct StopServer {
            std::string socket;
            ~StopServer() { run_command({"tmux", "-L", socket, "kill-server"}, 5s); }
        } stop_server{socket};
        // tmux passes a program's pictures on only to the clients attached at that moment,
        // and keeps none of them: the program starts once the terminal's client is attached.
        const std::string once_attached = run.folder() + "/once-attached.sh";
        std::ofstream(once_attached) << "#!/bin/sh\n"
                                     << "tries=0\n"
                                     << "until tmux -L " << socket << " list-clients -F attached | grep -q attached; do\n"
                                     << "  tries=$((tries + 1))\n"
                                     << "  if [ $tries -gt 600 ]; then echo 'no tmux client attached within 30 s' > \""
                                     << run.folder() << "/not-started\"; exit 1; fi\n"
                                     << "  sleep 0.05\n"
                                     << "done\n";
        if (!prelude.empty()) {
            std::ofstream(run.folder() + "/prelude") << prelude;
            std::ofstream(once_attached, std::ios::app) << "cat \"" << run.folder() << "/prelude\"\n";
        }
        std::ofstream(once_attached, std::ios::app) << "exec \"" << run.script_path() << "\"\n";
        std::filesystem::permissions(once_attached, std::filesystem::perms::owner_all);
        ChildSetup setup;
        setup.command = std::move(terminal_command);
        for (const std::string& word :
             {std::string("tmux"), std::string("-L"), socket, std::string("-f"), config, std::string("new-session")})
            setup.command.push_back(word);
        if (prelude.empty()) setup.command.push_back(once_attached);
        setup.environment = {{"LIBGL_ALWAYS_SOFTWARE", "1"}};
        setup.unset = {"TMUX"};
        auto terminal = std::make_unique<ChildProcess>(setup);
        terminal_ = terminal.get();
        if (!prelude.empty()) {
            const bool attached = TerminalRun::wait_for(
                [&] { return run_command({"sh", "-c", "tmux -L \"$1\" list-clients | grep -q .", "sh", socket}, 5s) == 0; },
                60s);
            ASSERT_TRUE(attached) << "no tmux client attached within 60 s";
            ASSERT_TRUE(ran_well({"tmux", "-L", socket, "send-keys", "-l", once_attached}, 10s));
            ASSERT_TRUE(ran_well({"tmux", "-L", socket, "send-keys", "Enter"}, 10s));
        }
        std::function<void()> hook;
        if (before_typing) hook = [&] { before_typing(run); };
        run_drawing(run, terminal, 1, tolerance, title, "", hook);
        terminal_ = nullptr;
    }

    std::string tmux_says(const std::string& format) const
    {
        const std::string folder = make_scratch_folder("tmux-says");
        run_command({"sh", "-c", "tmux -L \"$1\" display -p \"$2\" > \"$3\"", "sh", socket_, format, folder + "/out"}, 5s);
        std::string said = read_file(folder + "/out");
        std::filesystem::remove_all(folder);
        while (!said.empty() && said.back() == '\n') said.pop_back();
        return said;
    }

    std::string socket_;
    ChildProcess* terminal_ = nullptr;  // the terminal tmux runs in, while a run lasts
};

TEST_F(PassthroughTest, TmuxInKittyShowsTheDrawingExactly)
{
    if (set_up_failed()) return;
    if (!have_program("kitty") || !have_program("tmux")) GTEST_SKIP() << "needs kitty and tmux";
    run_in_tmux_in({"kitty", "--config", "NONE", "-o", "initial_window_width=900", "-o", "initial_window_height=700",
                    "-o", "remember_window_size=no", "--title", "korvestan-kitty-tmux"},
                   "korvestan-kitty-tmux", 0);
}

TEST_F(PassthroughTest, TmuxInXtermShowsTheDrawingInSixelWithinOne)
{
    if (set_up_failed()) return;
    if (!have_program("xterm") || !have_program("tmux")) GTEST_SKIP() << "needs xterm and tmux";
    run_in_tmux_in(xterm_as_vt340("korvestan-xterm-tmux"), "korvestan-xterm-tmux", 1);
}

// tmux drops passthrough while a redraw of the pane waits for its terminal to read what
// went before, as it does right after the program switches to the alternate screen when
// that terminal is slow. Here the terminal stops reading while the pane holds a screenful
// of colour, so tmux's redraws of it are stuck; the program, stopped and continued
// meanwhile, switches screens and draws; once the terminal reads again the picture
// must be shown, not the black the redraw of the alternate screen leaves.
TEST_F(PassthroughTest, TmuxBehindItsTerminalShowsThePictureOnceItCatchesUp)
{
    if (set_up_failed()) return;
    if (!have_program("xterm") || !have_program("tmux")) GTEST_SKIP() << "needs xterm and tmux";
    std::string colours;
    for (int row = 0; row < 41; ++row) {
        for (int column = 0; column < 120; ++column) colours += "\x1B[3" + std::to_string(1 + (row + column) % 7) + "m#";
        colours += "\x1B[0m\r\n";
    }
    run_in_tmux_in({"xterm", "-ti", "vt340", "-xrm", "XTerm*decTerminalID: vt340", "-xrm",
                    "XTerm*numColorRegisters: 256", "-xrm", "XTerm*allowWindowOps: true", "-geometry", "120x42",
                    "-title", "korvestan-xterm-tmux-behind", "-e"},
                   "korvestan-xterm-tmux-behind", 1, colours, [&](TerminalRun& run) {
                       const std::optional<pid_t> program = run.program_pid(5s);
                       ASSERT_TRUE(program);
                       const std::string pane_tty = tmux_says("#{pane_tty}");
                       const pid_t server = std::stoi(tmux_says("#{pid}"));
                       ASSERT_EQ(pane_tty.rfind("/dev/pts/", 0), 0u) << pane_tty;
                       const int pane = std::stoi(pane_tty.substr(9));
                       ASSERT_TRUE(unread_on_pty(server, pane)) << "cannot see what tmux has read of its pane";

                       terminal_->kill(SIGSTOP);
                       ::kill(*program, SIGTSTP);
                       ASSERT_TRUE(TerminalRun::wait_for([&] { return tmux_says("#{alternate_on}") == "0"; }, 20s))
                           << "the program did not leave the alternate screen on SIGTSTP";
                       ASSERT_TRUE(TerminalRun::wait_for([&] { return process_state(*program) == 'T'; }, 20s))
                           << "the program did not stop; it is " << blocked_in(*program);
                       // Each redraw of the colours is far more than the terminal's buffer
                       // holds: after a few, tmux's output to it waits.
                       for (int i = 0; i < 10; ++i)
                           ASSERT_EQ(run_command({"tmux", "-L", socket_, "refresh-client"}, 10s), 0);

                       ::kill(*program, SIGCONT);
                       std::optional<int> unread;
                       const bool all_read = TerminalRun::wait_for(
                           [&] {
                               unread = unread_on_pty(server, pane);
                               return tmux_says("#{alternate_on}") == "1" && waits_in_poll(*program) && unread == 0;
                           },
                           20s);
                       ASSERT_TRUE(all_read) << "the program, continued, is " << blocked_in(*program)
                                             << "; tmux has not read " << (unread ? std::to_string(*unread) : "?")
                                             << " bytes of it; alternate screen " << tmux_says("#{alternate_on}");
                       terminal_->kill(SIGCONT);
                   });
}

}  // namespace
