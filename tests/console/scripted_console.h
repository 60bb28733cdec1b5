// A console for tests: it delivers a script of key codes, then Enter for ever as a console
// does after end of input (a terminal's, when told so, which is then lost), and records
// what the editor writes.
#pragma once

#include <stddef.h>

#include <string>
#include <vector>

// What the editor did with the console since the last scripted_console_load.
struct ConsoleRecord {
    std::string echo;        // every character written
    size_t keys_read;        // codes read, the script's and the Enters after it
    int entries_begun;
    int entries_ended;
    bool used_outside_entry; // a read or a write came outside begin ... end
};

// Replaces the script with codes and clears the record; with terminal set, the end of
// the script is a terminal that hung up (console_input_lost), else the end of a pipe.
void scripted_console_load(const std::vector<int>& codes, bool terminal = false);

// Returns the record of what the editor did.
const ConsoleRecord& scripted_console_record();
