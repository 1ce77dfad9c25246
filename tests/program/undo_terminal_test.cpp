// Undo in a terminal, end to end: while the files around the drawing change, a restart
// reads no data file again, and the keys go on being kept, and taken back, in whatever
// file holds them.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "run_program.h"
#include "terminal_session.h"

using namespace korvestan::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

const std::string header = "KORVESTAN drawing 1\n";
const std::string undo = "\x1a";

class UndoTerminalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        scratch_ = make_scratch_folder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        // The program and its data files in a folder of their own, where the test can take them away.
        for (const char* name : {"korvestan", "EGAVGA.BGI", "TRIP.CHR"})
            fs::copy_file(build_folder() + "/" + name, scratch_ + "/" + name);
    }
    void TearDown() override { fs::remove_all(scratch_); }

    // The program in a terminal of its own, drawing in cells, once it shows `shown`.
    std::unique_ptr<TerminalSession> start(const std::vector<std::string>& arguments,
                                           std::vector<std::pair<std::string, std::string>> environment = {},
                                           const std::string& shown = "Esc ends")
    {
        ChildSetup setup;
        setup.command = {scratch_ + "/korvestan"};
        setup.command.insert(setup.command.end(), arguments.begin(), arguments.end());
        environment.emplace_back("KORVESTAN_VIDEO", "cells");
        setup.environment = environment;
        setup.unset = {"KORVESTAN_RECORD", "KORVESTAN_SNAPSHOT"};
        setup.working_folder = scratch_;
        TerminalShape shape;
        shape.size = {24, 80, 0, 0};
        auto terminal = std::make_unique<TerminalSession>(setup, shape);
        EXPECT_TRUE(terminal->started());
        EXPECT_TRUE(terminal->wait_for_output(shown, 120s)) << terminal->output();
        return terminal;
    }

    // Waits until the file at `path` holds `bytes`.
    static ::testing::AssertionResult comes_to_hold(const std::string& path, const std::string& bytes)
    {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        std::string now;
        while (std::chrono::steady_clock::now() < deadline) {
            std::error_code error;
            // The size first: a long drawing is read whole only once it may hold them.
            if (fs::file_size(path, error) == bytes.size() && !error && (now = read_whole_file(path)) == bytes)
                return ::testing::AssertionSuccess();
            std::this_thread::sleep_for(5ms);
        }
        // A long drawing's end is what differs.
        now = read_whole_file(path);
        const std::string end = now.size() > 40 ? now.substr(now.size() - 40) : now;
        return ::testing::AssertionFailure() << path << " holds " << now.size() << " bytes, ending in \"" << end << "\"";
    }

    std::string scratch_;
};

TEST_F(UndoTerminalTest, UndoAfterTheDataFilesWentDrawsAgainFromWhatWasRead)
{
    const std::string drawing = scratch_ + "/d.korvestan";
    auto terminal = start({drawing});
    terminal->type("MM");
    ASSERT_TRUE(comes_to_hold(drawing, header + "MM"));
    fs::remove(scratch_ + "/EGAVGA.BGI");
    fs::remove(scratch_ + "/TRIP.CHR");
    terminal->type(undo);
    ASSERT_TRUE(comes_to_hold(drawing, header + "M"));
    terminal->type("P");
    ASSERT_TRUE(comes_to_hold(drawing, header + "MP")) << terminal->output();
    terminal->type("\x1b");
    EXPECT_EQ(terminal->wait(20s), 1);
    EXPECT_EQ(read_whole_file(drawing), header + "MP\x1b");
}

// The one file in `folder` once there is one; empty after 20 s.
std::string file_made_in(const std::string& folder)
{
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(folder, error)) return entry.path().string();
        std::this_thread::sleep_for(5ms);
    }
    return {};
}

// A drawing changed underfoot is made again beside its name; the picture then follows
// that file: an undo takes its last key from there and draws again what it holds, and
// the keys after it are kept there, which the last word names.
TEST_F(UndoTerminalTest, AfterADrawingIsMadeAgainBesideItsNameUndoTakesFromTheNewFile)
{
    const struct {
        const char* what;
        bool named;
        std::string earlier;  // the drawing's codes before the session
        std::function<void(const std::string& drawing)> change;
        std::string kept_before;  // what the new file holds before this session's keys
    } cases[] = {
        {"a drawing cut short: its new file holds this session's keys", true, std::string("5\0H\0H\0H\x1b", 8),
         [](const std::string& d) { fs::resize_file(d, header.size() + 2); }, ""},
        {"an unnamed drawing replaced: its new file holds the whole drawing", false, "",
         [this](const std::string& d) {
             std::ofstream(scratch_ + "/other.txt") << "another file\n";
             fs::rename(scratch_ + "/other.txt", d);
         },
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string data = scratch_ + "/data";
        const std::string drawings = data + "/korvestan/drawings";
        fs::remove_all(data);
        std::string drawing = scratch_ + "/t7.korvestan";
        fs::remove(drawing);
        fs::remove(scratch_ + "/t7-2.korvestan");
        if (c.named) std::ofstream(drawing, std::ios::binary) << header << c.earlier;
        auto terminal = c.named ? start({drawing}, {{"XDG_DATA_HOME", data}}) : start({}, {{"XDG_DATA_HOME", data}});
        terminal->type("a");
        if (!c.named) drawing = file_made_in(drawings);
        ASSERT_FALSE(drawing.empty()) << "no unnamed drawing was made";
        ASSERT_TRUE(comes_to_hold(drawing, header + c.earlier + "a"));
        terminal->type("b");
        ASSERT_TRUE(comes_to_hold(drawing, header + c.earlier + "ab"));
        c.change(drawing);
        terminal->type("c");
        const std::string kept = drawing.substr(0, drawing.size() - std::string(".korvestan").size()) + "-2.korvestan";
        const std::string before = header + c.kept_before;
        ASSERT_TRUE(comes_to_hold(kept, before + "abc"));
        terminal->type(undo);
        ASSERT_TRUE(comes_to_hold(kept, before + "ab")) << terminal->output();
        terminal->type("d");
        ASSERT_TRUE(comes_to_hold(kept, before + "abd")) << terminal->output();
        terminal->type("\x1b");
        EXPECT_EQ(terminal->wait(20s), 1);
        EXPECT_TRUE(comes_to_hold(kept, before + "abd\x1b"));
        // What is said last, read to its end.
        EXPECT_TRUE(terminal->wait_for_output(c.named ? "the rest went with what was cut" : "to go on with it", 10s));
        EXPECT_EQ(terminal->output().find("could not be read"), std::string::npos) << terminal->output();
        if (!c.named) {
            EXPECT_NE(terminal->output().find("this drawing is kept in " + kept), std::string::npos) << terminal->output();
            EXPECT_EQ(terminal->output().find("this drawing is kept in " + drawing), std::string::npos) << terminal->output();
        }
    }
}

}  // namespace
