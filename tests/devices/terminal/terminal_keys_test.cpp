// The terminal key decoder: what terminals send, as the PC's key codes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devices/terminal/terminal_keys.h"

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

TEST(TerminalKeys, DecodesTheFormsTerminalsSend)
{
    const std::vector<KeyCase> cases = {
        {"xterm arrows", "\x1b[A\x1b[B\x1b[C\x1b[D", {0, 72, 0, 80, 0, 77, 0, 75}},
        {"application arrows", "\x1bOA\x1bOD", {0, 72, 0, 75}},
        {"modified arrow", "\x1b[1;2A\x1b[1;5D", {0, 72, 0, 75}},
        {"xterm home end", "\x1b[H\x1b[F\x1bOH\x1bOF", {0, 71, 0, 79, 0, 71, 0, 79}},
        {"vt220 editing keys", "\x1b[1~\x1b[2~\x1b[3~\x1b[4~\x1b[5~\x1b[6~", {0, 71, 0, 82, 0, 83, 0, 79, 0, 73, 0, 81}},
        {"rxvt home end", "\x1b[7~\x1b[8~", {0, 71, 0, 79}},
        {"F1 to F4 by SS3", "\x1bOP\x1bOQ\x1bOR\x1bOS", {0, 59, 0, 60, 0, 61, 0, 62}},
        {"F1 to F4 modified", "\x1b[1;2P\x1b[1;5S", {0, 59, 0, 62}},
        {"F1 to F4 by vt220", "\x1b[11~\x1b[14~", {0, 59, 0, 62}},
        {"F5 to F12", "\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~",
         {0, 63, 0, 64, 0, 65, 0, 66, 0, 67, 0, 68, 0, 133, 0, 134}},
        {"Linux console F1 to F5", "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E", {0, 59, 0, 60, 0, 61, 0, 62, 0, 63}},
        {"Ctrl+C and Ctrl+Z are keys", "\x03\x1a", {3, 26}},
        {"Enter, Tab, Backspace both ways", "\r\t\x7f\x08", {13, 9, 8, 8}},
        {"Ctrl+Space", std::string(1, '\0'), {0, 3}},
        {"plain text", "a1 Z", {'a', '1', ' ', 'Z'}},
        {"UTF-8 to code page 437", "\xc3\xa9\xc3\x84\xe2\x96\x91\xc3\x9f", {0x82, 0x8E, 0xB0, 0xE1}},
        {"UTF-8 without a code is dropped", "x\xe2\x82\xacy", {'x', 'y'}},
        {"malformed UTF-8 is skipped", "\xc3(\xff\x80z", {'(', 'z'}},
        {"overlong UTF-8 gives no 0, no Esc, no letter", "\xf0\x80\x80\x80\xe0\x80\x9b\xe0\x81\x81z", {'z'}},
        {"UTF-16 surrogates and values past Unicode are no characters", "\xed\xa0\x80\xf4\x90\x80\x80z", {'z'}},
        {"lone ESC at the end of input", "\x1b", {27}},
        {"two ESCs", "\x1b\x1b", {27, 27}},
        {"Alt with a key gives the key", "\x1bx", {'x'}},
        {"kitty Esc", "\x1b[27u", {27}},
        {"kitty Enter, Tab, Backspace", "\x1b[13u\x1b[9u\x1b[127u", {13, 9, 8}},
        {"kitty Ctrl+letter", "\x1b[99;5u\x1b[122;5u", {3, 26}},
        {"kitty text key", "\x1b[97u\x1b[233u", {'a', 0x82}},
        {"Shift+Tab", "\x1b[Z", {9}},
        {"replies are no keys", "\x1b[?62;4c\x1b[?1u\x1b[6;16;8t\x1b_Gi=31;OK\x1b\\\x1b]11;rgb:0/0/0\x07k", {'k'}},
        {"unknown sequences are dropped", "\x1b[99~\x1b[5X\x1bO~q", {'q'}},
        {"a broken sequence gives its control byte back", "\x1b[1\x03", {3}},
    };
    for (const KeyCase& c : cases) {
        const DecodedKeys got = decode(c.bytes);
        EXPECT_EQ(got.codes, c.codes) << c.name;
        EXPECT_EQ(got.consumed, c.bytes.size()) << c.name;
        EXPECT_EQ(got.screen_saves, 0) << c.name;
    }
}

TEST(TerminalKeys, CtrlF5SavesTheScreenAndIsNoKey)
{
    for (const std::string bytes : {"\x1b[15;5~", "\x1b[15;6~"}) {
        const DecodedKeys got = decode("a" + bytes + "b");
        EXPECT_EQ(got.codes, (Codes{'a', 'b'}));
        EXPECT_EQ(got.screen_saves, 1);
    }
}

// A key's bytes may come in several reads: cut anywhere, the same keys come out, and
// nothing is taken before its key is whole.
TEST(TerminalKeys, SequencesSplitAcrossReadsDecodeTheSame)
{
    const std::string stream = "\x1b[1;5A" "\x1bOP" "\x1b[[C" "\x1b[24~" "\xe2\x96\x91" "\x1b[27u" "\x1b_Gi=1;OK\x1b\\" "z";
    const Codes whole = decode(stream).codes;
    ASSERT_EQ(whole, (Codes{0, 72, 0, 59, 0, 61, 0, 134, 0xB0, 27, 'z'}));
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

// Noise must never be held on to: a sequence that never ends is cut off at a bound
// (what follows reads as typed text), and the keys behind it still come.
TEST(TerminalKeys, EndlessNoiseDoesNotStallTheKeys)
{
    for (const std::string start : {"\x1b[", "\x1b_", "\x1b]"}) {
        const std::string noise = start + std::string(5000, '1') + "\x1b[A";
        const DecodedKeys got = decode(noise, false, 100000);
        ASSERT_GE(got.codes.size(), 2u) << start;
        EXPECT_EQ(Codes(got.codes.end() - 2, got.codes.end()), (Codes{0, 72})) << start;
        EXPECT_EQ(got.consumed, noise.size()) << start;
    }
}

}  // namespace
