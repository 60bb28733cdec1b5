// Whom the stand-in trusts with its files: an options file that only the user or root can
// change, and the way to the node folders, walked from / through every folder and link.
// "Another user" is nobody: the files of another user are made with chown, so those cases
// need root (as CI is); a few cases run the check as nobody, in a child process, to show
// that root's files are trusted by another user and a third user's are not.
#include "temp_site.h"

#include "client/options.h"
#include "files/file.h"

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>

#include <functional>
#include <utility>

namespace {

enum Runner {
    AS_US,        // the user running the tests
    AS_NOBODY,    // the user nobody, in a child process (the tests must run as root)
};

// Who runs a check, and whose files a case makes: the answers a case needs.
uid_t nobody_uid()
{
    const passwd* entry = getpwnam("nobody");
    return entry != nullptr ? entry->pw_uid : 65534;
}

constexpr uid_t THIRD_USER = 1; // daemon: neither root, nor nobody

// Makes the folder path with mode (not cut by the umask), owned by owner unless it is -1.
void make_folder(const std::string& path, mode_t mode, uid_t owner = static_cast<uid_t>(-1))
{
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0) << path;
    ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
    if (owner != static_cast<uid_t>(-1)) {
        ASSERT_EQ(lchown(path.c_str(), owner, static_cast<gid_t>(-1)), 0) << path;
    }
}

// Makes a symbolic link at path to target, owned by owner unless it is -1.
void make_link(const std::string& target, const std::string& path,
          uid_t owner = static_cast<uid_t>(-1))
{
    ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0) << path;
    if (owner != static_cast<uid_t>(-1)) {
        ASSERT_EQ(lchown(path.c_str(), owner, static_cast<gid_t>(-1)), 0) << path;
    }
}

// What a check found: its result (a FileResult or a ReturnCode) and its text.
struct Found {
    int result;
    std::string text;
};

// Runs check as runner; as nobody, in a child that gives up root for good first.
Found run_as(Runner runner, const std::function<Found()>& check)
{
    if (runner == AS_US)
        return check();
    int pipe_ends[2];
    EXPECT_EQ(pipe(pipe_ends), 0);
    pid_t child = fork();
    if (child == 0) {
        close(pipe_ends[0]);
        uid_t uid = nobody_uid();
        if (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0)
            _exit(2);
        Found found = check();
        if (write(pipe_ends[1], &found.result, sizeof found.result) != sizeof found.result ||
            write(pipe_ends[1], found.text.data(), found.text.size()) < 0)
            _exit(3);
        _exit(0);
    }
    close(pipe_ends[1]);
    Found found = {-1, ""};
    EXPECT_EQ(read(pipe_ends[0], &found.result, sizeof found.result),
              static_cast<ssize_t>(sizeof found.result));
    char buffer[VKR_TEXT_SIZE];
    ssize_t got;
    while ((got = read(pipe_ends[0], buffer, sizeof buffer)) > 0)
        found.text.append(buffer, static_cast<size_t>(got));
    close(pipe_ends[0]);
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the check as nobody";
    return found;
}

// A tree made under the test's folder {root}, the folder whose way is walked, who walks
// it, and what the walk finds (a part of its reason, with {root} put in).
struct WayCase {
    const char* what;
    std::function<void(const std::string& root)> make;
    const char* path;
    Runner runner;
    bool needs_root; // makes files of another user
    FileResult result;
    const char* reason;
};

std::string with_root(std::string text, const std::string& root)
{
    for (size_t at = text.find("{root}"); at != std::string::npos; at = text.find("{root}"))
        text.replace(at, 6, root);
    return text;
}

const uid_t NOBODY = nobody_uid();

// Makes {root}/link1, a chain of links one after the other (link1 to link2, ...) whose last
// leads to the private folder {root}/real.
void make_link_chain(const std::string& root, int links)
{
    make_folder(root + "/real", 0700);
    for (int n = 1; n <= links; ++n)
        make_link(n == links ? "real" : "link" + std::to_string(n + 1),
                  root + "/link" + std::to_string(n));
}

// A folder on the way whose name is so long that the complaint, with the path in its fix,
// would not fit after it: the complaint names the fix without the path, and is shown whole
// after as much of the folder's path as fits.
const std::string LONG_NAME(200, 'a');
const std::string LONG_WAY = "{root}/" + LONG_NAME + "/server";

const WayCase WAY_CASES[] = {
    {"private folders all the way", [](const std::string& r) { make_folder(r + "/a", 0700); },
     "{root}/a/server", AS_US, false, FILE_OK, ""},
    {"a folder on the way that the group can write",
     [](const std::string& r) { make_folder(r + "/a", 0770); }, "{root}/a/server", AS_US, false,
     FILE_UNSAFE,
     "{root}/a, on the way to it: mode 0770 lets group or others change it (chmod go-w "
     "{root}/a fixes that)"},
    {"a folder with a long name on the way that the group can write",
     [](const std::string& r) { make_folder(r + "/" + LONG_NAME, 0770); }, LONG_WAY.c_str(), AS_US,
     false, FILE_UNSAFE,
     ", on the way to it: mode 0770 lets group or others change it (chmod go-w on it fixes "
     "that)"},
    {"a folder on the way that others can write, not sticky",
     [](const std::string& r) { make_folder(r + "/a", 0707); }, "{root}/a/server", AS_US, false,
     FILE_UNSAFE, "{root}/a, on the way to it: mode 0707"},
    {"a root-owned folder with the sticky bit, as /tmp",
     [](const std::string& r) { make_folder(r + "/a", 01777, 0); }, "{root}/a/server", AS_US, true,
     FILE_OK, ""},
    {"a sticky folder that everyone can write, of another user",
     [](const std::string& r) { make_folder(r + "/a", 01777, NOBODY); }, "{root}/a/server", AS_US,
     true, FILE_UNSAFE, "{root}/a, on the way to it: owned by user"},
    {"a folder of another user on the way",
     [](const std::string& r) { make_folder(r + "/a", 0755, NOBODY); }, "{root}/a/b/server", AS_US,
     true, FILE_UNSAFE,
     "{root}/a, on the way to it: owned by user 65534, neither root nor the user running this"},
    {"a link of another user on the way",
     [](const std::string& r) {
         make_folder(r + "/real", 0700);
         make_link(r + "/real", r + "/link", NOBODY);
     },
     "{root}/link/server", AS_US, true, FILE_UNSAFE,
     "{root}/link, on the way to it: a symbolic link owned by user 65534, neither root nor the "
     "user running this"},
    {"a link of the user to a private folder",
     [](const std::string& r) {
         make_folder(r + "/real", 0700);
         make_link(r + "/real", r + "/link");
     },
     "{root}/link/server", AS_US, false, FILE_OK, ""},
    {"a link of the user to a folder that the group can write",
     [](const std::string& r) {
         make_folder(r + "/real", 0770);
         make_link(r + "/real", r + "/link");
     },
     "{root}/link/server", AS_US, false, FILE_UNSAFE, "{root}/real, on the way to it: mode 0770"},
    {"a relative link up and over, to a folder that the group can write",
     [](const std::string& r) {
         make_folder(r + "/a", 0700);
         make_folder(r + "/a/b", 0700);
         make_folder(r + "/c", 0770);
         make_link("../../c", r + "/a/b/up");
     },
     "{root}/a/b/up/server", AS_US, false, FILE_UNSAFE, "{root}/c, on the way to it: mode 0770"},
    {"a missing folder on the way", [](const std::string&) {}, "{root}/missing/server", AS_US,
     false, FILE_NOT_FOUND, "{root}/missing, on the way to it: No such file or directory"},
    {"a file on the way", [](const std::string& r) { write_text(r + "/file", "x"); },
     "{root}/file/server", AS_US, false, FILE_UNREADABLE,
     "{root}/file, on the way to it: not a folder"},
    {"a loop of links",
     [](const std::string& r) {
         make_link(r + "/two", r + "/one");
         make_link(r + "/one", r + "/two");
     },
     "{root}/one/server", AS_US, false, FILE_UNREADABLE, "too many symbolic links"},
    {"a chain of 40 links, as many as the walk follows",
     [](const std::string& r) { make_link_chain(r, 40); }, "{root}/link1/server", AS_US, false,
     FILE_OK, ""},
    {"a chain of 41 links",
     [](const std::string& r) { make_link_chain(r, 41); }, "{root}/link1/server", AS_US, false,
     FILE_UNREADABLE, "{root}/link41, on the way to it: too many symbolic links"},
    {"the folder itself is not walked (check_private_folder checks it)",
     [](const std::string& r) {
         make_folder(r + "/a", 0700);
         make_folder(r + "/a/server", 0777);
     },
     "{root}/a/server/", AS_US, false, FILE_OK, ""},
    {"run by another user: a folder of root's on the way is trusted",
     [](const std::string& r) {
         ASSERT_EQ(chmod(r.c_str(), 0711), 0);
         make_folder(r + "/mine", 0700, NOBODY);
     },
     "{root}/mine/server", AS_NOBODY, true, FILE_OK, ""},
    {"run by another user: a sticky folder of that user that everyone can write is not",
     [](const std::string& r) {
         ASSERT_EQ(chmod(r.c_str(), 0711), 0);
         make_folder(r + "/sticky", 01777, NOBODY);
     },
     "{root}/sticky/server", AS_NOBODY, true, FILE_UNSAFE,
     "{root}/sticky, on the way to it: mode 1777 lets group or others change it (chmod go-w "
     "{root}/sticky fixes that)"},
    {"run by another user: a folder of a third user on the way is not",
     [](const std::string& r) {
         ASSERT_EQ(chmod(r.c_str(), 0711), 0);
         make_folder(r + "/theirs", 0711, THIRD_USER);
     },
     "{root}/theirs/server", AS_NOBODY, true, FILE_UNSAFE,
     "{root}/theirs, on the way to it: owned by user 1, neither root nor the user running this"},
};

void PrintTo(const WayCase& c, std::ostream* out)
{
    *out << c.what;
}

class FolderWay : public TempSite, public ::testing::WithParamInterface<WayCase> {};

TEST_P(FolderWay, IsTrustedOnlyWhenNoOneElseCanChangeIt)
{
    const WayCase& c = GetParam();
    if (c.needs_root && geteuid() != 0)
        GTEST_SKIP() << "makes files of another user with chown, and so must run as root";
    c.make(root);
    if (HasFatalFailure())
        return;
    std::string path = with_root(c.path, root);
    Found found = run_as(c.runner, [&] {
        FileReason reason;
        FileResult result = check_folder_way(path.c_str(), &reason);
        return Found{result, reason.text};
    });
    EXPECT_EQ(found.result, c.result) << found.text;
    if (c.result != FILE_OK) {
        EXPECT_NE(found.text.find(with_root(c.reason, root)), std::string::npos) << found.text;
    }
}

INSTANTIATE_TEST_SUITE_P(Trust, FolderWay, ::testing::ValuesIn(WAY_CASES),
                         case_name<WayCase>);

// A server or password folder that another user owns is refused with a text of its own,
// which says whose it is, not that others could read or change it.
TEST_F(TempSite, AFolderOfAnotherUserIsRefusedAsTheirs)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "makes a folder of another user with chown, and so must run as root";
    register_node();
    ASSERT_EQ(change(FIRST, SECOND), RC_OK) << detail.text;
    const struct {
        const std::string* folder;
        bool with_password_file;
        ReturnCode rc;
        const char* headline;
    } cases[] = {
        {&server_dir, false, RC_SERVER_DIR_NOT_OWNED,
         "VKR2039E The server folder is refused, as it belongs to another user: "},
        {&password_dir, true, RC_PASSWORD_DIR_NOT_OWNED,
         "VKR2056E The stored password is refused, as its folder belongs to another user: "},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(chown(c.folder->c_str(), NOBODY, static_cast<gid_t>(-1)), 0);
        detail = Detail{};
        ReturnCode rc = server_sign_on(&config, AsNode(NODE), c.with_password_file ? nullptr : SECOND,
                                       nullptr, &detail);
        EXPECT_EQ(rc, c.rc);
        EXPECT_EQ(text_of(rc), c.headline + *c.folder + ": owned by user " +
                                   std::to_string(NOBODY) + ", not by the user running this");
        ASSERT_EQ(chown(c.folder->c_str(), 0, static_cast<gid_t>(-1)), 0);
        EXPECT_EQ(server_sign_on(&config, AsNode(NODE), SECOND, nullptr, &detail), RC_OK);
    }
}

// An options file of some owner and mode, who reads it, and what the reading returns
// (with a part of its text, {options} put in).
struct OptionsCase {
    const char* what;
    std::function<void(TempSite*)> make;
    Runner runner;
    bool needs_root;
    ReturnCode rc;
    const char* text;
};

const OptionsCase OPTIONS_CASES[] = {
    {"the user's, 0600", [](TempSite*) {}, AS_US, false, RC_OK, ""},
    {"the user's, readable by all, 0644",
     [](TempSite* s) { ASSERT_EQ(chmod(s->options.c_str(), 0644), 0); }, AS_US, false, RC_OK,
     ""},
    {"writable by the group",
     [](TempSite* s) { ASSERT_EQ(chmod(s->options.c_str(), 0664), 0); }, AS_US, false,
     RC_OPTIONS_UNSAFE,
     "VKR2015E The client options file is refused, as others could change it: {options}: mode "
     "0664 lets group or others change it (chmod go-w {options} fixes that)"},
    {"writable by others", [](TempSite* s) { ASSERT_EQ(chmod(s->options.c_str(), 0602), 0); },
     AS_US, false, RC_OPTIONS_UNSAFE, "{options}: mode 0602"},
    {"a link to a file that the group can write",
     [](TempSite* s) {
         std::string real = s->root + "/real.sys";
         ASSERT_EQ(rename(s->options.c_str(), real.c_str()), 0);
         ASSERT_EQ(chmod(real.c_str(), 0620), 0);
         make_link(real, s->options);
     },
     AS_US, false, RC_OPTIONS_UNSAFE, "{options}: mode 0620"},
    {"larger than the read buffer, though every line of it is good",
     [](TempSite* s) {
         std::string comments;
         while (comments.size() <= OPTIONS_MAX_FILE_SIZE)
             comments += "* " + std::string(97, 'c') + "\n";
         s->write_options("NodeName ostrelda1\nPasswordAccess generate\n" + comments);
     },
     AS_US, false, RC_OPTIONS_INVALID,
     "VKR2012E The client options file is not valid: {options}: larger than 65536 bytes"},
    {"in a folder that the group can write",
     [](TempSite* s) {
         std::string shared = s->root + "/shared";
         make_folder(shared, 0770);
         std::string moved = shared + "/kpl.sys";
         ASSERT_EQ(rename(s->options.c_str(), moved.c_str()), 0);
         s->options = moved;
     },
     AS_US, false, RC_OPTIONS_UNSAFE,
     "{options}: {root}/shared, on the way to it: mode 0770 lets group or others change it "
     "(chmod go-w {root}/shared fixes that)"},
    {"owned by another user",
     [](TempSite* s) {
         ASSERT_EQ(chmod(s->options.c_str(), 0644), 0);
         ASSERT_EQ(chown(s->options.c_str(), NOBODY, static_cast<gid_t>(-1)), 0);
     },
     AS_US, true, RC_OPTIONS_UNSAFE,
     "{options}: owned by user 65534, neither root nor the user running this"},
    {"root's, read by another user",
     [](TempSite* s) {
         ASSERT_EQ(chmod(s->root.c_str(), 0711), 0);
         ASSERT_EQ(chmod(s->options.c_str(), 0644), 0);
         ASSERT_EQ(chown(s->options.c_str(), 0, static_cast<gid_t>(-1)), 0);
     },
     AS_NOBODY, true, RC_OK, ""},
    {"a third user's, read by another user",
     [](TempSite* s) {
         ASSERT_EQ(chmod(s->root.c_str(), 0711), 0);
         ASSERT_EQ(chmod(s->options.c_str(), 0644), 0);
         ASSERT_EQ(chown(s->options.c_str(), THIRD_USER, static_cast<gid_t>(-1)), 0);
     },
     AS_NOBODY, true, RC_OPTIONS_UNSAFE, "{options}: owned by user 1, neither root nor"},
};

void PrintTo(const OptionsCase& c, std::ostream* out)
{
    *out << c.what;
}

class OptionsFileOwner : public TempSite, public ::testing::WithParamInterface<OptionsCase> {};

TEST_P(OptionsFileOwner, IsReadOnlyWhenNoOneElseCanChangeIt)
{
    const OptionsCase& c = GetParam();
    if (c.needs_root && geteuid() != 0)
        GTEST_SKIP() << "makes files of another user with chown, and so must run as root";
    c.make(this);
    if (HasFatalFailure())
        return;
    Found found = run_as(c.runner, [&] {
        OptionsFile read;
        Detail why;
        ReturnCode rc = read_options_file(options.c_str(), &read, &why);
        char text[VKR_TEXT_SIZE];
        return Found{rc, return_code_text(rc, why.text, text)};
    });
    EXPECT_EQ(found.result, c.rc) << found.text;
    std::string expected = c.text;
    for (size_t at = expected.find("{options}"); at != std::string::npos;
         at = expected.find("{options}"))
        expected.replace(at, 9, options);
    expected = with_root(expected, root);
    EXPECT_NE(found.text.find(expected), std::string::npos) << found.text;
}

INSTANTIATE_TEST_SUITE_P(Trust, OptionsFileOwner, ::testing::ValuesIn(OPTIONS_CASES),
                         case_name<OptionsCase>);

} // namespace
