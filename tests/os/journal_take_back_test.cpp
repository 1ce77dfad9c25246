// Taking keys back from a key journal: what waits in memory and what the file holds go
// alike, never what the file held before the journal opened it; where the file cannot
// follow, the journal stops rather than replay to another picture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "os/key_journal.h"
#include "run_program.h"

using korvestan::KeyJournal;
using namespace korvestan::testing;

namespace {

class JournalTakeBackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = make_scratch_folder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        path_ = folder_ + "/keys";
        ::setenv("KORVESTAN_RECORD", path_.c_str(), 1);
    }
    void TearDown() override
    {
        ::unsetenv("KORVESTAN_RECORD");
        std::filesystem::remove_all(folder_);
    }
    static void record(KeyJournal& journal, const std::string& codes)
    {
        for (const char code : codes) journal.record(static_cast<std::uint8_t>(code));
    }
    std::string folder_, path_;
};

TEST_F(JournalTakeBackTest, KeysGoFromMemoryAndFromTheFile)
{
    KeyJournal journal;
    record(journal, "1234");
    EXPECT_EQ(journal.write_out(), "");
    record(journal, "56");
    EXPECT_EQ(journal.take_back(1), "") << "one waiting in memory";
    EXPECT_EQ(journal.take_back(3), "") << "one in memory, two in the file";
    record(journal, "7");
    EXPECT_EQ(journal.close(), "");
    EXPECT_EQ(read_whole_file(path_), "127");
}

TEST_F(JournalTakeBackTest, WhatTheFileHeldBeforeIsNeverTaken)
{
    std::ofstream(path_) << "before";
    KeyJournal journal;
    record(journal, "12");
    EXPECT_EQ(journal.write_out(), "");
    EXPECT_NE(journal.take_back(3), "") << "the user is told the journal stops";
    record(journal, "3");
    journal.close();
    EXPECT_EQ(read_whole_file(path_), "before12");
}

TEST_F(JournalTakeBackTest, AFifoCannotFollowAndTheJournalStops)
{
    ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
    std::FILE* reader = std::fopen(path_.c_str(), "r+");  // keeps the FIFO open for the writer
    ASSERT_NE(reader, nullptr);
    KeyJournal journal;
    record(journal, "12");
    EXPECT_EQ(journal.write_out(), "");
    EXPECT_NE(journal.take_back(1), "");
    record(journal, "3");
    EXPECT_EQ(journal.write_out(), "") << "nothing more is recorded";
    std::fclose(reader);
}

// A journal named by a descriptor the shell opened, with `>` (written at the
// descriptor's own position) or with `>>` (always at the end): after a key taken back,
// the next key follows the last one kept, and later keys can still be taken back.
TEST_F(JournalTakeBackTest, ThroughADescriptorTheNextKeyFollowsTheLastKept)
{
    struct Case {
        const char* redirection;
        int flags;
    };
    for (const Case& redirected : {Case{">", O_WRONLY | O_CREAT | O_TRUNC}, Case{">>", O_WRONLY | O_CREAT | O_APPEND}}) {
        for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"}) {
            SCOPED_TRACE(std::string(redirected.redirection) + " through " + prefix);
            std::filesystem::remove(path_);
            const int fd = ::open(path_.c_str(), redirected.flags | O_CLOEXEC, 0600);
            ASSERT_GE(fd, 0);
            const std::string name = prefix + std::to_string(fd);
            ::setenv("KORVESTAN_RECORD", name.c_str(), 1);
            KeyJournal journal;
            record(journal, "abc");
            EXPECT_EQ(journal.write_out(), "");
            EXPECT_EQ(journal.take_back(1), "");
            record(journal, "d");
            EXPECT_EQ(journal.write_out(), "");
            EXPECT_EQ(journal.take_back(1), "") << "the file still follows";
            record(journal, "e");
            EXPECT_EQ(journal.close(), "");
            ::close(fd);
            EXPECT_EQ(read_whole_file(path_), "abe");
        }
    }
}

}  // namespace
