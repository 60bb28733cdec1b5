// The console on Windows. When standard input is a console, keys are read as key events
// (ReadConsoleInputW), never as bytes of a code page: a byte-oriented read would turn 'à'
// into 224 (the extended-key prefix in code page 1252) or 'Ó' into a look-alike 'O'. The
// key events map so:
//
//   Left, Right, Insert, Delete      224 and the scan code 75, 77, 82, 83
//   Enter                            13
//   Backspace                        8
//   a character 32..126              itself
//   Shift, Ctrl, Alt and lock keys   nothing (they only change what the next key gives)
//   any other key or character       27, once per key (a character outside the Basic
//                                    Multilingual Plane arrives as two UTF-16 halves and
//                                    still counts once)
//
// A key held down repeats as many times as the event says. The masked echo goes to the
// console's screen (CONOUT$), never to standard output. Held, the console has echo off;
// during an entry, line editing and processed input (Ctrl+C) are off too, and a control
// handler keeps Ctrl+C and Ctrl+Break from ending the process in an entry. On every way out
// (the end of the entry, the exit of the process, a control event that ends it) the input
// mode goes back as it was found.
//
// When standard input is a pipe or a file, its bytes go through the same key decoder as on
// POSIX systems, so line endings and end of input behave alike; there is no echo.
#include "../console.h"

#include "key_decoder.h"
#include "secure.h"

#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

namespace {

constexpr size_t ECHO_BUFFER_SIZE = 256; // a key's echo, at most 2 * 64 bytes, in one write
constexpr DWORD PIPE_POLL_MS = 5;        // how often a pipe is looked at while a sequence waits
constexpr int EXTENDED_KEY = 0x100;      // marks an extended key's scan code, apart from 'K', 'M'...

constexpr DWORD ENTRY_MODE_OFF = ENABLE_ECHO_INPUT | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT |
                                 ENABLE_VIRTUAL_TERMINAL_INPUT; // cleared for an entry

// Shared with the control handler, which runs on a thread of its own.
volatile LONG held = 0;         // console_hold took the console and has not given it back
DWORD held_mode = 0;            // the input mode console_hold found
volatile LONG entry_open = 0;   // an entry on the console is in progress
DWORD entry_mode = 0;           // the input mode the entry found
bool handler_installed = false;
bool exit_arranged = false;

bool input_ended = false;       // end of input or a failed read: every read gives Enter
bool input_lost = false;        // a read from the console failed

// Key events: a repeated key still due, and the half of a surrogate pair just seen.
int repeat_code = 0;
WORD repeat_left = 0;
bool after_high_surrogate = false;

// Bytes of a pipe or a file, through the key decoder.
KeyDecoder decoder = {};
int pending_codes[DECODER_MAX_CODES];
size_t pending_count = 0;
size_t pending_next = 0;
unsigned char last_byte = 0;

HANDLE echo_handle = INVALID_HANDLE_VALUE; // CONOUT$, during an entry on the console
char echo_buffer[ECHO_BUFFER_SIZE];
size_t echo_length = 0;

HANDLE input()
{
    return GetStdHandle(STD_INPUT_HANDLE);
}

bool is_console(HANDLE handle, DWORD* mode)
{
    DWORD ignored = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
           GetConsoleMode(handle, mode != nullptr ? mode : &ignored) != 0;
}

void give_back_held()
{
    if (InterlockedExchange(&held, 0) == 0)
        return;
    HANDLE in = input();
    FlushConsoleInputBuffer(in);
    SetConsoleMode(in, held_mode);
}

// Ctrl+C and Ctrl+Break in an entry are keys to ignore. Any other event, or one outside an
// entry, ends the process by the default handler, once the console is as it was found and
// the passwords in memory are wiped.
BOOL WINAPI on_control(DWORD event)
{
    if (entry_open && (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT))
        return TRUE;
    if (InterlockedExchange(&entry_open, 0) != 0)
        SetConsoleMode(input(), entry_mode);
    give_back_held();
    secure_wipe_secrets();
    return FALSE;
}

void install_handler()
{
    if (!handler_installed)
        handler_installed = SetConsoleCtrlHandler(on_control, TRUE) != 0;
}

void wipe(void* memory, size_t size)
{
    SecureZeroMemory(memory, size);
}

void flush_echo()
{
    size_t written = 0;
    while (written < echo_length && echo_handle != INVALID_HANDLE_VALUE) {
        DWORD count = 0;
        if (!WriteFile(echo_handle, echo_buffer + written, static_cast<DWORD>(echo_length - written),
                       &count, nullptr) ||
            count == 0)
            break; // the console is gone: the echo has nowhere to go
        written += count;
    }
    echo_length = 0;
}

bool is_modifier(WORD key)
{
    switch (key) {
    case VK_SHIFT: case VK_CONTROL: case VK_MENU: case VK_LSHIFT: case VK_RSHIFT:
    case VK_LCONTROL: case VK_RCONTROL: case VK_LMENU: case VK_RMENU: case VK_CAPITAL:
    case VK_NUMLOCK: case VK_SCROLL: case VK_LWIN: case VK_RWIN:
        return true;
    default:
        return false;
    }
}

// Returns the code of one pressed key: a code, an extended key's scan code marked with
// EXTENDED_KEY, or 0 for a key that gives none.
int code_of(const KEY_EVENT_RECORD& key)
{
    wchar_t c = key.uChar.UnicodeChar;
    bool low_half = c >= 0xDC00 && c <= 0xDFFF;
    bool second_half = low_half && after_high_surrogate;
    after_high_surrogate = c >= 0xD800 && c <= 0xDBFF;
    if (second_half)
        return 0;
    switch (key.wVirtualKeyCode) {
    case VK_LEFT: return EXTENDED_KEY | CONSOLE_SCAN_LEFT;
    case VK_RIGHT: return EXTENDED_KEY | CONSOLE_SCAN_RIGHT;
    case VK_INSERT: return EXTENDED_KEY | CONSOLE_SCAN_INSERT;
    case VK_DELETE: return EXTENDED_KEY | CONSOLE_SCAN_DELETE;
    default: break;
    }
    if (c == L'\r' || (c == 0 && key.wVirtualKeyCode == VK_RETURN))
        return CONSOLE_ENTER;
    if (c == L'\b' || (c == 0 && key.wVirtualKeyCode == VK_BACK))
        return CONSOLE_BACKSPACE;
    if (c >= 32 && c <= 126)
        return c;
    if (c == 0 && is_modifier(key.wVirtualKeyCode))
        return 0;
    return DECODER_IGNORED_KEY;
}

// Returns code, or for an extended key its prefix, with the scan code queued for the next read.
int deliver(int code)
{
    if ((code & EXTENDED_KEY) == 0)
        return code;
    pending_codes[0] = code & ~EXTENDED_KEY;
    pending_count = 1;
    pending_next = 0;
    return CONSOLE_EXTENDED_PREFIX;
}

// Returns the next code from console key events; a failed read ends and loses the input.
int read_console_key()
{
    for (;;) {
        if (repeat_left > 0) {
            --repeat_left;
            return deliver(repeat_code);
        }
        INPUT_RECORD record;
        DWORD count = 0;
        if (!ReadConsoleInputW(input(), &record, 1, &count)) {
            input_ended = true;
            input_lost = true;
            return CONSOLE_ENTER;
        }
        if (count != 1 || record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown)
            continue;
        int code = code_of(record.Event.KeyEvent);
        WORD times = record.Event.KeyEvent.wRepeatCount;
        wipe(&record, sizeof record);
        if (code == 0 || times == 0)
            continue;
        // A repeat gives the prefix and the scan code of an extended key again.
        repeat_code = code;
        repeat_left = static_cast<WORD>(times - 1);
        return deliver(code);
    }
}

// Waits up to timeout_ms for a byte on standard input; returns false when none came.
// Only a pipe can keep a reader waiting; a file has its next byte or its end at once.
bool wait_for_byte(DWORD timeout_ms)
{
    HANDLE in = input();
    if (GetFileType(in) != FILE_TYPE_PIPE)
        return true;
    DWORD waited = 0;
    for (;;) {
        DWORD available = 0;
        if (!PeekNamedPipe(in, nullptr, 0, nullptr, &available, nullptr) || available > 0)
            return true; // a byte, or trouble that the read will report
        if (waited >= timeout_ms)
            return false;
        Sleep(PIPE_POLL_MS);
        waited += PIPE_POLL_MS;
    }
}

// Returns the next event for the decoder from a pipe or a file.
int next_byte_event()
{
    if (key_decoder_awaits_timeout(&decoder) && !wait_for_byte(DECODER_ESCAPE_TIMEOUT_MS))
        return DECODER_TIMEOUT;
    DWORD count = 0;
    // One byte at a time: whatever follows stays queued for the next reader.
    if (!ReadFile(input(), &last_byte, 1, &count, nullptr) || count != 1)
        return DECODER_END_OF_INPUT;
    return last_byte;
}

int read_byte_key()
{
    while (pending_next == pending_count) {
        if (input_ended)
            return CONSOLE_ENTER;
        int event = next_byte_event();
        pending_count = key_decoder_feed(&decoder, event, pending_codes);
        pending_next = 0;
        if (event == DECODER_END_OF_INPUT)
            input_ended = true;
    }
    return pending_codes[pending_next++];
}

} // namespace

void console_prepare_output()
{
    if (is_console(GetStdHandle(STD_OUTPUT_HANDLE), nullptr))
        setvbuf(stdout, nullptr, _IONBF, 0);
}

void console_hold()
{
    DWORD mode = 0;
    if (held || !is_console(input(), &mode))
        return;
    install_handler();
    held_mode = mode;
    InterlockedExchange(&held, 1);
    SetConsoleMode(input(), mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
    if (!exit_arranged)
        exit_arranged = atexit(console_release) == 0;
}

void console_release()
{
    give_back_held();
}

void console_begin_entry()
{
    echo_length = 0;
    DWORD mode = 0;
    if (input_ended || !is_console(input(), &mode))
        return;
    install_handler();
    entry_mode = mode;
    echo_handle = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                              nullptr);
    // Marked before the change, as the handler then puts the found mode back.
    InterlockedExchange(&entry_open, 1);
    // SetConsoleMode leaves the input queue alone, so keys typed before the entry opened
    // are read by it.
    SetConsoleMode(input(), mode & ~ENTRY_MODE_OFF);
}

void console_end_entry()
{
    flush_echo();
    if (InterlockedExchange(&entry_open, 0) != 0)
        SetConsoleMode(input(), entry_mode);
    if (echo_handle != INVALID_HANDLE_VALUE)
        CloseHandle(echo_handle);
    echo_handle = INVALID_HANDLE_VALUE;
    // A CR that ended this entry still drops the LF after it at the start of the next.
    bool after_cr = decoder.after_cr;
    key_decoder_reset(&decoder);
    decoder.after_cr = after_cr;
    wipe(pending_codes, sizeof pending_codes);
    pending_count = 0;
    pending_next = 0;
    wipe(&last_byte, sizeof last_byte);
    wipe(&repeat_code, sizeof repeat_code);
    repeat_left = 0;
    after_high_surrogate = false;
}

int console_read_key()
{
    flush_echo();
    if (pending_next < pending_count)
        return pending_codes[pending_next++];
    if (input_ended)
        return CONSOLE_ENTER;
    if (is_console(input(), nullptr))
        return read_console_key();
    return read_byte_key();
}

bool console_input_lost()
{
    return input_lost;
}

bool console_is_terminal()
{
    return is_console(input(), nullptr);
}

void console_write_char(char c)
{
    if (echo_handle == INVALID_HANDLE_VALUE)
        return;
    if (echo_length == sizeof echo_buffer)
        flush_echo();
    echo_buffer[echo_length++] = c;
}
