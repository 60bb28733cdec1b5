// Keeping passwords out of reach: a wipe that the compiler cannot remove, a process that
// leaves no core file behind and that no other process of its user can read, memory that
// holds passwords kept out of swap; and standard output whose failures are never silent.
#pragma once

#include <stddef.h>

constexpr size_t SECURE_LOCKED_STACK_SIZE = 64 * 1024; // stack below main locked for the entries
constexpr int SECURE_OUTPUT_ERROR_UNKNOWN = -1;         // output was lost, the system no longer says why

// Overwrites size bytes at memory with zeros, even when the memory is never read again.
void secure_wipe(void* memory, size_t size);

// Keeps the process from writing a core file; returns nothing, as failing to do so is harmless.
void secure_forbid_core_dumps();

// Keeps other processes of the same user from attaching to this one or reading its memory
// (and from a core file); returns nothing, as there is nothing to do when the system refuses.
void secure_make_unreadable();

// Locks the pages of size bytes at memory into RAM, so they never reach swap; returns
// nothing, as a refusal (a limit on locked memory) is not an error.
void secure_lock_memory(const void* memory, size_t size);

// Locks SECURE_LOCKED_STACK_SIZE bytes of stack below the caller's frame, where the frames
// it calls (the entries, the library's sign-on) keep passwords; returns nothing, as above.
void secure_lock_stack();

// Flushes standard output; returns 0 when everything written to it so far has reached it,
// else the error that lost some of it (an errno value, or SECURE_OUTPUT_ERROR_UNKNOWN).
int secure_standard_output_error();
