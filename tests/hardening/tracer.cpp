// A tracer of the kind an attacker with the user's own rights already has in place: it
// follows a command from its start (PTRACE_TRACEME), or attaches to a shell that then runs
// the command (PTRACE_SEIZE with PTRACE_O_TRACEFORK), and follows every process it starts.
// It only passes signals on, and exits as the first process does (128 + N for signal N).
//
//   tracer [--as UID:GID] [--name NAME] traceme|attach COMMAND [ARGUMENT...]
//
// --as switches to that user and group first (numeric, no supplementary groups, no
// capabilities), so that the tracer is an ordinary user's process; --name gives the tracer
// that process name (its comm), which may hold any byte.
#include <errno.h>
#include <grp.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

static constexpr long FOLLOW = PTRACE_O_TRACEFORK | PTRACE_O_TRACEVFORK | PTRACE_O_TRACECLONE |
                               PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL;

static void fail(const char* what)
{
    fprintf(stderr, "tracer: %s: %s\n", what, strerror(errno));
    exit(2);
}

static void become(const char* ids)
{
    unsigned uid = 0;
    unsigned gid = 0;
    if (sscanf(ids, "%u:%u", &uid, &gid) != 2) {
        fprintf(stderr, "tracer: --as takes UID:GID\n");
        exit(2);
    }
    if (setgroups(0, nullptr) != 0 || setresgid(gid, gid, gid) != 0 ||
        setresuid(uid, uid, uid) != 0)
        fail("switching user");
    // A change of user leaves the process not dumpable, and its children until they exec:
    // an ordinary user's tracer is dumpable.
    prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
}

// Passes every stop on: events and the stops of new processes are let go, signals are
// delivered. Returns the first process's wait status once it has ended.
static int follow(pid_t first)
{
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
        bool event = (status >> 16) != 0;
        // SIGTRAP: the stop at an exec; SIGSTOP: a new process's first stop.
        if (event || signal_number == SIGTRAP || signal_number == SIGSTOP)
            signal_number = 0;
        ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(signal_number)));
    }
}

static int traceme(char** command)
{
    pid_t child = fork();
    if (child < 0)
        fail("fork");
    if (child == 0) {
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        execvp(command[0], command);
        _exit(127);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFSTOPPED(status))
        fail("the first stop");
    ptrace(PTRACE_SETOPTIONS, child, nullptr, reinterpret_cast<void*>(FOLLOW));
    ptrace(PTRACE_CONT, child, nullptr, nullptr);
    return follow(child);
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
    return follow(shell);
}

int main(int argc, char** argv)
{
    int first = 1;
    if (argc > first + 1 && strcmp(argv[first], "--as") == 0) {
        become(argv[first + 1]);
        first += 2;
    }
    if (argc > first + 1 && strcmp(argv[first], "--name") == 0) {
        prctl(PR_SET_NAME, argv[first + 1], 0, 0, 0);
        first += 2;
    }
    if (argc < first + 2) {
        fprintf(stderr, "usage: tracer [--as UID:GID] [--name NAME] traceme|attach COMMAND "
                        "[ARGUMENT...]\n");
        return 2;
    }
    int status = strcmp(argv[first], "attach") == 0 ? attach(argv + first + 1)
                                                     : traceme(argv + first + 1);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
