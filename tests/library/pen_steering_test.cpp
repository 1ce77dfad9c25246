// The pointer's steps as the program takes them: each code given is applied as the
// program applies a key (an arrow moves the pen, and every key ends with a line to
// it), and the next code is asked for with the drawing position that leaves.
#include <gtest/gtest.h>

#include <string>

#include "core/pointer_path.h"
#include "library/pen_steering.h"

using namespace korvestan;

namespace {

struct ProgramModel {
    IntPoint pen{319, 239};
    IntPoint drawing_position{9, 17};  // where the start screen's last text left it
    PenSteering steering;

    void take(std::uint8_t code)
    {
        switch (code) {
        case 72: --pen.y; break;
        case 80: ++pen.y; break;
        case 75: --pen.x; break;
        case 77: ++pen.x; break;
        default: break;
        }
        drawing_position = pen;
        steering.note_key_taken();
    }

    // Every code the steering gives until it has none, taken one by one.
    std::string steps()
    {
        std::string codes;
        while (const std::optional<std::uint8_t> code = steering.next_code(drawing_position)) {
            codes += static_cast<char>(*code);
            take(*code);
            if (codes.size() > 100000) break;
        }
        return codes;
    }
};

// The codes of the arrows from `from` to `to`, as they are typed.
std::string typed_arrows(IntPoint from, IntPoint to)
{
    std::string codes;
    for (const Arrow arrow : arrows_between(from, to)) {
        codes += '\0';
        codes += static_cast<char>(arrow);
    }
    return codes;
}

}  // namespace

TEST(PenSteering, TheFirstStepsZeroShowsThePenAndItsScanCodeFollowsFromThere)
{
    const struct {
        const char* name;
        IntPoint pointer;
        std::string codes;
    } cases[] = {
        {"a run to the right", {325, 239}, typed_arrows({319, 239}, {325, 239})},
        {"a diagonal up and left", {314, 234}, typed_arrows({319, 239}, {314, 234})},
        {"beyond the edge: to the edge", {-20, 900}, typed_arrows({319, 239}, {0, 479})},
        // The pen turns out to be there: one key that moves nothing, in two codes.
        {"a press at the pen before any key", {319, 239}, std::string(2, '\0')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramModel program;
        program.steering.aim(c.pointer);
        EXPECT_EQ(program.steps(), c.codes);
        EXPECT_EQ(program.pen, nearest_screen_pixel(c.pointer));
        EXPECT_EQ(program.steps(), "") << "steps after the pen arrived";
    }
}

TEST(PenSteering, OnceAKeyIsTakenAPressAtThePenGivesNothing)
{
    ProgramModel program;
    program.take('5');
    program.steering.aim(program.pen);
    EXPECT_EQ(program.steps(), "");
    // A stroke of several reports, each after the last one's steps were all taken: each
    // goes on from where the last one left the pen, and one at the pen adds nothing.
    std::string expected, taken;
    IntPoint from = program.pen;
    for (const IntPoint pointer : {IntPoint{330, 250}, IntPoint{330, 250}, IntPoint{300, 260}, IntPoint{301, 100}}) {
        expected += typed_arrows(from, pointer);
        from = pointer;
        program.steering.aim(pointer);
        taken += program.steps();
    }
    EXPECT_EQ(taken, expected);
}

TEST(PenSteering, ANewerReportReplacesTheTargetAndTheStepInHandIsCompleted)
{
    ProgramModel program;
    program.take('5');
    program.steering.aim({329, 239});
    std::string codes;
    for (int i = 0; i < 7; ++i) {  // three steps and the 0 of a fourth
        const std::uint8_t code = *program.steering.next_code(program.drawing_position);
        codes += static_cast<char>(code);
        program.take(code);
    }
    program.steering.aim({322, 245});
    codes += program.steps();
    // The fourth step is chosen toward the new pixel, and the rest follow its line.
    EXPECT_EQ(codes.substr(0, 6), typed_arrows({319, 239}, {322, 239}));
    EXPECT_EQ(codes.substr(6), typed_arrows({322, 239}, {322, 245}));
    EXPECT_EQ(program.pen, (IntPoint{322, 245}));
}
