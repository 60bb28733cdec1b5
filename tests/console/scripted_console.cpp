/*
 * Stands in for the console with one shared script and record: a load resets both, then key reads
 * walk through the script while writes and entry marks collect in the record.
 */
#include "scripted_console.h"

#include "console/console.h"

#include <stdio.h>

namespace {

std::vector<int> script;
ConsoleRecord record;
bool in_entry = false;
bool script_is_terminal = false;

} // namespace

void scripted_console_load(const std::vector<int>& codes, bool terminal)
{
    script = codes;
    script_is_terminal = terminal;
    record = ConsoleRecord{};
    in_entry = false;
}

const ConsoleRecord& scripted_console_record()
{
    return record;
}

void console_prepare_output() {}

void console_hold() {}

void console_show_prompt(const char* prompt)
{
    printf("%s", prompt);
}

void console_release() {}

// Reading the whole script loses nothing yet: with 3 codes, only the fourth read, the first Enter
// past the end, makes this true.
bool console_input_lost()
{
    return script_is_terminal && record.keys_read > script.size();
}

bool console_is_terminal()
{
    return script_is_terminal;
}

void console_begin_entry()
{
    ++record.entries_begun;
    in_entry = true;
}

void console_end_entry()
{
    ++record.entries_ended;
    in_entry = false;
}

int console_read_key()
{
    if (!in_entry)
        record.used_outside_entry = true;
    // Counts reads past the end too, since console_input_lost compares this count with the
    // script's size.
    size_t next = record.keys_read++;
    return next < script.size() ? script[next] : KEY_ENTER;
}

void console_write_char(char c)
{
    if (!in_entry)
        record.used_outside_entry = true;
    record.echo += c;
}
