// The offscreen device on its own: standard input is a pipe the test writes to.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "devices/device.h"
#include "os/termination.h"
#include "pc_keys.h"

using namespace korvestan;

namespace {

// Standard input replaced by a pipe for the test's life.
class OffscreenDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        int ends[2];
        ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        saved_input_ = ::dup(STDIN_FILENO);
        ASSERT_GE(::dup2(ends[0], STDIN_FILENO), 0);
        ::close(ends[0]);
        writer_ = ends[1];
        device_ = open_offscreen_device();
        ASSERT_TRUE(device_);
    }
    void TearDown() override
    {
        device_.reset();
        if (writer_ >= 0) ::close(writer_);
        ::dup2(saved_input_, STDIN_FILENO);
        ::close(saved_input_);
    }

    void send(const std::string& bytes) { ASSERT_EQ(::write(writer_, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
    void end_input()
    {
        ::close(writer_);
        writer_ = -1;
    }

    // Waits once and takes what the queue got.
    std::vector<std::uint8_t> wait_once(DisplayDevice::Wait expected = DisplayDevice::Wait::keys_ready)
    {
        EXPECT_EQ(device_->wait_for_keys(keys_), expected);
        std::vector<std::uint8_t> codes;
        while (!keys_.empty()) codes.push_back(keys_.pop());
        return codes;
    }

    std::unique_ptr<DisplayDevice> device_;
    KeyQueue keys_;
    int writer_ = -1;
    int saved_input_ = -1;
};

// Each byte is one key code: the PC's codes come as they are, whatever they mean.
TEST_F(OffscreenDeviceTest, EveryByteIsAKeyCodeAndEndOfInputIsEscOnEveryWait)
{
    std::string all;
    std::vector<std::uint8_t> expected;
    for (const PcKey& key : pc_keys) {
        all.append(key.codes.begin(), key.codes.end());
        expected.insert(expected.end(), key.codes.begin(), key.codes.end());
    }
    send(all);
    EXPECT_EQ(wait_once(), expected);
    end_input();
    EXPECT_EQ(wait_once(), std::vector<std::uint8_t>{27});
    EXPECT_EQ(wait_once(), std::vector<std::uint8_t>{27}) << "and again on the next wait";
}

TEST_F(OffscreenDeviceTest, TakesOnlyWhatTheQueueHasRoomForAndLeavesTheRestWaiting)
{
    for (std::size_t i = 0; i + 2 < KeyQueue::capacity; ++i) keys_.push('q');
    send("abcde");
    ASSERT_EQ(device_->wait_for_keys(keys_), DisplayDevice::Wait::keys_ready);
    EXPECT_TRUE(keys_.full());
    keys_.clear();
    EXPECT_EQ(wait_once(), (std::vector<std::uint8_t>{'c', 'd', 'e'})) << "nothing dropped";
}

// Run on its own (CTest starts each test alone): the signal stays for the process.
TEST_F(OffscreenDeviceTest, ATerminationSignalEndsAWaitThatHasNoInput)
{
    catch_termination_signals();
    ASSERT_EQ(std::raise(SIGTERM), 0);
    EXPECT_EQ(wait_once(DisplayDevice::Wait::terminated), std::vector<std::uint8_t>{});
}

}  // namespace
