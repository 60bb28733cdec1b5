// The client options reader over good and bad kpl.sys texts.
#include "client/options.h"

#include "files/file.h"
#include "platform/site.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>

namespace {

// One text that the reader must accept, with the value wanted in each field afterwards. An option
// that the text leaves out is still checked: a name as "", PasswordAccess as prompt, a folder as
// the site's default. The pointers are borrowed, so what they point to must outlive the table.
struct GoodCase {
    const char* what;
    std::string text;
    const char* server_name;
    const char* node_name;
    int32_t password_access;
    const char* server_dir;
    const char* password_dir;
};

// Must stay above GOOD_CASES: the table keeps its c_str(), and objects in one source file are
// constructed in the order they are defined. A temporary string in the row would leave the pointer
// dangling.
const std::string LONG_NAME_64(64, 'N');
// The folders of the default site on POSIX systems, where these tests run.
const char* const DEFAULT_SERVER = "/var/lib/vkr/server";
const char* const DEFAULT_PASSWORD = "/var/lib/vkr/password";

// The longest line allowed is counted without its line end: "* " and 1022 characters make 1024,
// and neither LF nor CR LF adds to that. In the row with tabs, "/a b/c\t\r" must give "/a b/c":
// blanks inside a value stay, those after it go.
const GoodCase GOOD_CASES[] = {
    {"empty file: every default", "", "", "", VKR_PASSWORD_ACCESS_PROMPT, DEFAULT_SERVER,
     DEFAULT_PASSWORD},
    {"every option, comments of both kinds, blank lines",
     "* client options\n"
     "   # indented comment\n"
     "\n"
     "ServerName VKRSRV\n"
     "NodeName OSTRELDA1\n"
     "PasswordAccess generate\n"
     "ServerDir /srv/vkr/server\n"
     "PasswordDir /srv/vkr/password\n",
     "VKRSRV", "OSTRELDA1", VKR_PASSWORD_ACCESS_GENERATE, "/srv/vkr/server",
     "/srv/vkr/password"},
    {"names and PasswordAccess value in any case, tabs, CR LF, no final newline",
     "nodename\tOSTRELDA1 \r\nPASSWORDACCESS   GeNeRaTe\r\nserverdir /a b/c\t\r\npassworddir /p",
     "", "OSTRELDA1", VKR_PASSWORD_ACCESS_GENERATE, "/a b/c", "/p"},
    {"PasswordAccess prompt", "PasswordAccess PROMPT\n", "", "", VKR_PASSWORD_ACCESS_PROMPT,
     DEFAULT_SERVER, DEFAULT_PASSWORD},
    {"a name of the longest length", "NodeName " + LONG_NAME_64 + "\n", "", LONG_NAME_64.c_str(),
     VKR_PASSWORD_ACCESS_PROMPT, DEFAULT_SERVER, DEFAULT_PASSWORD},
    {"a line of exactly 1024 characters, with LF or CR LF",
     "* " + std::string(1022, 'x') + "\n# " + std::string(1022, 'y') + "\r\n", "", "",
     VKR_PASSWORD_ACCESS_PROMPT, DEFAULT_SERVER, DEFAULT_PASSWORD},
    {"a comment may hold anything printable", "* NodeName\n#PasswordAccess maybe\n", "", "",
     VKR_PASSWORD_ACCESS_PROMPT, DEFAULT_SERVER, DEFAULT_PASSWORD},
};

TEST(OptionsReader, AcceptsGoodFiles)
{
    for (const GoodCase& c : GOOD_CASES) {
        SCOPED_TRACE(c.what);
        OptionsFile options;
        Detail detail;
        // ASSERT, not EXPECT, as the fields mean nothing after a refusal; it also ends the test,
        // so later rows are not tried.
        ASSERT_EQ(parse_options(c.text.data(), c.text.size(), &options, &detail), RC_OK)
            << detail.text;
        EXPECT_STREQ(options.server_name, c.server_name);
        EXPECT_STREQ(options.node_name, c.node_name);
        EXPECT_EQ(options.password_access, c.password_access);
        EXPECT_STREQ(options.server_dir, c.server_dir);
        EXPECT_STREQ(options.password_dir, c.password_dir);
    }
}

struct BadCase {
    const char* what;
    std::string text;
    // Counted from 1, with comment lines included; 0 when the fault is the whole file's and no
    // line is named.
    int line;
    const char* reason; // a part of the reason
};

// The length rows go one past each limit: 65 characters for a name, "/" and 511 for a folder
// (512), "* " and 1023 for a line (1025). The NUL row gives its length, 13, because a string built
// from the literal alone would end at the NUL. The file that is too large holds only blank lines,
// so nothing but its size can be at fault.
const BadCase BAD_CASES[] = {
    {"unknown option", "NodeName A\nColour blue\n", 2, "unknown option \"Colour\""},
    {"option without value", "NodeName   \n", 1, "option NodeName has no value"},
    {"duplicate, in another case", "NodeName A\n* x\nNODENAME B\n", 3,
     "option NodeName is given more than once"},
    {"bad PasswordAccess value", "PasswordAccess always\n", 1,
     "option PasswordAccess takes generate or prompt"},
    {"PasswordAccess value with a tail", "PasswordAccess generate now\n", 1,
     "takes generate or prompt"},
    {"name one character too long", "NodeName " + std::string(65, 'N') + "\n", 1,
     "value of option NodeName is longer than 64 characters"},
    {"folder too long", "ServerDir /" + std::string(511, 'd') + "\n", 1,
     "value of option ServerDir is longer than 511 characters"},
    {"relative folder", "PasswordDir password\n", 1,
     "option PasswordDir takes an absolute path"},
    {"node name that climbs out of the folder", "* site\nNodeName ../etc/passwd\n", 2,
     "option NodeName takes 1 to 64 letters, digits, '.', '_' or '-', not starting with '.'"},
    {"node name with a slash", "NodeName a/b\n", 1, "option NodeName takes"},
    {"node name starting with a dot", "NodeName .x\n", 1, "option NodeName takes"},
    {"node name with a blank", "NodeName OSTRELDA 1\n", 1, "option NodeName takes"},
    {"line too long", "* " + std::string(1023, 'x') + "\n", 1, "line is longer than 1024"},
    {"NUL byte", std::string("NodeName A\0B\n", 13), 1, "control character (code 0)"},
    {"escape byte in a comment", "* \x1b[2J\n", 1, "control character (code 27)"},
    {"DEL byte", "NodeName A\x7f\n", 1, "control character (code 127)"},
    {"lone CR inside a line", "NodeName A\rB\n", 1, "control character (code 13)"},
    {"file too large", std::string(OPTIONS_MAX_FILE_SIZE + 1, '\n'), 0, "larger than 65536"},
};

// Every refusal gives the same return code, so only the line and the reason show that a text was
// refused for the fault its row is about.
TEST(OptionsReader, RefusesBadFilesWithLineAndReason)
{
    for (const BadCase& c : BAD_CASES) {
        SCOPED_TRACE(c.what);
        OptionsFile options;
        Detail detail;
        ASSERT_EQ(parse_options(c.text.data(), c.text.size(), &options, &detail),
                  RC_OPTIONS_INVALID);
        std::string expected = c.line > 0 ? "line " + std::to_string(c.line) + ": " : "";
        EXPECT_EQ(std::string(detail.text).rfind(expected, 0), 0u) << detail.text;
        EXPECT_NE(strstr(detail.text, c.reason), nullptr) << detail.text;
    }
}

// An empty VKR_CONFIG is taken as unset, as an empty path variable usually is: the default
// file, not an empty path that no file has.
TEST(OptionsReader, AnEmptyVariableNamesTheDefaultFile)
{
    // The last argument, 1, replaces a value already in the environment, so the outcome does not
    // depend on who runs the test.
    setenv(OPTIONS_PATH_VARIABLE, "", 1);
    EXPECT_STREQ(options_file_path(), default_options_path());
    setenv(OPTIONS_PATH_VARIABLE, "/somewhere/kpl.sys", 1);
    EXPECT_STREQ(options_file_path(), "/somewhere/kpl.sys");
    // Later tests in this process would otherwise see the made-up path. The checks above are
    // EXPECTs, so this line is reached even when one fails.
    unsetenv(OPTIONS_PATH_VARIABLE);
}

} // namespace
