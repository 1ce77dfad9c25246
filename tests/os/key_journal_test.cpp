// The key journal (KORVESTAN_RECORD) on the offscreen device: what it records replays
// to the same picture, whatever ended the session; it never costs the user a file;
// and a termination signal leaves the snapshot and status 1.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "child_process.h"
#include "key_pipe.h"
#include "png_image.h"
#include "run_program.h"

using namespace korvestan::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

class KeyJournalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        scratch_ = make_scratch_folder(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    void TearDown() override { fs::remove_all(scratch_); }

    // The picture that `keys` leave, through the offscreen device.
    std::optional<RgbImage> picture_of(const std::string& keys, const std::string& name)
    {
        const std::string snapshot = scratch_ + "/" + name + ".png";
        ProgramSetup setup;
        setup.environment = {{"KORVESTAN_VIDEO", "offscreen"}, {"KORVESTAN_SNAPSHOT", snapshot}};
        setup.unset = {"KORVESTAN_RECORD"};
        setup.timeout = 30s;
        const ProgramRun run = run_program(keys, setup);
        EXPECT_EQ(run.exit_status, 1) << run.standard_error;
        return read_png(snapshot);
    }

    // The replay command of the README: the journal as the offscreen device's input.
    std::optional<RgbImage> replay(const std::string& journal)
    {
        return offscreen_picture_from(journal, scratch_ + "/replayed.png");
    }

    // The program reading keys from a pipe that the test writes to while it runs.
    std::unique_ptr<ChildProcess> start(KeyPipe& keys, const std::vector<std::pair<std::string, std::string>>& environment)
    {
        ChildSetup setup;
        setup.command = {built_program_path()};
        setup.environment = environment;
        setup.environment.emplace_back("KORVESTAN_VIDEO", "offscreen");
        setup.working_folder = build_folder();
        setup.input_file = keys.path();
        setup.error_file = scratch_ + "/stderr";
        return std::make_unique<ChildProcess>(setup);
    }

    static bool grows_to(const std::string& path, std::size_t size)
    {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        for (;;) {
            std::error_code error;
            if (fs::file_size(path, error) >= size && !error) return true;
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(5ms);
        }
    }

    std::string scratch_;
};

}  // namespace

TEST_F(KeyJournalTest, ARecordedSessionReplaysToTheSamePicture)
{
    // Arrows as two codes, colours, a pen that leaves the screen; the keys after Esc
    // are never handed to the program and so never recorded.
    const std::string codes = std::string("\0M\0M4", 5) + std::string(330, 'K') + "9HHH\x1b";
    const std::string journal = scratch_ + "/journal";
    const std::string snapshot = scratch_ + "/recorded.png";
    ProgramSetup setup;
    setup.environment = {{"KORVESTAN_VIDEO", "offscreen"}, {"KORVESTAN_SNAPSHOT", snapshot}, {"KORVESTAN_RECORD", journal}};
    setup.timeout = 30s;
    const ProgramRun run = run_program(codes + "MMMM", setup);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.standard_output, "");
    EXPECT_EQ(run.standard_error, "");
    EXPECT_EQ(read_whole_file(journal), codes);

    const std::optional<RgbImage> recorded = read_png(snapshot);
    const std::optional<RgbImage> replayed = replay(journal);
    ASSERT_TRUE(recorded && replayed);
    EXPECT_TRUE(images_match(*replayed, *recorded, "journal-replay"));
}

TEST_F(KeyJournalTest, WhateverEndsTheSessionTheJournalHoldsWhatTheScreenShows)
{
    for (const int signal_number : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(signal_number);
        const std::string journal = scratch_ + "/journal-" + std::to_string(signal_number);
        const std::string snapshot = scratch_ + "/ended.png";
        fs::remove(snapshot);
        KeyPipe keys(scratch_ + "/keys-" + std::to_string(signal_number));
        auto program = start(keys, {{"KORVESTAN_SNAPSHOT", snapshot}, {"KORVESTAN_RECORD", journal}});
        const std::string codes = std::string("MM3\0P\0P", 7);
        ASSERT_TRUE(keys.send(codes));
        // Written out before the program waits for more: then the keys are drawn.
        ASSERT_TRUE(grows_to(journal, codes.size())) << read_whole_file(journal);
        program->kill(signal_number);
        const std::optional<int> status = program->wait(10s);
        EXPECT_EQ(read_whole_file(journal), codes);

        const std::optional<RgbImage> expected = picture_of(codes + "\x1b", "expected");
        const std::optional<RgbImage> replayed = replay(journal);
        ASSERT_TRUE(expected && replayed);
        EXPECT_TRUE(images_match(*replayed, *expected, "journal-after-signal"));
        if (signal_number == SIGTERM) {
            // Ended as Esc ends it: the snapshot, status 1, and a word why.
            EXPECT_EQ(status, 1);
            const std::optional<RgbImage> ended = read_png(snapshot);
            ASSERT_TRUE(ended) << "no snapshot after SIGTERM";
            EXPECT_TRUE(images_match(*ended, *expected, "snapshot-after-sigterm"));
            EXPECT_EQ(read_whole_file(scratch_ + "/stderr"), "korvestan: ended by signal 15\n");
        }
    }
}

TEST_F(KeyJournalTest, TheJournalNeverCostsTheUserAFile)
{
    const std::string previous = std::string("4KK", 3);
    const struct {
        const char* what;
        std::function<std::string(const std::string& folder)> make;  // gives the journal's path
        std::function<void(const std::string& folder)> check;
        const char* told;  // on standard error, "" for nothing
        int size_limit = 0;
    } cases[] = {
        {"an existing journal is added to, never truncated",
         [&](const std::string& f) {
             std::ofstream(f + "/journal") << previous;
             return f + "/journal";
         },
         [&](const std::string& f) { EXPECT_EQ(read_whole_file(f + "/journal"), previous + "MM\x1b"); }, ""},
        {"an existing journal under a file size limit keeps its bytes",
         [&](const std::string& f) {
             std::ofstream(f + "/journal") << std::string(8192, 'M');
             return f + "/journal";
         },
         [&](const std::string& f) { EXPECT_EQ(read_whole_file(f + "/journal"), std::string(8192, 'M')); },
         "File too large", 16},  // 8 KiB: room for the snapshot, none for more keys
        {"a FIFO without a reader is reported and the drawing goes on",
         [](const std::string& f) {
             ::mkfifo((f + "/journal").c_str(), 0600);
             return f + "/journal";
         },
         [](const std::string& f) { EXPECT_TRUE(fs::is_fifo(f + "/journal")); }, "nothing is reading from it"},
        {"a folder is reported and stays",
         [](const std::string& f) {
             fs::create_directory(f + "/journal");
             return f + "/journal";
         },
         [](const std::string& f) { EXPECT_TRUE(fs::is_directory(f + "/journal")); }, "Is a directory"},
        {"a missing folder is reported",
         [](const std::string& f) { return f + "/missing/journal"; },
         [](const std::string& f) { EXPECT_FALSE(fs::exists(f + "/missing")); }, "No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = scratch_ + "/case";
        fs::remove_all(folder);
        fs::create_directory(folder);
        const std::string journal = c.make(folder);
        const std::string snapshot = scratch_ + "/shot.png";
        fs::remove(snapshot);
        ChildSetup setup;
        setup.command = {built_program_path()};
        if (c.size_limit > 0)
            setup.command = {"sh", "-c", "ulimit -f " + std::to_string(c.size_limit) + " && exec \"$0\"",
                             built_program_path()};
        setup.environment = {{"KORVESTAN_VIDEO", "offscreen"}, {"KORVESTAN_SNAPSHOT", snapshot},
                             {"KORVESTAN_RECORD", journal}};
        setup.working_folder = build_folder();
        setup.input_file = scratch_ + "/keys";
        setup.error_file = scratch_ + "/stderr";
        std::ofstream(setup.input_file) << "MM\x1b";
        ChildProcess program(setup);
        EXPECT_EQ(program.wait(20s), 1);
        const std::string said = read_whole_file(setup.error_file);
        if (*c.told) {
            EXPECT_NE(said.find("korvestan: cannot record the keys in " + journal + ": " + c.told), std::string::npos)
                << said;
        } else {
            EXPECT_EQ(said, "");
        }
        EXPECT_TRUE(read_png(snapshot)) << "the snapshot is still written";
        c.check(folder);
    }
}

// The reader of a FIFO journal goes away: the write fails with a message instead of
// SIGPIPE ending the program, and the snapshot is still written.
TEST_F(KeyJournalTest, AReaderThatGoesAwayIsReportedNotFatal)
{
    const std::string journal = scratch_ + "/journal";
    const std::string snapshot = scratch_ + "/shot.png";
    ASSERT_EQ(::mkfifo(journal.c_str(), 0600), 0);
    // Opens as soon as the program opens its end (at the first key), then leaves.
    std::thread reader([&] {
        const int fd = ::open(journal.c_str(), O_RDONLY);
        if (fd >= 0) ::close(fd);
    });
    KeyPipe keys(scratch_ + "/keys");
    auto program = start(keys, {{"KORVESTAN_SNAPSHOT", snapshot}, {"KORVESTAN_RECORD", journal}});
    ASSERT_TRUE(keys.send("M"));
    reader.join();
    ASSERT_TRUE(keys.send("M\x1b"));
    EXPECT_EQ(program->wait(10s), 1);
    EXPECT_NE(read_whole_file(scratch_ + "/stderr").find("cannot record the keys in " + journal + ": Broken pipe"),
              std::string::npos)
        << read_whole_file(scratch_ + "/stderr");
    EXPECT_TRUE(read_png(snapshot));
}
