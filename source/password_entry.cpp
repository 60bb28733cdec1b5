// Keys the line editor understands, as the console delivers them (an extended key comes
// as a prefix 0 or 224 and its scan code; the editor adds 128 to the scan code):
//
//   code        key          effect
//   8           Backspace    removes the character before the cursor
//   13          Enter        ends the entry
//   0/224 75    Left         moves the cursor one left
//   0/224 77    Right        moves the cursor one right
//   0/224 82    Insert       toggles insert mode (every entry starts in overwrite mode)
//   0/224 83    Delete       removes the character under the cursor
//   32..126     printable    overwrites or inserts a character at the cursor
//   any other   -            ignored (Tab, Escape, Ctrl+C as 3, Home, End, function keys)
//
// The console's cursor always stands over the editor's cursor: "*" and " " move it one
// column right, a backspace (8) one column left without erasing. No character of the line
// is ever written in clear.
#include "password_entry.h"

#include "console.h"
#include "secure.h"
#include "vkr_client.h"

#include <stdio.h>
#include <string.h>

namespace {

constexpr int KEY_PREFIX_NUL = 0;    // the other extended-key prefix, beside CONSOLE_EXTENDED_PREFIX
constexpr int EXTENDED_OFFSET = 128; // added to a scan code after a prefix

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

// Reads a key, turning a prefix and its scan code into one code.
int read_key()
{
    int key = console_read_key();
    if (key == KEY_PREFIX_NUL || key == CONSOLE_EXTENDED_PREFIX)
        key = console_read_key() + EXTENDED_OFFSET;
    return key;
}

// Reads one entry into entry (ENTRY_BUFFER_SIZE bytes) after printing prompt, and ends the
// prompt's line; returns the entry's length.
size_t ask(const char* prompt, char* entry)
{
    printf("%s", prompt);
    size_t length = read_masked_line(entry, ENTRY_BUFFER_SIZE);
    printf("\n");
    return length;
}

// Copies an entry of at most MAX_PASSWORD_LENGTH characters into a password buffer,
// leaving nothing of an earlier password behind it.
void store_password(char* password, const char* entry, size_t length)
{
    secure_wipe(password, PASSWORD_BUFFER_SIZE);
    memcpy(password, entry, length);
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
        int key = read_key();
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
        } else if (key >= 32 && key <= 126) {
            type_character(&line, static_cast<char>(key));
        }
    }
    console_end_entry();
    return line.length;
}

uint16_t prompt_passwords(char* current, char* new_password, char* confirmation)
{
    char entry[ENTRY_BUFFER_SIZE];
    uint16_t mismatches = 0; // pairs of new passwords that differed; nothing resets it
    uint16_t status;
    for (;;) {
        size_t length = ask("Enter your current password:", entry);
        if (length == 0) {
            printf("\nAuthentication failure, current password input required by the VKR server.\n");
            status = 1;
            break;
        }
        if (length > MAX_PASSWORD_LENGTH) {
            printf("Current password is invalid.  Please try again.\n");
            continue;
        }
        store_password(current, entry, length);

        length = ask("Enter your new password:", entry);
        if (length > MAX_PASSWORD_LENGTH) {
            printf("New password is invalid.  Please try again.\n");
            continue;
        }
        if (length == 0) {
            // No new password: the current one is to be stored again, and nothing of an
            // unconfirmed new password from an earlier pass is kept.
            secure_wipe(new_password, PASSWORD_BUFFER_SIZE);
            secure_wipe(confirmation, PASSWORD_BUFFER_SIZE);
            status = 0;
            break;
        }
        store_password(new_password, entry, length);

        length = ask("Enter your new password again:", entry);
        if (length == 0 || length > MAX_PASSWORD_LENGTH) {
            printf("New password is invalid.  Please try again.\n");
            continue;
        }
        store_password(confirmation, entry, length);
        if (strcmp(new_password, confirmation) == 0) {
            status = 0;
            break;
        }
        ++mismatches;
        if (mismatches > 3) {
            printf("Password entry failed.  Program exiting.\n");
            status = 1;
            break;
        }
        printf("\nYour new passwords do not match.  Try again.\n");
    }
    secure_wipe(entry, sizeof entry);
    return status;
}
