// The masked line editor: reads one password from the console key by key, shows every
// character as "*", and lets the user move, insert, overwrite and delete within the line.
// It needs only the console; the caller prints the prompt before it and the newline after.
#pragma once

#include "console.h"
#include "vkrapi.h"

#include <stddef.h>

constexpr int KEY_EXTENDED_OFFSET = 128; // added to a scan code that follows a prefix

constexpr int KEY_BACKSPACE = CONSOLE_BACKSPACE;                          // Backspace, 8
constexpr int KEY_ENTER = CONSOLE_ENTER;                                  // Enter, 13
constexpr int KEY_LEFT = CONSOLE_SCAN_LEFT + KEY_EXTENDED_OFFSET;         // cursor left, 203
constexpr int KEY_RIGHT = CONSOLE_SCAN_RIGHT + KEY_EXTENDED_OFFSET;       // cursor right, 205
constexpr int KEY_INSERT = CONSOLE_SCAN_INSERT + KEY_EXTENDED_OFFSET;     // Insert, 210
constexpr int KEY_DELETE = CONSOLE_SCAN_DELETE + KEY_EXTENDED_OFFSET;     // Delete, 211

// Reads one masked line from the console into buffer (size bytes, NUL-terminated at all
// times); returns its length, at most size - 1 and at most MAX_PASSWORD_LENGTH.
size_t read_masked_line(char* buffer, size_t size);
