// Keeping the process out of reach: no core file left behind, no other process of its user
// that can read it, no tracer of its user that steers it, and the stack where the passwords
// pass locked out of swap and wiped afterwards.
#pragma once

#include <stddef.h>

constexpr size_t SECURE_LOCKED_STACK_SIZE = 64 * 1024; // stack below the caller locked for the entries
constexpr size_t SECURE_TRACER_TEXT_SIZE = 128;         // room for the description of a tracer

// Keeps the process from writing a core file; returns nothing, as failing to do so is harmless.
void secure_forbid_core_dumps();

// Keeps other processes of the same user from attaching to this one or reading its memory
// (and from a core file); returns nothing, as there is nothing to do when the system refuses.
void secure_make_unreadable();

// What secure_check_trust finds of the process's watchers.
enum SecureTrust {
    SECURE_TRUSTED,        // no tracer, or one that could read the process anyway
    SECURE_TRACED,         // a tracer that could not read it otherwise (the text names it)
    SECURE_TRACED_IN_NAMESPACE, // any tracer, the process being in a user namespace other
                                // than the system's, where none is trusted (the text names it)
    SECURE_TRACER_UNSEEN,  // in a user and a PID namespace other than the system's, where
                           // a tracer outside them shows as none
    SECURE_STATUS_UNKNOWN, // the process's own status could not be read or understood
    SECURE_READABLE,       // the process is still readable by other processes of its user
};

// Checks that no tracer watches the process unless it could read it anyway (root, or
// CAP_SYS_PTRACE, in the system's initial user namespace: a process in any other user
// namespace trusts no tracer, and none at all when it is in a PID namespace of its own as
// well, where a tracer outside could not be seen; on Windows no debugger at all), and
// that the process is unreadable; when a tracer is refused, describes it in text (size
// bytes, SECURE_TRACER_TEXT_SIZE suffice). Anything it cannot tell counts against the run.
// Called once the process is unreadable, and again before each entry, so that a tracer
// must stay attached, and be seen, for the whole run.
SecureTrust secure_check_trust(char* text, size_t size);

// Locks the pages of size bytes at memory into RAM, so they never reach swap; returns
// nothing, as a refusal (a limit on locked memory) is not an error. The one call each
// platform supplies for the locked stack below.
void secure_lock_memory(const void* memory, size_t size);

// Locks SECURE_LOCKED_STACK_SIZE bytes of stack below the caller's frame, where the frames
// it calls (the entries, the library's sign-on) keep passwords; returns nothing, as above.
void secure_lock_stack();

// Wipes SECURE_LOCKED_STACK_SIZE bytes of stack below the caller's frame: what the frames
// called before (the entries, the library's sign-on, the dynamic linker) left there.
void secure_wipe_stack();
