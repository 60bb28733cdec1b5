// A console platform for tests (console_platform.h): a scripted source of input (bytes,
// timeouts, key events, the end of input) and a recording terminal, so that the console's
// core runs on any platform without one.
#pragma once

#include "console/console_platform.h"

#include <string>
#include <vector>

// What the core did with the platform since the last fake_platform_load.
struct FakePlatformRecord {
    std::vector<std::string> calls;  // "take", "held", "entry", "give back", "give back, discard"
    std::vector<std::string> writes; // each write of echo, as one string
    std::vector<int> timeouts;       // the timeout of each read, -1 for none
    size_t inputs_read;              // pieces of the script delivered
};

// Replaces the script with inputs and clears the record; terminal says whether standard
// input is a terminal (which can be taken). Once the script is used up, a read gives the
// end of input; a timeout in the script is skipped by a read that waits without one.
void fake_platform_load(const std::vector<ConsoleInput>& inputs, bool terminal);

// Appends inputs to the script.
void fake_platform_add(const std::vector<ConsoleInput>& inputs);

// With trace set, each call is also written to standard error as it happens, so that what
// happens at the process's exit can be seen.
void fake_platform_trace(bool trace);

// Returns the record of what the core did.
const FakePlatformRecord& fake_platform_record();

// Returns the inputs for the bytes of text, one byte each.
std::vector<ConsoleInput> fake_bytes(const std::string& text);

// Returns a timeout of the escape sequence's wait.
ConsoleInput fake_timeout();

// Returns a key event: pressed (or released) virtual_key typing character with the control
// state, counting repeat times.
ConsoleInput fake_key(unsigned virtual_key, unsigned character, unsigned control_state = 0,
                      unsigned repeat = 1, bool down = true);
