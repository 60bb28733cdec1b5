// Console password entry: a line editor that shows every typed character as "*" and lets
// the user move, insert, overwrite and delete within the line, and the dialogue that asks
// for the current password and an optional new one typed twice.
#pragma once

#include <stddef.h>
#include <stdint.h>

constexpr size_t MAX_PASSWORD_LENGTH = 64;   // characters of a password; an entry ends there
constexpr size_t PASSWORD_BUFFER_SIZE = 65;  // a password and its NUL

constexpr int KEY_BACKSPACE = 8;  // Backspace
constexpr int KEY_ENTER = 13;     // Enter
constexpr int KEY_LEFT = 203;     // cursor left (scan code 75 + 128)
constexpr int KEY_RIGHT = 205;    // cursor right (scan code 77 + 128)
constexpr int KEY_INSERT = 210;   // Insert (scan code 82 + 128)
constexpr int KEY_DELETE = 211;   // Delete (scan code 83 + 128)

// Reads one masked line from the console into buffer (size bytes, NUL-terminated at all
// times); returns its length, at most size - 1 and at most MAX_PASSWORD_LENGTH.
size_t read_masked_line(char* buffer, size_t size);

// Asks for the current password and an optional new one typed twice into the caller's
// PASSWORD_BUFFER_SIZE buffers; returns 0 with a current password (new_password empty
// when none was asked for), or 1 when the user gave no usable answer.
uint16_t prompt_passwords(char* current, char* new_password, char* confirmation);
