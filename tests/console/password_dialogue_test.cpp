// The password dialogue over a scripted console: what its three buffers hold after a pass
// that follows longer passwords of an earlier pass, and that it gives up at once, printing
// nothing more, when the terminal is lost in the middle.
#include "case_name.h"
#include "password_dialogue.h"
#include "scripted_console.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

namespace {

std::vector<int> typed(const std::vector<std::string>& entries)
{
    std::vector<int> codes;
    for (const std::string& entry : entries) {
        for (char c : entry)
            codes.push_back(static_cast<unsigned char>(c));
        codes.push_back(13);
    }
    return codes;
}

// Returns the buffer as a string of all its bytes, NULs included.
std::string whole(const char* buffer)
{
    return std::string(buffer, PASSWORD_BUFFER_SIZE);
}

// Returns text followed by NULs up to PASSWORD_BUFFER_SIZE bytes.
std::string padded(const std::string& text)
{
    return text + std::string(PASSWORD_BUFFER_SIZE - text.size(), '\0');
}

struct LaterPassCase {
    const char* name;
    std::vector<std::string> entries;
    std::string current, new_password, confirmation; // what the buffers hold, then NULs
};

const LaterPassCase LATER_PASS_CASES[] = {
    {"a mismatch, then a shorter pair",
     {"current-password-of-the-first-pass", "first-new-password-typed", "second-new-password-x",
      "ab", "cd", "cd"},
     "ab", "cd", "cd"},
    {"an empty confirmation, then a shorter pair",
     {"current-password-of-the-first-pass", "first-new-password-typed", "", "ab", "c", "c"},
     "ab", "c", "c"},
    {"a mismatch, then no new password",
     {"current-password-of-the-first-pass", "first-new-password-typed", "second-new-password-x",
      "ab", ""},
     "ab", "", ""},
};

class LaterPass : public testing::TestWithParam<LaterPassCase> {};

TEST_P(LaterPass, KeepsNothingOfTheEarlierPasswords)
{
    const LaterPassCase& c = GetParam();
    scripted_console_load(typed(c.entries));
    char current[PASSWORD_BUFFER_SIZE];
    char new_password[PASSWORD_BUFFER_SIZE];
    char confirmation[PASSWORD_BUFFER_SIZE];
    // Zeroed, as the program's own buffers start.
    memset(current, 0, sizeof current);
    memset(new_password, 0, sizeof new_password);
    memset(confirmation, 0, sizeof confirmation);
    testing::internal::CaptureStdout();
    uint16_t status = prompt_passwords(current, new_password, confirmation);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(whole(current), padded(c.current));
    EXPECT_EQ(whole(new_password), padded(c.new_password));
    EXPECT_EQ(whole(confirmation), padded(c.confirmation));
    EXPECT_EQ(scripted_console_record().keys_read, typed(c.entries).size());
}

void PrintTo(const LaterPassCase& c, std::ostream* out) { *out << c.name; }

INSTANTIATE_TEST_SUITE_P(Dialogue, LaterPass, testing::ValuesIn(LATER_PASS_CASES),
                         case_name<LaterPassCase>);

// The terminal hangs up while each prompt waits: the dialogue gives up with status 1, and
// neither the newline after the entry, nor a message, nor a further prompt is printed.
TEST(Dialogue, GivesUpAtOnceWhenTheTerminalIsLost)
{
    const struct {
        std::vector<std::string> entries;
        std::string partial; // typed before the terminal went away
        const char* printed;
    } cases[] = {
        {{}, "", "Enter your current password:"},
        {{}, "half", "Enter your current password:"},
        {{"current-1"}, "new", "Enter your current password:\nEnter your new password:"},
        {{"current-1", "new-1"}, "",
         "Enter your current password:\nEnter your new password:\nEnter your new password again:"},
    };
    for (const auto& c : cases) {
        std::vector<int> codes = typed(c.entries);
        for (char ch : c.partial)
            codes.push_back(ch);
        scripted_console_load(codes, true);
        char current[PASSWORD_BUFFER_SIZE] = {};
        char new_password[PASSWORD_BUFFER_SIZE] = {};
        char confirmation[PASSWORD_BUFFER_SIZE] = {};
        testing::internal::CaptureStdout();
        uint16_t status = prompt_passwords(current, new_password, confirmation);
        std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(status, 1) << c.printed;
        EXPECT_EQ(printed, c.printed);
        EXPECT_EQ(scripted_console_record().keys_read, codes.size() + 1) << c.printed;
    }
}

} // namespace
