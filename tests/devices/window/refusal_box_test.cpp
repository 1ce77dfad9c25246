// A drawing that cannot be opened, started as a file manager starts it (no terminal,
// a desktop session): the reason is said in a box on the desktop as well as on standard
// error. From a terminal it is said there alone, and nothing waits for a click.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <sys/file.h>
#include <unistd.h>

#include "private_desktop.h"
#include "run_program.h"
#include "terminal_session.h"

using namespace korvestan::testing;
using namespace std::chrono_literals;

namespace {

class RefusalBoxTest : public PrivateDesktopTest {
protected:
    void SetUp() override
    {
        PrivateDesktopTest::SetUp();
        if (set_up_failed()) return;
        folder_ = make_scratch_folder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Open in another program, which holds its lock.
        locked_ = folder_ + "/locked.korvestan";
        std::ofstream(locked_, std::ios::binary) << "KORVESTAN drawing 1\nMMMM";
        holder_ = ::open(locked_.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_EQ(::flock(holder_, LOCK_EX | LOCK_NB), 0);
        not_a_drawing_ = folder_ + "/notes.korvestan";
        std::ofstream(not_a_drawing_, std::ios::binary) << "shopping: eggs, milk\n";
    }
    void TearDown() override
    {
        if (holder_ >= 0) ::close(holder_);
    }

    ChildSetup program_on(const std::string& drawing) const
    {
        ChildSetup setup;
        setup.command = {built_program_path(), drawing};
        setup.unset = {"KORVESTAN_VIDEO", "KORVESTAN_SNAPSHOT", "KORVESTAN_RECORD"};
        setup.working_folder = folder_;
        setup.error_file = folder_ + "/stderr";
        return setup;
    }

    std::string folder_, locked_, not_a_drawing_;
    int holder_ = -1;
};

}  // namespace

TEST_F(RefusalBoxTest, WithoutATerminalTheReasonIsShownInABoxUntilItIsClosed)
{
    if (set_up_failed()) return;
    const struct {
        const char* name;
        std::string drawing;
        const char* reason;
    } cases[] = {{"locked", locked_, "is open in another KORVESTAN"},
                 {"not-a-drawing", not_a_drawing_, "is not a KORVESTAN drawing"}};
    for (const auto& [name, drawing, reason] : cases) {
        SCOPED_TRACE(name);
        ChildProcess program(program_on(drawing));
        const std::optional<XClient::WindowId> box = x_->find_window("KORVESTAN", 20s);
        ASSERT_TRUE(box) << "no box was shown";
        if (const std::optional<RgbImage> shown = x_->grab(*box))
            write_png(*shown, test_output_path(std::string("refusal-box-") + name + ".png"));
        // The box waits for the user; the program ends once it is closed.
        EXPECT_FALSE(program.wait(0ms));
        EXPECT_TRUE(x_->send_key(*box, "Return"));
        EXPECT_EQ(program.wait(20s), 2);
        EXPECT_NE(read_whole_file(folder_ + "/stderr").find(reason), std::string::npos)
            << read_whole_file(folder_ + "/stderr");
        EXPECT_FALSE(x_->find_window("KORVESTAN", 0ms)) << "the box stayed";
    }
}

TEST_F(RefusalBoxTest, FromATerminalOrAScriptNothingPopsUp)
{
    if (set_up_failed()) return;
    for (const std::string& drawing : {locked_, not_a_drawing_}) {
        SCOPED_TRACE(drawing);
        {
            TerminalSession terminal(program_on(drawing));
            ASSERT_TRUE(terminal.started());
            // Ended without a click: no box waited for one.
            EXPECT_TRUE(terminal.wait_for_output("korvestan: ", 20s)) << terminal.output();
            EXPECT_EQ(terminal.wait(20s), 2) << terminal.output();
        }
        {
            // A script that names another device reads standard error itself.
            ChildSetup setup = program_on(drawing);
            setup.environment = {{"KORVESTAN_VIDEO", "offscreen"}};
            ChildProcess program(setup);
            EXPECT_EQ(program.wait(20s), 2);
        }
        EXPECT_FALSE(x_->find_window("KORVESTAN", 0ms));
    }
}
