// Reading a secret line with no echo at all, for a command that asks for a password once
// and shows nothing of it: from the console through the console layer (raw, so that every
// key typed ahead is kept and none is echoed), or from standard input when that is no console.
#pragma once

#include <stddef.h>

enum SecretResult {
    SECRET_OK,       // a line was read
    SECRET_TOO_LONG, // the line did not fit the buffer (what was read is wiped)
    SECRET_NO_INPUT, // end of input, or the terminal went away
    SECRET_NUL_BYTE, // the line held a NUL byte, which no password can (what was read is wiped)
};

// Returns true when standard input is a terminal (a console).
bool terminal_is_interactive();

// Writes prompt at the console and reads one line of keys into buffer (size bytes,
// NUL-terminated) until Enter: printable characters are kept, Backspace removes the last
// one, Ctrl+C interrupts the process with SIGINT, every other key is ignored, as the line
// editor ignores it; returns its result. The console should be held (console_hold).
SecretResult terminal_read_secret(const char* prompt, char* buffer, size_t size);

// Reads one line from standard input into buffer (size bytes, NUL-terminated, without its
// LF or CR LF), with standard input unbuffered so that no copy of it is left behind;
// returns its result (SECRET_NUL_BYTE for a line with a NUL byte anywhere in it).
SecretResult input_read_secret(char* buffer, size_t size);
