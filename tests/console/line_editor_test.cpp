// The masked line editor over a scripted console: one table of key scripts, each with the
// line, the result and the exact bytes the console receives.
#include "case_name.h"
#include "line_editor.h"
#include "scripted_console.h"
#include "test_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A string with every byte of the literal, NULs included.
template <size_t N>
std::string bytes(const char (&literal)[N])
{
    return std::string(literal, N - 1);
}

std::string repeat(char c, size_t count)
{
    return std::string(count, c);
}

struct EditorCase {
    const char* name;
    size_t size;        // the buffer's size
    std::string keys;   // codes, one per byte
    std::string line;   // the line returned
    std::string echo;   // every byte written to the console
    size_t left_queued; // keys the entry did not read
};

const EditorCase EDITOR_CASES[] = {
    {"typed line", 1025, "abc" ENTER_BYTES, "abc", "***", 0},
    {"enter alone", 1025, ENTER_BYTES, "", "", 0},
    {"overwrite inside the line", 1025, "abc" LEFT_BYTES LEFT_BYTES "x" ENTER_BYTES, "axc", "***\b\b*", 0},
    {"insert inside the line", 1025, "abc" LEFT_BYTES LEFT_BYTES INSERT_BYTES "x" ENTER_BYTES, "axbc", "***\b\b***\b\b", 0},
    {"insert at the start", 1025, "abc" LEFT_BYTES LEFT_BYTES LEFT_BYTES INSERT_BYTES "x" ENTER_BYTES, "xabc",
     "***\b\b\b****\b\b\b", 0},
    {"insert at the end appends", 1025, "ab" INSERT_BYTES "c" ENTER_BYTES, "abc", "***", 0},
    {"insert pressed twice is overwrite again", 1025, "abc" LEFT_BYTES INSERT_BYTES INSERT_BYTES "x" ENTER_BYTES, "abx",
     "***\b*", 0},
    {"delete inside the line", 1025, "abc" LEFT_BYTES LEFT_BYTES DELETE_BYTES ENTER_BYTES, "ac", "***\b\b* \b\b", 0},
    {"delete at the start", 1025, "abc" LEFT_BYTES LEFT_BYTES LEFT_BYTES DELETE_BYTES ENTER_BYTES, "bc", "***\b\b\b** \b\b\b", 0},
    {"backspace at the end", 1025, "abc" BACKSPACE_BYTES ENTER_BYTES, "ab", "***\b \b", 0},
    {"backspace inside the line", 1025, "abcd" LEFT_BYTES LEFT_BYTES BACKSPACE_BYTES ENTER_BYTES, "acd",
     "****\b\b\b** \b\b\b", 0},
    {"right moves over a star", 1025, "abc" LEFT_BYTES LEFT_BYTES RIGHT_BYTES "x" ENTER_BYTES, "abx", "***\b\b**", 0},
    {"editing keys on an empty line do nothing", 1025, BACKSPACE_BYTES LEFT_BYTES DELETE_BYTES RIGHT_BYTES ENTER_BYTES, "", "", 0},
    {"right and delete at the end do nothing", 1025, "ab" RIGHT_BYTES DELETE_BYTES ENTER_BYTES, "ab", "**", 0},
    {"left by prefix 0 and by prefix 224", 1025, bytes("ab\0K\xe0Kx\r"), "xb", "**\b\b*", 0},
    // Tab, Escape, Ctrl+C, DEL, Ctrl+S, Ctrl+Q, Home, End, F1, Ctrl+Left, Alt+F4, and codes
    // from 128 up that are no editing key.
    {"ignored keys", 1025, bytes("a\t\x1b\x03\x7f\x13\x11\xe0G\xe0O\0;\xe0s\0k\x80\xff\xc8" "b\r"),
     "ab", "**", 0},
    {"64th character ends the entry", 1025, repeat('a', 70), repeat('a', 64), repeat('*', 64), 6},
    {"64th character in insert mode", 1025, INSERT_BYTES + repeat('b', 66), repeat('b', 64),
     repeat('*', 64), 2},
    {"64th character inserted inside the line", 1025, repeat('a', 63) + LEFT_BYTES INSERT_BYTES "xyz",
     repeat('a', 62) + "xa", repeat('*', 63) + "\b**\b", 2},
    {"size 4: a fourth character is ignored", 4, "abcd" ENTER_BYTES, "abc", "***", 0},
    {"size 4: insert mode ignores it too", 4, INSERT_BYTES "abcd" ENTER_BYTES, "abc", "***", 0},
    {"size 4: overwrite inside a full line", 4, "abc" LEFT_BYTES "d" ENTER_BYTES, "abd", "***\b*", 0},
    {"size 4: insert inside a full line is ignored", 4, "abc" LEFT_BYTES INSERT_BYTES "d" ENTER_BYTES, "abc",
     "***\b", 0},
    {"size 4: a delete makes room", 4, "abc" LEFT_BYTES DELETE_BYTES INSERT_BYTES "d" ENTER_BYTES, "abd", "***\b \b*", 0},
    {"size 1 holds nothing", 1, "ab" ENTER_BYTES, "", "", 0},
};

class Editor : public testing::TestWithParam<EditorCase> {};

TEST_P(Editor, LineResultAndEcho)
{
    const EditorCase& c = GetParam();
    std::vector<int> codes;
    for (char byte : c.keys)
        codes.push_back(static_cast<unsigned char>(byte));
    scripted_console_load(codes);

    constexpr size_t GUARD = 8; // bytes past the buffer that must stay untouched
    std::vector<char> buffer(c.size + GUARD, 'Z');
    size_t result = read_masked_line(buffer.data(), c.size);

    const ConsoleRecord& record = scripted_console_record();
    EXPECT_EQ(result, c.line.size());
    ASSERT_LE(result, c.size - 1);
    EXPECT_EQ(std::string(buffer.data(), result), c.line);
    for (size_t i = result; i < c.size; ++i)
        EXPECT_EQ(buffer[i], '\0') << "byte " << i << " after the line";
    for (size_t i = c.size; i < buffer.size(); ++i)
        EXPECT_EQ(buffer[i], 'Z') << "byte " << i << " past the buffer was written";
    EXPECT_EQ(record.echo, c.echo);
    EXPECT_EQ(record.keys_read, c.keys.size() - c.left_queued);
    EXPECT_EQ(record.entries_begun, 1);
    EXPECT_EQ(record.entries_ended, 1);
    EXPECT_FALSE(record.used_outside_entry);
}

// Names a case in CTest's listing by its name, not its bytes.
void PrintTo(const EditorCase& c, std::ostream* out) { *out << c.name; }

INSTANTIATE_TEST_SUITE_P(Keys, Editor, testing::ValuesIn(EDITOR_CASES), case_name<EditorCase>);

TEST(Editor, EveryEntryStartsEmptyInOverwriteMode)
{
    // The first entry leaves insert mode on and a line behind; the second starts afresh.
    scripted_console_load({'a', 'b', INSERT, KEY_ENTER, 'c', 'd', LEFT, 'x', KEY_ENTER});
    char buffer[16];
    ASSERT_EQ(read_masked_line(buffer, sizeof buffer), 2u);
    EXPECT_STREQ(buffer, "ab");
    ASSERT_EQ(read_masked_line(buffer, sizeof buffer), 2u);
    EXPECT_STREQ(buffer, "cx");
}

TEST(Editor, SizeZeroTouchesNothing)
{
    scripted_console_load({'a', 13});
    char buffer = 'Z';
    EXPECT_EQ(read_masked_line(&buffer, 0), 0u);
    EXPECT_EQ(buffer, 'Z');
    EXPECT_EQ(scripted_console_record().keys_read, 0u);
}

} // namespace
