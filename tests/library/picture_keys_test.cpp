// The picture's keys, read from a drawing file and from memory: what is given again,
// and what undo takes back (a two-code key whole, past the sessions' Esc's, nothing at
// the start), and how long the file is to be after it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "library/picture_keys.h"

using korvestan::PictureKeys;

namespace {

const std::string header = "KORVESTAN drawing 1\n";

// A file of its own for each case, removed with it.
class DrawingBytes {
public:
    explicit DrawingBytes(const std::string& codes)
    {
        std::FILE* file = std::tmpfile();
        fd_ = ::dup(::fileno(file));
        std::fclose(file);
        const std::string bytes = header + codes;
        EXPECT_EQ(::pwrite(fd_, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
        length_ = bytes.size();
    }
    ~DrawingBytes() { ::close(fd_); }
    DrawingBytes(const DrawingBytes&) = delete;
    DrawingBytes& operator=(const DrawingBytes&) = delete;
    int fd() const { return fd_; }
    std::uint64_t length() const { return length_; }

private:
    int fd_ = -1;
    std::uint64_t length_ = 0;
};

std::string replayed(PictureKeys& keys)
{
    keys.start_replay();
    std::string codes;
    while (keys.replaying()) codes += static_cast<char>(keys.next_replayed());
    return codes;
}

std::string as_codes(const PictureKeys::Key& key)
{
    return {reinterpret_cast<const char*>(key.codes.data()), key.count};
}

TEST(PictureKeys, UndoTakesBackWholeKeysPastTheSessionsEscapes)
{
    const struct {
        const char* what;
        std::string file;   // the earlier sessions' codes
        std::string taken;  // the codes taken in this run
        std::string given;  // what a replay gives
        std::vector<std::string> taken_back;  // what undo takes back, one key after another
    } cases[] = {
        {"keys of one code", "", "12", "12", {"2", "1"}},
        {"a key without a character is two codes", "", std::string{0, 'M', '4', 0, 'P'}, std::string{0, 'M', '4', 0, 'P'},
         {std::string{0, 'P'}, "4", std::string{0, 'M'}}},
        {"a pair whose code is 0, and one whose code is a digit", "", std::string{0, 0, 0, '3', '3'},
         std::string{0, 0, 0, '3', '3'}, {"3", std::string{0, '3'}, std::string{0, 0}}},
        {"earlier sessions in the file, their Esc's not given", "12\x1b" "3\x1b", "4", "1234", {"4", "3", "2", "1"}},
        {"a half key at the file's end is not given", std::string{'1', 0}, "2", "12", {"2", "1"}},
        {"a file of empty sessions holds no key", "\x1b\x1b", "", "", {}},
        {"empty sessions after the last key", "1\x1b\x1b", "\x1b", "1", {"1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DrawingBytes file(c.file);
        PictureKeys keys;
        keys.begin_with_file(file.fd(), header.size(), file.length());
        for (const char code : c.taken) keys.add(static_cast<std::uint8_t>(code));
        EXPECT_EQ(replayed(keys), c.given);
        EXPECT_EQ(keys.has_key(), !c.taken_back.empty());
        for (const std::string& expected : c.taken_back) {
            const auto key = keys.take_back();
            ASSERT_TRUE(key);
            EXPECT_EQ(as_codes(*key), expected);
        }
        EXPECT_FALSE(keys.has_key());
        EXPECT_FALSE(keys.take_back()) << "at the start there is nothing to take back";
        EXPECT_EQ(replayed(keys), "");
        // With every key gone, the file is only its header; at the start undo cuts nothing.
        EXPECT_EQ(keys.file_length(), c.taken_back.empty() ? file.length() : header.size());
    }
}

TEST(PictureKeys, TheFileIsCutAtTheStartOfTheKeyTakenBack)
{
    DrawingBytes file(std::string{'1', '2', 0x1b, 0, 'M', 0x1b});
    PictureKeys keys;
    keys.begin_with_file(file.fd(), header.size(), file.length());
    keys.add('5');
    keys.add('6');
    EXPECT_EQ(keys.file_length(), file.length() + 2);
    ASSERT_TRUE(keys.take_back());
    EXPECT_EQ(keys.file_length(), file.length() + 1) << "a key taken in this run";
    ASSERT_TRUE(keys.take_back());
    ASSERT_TRUE(keys.take_back());
    EXPECT_EQ(keys.file_length(), header.size() + 3) << "into an earlier session: its Esc and the pair go";
    keys.add('7');
    EXPECT_EQ(replayed(keys), "127");
    EXPECT_EQ(keys.file_length(), header.size() + 4);
}

TEST(PictureKeys, CodesTakenDuringAReplayAreNotGivenAgainByIt)
{
    PictureKeys keys;
    keys.add('1');
    keys.start_replay();
    ASSERT_TRUE(keys.replaying());
    EXPECT_EQ(keys.next_replayed(), '1');
    keys.add('2');
    EXPECT_FALSE(keys.replaying());
    EXPECT_EQ(replayed(keys), "12");
}

}  // namespace
