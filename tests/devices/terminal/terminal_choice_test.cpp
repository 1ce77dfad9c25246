// How the terminal device chooses its way of drawing from what the terminal answered.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "devices/terminal/terminal_choice.h"
#include "devices/terminal/terminal_locale.h"
#include "devices/terminal/terminal_probe.h"

using namespace korvestan;

namespace {

// Plays a terminal's side as plain byte strings and checks what the device concludes from them,
// without opening a terminal. The tests join canned answers, `answers` turns the bytes into a
// TerminalAnswers, and that result goes on to `choose_painter`, `sixel_limit` or
// `add_late_answers`. Most checks run over a table of named cases, so a new situation is usually a
// new row. The locale test stands apart: it changes the environment of the whole process and puts
// it back at the end.
TerminalAnswers answers(const std::string& bytes)
{
    return read_terminal_answers({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

// An APC string beginning with G and closed by ESC backslash: the kitty graphics protocol's reply
// that query 31 succeeded.
const std::string kitty_ok = "\x1b_Gi=31;OK\x1b\\";
// A reply to the device attributes question. The parameter 4 announces sixel, and is all that sets
// this string apart from the next.
const std::string with_sixel = "\x1b[?62;4;22c";
const std::string without_sixel = "\x1b[?62;22c";
// The reply to the name and version question: a DCS string marked by `>|` and closed by ESC
// backslash.
std::string version(const std::string& text) { return "\x1bP>|" + text + "\x1b\\"; }

TEST(TerminalChoice, ThePainterFollowsTheAnswersAndThePlace)
{
    const TerminalPlace plain{}, tmux{true, false}, screen{false, true};
    struct Case {
        const char* name;
        TerminalPainting wanted;
        std::string answers;
        TerminalPlace place;
        Painter painter;
        bool passthrough;
    };
    using D = TerminalPainting;
    using P = Painter;
    // Frame edits need the name kitty itself and a recent enough version: 0.26.5 gets them, 0.19.3
    // gets patches, and `kittyish(9.0)` gets patches despite its higher number. A forced painting
    // holds even when no answer supports it, but the name still decides between frame edits and
    // patches. In tmux, passthrough is on in the rows where answers came back and off where none
    // did, even with sixel forced.
    const std::vector<Case> cases = {
        {"kitty edits frames", D::ask, kitty_ok + version("kitty(0.26.5)") + without_sixel, plain, P::kitty_frame_edits, false},
        {"a kitty older than frames", D::ask, kitty_ok + version("kitty(0.19.3)") + without_sixel, plain, P::kitty_patches, false},
        {"Konsole shows images, edits none", D::ask, kitty_ok + version("Konsole 22.12.3") + without_sixel, plain, P::kitty_patches, false},
        {"WezTerm", D::ask, kitty_ok + version("WezTerm 20230408-112425-69ae8472") + with_sixel, plain, P::kitty_patches, false},
        {"kitty's answer without a name", D::ask, kitty_ok + without_sixel, plain, P::kitty_patches, false},
        {"a name like kitty's is not kitty", D::ask, kitty_ok + version("kittyish(9.0)") + without_sixel, plain, P::kitty_patches, false},
        {"xterm as a VT340", D::ask, version("XTerm(379)") + with_sixel, plain, P::sixel, false},
        {"no pixels", D::ask, without_sixel, plain, P::cells, false},
        {"nothing answered", D::ask, "", plain, P::cells, false},
        {"kitty forced, in kitty", D::kitty, version("kitty(0.26.5)") + without_sixel, plain, P::kitty_frame_edits, false},
        {"kitty forced elsewhere", D::kitty, without_sixel, plain, P::kitty_patches, false},
        {"cells forced in kitty", D::cells, kitty_ok + version("kitty(0.26.5)") + with_sixel, plain, P::cells, false},
        {"tmux in kitty, passthrough on", D::ask, kitty_ok + version("kitty(0.26.5)") + without_sixel, tmux, P::kitty_frame_edits, true},
        {"tmux in xterm, passthrough on", D::ask, with_sixel, tmux, P::sixel, true},
        {"tmux, passthrough off", D::ask, "", tmux, P::cells, false},
        {"tmux, sixel forced, nothing through", D::sixel, "", tmux, P::sixel, false},
        {"GNU screen", D::ask, without_sixel, screen, P::cells, false},
    };
    for (const Case& c : cases) {
        const PainterChoice choice = choose_painter(c.wanted, answers(c.answers), c.place);
        EXPECT_EQ(choice.painter, c.painter) << c.name;
        EXPECT_EQ(choice.passthrough, c.passthrough) << c.name;
    }
}

// GNU screen shows an APC string it does not know as its status line, and passes it on
// as the title of the terminal it runs in.
TEST(TerminalChoice, NoGraphicsQueryWhereItWouldShow)
{
    const TerminalPlace plain{}, tmux{true, false}, screen{false, true};
    EXPECT_TRUE(asks_graphics_query(TerminalPainting::ask, plain));
    EXPECT_TRUE(asks_graphics_query(TerminalPainting::ask, tmux));
    EXPECT_FALSE(asks_graphics_query(TerminalPainting::ask, screen));
    // With cells forced, the painter is cells even after a good graphics answer, as the table
    // above shows, so the query would change nothing.
    EXPECT_FALSE(asks_graphics_query(TerminalPainting::cells, plain));
    EXPECT_EQ(terminal_questions(false).find("\x1b_G"), std::string::npos);
}

TEST(TerminalChoice, TheNameAndVersionAnswerIsReadWhereverItComes)
{
    struct Case {
        const char* name;
        std::string bytes;
        std::string name_and_version;
    };
    // Only a complete DCS string with the `>|` mark gives a name; one that never ends gives an
    // empty name, not the part that came. Of `evil`, BEL, ESC, `]0;x` the two control bytes go and
    // the printable rest stays. A name of 300 characters is cut to 64.
    const std::vector<Case> cases = {
        {"alone", version("foot(1.13.1)"), "foot(1.13.1)"},
        {"among the others", "\x1b[6;16;8t" + version("XTerm(379)") + with_sixel, "XTerm(379)"},
        {"control bytes inside are dropped", version("evil\x07\x1b]0;x"), "evil]0;x"},
        {"another string is no name", "\x1bP1$r0m\x1b\\" + with_sixel, ""},
        {"cut short", "\x1bP>|kitty(0.2", ""},
        {"far too long is cut", version(std::string(300, 'a')), std::string(64, 'a')},
    };
    for (const Case& c : cases) EXPECT_EQ(answers(c.bytes).name_and_version, c.name_and_version) << c.name;
}

// xterm shows nothing of a sixel image larger than its largest (1000 x 1000 unless set
// otherwise), and does not say so when asked: the picture is kept within it.
TEST(TerminalChoice, TheLargestSixelImageIsAsTheTerminalSaysOrAsXtermHasIt)
{
    struct Case {
        const char* name;
        std::string answers;
        int width, height;
    };
    // In the size reply, 2 is the item asked about, the next number is the status (0 for success),
    // then come width and height. A told size wins over xterm's own default, so XTerm(390) gets
    // 1600 x 1200. With status 3 the zeros after it are ignored and xterm's 1000 x 1000 applies.
    // For other terminals 0 x 0 stands for a limit not known.
    const std::vector<Case> cases = {
        {"told", "\x1b[?2;0;2048;1536S" + version("foot(1.13.1)") + with_sixel, 2048, 1536},
        {"told by xterm", version("XTerm(390)") + "\x1b[?2;0;1600;1200S" + with_sixel, 1600, 1200},
        {"xterm, untold", version("XTerm(379)") + with_sixel, 1000, 1000},
        {"a failure told", "\x1b[?2;3;0;0S" + version("XTerm(379)") + with_sixel, 1000, 1000},
        {"another terminal, untold", version("mlterm(3.9.3)") + with_sixel, 0, 0},
    };
    for (const Case& c : cases) {
        const SixelLimit limit = sixel_limit(answers(c.answers));
        EXPECT_EQ(limit.width, c.width) << c.name;
        EXPECT_EQ(limit.height, c.height) << c.name;
    }
    // Asked apart from the first questions (TerminalDeviceTest.AsksTheLargestSixelImageOnlyOfASixelTerminal).
    EXPECT_EQ(terminal_questions(true).find(sixel_size_question), std::string::npos);
    EXPECT_FALSE(asks_sixel_size(TerminalPainting::ask, {false, true}));
}

// Keys typed while the questions are out come with the answers: they are kept, in
// their order, and only what is an answer is taken as one.
TEST(TerminalChoice, KeysAmongTheAnswersAreKeptInOrder)
{
    // Enter, Right, Ctrl+Left, Up in its application form, and x. Ctrl+Left is a CSI sequence with
    // numbers, as the cell size answer is, so the parser cannot take every such sequence for an
    // answer.
    const std::string keys_between = "\r\x1b[C\x1b[1;5D\x1bOAx";
    const TerminalAnswers said =
        answers("\x1b[A" + kitty_ok + "\x1b[B" + "\x1b[6;16;8t" + keys_between + version("kitty(0.26.5)") +
                "\x1b[15;5~" + with_sixel + "\x1b[C\x1b[");
    // The input less its four answers. The unfinished `ESC [` at the end is kept too, not dropped.
    EXPECT_EQ(std::string(said.other_bytes.begin(), said.other_bytes.end()),
              "\x1b[A\x1b[B" + keys_between + "\x1b[15;5~\x1b[C\x1b[");
    EXPECT_TRUE(said.kitty_graphics);
    EXPECT_TRUE(said.sixel);
    // The answer `6;16;8` gives the height before the width.
    EXPECT_EQ(said.cell_width, 8);
    EXPECT_EQ(said.name_and_version, "kitty(0.26.5)");
}

// Answers after the time bound add to the first ones; what was said first stands.
TEST(TerminalChoice, LateAnswersAddToTheFirst)
{
    // This first answer tells a cell 10 wide. The late ones say 8, which must not replace it,
    // while the graphics, attributes and name still missing are filled in.
    TerminalAnswers said = answers("\x1b[6;20;10t");
    add_late_answers(said, answers(kitty_ok + "\x1b[6;16;8t" + version("kitty(0.26.5)") + without_sixel));
    EXPECT_TRUE(said.kitty_graphics);
    EXPECT_TRUE(said.attributes_seen);
    EXPECT_EQ(said.cell_width, 10);
    EXPECT_EQ(said.name_and_version, "kitty(0.26.5)");
    // Frame edits need both the graphics answer and the name, and both came late, so the choice
    // can be made anew from the merged answers.
    EXPECT_EQ(choose_painter(TerminalPainting::ask, said, {}).painter, Painter::kitty_frame_edits);
}

// The locale's codeset, read as the C library would choose it; a locale not installed
// here by its name.
TEST(TerminalLocale, TheCodesetOfTheLocaleSaysWhetherThereIsUtf8)
{
    struct Case {
        const char* lc_all;
        const char* lc_ctype;
        const char* lang;
        bool utf8;
    };
    // LC_ALL goes before LC_CTYPE, and that before LANG; an empty LC_ALL counts as unset. In
    // `xx_YY.utf8@euro` the codeset lies between the dot and the @, and is accepted without its
    // hyphen; a name with no codeset is not UTF-8.
    const std::vector<Case> cases = {
        {nullptr, nullptr, "C.UTF-8", true},
        {nullptr, nullptr, "C", false},
        {nullptr, nullptr, nullptr, false},
        {nullptr, "C", "C.UTF-8", false},
        {"C", nullptr, "C.UTF-8", false},
        {"", nullptr, "C.UTF-8", true},
        {nullptr, nullptr, "en_US.ISO-8859-1", false},
        {nullptr, nullptr, "xx_YY.utf8@euro", true},
        {nullptr, nullptr, "xx_YY", false},
    };
    // A null value removes the variable, which is a different case from setting it to an empty
    // string.
    const auto put = [](const char* name, const char* value) {
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    };
    // Copies the value, since the pointer from getenv may not outlast the setenv calls that
    // follow.
    const auto keep = [](const char* name) {
        const char* v = std::getenv(name);
        return v ? std::optional<std::string>(v) : std::nullopt;
    };
    const std::optional<std::string> kept[3] = {keep("LC_ALL"), keep("LC_CTYPE"), keep("LANG")};
    for (const Case& c : cases) {
        put("LC_ALL", c.lc_all);
        put("LC_CTYPE", c.lc_ctype);
        put("LANG", c.lang);
        // A null `const char*` must not be streamed, so an unset variable is shown as a dash.
        EXPECT_EQ(locale_is_utf8(), c.utf8) << (c.lc_all ? c.lc_all : "-") << " " << (c.lc_ctype ? c.lc_ctype : "-")
                                            << " " << (c.lang ? c.lang : "-");
    }
    // Later tests in this process see the same environment. The loop uses EXPECT, not ASSERT, so a
    // failed case still reaches these lines.
    put("LC_ALL", kept[0] ? kept[0]->c_str() : nullptr);
    put("LC_CTYPE", kept[1] ? kept[1]->c_str() : nullptr);
    put("LANG", kept[2] ? kept[2]->c_str() : nullptr);
}

}  // namespace
