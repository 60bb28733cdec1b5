// Keeping passwords out of reach: a wipe that the compiler cannot remove, and a process
// that leaves no core file behind (a core file would hold whatever was being typed).
#pragma once

#include <stddef.h>

// Overwrites size bytes at memory with zeros, even when the memory is never read again.
void secure_wipe(void* memory, size_t size);

// Keeps the process from writing a core file; returns nothing, as failing to do so is harmless.
void secure_forbid_core_dumps();
