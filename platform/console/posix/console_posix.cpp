// The console on a POSIX system. Keys come from standard input through the key decoder;
// the masked echo goes to the terminal of standard input, never to standard output, and
// there is none when standard input is a pipe or a file.
//
// The terminal, when standard input is one, goes through three states:
//
//   as found --console_hold--> held (echo off) --console_begin_entry--> raw
//      ^                          |  ^                                     |
//      |                          |  +-------- console_end_entry ---------+
//      +--- console_release, an ending signal, a stop (held again when continued) ---+
//
// Every change is made with TCSANOW, which leaves the input queue alone: keys typed at any
// point while the console is held wait, unechoed, for the next entry. Giving the terminal
// back first discards what no entry read, so none of it reaches the shell. The signal
// handlers are installed once, by console_hold, for the whole span.
#include "../console.h"

#include "key_decoder.h"
#include "secure.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr size_t ECHO_BUFFER_SIZE = 256;   // a key's echo, at most 2 * 64 bytes, in one write
constexpr size_t MAX_HANDLED_SIGNALS = 64; // fixed signals and the real-time ones

// Signals whose default action ends the process: the terminal is given back, then the
// signal ends the process as it would have.
constexpr int ENDING_SIGNALS[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGTRAP,   SIGABRT, SIGBUS,
                                  SIGFPE,  SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE,   SIGALRM, SIGTERM,
                                  SIGXCPU, SIGXFSZ, SIGSYS,  SIGPOLL, SIGVTALRM, SIGPROF,
                                  SIGSTKFLT, SIGPWR};
// Signals whose default action stops the process: the terminal is given back for the shell.
constexpr int STOP_SIGNALS[] = {SIGTSTP, SIGTTIN, SIGTTOU};

enum Applied : int {
    APPLIED_NONE = 0, // the terminal's settings are the ones it was found with
    APPLIED_HELD = 1, // echo off
    APPLIED_RAW = 2,  // an entry's raw mode
};

// Shared with the signal handlers, which read them and call only async-signal-safe functions.
struct termios found_attributes;              // the terminal as console_hold found it
struct termios held_attributes;               // the terminal while held: echo off
struct termios raw_attributes;                // the terminal during an entry
volatile sig_atomic_t holding = 0;            // the console is held; a continue holds it again
volatile sig_atomic_t entry_open = 0;         // an entry on the terminal is in progress
volatile sig_atomic_t applied = APPLIED_NONE; // what the terminal may have now

struct HandledSignal {
    int number;
    struct sigaction previous;
};
HandledSignal handled[MAX_HANDLED_SIGNALS]; // the handlers installed for the hold
size_t handled_count = 0;

bool release_arranged = false;     // console_release is registered with atexit
bool held_for_entry_only = false;  // console_begin_entry took hold, console_end_entry gives it back

KeyDecoder decoder = {};               // kept between entries only for CR LF
int pending_codes[DECODER_MAX_CODES];  // codes decoded but not yet delivered
size_t pending_count = 0;
size_t pending_next = 0;
bool input_ended = false;              // end of input or a read error: every read gives Enter
bool input_lost = false;               // ... and it was a terminal's

int echo_fd = -1;                      // the terminal, open for writing, while held
bool echo_fd_owned = false;            // echo_fd was opened here and is closed at the end
char echo_buffer[ECHO_BUFFER_SIZE];
size_t echo_length = 0;

bool in_foreground()
{
    return tcgetpgrp(STDIN_FILENO) == getpgrp();
}

// Gives the terminal back from a signal handler: unread keys are discarded while the
// terminal is still quiet, so that none of them is echoed or read by the shell. Discarding
// is left out in the background, where the queue belongs to the foreground's job.
void give_back_in_handler()
{
    if (applied != APPLIED_NONE) {
        if (in_foreground())
            tcflush(STDIN_FILENO, TCIFLUSH);
        tcsetattr(STDIN_FILENO, TCSANOW, &found_attributes);
        applied = APPLIED_NONE;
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

void wipe_key_state();

// The terminal goes back first, and the passwords and keys in memory are wiped: once the
// signal is raised again with its default action, the process is gone. Resetting to the
// default before unblocking keeps this handler from running a second time.
void on_ending_signal(int number)
{
    give_back_in_handler();
    secure_wipe_secrets();
    wipe_key_state();
    raise_with_default_action(number);
}

void install(int number, void (*handler)(int));

// Runs with every handled signal blocked, SIGCONT too: the process stops inside the raise,
// and the SIGCONT that continues it is handled only once this handler is back in place.
void on_stop_signal(int number)
{
    int saved_errno = errno;
    give_back_in_handler();
    raise_with_default_action(number);
    install(number, on_stop_signal);
    errno = saved_errno;
}

// Holds the terminal again (raw for an entry that a stop interrupted), unless the process
// was continued in the background: there the terminal belongs to the shell, and the next
// read stops the process again with SIGTTIN until it is brought to the foreground.
void on_continue(int)
{
    int saved_errno = errno;
    if (holding && in_foreground()) {
        applied = entry_open ? APPLIED_RAW : APPLIED_HELD;
        tcsetattr(STDIN_FILENO, TCSANOW, entry_open ? &raw_attributes : &held_attributes);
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

// Echo off, and nothing else: lines, signal keys and flow control work as they did.
struct termios held_from(const struct termios* cooked)
{
    struct termios held = *cooked;
    held.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
    return held;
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
// or the end of input (which a read error counts as).
int next_event()
{
    if (key_decoder_awaits_timeout(&decoder) &&
        !wait_for(STDIN_FILENO, POLLIN, DECODER_ESCAPE_TIMEOUT_MS))
        return DECODER_TIMEOUT;
    for (;;) {
        // One byte at a time: whatever follows stays queued for the next reader.
        unsigned char byte;
        ssize_t count = read(STDIN_FILENO, &byte, 1);
        if (count == 1) {
            int event = byte;
            secure_wipe(&byte, sizeof byte);
            return event;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            wait_for(STDIN_FILENO, POLLIN, -1);
            continue;
        }
        return DECODER_END_OF_INPUT;
    }
}

// Forgets every key the console has seen. Only "the last byte was a CR" survives, so
// that the LF of a CR LF split across two entries is not taken for a second Enter; an
// entry always ends on a whole key, so no code is pending here.
void wipe_key_state()
{
    bool after_cr = decoder.after_cr;
    secure_wipe(&decoder, sizeof decoder);
    decoder.after_cr = after_cr;
    secure_wipe(pending_codes, sizeof pending_codes);
    pending_count = 0;
    pending_next = 0;
}

// Holds the terminal of standard input: echo off, handlers for the span; returns false
// when standard input is no terminal.
bool take_hold()
{
    if (holding)
        return true;
    if (isatty(STDIN_FILENO) != 1 || tcgetattr(STDIN_FILENO, &found_attributes) != 0)
        return false;
    held_attributes = held_from(&found_attributes);
    raw_attributes = raw_from(&found_attributes);
    open_echo();
    install_handlers();
    holding = 1;
    // Marked before the change: a signal from here on gives the found settings back, which
    // is harmless when the change has not happened yet, and needed as soon as it has.
    applied = APPLIED_HELD;
    set_attributes(&held_attributes);
    return true;
}

// Gives the terminal back as it was found, first discarding the unread keys when discard
// is set and the process has the terminal's foreground.
void give_back(bool discard)
{
    if (!holding)
        return;
    flush_echo();
    holding = 0;
    entry_open = 0;
    if (applied != APPLIED_NONE) {
        if (discard && in_foreground())
            tcflush(STDIN_FILENO, TCIFLUSH);
        set_attributes(&found_attributes);
        // Marked only after the change, so that a signal in between gives it back too.
        applied = APPLIED_NONE;
    }
    remove_handlers();
    close_echo();
}

} // namespace

void console_prepare_output()
{
    if (isatty(STDOUT_FILENO))
        setvbuf(stdout, nullptr, _IONBF, 0);
}

void console_hold()
{
    if (!release_arranged) {
        atexit(console_release);
        release_arranged = true;
    }
    if (held_for_entry_only)
        held_for_entry_only = false; // the entry's hold now lasts until the release
    else
        take_hold();
}

void console_release()
{
    held_for_entry_only = false;
    give_back(true);
    wipe_key_state();
}

void console_begin_entry()
{
    echo_length = 0;
    if (input_ended)
        return;
    if (!holding) {
        // Not held: this entry holds the terminal itself and gives it back unchanged.
        if (!take_hold())
            return;
        held_for_entry_only = true;
    }
    entry_open = 1;
    applied = APPLIED_RAW;
    set_attributes(&raw_attributes);
}

void console_end_entry()
{
    flush_echo();
    wipe_key_state();
    if (!entry_open)
        return;
    entry_open = 0;
    if (held_for_entry_only) {
        held_for_entry_only = false;
        give_back(false); // keys typed ahead stay for whatever reads next
        return;
    }
    applied = APPLIED_HELD;
    set_attributes(&held_attributes);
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
        if (event == DECODER_END_OF_INPUT) {
            input_ended = true;
            // A terminal's read ends only when it hangs up (a raw read never sees an end
            // of file key) or fails: no one is left to answer.
            input_lost = entry_open != 0;
        }
        secure_wipe(&event, sizeof event);
    }
    return pending_codes[pending_next++];
}

bool console_input_lost()
{
    return input_lost;
}

bool console_is_terminal()
{
    return holding || isatty(STDIN_FILENO) == 1;
}

void console_write_char(char c)
{
    if (echo_fd < 0)
        return;
    if (echo_length == sizeof echo_buffer)
        flush_echo();
    echo_buffer[echo_length++] = c;
}
