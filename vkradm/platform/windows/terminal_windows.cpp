// vkradm's terminal calls on Windows. Interim: a small reader of its own, until vkradm reads
// through the program's console layer as on POSIX systems. The console reads a line in its
// own line mode with echo off; a control event that ends the process puts the mode back first.
#include "../terminal.h"

#include "secure.h"

#include <windows.h>

#include <stdio.h>
#include <string.h>

namespace {

volatile LONG mode_saved = 0;
DWORD saved_mode = 0;

void restore_console()
{
    if (InterlockedExchange(&mode_saved, 0) != 0)
        SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), saved_mode);
}

BOOL WINAPI on_control(DWORD)
{
    restore_console();
    return FALSE;
}

void write_console(HANDLE console, const char* text)
{
    DWORD written = 0;
    if (console != INVALID_HANDLE_VALUE)
        WriteFile(console, text, static_cast<DWORD>(strlen(text)), &written, nullptr);
}

// Reads bytes from handle up to a newline or the end; returns its result.
SecretResult read_line(HANDLE handle, char* buffer, size_t size)
{
    size_t length = 0;
    bool too_long = false;
    char c = '\0';
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(handle, &c, 1, &got, nullptr) || got == 0) {
            if (length == 0 && !too_long) {
                secure_wipe(buffer, size);
                return SECRET_NO_INPUT;
            }
            break;
        }
        if (c == '\n')
            break;
        if (length + 1 < size)
            buffer[length++] = c;
        else
            too_long = true;
    }
    secure_wipe(&c, sizeof c);
    if (length > 0 && buffer[length - 1] == '\r')
        --length;
    buffer[length] = '\0';
    if (too_long) {
        secure_wipe(buffer, size);
        return SECRET_TOO_LONG;
    }
    return SECRET_OK;
}

} // namespace

bool terminal_is_interactive()
{
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

SecretResult terminal_read_secret(const char* prompt, char* buffer, size_t size)
{
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                 nullptr);
    fflush(stdout);
    write_console(console, prompt);
    DWORD mode = 0;
    SecretResult result = SECRET_NO_INPUT;
    if (GetConsoleMode(in, &mode)) {
        saved_mode = mode;
        SetConsoleCtrlHandler(on_control, TRUE);
        InterlockedExchange(&mode_saved, 1);
        DWORD quiet = (mode | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT) &
                      ~static_cast<DWORD>(ENABLE_ECHO_INPUT | ENABLE_VIRTUAL_TERMINAL_INPUT);
        if (SetConsoleMode(in, quiet))
            result = read_line(in, buffer, size);
        restore_console();
        SetConsoleCtrlHandler(on_control, FALSE);
    }
    write_console(console, "\r\n");
    if (console != INVALID_HANDLE_VALUE)
        CloseHandle(console);
    return result;
}

SecretResult input_read_secret(char* buffer, size_t size)
{
    return read_line(GetStdHandle(STD_INPUT_HANDLE), buffer, size);
}
