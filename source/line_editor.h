// The masked line editor: reads one password from the console key by key, shows every
// character as "*", and lets the user move, insert, overwrite and delete within the line.
// It needs only the console; the caller prints the prompt before it and the newline after.
#pragma once

#include "console/console.h" // the key codes it reads (key_codes.h)
#include "vkrapi.h"

#include <stddef.h>

// Reads one masked line from the console into buffer (size bytes, NUL-terminated at all
// times); returns its length, at most size - 1 and at most MAX_PASSWORD_LENGTH.
size_t read_masked_line(char* buffer, size_t size);
