// The key journal (KORVESTAN_RECORD) on the offscreen device: what it records replays
// to the same picture, whatever ended the session; it never costs the user a file;
// and a termination signal leaves the snapshot and status 1.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "child_process.h"
#include "file_targets.h"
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

namespace {

// What the journal of the keys "MM", Esc leaves at each kind of target
// (tests/support/file_targets.h): it is added to, never truncated or replaced.
TargetExpectation expected_after_journal(FileTarget target)
{
    const std::string keys = "MM\x1b";
    switch (target) {
    case FileTarget::new_name:
        return {[=](const std::string& f) {
            EXPECT_EQ(read_whole_file(f + "/target"), keys);
            EXPECT_EQ(std::distance(fs::directory_iterator(f), fs::directory_iterator()), 1) << "nothing else is made";
        }};
    case FileTarget::existing_file:
        return {[=](const std::string& f) {
            EXPECT_EQ(read_whole_file(f + "/target"), existing_bytes + keys) << "added to, never truncated";
            EXPECT_EQ(fs::status(f + "/target").permissions(), fs::perms::owner_read | fs::perms::owner_write);
        }};
    case FileTarget::existing_file_at_size_limit:
        // 8 KiB: room for the snapshot, none for more keys.
        return {[](const std::string& f) { EXPECT_EQ(read_whole_file(f + "/target"), bytes_at_size_limit); },
                "File too large", 16};
    case FileTarget::link_to_file:
        return {[=](const std::string& f) {
            EXPECT_EQ(fs::read_symlink(f + "/target"), "real");
            EXPECT_EQ(read_whole_file(f + "/real"), existing_bytes + keys) << "the file it leads to is added to";
        }};
    case FileTarget::link_to_device:
    case FileTarget::fifo_without_reader:
    case FileTarget::link_to_fifo: return left_in_place(target);
    case FileTarget::folder:
        return {[](const std::string& f) {
                    EXPECT_TRUE(fs::is_directory(f + "/target"));
                    EXPECT_EQ(read_whole_file(f + "/target/inside"), existing_bytes);
                },
                "Is a directory"};
    case FileTarget::missing_folder:
        return {[](const std::string& f) { EXPECT_FALSE(fs::exists(f + "/missing")); }, "No such file or directory"};
    }
    return {};
}

}  // namespace

TEST_F(KeyJournalTest, TheJournalNeverCostsTheUserAFile)
{
    for (const FileTarget target : file_targets) {
        SCOPED_TRACE(described(target));
        const TargetExpectation c = expected_after_journal(target);
        const std::string folder = scratch_ + "/case";
        fs::remove_all(folder);
        fs::create_directory(folder);
        const std::string journal = make_file_target(target, folder);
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
    // The reader is there before the program starts, and leaves once the program has
    // opened its end (at the first key): a read that finds no data but a writer says so.
    const int reader = ::open(journal.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    KeyPipe keys(scratch_ + "/keys");
    auto program = start(keys, {{"KORVESTAN_SNAPSHOT", snapshot}, {"KORVESTAN_RECORD", journal}});
    ASSERT_TRUE(keys.send("M"));
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    char byte = 0;
    bool writer_came = false;
    while (!writer_came && std::chrono::steady_clock::now() < deadline) {
        const ssize_t n = ::read(reader, &byte, 1);
        writer_came = n > 0 || (n < 0 && errno == EAGAIN);
        if (!writer_came) std::this_thread::sleep_for(2ms);
    }
    ::close(reader);
    ASSERT_TRUE(writer_came) << "the program never opened the journal";
    ASSERT_TRUE(keys.send("M\x1b"));
    EXPECT_EQ(program->wait(10s), 1);
    EXPECT_NE(read_whole_file(scratch_ + "/stderr").find("cannot record the keys in " + journal + ": Broken pipe"),
              std::string::npos)
        << read_whole_file(scratch_ + "/stderr");
    EXPECT_TRUE(read_png(snapshot));
}

// A FIFO journal whose reader opens it and never reads: what waits for the reader is
// bounded, the user is told once that keys are no longer recorded, and the drawing
// goes on to its end.
TEST_F(KeyJournalTest, AReaderThatNeverReadsCostsBoundedMemoryAndIsToldOnce)
{
    const std::string journal = scratch_ + "/journal";
    ASSERT_EQ(::mkfifo(journal.c_str(), 0600), 0);
    const int reader = ::open(journal.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const std::string input = scratch_ + "/keys";
    // More than the few MiB that may wait, in steps that stay on the screen.
    std::string keys;
    for (int i = 0; i < 6'000'000; ++i) keys += "MPKH"[(i / 100) % 4];
    std::ofstream(input, std::ios::binary) << keys;
    ChildSetup setup;
    setup.command = {built_program_path()};
    setup.environment = {{"KORVESTAN_VIDEO", "offscreen"}, {"KORVESTAN_RECORD", journal}};
    setup.unset = {"KORVESTAN_SNAPSHOT"};
    setup.working_folder = build_folder();
    setup.input_file = input;
    setup.error_file = scratch_ + "/stderr";
    ChildProcess program(setup);
    EXPECT_EQ(program.wait(300s), 1);
    ::close(reader);
    const std::string said = read_whole_file(setup.error_file);
    const std::string told = "korvestan: cannot record the keys in " + journal + ": ";
    EXPECT_NE(said.find(told), std::string::npos) << said;
    EXPECT_NE(said.find("(nothing read them); keys are no longer recorded"), std::string::npos) << said;
    EXPECT_EQ(said.find(told), said.rfind(told)) << "told once: " << said;
}
