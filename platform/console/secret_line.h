// Reading a secret line with no echo at all, for a command that asks for a password once
// and shows nothing of it: from the console through the console layer (raw, so that every
// key typed ahead is kept and none is echoed), or from standard input when that is no console.
#pragma once

#include <stddef.h>

enum SecretLineResult {
    SECRET_LINE_OK,       // a line was read
    SECRET_LINE_TOO_LONG, // the line did not fit the buffer (what was read is wiped)
    SECRET_LINE_NO_INPUT, // end of input, or the terminal went away
    SECRET_LINE_NUL_BYTE, // the line held a NUL byte, which no password can (what was read is wiped)
};

// Writes prompt at the console and reads one line of keys into buffer (size bytes,
// NUL-terminated) until Enter: printable characters are kept, Backspace removes the last
// one, Ctrl+C interrupts the process (console_interrupt), every other key is ignored, as the line
// editor ignores it; returns its result. For standard input a console (console_is_terminal),
// which should be held (console_hold).
SecretLineResult secret_line_read_console(const char* prompt, char* buffer, size_t size);

// Reads one line from standard input into buffer (size bytes, NUL-terminated, without its
// LF or CR LF), with standard input unbuffered so that no copy of it is left behind;
// returns its result (SECRET_LINE_NUL_BYTE for a line with a NUL byte anywhere in it).
SecretLineResult secret_line_read_input(char* buffer, size_t size);
