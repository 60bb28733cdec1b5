// The console, one module for every reader of keys in both programs: one key code at a
// time, read without echo, and one character written at the console's cursor, bypassing
// standard output. The codes are those of key_codes.h: extended keys arrive as the prefix
// 224 followed by their scan code; keys no reader has a use for arrive as KEY_IGNORED, never
// as 0 or 224.
//
// Calling sequence of a normal run: console_prepare_output, console_hold, then for each
// entry console_show_prompt, console_begin_entry, console_read_key and console_write_char
// until the entry is done, console_end_entry, console_input_lost; console_release runs at
// exit by itself.
// Nothing here reports an error: a console that cannot be changed is read as it is, and
// a terminal that goes away is what console_input_lost tells.
//
// Implemented once for every platform by console_core.cpp, over the platform's layer
// (console_platform.h).
#pragma once

#include "console/key_codes.h"


// Not a key: an entry that a stop interrupted goes on after a continue in the foreground,
// on a screen where the shell has written since; the kept prompt is drawn again already,
// and the reader draws its own echo of the line again.
constexpr int CONSOLE_RESUMED = 256;

// Makes standard output reach the console at once when it is one; redirected, it stays buffered.
void console_prepare_output();

// Takes hold of the console for a normal run, before the program's first library call:
// when standard input is a terminal (a console), its echo goes off until the console is
// given back, and keys typed ahead wait exactly as typed (a terminal's own line editing is
// off too); outside an entry signal keys (Ctrl+C) keep working. Whatever the
// console layer needs for the whole span (signal handlers, a control handler) is set up
// here once, and console_release is arranged to run at every exit (atexit), also on exit()
// from deep inside the program. Whatever standard input is, from here to the exit a signal
// or control event that ends the process first wipes the named secrets (secret.h).
void console_hold();

// Gives the console back exactly as console_hold found it, first discarding the typed
// input that arrived while it was held and that no entry read, so that none of it reaches
// the shell; harmless when the console is not held. Ending and stop signals do the same
// before the signal takes effect (a stop holds the console again when continued).
void console_release();

// Starts one entry: the console, if standard input is one, also stops handling signal keys
// (raw), changing nothing in its input queue.
void console_begin_entry();

// Ends the entry: the console is back to the held state (echo off), or as it was when not
// held; what the console layer kept of keys (decoder state, decoded codes, the last byte)
// is wiped.
void console_end_entry();

// Prints prompt on standard output and keeps it (the caller's text, which must live until
// the entry ends) to draw it again on the console after a stop in the entry.
void console_show_prompt(const char* prompt);

// Returns the next key code, blocking, or CONSOLE_RESUMED; once input has ended, returns
// KEY_ENTER at once. Before it waits, standard output is flushed, so that whatever was
// printed (a prompt above all) is visible while the key is awaited, even through a pipe.
int console_read_key();

// Ends the process as Ctrl+C outside an entry does, for an entry that reads Ctrl+C as its
// key to give up: first the console is given back (console_release) and the named secrets
// are wiped, since on Windows the runtime's interrupt ends the process at once. Returns only
// where the interrupt is ignored.
void console_interrupt();

// Returns true when standard input is a terminal (console) and a read from it ended (hang-up)
// or failed: the run must end with status 1 and make no further library call. A pipe or a
// file never counts as lost (its end is Enter, as before).
bool console_input_lost();

// Returns true when standard input is a terminal (a console), false for a pipe or a file.
bool console_is_terminal();

// Writes c at the console's cursor (the terminal itself, never standard output); what one
// key writes reaches the console in one write.
void console_write_char(char c);

// Returns the next key as one code (console_read_key): an extended key, its prefix and scan
// code, as the scan code + KEY_EXTENDED_OFFSET (KEY_LEFT ...), any other code as it is. The
// one reader of the pair, for the line editor and the secret line alike.
inline int console_read_whole_key()
{
    int key = console_read_key();
    if (key == KEY_PREFIX_NUL || key == KEY_PREFIX_EXTENDED)
        key = console_read_key() + KEY_EXTENDED_OFFSET;
    return key;
}
