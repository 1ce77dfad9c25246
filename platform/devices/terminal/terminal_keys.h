#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace korvestan {

// Where the decoder was left inside a sequence too long to hold: the rest of it is
// dropped as it comes, up to its end (a final byte, or a string's terminator).
enum class SequenceRest : std::uint8_t { none, control, string };

// What the user asked of the device rather than of the program; decoding stops just
// after one, so that the keys typed after it wait until it is done.
enum class DeviceRequest : std::uint8_t {
    none,
    save_screen,  // Ctrl+F5
    undo,         // Ctrl+Z
    redo,         // Ctrl+Y, or Ctrl+Shift+Z where the terminal tells it from Ctrl+Z
    pointer,      // the left mouse button pressed, or moved while held: `pointer`
};

// Where a mouse report put the pointer, as the terminal counts: from 1 at the text
// area's top left, in cells, or in pixels under SGR-Pixels (which the decoder cannot
// tell apart: the device knows which it asked for).
struct PointerReport {
    int x = 0, y = 0;
    bool operator==(const PointerReport&) const = default;
};

// What a run of bytes from a terminal's keyboard means on the PC's keyboard.
struct DecodedKeys {
    std::vector<std::uint8_t> codes;  // getch's codes: a character, or 0 then a scan code
    std::size_t consumed = 0;         // bytes used; the rest wait for more input or for room
    DeviceRequest request = DeviceRequest::none;  // the last thing decoded, when not none
    PointerReport pointer;                         // with DeviceRequest::pointer
    int zoom_switches = 0;            // Alt+Enter presses, which the device handles itself
    bool attributes_answer = false;   // the terminal's device attributes (CSI ? ... c) went by
    SequenceRest inside = SequenceRest::none;  // for the next call: a long sequence goes on
    std::vector<std::uint8_t> answers;  // the terminal's answers that went by, each whole
};

// Decodes the xterm (CSI and SS3, with modifier parameters), vt220 (CSI n ~), Linux
// console and kitty keyboard (CSI code u) forms, control bytes and UTF-8 text (as
// code page 437). A terminal's answers are never keys: device attributes (CSI ? ... c),
// sizes (CSI ... t), keyboard flags (CSI ? ... u), other private replies (CSI > ...,
// CSI = ...) and strings (APC such as kitty's graphics answer, DCS such as a version
// reply, OSC, PM, SOS) are skipped, whole or when their rest arrives later; so are mouse
// reports (SGR, CSI < ... M or m, and the older CSI M with three bytes), of which a
// left button's press or held motion is a request. At most `room` codes are produced,
// never half a key; Shift with an arrow is ten of that arrow, all or none. Decoding
// stops just after a request (DeviceRequest).
//
// A sequence cut short at the end is left unconsumed, waiting for its rest, unless
// `input_complete` says no more is coming soon: then a lone ESC is the Esc key and
// the bytes of an unfinished sequence are dropped. A sequence of any length is dropped
// whole: one longer than any key or answer is consumed as it comes, and `inside` (from
// the call before) tells a call that it begins in the middle of one.
DecodedKeys decode_terminal_keys(std::span<const std::uint8_t> bytes, std::size_t room, bool input_complete,
                                 SequenceRest inside = SequenceRest::none);

}  // namespace korvestan
