/*
 * Plays a scripted console to the core under test and records what the core asks of it. A test
 * loads the script, drives the core, whose platform calls consume the script and add to the
 * record, then compares the record. Script, position and record are shared by the whole process,
 * and a load resets them but not the tracing.
 */
#include "fake_platform.h"

#include <stdio.h>

static std::vector<ConsoleInput> script;
static size_t next_input = 0;
static bool is_terminal = false;
static bool tracing = false;
static FakePlatformRecord record;

static void note(const char* call)
{
    record.calls.push_back(call);
    if (tracing)
        fprintf(stderr, "fake platform: %s\n", call);
}

void fake_platform_load(const std::vector<ConsoleInput>& inputs, bool terminal)
{
    script = inputs;
    next_input = 0;
    is_terminal = terminal;
    record = FakePlatformRecord{};
}

// The read position stays, so a script already used up goes on with the added inputs.
void fake_platform_add(const std::vector<ConsoleInput>& inputs)
{
    script.insert(script.end(), inputs.begin(), inputs.end());
}

void fake_platform_trace(bool trace)
{
    tracing = trace;
}

// The reference is to the live record: later calls change what it shows.
const FakePlatformRecord& fake_platform_record()
{
    return record;
}

std::vector<ConsoleInput> fake_bytes(const std::string& text)
{
    std::vector<ConsoleInput> inputs;
    for (char c : text) {
        ConsoleInput input = {};
        input.kind = CONSOLE_INPUT_BYTE;
        input.byte = static_cast<unsigned char>(c);
        inputs.push_back(input);
    }
    return inputs;
}

ConsoleInput fake_timeout()
{
    ConsoleInput input = {};
    input.kind = CONSOLE_INPUT_TIMEOUT;
    return input;
}

ConsoleInput fake_key(unsigned virtual_key, unsigned character, unsigned control_state,
                      unsigned repeat, bool down)
{
    ConsoleInput input = {};
    input.kind = CONSOLE_INPUT_KEY_EVENT;
    input.key.key_down = down;
    input.key.repeat_count = repeat;
    input.key.virtual_key = virtual_key;
    input.key.character = character;
    input.key.control_state = control_state;
    return input;
}

bool console_platform_input_is_terminal()
{
    return is_terminal;
}

bool console_platform_output_is_terminal()
{
    return false;
}

// The fake has no signals or control events to guard against.
void console_platform_guard()
{
}

bool console_platform_take()
{
    // A refused take leaves no note, so a pipe's call list stays empty.
    if (!is_terminal)
        return false;
    note("take");
    return true;
}

void console_platform_set_mode(ConsoleMode mode)
{
    note(mode == CONSOLE_MODE_ENTRY ? "entry" : mode == CONSOLE_MODE_HELD ? "held" : "found?");
}

void console_platform_give_back(bool discard)
{
    note(discard ? "give back, discard" : "give back");
}

void console_platform_read(ConsoleInput* input, int timeout_ms)
{
    // Noted before the script is looked at, so reads that meet the end count too. For the script
    // a, timeout, ESC, timeout, b, waits of -1, -1, 50, -1 deliver four inputs; the first timeout
    // is skipped uncounted.
    record.timeouts.push_back(timeout_ms);
    // A read that waits without limit never sees a timeout.
    while (timeout_ms < 0 && next_input < script.size() &&
           script[next_input].kind == CONSOLE_INPUT_TIMEOUT)
        ++next_input;
    if (next_input == script.size()) {
        // The position does not move, so further reads meet the end again until inputs are added.
        input->kind = CONSOLE_INPUT_END;
        return;
    }
    *input = script[next_input++];
    ++record.inputs_read;
}

// Recorded, and the process goes on: the caller's return where the interrupt is ignored.
void console_platform_interrupt()
{
    note("interrupt");
}

void console_platform_write(const char* bytes, size_t length)
{
    record.writes.push_back(std::string(bytes, length));
}
