// The Windows layer's path capacity, one size for its file calls and its default site:
// a path widened for the system, or one the system gives back (a known folder, the
// module's own path) before it is narrowed again.
#pragma once

#include <stddef.h>

// UTF-16 units of a wide path, or bytes of a narrowed one, with its NUL: room for a held
// folder's path (VKR_PATH_SIZE) with a node file's name after it.
constexpr size_t WINDOWS_PATH_SIZE = 1100;
