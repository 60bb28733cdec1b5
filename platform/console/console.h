// The console as the line editor sees it: one key code at a time, read without echo, and
// one character written at the console's cursor, bypassing standard output. Extended
// keys arrive as the prefix 224 followed by their scan code (75 Left, 77 Right, 82 Insert,
// 83 Delete); keys the editor has no use for arrive as one code it ignores.
#pragma once

constexpr int CONSOLE_EXTENDED_PREFIX = 224; // announces an extended key's scan code
constexpr int CONSOLE_ENTER = 13;            // Enter, and what every read gives after end of input

// Makes standard output reach the terminal at once when it is one; redirected, it stays buffered.
void console_prepare_output();

// Starts one entry: the terminal, if standard input is one, stops echoing and editing.
void console_begin_entry();

// Ends the entry: the terminal is put back exactly as it was.
void console_end_entry();

// Returns the next key code, blocking; once input has ended, returns CONSOLE_ENTER at once.
int console_read_key();

// Writes c at the console's cursor; what one key writes reaches the console in one write.
void console_write_char(char c);
