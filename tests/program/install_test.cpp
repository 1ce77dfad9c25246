// The program as users get it: installed by the build's install rules, moved, and
// unpacked from the Debian package, then started from a folder of the user's own.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "child_process.h"
#include "png_image.h"
#include "run_program.h"

using namespace korvestan;
using namespace korvestan::testing;
namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

// An exit status of -1 means that no status was had within the time allowed.
struct ToolRun {
    int exit_status = -1;
    std::string standard_output;
    std::string standard_error;
};

// Runs a command to its end and returns its status and both outputs. They go to files in a scratch
// folder, which are read once the tool has ended and then removed with the folder.
ToolRun run_tool(const std::vector<std::string>& command,
                 const std::vector<std::pair<std::string, std::string>>& environment = {})
{
    const std::string scratch = make_scratch_folder("tool");
    ChildSetup setup;
    setup.command = command;
    setup.environment = environment;
    setup.output_file = scratch + "/stdout";
    setup.error_file = scratch + "/stderr";
    ToolRun run;
    {
        // The block ends the life of the process object before the output files are read.
        ChildProcess tool(setup);
        // A tool that gives no status in 120 seconds yields -1, so a caller that expects 0 fails
        // instead of waiting on.
        run.exit_status = tool.wait(120s).value_or(-1);
    }
    run.standard_output = read_whole_file(setup.output_file);
    run.standard_error = read_whole_file(setup.error_file);
    fs::remove_all(scratch);
    return run;
}

// Only the one component is installed: installing the whole project would rewrite the
// build's install_manifest.txt, the list a user may be keeping to uninstall with.
::testing::AssertionResult install(const std::string& prefix, const std::string& destdir = "")
{
    std::vector<std::pair<std::string, std::string>> environment;
    // With DESTDIR the files land below that folder with the prefix appended: "/tmp/d" and "/usr"
    // give "/tmp/d/usr". Without it the prefix itself is written to, so callers that give none
    // pass a scratch folder as the prefix.
    if (!destdir.empty()) environment.push_back({"DESTDIR", destdir});
    const ToolRun run = run_tool(
        {KORVESTAN_CMAKE, "--install", build_folder(), "--prefix", prefix, "--component", "korvestan"}, environment);
    if (run.exit_status == 0) return ::testing::AssertionSuccess();
    // Both outputs go into the message, since a test that asserts on the result shows nothing else
    // of the run.
    return ::testing::AssertionFailure() << "cmake --install: " << run.standard_output << run.standard_error;
}

// What one start of the program left behind. The snapshot is empty when no picture could be read,
// which the tests of a failing start expect.
struct Outcome {
    ProgramRun run;
    std::optional<RgbImage> snapshot;
};

// Starts `program` in `folder` on the offscreen device and ends it at once.
Outcome start_and_end(const std::string& program, const std::string& folder)
{
    // The snapshot gets a folder of its own, outside the program's working folder, so that a test
    // can still check that the working folder stayed empty.
    const std::string snapshot = make_scratch_folder("snapshot") + "/screen.png";
    ProgramSetup setup;
    setup.working_folder = folder;
    setup.environment = {{"KORVESTAN_VIDEO", "offscreen"}, {"KORVESTAN_SNAPSHOT", snapshot}};
    // The order matters: a braced list is evaluated from left to right, so the program has run
    // before its snapshot is read. With the two swapped there would be no picture yet.
    Outcome outcome{run_program_at(program, "\x1b", setup), read_png(snapshot)};
    fs::remove_all(fs::path(snapshot).parent_path());
    return outcome;
}

// The picture that the installed program's first screen is compared with. ASSERT macros need a
// function that returns void, so an unreadable file is recorded as a failure here and an empty
// image is returned.
RgbImage reviewed_start_screen()
{
    std::optional<RgbImage> image = read_png(std::string(KORVESTAN_SOURCE_DIR) + "/tests/data/start-screen.png");
    if (!image) ADD_FAILURE() << "cannot read tests/data/start-screen.png";
    return image.value_or(RgbImage{});
}

// Checks a start that went well: the usual status 1, silence on both outputs, and the expected
// picture. The ASSERT leaves only this function, so the calling test goes on to its own next step.
void expect_start_screen(const Outcome& outcome, const std::string& name)
{
    EXPECT_EQ(outcome.run.exit_status, 1);
    EXPECT_EQ(outcome.run.standard_output, "");
    EXPECT_EQ(outcome.run.standard_error, "");
    ASSERT_TRUE(outcome.snapshot) << "no snapshot";
    EXPECT_TRUE(images_match(*outcome.snapshot, reviewed_start_screen(), name));
}

// Each size stands for a folder and for the picture in it: 48 means 48x48/apps/korvestan.png, 48
// pixels wide and high.
const int icon_sizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

}  // namespace

// Installs with an absolute prefix under a scratch DESTDIR, looks for the files there, and checks
// that the build folder's install manifest is as it was before.
TEST(InstalledTree, HoldsTheProgramItsDataManualDesktopEntryIconsAndDocumentsUnderDestdir)
{
    const fs::path manifest = fs::path(build_folder()) / "install_manifest.txt";
    // The state is taken before installing, because afterwards there would be nothing to compare
    // with.
    const bool had_manifest = fs::exists(manifest);
    const std::string manifest_before = had_manifest ? read_whole_file(manifest) : "";

    const std::string destdir = make_scratch_folder("destdir");
    ASSERT_TRUE(install("/opt/korvestan", destdir));
    // The prefix is written without its leading slash here: a path joined with an absolute one is
    // replaced by it, and the checks would look at the machine's real /opt.
    const fs::path root = fs::path(destdir) / "opt/korvestan";
    for (const char* file : {"bin/korvestan", "share/korvestan/EGAVGA.BGI", "share/korvestan/TRIP.CHR",
                             "share/korvestan/TRIP.CHR.txt", "share/korvestan/FONT-LICENSES.txt",
                             "share/man/man6/korvestan.6", "share/applications/korvestan.desktop",
                             "share/doc/korvestan/README.md", "share/doc/korvestan/LICENSE",
                             "share/doc/korvestan/docs/install.md", "share/doc/korvestan/docs/start-screen.png"})
        EXPECT_TRUE(fs::is_regular_file(root / file)) << file;
    // A regular file could still lack the right to be executed, so the owner's bit is checked
    // apart.
    EXPECT_NE(fs::status(root / "bin/korvestan").permissions() & fs::perms::owner_exec, fs::perms::none);
    for (int size : icon_sizes) {
        const std::string folder = std::to_string(size) + "x" + std::to_string(size);
        const std::optional<RgbImage> icon = read_png((root / "share/icons/hicolor" / folder / "apps/korvestan.png").string());
        // The image is dereferenced in the next lines, so the test has to stop here when it cannot
        // be read.
        ASSERT_TRUE(icon) << folder;
        EXPECT_EQ(icon->width, size);
        EXPECT_EQ(icon->height, size);
    }
    // The icon shows the title's letter, not an empty square.
    const std::optional<RgbImage> icon = read_png((root / "share/icons/hicolor/48x48/apps/korvestan.png").string());
    ASSERT_TRUE(icon);
    // Counts the pixels that equal the first one. If the count is the number of all pixels, the
    // icon is a single colour.
    EXPECT_NE(std::count(icon->pixels.begin(), icon->pixels.end(), icon->pixels.front()),
              static_cast<std::ptrdiff_t>(icon->pixels.size()));

    // Checked both ways: installing must neither create a manifest where there was none nor remove
    // one that was there.
    EXPECT_EQ(fs::exists(manifest), had_manifest);
    if (had_manifest) {
        EXPECT_EQ(read_whole_file(manifest), manifest_before) << "the user's install manifest changed";
    }
    fs::remove_all(destdir);
}

// A file manager knows a drawing by its name and by its first line, opens it with the
// program and shows it through the thumbnailer's command.
TEST(InstalledTree, DrawingsHaveTheirOwnTypeAThumbnailerAndOpenInTheProgram)
{
    const std::string destdir = make_scratch_folder("mime");
    ASSERT_TRUE(install("/usr", destdir));
    const fs::path share = fs::path(destdir) / "usr/share";
    const std::string entry = read_whole_file((share / "applications/korvestan.desktop").string());
    // The newlines on both sides pin the whole line, so a longer value or a key that merely ends
    // in "Exec" does not pass.
    EXPECT_NE(entry.find("\nExec=korvestan %f\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nMimeType=application/x-korvestan-drawing;\n"), std::string::npos) << entry;
    const std::string thumbnailer = read_whole_file((share / "thumbnailers/korvestan.thumbnailer").string());
    EXPECT_EQ(thumbnailer, "[Thumbnailer Entry]\nTryExec=korvestan\nExec=korvestan --thumbnail %i %o %s\n"
                           "MimeType=application/x-korvestan-drawing;\n");
    ASSERT_TRUE(fs::is_regular_file(share / "mime/packages/korvestan.xml"));

    // The thumbnailer's command as a file manager runs it, with a drawing and a size.
    const std::string drawing = destdir + "/x.korvestan";
    // The stream is a temporary that closes at the end of this statement, so the drawing is
    // complete on disk before the thumbnailer reads it.
    std::ofstream(drawing, std::ios::binary) << "KORVESTAN drawing 1\n4MMMMMMMMPPPPPPPP";
    // The arguments stand in the order of the thumbnailer entry's Exec line: %i the drawing, %o
    // the picture, %s the size.
    const ToolRun thumbnail = run_tool({destdir + "/usr/bin/korvestan", "--thumbnail", drawing, destdir + "/x.png", "128"});
    EXPECT_EQ(thumbnail.exit_status, 0) << thumbnail.standard_error;
    const std::optional<RgbImage> picture = read_png(destdir + "/x.png");
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, 128);
    // The size bounds the longer side: a 4 to 3 picture 128 wide is 128 * 3 / 4 = 96 high.
    EXPECT_EQ(picture->height, 96);

    // The skip comes after the checks that need no further tool, so those have run on every
    // machine.
    for (const char* tool : {"update-mime-database", "gio"})
        if (!have_program(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps.sh installs it)";
    // The package's XML has to be compiled into the MIME database first; gio looks types up in
    // that database, not in the XML.
    const ToolRun update = run_tool({"update-mime-database", (share / "mime").string()});
    ASSERT_EQ(update.exit_status, 0) << update.standard_error;
    // Only the staged tree's types, not this machine's own or the user's.
    fs::create_directory(destdir + "/home");
    // XDG_DATA_DIRS replaces the system's data folders and XDG_DATA_HOME the user's. The latter
    // points to an empty folder, so the type can come only from the tree installed above.
    const std::vector<std::pair<std::string, std::string>> only_staged = {{"XDG_DATA_DIRS", share.string()},
                                                                          {"XDG_DATA_HOME", destdir + "/home"}};
    // Named as drawings are, or only by its first line.
    fs::copy_file(drawing, destdir + "/no-name");
    // The first file can be known by its extension; the copy has none, so only its content can
    // tell its type.
    for (const std::string& file : {drawing, destdir + "/no-name"}) {
        SCOPED_TRACE(file);
        const ToolRun info = run_tool({"gio", "info", "-a", "standard::content-type", file}, only_staged);
        EXPECT_EQ(info.exit_status, 0) << info.standard_error;
        EXPECT_NE(info.standard_output.find("standard::content-type: application/x-korvestan-drawing\n"),
                  std::string::npos)
            << info.standard_output;
    }
    fs::remove_all(destdir);
}

namespace {

// The text between <tag> and </tag>, each time it comes, in order.
std::vector<std::string> xml_texts(const std::string& xml, const std::string& tag)
{
    std::vector<std::string> texts;
    const std::string open = "<" + tag + ">", close = "</" + tag + ">";
    // Only a tag without attributes is found, as the search text includes the closing bracket. In
    // "<id>a</id><id>b</id>" the first tag is at 0 and its end at 5, so 5 - 0 - 4 = 1 character is
    // taken, "a"; the search then goes on from 1 and finds "b".
    for (std::size_t at = xml.find(open); at != std::string::npos; at = xml.find(open, at + 1)) {
        const std::size_t end = xml.find(close, at);
        // A tag that is never closed ends the search; the texts found before it are kept.
        if (end == std::string::npos) break;
        texts.push_back(xml.substr(at + open.size(), end - at - open.size()));
    }
    return texts;
}

// The Debian changelog's entries as version and ISO date: "korvestan (1.0.0) ..." and
// " -- Name <mail>  Tue, 22 Dec 2026 12:00:00 +0000".
std::vector<std::pair<std::string, std::string>> changelog_releases(const std::string& changelog)
{
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::vector<std::pair<std::string, std::string>> releases;
    // The heading gives the version; the trailer gives day, month name and year as groups 1 to 3.
    // The two spaces before the weekday are part of the pattern, as the changelog format separates
    // the mail address from the date by them.
    const std::regex heading(R"(^korvestan \(([^)]+)\))"), trailer(R"(^ -- .*  \w{3}, (\d{1,2}) (\w{3}) (\d{4}) )");
    std::istringstream lines(changelog);
    std::string line;
    std::smatch match;
    while (std::getline(lines, line)) {
        if (std::regex_search(line, match, heading)) {
            // The date stays empty until the trailer of the same entry is reached, since a heading
            // comes before its trailer.
            releases.push_back({match[1], ""});
        } else if (std::regex_search(line, match, trailer) && !releases.empty()) {
            // Counts from 0, so "Dec" stops at 11 and is written as 12. With the 22nd and 2026
            // that gives "2026-12-22". A name not in the table runs to 12 and is written as month
            // 13, which matches no real date.
            int month = 0;
            while (month < 12 && match[2] != months[month]) ++month;
            char date[16];
            std::snprintf(date, sizeof date, "%s-%02d-%02d", match[3].str().c_str(), month + 1, std::stoi(match[1]));
            // A trailer belongs to the heading last read, which is the last entry of the list.
            releases.back().second = date;
        }
    }
    return releases;
}

}  // namespace

// A software centre lists the program from its metainfo: the desktop entry it launches,
// the drawings it opens and its releases, which are the changelog's.
TEST(InstalledTree, SoftwareCentresFindTheProgramTheDrawingsItOpensAndItsReleases)
{
    const std::string destdir = make_scratch_folder("metainfo");
    ASSERT_TRUE(install("/usr", destdir));
    const fs::path share = fs::path(destdir) / "usr/share";
    const std::string metainfo = read_whole_file((share / "metainfo/korvestan.metainfo.xml").string());
    ASSERT_NE(metainfo, "");

    // Its id is the desktop entry's name, which it launches.
    EXPECT_EQ(xml_texts(metainfo, "id"), std::vector<std::string>{"korvestan"});
    EXPECT_NE(metainfo.find("<launchable type=\"desktop-id\">korvestan.desktop</launchable>"), std::string::npos);
    EXPECT_TRUE(fs::is_regular_file(share / "applications/korvestan.desktop"));
    // The drawings' type, as the desktop entry and the MIME package name it.
    EXPECT_EQ(xml_texts(metainfo, "mediatype"), std::vector<std::string>{"application/x-korvestan-drawing"});
    EXPECT_NE(read_whole_file((share / "applications/korvestan.desktop").string())
                  .find("\nMimeType=application/x-korvestan-drawing;\n"),
              std::string::npos);
    EXPECT_NE(read_whole_file((share / "mime/packages/korvestan.xml").string())
                  .find("<mime-type type=\"application/x-korvestan-drawing\">"),
              std::string::npos);
    // The licence of LICENSE, for the program and for this text.
    EXPECT_EQ(read_whole_file(std::string(KORVESTAN_SOURCE_DIR) + "/LICENSE").rfind("MIT License\n", 0), 0u);
    EXPECT_EQ(xml_texts(metainfo, "project_license"), std::vector<std::string>{"MIT"});
    EXPECT_EQ(xml_texts(metainfo, "metadata_license"), std::vector<std::string>{"MIT"});
    EXPECT_NE(metainfo.find("<content_rating type=\"oars-1.1\""), std::string::npos);

    // Every release of the changelog, newest first, with its date.
    const auto changelog = changelog_releases(read_whole_file(build_folder() + "/packaging/changelog"));
    // Two empty lists would compare as equal further down, so an empty changelog has to stop the
    // test here.
    ASSERT_FALSE(changelog.empty());
    // The newest entry comes first in a Debian changelog and has to name the version that is being
    // built.
    EXPECT_EQ(changelog.front().first, KORVESTAN_VERSION);
    std::vector<std::pair<std::string, std::string>> listed;
    // The raw string has its own delimiter because the pattern contains a bracket followed by a
    // quote, which would end a plain one. The date must follow the version directly, separated by
    // one space.
    const std::regex release(R"re(<release version="([^"]+)" date="([^"]+)")re");
    // A default-constructed iterator marks the end of the matches.
    for (std::sregex_iterator it(metainfo.begin(), metainfo.end(), release), end; it != end; ++it)
        listed.push_back({(*it)[1], (*it)[2]});
    // Comparing the whole lists checks number, order, versions and dates at once, so a release
    // added to one file only fails here.
    EXPECT_EQ(listed, changelog);

    // A note instead of a skip: the checks above have already tested the metainfo, and the test
    // should count as run without the validator.
    if (!have_program("appstreamcli")) {
        std::printf("appstreamcli is not installed (scripts/install-deps.sh installs it): not validated\n");
    } else {
        // The id is the desktop entry's own name, korvestan: the project has no domain of
        // its own to build a reverse-domain id from, so that advice is taken as a note.
        const ToolRun validate = run_tool({"appstreamcli", "validate-tree", "--no-net",
                                           "--override=cid-desktopapp-is-not-rdns=info", destdir});
        EXPECT_EQ(validate.exit_status, 0) << validate.standard_output << validate.standard_error;
    }
    fs::remove_all(destdir);
}

// The folder is renamed after installing, so the program cannot rely on the path it was installed
// to. As it starts in an empty folder, its data must come from the moved tree.
TEST(InstalledTree, DrawsTheStartScreenFromAnEmptyFolderAfterBeingMoved)
{
    const std::string scratch = make_scratch_folder("moved");
    ASSERT_TRUE(install(scratch + "/installed"));
    fs::rename(scratch + "/installed", scratch + "/moved");
    fs::create_directory(scratch + "/empty");
    expect_start_screen(start_and_end(scratch + "/moved/bin/korvestan", scratch + "/empty"), "installed-start-screen");
    // The start must leave nothing behind in the user's folder; the snapshot went elsewhere.
    EXPECT_TRUE(fs::is_empty(scratch + "/empty"));
    fs::remove_all(scratch);
}

// A file in the current folder wins over the installed one, even when it is damaged,
// and the messages are those of the current folder's file.
TEST(InstalledTree, TheCurrentFolderComesFirstAndOnlyAMissingFileIsLookedForBesideTheProgram)
{
    const std::string scratch = make_scratch_folder("search");
    ASSERT_TRUE(install(scratch + "/tree"));
    const std::string program = scratch + "/tree/bin/korvestan";
    const fs::path installed_driver = scratch + "/tree/share/korvestan/EGAVGA.BGI";
    // The order of the cases matters. The first two need the installed driver in place, to show
    // that it is not used; the last moves it away and does not bring it back.
    const struct {
        const char* name;
        std::function<void(const fs::path& folder)> prepare;
        const char* message;
    } cases[] = {
        {"damaged driver here",
         [](const fs::path& folder) { std::ofstream(folder / "EGAVGA.BGI") << "not a driver"; },
         "Invalid device driver file (EGAVGA.BGI)"},
        {"a folder named like the driver here",
         [](const fs::path& folder) { fs::create_directory(folder / "EGAVGA.BGI"); }, "Graphics I/O error"},
        {"driver in neither folder",
         [&](const fs::path&) { fs::rename(installed_driver, scratch + "/EGAVGA.BGI.away"); },
         "Device driver file not found (EGAVGA.BGI)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = fs::path(scratch) / "here";
        // Each case starts from an empty folder, so the damaged file of one cannot decide the
        // next. On the first round there is nothing to remove, which is no error.
        fs::remove_all(folder);
        fs::create_directory(folder);
        c.prepare(folder);
        const Outcome outcome = start_and_end(program, folder.string());
        // Status 1 is also the usual end after Esc, so the message and the absent snapshot are
        // what tell this failure from a normal run.
        EXPECT_EQ(outcome.run.exit_status, 1);
        EXPECT_EQ(outcome.run.standard_output, std::string("Graphics error: ") + c.message + "\nPress any key to halt:");
        EXPECT_FALSE(outcome.snapshot);
    }
    fs::remove_all(scratch);
}

// A damaged font does not stop the program as a damaged driver does: it still draws, with the
// title in the 8 x 8 letters. The installed font is intact, so a triplex title would mean that the
// search had gone on to it.
TEST(InstalledTree, ADamagedFontInTheCurrentFolderGivesThe8x8TitleNotTheInstalledFont)
{
    const std::string scratch = make_scratch_folder("font");
    ASSERT_TRUE(install(scratch + "/tree"));
    fs::create_directory(scratch + "/here");
    std::ofstream(scratch + "/here/TRIP.CHR") << "not a font";
    const Outcome outcome = start_and_end(scratch + "/tree/bin/korvestan", scratch + "/here");
    EXPECT_EQ(outcome.run.exit_status, 1);
    ASSERT_TRUE(outcome.snapshot);
    // The triplex title reaches past x = 496; nine 8 x 8 letters from x = 422 do not.
    const RgbImage& image = *outcome.snapshot;
    const Rgb black = ega_default_palette[0];
    // Nine letters of 8 pixels from x = 422 end before 422 + 72 = 494, so a lit pixel at 496 or
    // beyond can only come from the wider title. `title` guards against an empty area passing for
    // the small font.
    bool past = false, title = false;
    for (int y = 420; y < 470; ++y)
        for (int x = 422; x < 640; ++x) {
            // Every pixel of the area that is not black sets one of the two flags, chosen by its
            // column.
            if (image.at(x, y) == black) continue;
            (x >= 496 ? past : title) = true;
        }
    EXPECT_TRUE(title);
    EXPECT_FALSE(past);
    fs::remove_all(scratch);
}

// These are the packaging sources in the source tree, so nothing has to be installed first. Each
// goes to the usual checker for its format.
TEST(InstalledFiles, PassTheirChecks)
{
    const std::string page = std::string(KORVESTAN_SOURCE_DIR) + "/packaging/korvestan.6";
    const std::string entry = std::string(KORVESTAN_SOURCE_DIR) + "/packaging/korvestan.desktop";
    const std::string types = std::string(KORVESTAN_SOURCE_DIR) + "/packaging/korvestan-mime.xml";
    const struct {
        const char* tool;
        std::vector<std::string> command;
        std::vector<std::pair<std::string, std::string>> environment;
    } checks[] = {
        {"man", {"man", "--warnings", "-l", page}, {{"MANWIDTH", "80"}, {"MAN_KEEP_FORMATTING", ""}}},
        {"desktop-file-validate", {"desktop-file-validate", entry}, {}},
        {"xmllint", {"xmllint", "--noout", types}, {}},
    };
    for (const auto& check : checks) {
        SCOPED_TRACE(check.tool);
        // One tool that is not there passes over its own check only; the others still run.
        if (!have_program(check.tool)) {
            std::printf("%s is not installed (scripts/install-deps.sh installs it): not checked\n", check.tool);
            continue;
        }
        const ToolRun run = run_tool(check.command, check.environment);
        EXPECT_EQ(run.exit_status, 0);
        // Warnings about the manual page come on standard error while man still ends with 0, so
        // the status alone would not show them.
        EXPECT_EQ(run.standard_error, "");
        // man prints the formatted page on standard output, while the other tools have to be
        // silent. The std::string makes this a comparison of text, not of pointers.
        if (check.tool != std::string("man")) {
            EXPECT_EQ(run.standard_output, "");
        }
    }
}

// Builds the package with CPack, checks its name and control fields, then unpacks it in a scratch
// folder and starts the program from there, so nothing is installed on the machine.
TEST(DebianPackage, UnpacksAndRunsFromWhereverItIsUnpacked)
{
    for (const char* tool : {"dpkg-deb", "dpkg-shlibdeps", "dpkg"})
        if (!have_program(tool)) GTEST_SKIP() << tool << " is not installed: no Debian package is made here";
    const std::string scratch = make_scratch_folder("deb");
    // The -B option puts the package and CPack's working files in the scratch folder, so the build
    // folder gets no package from this test.
    const ToolRun pack = run_tool(
        {KORVESTAN_CPACK, "-G", "DEB", "--config", build_folder() + "/CPackConfig.cmake", "-B", scratch});
    ASSERT_EQ(pack.exit_status, 0) << pack.standard_output << pack.standard_error;

    const ToolRun architecture = run_tool({"dpkg", "--print-architecture"});
    // The tool ends its answer with a newline, which has to go before the name becomes part of a
    // pattern: "amd64\n" gives "amd64".
    const std::string arch = architecture.standard_output.substr(0, architecture.standard_output.find('\n'));
    std::vector<fs::path> packages;
    for (const auto& entry : fs::directory_iterator(scratch))
        if (entry.path().extension() == ".deb") packages.push_back(entry.path());
    // The checks below use the first package only, so there must be exactly one.
    ASSERT_EQ(packages.size(), 1u);
    const std::string name = packages[0].filename().string();
    // The whole name has to match, for example korvestan_1.0.0_amd64.deb; a version of two numbers
    // would fail.
    EXPECT_TRUE(std::regex_match(name, std::regex("korvestan_[0-9]+\\.[0-9]+\\.[0-9]+_" + arch + "\\.deb"))) << name;

    // Asked for a single field, dpkg-deb prints its value without the name and with a newline at
    // the end, which is why the exact comparison of Recommends includes one.
    const auto field = [&](const char* name) {
        return run_tool({"dpkg-deb", "--field", packages[0].string(), name}).standard_output;
    };
    EXPECT_NE(field("Maintainer"), "");
    EXPECT_NE(field("Description"), "");
    // Found by dpkg-shlibdeps from what the program links.
    EXPECT_NE(field("Depends").find("libsdl2"), std::string::npos) << field("Depends");
    EXPECT_NE(field("Depends").find("libpng"), std::string::npos) << field("Depends");
    EXPECT_EQ(field("Recommends"), "libdecor-0-plugin-1-cairo\n");

    const std::string root = scratch + "/root";
    // The -x option only extracts the files: no maintainer script runs and no package is
    // registered.
    const ToolRun unpack = run_tool({"dpkg-deb", "-x", packages[0].string(), root});
    ASSERT_EQ(unpack.exit_status, 0) << unpack.standard_error;
    for (const char* file : {"usr/share/doc/korvestan/copyright", "usr/share/doc/korvestan/changelog.gz",
                             "usr/share/man/man6/korvestan.6.gz", "usr/share/applications/korvestan.desktop",
                             "usr/share/mime/packages/korvestan.xml", "usr/share/thumbnailers/korvestan.thumbnailer",
                             "usr/share/metainfo/korvestan.metainfo.xml",
                             "usr/share/icons/hicolor/48x48/apps/korvestan.png"})
        EXPECT_TRUE(fs::is_regular_file(fs::path(root) / file)) << file;
    fs::create_directory(scratch + "/empty");
    // The empty working folder forces the program to find its data in the unpacked tree, although
    // that is not at /usr.
    expect_start_screen(start_and_end(root + "/usr/bin/korvestan", scratch + "/empty"), "package-start-screen");

    if (have_program("lintian")) {
        const ToolRun lint = run_tool({"lintian", "--no-tag-display-limit", packages[0].string()});
        // Lintian begins an error with "E: ". Warnings have another letter and do not fail the
        // test.
        EXPECT_EQ(lint.standard_output.find("E: "), std::string::npos) << lint.standard_output;
    } else {
        std::printf("lintian is not installed (scripts/install-deps.sh installs it): the package is not checked\n");
    }
    fs::remove_all(scratch);
}

// make run starts the program in its build folder and must not call the program's
// usual end (status 1, after Esc) a failure; any other status still is one. The build
// step is taken as done (-o build): this is the build folder's own test.
TEST(MakeRun, StatusOneAfterEscIsNoFailureAndAnyOtherStatusIsOne)
{
    if (!have_program("make")) GTEST_SKIP() << "make is not installed";
    const std::string scratch = make_scratch_folder("make-run");
    // The key comes from a file that becomes make's standard input, which the program started by
    // make inherits.
    std::ofstream(scratch + "/esc") << "\x1b";
    const struct {
        const char* name;
        // Empty stands for a small shell script that is written below in the program's place.
        std::string program;  // started as BUILD/korvestan
        bool make_succeeds;
    } cases[] = {
        {"the program ended by Esc", built_program_path(), true},
        {"a program that ends with status 3", "", false},
    };
    int case_number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The counter gives each case a build folder of its own, so the link of the first is not
        // in the way of the script of the second.
        const std::string build = scratch + "/build-" + std::to_string(case_number++);
        fs::create_directory(build);
        if (!c.program.empty()) {
            fs::create_symlink(c.program, build + "/korvestan");
        } else {
            std::ofstream(build + "/korvestan") << "#!/bin/sh\nexit 3\n";
            // A file written through a stream is not executable, so without this make could not
            // start the script and would fail for another reason than status 3.
            fs::permissions(build + "/korvestan", fs::perms::owner_all);
        }
        ChildSetup setup;
        // A variable given on make's command line overrides the makefile's own value, so the run
        // uses the scratch folder and not the real build.
        setup.command = {"make", "--no-print-directory", "-C", KORVESTAN_SOURCE_DIR, "-o", "build", "run",
                         "BUILD=" + build};
        setup.environment = {{"KORVESTAN_VIDEO", "offscreen"}};
        // When the tests are themselves started by make, its MAKEFLAGS would pass the outer
        // options on to this one.
        setup.unset = {"KORVESTAN_SNAPSHOT", "KORVESTAN_RECORD", "MAKEFLAGS", "MFLAGS"};
        setup.input_file = scratch + "/esc";
        setup.error_file = scratch + "/make-errors";
        ChildProcess make(setup);
        const std::optional<int> status = make.wait(60s);
        // The status is dereferenced below, so a run that did not end in 60 seconds has to stop
        // the test here.
        ASSERT_TRUE(status) << "make run did not end";
        // Only zero or not zero is compared: make reports a failed command with a status of its
        // own, so the script's 3 is not what arrives here.
        EXPECT_EQ(*status == 0, c.make_succeeds)
            << "make run ended with " << *status << ": " << read_whole_file(setup.error_file);
    }
    fs::remove_all(scratch);
}
