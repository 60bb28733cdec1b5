// Keys the line editor understands, as the console delivers them (an extended key comes
// as a prefix, KEY_PREFIX_NUL or KEY_PREFIX_EXTENDED, and its scan code, which the editor
// reads as one code, KEY_LEFT and the like):
//
//   code            key          effect
//   KEY_BACKSPACE   Backspace    removes the character before the cursor
//   KEY_ENTER       Enter        ends the entry
//   KEY_LEFT        Left         moves the cursor one left
//   KEY_RIGHT       Right        moves the cursor one right
//   KEY_INSERT      Insert       toggles insert mode (every entry starts in overwrite mode)
//   KEY_DELETE      Delete       removes the character under the cursor
//   printable_ascii printable    overwrites or inserts a character at the cursor
//   any other       -            ignored (Tab, KEY_IGNORED, KEY_CTRL_C, Home, End, F1 ...)
//
// After a stop in the entry and a continue (CONSOLE_RESUMED, with the prompt drawn again
// by the console), the line is drawn again: a "*" for each character, and backspaces back
// to the cursor.
//
// The console's cursor always stands over the editor's cursor: "*" and " " move it one
// column right, a backspace (8) one column left without erasing. No character of the line
// is ever written in clear.
#include "line_editor.h"

#include "console/console.h"
#include "printable.h"

#include <string.h>

namespace {

struct LineState {
    char* buffer;
    size_t limit;  // size - 1: the line never holds more
    size_t cursor; // 0..length
    size_t length;
    bool insert_mode;
};

void write_repeated(char c, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        console_write_char(c);
}

// Removes the character under the cursor and redraws the rest of the line.
void delete_at_cursor(LineState* line)
{
    if (line->cursor == line->length)
        return;
    size_t old_length = line->length;
    memmove(line->buffer + line->cursor, line->buffer + line->cursor + 1,
            old_length - line->cursor - 1);
    line->buffer[old_length - 1] = '\0';
    write_repeated('*', old_length - 1 - line->cursor);
    console_write_char(' ');
    write_repeated('\b', old_length - line->cursor);
    line->length = old_length - 1;
}

void type_character(LineState* line, char c)
{
    if (line->insert_mode) {
        if (line->length == line->limit)
            return;
        memmove(line->buffer + line->cursor + 1, line->buffer + line->cursor,
                line->length - line->cursor);
        line->buffer[line->cursor] = c;
        ++line->length;
        ++line->cursor;
        write_repeated('*', line->length - line->cursor + 1);
        write_repeated('\b', line->length - line->cursor);
        return;
    }
    if (line->cursor == line->length) {
        if (line->length == line->limit)
            return;
        ++line->length;
    }
    line->buffer[line->cursor] = c;
    console_write_char('*');
    ++line->cursor;
}

} // namespace

size_t read_masked_line(char* buffer, size_t size)
{
    if (size == 0)
        return 0;
    memset(buffer, 0, size);
    LineState line = {buffer, size - 1, 0, 0, false};
    console_begin_entry();
    while (line.length < MAX_PASSWORD_LENGTH) {
        int key = console_read_whole_key();
        if (key == KEY_ENTER)
            break;
        if (key == KEY_BACKSPACE) {
            if (line.cursor > 0) {
                console_write_char('\b');
                --line.cursor;
                delete_at_cursor(&line);
            }
        } else if (key == KEY_DELETE) {
            delete_at_cursor(&line);
        } else if (key == KEY_LEFT) {
            if (line.cursor > 0) {
                console_write_char('\b');
                --line.cursor;
            }
        } else if (key == KEY_RIGHT) {
            if (line.cursor < line.length) {
                console_write_char('*');
                ++line.cursor;
            }
        } else if (key == KEY_INSERT) {
            line.insert_mode = !line.insert_mode;
        } else if (key == CONSOLE_RESUMED) {
            write_repeated('*', line.length);
            write_repeated('\b', line.length - line.cursor);
        } else if (printable_ascii(key)) {
            type_character(&line, static_cast<char>(key));
        }
    }
    console_end_entry();
    return line.length;
}
