// The calls between the console's core (console_core.cpp), which holds everything both
// platforms share, and a platform's layer, which only talks to its own terminal: one file
// per platform defines the calls below (posix/console_posix.cpp, windows/console_windows.cpp,
// and the tests' fake platform), and nothing else. A new platform is one more such file.
//
// The core decides when the terminal changes state (the diagram atop console_core.cpp); the
// platform makes each change, reads the next piece of input, writes the echo, and, on its
// own, gives the terminal back when the process is ended or stopped from outside (a signal,
// a control event) and holds it again in its last state when continued.
#pragma once

#include <stddef.h>

// The states the core puts the terminal in.
enum ConsoleMode : int {
    CONSOLE_MODE_FOUND = 0, // as the platform found it when taking it
    CONSOLE_MODE_HELD = 1,  // between entries: no echo, no line editing, signal keys on
    CONSOLE_MODE_ENTRY = 2, // during an entry: raw, every key reaches the core
};

// What one read gives.
enum ConsoleInputKind : int {
    CONSOLE_INPUT_BYTE,      // a byte of a terminal, pipe or file, for the key decoder
    CONSOLE_INPUT_KEY_EVENT, // a key event of a console that reports keys, not bytes
    CONSOLE_INPUT_TIMEOUT,   // no byte came within the time the read was given
    CONSOLE_INPUT_END,       // the input ended, or reading it failed
    CONSOLE_INPUT_RESUMED,   // the process was continued in the foreground after a stop in an entry
};

// A console's key event, as Windows reports one (KEY_EVENT_RECORD): virtual-key codes and
// control-key state bits have Windows' values (key_event.h).
struct ConsoleKeyEvent {
    bool key_down;               // pressed, not released
    unsigned repeat_count;       // times the key counts (held down)
    unsigned virtual_key;        // the key, a virtual-key code
    unsigned character;          // the UTF-16 unit it types, 0 for none
    unsigned control_state;      // modifiers and lock keys held
};

struct ConsoleInput {
    ConsoleInputKind kind;
    int byte;            // CONSOLE_INPUT_BYTE: 0-255
    ConsoleKeyEvent key; // CONSOLE_INPUT_KEY_EVENT
};

// Returns true when standard input is a terminal (a console), false for a pipe or a file.
bool console_platform_input_is_terminal();

// Returns true when standard output is a terminal (a console).
bool console_platform_output_is_terminal();

// Sets up, once for the run, what wipes the named secrets (secure_wipe_secrets) when the
// process is ended from outside (an ending signal, a control event), whatever standard
// input is; never undone. What console_platform_take sets up later leaves it in place.
void console_platform_guard();

// Takes the terminal of standard input without changing it: records its settings as found,
// opens it for the echo, and sets up what gives it back when the process is ended or stopped
// from outside; returns false, changing nothing, when standard input is no terminal.
bool console_platform_take();

// Puts the taken terminal in mode (CONSOLE_MODE_HELD or CONSOLE_MODE_ENTRY), leaving its
// input queue alone; a continue after a stop puts it back in the last mode set here.
void console_platform_set_mode(ConsoleMode mode);

// Gives the taken terminal back as found, first discarding the input that no read took
// when discard is set (and the process has the terminal's foreground), and undoes what
// console_platform_take set up; harmless when the terminal was given back already.
void console_platform_give_back(bool discard);

// Reads the next piece of input into input, blocking, or for at most timeout_ms (-1: no
// limit) where the source is one whose next byte can be late; one byte or one key event at
// a time, so that what follows stays queued for the next reader.
void console_platform_read(ConsoleInput* input, int timeout_ms);

// Ends the process as the interrupt key (Ctrl+C) outside an entry does, for an entry that
// reads Ctrl+C as its key to give up; called with the terminal given back and the named
// secrets wiped. Returns only where the interrupt is ignored (inherited so).
void console_platform_interrupt();

// Writes length bytes of echo to the taken terminal in one write where the system allows;
// nothing when it is not taken or has gone away.
void console_platform_write(const char* bytes, size_t length);
