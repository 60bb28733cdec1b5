// The console on a POSIX system. Keys come from standard input through the key decoder.
// When standard input is a terminal, each entry puts it in raw mode and puts it back
// exactly as it was, on every way out: the end of the entry, a signal that ends the
// process, and a stop (raw mode comes back when the process is continued). The masked
// echo goes to that terminal, never to standard output; when standard input is a pipe
// or a file there is no echo.
#include "../console.h"

#include "key_decoder.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr size_t ECHO_BUFFER_SIZE = 256; // a key's echo, at most 2 * 64 bytes, in one write
constexpr size_t MAX_HANDLED_SIGNALS = 64; // fixed signals and the real-time ones

// Signals whose default action ends the process: the terminal is put back, then the
// signal ends the process as it would have.
constexpr int ENDING_SIGNALS[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGTRAP,   SIGABRT, SIGBUS,
                                  SIGFPE,  SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE,   SIGALRM, SIGTERM,
                                  SIGXCPU, SIGXFSZ, SIGSYS,  SIGPOLL, SIGVTALRM, SIGPROF};
// Signals whose default action stops the process: the terminal is put back for the shell.
constexpr int STOP_SIGNALS[] = {SIGTSTP, SIGTTIN, SIGTTOU};

// Shared with the signal handlers, which read them and call only async-signal-safe functions.
struct termios saved_attributes;        // the terminal as the entry found it
struct termios raw_attributes;          // the terminal during the entry
volatile sig_atomic_t entry_open = 0;   // an entry on a terminal is in progress
volatile sig_atomic_t raw_applied = 0;  // the terminal may be in raw mode now

struct HandledSignal {
    int number;
    struct sigaction previous;
};
HandledSignal handled[MAX_HANDLED_SIGNALS]; // the handlers installed for this entry
size_t handled_count = 0;

KeyDecoder decoder = {};               // kept across entries, like the keys still queued
int pending_codes[DECODER_MAX_CODES];  // codes decoded but not yet delivered
size_t pending_count = 0;
size_t pending_next = 0;
bool input_ended = false;              // end of input or a read error: every read gives Enter

bool entry_on_terminal = false;        // this entry changed the terminal
int echo_fd = -1;                      // the terminal, open for writing, during an entry
bool echo_fd_owned = false;            // echo_fd was opened here and is closed at the end
char echo_buffer[ECHO_BUFFER_SIZE];
size_t echo_length = 0;

void restore_terminal_in_handler()
{
    if (raw_applied) {
        // TCSANOW, as everywhere here: TCSAFLUSH would throw away keys typed ahead.
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_attributes);
        raw_applied = 0;
    }
}

// Unblocks number and raises it with its default action.
void raise_with_default_action(int number)
{
    struct sigaction default_action = {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(number, &default_action, nullptr);
    sigset_t just_this;
    sigemptyset(&just_this);
    sigaddset(&just_this, number);
    sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
    raise(number);
}

// The terminal goes back first: once the signal is raised again with its default action,
// the process is gone. Resetting to the default before unblocking keeps this handler from
// running a second time.
void on_ending_signal(int number)
{
    restore_terminal_in_handler();
    raise_with_default_action(number);
}

void install(int number, void (*handler)(int));

// Runs with every handled signal blocked, SIGCONT too: the process stops inside the raise,
// and the SIGCONT that continues it is handled only once this handler is back in place.
void on_stop_signal(int number)
{
    int saved_errno = errno;
    restore_terminal_in_handler();
    raise_with_default_action(number);
    install(number, on_stop_signal);
    errno = saved_errno;
}

// Puts raw mode back for an entry that a stop interrupted, unless the process was continued
// in the background: there the terminal belongs to the shell, and the next read stops it
// again with SIGTTIN until it is brought to the foreground.
void on_continue(int)
{
    int saved_errno = errno;
    if (entry_open && tcgetpgrp(STDIN_FILENO) == getpgrp()) {
        raw_applied = 1;
        tcsetattr(STDIN_FILENO, TCSANOW, &raw_attributes);
    }
    errno = saved_errno;
}

void block_all_handled(sigset_t* set)
{
    sigemptyset(set);
    for (int number : ENDING_SIGNALS)
        sigaddset(set, number);
    for (int number : STOP_SIGNALS)
        sigaddset(set, number);
    sigaddset(set, SIGCONT);
}

// Sets handler for number; also called from on_stop_signal, so async-signal-safe.
void install(int number, void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    action.sa_flags = SA_RESTART;
    block_all_handled(&action.sa_mask);
    sigaction(number, &action, nullptr);
}

// Installs handler for number where the signal has its default action; one that the
// program's caller set to be ignored (nohup, a shell without job control) stays ignored.
void take_over(int number, void (*handler)(int))
{
    if (handled_count == MAX_HANDLED_SIGNALS)
        return;
    struct sigaction previous;
    if (sigaction(number, nullptr, &previous) != 0 || previous.sa_handler != SIG_DFL ||
        (previous.sa_flags & SA_SIGINFO) != 0)
        return;
    handled[handled_count].number = number;
    handled[handled_count].previous = previous;
    ++handled_count;
    install(number, handler);
}

void install_handlers()
{
    handled_count = 0;
    for (int number : ENDING_SIGNALS)
        take_over(number, on_ending_signal);
    for (int number = SIGRTMIN; number <= SIGRTMAX; ++number)
        take_over(number, on_ending_signal);
    for (int number : STOP_SIGNALS)
        take_over(number, on_stop_signal);
    take_over(SIGCONT, on_continue);
}

void remove_handlers()
{
    for (size_t i = 0; i < handled_count; ++i)
        sigaction(handled[i].number, &handled[i].previous, nullptr);
    handled_count = 0;
}

void set_attributes(const struct termios* attributes)
{
    while (tcsetattr(STDIN_FILENO, TCSANOW, attributes) != 0 && errno == EINTR) {
    }
}

// Echo, canonical editing, signal keys, extended input processing, CR and NL translation
// and flow control off; output processing stays as it was; reads return every byte.
struct termios raw_from(const struct termios* cooked)
{
    struct termios raw = *cooked;
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | IXOFF);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    return raw;
}

// Opens the terminal of standard input for the echo: standard input itself when it is
// open for writing, else the terminal by its name.
void open_echo()
{
    int flags = fcntl(STDIN_FILENO, F_GETFL);
    if (flags >= 0 && (flags & O_ACCMODE) != O_RDONLY) {
        echo_fd = STDIN_FILENO;
        echo_fd_owned = false;
        return;
    }
    const char* name = ttyname(STDIN_FILENO);
    echo_fd = name != nullptr ? open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC) : -1;
    echo_fd_owned = echo_fd >= 0;
}

void close_echo()
{
    if (echo_fd_owned)
        close(echo_fd);
    echo_fd = -1;
    echo_fd_owned = false;
}

// Waits until fd is ready for events, for at most timeout_ms (-1: no limit); returns false
// when the time ran out.
bool wait_for(int fd, short events, int timeout_ms)
{
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    int remaining = timeout_ms;
    for (;;) {
        struct pollfd entry = {fd, events, 0};
        int ready = poll(&entry, 1, remaining);
        if (ready > 0)
            return true;
        if (ready == 0)
            return false;
        if (errno != EINTR)
            return true; // let the read or write that follows report the trouble
        if (timeout_ms >= 0) {
            struct timespec now;
            clock_gettime(CLOCK_MONOTONIC, &now);
            long elapsed = (now.tv_sec - start.tv_sec) * 1000L + (now.tv_nsec - start.tv_nsec) / 1000000L;
            if (elapsed >= timeout_ms)
                return false;
            remaining = timeout_ms - static_cast<int>(elapsed);
        }
    }
}

void flush_echo()
{
    size_t written = 0;
    while (written < echo_length && echo_fd >= 0) {
        ssize_t count = write(echo_fd, echo_buffer + written, echo_length - written);
        if (count > 0)
            written += static_cast<size_t>(count);
        else if (count < 0 && errno == EINTR)
            continue;
        else if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            wait_for(echo_fd, POLLOUT, -1);
        else
            break; // the terminal is gone: the echo has nowhere to go
    }
    echo_length = 0;
}

// Returns the next event for the decoder: a byte, a timeout inside an escape sequence,
// or the end of input.
int next_event()
{
    if (key_decoder_awaits_timeout(&decoder) &&
        !wait_for(STDIN_FILENO, POLLIN, DECODER_ESCAPE_TIMEOUT_MS))
        return DECODER_TIMEOUT;
    for (;;) {
        // One byte at a time: whatever follows stays queued for the next reader.
        unsigned char byte;
        ssize_t count = read(STDIN_FILENO, &byte, 1);
        if (count == 1)
            return byte;
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            wait_for(STDIN_FILENO, POLLIN, -1);
            continue;
        }
        return DECODER_END_OF_INPUT;
    }
}

} // namespace

void console_prepare_output()
{
    if (isatty(STDOUT_FILENO))
        setvbuf(stdout, nullptr, _IONBF, 0);
}

void console_begin_entry()
{
    echo_length = 0;
    entry_on_terminal = !input_ended && isatty(STDIN_FILENO) &&
                        tcgetattr(STDIN_FILENO, &saved_attributes) == 0;
    if (!entry_on_terminal)
        return;
    raw_attributes = raw_from(&saved_attributes);
    open_echo();
    install_handlers();
    entry_open = 1;
    // Marked before the change: a signal from here on puts the saved settings back, which
    // is harmless when the change has not happened yet, and needed as soon as it has.
    raw_applied = 1;
    // TCSANOW changes the settings without touching the input queue, so keys typed before
    // the entry opened are read by it.
    set_attributes(&raw_attributes);
}

void console_end_entry()
{
    flush_echo();
    if (!entry_on_terminal)
        return;
    entry_open = 0;
    set_attributes(&saved_attributes);
    raw_applied = 0;
    remove_handlers();
    close_echo();
    entry_on_terminal = false;
}

int console_read_key()
{
    flush_echo();
    while (pending_next == pending_count) {
        if (input_ended)
            return CONSOLE_ENTER;
        int event = next_event();
        pending_count = key_decoder_feed(&decoder, event, pending_codes);
        pending_next = 0;
        if (event == DECODER_END_OF_INPUT)
            input_ended = true;
    }
    return pending_codes[pending_next++];
}

void console_write_char(char c)
{
    if (echo_fd < 0)
        return;
    if (echo_length == sizeof echo_buffer)
        flush_echo();
    echo_buffer[echo_length++] = c;
}
