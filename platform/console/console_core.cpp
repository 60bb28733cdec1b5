// The console's core, the same on every platform: when the terminal changes state, the
// queue of decoded key codes, the echo buffer, and the wipe of what an entry leaves behind.
// What talks to the system is the platform's layer (console_platform.h).
//
// The terminal, when standard input is one, goes through three states:
//
//   as found --console_hold--> held --console_begin_entry--> entry
//      ^                        |  ^                           |
//      |                        |  +---- console_end_entry ----+
//      +-- console_release; an ending signal or control event; a stop, after which a
//          continue in the foreground puts back held or entry, whichever it was --------+
//
//   as found --console_begin_entry (not held)--> entry --console_end_entry--> as found
//
// Held, the terminal shows nothing typed and edits no line, and its signal keys work; in an
// entry it is raw.
// No change touches the input queue: keys typed at any point while the console is held wait,
// unechoed, for the next entry. Giving the terminal back from held or entry first discards
// what no entry read, so none of it reaches the shell; an entry that held the terminal for
// itself gives it back with its typed-ahead keys left for whatever reads next. The platform
// layer makes every change, and gives the terminal back by itself when a signal or a
// control event ends or stops the process.
#include "console/console.h"

#include "console/console_platform.h"
#include "console/key_decoder.h"
#include "console/key_event.h"
#include "secure/secret.h"

#include <stdio.h>
#include <stdlib.h>

constexpr size_t ECHO_BUFFER_SIZE = 256; // a key's echo, at most 2 * 64 bytes, in one write

static bool taken = false;               // the platform holds the terminal
static bool held_for_entry_only = false; // console_begin_entry took it, console_end_entry gives it back
static bool entry_open = false;          // an entry on the terminal is in progress
static bool release_arranged = false;    // console_release is registered with atexit
static bool input_ended = false;         // end of input or a read error: every read gives Enter
static bool input_lost = false;          // ... and it was a terminal's, in an entry

static KeyDecoder decoder = {};              // bytes to codes; kept between entries only for CR LF
static KeyEventState key_state = {};         // key events to codes
static int repeat_codes[KEY_EVENT_MAX_CODES]; // a key held down: its codes ...
static size_t repeat_length = 0;
static unsigned repeat_left = 0;              // ... and how many more times it counts
static int pending_codes[DECODER_MAX_CODES]; // codes decoded but not yet delivered
static size_t pending_count = 0;
static size_t pending_next = 0;
static_assert(KEY_EVENT_MAX_CODES <= DECODER_MAX_CODES, "a key event's codes fit the queue");

static char echo_buffer[ECHO_BUFFER_SIZE];
static size_t echo_length = 0;
static const char* entry_prompt = nullptr; // console_show_prompt's, until the entry ends

static void flush_echo()
{
    if (echo_length > 0)
        console_platform_write(echo_buffer, echo_length);
    echo_length = 0;
}

// Forgets every key the console has seen. Only "the last byte was a CR" survives, so
// that the LF of a CR LF split across two entries is not taken for a second Enter; an
// entry always ends on a whole key, so no code is pending here.
static void wipe_key_state()
{
    bool after_cr = decoder.after_cr;
    secure_wipe(&decoder, sizeof decoder);
    decoder.after_cr = after_cr;
    secure_wipe(&key_state, sizeof key_state);
    secure_wipe(repeat_codes, sizeof repeat_codes);
    repeat_length = 0;
    repeat_left = 0;
    secure_wipe(pending_codes, sizeof pending_codes);
    pending_count = 0;
    pending_next = 0;
}

// Holds the terminal of standard input; returns false when standard input is no terminal.
static bool take_hold()
{
    if (taken)
        return true;
    if (!console_platform_take())
        return false;
    taken = true;
    console_platform_set_mode(CONSOLE_MODE_HELD);
    return true;
}

// Gives the terminal back as it was found, first discarding the unread keys when discard is set.
static void give_back(bool discard)
{
    if (!taken)
        return;
    flush_echo();
    taken = false;
    entry_open = false;
    console_platform_give_back(discard);
}

// Queues the codes of one key (repeat_codes) for delivery.
static void queue_repeat()
{
    for (size_t i = 0; i < repeat_length; ++i)
        pending_codes[i] = repeat_codes[i];
    pending_count = repeat_length;
    pending_next = 0;
}

static void feed_decoder(int event)
{
    pending_count = key_decoder_feed(&decoder, event, pending_codes);
    pending_next = 0;
}

// Turns one piece of input into the codes it completes, if any.
static void take_input(const ConsoleInput* input)
{
    switch (input->kind) {
    case CONSOLE_INPUT_BYTE:
        feed_decoder(input->byte);
        return;
    case CONSOLE_INPUT_TIMEOUT:
        feed_decoder(DECODER_TIMEOUT);
        return;
    case CONSOLE_INPUT_END:
        feed_decoder(DECODER_END_OF_INPUT);
        input_ended = true;
        // A terminal's read ends only when it hangs up (a raw read never sees an end of
        // file key) or fails: no one is left to answer.
        input_lost = entry_open;
        return;
    case CONSOLE_INPUT_RESUMED:
        // The shell wrote on the screen while the process was stopped: the prompt goes
        // to the console again (not to standard output, whose bytes stay as they were),
        // and the reader draws its line after it.
        if (!entry_open)
            return;
        for (const char* p = entry_prompt != nullptr ? entry_prompt : ""; *p != '\0'; ++p)
            console_write_char(*p);
        pending_codes[0] = CONSOLE_RESUMED;
        pending_count = 1;
        pending_next = 0;
        return;
    case CONSOLE_INPUT_KEY_EVENT: {
        if (!input->key.key_down)
            return;
        int codes[KEY_EVENT_MAX_CODES];
        size_t count = key_event_codes(&key_state, &input->key, codes);
        if (count != 0 && input->key.repeat_count > 0) {
            // A repeat gives the prefix and the scan code of an extended key again.
            for (size_t i = 0; i < count; ++i)
                repeat_codes[i] = codes[i];
            repeat_length = count;
            repeat_left = input->key.repeat_count - 1;
            queue_repeat();
        }
        secure_wipe(codes, sizeof codes);
        return;
    }
    }
}

void console_prepare_output()
{
    if (console_platform_output_is_terminal())
        setvbuf(stdout, nullptr, _IONBF, 0);
}

void console_hold()
{
    if (!release_arranged) {
        atexit(console_release);
        release_arranged = true;
        // What the keys leave here is wiped by a signal or control event that ends the
        // process, as the passwords are; from a pipe or a file as much as from a terminal.
        // One that cannot be named stops the run before its next entry.
        secure_keep_secret(&decoder, sizeof decoder);
        secure_keep_secret(&key_state, sizeof key_state);
        secure_keep_secret(pending_codes, sizeof pending_codes);
        console_platform_guard();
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

void console_interrupt()
{
    console_release();
    secure_wipe_secrets();
    console_platform_interrupt();
}

void console_begin_entry()
{
    echo_length = 0;
    if (input_ended)
        return;
    if (!taken) {
        // Not held: this entry holds the terminal itself and gives it back unchanged.
        if (!take_hold())
            return;
        held_for_entry_only = true;
    }
    entry_open = true;
    console_platform_set_mode(CONSOLE_MODE_ENTRY);
}

void console_end_entry()
{
    entry_prompt = nullptr;
    flush_echo();
    wipe_key_state();
    if (!entry_open)
        return;
    entry_open = false;
    if (held_for_entry_only) {
        held_for_entry_only = false;
        give_back(false); // keys typed ahead stay for whatever reads next
        return;
    }
    console_platform_set_mode(CONSOLE_MODE_HELD);
}

void console_show_prompt(const char* prompt)
{
    printf("%s", prompt);
    entry_prompt = prompt;
}

int console_read_key()
{
    flush_echo();
    while (pending_next == pending_count) {
        if (input_ended)
            return KEY_ENTER;
        if (repeat_left > 0) {
            --repeat_left;
            queue_repeat();
            continue;
        }
        // A prompt printed to a pipe (credprime | tee) would otherwise wait in the buffer
        // until the exit, and the user would type blind.
        fflush(stdout);
        ConsoleInput input = {};
        console_platform_read(&input, key_decoder_awaits_timeout(&decoder) ? DECODER_ESCAPE_TIMEOUT_MS : -1);
        take_input(&input);
        secure_wipe(&input, sizeof input);
    }
    return pending_codes[pending_next++];
}

bool console_input_lost()
{
    return input_lost;
}

bool console_is_terminal()
{
    return taken || console_platform_input_is_terminal();
}

void console_write_char(char c)
{
    if (!taken)
        return;
    if (echo_length == sizeof echo_buffer)
        flush_echo();
    echo_buffer[echo_length++] = c;
}
