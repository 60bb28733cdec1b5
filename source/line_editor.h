// The masked line editor: reads one password from the console key by key, shows every
// character as "*", and lets the user move, insert, overwrite and delete within the line.
// It needs only the console; the caller prints the prompt before it and the newline after.
#pragma once

#include "vkrapi.h"

#include <stddef.h>

constexpr int KEY_BACKSPACE = 8;  // Backspace
constexpr int KEY_ENTER = 13;     // Enter
constexpr int KEY_LEFT = 203;     // cursor left (scan code 75 + 128)
constexpr int KEY_RIGHT = 205;    // cursor right (scan code 77 + 128)
constexpr int KEY_INSERT = 210;   // Insert (scan code 82 + 128)
constexpr int KEY_DELETE = 211;   // Delete (scan code 83 + 128)

// Reads one masked line from the console into buffer (size bytes, NUL-terminated at all
// times); returns its length, at most size - 1 and at most MAX_PASSWORD_LENGTH.
size_t read_masked_line(char* buffer, size_t size);
