// The console's core over the fake platform: when the terminal is held, raw and given back,
// what an entry reads of the keys typed ahead and what it leaves for the next one, the end
// of input, the echo's writes, and the key events of a console that reports keys. The core
// keeps its state for the life of the process (as the program's console does), so each
// case runs in a process of its own: the program runs the case its argument names. Plain
// C++, so that it runs on Linux and, under Wine, as a Windows program. Prints each mismatch;
// exits 1 when there is one.
#include "check.h"
#include "console/console.h"
#include "console/key_event.h"
#include "fake_platform.h"
#include "secure/secret.h"
#include "test_keys.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

using Calls = std::vector<std::string>;

constexpr int IGNORED = KEY_IGNORED;

// Reads codes until Enter (included) or count codes, whichever comes first.
static std::vector<int> read_codes(size_t count = 100)
{
    std::vector<int> codes;
    while (codes.size() < count) {
        codes.push_back(console_read_key());
        if (codes.back() == KEY_ENTER)
            break;
    }
    return codes;
}

static void held_raw_given_back()
{
    fake_platform_load(fake_bytes("ab\r"), true);
    console_hold();
    CHECK_EQ(fake_platform_record().calls, (Calls{"take", "held"}));
    console_begin_entry();
    CHECK_EQ(read_codes(), (std::vector<int>{'a', 'b', 13}));
    console_end_entry();
    CHECK_EQ(fake_platform_record().calls, (Calls{"take", "held", "entry", "held"}));
    console_release();
    console_release(); // harmless once given back
    CHECK_EQ(fake_platform_record().calls,
              (Calls{"take", "held", "entry", "held", "give back, discard"}));
    CHECK(!console_input_lost());
}

// console_hold arranges the release at every exit, exit() from deep inside included.
static void exit_gives_back()
{
    // What the fake platform writes to standard error at the exit shows the release; the
    // test passes on its last line, "fake platform: give back, discard".
    fake_platform_load({}, true);
    fake_platform_trace(true);
    console_hold();
    exit(0);
}

// An entry that held the terminal for itself gives it back without discarding: what was
// typed after its Enter stays for whatever reads next.
static void entry_without_hold()
{
    fake_platform_load(fake_bytes("x\ry"), true);
    console_begin_entry();
    CHECK_EQ(read_codes(), (std::vector<int>{'x', 13}));
    console_end_entry();
    CHECK_EQ(fake_platform_record().calls, (Calls{"take", "held", "entry", "give back"}));
    CHECK_EQ(fake_platform_record().inputs_read, 2u);
    console_release(); // nothing left to give back
    CHECK_EQ(fake_platform_record().calls.size(), 4u);
}

// console_hold during an entry that held the terminal for itself makes that hold last.
static void hold_during_entry()
{
    fake_platform_load(fake_bytes("\r"), true);
    console_begin_entry();
    console_hold();
    console_read_key();
    console_end_entry();
    CHECK_EQ(fake_platform_record().calls, (Calls{"take", "held", "entry", "held"}));
    console_release();
    CHECK_EQ(fake_platform_record().calls.back(), "give back, discard");
}

// Each entry reads up to its Enter and no further; the rest waits for the next entry.
static void typed_ahead()
{
    fake_platform_load(fake_bytes("abc\rd\x1b[De\r"), true);
    console_hold();
    console_begin_entry();
    CHECK_EQ(read_codes(), (std::vector<int>{'a', 'b', 'c', 13}));
    console_end_entry();
    CHECK_EQ(fake_platform_record().inputs_read, 4u);
    console_begin_entry();
    CHECK_EQ(read_codes(), (std::vector<int>{'d', LEFT, 'e', 13}));
    console_end_entry();
}

// The LF of a CR LF split across two entries is not a second Enter.
static void cr_lf_across_entries()
{
    fake_platform_load(fake_bytes("a\r\nb\r"), true);
    console_hold();
    console_begin_entry();
    CHECK_EQ(read_codes(), (std::vector<int>{'a', 13}));
    console_end_entry();
    console_begin_entry();
    CHECK_EQ(read_codes(), (std::vector<int>{'b', 13}));
    console_end_entry();
}

// A key cut short by the end of an entry leaves nothing behind: here a sequence broken by
// a new ESC, and a key held down whose repeats the entry did not read.
static void end_of_entry_forgets()
{
    fake_platform_load(fake_bytes("\x1b[1\x1b"), true);
    fake_platform_add({fake_key(KEY_EVENT_VK_LEFT, 0, 0, 3)});
    fake_platform_add(fake_bytes("[Dz"));
    console_hold();
    console_begin_entry();
    CHECK_EQ(read_codes(1), (std::vector<int>{IGNORED}));
    console_end_entry();
    console_begin_entry();
    CHECK_EQ(read_codes(2), (std::vector<int>{LEFT}));
    console_end_entry();
    console_begin_entry();
    // Not Left twice more, nor ESC [ D taken for Left.
    CHECK_EQ(read_codes(3), (std::vector<int>{'[', 'D', 'z'}));
    console_end_entry();
}

// The console waits with the escape timeout only inside a sequence.
static void timeout_in_sequence()
{
    std::vector<ConsoleInput> inputs = fake_bytes("a");
    inputs.push_back(fake_timeout()); // a slow typist: never a timeout outside a sequence
    inputs.push_back(fake_bytes("\x1b")[0]);
    inputs.push_back(fake_timeout());
    inputs.push_back(fake_bytes("b")[0]);
    fake_platform_load(inputs, true);
    console_hold();
    console_begin_entry();
    CHECK_EQ(read_codes(3), (std::vector<int>{'a', IGNORED, 'b'}));
    CHECK_EQ(fake_platform_record().timeouts, (std::vector<int>{-1, -1, 50, -1}));
    console_end_entry();
}

// A terminal whose input ends in an entry has hung up: Enter for ever, the input is lost,
// and nothing more is read or changed.
static void terminal_lost()
{
    fake_platform_load(fake_bytes("ab"), true);
    console_hold();
    console_begin_entry();
    CHECK_EQ(read_codes(), (std::vector<int>{'a', 'b', 13}));
    CHECK_EQ(console_read_key(), KEY_ENTER);
    console_end_entry();
    CHECK(console_input_lost());
    size_t reads = fake_platform_record().timeouts.size();
    console_begin_entry();
    CHECK_EQ(console_read_key(), KEY_ENTER);
    console_end_entry();
    CHECK_EQ(fake_platform_record().timeouts.size(), reads);
    CHECK_EQ(fake_platform_record().calls, (Calls{"take", "held", "entry", "held"}));
}

// A pipe or a file: never taken, nothing echoed, its end is Enter and loses nothing.
static void pipe()
{
    fake_platform_load(fake_bytes("p\n"), false);
    console_hold();
    CHECK(!console_is_terminal());
    console_begin_entry();
    console_write_char('*');
    CHECK_EQ(read_codes(), (std::vector<int>{'p', 13}));
    CHECK_EQ(console_read_key(), KEY_ENTER);
    console_end_entry();
    console_release();
    CHECK(!console_input_lost());
    CHECK(fake_platform_record().calls.empty());
    CHECK(fake_platform_record().writes.empty());
}

// What one key writes reaches the terminal in one write, before the next key is read.
static void echo_one_write()
{
    fake_platform_load(fake_bytes("ab\r"), true);
    console_hold();
    console_begin_entry();
    console_read_key();
    console_write_char('*');
    console_write_char('*');
    console_write_char('\b');
    console_read_key();
    console_write_char('*');
    console_end_entry();
    CHECK_EQ(fake_platform_record().writes, (std::vector<std::string>{"**\b", "*"}));
    for (int i = 0; i < 300; ++i)
        console_write_char('*');
    console_release();
    CHECK_EQ(fake_platform_record().writes.size(), 4u); // a full buffer goes out, then the rest
    CHECK_EQ(fake_platform_record().writes[2].size() + fake_platform_record().writes[3].size(),
              300u);
}

// A console that reports key events: a key held down counts as often as it repeats, an
// extended key gives the prefix before each scan code, releases and modifiers give nothing,
// and Ctrl+C gives its control character, as a terminal's byte does (vkradm's hidden entry
// ends on it).
static void key_events()
{
    fake_platform_load({fake_key(KEY_EVENT_VK_SHIFT, 0),
                        fake_key('X', 'x', 0, 3),
                        fake_key('X', 'x', 0, 1, false),
                        fake_key('C', 3, KEY_EVENT_LEFT_CTRL),
                        fake_key(KEY_EVENT_VK_LEFT, 0, 0, 2),
                        fake_key(KEY_EVENT_VK_RETURN, '\r')},
                       true);
    console_hold();
    console_begin_entry();
    CHECK_EQ(read_codes(), (std::vector<int>{'x', 'x', 'x', 3, LEFT, LEFT, 13}));
    console_end_entry();
}

// Ctrl+C read as the key an entry gives up on: the console goes back as found, its unread
// keys discarded, and the named secrets are wiped, all before the platform ends the process
// (the fake only records that, and the process goes on).
static void interrupt_gives_back()
{
    static char secret[] = "secret";
    secure_keep_secret(secret, sizeof secret);
    fake_platform_load(fake_bytes("\x03z"), true);
    console_hold();
    console_begin_entry();
    CHECK_EQ(console_read_key(), KEY_CTRL_C);
    console_end_entry();
    console_interrupt();
    CHECK_EQ(fake_platform_record().calls,
              (Calls{"take", "held", "entry", "held", "give back, discard", "interrupt"}));
    CHECK_EQ(std::string(secret, sizeof secret), std::string(sizeof secret, '\0'));
}

struct Case {
    const char* name;
    void (*run)();
};

static const Case CASES[] = {
#define CONSOLE_CORE_CASE(name) {#name, name},
#include "console_core_cases.h"
#undef CONSOLE_CORE_CASE
};

int main(int argc, char** argv)
{
    for (const Case& c : CASES) {
        if (argc == 2 && strcmp(argv[1], c.name) == 0) {
            c.run();
            return check_summary();
        }
    }
    printf("usage: console_core_test CASE, one of:\n");
    for (const Case& c : CASES)
        printf("  %s\n", c.name);
    return 2;
}
