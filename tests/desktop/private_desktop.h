#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "child_process.h"
#include "x_client.h"
#include "xvfb_server.h"

namespace korvestan::testing {

// A suite of tests that share one private X server, started before the first test and
// stopped after the last. Each test skips where Xvfb or xdotool is missing, and has an
// X client of its own. Derived fixtures call PrivateDesktopTest::SetUp() first and
// return when it skipped or failed.
class PrivateDesktopTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ::unsetenv("WAYLAND_DISPLAY");
        if (!desktop_tools_present()) return;
        server_ = XvfbServer::start().release();
        if (server_) ::setenv("DISPLAY", server_->display().c_str(), 1);
    }
    static void TearDownTestSuite()
    {
        delete server_;
        server_ = nullptr;
    }

    void SetUp() override
    {
        if (!desktop_tools_present()) GTEST_SKIP() << "needs Xvfb and xdotool";
        ASSERT_NE(server_, nullptr) << "Xvfb did not start";
        x_ = XClient::connect(server_->display());
        ASSERT_NE(x_, nullptr);
    }

    bool set_up_failed() const { return IsSkipped() || HasFatalFailure(); }

    // Starts the program as `setup` says and gives its window the keyboard, as a
    // click into it would; window_ is that window afterwards.
    std::unique_ptr<ChildProcess> start_and_focus_window(const ChildSetup& setup, const std::string& title = "KORVESTAN")
    {
        auto program = std::make_unique<ChildProcess>(setup);
        const auto window = x_->find_window(title, std::chrono::seconds(20));
        if (!window) {
            ADD_FAILURE() << "no window titled " << title << " was shown within 20 s";
            return program;
        }
        window_ = *window;
        EXPECT_TRUE(x_->focus(window_));
        return program;
    }

    static bool desktop_tools_present() { return have_program("Xvfb") && have_program("xdotool"); }

    static inline XvfbServer* server_ = nullptr;
    std::unique_ptr<XClient> x_;
    XClient::WindowId window_ = 0;
};

}  // namespace korvestan::testing
