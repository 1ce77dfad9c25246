// Drawing files on the offscreen device: a drawing goes on where it was left, session
// after session; whatever is not a drawing is refused and left as it was; and whatever
// ends a session (Esc, SIGKILL, a full disk) the file holds every key the screen showed.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "child_process.h"
#include "file_waits.h"
#include "key_pipe.h"
#include "png_image.h"
#include "run_program.h"

using namespace korvestan::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

const std::string header = "KORVESTAN drawing 1\n";

class DrawingFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        scratch_ = make_scratch_folder(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    void TearDown() override { fs::remove_all(scratch_); }

    // `korvestan drawing` offscreen with `keys` on standard input; the snapshot in `snapshot`.
    ProgramRun draw(const std::string& drawing, const std::string& keys, const std::string& snapshot)
    {
        ProgramSetup setup;
        setup.arguments = {drawing};
        setup.environment = {{"KORVESTAN_VIDEO", "offscreen"}, {"KORVESTAN_SNAPSHOT", snapshot}};
        setup.unset = {"KORVESTAN_RECORD"};
        setup.timeout = 60s;
        return run_program(keys, setup);
    }

    // The picture that `keys` leave with no drawing open.
    RgbImage picture_of(const std::string& keys)
    {
        const std::string snapshot = scratch_ + "/expected.png";
        ProgramSetup setup;
        setup.environment = {{"KORVESTAN_VIDEO", "offscreen"}, {"KORVESTAN_SNAPSHOT", snapshot}};
        setup.unset = {"KORVESTAN_RECORD"};
        EXPECT_EQ(run_program(keys, setup).exit_status, 1);
        std::optional<RgbImage> picture = read_png(snapshot);
        EXPECT_TRUE(picture);
        return picture ? *picture : RgbImage{};
    }

    // Whether the snapshot holds the picture that `keys` leave with no drawing open.
    ::testing::AssertionResult shows(const std::string& snapshot, const std::string& keys, const std::string& name)
    {
        const std::optional<RgbImage> picture = read_png(snapshot);
        if (!picture) return ::testing::AssertionFailure() << "no snapshot at " << snapshot;
        return images_match(*picture, picture_of(keys), name);
    }

    ChildSetup drawing_on(const std::string& drawing, const KeyPipe& keys, const std::string& name)
    {
        ChildSetup setup;
        setup.command = {built_program_path(), drawing};
        setup.environment = {{"KORVESTAN_VIDEO", "offscreen"}};
        setup.unset = {"KORVESTAN_RECORD", "KORVESTAN_SNAPSHOT"};
        setup.working_folder = build_folder();
        setup.input_file = keys.path();
        setup.error_file = scratch_ + "/" + name + ".stderr";
        return setup;
    }

    std::string scratch_;
};

void write_file(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

}  // namespace

// Each session starts from the picture the last one left, as if all their keys but the
// Escs that ended them had been typed in one; the file keeps every key of every session.
TEST_F(DrawingFileTest, EachSessionGoesOnWhereTheLastLeftOff)
{
    const std::string drawing = scratch_ + "/sketch.korvestan";
    const std::string sessions[] = {"MMMM4PPPP", std::string("\0K\0K5HH\0P", 9), "", "9" + std::string(300, 'K')};
    std::string typed, kept = header;
    for (const std::string& keys : sessions) {
        SCOPED_TRACE("after " + std::to_string(typed.size()) + " keys");
        const std::string snapshot = scratch_ + "/session.png";
        const ProgramRun run = draw(drawing, keys, snapshot);
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_EQ(run.standard_error, "");
        typed += keys;
        kept += keys + "\x1b";  // end of input is an Esc, and kept as one
        EXPECT_EQ(read_whole_file(drawing), kept);
        EXPECT_TRUE(shows(snapshot, typed, "drawing-session"));
    }
}

// A script can make a drawing of a key journal: the header, then the journal.
TEST_F(DrawingFileTest, AJournalAfterTheHeaderIsADrawing)
{
    const std::string journal = scratch_ + "/journal";
    const std::string drawing = scratch_ + "/journal.korvestan";
    ProgramSetup setup;
    setup.environment = {{"KORVESTAN_VIDEO", "offscreen"}, {"KORVESTAN_RECORD", journal}};
    ASSERT_EQ(run_program(std::string("3MMM\0HPP", 8), setup).exit_status, 1);
    write_file(drawing, header + read_whole_file(journal));
    const ProgramRun run = draw(drawing, "", scratch_ + "/shot.png");
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_TRUE(shows(scratch_ + "/shot.png", std::string("3MMM\0HPP", 8), "drawing-from-journal"));
}

// Any bytes after the header are keys: noise opens as the keys it spells, Escs left out.
TEST_F(DrawingFileTest, RandomBytesAfterTheHeaderAreKeysLikeAnyOther)
{
    std::string noise, typed;
    std::uint32_t state = 12345;
    for (int i = 0; i < 65536; ++i) {
        state = state * 1103515245 + 12345;
        const char code = static_cast<char>(state >> 24);
        noise += code;
        if (code != '\x1b') typed += code;
    }
    const std::string drawing = scratch_ + "/noise.korvestan";
    write_file(drawing, header + noise);
    const ProgramRun run = draw(drawing, "", scratch_ + "/shot.png");
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_TRUE(shows(scratch_ + "/shot.png", typed, "drawing-noise"));
}

// What a crash in the middle of a two-code key leaves is never shown as anything.
TEST_F(DrawingFileTest, AKeyCutInHalfAtTheEndIsDropped)
{
    const std::string drawing = scratch_ + "/cut.korvestan";
    write_file(drawing, header + std::string("MMM2\0", 5));
    const ProgramRun run = draw(drawing, "PP", scratch_ + "/shot.png");
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_TRUE(shows(scratch_ + "/shot.png", "MMM2PP", "drawing-cut-key"));
    // The half key goes from the file too: the keys after it are not paired with it.
    EXPECT_EQ(read_whole_file(drawing), header + "MMM2PP\x1b");
    EXPECT_EQ(draw(drawing, "M", scratch_ + "/again.png").exit_status, 1);
    EXPECT_TRUE(shows(scratch_ + "/again.png", "MMM2PPM", "drawing-cut-key-again"));
}

// Nothing is drawn (no snapshot), the status is 2, the message names the file, and
// the file is byte for byte what it was.
TEST_F(DrawingFileTest, WhatIsNotADrawingIsRefusedAndLeftAsItWas)
{
    const std::string png = read_whole_file(std::string(KORVESTAN_SOURCE_DIR) + "/tests/data/start-screen.png");
    ASSERT_FALSE(png.empty());
    const struct {
        const char* name;
        std::function<std::string(const std::string& folder)> make;  // gives the path
        const char* told;
    } cases[] = {
        {"a PNG given by mistake",
         [&](const std::string& f) { write_file(f + "/picture.png", png); return f + "/picture.png"; },
         "is not a KORVESTAN drawing"},
        {"a text file", [](const std::string& f) { write_file(f + "/notes.txt", "shopping: milk\n"); return f + "/notes.txt"; },
         "is not a KORVESTAN drawing"},
        {"a key journal without its header",
         [](const std::string& f) { write_file(f + "/keys", "MMMPPP\x1b"); return f + "/keys"; }, "is not a KORVESTAN drawing"},
        {"random bytes", [](const std::string& f) {
             std::string bytes;
             for (int i = 0; i < 4096; ++i) bytes += static_cast<char>((i * 7919 + 13) % 251);
             write_file(f + "/noise", bytes);
             return f + "/noise";
         },
         "is not a KORVESTAN drawing"},
        {"a newer drawing", [](const std::string& f) { write_file(f + "/new.korvestan", "KORVESTAN drawing 2\nMM"); return f + "/new.korvestan"; },
         "newer format (version 2)"},
        {"a folder", [](const std::string& f) { fs::create_directory(f + "/folder.korvestan"); return f + "/folder.korvestan"; },
         "is a folder"},
        {"a FIFO", [](const std::string& f) { ::mkfifo((f + "/fifo.korvestan").c_str(), 0600); return f + "/fifo.korvestan"; },
         "is a FIFO"},
        {"a link to a device", [](const std::string& f) { fs::create_symlink("/dev/zero", f + "/zero.korvestan"); return f + "/zero.korvestan"; },
         "is a device"},
        {"a name in a missing folder", [](const std::string& f) { return f + "/missing/new.korvestan"; },
         "cannot make it: No such file or directory"},
        {"a name that is an escape code",
         [](const std::string& f) { write_file(f + "/\x1b]2;owned\x07", "text\n"); return f + "/\x1b]2;owned\x07"; },
         "\\x1b]2;owned\\x07: is not a KORVESTAN drawing"},
        // The kernel's files say they are empty and are not: none becomes a drawing.
        {"a file of the kernel's that says it is empty", [](const std::string&) { return std::string("/proc/self/comm"); },
         "/proc/self/comm: is a file of the system's, not a drawing"},
        {"a link to nothing", [](const std::string& f) { fs::create_symlink("missing", f + "/link.korvestan"); return f + "/link.korvestan"; },
         "link.korvestan: is a symbolic link to a file that does not exist (missing); make the drawing there, or give "
         "its name instead of the link's"},
        {"a missing name that is not a drawing's", [](const std::string& f) { return f + "/help"; },
         "/help: no such drawing; to make a new one, give a name that ends in .korvestan, such as "},
        {"a missing folder-like name", [](const std::string& f) { return f + "/.korvestan"; },
         "/.korvestan: no such drawing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = scratch_ + "/case";
        fs::remove_all(folder);
        fs::create_directory(folder);
        const std::string path = c.make(folder);
        const bool existed = fs::exists(fs::symlink_status(path));
        const bool regular = fs::is_regular_file(path);
        const std::string before = regular && fs::file_size(path) < (1 << 20) ? read_whole_file(path) : "";
        const auto size_before = regular ? fs::file_size(path) : 0;
        const std::string snapshot = scratch_ + "/refused.png";
        fs::remove(snapshot);
        const ProgramRun run = draw(path, "MMM", snapshot);
        EXPECT_EQ(run.exit_status, 2);
        EXPECT_NE(run.standard_error.find(c.told), std::string::npos) << run.standard_error;
        EXPECT_EQ(run.standard_error.find('\x1b'), std::string::npos) << "no escape code reaches the terminal";
        EXPECT_EQ(run.standard_output, "");
        EXPECT_FALSE(fs::exists(snapshot)) << "nothing was drawn";
        if (regular) {
            EXPECT_EQ(fs::file_size(path), size_before);
            if (size_before < (1 << 20)) {
                EXPECT_EQ(read_whole_file(path), before);
            }
        }
        EXPECT_FALSE(fs::exists(folder + "/missing"));
        EXPECT_EQ(fs::exists(fs::symlink_status(path)), existed) << "nothing is made";
    }
}

// A name as long as a name may be, and a path through many folders, open as any other.
TEST_F(DrawingFileTest, NamesAtTheirLimitsOpen)
{
    const std::string name = std::string(255 - 10, 'n') + ".korvestan";
    const std::string drawing = scratch_ + "/" + name;
    ASSERT_EQ(draw(drawing, "MM", scratch_ + "/shot.png").exit_status, 1);
    ASSERT_EQ(draw(drawing, "PP", scratch_ + "/shot.png").exit_status, 1);
    EXPECT_EQ(read_whole_file(drawing), header + "MM\x1bPP\x1b");
}

// One program at a time adds to a drawing: a second ends at once, says why, adds nothing.
TEST_F(DrawingFileTest, ASecondProgramOnAnOpenDrawingEndsAtOnceAndAddsNothing)
{
    const std::string drawing = scratch_ + "/shared.korvestan";
    KeyPipe keys(scratch_ + "/keys");
    ChildProcess first(drawing_on(drawing, keys, "first"));
    ASSERT_TRUE(keys.send("MM"));
    ASSERT_TRUE(grows_to(drawing, header.size() + 2));
    const ProgramRun second = draw(drawing, "PPPP", scratch_ + "/second.png");
    EXPECT_EQ(second.exit_status, 2);
    EXPECT_NE(second.standard_error.find(drawing + ": is open in another KORVESTAN"), std::string::npos)
        << second.standard_error;
    EXPECT_FALSE(fs::exists(scratch_ + "/second.png"));
    keys.close();
    EXPECT_EQ(first.wait(60s), 1);
    EXPECT_EQ(read_whole_file(drawing), header + "MM\x1b");
    // The lock died with the first program.
    EXPECT_EQ(draw(drawing, "K", scratch_ + "/third.png").exit_status, 1);
}

// SIGKILL leaves every key that the screen showed in the file, and the next session goes on.
TEST_F(DrawingFileTest, AfterSigkillTheDrawingHoldsEveryKeyShownAndGoesOn)
{
    const std::string drawing = scratch_ + "/killed.korvestan";
    KeyPipe keys(scratch_ + "/keys");
    ChildProcess program(drawing_on(drawing, keys, "killed"));
    ASSERT_TRUE(keys.send(std::string("5MMM\0P\0P", 8)));
    ASSERT_TRUE(grows_to(drawing, header.size() + 8));
    program.kill(SIGKILL);
    EXPECT_EQ(program.wait(60s), -1);
    EXPECT_EQ(read_whole_file(drawing), header + std::string("5MMM\0P\0P", 8));
    const ProgramRun run = draw(drawing, "KK", scratch_ + "/shot.png");
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_TRUE(shows(scratch_ + "/shot.png", std::string("5MMM\0P\0PKK", 10), "drawing-after-kill"));
}

// A drawing the user may not write is shown as it was left and said to keep nothing new.
TEST_F(DrawingFileTest, AReadOnlyDrawingIsShownAndKeepsNothing)
{
    const std::string drawing = scratch_ + "/read-only.korvestan";
    write_file(drawing, header + "MMMM3PP\x1b");
    fs::permissions(drawing, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const std::string shots = scratch_ + "/shots";
    fs::create_directory(shots);
    fs::permissions(shots, fs::perms::all);
    const std::string snapshot = shots + "/shot.png";
    ChildSetup setup;
    // Root writes where permissions say no: the program runs as nobody then.
    if (::geteuid() == 0) {
        if (!have_program("setpriv")) GTEST_SKIP() << "setpriv is not installed: no other user to run as";
        setup.command = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", built_program_path(), drawing};
    } else {
        setup.command = {built_program_path(), drawing};
    }
    setup.environment = {{"KORVESTAN_VIDEO", "offscreen"}, {"KORVESTAN_SNAPSHOT", snapshot}};
    setup.unset = {"KORVESTAN_RECORD"};
    setup.working_folder = build_folder();
    setup.input_file = scratch_ + "/keys";
    setup.error_file = scratch_ + "/stderr";
    write_file(setup.input_file, "KK");
    ChildProcess program(setup);
    EXPECT_EQ(program.wait(60s), 1);
    EXPECT_NE(read_whole_file(setup.error_file).find(drawing + " cannot be written: it is shown as it was left, but new keys are not kept"),
              std::string::npos)
        << read_whole_file(setup.error_file);
    EXPECT_EQ(read_whole_file(drawing), header + "MMMM3PP\x1b");
    EXPECT_TRUE(shows(snapshot, "MMMM3PPKK", "drawing-read-only"));
}

// A full disk while drawing: the drawing goes on, the user is told once, the keys wait
// in memory and go out once there is room; nothing is lost or truncated. The disk is a
// small file system of a namespace of the test's own.
TEST_F(DrawingFileTest, AFullDiskHoldsTheKeysUntilThereIsRoom)
{
    if (!have_program("unshare") ||
        run_command({"unshare", "-rm", "sh", "-c", "mount -t tmpfs -o size=8k none \"$0\"", scratch_}, 30s) != 0)
        GTEST_SKIP() << "no mount namespace of our own to make a small disk in";
    const std::string disk = scratch_ + "/disk";
    const std::string keys = scratch_ + "/keys";
    const std::string told = scratch_ + "/stderr";
    const std::string kept = scratch_ + "/kept.korvestan";
    fs::create_directory(disk);
    ::mkfifo(keys.c_str(), 0600);
    // The drawing fills its page of the small disk exactly, so that a key more needs room.
    const std::string first_codes(4096 - header.size(), '5');
    write_file(scratch_ + "/start.korvestan", header + first_codes);
    const std::string script = R"(set -e
mount -t tmpfs -o size=8k none "$DISK"
cp "$START" "$DISK/d.korvestan"
dd if=/dev/zero of="$DISK/filler" bs=1024 2>/dev/null || true
# A new drawing that cannot take its first line is refused and not left behind.
status=0; KORVESTAN_VIDEO=offscreen "$PROGRAM" "$DISK/new.korvestan" </dev/null 2>"$TOLD.new" || status=$?
[ "$status" -eq 2 ] && [ ! -e "$DISK/new.korvestan" ] || exit 4
grep -q 'new.korvestan: cannot write it: No space left on device' "$TOLD.new" || exit 5
exec 3<>"$KEYS"
KORVESTAN_VIDEO=offscreen "$PROGRAM" "$DISK/d.korvestan" <"$KEYS" 2>"$TOLD" 3>&- &
wait_for() { n=0; until grep -q "$1" "$TOLD"; do n=$((n+1)); [ $n -lt 30000 ] || exit 3; sleep 0.002; done; }
printf 'MMMM' >&3
wait_for 'the keys wait in memory'
rm "$DISK/filler"
printf 'PP' >&3
wait_for 'the keys that waited are now kept'
exec 3>&-
wait $!  || [ $? -eq 1 ]
cp "$DISK/d.korvestan" "$KEPT"
)";
    ChildSetup setup;
    setup.command = {"unshare", "-rm", "sh", "-c", script};
    setup.environment = {{"DISK", disk},  {"START", scratch_ + "/start.korvestan"}, {"KEYS", keys}, {"TOLD", told},
                         {"KEPT", kept},  {"PROGRAM", built_program_path()}};
    setup.unset = {"KORVESTAN_RECORD", "KORVESTAN_SNAPSHOT"};
    setup.working_folder = build_folder();
    setup.error_file = scratch_ + "/script.stderr";
    ChildProcess run(setup);
    EXPECT_EQ(run.wait(120s), 0) << read_whole_file(setup.error_file) << read_whole_file(told);
    const std::string said = read_whole_file(told);
    EXPECT_NE(said.find("No space left on device; the keys wait in memory and are kept once there is room"),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find("wait in memory"), said.rfind("wait in memory")) << "told once";
    EXPECT_EQ(read_whole_file(kept), header + first_codes + "MMMMPP\x1b");
}

// Another program deletes the drawing, puts another file in its place or cuts it short
// while it is open: before the next write the program notices, says so once, and keeps
// the keys: the whole drawing again at its name where nothing is there, else beside it
// under a new name, never over what the other program put there. Renamed, it is still
// the drawing.
TEST_F(DrawingFileTest, ADrawingChangedUnderfootKeepsItsKeysAndSaysWhereOnce)
{
    const std::string earlier = header + "MMMM3PP\x1b";
    const std::string whole = earlier + "KKPP\x1b";
    const std::string this_session = header + "KKPP\x1b";
    const std::string theirs = "someone else's file";
    const struct {
        const char* name;
        std::function<void(const std::string& folder, const std::string& drawing)> change;
        std::string at_path;      // what the drawing's name holds after; "-": nothing
        const char* beside_name;  // the file made beside it, "" for none
        std::string beside;
        std::string told;  // after the drawing's path; "" for nothing
    } cases[] = {
        {"deleted", [](const std::string&, const std::string& d) { fs::remove(d); }, whole, "", "",
         " was deleted while it was open; the whole drawing is written there again\n"},
        {"replaced by a rename over it",
         [&](const std::string& f, const std::string& d) {
             write_file(f + "/theirs", theirs);
             fs::rename(f + "/theirs", d);
         },
         theirs, "d-2.korvestan", whole, " was replaced by another file while it was open; the whole drawing is kept beside it, in "},
        {"deleted and made again, with its second name taken",
         [&](const std::string& f, const std::string& d) {
             fs::remove(d);
             write_file(d, theirs);
             write_file(f + "/d-2.korvestan", "taken");
         },
         theirs, "d-3.korvestan", whole, " was replaced by another file while it was open; the whole drawing is kept beside it, in "},
        {"emptied", [](const std::string&, const std::string& d) { std::ofstream(d, std::ios::binary | std::ios::trunc); }, "",
         "d-2.korvestan", this_session,
         " was cut short by another program while it was open; the keys of this session are kept in "},
        {"cut shorter", [](const std::string&, const std::string& d) { fs::resize_file(d, header.size() + 2); }, header + "MM",
         "d-2.korvestan", this_session,
         " was cut short by another program while it was open; the keys of this session are kept in "},
        {"renamed", [](const std::string& f, const std::string& d) { fs::rename(d, f + "/moved.korvestan"); }, "-", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = scratch_ + "/case";
        fs::remove_all(folder);
        fs::create_directory(folder);
        const std::string drawing = folder + "/d.korvestan";
        write_file(drawing, earlier);
        KeyPipe keys(folder + "/keys");
        ChildSetup setup = drawing_on(drawing, keys, "underfoot");
        ChildProcess program(setup);
        ASSERT_TRUE(keys.send("KK"));
        ASSERT_TRUE(grows_to(drawing, earlier.size() + 2));
        c.change(folder, drawing);
        ASSERT_TRUE(keys.send("PP"));
        keys.close();
        EXPECT_EQ(program.wait(60s), 1);
        const std::string said = read_whole_file(setup.error_file);
        if (c.told.empty()) {
            EXPECT_EQ(said, "");
        } else {
            EXPECT_EQ(said.find("korvestan: " + drawing + c.told), 0u) << said;
            EXPECT_EQ(said.find("while it was open"), said.rfind("while it was open")) << "told once: " << said;
        }
        if (c.at_path == "-") {
            EXPECT_FALSE(fs::exists(drawing));
            EXPECT_EQ(read_whole_file(folder + "/moved.korvestan"), whole);
        } else {
            EXPECT_EQ(read_whole_file(drawing), c.at_path);
        }
        if (*c.beside_name) {
            const std::string beside = folder + "/" + c.beside_name;
            EXPECT_NE(said.find(beside), std::string::npos) << said;
            EXPECT_EQ(read_whole_file(beside), c.beside);
            // The drawing goes on from there next time, as it was left.
            const ProgramRun next = draw(beside, "", folder + "/next.png");
            EXPECT_EQ(next.exit_status, 1) << next.standard_error;
        }
        if (std::string(c.beside_name) != "d-2.korvestan") {
            EXPECT_EQ(fs::exists(folder + "/d-2.korvestan"), std::string(c.beside_name) == "d-3.korvestan");
        }
        EXPECT_FALSE(fs::exists(folder + "/d-4.korvestan"));
    }
}
