// The console's layer on Windows (console_platform.h). When standard input is a console,
// keys are read as key events (ReadConsoleInputW), never as bytes of a code page: a
// byte-oriented read would turn 'à' into 224 (the extended-key prefix in code page 1252) or
// 'Ó' into a look-alike 'O'. When it is a pipe or a file, its bytes go to the key decoder as
// on POSIX systems, so line endings and end of input behave alike; there is no echo.
//
// The masked echo goes to the console's screen (CONOUT$), never to standard output. Held,
// the console has echo off; during an entry, line editing and processed input (Ctrl+C) are
// off too, so that Ctrl+C is a key the entry reads, and a control handler keeps Ctrl+C and
// Ctrl+Break from ending the process in an entry. Wine's console raises Ctrl+C as a control
// event even with processed input off, and gives no key for it: in an entry the handler
// queues that Ctrl+C as the key Windows would have given. Any other control event, or one
// outside an entry, ends the process by the default handler, once the input mode is back
// as it was found, the unread keys are discarded, and the passwords and keys in memory are
// wiped.
#include "console/console_platform.h"

#include "console/key_event.h"
#include "secure/secret.h"

#include <signal.h>

#include <windows.h>

constexpr DWORD PIPE_POLL_MS = 5; // how often a pipe is looked at while a sequence waits

constexpr DWORD ENTRY_MODE_OFF = ENABLE_ECHO_INPUT | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT |
                                 ENABLE_VIRTUAL_TERMINAL_INPUT; // cleared for an entry

// The key-event mapping is written with Windows' values; these keep it honest.
static_assert(KEY_EVENT_VK_BACK == VK_BACK && KEY_EVENT_VK_RETURN == VK_RETURN, "key codes");
static_assert(KEY_EVENT_VK_LEFT == VK_LEFT && KEY_EVENT_VK_RIGHT == VK_RIGHT, "key codes");
static_assert(KEY_EVENT_VK_INSERT == VK_INSERT && KEY_EVENT_VK_DELETE == VK_DELETE, "key codes");
static_assert(KEY_EVENT_VK_SHIFT == VK_SHIFT && KEY_EVENT_VK_CONTROL == VK_CONTROL &&
              KEY_EVENT_VK_MENU == VK_MENU && KEY_EVENT_VK_CAPITAL == VK_CAPITAL, "key codes");
static_assert(KEY_EVENT_VK_LWIN == VK_LWIN && KEY_EVENT_VK_RWIN == VK_RWIN &&
              KEY_EVENT_VK_NUMLOCK == VK_NUMLOCK && KEY_EVENT_VK_SCROLL == VK_SCROLL, "key codes");
static_assert(KEY_EVENT_VK_LSHIFT == VK_LSHIFT && KEY_EVENT_VK_RSHIFT == VK_RSHIFT &&
              KEY_EVENT_VK_LCONTROL == VK_LCONTROL && KEY_EVENT_VK_RCONTROL == VK_RCONTROL &&
              KEY_EVENT_VK_LMENU == VK_LMENU && KEY_EVENT_VK_RMENU == VK_RMENU, "key codes");
static_assert(KEY_EVENT_RIGHT_ALT == RIGHT_ALT_PRESSED && KEY_EVENT_LEFT_ALT == LEFT_ALT_PRESSED &&
              KEY_EVENT_RIGHT_CTRL == RIGHT_CTRL_PRESSED && KEY_EVENT_LEFT_CTRL == LEFT_CTRL_PRESSED &&
              KEY_EVENT_SHIFT == SHIFT_PRESSED, "control-key state");

// Shared with the control handler, which runs on a thread of its own.
static volatile LONG requested = CONSOLE_MODE_FOUND; // the mode set last
static volatile LONG applied = CONSOLE_MODE_FOUND;   // what the console may have now
static DWORD found_mode = 0;                         // the input mode as taken
static bool handler_installed = false;

static HANDLE echo_handle = INVALID_HANDLE_VALUE; // CONOUT$, during an entry

static HANDLE standard_input()
{
    return GetStdHandle(STD_INPUT_HANDLE);
}

static bool is_console(HANDLE handle, DWORD* mode)
{
    DWORD ignored = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
           GetConsoleMode(handle, mode != nullptr ? mode : &ignored) != 0;
}

static void give_back_now(bool discard)
{
    if (InterlockedExchange(&applied, CONSOLE_MODE_FOUND) == CONSOLE_MODE_FOUND)
        return;
    HANDLE in = standard_input();
    if (discard)
        FlushConsoleInputBuffer(in);
    SetConsoleMode(in, found_mode);
}

// The echo's screen is open during an entry only: Wine's console draws what was written to
// it on the terminal only in its own time, and at the latest when it is closed, so that
// an entry's echo is all there by its end.
static void open_echo()
{
    if (echo_handle == INVALID_HANDLE_VALUE)
        echo_handle = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                  nullptr);
}

static void close_echo()
{
    if (echo_handle != INVALID_HANDLE_VALUE)
        CloseHandle(echo_handle);
    echo_handle = INVALID_HANDLE_VALUE;
}

// Queues the key Ctrl+C, as the console gives it with processed input off.
static void queue_ctrl_c_key()
{
    INPUT_RECORD record = {};
    record.EventType = KEY_EVENT;
    record.Event.KeyEvent.bKeyDown = TRUE;
    record.Event.KeyEvent.wRepeatCount = 1;
    record.Event.KeyEvent.wVirtualKeyCode = 'C';
    record.Event.KeyEvent.uChar.UnicodeChar = 3;
    record.Event.KeyEvent.dwControlKeyState = LEFT_CTRL_PRESSED;
    DWORD written = 0;
    WriteConsoleInputW(standard_input(), &record, 1, &written);
}

// Ctrl+C and Ctrl+Break in an entry do not end the process: Ctrl+C goes to the entry as a
// key, which the entry acts on or ignores; anything else ends the process, once the
// console is as it was found and the passwords and keys in memory are wiped.
static BOOL WINAPI on_control(DWORD event)
{
    if (requested == CONSOLE_MODE_ENTRY && (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT)) {
        if (event == CTRL_C_EVENT)
            queue_ctrl_c_key();
        return TRUE;
    }
    give_back_now(true);
    secure_wipe_secrets();
    return FALSE;
}

// Waits up to timeout_ms for a byte on standard input; returns false when none came.
// Only a pipe can keep a reader waiting; a file has its next byte or its end at once.
static bool wait_for_byte(DWORD timeout_ms)
{
    HANDLE in = standard_input();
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

// Reads the next key event of the console; a failed read ends the input.
static void read_key_event(ConsoleInput* input)
{
    for (;;) {
        INPUT_RECORD record;
        DWORD count = 0;
        if (!ReadConsoleInputW(standard_input(), &record, 1, &count)) {
            input->kind = CONSOLE_INPUT_END;
            return;
        }
        if (count != 1 || record.EventType != KEY_EVENT)
            continue;
        const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
        input->kind = CONSOLE_INPUT_KEY_EVENT;
        input->key.key_down = key.bKeyDown != 0;
        input->key.repeat_count = key.wRepeatCount;
        input->key.virtual_key = key.wVirtualKeyCode;
        input->key.character = key.uChar.UnicodeChar;
        input->key.control_state = key.dwControlKeyState;
        secure_wipe(&record, sizeof record);
        return;
    }
}

bool console_platform_input_is_terminal()
{
    return is_console(standard_input(), nullptr);
}

bool console_platform_output_is_terminal()
{
    return is_console(GetStdHandle(STD_OUTPUT_HANDLE), nullptr);
}

// The handler gives the console back only when it was taken, so it serves a pipe or a file
// as it is.
void console_platform_guard()
{
    if (!handler_installed)
        handler_installed = SetConsoleCtrlHandler(on_control, TRUE) != 0;
}

bool console_platform_take()
{
    DWORD mode = 0;
    if (!is_console(standard_input(), &mode))
        return false;
    console_platform_guard();
    found_mode = mode;
    // A console read that returns at once: Wine's console keeps the terminal in its own
    // line mode (echoing and editing what is typed, Enter as Ctrl+J) until a program's
    // first console read, so that keys typed ahead would be the terminal's line, not keys.
    // On Windows it reads nothing and changes nothing.
    INPUT_RECORD record;
    DWORD count = 0;
    PeekConsoleInputW(standard_input(), &record, 1, &count);
    secure_wipe(&record, sizeof record);
    return true;
}

void console_platform_set_mode(ConsoleMode mode)
{
    InterlockedExchange(&requested, mode);
    // Marked before the change, as the handler then puts the found mode back.
    InterlockedExchange(&applied, mode);
    DWORD off = mode == CONSOLE_MODE_ENTRY ? ENTRY_MODE_OFF : ENABLE_ECHO_INPUT;
    // SetConsoleMode leaves the input queue alone, so keys typed before an entry opened
    // are read by it.
    SetConsoleMode(standard_input(), found_mode & ~off);
    if (mode == CONSOLE_MODE_ENTRY)
        open_echo();
    else
        close_echo();
}

void console_platform_give_back(bool discard)
{
    InterlockedExchange(&requested, CONSOLE_MODE_FOUND);
    give_back_now(discard);
    close_echo();
}

void console_platform_read(ConsoleInput* input, int timeout_ms)
{
    if (is_console(standard_input(), nullptr)) {
        read_key_event(input);
        return;
    }
    if (timeout_ms >= 0 && !wait_for_byte(static_cast<DWORD>(timeout_ms))) {
        input->kind = CONSOLE_INPUT_TIMEOUT;
        return;
    }
    unsigned char read_byte = 0;
    DWORD count = 0;
    if (!ReadFile(standard_input(), &read_byte, 1, &count, nullptr) || count != 1) {
        input->kind = CONSOLE_INPUT_END;
        return;
    }
    input->kind = CONSOLE_INPUT_BYTE;
    input->byte = read_byte;
    secure_wipe(&read_byte, sizeof read_byte);
}

// The runtime's default SIGINT ends the process at once, with status 3, as Ctrl+C at a
// console outside an entry does.
void console_platform_interrupt()
{
    raise(SIGINT);
}

void console_platform_write(const char* bytes, size_t length)
{
    size_t written = 0;
    while (written < length && echo_handle != INVALID_HANDLE_VALUE) {
        DWORD count = 0;
        if (!WriteFile(echo_handle, bytes + written, static_cast<DWORD>(length - written), &count,
                       nullptr) ||
            count == 0)
            break; // the console is gone: the echo has nowhere to go
        written += count;
    }
}
