// The terminal key decoder: what terminals send, as the PC's key codes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devices/terminal/terminal_keys.h"
#include "pc_keys.h"
#include "typed_characters.h"

using namespace korvestan;

namespace {

using Codes = std::vector<std::uint8_t>;

std::span<const std::uint8_t> bytes_of(const std::string& s)
{
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

DecodedKeys decode(const std::string& s, bool complete = true, std::size_t room = 4096)
{
    return decode_terminal_keys(bytes_of(s), room, complete);
}

struct KeyCase {
    const char* name;
    std::string bytes;
    Codes codes;
};

// How terminals send the PC's keys without a character (tests/support/pc_keys.h).
struct KeyForm {
    const char* key;
    const char* how;
    std::string bytes;
};

const std::vector<KeyForm> key_forms = {
    {"Up", "xterm", "\x1b[A"},
    {"Down", "xterm", "\x1b[B"},
    {"Right", "xterm", "\x1b[C"},
    {"Left", "xterm", "\x1b[D"},
    {"Up", "application mode", "\x1bOA"},
    {"Left", "application mode", "\x1bOD"},
    {"Up", "with Alt", "\x1b[1;3A"},
    {"Left", "with Ctrl", "\x1b[1;5D"},
    {"Home", "xterm", "\x1b[H"},
    {"End", "xterm", "\x1b[F"},
    {"Home", "application mode", "\x1bOH"},
    {"End", "application mode", "\x1bOF"},
    {"Home", "vt220", "\x1b[1~"},
    {"Insert", "vt220", "\x1b[2~"},
    {"Delete", "vt220", "\x1b[3~"},
    {"End", "vt220", "\x1b[4~"},
    {"PageUp", "vt220", "\x1b[5~"},
    {"PageDown", "vt220", "\x1b[6~"},
    {"Home", "rxvt", "\x1b[7~"},
    {"End", "rxvt", "\x1b[8~"},
    {"F1", "SS3", "\x1bOP"},
    {"F2", "SS3", "\x1bOQ"},
    {"F3", "SS3", "\x1bOR"},
    {"F4", "SS3", "\x1bOS"},
    {"F1", "with Shift", "\x1b[1;2P"},
    {"F4", "with Ctrl", "\x1b[1;5S"},
    {"F1", "vt220", "\x1b[11~"},
    {"F4", "vt220", "\x1b[14~"},
    {"F5", "vt220", "\x1b[15~"},
    {"F6", "vt220", "\x1b[17~"},
    {"F7", "vt220", "\x1b[18~"},
    {"F8", "vt220", "\x1b[19~"},
    {"F9", "vt220", "\x1b[20~"},
    {"F10", "vt220", "\x1b[21~"},
    {"F11", "vt220", "\x1b[23~"},
    {"F12", "vt220", "\x1b[24~"},
    {"F1", "Linux console", "\x1b[[A"},
    {"F2", "Linux console", "\x1b[[B"},
    {"F3", "Linux console", "\x1b[[C"},
    {"F4", "Linux console", "\x1b[[D"},
    {"F5", "Linux console", "\x1b[[E"},
    {"Enter", "a byte", "\r"},
    {"Tab", "a byte", "\t"},
    {"Backspace", "DEL", "\x7f"},
    {"Backspace", "BS", "\x08"},
    {"Esc", "kitty", "\x1b[27u"},
    {"Enter", "kitty", "\x1b[13u"},
    {"Tab", "kitty", "\x1b[9u"},
    {"Backspace", "kitty", "\x1b[127u"},
    {"Tab", "Shift+Tab", "\x1b[Z"},
    {"Esc", "a lone byte at the end of input", "\x1b"},
};

TEST(TerminalKeys, EveryFormOfAPcKeyGivesItsCodes)
{
    EXPECT_EQ(pc_keys_without_a_form(key_forms), std::vector<std::string>{});
    std::string all_bytes;
    Codes all_codes;
    for (const KeyForm& form : key_forms) {
        const Codes codes = pc_codes(form.key);
        const DecodedKeys got = decode(form.bytes);
        EXPECT_EQ(got.codes, codes) << form.key << ", " << form.how;
        EXPECT_EQ(got.consumed, form.bytes.size()) << form.key << ", " << form.how;
        EXPECT_EQ(got.request, DeviceRequest::none) << form.key << ", " << form.how;
        if (form.bytes == "\x1b") continue;  // a lone ESC only at the end
        all_bytes += form.bytes;
        all_codes.insert(all_codes.end(), codes.begin(), codes.end());
    }
    // Back to back, as a burst of typed-ahead keys comes.
    EXPECT_EQ(decode(all_bytes).codes, all_codes);
}

TEST(TerminalKeys, DecodesTheFormsTerminalsSend)
{
    const std::vector<KeyCase> cases = {
        {"Ctrl+C is a key", "\x03", {3}},
        {"Ctrl+Space", std::string(1, '\0'), {0, 3}},
        {"plain text", "a1 Z", {'a', '1', ' ', 'Z'}},
        {"UTF-8 to code page 437", "\xc3\xa9\xc3\x84\xe2\x96\x91\xc3\x9f", {0x82, 0x8E, 0xB0, 0xE1}},
        {"UTF-8 without a code is dropped", "x\xe2\x82\xacy", {'x', 'y'}},
        {"malformed UTF-8 is skipped", "\xc3(\xff\x80z", {'(', 'z'}},
        {"overlong UTF-8 in a row", "\xf0\x80\x80\x80\xe0\x80\x9b\xe0\x81\x81z", {'z'}},
        {"two ESCs", "\x1b\x1b", {27, 27}},
        {"Alt with a key gives the key", "\x1bx", {'x'}},
        {"kitty Ctrl+letter", "\x1b[99;5u\x1b[120;5u", {3, 24}},
        {"kitty text key", "\x1b[97u\x1b[233u", {'a', 0x82}},
        {"replies are no keys", "\x1b[?62;4c\x1b[?1u\x1b[6;16;8t\x1b_Gi=31;OK\x1b\\\x1b]11;rgb:0/0/0\x07k", {'k'}},
        {"version, secondary attributes and area replies are no keys",
         "\x1bP>|xterm(390)\x1b\\\x1b[>41;390;0c\x1b[4;960;1280t\x1bP1$r0m\x1b\\\x1b[>0q\x1b[=1u.", {'.'}},
        {"unknown sequences are dropped", "\x1b[99~\x1b[5X\x1bO~q", {'q'}},
        {"a broken sequence gives its control byte back", "\x1b[1\x03", {3}},
    };
    for (const KeyCase& c : cases) {
        const DecodedKeys got = decode(c.bytes);
        EXPECT_EQ(got.codes, c.codes) << c.name;
        EXPECT_EQ(got.consumed, c.bytes.size()) << c.name;
        EXPECT_EQ(got.request, DeviceRequest::none) << c.name;
        EXPECT_EQ(got.zoom_switches, 0) << c.name;
    }
}

// The typed characters every device shares; the key after each comes through whole.
TEST(TerminalKeys, TypedCharactersAreDecodedStrictly)
{
    for (const TypedCharacter& c : typed_characters) {
        Codes expected;
        if (c.code) expected.push_back(*c.code);
        expected.push_back('z');
        EXPECT_EQ(decode(c.utf8 + "z").codes, expected) << c.what;
    }
}

// What belongs to the device: Ctrl+F5 saves the screen, Ctrl+Z and Ctrl+Y undo and redo,
// the left mouse button steers the pen, Alt+Enter switches the zoom; none of it reaches
// the program, other mouse reports are dropped, and the keys around them come through.
TEST(TerminalKeys, TheDevicesOwnKeysAreNoKeysOfTheProgram)
{
    struct Case {
        const char* name;
        std::string bytes;
        DeviceRequest request;
        int zooms;
        PointerReport pointer;
    };
    using R = DeviceRequest;
    // The older mouse report: CSI M, then button, x and y, each plus 32.
    const auto x10 = [](int button, int x, int y) {
        return std::string("\x1b[M") + char(32 + button) + char(32 + x) + char(32 + y);
    };
    const std::vector<Case> cases = {
        {"Ctrl+F5", "\x1b[15;5~", R::save_screen, 0, {}},
        {"Ctrl+Shift+F5", "\x1b[15;6~", R::save_screen, 0, {}},
        {"Ctrl+Z", "\x1a", R::undo, 0, {}},
        {"Ctrl+Y", "\x19", R::redo, 0, {}},
        {"kitty's Ctrl+Z", "\x1b[122;5u", R::undo, 0, {}},
        {"kitty's Ctrl+Y", "\x1b[121;5u", R::redo, 0, {}},
        {"kitty's Ctrl+Shift+Z", "\x1b[122;6u", R::redo, 0, {}},
        {"a left press", "\x1b[<0;10;20M", R::pointer, 0, {10, 20}},
        {"a motion with the left button held", "\x1b[<32;640;480M", R::pointer, 0, {640, 480}},
        {"a left press with Ctrl and Shift", "\x1b[<20;3;4M", R::pointer, 0, {3, 4}},
        {"an older left press", x10(0, 10, 20), R::pointer, 0, {10, 20}},
        {"an older motion with the left button held", x10(32, 200, 3), R::pointer, 0, {200, 3}},
        {"a release", "\x1b[<0;10;20m", R::none, 0, {}},
        {"a right press", "\x1b[<2;10;20M", R::none, 0, {}},
        {"the wheel", "\x1b[<64;10;20M", R::none, 0, {}},
        {"a motion with no button", "\x1b[<35;10;20M", R::none, 0, {}},
        {"an older release", x10(3, 10, 20), R::none, 0, {}},
        {"Alt+Enter", "\x1b\r", R::none, 1, {}},
        {"Ctrl+F11", "\x1b[23;5~", R::none, 1, {}},
        {"kitty's Alt+Enter", "\x1b[13;3u", R::none, 1, {}},
        {"kitty's Ctrl+Alt+Enter", "\x1b[13;7u", R::none, 1, {}},
    };
    for (const Case& c : cases) {
        const std::string stream = "a" + c.bytes + "b";
        const DecodedKeys got = decode(stream);
        // A request stops the decoding (DecodingStopsAtEachSave): the rest comes next time.
        EXPECT_EQ(got.consumed, c.request == R::none ? stream.size() : stream.size() - 1) << c.name;
        const DecodedKeys next = decode(stream.substr(got.consumed));
        Codes codes = got.codes;
        codes.insert(codes.end(), next.codes.begin(), next.codes.end());
        EXPECT_EQ(codes, (Codes{'a', 'b'})) << c.name;
        EXPECT_EQ(got.request, c.request) << c.name;
        EXPECT_EQ(next.request, R::none) << c.name;
        if (c.request == R::pointer) {
            EXPECT_EQ(got.pointer, c.pointer) << c.name;
        }
        EXPECT_EQ(got.zoom_switches + next.zoom_switches, c.zooms) << c.name;
    }
}

// Shift with an arrow is ten of that arrow, in every form terminals send it; the ten
// come all together or wait for room, never some of them.
TEST(TerminalKeys, ShiftWithAnArrowIsTenArrows)
{
    struct Case {
        const char* name;
        std::string bytes;
        Codes one;  // the arrow
        int times;
    };
    const std::vector<Case> cases = {
        {"Shift+Up", "\x1b[1;2A", {0, 72}, 10},
        {"Shift+Down", "\x1b[1;2B", {0, 80}, 10},
        {"Shift+Right", "\x1b[1;2C", {0, 77}, 10},
        {"Shift+Left", "\x1b[1;2D", {0, 75}, 10},
        {"Shift+Left in application mode", "\x1bO2D", {0, 75}, 10},
        {"Ctrl+Shift+Up", "\x1b[1;6A", {0, 72}, 1},
        {"Shift+Home", "\x1b[1;2H", {0, 71}, 1},
    };
    for (const Case& c : cases) {
        Codes wanted;
        for (int i = 0; i < c.times; ++i) wanted.insert(wanted.end(), c.one.begin(), c.one.end());
        const DecodedKeys got = decode(c.bytes);
        EXPECT_EQ(got.codes, wanted) << c.name;
        EXPECT_EQ(got.consumed, c.bytes.size()) << c.name;
    }
    EXPECT_EQ(decode("\x1b[1;2A", true, 19).consumed, 0u) << "some of the ten taken";
    EXPECT_EQ(decode("\x1b[1;2A", true, 20).codes.size(), 20u);
}

// A key's bytes may come in several reads: cut anywhere, the same keys come out, and
// nothing is taken before its key is whole.
TEST(TerminalKeys, SequencesSplitAcrossReadsDecodeTheSame)
{
    // Answers too: however they are cut, none of their bytes is a key.
    const std::string stream = "\x1b[1;5A" "\x1bOP" "\x1b[[C" "\x1b[24~" "\xe2\x96\x91" "\x1b[27u" "\x1b_Gi=1;OK\x1b\\" "z"
                               "\x1b[<0;10;20m" "\x1b[M#*4"
                               "\x1bP>|kitty(0.26)\x1b\\" "\x1b[?62;22c" "y";
    const DecodedKeys decoded = decode(stream);
    const Codes whole = decoded.codes;
    ASSERT_EQ(whole, (Codes{0, 72, 0, 59, 0, 61, 0, 134, 0xB0, 27, 'z', 'y'}));
    EXPECT_TRUE(decoded.attributes_answer);
    for (std::size_t cut = 1; cut < stream.size(); ++cut) {
        std::string pending = stream.substr(0, cut);
        DecodedKeys first = decode(pending, false);
        pending.erase(0, first.consumed);
        pending += stream.substr(cut);
        const DecodedKeys second = decode(pending, false);
        Codes all = first.codes;
        all.insert(all.end(), second.codes.begin(), second.codes.end());
        EXPECT_EQ(all, whole) << "cut after " << cut << " bytes";
        EXPECT_EQ(second.consumed, pending.size()) << "cut after " << cut << " bytes";
    }
}

TEST(TerminalKeys, AnUnfinishedSequenceWaitsUntilTheBoundThenGoes)
{
    struct Case {
        std::string bytes;
        Codes after_bound;
    };
    for (const Case& c : std::vector<Case>{{"\x1b", {27}}, {"\x1b[", {}}, {"\x1b[1;5", {}}, {"\x1bO", {}},
                                           {"\xe2\x96", {}}, {"\x1b_Gi=1", {}}, {"ab\x1b", {'a', 'b', 27}}}) {
        const DecodedKeys waiting = decode(c.bytes, false);
        EXPECT_EQ(waiting.consumed, c.bytes.size() - (c.bytes[0] == 'a' ? 1 : c.bytes.size())) << c.bytes;
        const DecodedKeys after = decode(c.bytes, true);
        EXPECT_EQ(after.codes, c.after_bound) << c.bytes;
        EXPECT_EQ(after.consumed, c.bytes.size()) << c.bytes;
    }
}

// With room for only some codes the rest stays unconsumed, and never half a key.
TEST(TerminalKeys, TakesOnlyWhatTheQueueHasRoomFor)
{
    const std::string stream = "ab\x1b[Ac";
    struct Case {
        std::size_t room;
        Codes codes;
        std::size_t consumed;
    };
    for (const Case& c : std::vector<Case>{{0, {}, 0}, {1, {'a'}, 1}, {2, {'a', 'b'}, 2}, {3, {'a', 'b'}, 2},
                                           {4, {'a', 'b', 0, 72}, 5}, {9, {'a', 'b', 0, 72, 'c'}, 6}}) {
        const DecodedKeys got = decode(stream, true, c.room);
        EXPECT_EQ(got.codes, c.codes) << "room " << c.room;
        EXPECT_EQ(got.consumed, c.consumed) << "room " << c.room;
    }
}

// Noise is never held on to, and a sequence of any length is dropped whole, however
// it comes: the keys behind it, and only they, come through.
TEST(TerminalKeys, NoiseOfAnyLengthIsDroppedWhole)
{
    std::string parameters;
    for (int i = 0; i < 400; ++i) parameters += std::to_string(i) + ";";
    struct Case {
        const char* name;
        std::string noise;
    };
    const std::vector<Case> cases = {
        {"a CSI of 400 parameters", "\x1b[" + parameters + "m"},
        {"a private CSI of 5000 digits", "\x1b[?" + std::string(5000, '1') + "c"},
        {"an OSC of 1 KB ended by BEL", "\x1b]" + std::string(1024, 'x') + "\x07"},
        {"a DCS of 1 KB ended by ST", "\x1bP" + std::string(1024, 'q') + "\x1b\\"},
        {"an unterminated APC of 5000 bytes, ended by the next key's ESC", "\x1b_" + std::string(5000, '1')},
        {"an unterminated CSI of 5000 digits, ended by the next key's ESC", "\x1b[" + std::string(5000, '1')},
    };
    for (const Case& c : cases) {
        const std::string stream = "a" + c.noise + "\x1b[Ab";
        const Codes wanted{'a', 0, 72, 'b'};
        EXPECT_EQ(decode(stream, false, 100000).codes, wanted) << c.name;
        // In reads of every size, as a slow link brings them; each read waits for more.
        for (const std::size_t read_size : {1u, 7u, 100u, 300u, 4096u}) {
            std::string pending;
            Codes codes;
            SequenceRest inside = SequenceRest::none;
            for (std::size_t at = 0; at < stream.size(); at += read_size) {
                pending += stream.substr(at, read_size);
                const DecodedKeys got = decode_terminal_keys(bytes_of(pending), 100000, false, inside);
                codes.insert(codes.end(), got.codes.begin(), got.codes.end());
                pending.erase(0, got.consumed);
                inside = got.inside;
                EXPECT_LE(pending.size(), 300u) << c.name << ": noise held on to";
            }
            EXPECT_EQ(codes, wanted) << c.name << ", in reads of " << read_size;
        }
    }
    // Cut off by the bound, the rest of a long sequence is dropped no more: what follows is typed.
    const DecodedKeys cut = decode_terminal_keys(bytes_of("\x1b]" + std::string(1000, 'x')), 100, false);
    ASSERT_NE(cut.inside, SequenceRest::none);
    const DecodedKeys after = decode_terminal_keys({}, 100, true, cut.inside);
    EXPECT_EQ(after.inside, SequenceRest::none);
    EXPECT_EQ(decode_terminal_keys(bytes_of("q"), 100, false, after.inside).codes, Codes{'q'});
}

// Ctrl+F5 saves the screen as it stands at the press: the keys before it are taken, and
// decoding stops there, so that the keys after it wait for the save.
TEST(TerminalKeys, DecodingStopsAtEachSave)
{
    const std::string ctrl_f5 = "\x1b[15;5~";
    const std::string stream = "4\x1b[C" + ctrl_f5 + "\x1b[B" + ctrl_f5 + ctrl_f5 + "x";
    std::vector<Codes> pictures;  // the codes taken before each save
    Codes taken;
    std::size_t at = 0;
    for (int call = 0; call < 10 && at < stream.size(); ++call) {
        const DecodedKeys got = decode(stream.substr(at));
        taken.insert(taken.end(), got.codes.begin(), got.codes.end());
        at += got.consumed;
        if (got.request == DeviceRequest::save_screen) pictures.push_back(taken);
    }
    EXPECT_EQ(at, stream.size());
    EXPECT_EQ(pictures, (std::vector<Codes>{{'4', 0, 77}, {'4', 0, 77, 0, 80}, {'4', 0, 77, 0, 80}}));
    EXPECT_EQ(taken, (Codes{'4', 0, 77, 0, 80, 'x'}));
}

// The terminal's answers that go by are handed on, whole, for whoever still waits for them.
TEST(TerminalKeys, AnswersGoByForTheirReader)
{
    const std::string answers = "\x1b_Gi=31;OK\x1b\\\x1b[6;16;8t\x1bP>|kitty(0.26.5)\x1b\\\x1b[?62;22c";
    const DecodedKeys got = decode("a\x1b[A" + answers + "b\x1b[1;5A");
    EXPECT_EQ(got.codes, (Codes{'a', 0, 72, 'b', 0, 72}));
    EXPECT_EQ(std::string(got.answers.begin(), got.answers.end()), answers);
    EXPECT_TRUE(got.attributes_answer);
}

}  // namespace
