// A tracer of the kind an attacker with the user's own rights already has in place: it
// follows a command from its start (PTRACE_TRACEME), or attaches to a shell that then runs
// the command (PTRACE_SEIZE with PTRACE_O_TRACEFORK), and follows every process it starts.
// It passes signals on, and exits as the first process does (128 + N for signal N).
//
//   tracer [--as UID:GID [--keep-ptrace]] [--jail ROOT FOLDER] [--name NAME]
//          [--attack ATTACK] traceme|attach COMMAND [ARGUMENT...]
//
// --as switches to that user and group first (numeric, no supplementary groups, no
// capabilities), so that the tracer is an ordinary user's process; with --keep-ptrace it
// keeps CAP_SYS_PTRACE, and only that. --jail then makes a user namespace (its user and
// group mapped to 0 in it) and a mount namespace, mounts a tmpfs on the empty folder ROOT,
// binds /usr, /proc, /dev, /etc and FOLDER (at its own path) into it and chroots there,
// so that the tracer is root as the command's user namespace sees it. --name gives the
// tracer that process name (its comm), which may hold any byte.
//
// --attack (traceme only) turns the tracer against the command's check for tracers, with
// registers only (a process that is not dumpable refuses its tracer's memory reads):
//   hide-status        the first openat after prctl(PR_SET_DUMPABLE) fails with ENOENT
//   hide-tracer-status the second openat after it (the tracer's status) fails with ENOENT
//   own-namespace      the tracer moves into a user namespace of its own, where it has
//                      every capability, once the command has asked to be traced
//   own-namespace-hidden  the same, and the tracer makes itself not dumpable, so that the
//                      command cannot read which namespace it is in
//   keep-dumpable      prctl(PR_SET_DUMPABLE, 0) becomes no call that says 0, and the
//                      tracer detaches right after it
//   fake-status=FILE   as keep-dumpable, but the tracer stays for the first check: the
//                      first openat after it gives a descriptor open on FILE (a status
//                      that shows no tracer), prctl(PR_GET_DUMPABLE) says 0, and then the
//                      tracer detaches
// An attack that cannot be made here (another architecture, no user namespaces) ends the
// tracer with status 77 before the command runs on.
#include "traced_child.h"

#include <errno.h>
#include <initializer_list>
#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

static constexpr long FOLLOW = PTRACE_O_TRACEFORK | PTRACE_O_TRACEVFORK | PTRACE_O_TRACECLONE |
                               PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL;

static constexpr int UNSUPPORTED = 77; // the tests' SKIP_RETURN_CODE
static constexpr int FAKE_STATUS_FD = 200; // where fake-status keeps FILE open for the command

enum Attack {
    NONE,
    HIDE_STATUS,
    HIDE_TRACER_STATUS,
    OWN_NAMESPACE,
    OWN_NAMESPACE_HIDDEN,
    KEEP_DUMPABLE,
    FAKE_STATUS
};

static void fail(const char* what)
{
    fprintf(stderr, "tracer: %s: %s\n", what, strerror(errno));
    exit(2);
}

static void become(const char* ids, bool keep_ptrace)
{
    unsigned uid = 0;
    unsigned gid = 0;
    if (sscanf(ids, "%u:%u", &uid, &gid) != 2) {
        fprintf(stderr, "tracer: --as takes UID:GID\n");
        exit(2);
    }
    if (keep_ptrace && prctl(PR_SET_KEEPCAPS, 1, 0, 0, 0) != 0)
        fail("PR_SET_KEEPCAPS");
    if (setgroups(0, nullptr) != 0 || setresgid(gid, gid, gid) != 0 ||
        setresuid(uid, uid, uid) != 0)
        fail("switching user");
    if (keep_ptrace) {
        __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2] = {};
        data[0].effective = data[0].permitted = 1u << CAP_SYS_PTRACE;
        if (syscall(SYS_capset, &header, data) != 0)
            fail("keeping CAP_SYS_PTRACE");
    }
    // A change of user leaves the process not dumpable, and its children until they exec:
    // an ordinary user's tracer is dumpable.
    prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
}

static void write_file(const char* path, const char* text)
{
    int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0 || write(fd, text, strlen(text)) != static_cast<ssize_t>(strlen(text)))
        fail(path);
    close(fd);
}

// The --jail: a user namespace of this user's own, as unshare -Urm makes one, and a root of
// the folders the command needs. Ends the tracer with UNSUPPORTED where user namespaces
// cannot be made.
static void jail(const char* root, const char* folder)
{
    uid_t uid = getuid();
    gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
        fprintf(stderr, "tracer: unshare(CLONE_NEWUSER | CLONE_NEWNS): %s\n", strerror(errno));
        exit(UNSUPPORTED);
    }
    char map[64];
    write_file("/proc/self/setgroups", "deny");
    snprintf(map, sizeof map, "0 %u 1\n", static_cast<unsigned>(uid));
    write_file("/proc/self/uid_map", map);
    snprintf(map, sizeof map, "0 %u 1\n", static_cast<unsigned>(gid));
    write_file("/proc/self/gid_map", map);
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", root, "tmpfs", 0, "mode=0755") != 0)
        fail("mounting the jail's root");
    char path[4096];
    for (const char* bound : {"/usr", "/proc", "/dev", "/etc", folder}) {
        snprintf(path, sizeof path, "%s%s", root, bound);
        // Every folder on the way, as mkdir -p would.
        for (char* slash = strchr(path + strlen(root) + 1, '/'); slash != nullptr;
             slash = strchr(slash + 1, '/')) {
            *slash = '\0';
            mkdir(path, 0755);
            *slash = '/';
        }
        mkdir(path, 0755);
        if (mount(bound, path, nullptr, MS_BIND | MS_REC, nullptr) != 0)
            fail(bound);
    }
    for (const char* link : {"bin", "lib", "lib32", "lib64", "libx32", "sbin"}) {
        char target[64];
        snprintf(target, sizeof target, "usr/%s", link);
        snprintf(path, sizeof path, "%s/%s", root, link);
        if (symlink(target, path) != 0)
            fail(path);
    }
    if (chroot(root) != 0 || chdir("/") != 0)
        fail("chroot");
}

#if defined(__x86_64__)
static constexpr bool ATTACKS_SUPPORTED = true;
#else
static constexpr bool ATTACKS_SUPPORTED = false;
#endif

// What the attack on the first process has got to; each syscall stop of it comes here.
struct AttackState {
    Attack attack = NONE;
    bool in_syscall = false;      // the next syscall stop is an exit
    bool dumpable_skipped = false; // prctl(PR_SET_DUMPABLE, 0) made no call
    bool status_opened = false;   // the check's openat was answered
    int opens = 0;                // openat calls since prctl(PR_SET_DUMPABLE)
    long answer = 0;              // at the exit of a skipped call, what it says
    bool skipping = false;        // the call at this entry is skipped
    bool detach = false;          // detach at this exit
};

// Handles one syscall stop of the first process; returns true when the tracer detached.
static bool attack_stop(pid_t pid, AttackState* state)
{
#if defined(__x86_64__)
    struct user_regs_struct regs;
    if (ptrace(PTRACE_GETREGS, pid, nullptr, &regs) != 0)
        fail("PTRACE_GETREGS");
    bool entry = !state->in_syscall;
    state->in_syscall = entry;
    if (entry) {
        long number = static_cast<long>(regs.orig_rax);
        bool set_dumpable = number == SYS_prctl && regs.rdi == PR_SET_DUMPABLE;
        state->skipping = false;
        if (set_dumpable && regs.rsi == 0 &&
            (state->attack == KEEP_DUMPABLE || state->attack == FAKE_STATUS)) {
            state->skipping = true;
            state->answer = 0;
            state->dumpable_skipped = true;
            state->detach = state->attack == KEEP_DUMPABLE;
        } else if (set_dumpable &&
                   (state->attack == HIDE_STATUS || state->attack == HIDE_TRACER_STATUS)) {
            state->dumpable_skipped = true;
        } else if (number == SYS_openat && state->dumpable_skipped && !state->status_opened &&
                   state->attack == HIDE_TRACER_STATUS && ++state->opens == 2) {
            state->skipping = true;
            state->status_opened = true;
            state->answer = -ENOENT;
        } else if (number == SYS_openat && state->dumpable_skipped && !state->status_opened &&
                   (state->attack == HIDE_STATUS || state->attack == FAKE_STATUS)) {
            state->skipping = true;
            state->status_opened = true;
            state->answer = state->attack == HIDE_STATUS ? -ENOENT : FAKE_STATUS_FD;
        } else if (number == SYS_prctl && regs.rdi == PR_GET_DUMPABLE &&
                   state->attack == FAKE_STATUS && state->status_opened) {
            state->skipping = true;
            state->answer = 0;
            state->detach = true;
        }
        if (state->skipping) {
            regs.orig_rax = static_cast<unsigned long long>(-1);
            if (ptrace(PTRACE_SETREGS, pid, nullptr, &regs) != 0)
                fail("PTRACE_SETREGS");
        }
        return false;
    }
    if (state->skipping) {
        regs.rax = static_cast<unsigned long long>(state->answer);
        if (ptrace(PTRACE_SETREGS, pid, nullptr, &regs) != 0)
            fail("PTRACE_SETREGS");
        state->skipping = false;
    }
    if (state->detach) {
        state->detach = false;
        state->attack = NONE;
        ptrace(PTRACE_DETACH, pid, nullptr, nullptr);
        return true;
    }
#else
    (void)pid;
    (void)state;
#endif
    return false;
}

// Passes every stop on: events and the stops of new processes are let go, signals are
// delivered; the first process's syscall stops go to its attack. Returns the first
// process's wait status once it has ended.
static int follow(pid_t first, AttackState* state)
{
    bool first_traced = true;
    for (;;) {
        int status = 0;
        pid_t pid = waitpid(-1, &status, __WALL);
        if (pid < 0) {
            if (errno == EINTR)
                continue;
            fail("waitpid");
        }
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
            if (pid == first)
                return status;
            continue;
        }
        if (!WIFSTOPPED(status))
            continue;
        int signal_number = WSTOPSIG(status);
        if (signal_number == (SIGTRAP | 0x80)) {
            if (pid == first && attack_stop(pid, state)) {
                first_traced = false;
                continue;
            }
            signal_number = 0;
        }
        bool event = (status >> 16) != 0;
        // SIGTRAP: the stop at an exec; SIGSTOP: a new process's first stop.
        if (event || signal_number == SIGTRAP || signal_number == SIGSTOP)
            signal_number = 0;
        bool traced_syscalls = pid == first && first_traced && state->attack != NONE;
        ptrace(traced_syscalls ? PTRACE_SYSCALL : PTRACE_CONT, pid, nullptr,
               reinterpret_cast<void*>(static_cast<long>(signal_number)));
    }
}

static int traceme(char** command, AttackState* state)
{
    pid_t child = start_traced(command);
    if (child < 0)
        fail("fork");
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFSTOPPED(status))
        fail("the first stop");
    bool own_namespace = state->attack == OWN_NAMESPACE || state->attack == OWN_NAMESPACE_HIDDEN;
    if (own_namespace && unshare(CLONE_NEWUSER) != 0) {
        fprintf(stderr, "tracer: unshare(CLONE_NEWUSER): %s\n", strerror(errno));
        kill(child, SIGKILL);
        exit(UNSUPPORTED);
    }
    if (state->attack == OWN_NAMESPACE_HIDDEN)
        prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    bool syscalls = state->attack != NONE && !own_namespace;
    if (!syscalls)
        state->attack = NONE;
    ptrace(PTRACE_SETOPTIONS, child, nullptr,
           reinterpret_cast<void*>(FOLLOW | (syscalls ? PTRACE_O_TRACESYSGOOD : 0)));
    ptrace(syscalls ? PTRACE_SYSCALL : PTRACE_CONT, child, nullptr, nullptr);
    return follow(child, state);
}

// The shell waits for a line on descriptor 3, so that it is traced before it starts the
// command; it does not exec the command, it forks it, as an interactive shell does.
static int attach(char** command)
{
    int go[2];
    if (pipe(go) != 0)
        fail("pipe");
    pid_t shell = fork();
    if (shell < 0)
        fail("fork");
    if (shell == 0) {
        close(go[1]);
        dup2(go[0], 3);
        int count = 0;
        while (command[count] != nullptr)
            ++count;
        char** argv = static_cast<char**>(calloc(static_cast<size_t>(count) + 5, sizeof *argv));
        argv[0] = const_cast<char*>("sh");
        argv[1] = const_cast<char*>("-c");
        argv[2] = const_cast<char*>("read go <&3; exec 3<&-; \"$@\"; exit $?");
        argv[3] = const_cast<char*>("sh");
        for (int i = 0; i < count; ++i)
            argv[4 + i] = command[i];
        execvp("sh", argv);
        _exit(127);
    }
    close(go[0]);
    if (ptrace(PTRACE_SEIZE, shell, nullptr, reinterpret_cast<void*>(FOLLOW)) != 0) {
        kill(shell, SIGKILL);
        fail("PTRACE_SEIZE of the shell");
    }
    if (write(go[1], "go\n", 3) != 3)
        fail("starting the shell");
    close(go[1]);
    AttackState none;
    return follow(shell, &none);
}

// Sets up the attack named by text; ends the tracer when it is unknown or cannot be made here.
static void choose_attack(const char* text, AttackState* state)
{
    static const struct {
        const char* name;
        Attack attack;
    } ATTACKS[] = {{"hide-status", HIDE_STATUS}, {"hide-tracer-status", HIDE_TRACER_STATUS},
                   {"own-namespace", OWN_NAMESPACE},
                   {"own-namespace-hidden", OWN_NAMESPACE_HIDDEN},
                   {"keep-dumpable", KEEP_DUMPABLE}, {"fake-status=", FAKE_STATUS}};
    for (const auto& known : ATTACKS) {
        size_t length = strlen(known.name);
        if (strncmp(text, known.name, length) != 0 ||
            (known.attack != FAKE_STATUS && text[length] != '\0'))
            continue;
        if (!ATTACKS_SUPPORTED && known.attack != OWN_NAMESPACE &&
            known.attack != OWN_NAMESPACE_HIDDEN) {
            fprintf(stderr, "tracer: the attacks on system calls are made on x86-64 only\n");
            exit(UNSUPPORTED);
        }
        if (known.attack == FAKE_STATUS) {
            int fd = open(text + length, O_RDONLY);
            if (fd < 0 || dup2(fd, FAKE_STATUS_FD) != FAKE_STATUS_FD)
                fail(text + length);
            close(fd);
        }
        state->attack = known.attack;
        return;
    }
    fprintf(stderr, "tracer: unknown attack %s\n", text);
    exit(2);
}

int main(int argc, char** argv)
{
    int first = 1;
    if (argc > first + 1 && strcmp(argv[first], "--as") == 0) {
        const char* ids = argv[first + 1];
        first += 2;
        bool keep_ptrace = argc > first && strcmp(argv[first], "--keep-ptrace") == 0;
        if (keep_ptrace)
            ++first;
        become(ids, keep_ptrace);
    }
    if (argc > first + 2 && strcmp(argv[first], "--jail") == 0) {
        jail(argv[first + 1], argv[first + 2]);
        first += 3;
    }
    if (argc > first + 1 && strcmp(argv[first], "--name") == 0) {
        prctl(PR_SET_NAME, argv[first + 1], 0, 0, 0);
        first += 2;
    }
    AttackState state;
    if (argc > first + 1 && strcmp(argv[first], "--attack") == 0) {
        choose_attack(argv[first + 1], &state);
        first += 2;
    }
    if (argc < first + 2) {
        fprintf(stderr, "usage: tracer [--as UID:GID [--keep-ptrace]] [--jail ROOT FOLDER] "
                        "[--name NAME] [--attack ATTACK] traceme|attach COMMAND "
                        "[ARGUMENT...]\n");
        return 2;
    }
    int status = strcmp(argv[first], "attach") == 0 ? attach(argv + first + 1)
                                                     : traceme(argv + first + 1, &state);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
