// The embedded server on disk: sign-on, change, the password file, damaged and unsafe
// files and folders, and the completion of an update that a run left half done.
#include "temp_site.h"

#include "files/file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

namespace {

using Server = TempSite;

TEST_F(Server, ChangeStoresTheNewPasswordAndItsPasswordFile)
{
    register_node();
    EXPECT_EQ(mode_of(server_dir), 0700u);
    EXPECT_EQ(mode_of(record), 0600u);
    EXPECT_EQ(sign_on(FIRST), RC_OK);
    EXPECT_EQ(sign_on(nullptr), RC_PASSWORD_FILE_MISSING) << "no password file before a change";

    ASSERT_EQ(change(FIRST, SECOND), RC_OK) << detail.text;
    EXPECT_EQ(mode_of(password_dir), 0700u);
    EXPECT_EQ(mode_of(password_file), 0600u);
    EXPECT_EQ(sign_on(SECOND), RC_OK);
    EXPECT_EQ(sign_on(FIRST), RC_WRONG_PASSWORD);
    EXPECT_STREQ(detail.text, NODE);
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
    // A server whose minimum has grown still takes its current password again.
    edit_record([](NodeRecord* r) { r->min_length = 9; });
    std::string before = read_text(record);
    ASSERT_EQ(change("shortpw", "shortpw"), RC_OK) << detail.text;
    EXPECT_NE(read_text(record), before) << "stored again with a new salt";
    EXPECT_EQ(sign_on("shortpw"), RC_OK);
    EXPECT_EQ(sign_on(nullptr), RC_OK);
    EXPECT_EQ(change("shortpw", "newpass1"), RC_PASSWORD_TOO_SHORT);
    EXPECT_EQ(text_of(RC_PASSWORD_TOO_SHORT),
                 "VKR2042E The new password is too short: the server requires at least 9 "
                 "characters");
    EXPECT_EQ(sign_on("shortpw"), RC_OK) << "a refused change leaves the password";
}

TEST_F(Server, ExpiredPasswordMustBeReplaced)
{
    register_node();
    ASSERT_EQ(server_expire(&config, AsNode(NODE), &detail), RC_OK) << detail.text;
    EXPECT_EQ(sign_on(FIRST), RC_PASSWORD_EXPIRED);
    EXPECT_EQ(sign_on("wrong-password"), RC_WRONG_PASSWORD);
    EXPECT_EQ(change(FIRST, FIRST), RC_PASSWORD_REUSED);
    ASSERT_EQ(change(FIRST, SECOND), RC_OK) << detail.text;
    EXPECT_EQ(sign_on(SECOND), RC_OK);
}

TEST_F(Server, PromptClientStoresNoPasswordFile)
{
    register_node();
    config.store_password_file = false;
    ASSERT_EQ(change(FIRST, SECOND), RC_OK) << detail.text;
    EXPECT_FALSE(path_exists(password_file));
}

TEST_F(Server, RegisteringTwiceAndBadArguments)
{
    register_node();
    EXPECT_EQ(server_register(&config, AsNode("ostrelda1"), SECOND, MIN_ITERATIONS, 8, &detail),
              RC_NODE_EXISTS);
    EXPECT_EQ(sign_on(FIRST), RC_OK) << "the first registration stays";
    EXPECT_EQ(server_register(&config, AsNode("N2"), "short", MIN_ITERATIONS, 8, &detail),
              RC_PASSWORD_TOO_SHORT);
    EXPECT_EQ(server_register(&config, AsNode("N2"), SECOND, MIN_ITERATIONS - 1, 8, &detail),
              RC_ARGUMENT_INVALID);
    EXPECT_EQ(server_sign_on(&config, AsNode("N2"), FIRST, nullptr, &detail), RC_NODE_UNKNOWN);
    EXPECT_EQ(sign_on(""), RC_PASSWORD_INVALID);
    EXPECT_EQ(change(FIRST, std::string(65, 'x').c_str()), RC_PASSWORD_INVALID);
}

// A file or folder made unusable after the node was registered: what to do, and the code
// and a part of the text (with {record} and the like put in) that a sign-on then gets.
struct Fault {
    const char* what;
    std::function<void(TempSite*)> damage;
    ReturnCode rc;
    std::string text;
};

void PrintTo(const Fault& c, std::ostream* out)
{
    *out << c.what;
}

// A damaged or unsafe server: each gets its own code and a text naming what and where.
std::vector<Fault> server_faults()
{
    return {
        {"server folder missing", [](TempSite* s) { remove_tree(s->server_dir); },
         RC_SERVER_DIR_MISSING, "VKR2030E The server folder does not exist: {server_dir}"},
        {"server folder open to others", [](TempSite* s) { chmod(s->server_dir.c_str(), 0755); },
         RC_SERVER_DIR_UNSAFE, "{server_dir}: mode 0755 lets others in (0700 wanted)"},
        {"server folder a file", [](TempSite* s) {
             remove_tree(s->server_dir);
             write_text(s->server_dir, "x");
         },
         RC_SERVER_DIR_UNREADABLE, "VKR2032E The server folder cannot be used: {server_dir}: not a folder"},
        {"server folder a link", [](TempSite* s) {
             rename(s->server_dir.c_str(), (s->root + "/real").c_str());
             EXPECT_EQ(symlink((s->root + "/real").c_str(), s->server_dir.c_str()), 0);
         },
         RC_SERVER_DIR_UNSAFE, "a symbolic link"},
        {"a folder on the way that the group can write",
         [](TempSite* s) { chmod(s->root.c_str(), 0770); }, RC_SERVER_DIR_UNSAFE,
         "VKR2031E The server folder is refused, as others could read or change it: "
         "{server_dir}: {root}, on the way to it: mode 0770 lets group or others change it (chmod "
         "go-w {root} fixes that)"},
        {"server folder that others may enter", [](TempSite* s) { chmod(s->server_dir.c_str(), 0701); },
         RC_SERVER_DIR_UNSAFE, "{server_dir}: mode 0701 lets others in (0700 wanted)"},
        {"record readable by others", [](TempSite* s) { chmod(s->record.c_str(), 0644); },
         RC_RECORD_UNSAFE, "VKR2036E"},
        {"record readable by others only", [](TempSite* s) { chmod(s->record.c_str(), 0604); },
         RC_RECORD_UNSAFE, "{record}: mode 0604 lets others in (0600 wanted)"},
        {"record readable by the group only", [](TempSite* s) { chmod(s->record.c_str(), 0640); },
         RC_RECORD_UNSAFE, "{record}: mode 0640 lets others in (0600 wanted)"},
        {"record larger than the read buffer", [](TempSite* s) {
             write_text(s->record, read_text(s->record) + std::string(RECORD_TEXT_SIZE, '\n'));
         },
         RC_RECORD_INVALID,
         "VKR2035E The server's record of the node is damaged: {record}: larger than 1024 bytes"},
        {"record writable by the group", [](TempSite* s) { chmod(s->record.c_str(), 0620); },
         RC_RECORD_UNSAFE, "mode 0620 lets others in (0600 wanted)"},
        {"record missing", [](TempSite* s) { unlink(s->record.c_str()); }, RC_NODE_UNKNOWN,
         "VKR2033E The node is not registered with the server: OSTRELDA1"},
        {"record truncated", [](TempSite* s) { write_text(s->record, "vkr-node-record 1\nnode OSTRELDA1\n"); },
         RC_RECORD_INVALID, "{record}: truncated: ends before line 3 (iterations)"},
        {"record empty", [](TempSite* s) { write_text(s->record, ""); }, RC_RECORD_INVALID,
         "truncated"},
        {"record garbage", [](TempSite* s) { write_text(s->record, std::string(3000, '\xff')); },
         RC_RECORD_INVALID, "VKR2035E The server's record of the node is damaged: {record}"},
        {"record of another node", [](TempSite* s) {
             s->edit_record([](NodeRecord* r) { snprintf(r->node_name, sizeof r->node_name, "OSTRELDA2"); });
         },
         RC_RECORD_INVALID, "the record is of another node"},
        {"record a folder", [](TempSite* s) {
             unlink(s->record.c_str());
             mkdir(s->record.c_str(), 0700);
         },
         RC_RECORD_UNREADABLE, "VKR2037E"},
        {"lock file readable by the group", [](TempSite* s) {
             chmod((s->server_dir + "/OSTRELDA1.lock").c_str(), 0640);
         },
         RC_SERVER_DIR_UNSAFE, "{server_dir}/OSTRELDA1.lock: mode 0640 lets others in (0600 wanted)"},
        {"lock file writable by others", [](TempSite* s) {
             chmod((s->server_dir + "/OSTRELDA1.lock").c_str(), 0602);
         },
         RC_SERVER_DIR_UNSAFE, "{server_dir}/OSTRELDA1.lock: mode 0602 lets others in (0600 wanted)"},
        {"record a link to a good record", [](TempSite* s) {
             rename(s->record.c_str(), (s->root + "/elsewhere").c_str());
             EXPECT_EQ(symlink((s->root + "/elsewhere").c_str(), s->record.c_str()), 0);
         },
         RC_RECORD_UNSAFE, "a symbolic link"},
    };
}

class BadServerFiles : public TempSite, public ::testing::WithParamInterface<Fault> {};

TEST_P(BadServerFiles, RefuseSignOnAndChangeWithTheirOwnCodeAndText)
{
    const Fault& c = GetParam();
    register_node();
    c.damage(this);
    ReturnCode rc = sign_on(FIRST);
    EXPECT_EQ(rc, c.rc);
    std::string text = text_of(rc);
    EXPECT_NE(text.find(expand(c.text)), std::string::npos) << text;
    EXPECT_EQ(text.find(FIRST), std::string::npos) << text;
    EXPECT_EQ(change(FIRST, SECOND), c.rc) << "a change meets the same fault";
}

INSTANTIATE_TEST_SUITE_P(Server, BadServerFiles, ::testing::ValuesIn(server_faults()),
                         case_name<Fault>);

// A password file made unusable after a change stored it.
std::vector<Fault> password_file_faults()
{
    return {
        {"missing", [](TempSite* s) { unlink(s->password_file.c_str()); }, RC_PASSWORD_FILE_MISSING,
         "VKR2050E No stored password was found: {password_file}"},
        {"folder missing", [](TempSite* s) { remove_tree(s->password_dir); },
         RC_PASSWORD_FILE_MISSING, "{password_dir}: the folder does not exist"},
        {"readable by others", [](TempSite* s) { chmod(s->password_file.c_str(), 0640); },
         RC_PASSWORD_FILE_UNSAFE, "VKR2052E"},
        {"readable by others only", [](TempSite* s) { chmod(s->password_file.c_str(), 0604); },
         RC_PASSWORD_FILE_UNSAFE, "{password_file}: mode 0604 lets others in (0600 wanted)"},
        {"folder open to others", [](TempSite* s) { chmod(s->password_dir.c_str(), 0711); },
         RC_PASSWORD_FILE_UNSAFE, "{password_dir}: mode 0711"},
        {"folder that others may enter", [](TempSite* s) { chmod(s->password_dir.c_str(), 0701); },
         RC_PASSWORD_FILE_UNSAFE, "{password_dir}: mode 0701 lets others in (0700 wanted)"},
        {"larger than the read buffer", [](TempSite* s) {
             write_text(s->password_file,
                        read_text(s->password_file) + std::string(RECORD_TEXT_SIZE, '\n'));
         },
         RC_PASSWORD_FILE_INVALID,
         "VKR2051E The stored password file is damaged: {password_file}: larger than 1024 bytes"},
        {"a folder on the way that the group can write", [](TempSite* s) {
             std::string parent = s->root + "/shared";
             mkdir(parent.c_str(), 0700);
             chmod(parent.c_str(), 0770);
             std::string moved = parent + "/password";
             rename(s->password_dir.c_str(), moved.c_str());
             s->password_dir = moved;
             s->password_file = moved + "/" + NODE + ".pwd";
             s->config.password_dir = s->password_dir.c_str();
         },
         RC_PASSWORD_FILE_UNSAFE,
         "VKR2052E The stored password is refused, as others could read or change it: "
         "{password_dir}: {root}/shared, on the way to it: mode 0770"},
        {"truncated", [](TempSite* s) {
             std::string text = read_text(s->password_file);
             write_text(s->password_file, text.substr(0, text.size() - 10));
         },
         RC_PASSWORD_FILE_INVALID, "VKR2051E The stored password file is damaged: {password_file}: truncated"},
        {"garbage", [](TempSite* s) { write_text(s->password_file, "\x01\x02\x03\n"); },
         RC_PASSWORD_FILE_INVALID, "line 1: byte 1"},
        {"a link to a good password file", [](TempSite* s) {
             rename(s->password_file.c_str(), (s->root + "/elsewhere").c_str());
             EXPECT_EQ(symlink((s->root + "/elsewhere").c_str(), s->password_file.c_str()), 0);
         },
         RC_PASSWORD_FILE_UNSAFE, "VKR2052E The stored password is refused, as others could read or change it: {password_file}: a symbolic link"},
        {"made for an older password", [](TempSite* s) {
             s->config.store_password_file = false;
             ASSERT_EQ(s->change(SECOND, "third-pass-3"), RC_OK);
             s->config.store_password_file = true;
         },
         RC_PASSWORD_FILE_STALE, "VKR2054E The stored password is no longer the server's password of the node: {password_file}"},
    };
}

class BadPasswordFiles : public TempSite, public ::testing::WithParamInterface<Fault> {};

TEST_P(BadPasswordFiles, RefuseSignOnAndShowInStatusWithOneCode)
{
    const Fault& c = GetParam();
    register_node();
    ASSERT_EQ(change(FIRST, SECOND), RC_OK) << detail.text;
    c.damage(this);
    ReturnCode rc = sign_on(nullptr);
    EXPECT_EQ(rc, c.rc);
    std::string text = text_of(rc);
    EXPECT_NE(text.find(expand(c.text)), std::string::npos) << text;
    NodeStatus status;
    ASSERT_EQ(server_status(&config, AsNode(NODE), &status, &detail), RC_OK) << detail.text;
    EXPECT_EQ(status.password_file, c.rc == RC_PASSWORD_FILE_MISSING ? PASSWORD_FILE_NONE
                                    : c.rc == RC_PASSWORD_FILE_STALE ? PASSWORD_FILE_DIFFERS
                                                                     : PASSWORD_FILE_BAD);
    // The status names the fault with the code and the text that a sign-on gets.
    EXPECT_EQ(status.password_file_rc, c.rc);
    char status_text[VKR_TEXT_SIZE];
    EXPECT_EQ(return_code_text(status.password_file_rc, status.password_file_detail.text,
                               status_text),
              text);
}

INSTANTIATE_TEST_SUITE_P(Server, BadPasswordFiles, ::testing::ValuesIn(password_file_faults()),
                         case_name<Fault>);

// A byte of the record or of the password file changed on the disk: every sign-on, with
// the right password or with the password file, says the file is damaged; none says the
// password is wrong or the password file stale.
TEST_F(Server, AChangedByteOnTheDiskIsDamageNotAWrongPassword)
{
    register_node();
    ASSERT_EQ(change(FIRST, SECOND), RC_OK) << detail.text;
    const struct {
        const std::string* path;
        ReturnCode rc;
        const char* text;
    } files[] = {
        {&record, RC_RECORD_INVALID, "VKR2035E The server's record of the node is damaged: "},
        {&password_file, RC_PASSWORD_FILE_INVALID,
         "VKR2051E The stored password file is damaged: "},
    };
    for (const auto& f : files) {
        const std::string good = read_text(*f.path);
        for (size_t at = 0; at < good.size(); ++at) {
            for (int flip : {0x01, 0x20, 0xff}) {
                SCOPED_TRACE(*f.path + ": byte " + std::to_string(at) + " ^ " +
                             std::to_string(flip));
                std::string changed = good;
                changed[at] = static_cast<char>(changed[at] ^ flip);
                write_text(*f.path, changed);
                ReturnCode rc = sign_on(nullptr);
                EXPECT_EQ(rc, f.rc);
                EXPECT_EQ(text_of(rc).rfind(f.text + *f.path + ": ", 0), 0u) << text_of(rc);
                if (f.rc == RC_RECORD_INVALID) {
                    EXPECT_EQ(sign_on(SECOND), RC_RECORD_INVALID);
                }
                if (HasFailure())
                    return;
            }
        }
        write_text(*f.path, good);
        EXPECT_EQ(sign_on(nullptr), RC_OK);
    }
    EXPECT_EQ(sign_on(SECOND), RC_OK);
}

// A site whose record and password file were written in the first layout, without a
// checksum, keeps working; the next change writes both in the present layout.
TEST_F(Server, FilesOfTheFirstLayoutWorkAndTheNextChangeRewritesThem)
{
    register_node();
    ASSERT_EQ(change(FIRST, SECOND), RC_OK) << detail.text;
    NodeRecord old_record;
    PasswordFile old_file;
    std::string text = read_text(record);
    ASSERT_EQ(parse_record(text.data(), text.size(), &old_record, &detail), RC_OK);
    text = read_text(password_file);
    ASSERT_EQ(parse_password_file(text.data(), text.size(), &old_file, &detail), RC_OK);
    write_text(record, first_layout_record(old_record));
    write_text(password_file, first_layout_password_file(old_file));

    EXPECT_EQ(sign_on(SECOND), RC_OK) << detail.text;
    EXPECT_EQ(sign_on(nullptr), RC_OK) << detail.text;
    NodeStatus status;
    ASSERT_EQ(server_status(&config, AsNode(NODE), &status, &detail), RC_OK) << detail.text;
    EXPECT_EQ(status.password_file, PASSWORD_FILE_MATCHES);
    EXPECT_EQ(read_text(record).rfind("vkr-node-record 1\n", 0), 0u) << "reading changes nothing";

    ASSERT_EQ(change(SECOND, SECOND), RC_OK) << detail.text;
    for (const std::string& path : {record, password_file}) {
        std::string now = read_text(path);
        EXPECT_NE(now.find(" 2\n"), std::string::npos) << now;
        EXPECT_EQ(now.rfind("\nsha256 "), now.size() - 73) << now;
    }
    EXPECT_EQ(sign_on(SECOND), RC_OK);
    EXPECT_EQ(sign_on(nullptr), RC_OK);
}

// Folders missing on the way to the server folder and the password folder are made as
// private folders, as mkdir -p makes them, and every one is then used.
TEST_F(Server, FoldersMissingOnTheWayAreMadePrivate)
{
    server_dir = root + "/x/deep/er/server";
    password_dir = root + "/y/deep/password";
    record = server_dir + "/" + NODE + ".rec";
    password_file = password_dir + "/" + NODE + ".pwd";
    config = {server_dir.c_str(), password_dir.c_str(), true};
    mode_t mask = umask(0); // the folders are 0700 whatever the umask lets through
    register_node();
    ReturnCode changed = change(FIRST, SECOND);
    umask(mask);
    ASSERT_EQ(changed, RC_OK) << detail.text;
    for (const std::string& folder : {root + "/x", root + "/x/deep", root + "/x/deep/er",
                                      server_dir, root + "/y", root + "/y/deep", password_dir})
        EXPECT_EQ(mode_of(folder), 0700u) << folder;
    EXPECT_EQ(mode_of(password_file), 0600u);
    EXPECT_EQ(sign_on(nullptr), RC_OK);
}

// Sign-on, change, expiry and status of a node that is not registered fail without
// leaving a file (a lock or anything else) for it; a registered node keeps its lock file.
TEST_F(Server, OperationsOnAnUnknownNodeLeaveNoFile)
{
    register_node();
    ASSERT_EQ(change(FIRST, SECOND), RC_OK) << detail.text;
    EXPECT_EQ(sign_on(SECOND), RC_OK);
    EXPECT_TRUE(path_exists(server_dir + "/" + NODE + ".lock"));
    const std::vector<std::string> before = all_files();
    const char* unknown = "N2";
    EXPECT_EQ(server_sign_on(&config, AsNode(unknown), FIRST, nullptr, &detail), RC_NODE_UNKNOWN);
    EXPECT_STREQ(detail.text, unknown);
    EXPECT_EQ(server_sign_on(&config, AsNode(unknown), nullptr, nullptr, &detail), RC_NODE_UNKNOWN);
    EXPECT_EQ(server_change_password(&config, AsNode(unknown), FIRST, SECOND, nullptr, &detail),
              RC_NODE_UNKNOWN);
    EXPECT_EQ(server_expire(&config, AsNode(unknown), &detail), RC_NODE_UNKNOWN);
    NodeStatus status;
    EXPECT_EQ(server_status(&config, AsNode(unknown), &status, &detail), RC_NODE_UNKNOWN);
    EXPECT_EQ(all_files(), before);
}

// A change may take the sign-on's word for the old password only while the record is the
// one the sign-on verified; once another run has changed it, the old password is derived
// again and refused.
TEST_F(Server, ChangeTrustsTheSignOnOnlyForTheRecordItVerified)
{
    register_node();
    VerifiedRecord verified;
    ASSERT_EQ(server_sign_on(&config, AsNode(NODE), FIRST, &verified, &detail), RC_OK) << detail.text;
    VerifiedRecord first_verified = verified;
    ASSERT_EQ(server_change_password(&config, AsNode(NODE), FIRST, SECOND, &verified, &detail), RC_OK)
        << detail.text;
    EXPECT_EQ(sign_on(SECOND), RC_OK);
    EXPECT_EQ(server_change_password(&config, AsNode(NODE), FIRST, "third-pass-3", &first_verified,
                                     &detail),
              RC_WRONG_PASSWORD)
        << "the record verified at sign-on has been replaced";
    EXPECT_EQ(sign_on(SECOND), RC_OK);
    // Stored again by another run, with a new salt: the old password still derives.
    ASSERT_EQ(server_sign_on(&config, AsNode(NODE), SECOND, &verified, &detail), RC_OK);
    ASSERT_EQ(change(SECOND, SECOND), RC_OK) << detail.text;
    EXPECT_EQ(server_change_password(&config, AsNode(NODE), SECOND, "third-pass-3", &verified, &detail),
              RC_OK)
        << detail.text;
    EXPECT_EQ(sign_on("third-pass-3"), RC_OK);
}

// A folder that a new node needs, where someone else could change the way to it, is
// neither made nor used: registering into it and storing a password file in it fail, and
// leave nothing there.
TEST_F(Server, ANewNodesFolderIsNeitherMadeNorUsedWhenTheWayIsUnsafe)
{
    ASSERT_EQ(chmod(root.c_str(), 0770), 0);
    EXPECT_EQ(server_register(&config, AsNode(NODE), FIRST, MIN_ITERATIONS, 8, &detail),
              RC_SERVER_DIR_UNSAFE);
    EXPECT_NE(text_of(RC_SERVER_DIR_UNSAFE).find(root + ", on the way to it: mode 0770"),
              std::string::npos)
        << text_of(RC_SERVER_DIR_UNSAFE);
    EXPECT_FALSE(path_exists(server_dir)) << "the server folder is not made";
    ASSERT_EQ(chmod(root.c_str(), 0700), 0);

    register_node();
    const std::string shared = root + "/shared";
    ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
    ASSERT_EQ(chmod(shared.c_str(), 0770), 0);
    password_dir = shared + "/password";
    config.password_dir = password_dir.c_str();
    EXPECT_EQ(change(FIRST, SECOND), RC_PASSWORD_FILE_UNSAFE);
    EXPECT_NE(text_of(RC_PASSWORD_FILE_UNSAFE).find(shared + ", on the way to it: mode 0770"),
              std::string::npos)
        << text_of(RC_PASSWORD_FILE_UNSAFE);
    EXPECT_FALSE(path_exists(password_dir)) << "the password folder is not made";
    EXPECT_EQ(sign_on(FIRST), RC_OK) << "the old password stands";
}

// Whether /proc/locks shows a process waiting for a flock on the file with inode.
bool flock_waiter_on(ino_t inode)
{
    std::ifstream locks("/proc/locks");
    const std::string suffix = ":" + std::to_string(inode);
    for (std::string line; std::getline(locks, line);) {
        std::istringstream fields(line);
        std::string number, arrow, kind, advisory, mode, pid, device;
        fields >> number >> arrow >> kind >> advisory >> mode >> pid >> device;
        if (arrow == "->" && kind == "FLOCK" && device.size() > suffix.size() &&
            device.compare(device.size() - suffix.size(), suffix.size(), suffix) == 0)
            return true;
    }
    return false;
}

ino_t inode_of(const std::string& path)
{
    struct stat status;
    EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
    return status.st_ino;
}

// A lock counts only on the file that bears the lock's name: one whose file was replaced
// between its open and its lock (here while it waits for the holder, who puts another
// file in its place) is taken again on the file now named, never kept on the one opened.
TEST_F(Server, ALockIsHeldOnlyOnTheFileThatBearsItsName)
{
    register_node();
    const std::string lock_path = server_dir + "/OSTRELDA1.lock";
    FileFolder folder;
    FileReason reason;
    ASSERT_EQ(open_private_folder(server_dir.c_str(), false, &folder, &reason), FILE_OK)
        << reason.text;
    FileLock holder = FILE_NO_LOCK;
    ASSERT_EQ(lock_file(&folder, "OSTRELDA1.lock", &holder, &reason), FILE_OK) << reason.text;
    const ino_t opened = inode_of(lock_path);

    FileLock waiter = FILE_NO_LOCK;
    FileReason waiter_reason;
    FileResult waiter_result = FILE_WRITE_FAILED;
    std::thread waiting([&] {
        waiter_result = lock_file(&folder, "OSTRELDA1.lock", &waiter, &waiter_reason);
    });
    while (!flock_waiter_on(opened))
        usleep(1000); // the waiter has opened the file and waits in its flock
    write_text(server_dir + "/replacement", "");
    ASSERT_EQ(rename((server_dir + "/replacement").c_str(), lock_path.c_str()), 0);
    unlock_file(&folder, "OSTRELDA1.lock", holder, false);
    waiting.join();

    ASSERT_EQ(waiter_result, FILE_OK) << waiter_reason.text;
    struct stat held;
    ASSERT_EQ(fstat(static_cast<int>(waiter), &held), 0);
    EXPECT_NE(held.st_ino, opened) << "the lock is not kept on the file it first opened";
    EXPECT_EQ(held.st_ino, inode_of(lock_path)) << "the lock is on the file that bears the name";
    unlock_file(&folder, "OSTRELDA1.lock", waiter, false);
    close_folder(&folder);
}

// A node whose only file is a password file staged for a record that never came (the
// record gone since) is not taken for a node without files: the next operation on it
// removes the staged file, then finds the node unknown.
TEST_F(Server, ANodeWhoseOnlyFileIsAStagedPasswordFileIsRecovered)
{
    register_node();
    ASSERT_EQ(change(FIRST, SECOND), RC_OK) << detail.text;
    const std::string staged = password_dir + "/N2.pwd.new";
    write_text(staged, read_text(password_file));
    EXPECT_EQ(server_sign_on(&config, AsNode("N2"), nullptr, nullptr, &detail), RC_NODE_UNKNOWN);
    EXPECT_FALSE(path_exists(staged)) << "the staged password file is removed";
    EXPECT_FALSE(path_exists(server_dir + "/N2.lock")) << "and no lock is left for the node";
    EXPECT_EQ(sign_on(nullptr), RC_OK) << "the other node is untouched";
}

// The edges of the ranges: a password of exactly the minimum length is taken, one
// character less is not; DEL is no password character.
TEST_F(Server, PasswordsAtTheEdgesOfTheRules)
{
    register_node("exactly8", 8);
    EXPECT_EQ(sign_on("exactly8"), RC_OK);
    EXPECT_EQ(change("exactly8", "seven-7"), RC_PASSWORD_TOO_SHORT);
    ASSERT_EQ(change("exactly8", "eight-88"), RC_OK) << detail.text;
    EXPECT_EQ(sign_on("eight-88"), RC_OK);
    EXPECT_EQ(server_register(&config, AsNode("N2"), "seven-7", MIN_ITERATIONS, 8, &detail),
              RC_PASSWORD_TOO_SHORT);
    EXPECT_EQ(server_register(&config, AsNode("N2"), "any-password", MIN_ITERATIONS, 0, &detail),
              RC_ARGUMENT_INVALID);
    EXPECT_EQ(sign_on("eight-8\x7f"), RC_PASSWORD_INVALID);
    EXPECT_EQ(change("eight-88", "ninechar\x7f"), RC_PASSWORD_INVALID);
    EXPECT_EQ(server_register(&config, AsNode("N2"), "del-\x7f-pass", MIN_ITERATIONS, 8, &detail),
              RC_PASSWORD_INVALID);
    EXPECT_EQ(sign_on("eight-88"), RC_OK);
}

// The record and the password file kept as a known answer (see credential_test.cpp) sign
// on from the disk: with the password and with the password file (the password has
// expired, so both give RC_PASSWORD_EXPIRED), and the password can be changed.
TEST_F(Server, FilesWrittenByTheLibrarySignOn)
{
    ASSERT_EQ(mkdir(server_dir.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(password_dir.c_str(), 0700), 0);
    write_text(record, read_text(TEST_DATA_DIR "/OSTRELDA1.rec"));
    write_text(password_file, read_text(TEST_DATA_DIR "/OSTRELDA1.pwd"));
    EXPECT_EQ(sign_on("Known-answer-7"), RC_PASSWORD_EXPIRED) << detail.text;
    EXPECT_EQ(sign_on(nullptr), RC_PASSWORD_EXPIRED) << detail.text;
    EXPECT_EQ(sign_on("Known-answer-8"), RC_WRONG_PASSWORD);
    ASSERT_EQ(change("Known-answer-7", "Known-answer-9"), RC_OK) << detail.text;
    EXPECT_EQ(sign_on(nullptr), RC_OK) << detail.text;
}

// What an interrupted change leaves behind is finished or undone by the next operation.
TEST_F(Server, NextOperationFinishesAnInterruptedChange)
{
    register_node();
    ASSERT_EQ(change(FIRST, SECOND), RC_OK) << detail.text;
    const std::string saved_record = read_text(record);
    const std::string saved_password = read_text(password_file);

    // Killed after the new record was renamed into place, before the password file was.
    ASSERT_EQ(change(SECOND, "third-pass-3"), RC_OK) << detail.text;
    ASSERT_EQ(rename(password_file.c_str(), (password_file + ".new").c_str()), 0);
    write_text(password_file, saved_password);
    EXPECT_EQ(sign_on(nullptr), RC_OK) << "the waiting password file is moved into place";
    EXPECT_FALSE(path_exists(password_file + ".new"));
    EXPECT_EQ(sign_on("third-pass-3"), RC_OK);

    // Killed before the record was renamed: the new files are dropped, the old stay.
    const std::string current_password = read_text(password_file);
    write_text(record + ".new", saved_record);
    write_text(password_file + ".new", saved_password);
    EXPECT_EQ(sign_on(nullptr), RC_OK);
    EXPECT_FALSE(path_exists(record + ".new"));
    EXPECT_FALSE(path_exists(password_file + ".new"));
    EXPECT_EQ(read_text(password_file), current_password);
    EXPECT_EQ(sign_on("third-pass-3"), RC_OK);
}

} // namespace
