// The console's core over the fake platform: when the terminal is held, raw and given back,
// what an entry reads of the keys typed ahead and what it leaves for the next one, the end
// of input, the echo's writes, and the key events of a console that reports keys. The core
// keeps its state for the life of the process (as the program's console does), so each
// case runs in a process of its own.
#include "console.h"
#include "fake_platform.h"
#include "key_event.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>
#include <vector>

namespace {

using Calls = std::vector<std::string>;

#define LEFT 224, 75
#define IGNORED 27

// Runs body in a child process and expects it to pass every check there.
#define IN_OWN_PROCESS(body)                                                                      \
    EXPECT_EXIT(                                                                                  \
        {                                                                                         \
            body;                                                                                 \
            exit(testing::Test::HasFailure() ? 1 : 0);                                            \
        },                                                                                        \
        testing::ExitedWithCode(0), "")

// Reads codes until Enter (included) or count codes, whichever comes first.
std::vector<int> read_codes(size_t count = 100)
{
    std::vector<int> codes;
    while (codes.size() < count) {
        codes.push_back(console_read_key());
        if (codes.back() == CONSOLE_ENTER)
            break;
    }
    return codes;
}

TEST(ConsoleCore, HeldBetweenEntriesRawInThemGivenBackWithDiscardAtRelease)
{
    IN_OWN_PROCESS({
        fake_platform_load(fake_bytes("ab\r"), true);
        console_hold();
        EXPECT_EQ(fake_platform_record().calls, (Calls{"take", "held"}));
        console_begin_entry();
        EXPECT_EQ(read_codes(), (std::vector<int>{'a', 'b', 13}));
        console_end_entry();
        EXPECT_EQ(fake_platform_record().calls, (Calls{"take", "held", "entry", "held"}));
        console_release();
        console_release(); // harmless once given back
        EXPECT_EQ(fake_platform_record().calls,
                  (Calls{"take", "held", "entry", "held", "give back, discard"}));
        EXPECT_FALSE(console_input_lost());
    });
}

// console_hold arranges the release at every exit, exit() from deep inside included.
TEST(ConsoleCore, ExitGivesTheTerminalBack)
{
    EXPECT_EXIT(
        {
            fake_platform_load({}, true);
            fake_platform_trace(true);
            console_hold();
            exit(3);
        },
        testing::ExitedWithCode(3), "fake platform: held\nfake platform: give back, discard\n");
}

// An entry that held the terminal for itself gives it back without discarding: what was
// typed after its Enter stays for whatever reads next.
TEST(ConsoleCore, EntryWithoutHoldGivesBackWithoutDiscard)
{
    IN_OWN_PROCESS({
        fake_platform_load(fake_bytes("x\ry"), true);
        console_begin_entry();
        EXPECT_EQ(read_codes(), (std::vector<int>{'x', 13}));
        console_end_entry();
        EXPECT_EQ(fake_platform_record().calls, (Calls{"take", "held", "entry", "give back"}));
        EXPECT_EQ(fake_platform_record().inputs_read, 2u);
        console_release(); // nothing left to give back
        EXPECT_EQ(fake_platform_record().calls.size(), 4u);
    });
}

// console_hold during an entry that held the terminal for itself makes that hold last.
TEST(ConsoleCore, HoldDuringAnEntryLastsUntilTheRelease)
{
    IN_OWN_PROCESS({
        fake_platform_load(fake_bytes("\r"), true);
        console_begin_entry();
        console_hold();
        console_read_key();
        console_end_entry();
        EXPECT_EQ(fake_platform_record().calls, (Calls{"take", "held", "entry", "held"}));
        console_release();
        EXPECT_EQ(fake_platform_record().calls.back(), "give back, discard");
    });
}

// Each entry reads up to its Enter and no further; the rest waits for the next entry.
TEST(ConsoleCore, KeysTypedAheadWaitForTheNextEntry)
{
    IN_OWN_PROCESS({
        fake_platform_load(fake_bytes("abc\rd\x1b[De\r"), true);
        console_hold();
        console_begin_entry();
        EXPECT_EQ(read_codes(), (std::vector<int>{'a', 'b', 'c', 13}));
        console_end_entry();
        EXPECT_EQ(fake_platform_record().inputs_read, 4u);
        console_begin_entry();
        EXPECT_EQ(read_codes(), (std::vector<int>{'d', LEFT, 'e', 13}));
        console_end_entry();
    });
}

// The LF of a CR LF split across two entries is not a second Enter.
TEST(ConsoleCore, CrLfAcrossEntriesIsOneEnter)
{
    IN_OWN_PROCESS({
        fake_platform_load(fake_bytes("a\r\nb\r"), true);
        console_hold();
        console_begin_entry();
        EXPECT_EQ(read_codes(), (std::vector<int>{'a', 13}));
        console_end_entry();
        console_begin_entry();
        EXPECT_EQ(read_codes(), (std::vector<int>{'b', 13}));
        console_end_entry();
    });
}

// A key cut short by the end of an entry leaves nothing behind: here a sequence broken by
// a new ESC, and a key held down whose repeats the entry did not read.
TEST(ConsoleCore, EndOfEntryForgetsUnfinishedKeys)
{
    IN_OWN_PROCESS({
        fake_platform_load(fake_bytes("\x1b[1\x1b"), true);
        fake_platform_add({fake_key(KEY_EVENT_VK_LEFT, 0, 0, 3)});
        fake_platform_add(fake_bytes("[Dz"));
        console_hold();
        console_begin_entry();
        EXPECT_EQ(read_codes(1), (std::vector<int>{IGNORED}));
        console_end_entry();
        console_begin_entry();
        EXPECT_EQ(read_codes(2), (std::vector<int>{LEFT}));
        console_end_entry();
        console_begin_entry();
        // Not Left twice more, nor ESC [ D taken for Left.
        EXPECT_EQ(read_codes(3), (std::vector<int>{'[', 'D', 'z'}));
        console_end_entry();
    });
}

// The console waits with the escape timeout only inside a sequence.
TEST(ConsoleCore, TimeoutOnlyInsideASequence)
{
    IN_OWN_PROCESS({
        std::vector<ConsoleInput> inputs = fake_bytes("a");
        inputs.push_back(fake_timeout()); // a slow typist: never a timeout outside a sequence
        inputs.push_back(fake_bytes("\x1b")[0]);
        inputs.push_back(fake_timeout());
        inputs.push_back(fake_bytes("b")[0]);
        fake_platform_load(inputs, true);
        console_hold();
        console_begin_entry();
        EXPECT_EQ(read_codes(3), (std::vector<int>{'a', IGNORED, 'b'}));
        EXPECT_EQ(fake_platform_record().timeouts, (std::vector<int>{-1, -1, 50, -1}));
        console_end_entry();
    });
}

// A terminal whose input ends in an entry has hung up: Enter for ever, the input is lost,
// and nothing more is read or changed.
TEST(ConsoleCore, TerminalEndingInAnEntryIsLost)
{
    IN_OWN_PROCESS({
        fake_platform_load(fake_bytes("ab"), true);
        console_hold();
        console_begin_entry();
        EXPECT_EQ(read_codes(), (std::vector<int>{'a', 'b', 13}));
        EXPECT_EQ(console_read_key(), CONSOLE_ENTER);
        console_end_entry();
        EXPECT_TRUE(console_input_lost());
        size_t reads = fake_platform_record().timeouts.size();
        console_begin_entry();
        EXPECT_EQ(console_read_key(), CONSOLE_ENTER);
        console_end_entry();
        EXPECT_EQ(fake_platform_record().timeouts.size(), reads);
        EXPECT_EQ(fake_platform_record().calls, (Calls{"take", "held", "entry", "held"}));
    });
}

// A pipe or a file: never taken, nothing echoed, its end is Enter and loses nothing.
TEST(ConsoleCore, PipeIsNeverTakenAndItsEndIsEnter)
{
    IN_OWN_PROCESS({
        fake_platform_load(fake_bytes("p\n"), false);
        console_hold();
        EXPECT_FALSE(console_is_terminal());
        console_begin_entry();
        console_write_char('*');
        EXPECT_EQ(read_codes(), (std::vector<int>{'p', 13}));
        EXPECT_EQ(console_read_key(), CONSOLE_ENTER);
        console_end_entry();
        console_release();
        EXPECT_FALSE(console_input_lost());
        EXPECT_TRUE(fake_platform_record().calls.empty());
        EXPECT_TRUE(fake_platform_record().writes.empty());
    });
}

// What one key writes reaches the terminal in one write, before the next key is read.
TEST(ConsoleCore, EchoOfAKeyIsOneWrite)
{
    IN_OWN_PROCESS({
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
        EXPECT_EQ(fake_platform_record().writes, (std::vector<std::string>{"**\b", "*"}));
        for (int i = 0; i < 300; ++i)
            console_write_char('*');
        console_release();
        EXPECT_EQ(fake_platform_record().writes.size(), 4u); // a full buffer goes out, then the rest
        EXPECT_EQ(fake_platform_record().writes[2].size() + fake_platform_record().writes[3].size(),
                  300u);
    });
}

// A console that reports key events: a key held down counts as often as it repeats, an
// extended key gives the prefix before each scan code, releases and modifiers give nothing.
TEST(ConsoleCore, KeyEvents)
{
    IN_OWN_PROCESS({
        fake_platform_load({fake_key(KEY_EVENT_VK_SHIFT, 0),
                            fake_key('X', 'x', 0, 3),
                            fake_key('X', 'x', 0, 1, false),
                            fake_key(KEY_EVENT_VK_LEFT, 0, 0, 2),
                            fake_key(KEY_EVENT_VK_RETURN, '\r')},
                           true);
        console_hold();
        console_begin_entry();
        EXPECT_EQ(read_codes(), (std::vector<int>{'x', 'x', 'x', LEFT, LEFT, 13}));
        console_end_entry();
    });
}

} // namespace
