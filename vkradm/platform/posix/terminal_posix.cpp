/*
 * Reads a secret line from standard input, turning echo off when it is typed at a terminal. The
 * terminal path saves the attributes, installs signal handlers, turns echo off, reads, and then
 * undoes these steps. The attributes and the old signal actions are kept in file-wide variables
 * that the handler shares, so only one terminal read may run at a time. Both ways of reading end
 * in the same line reader, which sets the result.
 */
#include "../terminal.h"

#include "secure.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

namespace {

struct termios saved_attributes;
struct termios quiet_attributes;
// Nonzero while saved_attributes still has to be put back. Both the handler and the normal path
// test it.
volatile sig_atomic_t attributes_saved = 0;
const int RESTORING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};
struct sigaction saved_actions[sizeof RESTORING_SIGNALS / sizeof RESTORING_SIGNALS[0]];

void restore_terminal()
{
    if (attributes_saved) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_attributes);
        attributes_saved = 0;
    }
}

// Puts echo back, then lets the signal do what it would have done. A stop (Ctrl-Z)
// comes back here when the process is continued, and turns echo off again.
void on_signal(int signal_number)
{
    bool was_quiet = attributes_saved != 0;
    restore_terminal();
    struct sigaction previous;
    struct sigaction plain;
    memset(&plain, 0, sizeof plain);
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    // A signal is blocked while its handler runs, so for SIGINT, SIGTERM, SIGHUP and SIGQUIT the
    // raised copy arrives when the handler returns, and the default action then ends the process.
    sigaction(signal_number, &plain, &previous);
    raise(signal_number);
    if (signal_number != SIGTSTP)
        return;
    sigaction(signal_number, &previous, nullptr);
    if (was_quiet && tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet_attributes) == 0)
        attributes_saved = 1;
}

void write_all(int fd, const char* text)
{
    size_t length = strlen(text);
    while (length > 0) {
        ssize_t put = write(fd, text, length);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return;
        text += put;
        length -= static_cast<size_t>(put);
    }
}

// Reads bytes from fd up to a newline or the end; returns its result.
SecretResult read_line(int fd, char* buffer, size_t size)
{
    size_t length = 0;
    bool too_long = false;
    char c = '\0';
    for (;;) {
        // One byte at a time, so nothing after the newline is consumed and a second call gets the
        // next line.
        ssize_t got = read(fd, &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            // Input that ends after some bytes still counts as a line; only an end with nothing
            // before it is no input.
            if (length == 0 && !too_long) {
                secure_wipe(buffer, size);
                return SECRET_NO_INPUT;
            }
            break;
        }
        if (c == '\n')
            break;
        // One byte is kept for the NUL, so a size of 8 holds 7 characters. A longer line is still
        // read to its end, so its rest is not taken for the next line.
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
    return isatty(STDIN_FILENO) == 1;
}

SecretResult terminal_read_secret(const char* prompt, char* buffer, size_t size)
{
    // The prompt goes to the terminal itself, so that it shows even when output is redirected.
    int tty = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    int prompt_fd = tty >= 0 ? tty : STDOUT_FILENO;
    // The prompt bypasses stdio, so buffered output must go out first to appear before it.
    fflush(stdout);
    write_all(prompt_fd, prompt);
    if (tcgetattr(STDIN_FILENO, &saved_attributes) != 0) {
        if (tty >= 0)
            close(tty);
        return SECRET_NO_INPUT;
    }
    quiet_attributes = saved_attributes;
    // ECHONL goes too, as it would echo the newline even without ECHO.
    quiet_attributes.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL));
    quiet_attributes.c_lflag |= ICANON;
    for (size_t i = 0; i < sizeof RESTORING_SIGNALS / sizeof RESTORING_SIGNALS[0]; ++i) {
        struct sigaction action;
        memset(&action, 0, sizeof action);
        action.sa_handler = on_signal;
        sigemptyset(&action.sa_mask);
        sigaction(RESTORING_SIGNALS[i], &action, &saved_actions[i]);
    }
    // Set before echo goes off, so that a signal arriving right after the change still restores
    // it.
    attributes_saved = 1;
    SecretResult result = SECRET_NO_INPUT;
    // TCSAFLUSH drops keys typed before echo went off, so they do not become part of the secret.
    if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet_attributes) == 0)
        result = read_line(STDIN_FILENO, buffer, size);
    // Echo comes back before the old signal actions do, so no signal can end the process in
    // between with echo off.
    restore_terminal();
    for (size_t i = 0; i < sizeof RESTORING_SIGNALS / sizeof RESTORING_SIGNALS[0]; ++i)
        sigaction(RESTORING_SIGNALS[i], &saved_actions[i], nullptr);
    write_all(prompt_fd, "\n");
    if (tty >= 0)
        close(tty);
    return result;
}

SecretResult input_read_secret(char* buffer, size_t size)
{
    return read_line(STDIN_FILENO, buffer, size);
}
