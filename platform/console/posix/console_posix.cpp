// The console's layer on a POSIX system (console_platform.h): the terminal of standard
// input through termios, its bytes read one at a time, the echo written to that terminal
// (never to standard output), and the signal handlers that give the terminal back when a
// signal ends or stops the process and hold it again when continued.
//
// Every change is made with TCSANOW, which leaves the input queue alone. The ending
// signals' handlers are installed by console_platform_guard for the whole run; the others
// by console_platform_take for the span of the hold, and removed when it is given back.
#include "console/console_platform.h"

#include "secure/secret.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <ucontext.h>
#include <time.h>
#include <unistd.h>

constexpr size_t MAX_HANDLED_SIGNALS = 64; // fixed signals and the real-time ones

// Signals whose default action ends the process: the terminal is given back, then the
// signal ends the process as it would have.
constexpr int ENDING_SIGNALS[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGTRAP,   SIGABRT, SIGBUS,
                                  SIGFPE,  SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE,   SIGALRM, SIGTERM,
                                  SIGXCPU, SIGXFSZ, SIGSYS,  SIGPOLL, SIGVTALRM, SIGPROF,
                                  SIGSTKFLT, SIGPWR};
// Signals whose default action stops the process: the terminal is given back for the shell.
constexpr int STOP_SIGNALS[] = {SIGTSTP, SIGTTIN, SIGTTOU};

// Shared with the signal handlers, which read them and call only async-signal-safe functions.
static struct termios found_attributes;                         // the terminal as taken
static struct termios held_attributes;                          // CONSOLE_MODE_HELD
static struct termios entry_attributes;                         // CONSOLE_MODE_ENTRY
static volatile sig_atomic_t requested = CONSOLE_MODE_FOUND;    // the mode set last; a continue puts it back
static volatile sig_atomic_t applied = CONSOLE_MODE_FOUND;      // what the terminal may have now

struct HandledSignal {
    int number;
    struct sigaction previous;
};
static HandledSignal handled[MAX_HANDLED_SIGNALS]; // the handlers installed for the hold
static size_t handled_count = 0;

static int echo_fd = -1;             // the terminal, open for writing, while taken
static bool echo_fd_owned = false;   // echo_fd was opened here and is closed at the end
// A byte in this pipe says an entry was continued in the foreground after a stop. A read
// waits on it beside the terminal, so that no continue is missed between a check and the
// wait (the read itself is restarted after the handlers, and never sees the signal).
static int resumed_pipe[2] = {-1, -1};

static bool in_foreground()
{
    return tcgetpgrp(STDIN_FILENO) == getpgrp();
}

// Gives the terminal back from a signal handler: unread keys are discarded while the
// terminal is still quiet, so that none of them is echoed or read by the shell. Discarding
// is left out in the background, where the queue belongs to the foreground's job.
static void give_back_in_handler()
{
    if (applied != CONSOLE_MODE_FOUND) {
        if (in_foreground())
            tcflush(STDIN_FILENO, TCIFLUSH);
        tcsetattr(STDIN_FILENO, TCSANOW, &found_attributes);
        applied = CONSOLE_MODE_FOUND;
    }
}

// Unblocks number and raises it with its default action.
static void raise_with_default_action(int number)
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

// Whether a signal was sent by another process (kill, sigqueue, tgkill) rather than
// raised by a fault of the code that was running, or by the process itself (abort). The
// kernel fills in the sender of kill and tgkill; a sigqueue may name anyone, so it counts
// as sent whatever it names.
static bool sent(const siginfo_t* info)
{
    if (info->si_code == SI_TKILL || info->si_code == SI_USER)
        return info->si_pid != getpid();
    return info->si_code <= 0;
}

// The terminal goes back first, and the passwords and keys in memory are wiped (the named
// secrets, the console's key state among them): once the signal is raised again with its
// default action, the process is gone. Resetting to the default before unblocking keeps
// this handler from running a second time.
//
// A span that holds the ending signals (the key derivation, whose library copy of the
// password would be left in the heap) leaves the signals of a fault open, so that a real
// fault still ends the run at once. One of those signals sent from outside in such a span
// (the code interrupted had SIGTERM held) waits as the others do: it is raised again,
// held on the return from this handler, and so comes back when the span puts its mask back.
static void on_ending_signal(int number, siginfo_t* info, void* context)
{
    ucontext_t* interrupted = static_cast<ucontext_t*>(context);
    if (sent(info) && interrupted != nullptr &&
        sigismember(&interrupted->uc_sigmask, SIGTERM) == 1) {
        int saved_errno = errno;
        sigaddset(&interrupted->uc_sigmask, number);
        raise(number); // pending: held here, and by the mask restored on return
        errno = saved_errno;
        return;
    }
    give_back_in_handler();
    secure_wipe_secrets();
    raise_with_default_action(number);
}

static void install(int number, void (*handler)(int));

// Runs with every handled signal blocked, SIGCONT too: the process stops inside the raise,
// and the SIGCONT that continues it is handled only once this handler is back in place.
static void on_stop_signal(int number)
{
    int saved_errno = errno;
    give_back_in_handler();
    raise_with_default_action(number);
    install(number, on_stop_signal);
    errno = saved_errno;
}

// Puts the terminal back in the mode it had (held, or raw for an entry that a stop
// interrupted), unless the process was continued in the background: there the terminal
// belongs to the shell, and the next read stops the process again with SIGTTIN until it is
// brought to the foreground.
static void on_continue(int)
{
    int saved_errno = errno;
    if (requested != CONSOLE_MODE_FOUND && in_foreground()) {
        applied = requested;
        tcsetattr(STDIN_FILENO, TCSANOW,
                  requested == CONSOLE_MODE_ENTRY ? &entry_attributes : &held_attributes);
        if (requested == CONSOLE_MODE_ENTRY && resumed_pipe[1] >= 0) {
            static const char resumed = 1;
            ssize_t ignored = write(resumed_pipe[1], &resumed, 1); // full: one is there already
            (void)ignored;
        }
    }
    errno = saved_errno;
}

static void block_all_handled(sigset_t* set)
{
    sigemptyset(set);
    for (int number : ENDING_SIGNALS)
        sigaddset(set, number);
    for (int number : STOP_SIGNALS)
        sigaddset(set, number);
    sigaddset(set, SIGCONT);
}

// Sets handler for number; also called from on_stop_signal, so async-signal-safe.
static void install(int number, void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    action.sa_flags = SA_RESTART;
    block_all_handled(&action.sa_mask);
    sigaction(number, &action, nullptr);
}

// Sets on_ending_signal for number, which asks how the signal came.
static void install_ending(int number)
{
    struct sigaction action = {};
    action.sa_sigaction = on_ending_signal;
    action.sa_flags = SA_RESTART | SA_SIGINFO;
    block_all_handled(&action.sa_mask);
    sigaction(number, &action, nullptr);
}

// Whether number has its default action, so that a handler may take its place; one that
// the program's caller set to be ignored (nohup, a shell without job control) stays ignored.
static bool at_default(int number, struct sigaction* previous)
{
    return sigaction(number, nullptr, previous) == 0 && previous->sa_handler == SIG_DFL &&
           (previous->sa_flags & SA_SIGINFO) == 0;
}

static void guard(int number)
{
    struct sigaction previous;
    if (at_default(number, &previous))
        install_ending(number);
}

// Installs handler for number (on_ending_signal when null) where the signal has its
// default action, to be undone when the terminal is given back.
static void take_over(int number, void (*handler)(int))
{
    if (handled_count == MAX_HANDLED_SIGNALS)
        return;
    struct sigaction previous;
    if (!at_default(number, &previous))
        return;
    handled[handled_count].number = number;
    handled[handled_count].previous = previous;
    ++handled_count;
    if (handler == nullptr)
        install_ending(number);
    else
        install(number, handler);
}

// The wiping part of the ending signals' handler, for the whole run and any input: the
// handler gives the terminal back only when it was taken, so it serves a pipe or a file as
// it is. Not recorded in handled, so that giving the terminal back keeps it.
void console_platform_guard()
{
    for (int number : ENDING_SIGNALS)
        guard(number);
    for (int number = SIGRTMIN; number <= SIGRTMAX; ++number)
        guard(number);
}

static void install_handlers()
{
    handled_count = 0;
    for (int number : ENDING_SIGNALS)
        take_over(number, nullptr);
    for (int number = SIGRTMIN; number <= SIGRTMAX; ++number)
        take_over(number, nullptr);
    for (int number : STOP_SIGNALS)
        take_over(number, on_stop_signal);
    take_over(SIGCONT, on_continue);
}

static void remove_handlers()
{
    for (size_t i = 0; i < handled_count; ++i)
        sigaction(handled[i].number, &handled[i].previous, nullptr);
    handled_count = 0;
}

static void set_attributes(const struct termios* attributes)
{
    while (tcsetattr(STDIN_FILENO, TCSANOW, attributes) != 0 && errno == EINTR) {
    }
}

// Echo, canonical editing, signal keys, extended input processing, CR and NL translation
// and flow control off; output processing stays as it was; reads return every byte.
static struct termios entry_from(const struct termios* cooked)
{
    struct termios raw = *cooked;
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | IXOFF);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    return raw;
}

// Echo, canonical editing, the extended input keys and CR and NL translation off, so that
// keys typed ahead wait in the queue exactly as typed (the terminal's own erase, kill,
// word-erase and literal-next keys would edit them otherwise, by rules that are not the
// editor's, and a pasted CR LF would arrive as two line ends, two Enters); the signal keys
// (Ctrl+C interrupts a library call that hangs) and flow control work as they did. Nothing
// reads while held, so the read timings stay as found.
static struct termios held_from(const struct termios* cooked)
{
    struct termios held = *cooked;
    held.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
    held.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR);
    return held;
}

// Opens the terminal of standard input for the echo: standard input itself when it is
// open for writing, else the terminal by its name.
static void open_echo()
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

static void close_echo()
{
    if (echo_fd_owned)
        close(echo_fd);
    echo_fd = -1;
    echo_fd_owned = false;
}

// Waits until fd is ready for events, for at most timeout_ms (-1: no limit), or, with
// watch_resumed, until the word comes that an entry was continued after a stop (which
// goes first); returns CONSOLE_INPUT_BYTE when the read or write may go on (fd is ready,
// or in trouble that the call reports), CONSOLE_INPUT_TIMEOUT or CONSOLE_INPUT_RESUMED.
// While it waits the signal mask is while_waiting (nullptr: the mask as it is).
static ConsoleInputKind wait_for(int fd, short events, int timeout_ms, bool watch_resumed,
                                 const sigset_t* while_waiting = nullptr)
{
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    int remaining = timeout_ms;
    for (;;) {
        // A negative descriptor is left out by poll.
        struct pollfd entries[2] = {{fd, events, 0},
                                    {watch_resumed ? resumed_pipe[0] : -1, POLLIN, 0}};
        struct timespec limit = {remaining / 1000, (remaining % 1000) * 1000000L};
        int ready = ppoll(entries, 2, remaining >= 0 ? &limit : nullptr, while_waiting);
        if (ready > 0 && (entries[1].revents & POLLIN) != 0) {
            char drained[16];
            while (read(resumed_pipe[0], drained, sizeof drained) > 0) {
            }
            return CONSOLE_INPUT_RESUMED;
        }
        if (ready > 0)
            return CONSOLE_INPUT_BYTE;
        if (ready == 0)
            return CONSOLE_INPUT_TIMEOUT;
        if (errno != EINTR)
            return CONSOLE_INPUT_BYTE;
        if (timeout_ms >= 0) {
            struct timespec now;
            clock_gettime(CLOCK_MONOTONIC, &now);
            long elapsed = (now.tv_sec - start.tv_sec) * 1000L + (now.tv_nsec - start.tv_nsec) / 1000000L;
            if (elapsed >= timeout_ms)
                return CONSOLE_INPUT_TIMEOUT;
            remaining = timeout_ms - static_cast<int>(elapsed);
        }
    }
}

bool console_platform_input_is_terminal()
{
    return isatty(STDIN_FILENO) == 1;
}

bool console_platform_output_is_terminal()
{
    return isatty(STDOUT_FILENO) == 1;
}

bool console_platform_take()
{
    if (isatty(STDIN_FILENO) != 1 || tcgetattr(STDIN_FILENO, &found_attributes) != 0)
        return false;
    held_attributes = held_from(&found_attributes);
    entry_attributes = entry_from(&found_attributes);
    open_echo();
    if (pipe2(resumed_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        resumed_pipe[0] = -1; // an entry then goes on after a stop without being drawn again
        resumed_pipe[1] = -1;
    }
    install_handlers();
    return true;
}

void console_platform_set_mode(ConsoleMode mode)
{
    requested = mode;
    // Marked before the change: a signal from here on gives the found settings back, which
    // is harmless when the change has not happened yet, and needed as soon as it has.
    applied = mode;
    set_attributes(mode == CONSOLE_MODE_ENTRY ? &entry_attributes : &held_attributes);
}

void console_platform_give_back(bool discard)
{
    requested = CONSOLE_MODE_FOUND;
    if (applied != CONSOLE_MODE_FOUND) {
        if (discard && in_foreground())
            tcflush(STDIN_FILENO, TCIFLUSH);
        set_attributes(&found_attributes);
        // Marked only after the change, so that a signal in between gives it back too.
        applied = CONSOLE_MODE_FOUND;
    }
    remove_handlers();
    close_echo();
    for (int& end : resumed_pipe) {
        if (end >= 0)
            close(end);
        end = -1;
    }
}

// A stop discards the keys that no entry has read (give_back_in_handler). Were it to come
// between the wait and the read, the read would wait for a key that is gone, restarted after
// the handlers, and miss the word that the entry was continued; so the stop and continue
// signals are taken only while the read waits, and never between the wait and the read.
static void block_stop_and_continue(sigset_t* previous)
{
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGTSTP);
    sigaddset(&held, SIGCONT);
    sigprocmask(SIG_BLOCK, &held, previous);
}

static void read_byte(ConsoleInput* input, int timeout_ms, const sigset_t* while_waiting)
{
    ConsoleInputKind waited = wait_for(STDIN_FILENO, POLLIN, timeout_ms, true, while_waiting);
    if (waited != CONSOLE_INPUT_BYTE) {
        input->kind = waited;
        return;
    }
    for (;;) {
        unsigned char byte;
        ssize_t count = read(STDIN_FILENO, &byte, 1);
        if (count == 1) {
            input->kind = CONSOLE_INPUT_BYTE;
            input->byte = byte;
            secure_wipe(&byte, sizeof byte);
            return;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            waited = wait_for(STDIN_FILENO, POLLIN, -1, true, while_waiting);
            if (waited == CONSOLE_INPUT_RESUMED) {
                input->kind = waited;
                return;
            }
            continue;
        }
        input->kind = CONSOLE_INPUT_END;
        return;
    }
}

void console_platform_read(ConsoleInput* input, int timeout_ms)
{
    sigset_t previous;
    block_stop_and_continue(&previous);
    read_byte(input, timeout_ms, &previous);
    sigprocmask(SIG_SETMASK, &previous, nullptr);
}

// SIGINT's handler (on_ending_signal) finds the terminal given back already and ends the
// process by the default action.
void console_platform_interrupt()
{
    raise(SIGINT);
}

void console_platform_write(const char* bytes, size_t length)
{
    size_t written = 0;
    while (written < length && echo_fd >= 0) {
        ssize_t count = write(echo_fd, bytes + written, length - written);
        if (count > 0)
            written += static_cast<size_t>(count);
        else if (count < 0 && errno == EINTR)
            continue;
        else if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            wait_for(echo_fd, POLLOUT, -1, false);
        else
            break; // the terminal is gone: the echo has nowhere to go
    }
}
