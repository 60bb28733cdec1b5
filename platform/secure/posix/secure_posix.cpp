#include "printable.h"
#include "secure/hardening.h"
#include "secure/output_check.h"
#include "secure/secret.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

void secure_wipe(void* memory, size_t size)
{
    explicit_bzero(memory, size);
}

void secure_forbid_core_dumps()
{
    struct rlimit none = {0, 0};
    setrlimit(RLIMIT_CORE, &none);
}

// A process that is not dumpable has its /proc files owned by root, and ptrace and
// process_vm_readv refuse every process of the same user that lacks CAP_SYS_PTRACE.
void secure_make_unreadable()
{
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

constexpr int CAPABILITY_SYS_PTRACE = 19; // CAP_SYS_PTRACE, its bit in the CapEff mask
constexpr size_t STATUS_SIZE = 4096;       // room for a /proc status file
constexpr size_t NAMESPACE_LINK_SIZE = 64; // room for the target of a /proc/PID/ns link
// The targets of the ns/user and ns/pid links of a process in the initial namespaces: the
// kernel gives those namespaces fixed inode numbers.
constexpr char INITIAL_USER_NAMESPACE[] = "user:[4026531837]";
constexpr char INITIAL_PID_NAMESPACE[] = "pid:[4026531836]";

// Reads the file at path into text (size bytes, ended by a NUL); returns false when it
// cannot be opened or read, or is empty.
static bool read_small_file(const char* path, char* text, size_t size)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    size_t length = 0;
    bool failed = false;
    while (length + 1 < size) {
        ssize_t count = read(fd, text + length, size - 1 - length);
        if (count < 0 && errno == EINTR)
            continue;
        failed = count < 0;
        if (count <= 0)
            break;
        length += static_cast<size_t>(count);
    }
    close(fd);
    text[length] = '\0';
    return !failed && length > 0;
}

// Returns the text after "NAME:" at the start of a line of a /proc status file (its
// value, after a tab), or nullptr.
static const char* status_field(const char* status, const char* name)
{
    size_t name_length = strlen(name);
    for (const char* line = status; line != nullptr && *line != '\0';) {
        if (strncmp(line, name, name_length) == 0 && line[name_length] == ':')
            return line + name_length + 1;
        line = strchr(line, '\n');
        if (line != nullptr)
            ++line;
    }
    return nullptr;
}

// Reads the number (in base) at *text, after blanks, into *value and moves *text past it;
// returns false when there is none or it does not end at a blank or the line's end.
static bool take_number(const char** text, int base, unsigned long long* value)
{
    const char* start = *text;
    while (*start == ' ' || *start == '\t')
        ++start;
    char* end = nullptr;
    errno = 0;
    *value = strtoull(start, &end, base);
    if (end == start || errno != 0 || (*end != ' ' && *end != '\t' && *end != '\n' && *end != '\0'))
        return false;
    *text = end;
    return true;
}

// Whether the uid_map of the process pid reads as this process's own. Anyone may read it,
// and it reads in this namespace's parent's terms only for this namespace, in this
// namespace's own terms for another; a namespace that an ordinary user makes maps that
// user alone, so its map never reads as this one's. A map too large to compare is no match.
static bool same_uid_map(long pid)
{
    char own[STATUS_SIZE];
    char theirs[STATUS_SIZE];
    char path[64];
    snprintf(path, sizeof path, "/proc/%ld/uid_map", pid);
    return read_small_file("/proc/self/uid_map", own, sizeof own) &&
           read_small_file(path, theirs, sizeof theirs) && strlen(own) + 1 < sizeof own &&
           strcmp(own, theirs) == 0;
}

// Whether the process pid is in this process's user namespace. Its ns link tells exactly,
// but only to a process that may read that process: one that holds capabilities this one
// lacks, CAP_SYS_PTRACE among them, refuses, and its uid_map tells instead.
static bool in_own_user_namespace(long pid)
{
    char own[NAMESPACE_LINK_SIZE];
    char theirs[NAMESPACE_LINK_SIZE];
    char path[64];
    snprintf(path, sizeof path, "/proc/%ld/ns/user", pid);
    ssize_t own_length = readlink("/proc/self/ns/user", own, sizeof own);
    ssize_t their_length = readlink(path, theirs, sizeof theirs);
    if (their_length < 0 && (errno == EPERM || errno == EACCES))
        return same_uid_map(pid);
    return own_length > 0 && static_cast<size_t>(own_length) < sizeof own &&
           own_length == their_length && memcmp(own, theirs, static_cast<size_t>(own_length)) == 0;
}

// Whether the namespace link at link (one of this process's own) names the namespace
// expected (its link target); a link that cannot be read names none.
static bool own_namespace_is(const char* link, const char* expected)
{
    char own[NAMESPACE_LINK_SIZE];
    ssize_t length = readlink(link, own, sizeof own);
    return length == static_cast<ssize_t>(strlen(expected)) &&
           memcmp(own, expected, static_cast<size_t>(length)) == 0;
}

// Whether this process is in the initial user namespace. In any other, a tracer's Uid line
// and capabilities are shown in that namespace's terms, and an ordinary user who made the
// namespace (and started the program in it) is root there, with every capability.
static bool in_initial_user_namespace()
{
    return own_namespace_is("/proc/self/ns/user", INITIAL_USER_NAMESPACE);
}

// Whether this process is in the initial PID namespace. In any other, a tracer outside it
// shows as no tracer at all (TracerPid 0).
static bool in_initial_pid_namespace()
{
    return own_namespace_is("/proc/self/ns/pid", INITIAL_PID_NAMESPACE);
}

// Whether the process pid, whose status is given, may read this one without tracing it;
// this process is in the initial user namespace. Its Uid line is shown in that namespace's
// terms, where only a privileged process can have the effective user 0. Its CapEff holds
// over its own user namespace only: a process that made a namespace of its own has every
// capability there, over nothing of this one, so the capability counts only inside this
// process's namespace.
static bool reads_anyway(long pid, const char* status)
{
    const char* uid = status_field(status, "Uid");
    unsigned long long real = 0;
    unsigned long long effective = 0;
    if (uid != nullptr && take_number(&uid, 10, &real) && take_number(&uid, 10, &effective) &&
        effective == 0)
        return true;
    const char* capabilities = status_field(status, "CapEff");
    unsigned long long mask = 0;
    if (capabilities == nullptr || !take_number(&capabilities, 16, &mask))
        return false;
    return (mask >> CAPABILITY_SYS_PTRACE & 1) != 0 && in_own_user_namespace(pid);
}

// Describes the tracer pid in text: its number, and its name with nothing but printable
// ASCII (it chose the name itself, and a byte such as 0x9B starts a control sequence on
// some terminals).
static void describe_tracer(long pid, char* text, size_t size)
{
    char path[64];
    char name[32] = "";
    snprintf(path, sizeof path, "/proc/%ld/comm", pid);
    if (read_small_file(path, name, sizeof name)) {
        name[strcspn(name, "\n")] = '\0';
        for (char* c = name; *c != '\0'; ++c) {
            unsigned char byte = static_cast<unsigned char>(*c);
            if (!printable_ascii(byte))
                *c = '?';
        }
    }
    if (name[0] != '\0')
        snprintf(text, size, "process %ld (%s)", pid, name);
    else
        snprintf(text, size, "process %ld", pid);
}

// The status file of a process stays readable to itself once it is not dumpable; one that
// cannot be read or understood, as when a tracer makes its open fail, is a refusal, never
// "no tracer". A tracer's status is readable unless /proc hides other processes: one that
// cannot be looked at counts as one that cannot read the process. A process outside the
// initial user namespace cannot tell a privileged tracer from one that is root only in a
// namespace an ordinary user made, and refuses every tracer; one that is in a PID namespace
// of its own as well cannot see a tracer outside it (whoever made the user namespace can be
// one), and refuses to run. The dumpable flag is asked, not assumed: a tracer may have
// turned the call that clears it into no call.
SecureTrust secure_check_trust(char* text, size_t size)
{
    char status[STATUS_SIZE];
    if (!read_small_file("/proc/self/status", status, sizeof status))
        return SECURE_STATUS_UNKNOWN;
    const char* field = status_field(status, "TracerPid");
    unsigned long long tracer = 0;
    if (field == nullptr || !take_number(&field, 10, &tracer) || tracer > INT_MAX)
        return SECURE_STATUS_UNKNOWN;
    bool initial_user_namespace = in_initial_user_namespace();
    if (tracer == 0 && !initial_user_namespace && !in_initial_pid_namespace())
        return SECURE_TRACER_UNSEEN;
    if (tracer != 0) {
        long pid = static_cast<long>(tracer);
        if (!initial_user_namespace) {
            describe_tracer(pid, text, size);
            return SECURE_TRACED_IN_NAMESPACE;
        }
        char path[64];
        snprintf(path, sizeof path, "/proc/%ld/status", pid);
        if (!read_small_file(path, status, sizeof status) || !reads_anyway(pid, status)) {
            describe_tracer(pid, text, size);
            return SECURE_TRACED;
        }
    }
    if (prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) != 0)
        return SECURE_READABLE;
    return SECURE_TRUSTED;
}

// Through syscall(): the sanitizers' runtimes replace mlock with a call that does nothing,
// and the sanitized build is to lock what the shipped one locks.
void secure_lock_memory(const void* memory, size_t size)
{
    syscall(SYS_mlock, memory, size);
}

// An unbuffered stream (standard output on a terminal) loses its output long before the
// exit, and errno has moved on since: a write of no bytes asks the descriptor again, which
// a hung-up terminal, a full device and a closed descriptor all answer with their error.
int secure_standard_output_error()
{
    bool failed_before = ferror(stdout) != 0;
    errno = 0;
    if (fflush(stdout) != 0)
        return errno != 0 ? errno : SECURE_OUTPUT_ERROR_UNKNOWN;
    if (!failed_before)
        return 0;
    if (write(STDOUT_FILENO, "", 0) < 0)
        return errno;
    return SECURE_OUTPUT_ERROR_UNKNOWN;
}
