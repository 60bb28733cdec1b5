// The console on a POSIX terminal. Interim first version: raw mode per entry, bytes mapped
// straight onto key codes (no escape sequences yet), echo to the terminal of standard input.
#include "../console.h"

#include <errno.h>
#include <stdio.h>
#include <termios.h>
#include <unistd.h>

namespace {

bool input_ended = false;     // end of input or a read error: every read gives Enter
bool terminal_changed = false;
struct termios saved_attributes;

} // namespace

void console_prepare_output()
{
    if (isatty(STDOUT_FILENO))
        setvbuf(stdout, nullptr, _IONBF, 0);
}

void console_begin_entry()
{
    fflush(stdout);
    if (tcgetattr(STDIN_FILENO, &saved_attributes) != 0)
        return;
    struct termios raw = saved_attributes;
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // TCSANOW, not TCSAFLUSH: keys typed ahead stay queued.
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0)
        terminal_changed = true;
}

void console_end_entry()
{
    if (terminal_changed)
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_attributes);
    terminal_changed = false;
}

int console_read_key()
{
    if (input_ended)
        return CONSOLE_ENTER;
    unsigned char byte;
    ssize_t got;
    do
        got = read(STDIN_FILENO, &byte, 1);
    while (got < 0 && errno == EINTR);
    if (got != 1) {
        input_ended = true;
        return CONSOLE_ENTER;
    }
    if (byte == '\r' || byte == '\n')
        return CONSOLE_ENTER;
    if (byte == 127)
        return 8;
    if (byte == 0 || byte >= 128)
        return 27; // never a prefix: ignored by the editor
    return byte;
}

void console_write_char(char c)
{
    if (terminal_changed)
        (void)!write(STDIN_FILENO, &c, 1);
}
