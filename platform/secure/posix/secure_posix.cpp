#include "../secure.h"

#include <errno.h>
#include <stdio.h>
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
