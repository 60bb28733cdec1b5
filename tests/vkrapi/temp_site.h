// A client site of its own for each test of the stand-in: a fresh private folder with a
// server folder, a password folder and a client options file that names them (VKR_CONFIG),
// removed again when the test ends, with node OSTRELDA1 registered on request.
#pragma once

#include "case_name.h"
#include "return_codes.h"
#include "server/credential.h"
#include "server/server.h"

#include <gtest/gtest.h>

#include <ctype.h>
#include <dirent.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

constexpr const char* NODE = "OSTRELDA1";

// A node name of a test's own, made as every name that comes in is (node_name_from); it
// stands where the server's calls take a const NodeName*.
struct AsNode {
    NodeName name;
    explicit AsNode(const char* text) { EXPECT_TRUE(node_name_from(text, &name)) << text; }
    operator const NodeName*() const { return &name; }
};
constexpr const char* FIRST = "first-pass-1";
constexpr const char* SECOND = "second-pass-2";

inline std::string read_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

inline void write_text(const std::string& path, const std::string& text, mode_t mode = 0600)
{
    unlink(path.c_str());
    std::ofstream(path, std::ios::binary) << text;
    chmod(path.c_str(), mode);
}

inline void remove_tree(const std::string& path)
{
    ASSERT_EQ(system(("rm -rf '" + path + "'").c_str()), 0);
}

inline bool path_exists(const std::string& path)
{
    struct stat status;
    return lstat(path.c_str(), &status) == 0;
}

inline mode_t mode_of(const std::string& path)
{
    struct stat status;
    EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

// The record and the password file as the first layout wrote them (no checksum line),
// which the reader still takes.
inline std::string hex_of(const uint8_t* bytes, size_t size)
{
    std::string text;
    char pair[3];
    for (size_t i = 0; i < size; ++i) {
        snprintf(pair, sizeof pair, "%02x", bytes[i]);
        text += pair;
    }
    return text;
}

inline std::string first_layout_record(const NodeRecord& r)
{
    return "vkr-node-record 1\nnode " + std::string(r.node_name) + "\niterations " +
           std::to_string(r.iterations) + "\nsalt " + hex_of(r.salt, SALT_SIZE) +
           "\nstored-key " + hex_of(r.stored_key, KEY_SIZE) + "\nmin-length " +
           std::to_string(r.min_length) + "\nexpired " + (r.expired ? "yes" : "no") +
           "\nset-at " + std::to_string(r.set_time) + "\n";
}

inline std::string first_layout_password_file(const PasswordFile& f)
{
    return "vkr-password-file 1\nnode " + std::string(f.node_name) + "\niterations " +
           std::to_string(f.iterations) + "\nsalt " + hex_of(f.salt, SALT_SIZE) +
           "\nclient-key " + hex_of(f.client_key, KEY_SIZE) + "\n";
}

class TempSite : public ::testing::Test {
public:
    void SetUp() override
    {
        char pattern[] = "/tmp/vkrapi-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        server_dir = root + "/server";
        password_dir = root + "/password";
        options = root + "/kpl.sys";
        record = server_dir + "/" + NODE + ".rec";
        password_file = password_dir + "/" + NODE + ".pwd";
        config = {server_dir.c_str(), password_dir.c_str(), true};
        write_options("NodeName ostrelda1\nPasswordAccess generate\n");
        setenv("VKR_CONFIG", options.c_str(), 1);
    }

    void TearDown() override
    {
        unsetenv("VKR_CONFIG");
        remove_tree(root);
    }

    // Writes the options file: lines, then the two folders.
    void write_options(const std::string& lines)
    {
        write_text(options, lines + "ServerDir " + server_dir + "\nPasswordDir " + password_dir +
                                "\n");
    }

    ReturnCode sign_on(const char* password)
    {
        detail = Detail{};
        return server_sign_on(&config, AsNode(NODE), password, nullptr, &detail);
    }

    ReturnCode change(const char* old_password, const char* new_password)
    {
        detail = Detail{};
        return server_change_password(&config, AsNode(NODE), old_password, new_password, nullptr,
                                      &detail);
    }

    void register_node(const char* password = FIRST, uint32_t min_length = 8)
    {
        ASSERT_EQ(server_register(&config, AsNode(NODE), password, MIN_ITERATIONS, min_length, &detail),
                  RC_OK)
            << detail.text;
    }

    // Rewrites the node's record, checksum and all, as the server would, after edit
    // (called with the record as read) has changed it.
    template <typename Edit> void edit_record(Edit edit)
    {
        std::string text = read_text(record);
        NodeRecord changed;
        Detail why;
        ASSERT_EQ(parse_record(text.data(), text.size(), &changed, &why), RC_OK) << why.text;
        edit(&changed);
        char out[RECORD_TEXT_SIZE];
        size_t length = format_record(&changed, out, sizeof out);
        ASSERT_GT(length, 0u);
        write_text(record, std::string(out, length));
    }

    // The full text of rc with the detail of the last call.
    std::string text_of(ReturnCode rc)
    {
        char text[VKR_TEXT_SIZE];
        return return_code_text(rc, detail.text, text);
    }

    // Every file under the site's folder, but the options file.
    std::vector<std::string> all_files()
    {
        std::vector<std::string> files;
        for (const std::string& dir : {server_dir, password_dir}) {
            DIR* listing = opendir(dir.c_str());
            if (listing == nullptr)
                continue;
            while (dirent* entry = readdir(listing))
                if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
                    files.push_back(dir + "/" + entry->d_name);
            closedir(listing);
        }
        return files;
    }

    // Text with {server_dir}, {record}, {password_dir} and {password_file} put in.
    std::string expand(std::string text)
    {
        const std::pair<const char*, const std::string*> names[] = {
            {"{root}", &root},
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

    std::string root, server_dir, password_dir, options, record, password_file;
    ServerConfig config;
    Detail detail;
};
