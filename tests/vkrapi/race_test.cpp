// Another user racing the stand-in for the folders it makes. In a folder that everyone can
// write and no one can take from another (mode 1777, owned by root, as /tmp), a victim
// registers a node, signs on and changes its password, thousands of times, each time with
// a server folder and a password folder whose parents do not exist yet; an attacker, in a
// tight loop, makes those parents itself (mode 0777) and swaps links to a folder of its
// own in and out of their place. The victim's files must never be made outside folders of
// its own, and every try that the attacker spoils must fail with the folder's code and a
// text naming the folder at fault. Both users are numeric uids taken in forked children,
// so the test runs as root only.
#include "temp_site.h"

#include "files/file.h"

#include <grp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>

#include <atomic>

namespace {

constexpr uid_t VICTIM = 64101;   // neither of them has a name on the machine
constexpr uid_t ATTACKER = 64102;
constexpr int MAX_TRIES = 4000;
constexpr double MAX_SECONDS = 20.0;

// One try of the victim: what each call returned, and the text of the first failure.
struct Try {
    ReturnCode registered;
    ReturnCode signed_on;
    ReturnCode changed;
    char text[VKR_TEXT_SIZE];
};

// What the two children share.
struct Shared {
    std::atomic<int> current; // the try the victim is at
    std::atomic<bool> stop;   // set by the victim when it is done
    int tries;                // how many the victim made
    Try results[MAX_TRIES];
};

double now()
{
    timespec at;
    clock_gettime(CLOCK_MONOTONIC, &at);
    return static_cast<double>(at.tv_sec) + static_cast<double>(at.tv_nsec) / 1e9;
}

void become(uid_t uid)
{
    if (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0)
        _exit(2);
}

std::string server_parent(const std::string& base, int i)
{
    return base + "/s" + std::to_string(i);
}

std::string password_parent(const std::string& base, int i)
{
    return base + "/p" + std::to_string(i);
}

// The attacker: for the try the victim is at, makes the missing parents itself, open to
// all, and swaps them for links to its own folder and back, until the victim is done. It
// starts on each try after a wait of its own, so that it comes in at every point of the
// victim's try: before its walk, while it makes the folders, and after.
void attack(Shared* shared, const std::string& base, const std::string& sink)
{
    become(ATTACKER);
    umask(0);
    int seen = -1;
    unsigned random = 12345;
    while (!shared->stop.load()) {
        int i = shared->current.load();
        if (i != seen) {
            seen = i;
            random = random * 1103515245u + 12345u;
            // Up to 3 ms: the victim derives a key (1000 iterations) before its walk.
            double until = now() + static_cast<double>((random >> 8) % 3000) / 1e6;
            while (now() < until && !shared->stop.load()) {
            }
        }
        for (const std::string& parent : {server_parent(base, i), password_parent(base, i)}) {
            if (mkdir(parent.c_str(), 0777) == 0) {
                // In the folder it made, a link where the victim's folder will be; the
                // victim may have been first, so a link that fails is part of the race.
                (void)!symlink(sink.c_str(), (parent + "/server").c_str());
                (void)!symlink(sink.c_str(), (parent + "/password").c_str());
            }
            std::string moved = parent + ".old";
            if (rename(parent.c_str(), moved.c_str()) == 0 &&
                symlink(sink.c_str(), parent.c_str()) == 0) {
                unlink(parent.c_str());
                rename(moved.c_str(), parent.c_str());
            }
        }
    }
    _exit(0);
}

// The victim: registers, signs on and changes the password, each try in folders of its own.
void defend(Shared* shared, const std::string& base)
{
    become(VICTIM);
    umask(022);
    double start = now();
    int i = 0;
    for (; i < MAX_TRIES && now() - start < MAX_SECONDS; ++i) {
        shared->current.store(i);
        std::string server_dir = server_parent(base, i) + "/server";
        std::string password_dir = password_parent(base, i) + "/password";
        ServerConfig config = {server_dir.c_str(), password_dir.c_str(), true};
        Try* result = &shared->results[i];
        Detail detail;
        result->registered = server_register(&config, AsNode(NODE), FIRST, MIN_ITERATIONS, 8, &detail);
        result->signed_on = result->changed = RC_NULL_ARGUMENT; // not made
        if (result->registered == RC_OK) {
            result->signed_on = server_sign_on(&config, AsNode(NODE), FIRST, nullptr, &detail);
            if (result->signed_on == RC_OK)
                result->changed =
                    server_change_password(&config, AsNode(NODE), FIRST, SECOND, nullptr, &detail);
        }
        snprintf(result->text, sizeof result->text, "%s", detail.text);
    }
    shared->tries = i;
    shared->stop.store(true);
    _exit(0);
}

// Every path under path (not following links) whose owner is uid.
void owned_by(const std::string& path, uid_t uid, std::vector<std::string>* found)
{
    struct stat status;
    if (lstat(path.c_str(), &status) != 0)
        return;
    if (status.st_uid == uid)
        found->push_back(path);
    if (!S_ISDIR(status.st_mode))
        return;
    DIR* listing = opendir(path.c_str());
    if (listing == nullptr)
        return;
    while (dirent* entry = readdir(listing))
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
            owned_by(path + "/" + entry->d_name, uid, found);
    closedir(listing);
}

bool is_folder_code(ReturnCode rc)
{
    return rc == RC_SERVER_DIR_UNSAFE || rc == RC_SERVER_DIR_NOT_OWNED ||
           rc == RC_PASSWORD_FILE_UNSAFE || rc == RC_PASSWORD_DIR_NOT_OWNED;
}

TEST(Race, AnotherUserCannotSwapAFolderBetweenItsCheckAndItsUse)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs two other users, taken as numeric uids by root";
    char pattern[] = "/tmp/vkrapi-race-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string top = pattern;
    const std::string base = top + "/shared";
    const std::string sink = top + "/attacker";
    ASSERT_EQ(mkdir(base.c_str(), 0700), 0);
    ASSERT_EQ(chmod(base.c_str(), 01777), 0);
    ASSERT_EQ(mkdir(sink.c_str(), 0700), 0);
    ASSERT_EQ(chmod(sink.c_str(), 0777), 0);
    ASSERT_EQ(chown(sink.c_str(), ATTACKER, ATTACKER), 0);
    ASSERT_EQ(chmod(top.c_str(), 0755), 0);

    void* memory = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    Shared* shared = new (memory) Shared();
    pid_t attacker = fork();
    if (attacker == 0)
        attack(shared, base, sink);
    pid_t victim = fork();
    if (victim == 0)
        defend(shared, base);
    int status = 0;
    ASSERT_EQ(waitpid(victim, &status, 0), victim);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the victim's run";
    shared->stop.store(true);
    ASSERT_EQ(waitpid(attacker, &status, 0), attacker);

    // No file or folder of the victim anywhere the attacker can reach: in its folder, or
    // in a folder on the way that it made.
    std::vector<std::string> misplaced;
    owned_by(sink, VICTIM, &misplaced);
    int spoiled = 0;
    int done = 0;
    for (int i = 0; i < shared->tries; ++i) {
        for (const std::string& parent : {server_parent(base, i), password_parent(base, i)}) {
            struct stat parent_status;
            if (lstat(parent.c_str(), &parent_status) == 0 && parent_status.st_uid == ATTACKER) {
                std::vector<std::string> inside;
                owned_by(parent, VICTIM, &inside);
                misplaced.insert(misplaced.end(), inside.begin(), inside.end());
            }
        }
        const Try& t = shared->results[i];
        ReturnCode failed = t.registered != RC_OK ? t.registered
                            : t.signed_on != RC_OK ? t.signed_on
                                                   : t.changed;
        if (failed == RC_OK) {
            ++done;
            continue;
        }
        ++spoiled;
        // The folder's code, and a text that names the folder at fault.
        std::string text = t.text;
        EXPECT_TRUE(is_folder_code(failed)) << "try " << i << ": " << t.registered << " " << t.signed_on << " " << t.changed << " " << text;
        bool names_it = text.find(server_parent(base, i)) != std::string::npos ||
                        text.find(password_parent(base, i)) != std::string::npos;
        EXPECT_TRUE(names_it) << "try " << i << ": " << text;
        if (HasFailure()) {
            printf("stopped at try %d\n", i);
            break;
        }
    }
    EXPECT_EQ(misplaced, std::vector<std::string>{});
    EXPECT_GT(spoiled, 0) << "the attacker never got in first: the race was not run";
    printf("%d tries in all: %d done, %d refused\n", shared->tries, done, spoiled);
    shared->~Shared();
    munmap(memory, sizeof(Shared));
    remove_tree(top);
}

} // namespace
