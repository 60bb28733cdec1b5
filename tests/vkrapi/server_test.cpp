// The embedded server on disk: sign-on, change, the password file, damaged and unsafe
// files and folders, and the completion of an update that a run left half done.
#include "credential.h"
#include "platform/file.h"
#include "return_codes.h"
#include "server.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr const char* NODE = "OSTRELDA1";
constexpr const char* FIRST = "first-pass-1";
constexpr const char* SECOND = "second-pass-2";

std::string read_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

void write_text(const std::string& path, const std::string& text, mode_t mode = 0600)
{
    unlink(path.c_str());
    std::ofstream(path, std::ios::binary) << text;
    chmod(path.c_str(), mode);
}

void remove_tree(const std::string& path)
{
    ASSERT_EQ(system(("rm -rf '" + path + "'").c_str()), 0);
}

mode_t mode_of(const std::string& path)
{
    struct stat status;
    EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

class Server : public ::testing::Test {
public:
    void SetUp() override
    {
        char pattern[] = "/tmp/vkrapi-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        server_dir = root + "/server";
        password_dir = root + "/password";
        config = {server_dir.c_str(), password_dir.c_str(), true};
        record = server_dir + "/" + NODE + ".rec";
        password_file = password_dir + "/" + NODE + ".pwd";
    }

    void TearDown() override { remove_tree(root); }

    ReturnCode sign_on(const char* password)
    {
        return server_sign_on(&config, NODE, password, detail);
    }

    ReturnCode change(const char* old_password, const char* new_password)
    {
        return server_change_password(&config, NODE, old_password, new_password, detail);
    }

    void register_node(const char* password = FIRST, uint32_t min_length = 8)
    {
        ASSERT_EQ(server_register(&config, NODE, password, MIN_ITERATIONS, min_length, detail),
                  RC_OK)
            << detail;
    }

    // Every file under the two folders.
    std::vector<std::string> all_files()
    {
        std::vector<std::string> files;
        for (const std::string& dir : {server_dir, password_dir}) {
            DIR* listing = opendir(dir.c_str());
            if (listing == nullptr)
                continue;
            while (dirent* entry = readdir(listing))
                if (entry->d_name[0] != '.')
                    files.push_back(dir + "/" + entry->d_name);
            closedir(listing);
        }
        return files;
    }

    // Text with {server_dir}, {record}, {password_dir} and {password_file} put in.
    std::string expand(std::string text)
    {
        const std::pair<const char*, const std::string*> names[] = {
            {"{server_dir}", &server_dir},
            {"{record}", &record},
            {"{password_dir}", &password_dir},
            {"{password_file}", &password_file},
        };
        for (const auto& [name, value] : names)
            for (size_t at = text.find(name); at != std::string::npos; at = text.find(name))
                text.replace(at, strlen(name), *value);
        return text;
    }

    std::string root, server_dir, password_dir, record, password_file;
    ServerConfig config;
    char detail[VKR_TEXT_SIZE];
};

TEST_F(Server, ChangeStoresTheNewPasswordAndItsPasswordFile)
{
    register_node();
    EXPECT_EQ(mode_of(server_dir), 0700u);
    EXPECT_EQ(mode_of(record), 0600u);
    EXPECT_EQ(sign_on(FIRST), RC_OK);
    EXPECT_EQ(sign_on(nullptr), RC_PASSWORD_FILE_MISSING) << "no password file before a change";

    ASSERT_EQ(change(FIRST, SECOND), RC_OK) << detail;
    EXPECT_EQ(mode_of(password_dir), 0700u);
    EXPECT_EQ(mode_of(password_file), 0600u);
    EXPECT_EQ(sign_on(SECOND), RC_OK);
    EXPECT_EQ(sign_on(FIRST), RC_WRONG_PASSWORD);
    EXPECT_STREQ(detail, NODE);
    EXPECT_EQ(sign_on(nullptr), RC_OK);
    EXPECT_EQ(change(FIRST, "third-pass-3"), RC_WRONG_PASSWORD) << "the old password is checked again";
    for (const std::string& file : all_files()) {
        std::string text = read_text(file);
        EXPECT_EQ(text.find("pass-"), std::string::npos) << file;
        EXPECT_EQ(file.find(".new"), std::string::npos) << file;
    }
}

TEST_F(Server, StoringTheCurrentPasswordAgain)
{
    register_node("shortpw", 4);
    std::string before = read_text(record);
    // A server whose minimum has grown still takes its current password again.
    write_text(record, std::string(before).replace(before.find("min-length 4"), 12, "min-length 9"));
    ASSERT_EQ(change("shortpw", "shortpw"), RC_OK) << detail;
    EXPECT_NE(read_text(record), before) << "stored again with a new salt";
    EXPECT_EQ(sign_on("shortpw"), RC_OK);
    EXPECT_EQ(sign_on(nullptr), RC_OK);
    EXPECT_EQ(change("shortpw", "newpass1"), RC_PASSWORD_TOO_SHORT);
    char text[VKR_TEXT_SIZE];
    EXPECT_STREQ(return_code_text(RC_PASSWORD_TOO_SHORT, detail, text),
                 "VKR2042E The new password is too short: the server requires at least 9 "
                 "characters");
    EXPECT_EQ(sign_on("shortpw"), RC_OK) << "a refused change leaves the password";
}

TEST_F(Server, ExpiredPasswordMustBeReplaced)
{
    register_node();
    ASSERT_EQ(server_expire(&config, NODE, detail), RC_OK) << detail;
    EXPECT_EQ(sign_on(FIRST), RC_PASSWORD_EXPIRED);
    EXPECT_EQ(sign_on("wrong-password"), RC_WRONG_PASSWORD);
    EXPECT_EQ(change(FIRST, FIRST), RC_PASSWORD_REUSED);
    ASSERT_EQ(change(FIRST, SECOND), RC_OK) << detail;
    EXPECT_EQ(sign_on(SECOND), RC_OK);
}

TEST_F(Server, PromptClientStoresNoPasswordFile)
{
    register_node();
    config.store_password_file = false;
    ASSERT_EQ(change(FIRST, SECOND), RC_OK) << detail;
    EXPECT_FALSE(file_exists(password_file.c_str()));
}

TEST_F(Server, RegisteringTwiceAndBadArguments)
{
    register_node();
    EXPECT_EQ(server_register(&config, "ostrelda1", SECOND, MIN_ITERATIONS, 8, detail),
              RC_NODE_EXISTS);
    EXPECT_EQ(sign_on(FIRST), RC_OK) << "the first registration stays";
    EXPECT_EQ(server_register(&config, "N2", "short", MIN_ITERATIONS, 8, detail),
              RC_PASSWORD_TOO_SHORT);
    EXPECT_EQ(server_register(&config, "N2", SECOND, MIN_ITERATIONS - 1, 8, detail),
              RC_ARGUMENT_INVALID);
    EXPECT_EQ(server_register(&config, "../N2", SECOND, MIN_ITERATIONS, 8, detail),
              RC_NODE_NAME_INVALID);
    EXPECT_EQ(server_sign_on(&config, "", FIRST, detail), RC_NO_NODE_NAME);
    EXPECT_EQ(server_sign_on(&config, "N2", FIRST, detail), RC_NODE_UNKNOWN);
    EXPECT_EQ(sign_on(""), RC_PASSWORD_INVALID);
    EXPECT_EQ(change(FIRST, std::string(65, 'x').c_str()), RC_PASSWORD_INVALID);
}

// A damaged or unsafe server: each gets its own code and a text naming what and where.
TEST_F(Server, BadServerFilesAndFolders)
{
    struct Case {
        const char* what;
        std::function<void(Server*)> damage;
        ReturnCode rc;
        std::string text; // a part of the text
    };
    const std::string good_text = "vkr-node-record 1\nnode OSTRELDA1\n";
    const std::vector<Case> cases = {
        {"server folder missing", [](Server* s) { remove_tree(s->server_dir); },
         RC_SERVER_DIR_MISSING, "VKR2030E The server folder does not exist: {server_dir}"},
        {"server folder open to others", [](Server* s) { chmod(s->server_dir.c_str(), 0755); },
         RC_SERVER_DIR_UNSAFE, "{server_dir}: mode 0755 lets others in (0700 wanted)"},
        {"server folder a file", [](Server* s) {
             remove_tree(s->server_dir);
             write_text(s->server_dir, "x");
         },
         RC_SERVER_DIR_UNREADABLE, "VKR2032E The server folder cannot be used: {server_dir}: not a folder"},
        {"server folder a link", [](Server* s) {
             rename(s->server_dir.c_str(), (s->root + "/real").c_str());
             symlink((s->root + "/real").c_str(), s->server_dir.c_str());
         },
         RC_SERVER_DIR_UNSAFE, "a symbolic link"},
        {"record readable by others", [](Server* s) { chmod(s->record.c_str(), 0644); },
         RC_RECORD_UNSAFE, "VKR2036E"},
        {"record writable by the group", [](Server* s) { chmod(s->record.c_str(), 0620); },
         RC_RECORD_UNSAFE, "mode 0620 lets others in (0600 wanted)"},
        {"record missing", [](Server* s) { unlink(s->record.c_str()); }, RC_NODE_UNKNOWN,
         "VKR2033E The node is not registered with the server: OSTRELDA1"},
        {"record truncated", [good_text](Server* s) { write_text(s->record, good_text); },
         RC_RECORD_INVALID, "{record}: truncated: ends before line 3 (iterations)"},
        {"record empty", [](Server* s) { write_text(s->record, ""); }, RC_RECORD_INVALID,
         "truncated"},
        {"record garbage", [](Server* s) { write_text(s->record, std::string(3000, '\xff')); },
         RC_RECORD_INVALID, "VKR2035E The server's record of the node is damaged: {record}"},
        {"record of another node", [](Server* s) {
             std::string text = read_text(s->record);
             write_text(s->record, text.replace(text.find("OSTRELDA1"), 9, "OSTRELDA2"));
         },
         RC_RECORD_INVALID, "the record is of another node"},
        {"record a folder", [](Server* s) {
             unlink(s->record.c_str());
             mkdir(s->record.c_str(), 0700);
         },
         RC_RECORD_UNREADABLE, "VKR2037E"},
        {"record a link to a good record", [](Server* s) {
             rename(s->record.c_str(), (s->root + "/elsewhere").c_str());
             symlink((s->root + "/elsewhere").c_str(), s->record.c_str());
         },
         RC_RECORD_UNSAFE, "a symbolic link"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        register_node();
        c.damage(this);
        ReturnCode rc = sign_on(FIRST);
        EXPECT_EQ(rc, c.rc);
        char text[VKR_TEXT_SIZE];
        return_code_text(rc, detail, text);
        EXPECT_NE(strstr(text, expand(c.text).c_str()), nullptr) << text;
        EXPECT_EQ(strstr(text, FIRST), nullptr) << text;
        EXPECT_EQ(change(FIRST, SECOND), c.rc) << "a change meets the same fault";
    }
}

TEST_F(Server, BadPasswordFiles)
{
    struct Case {
        const char* what;
        std::function<void(Server*)> damage;
        ReturnCode rc;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"missing", [](Server* s) { unlink(s->password_file.c_str()); }, RC_PASSWORD_FILE_MISSING,
         "VKR2050E No stored password was found: {password_file}"},
        {"folder missing", [](Server* s) { remove_tree(s->password_dir); },
         RC_PASSWORD_FILE_MISSING, "{password_dir}: the folder does not exist"},
        {"readable by others", [](Server* s) { chmod(s->password_file.c_str(), 0640); },
         RC_PASSWORD_FILE_UNSAFE, "VKR2052E"},
        {"folder open to others", [](Server* s) { chmod(s->password_dir.c_str(), 0711); },
         RC_PASSWORD_FILE_UNSAFE, "{password_dir}: mode 0711"},
        {"truncated", [](Server* s) {
             std::string text = read_text(s->password_file);
             write_text(s->password_file, text.substr(0, text.size() - 10));
         },
         RC_PASSWORD_FILE_INVALID, "VKR2051E The stored password file is damaged: {password_file}: truncated"},
        {"garbage", [](Server* s) { write_text(s->password_file, "\x01\x02\x03\n"); },
         RC_PASSWORD_FILE_INVALID, "line 1: byte 1"},
        {"made for an older password", [](Server* s) {
             s->config.store_password_file = false;
             ASSERT_EQ(s->change(SECOND, "third-pass-3"), RC_OK);
             s->config.store_password_file = true;
         },
         RC_PASSWORD_FILE_STALE, "VKR2054E The stored password is no longer the server's password of the node: {password_file}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        register_node();
        ASSERT_EQ(change(FIRST, SECOND), RC_OK) << detail;
        c.damage(this);
        ReturnCode rc = sign_on(nullptr);
        EXPECT_EQ(rc, c.rc);
        char text[VKR_TEXT_SIZE];
        return_code_text(rc, detail, text);
        EXPECT_NE(strstr(text, expand(c.text).c_str()), nullptr) << text;
        NodeRecord status_record;
        PasswordFileState state;
        EXPECT_EQ(server_status(&config, NODE, &status_record, &state, detail), RC_OK);
        EXPECT_EQ(state, c.rc == RC_PASSWORD_FILE_MISSING ? PASSWORD_FILE_NONE
                         : c.rc == RC_PASSWORD_FILE_STALE ? PASSWORD_FILE_DIFFERS
                                                          : PASSWORD_FILE_BAD);
    }
}

// What an interrupted change leaves behind is finished or undone by the next operation.
TEST_F(Server, NextOperationFinishesAnInterruptedChange)
{
    register_node();
    ASSERT_EQ(change(FIRST, SECOND), RC_OK) << detail;
    const std::string saved_record = read_text(record);
    const std::string saved_password = read_text(password_file);

    // Killed after the new record was renamed into place, before the password file was.
    ASSERT_EQ(change(SECOND, "third-pass-3"), RC_OK) << detail;
    ASSERT_EQ(rename(password_file.c_str(), (password_file + ".new").c_str()), 0);
    write_text(password_file, saved_password);
    EXPECT_EQ(sign_on(nullptr), RC_OK) << "the waiting password file is moved into place";
    EXPECT_FALSE(file_exists((password_file + ".new").c_str()));
    EXPECT_EQ(sign_on("third-pass-3"), RC_OK);

    // Killed before the record was renamed: the new files are dropped, the old stay.
    const std::string current_password = read_text(password_file);
    write_text(record + ".new", saved_record);
    write_text(password_file + ".new", saved_password);
    EXPECT_EQ(sign_on(nullptr), RC_OK);
    EXPECT_FALSE(file_exists((record + ".new").c_str()));
    EXPECT_FALSE(file_exists((password_file + ".new").c_str()));
    EXPECT_EQ(read_text(password_file), current_password);
    EXPECT_EQ(sign_on("third-pass-3"), RC_OK);
}

} // namespace
