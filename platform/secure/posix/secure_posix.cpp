#include "../secure.h"

#include <errno.h>
#include <fcntl.h>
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

// Reads the file at path into text (size bytes, ended by a NUL); returns false when it
// cannot be read.
static bool read_small_file(const char* path, char* text, size_t size)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    size_t length = 0;
    while (length + 1 < size) {
        ssize_t count = read(fd, text + length, size - 1 - length);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        length += static_cast<size_t>(count);
    }
    close(fd);
    text[length] = '\0';
    return length > 0;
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

// Whether the process whose status is given may read this one without tracing it: its
// effective user is root, or it holds CAP_SYS_PTRACE.
static bool reads_anyway(const char* status)
{
    const char* uid = status_field(status, "Uid");
    if (uid != nullptr) {
        char* end = nullptr;
        strtoul(uid, &end, 10); // the real user, then the effective one
        const char* effective_text = end;
        unsigned long effective = strtoul(effective_text, &end, 10);
        if (end != effective_text && effective == 0)
            return true;
    }
    const char* capabilities = status_field(status, "CapEff");
    if (capabilities == nullptr)
        return false;
    unsigned long long mask = strtoull(capabilities, nullptr, 16);
    return (mask >> CAPABILITY_SYS_PTRACE & 1) != 0;
}

// The status file of a process stays readable to itself once it is not dumpable, and a
// tracer's is readable unless /proc hides other processes: a tracer that cannot be looked
// at counts as one that cannot read the process.
bool secure_untrusted_tracer(char* text, size_t size)
{
    char status[4096];
    if (!read_small_file("/proc/self/status", status, sizeof status))
        return false; // no /proc: nothing to tell a tracer by
    const char* field = status_field(status, "TracerPid");
    long tracer = field != nullptr ? strtol(field, nullptr, 10) : 0;
    if (tracer <= 0)
        return false;
    char path[64];
    snprintf(path, sizeof path, "/proc/%ld/status", tracer);
    if (read_small_file(path, status, sizeof status) && reads_anyway(status))
        return false;
    char name[32] = "";
    snprintf(path, sizeof path, "/proc/%ld/comm", tracer);
    if (read_small_file(path, name, sizeof name)) {
        name[strcspn(name, "\n")] = '\0';
        // The tracer chose its name: nothing of it but printable ASCII reaches the terminal.
        for (char* c = name; *c != '\0'; ++c)
            if (*c < ' ' || *c > '~')
                *c = '?';
    }
    if (name[0] != '\0')
        snprintf(text, size, "process %ld (%s)", tracer, name);
    else
        snprintf(text, size, "process %ld", tracer);
    return true;
}

// Through syscall(): the sanitizers' runtimes replace mlock with a call that does nothing,
// and the sanitized build is to lock what the shipped one locks.
static void lock_pages(const void* memory, size_t size)
{
    syscall(SYS_mlock, memory, size);
}

void secure_lock_memory(const void* memory, size_t size)
{
    lock_pages(memory, size);
}

// The area is written first, so that its pages exist; once locked, they stay locked after
// this frame is gone, for as long as the stack keeps them, which is the whole run.
__attribute__((noinline)) void secure_lock_stack()
{
    unsigned char area[SECURE_LOCKED_STACK_SIZE];
    explicit_bzero(area, sizeof area);
    lock_pages(area, sizeof area);
}

__attribute__((noinline)) void secure_wipe_stack()
{
    unsigned char area[SECURE_LOCKED_STACK_SIZE];
    explicit_bzero(area, sizeof area);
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
