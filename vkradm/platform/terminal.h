// vkradm's terminal calls, one implementation per platform: reading a secret line from
// the terminal without echo, or from standard input when that is not a terminal.
#pragma once

#include <stddef.h>

enum SecretResult {
    SECRET_OK,       // a line was read
    SECRET_TOO_LONG, // the line did not fit the buffer (what was read is wiped)
    SECRET_NO_INPUT, // end of input, or the terminal could not be used
};

// Returns true when standard input is a terminal.
bool terminal_is_interactive();

// Shows prompt and reads one line into buffer (size bytes, NUL-terminated, without its
// end) with echo off, restoring the terminal on every path, also on a signal; returns its result.
SecretResult terminal_read_secret(const char* prompt, char* buffer, size_t size);

// Reads one line from standard input into buffer (size bytes, NUL-terminated, without
// its end); returns its result.
SecretResult input_read_secret(char* buffer, size_t size);
