// Keeping passwords out of reach: a wipe that the compiler cannot remove, a process that
// leaves no core file behind, that no other process of its user can read and that no
// tracer of its user steers, memory that holds passwords kept out of swap and wiped on
// every way out (an ending signal too); and standard output whose failures are never silent.
#pragma once

#include <stddef.h>

constexpr size_t SECURE_LOCKED_STACK_SIZE = 64 * 1024; // stack below main locked for the entries
constexpr int SECURE_OUTPUT_ERROR_UNKNOWN = -1;         // output was lost, the system no longer says why
constexpr size_t SECURE_TRACER_TEXT_SIZE = 128;         // room for the description of a tracer
constexpr size_t SECURE_MAX_SECRETS = 8;                // areas wiped when a signal ends the run

// Overwrites size bytes at memory with zeros, even when the memory is never read again.
void secure_wipe(void* memory, size_t size);

// Keeps the process from writing a core file; returns nothing, as failing to do so is harmless.
void secure_forbid_core_dumps();

// Keeps other processes of the same user from attaching to this one or reading its memory
// (and from a core file); returns nothing, as there is nothing to do when the system refuses.
void secure_make_unreadable();

// What secure_check_trust finds of the process's watchers.
enum SecureTrust {
    SECURE_TRUSTED,        // no tracer, or one that could read the process anyway
    SECURE_TRACED,         // a tracer that could not read it otherwise (the text names it)
    SECURE_STATUS_UNKNOWN, // the process's own status could not be read or understood
    SECURE_READABLE,       // the process is still readable by other processes of its user
};

// Checks that no tracer watches the process unless it could read it anyway (root, or
// CAP_SYS_PTRACE in this process's own user namespace; on Windows no debugger at all), and
// that the process is unreadable; when a tracer is refused, describes it in text (size
// bytes, SECURE_TRACER_TEXT_SIZE suffice). Anything it cannot tell counts against the run.
// Called once the process is unreadable, and again before each entry, so that a tracer
// must stay attached, and be seen, for the whole run.
SecureTrust secure_check_trust(char* text, size_t size);

// Locks the pages of size bytes at memory into RAM, so they never reach swap; returns
// nothing, as a refusal (a limit on locked memory) is not an error.
void secure_lock_memory(const void* memory, size_t size);

// Locks SECURE_LOCKED_STACK_SIZE bytes of stack below the caller's frame, where the frames
// it calls (the entries, the library's sign-on) keep passwords; returns nothing, as above.
void secure_lock_stack();

// Wipes SECURE_LOCKED_STACK_SIZE bytes of stack below the caller's frame: what the frames
// called before (the entries, the library's sign-on, the dynamic linker) left there.
void secure_wipe_stack();

// Names size bytes at memory as a secret, for secure_wipe_secrets to wipe while it is
// named; at most SECURE_MAX_SECRETS at once (more are wiped only by their owner).
void secure_keep_secret(void* memory, size_t size);

// Wipes the secret at memory and stops naming it; its owner calls it before the memory goes.
void secure_forget_secret(void* memory);

// Wipes every secret named now; safe in a signal handler, which calls it before a signal
// ends the process.
void secure_wipe_secrets();

// Flushes standard output; returns 0 when everything written to it so far has reached it,
// else the error that lost some of it (an errno value, or SECURE_OUTPUT_ERROR_UNKNOWN).
int secure_standard_output_error();

// Checks that everything written to standard output reached it; when it did not, says so in
// one line on standard error ("PROGRAM: standard output: REASON" and note) and returns true.
bool secure_report_lost_output(const char* program, const char* note);
