/*
 * Reads one secret line into the caller's buffer, key by key from the console or byte by byte from
 * standard input. Both readers wipe the buffer first and store at most size - 1 characters, so a
 * remaining zero ends the string. A line that is too long is still read to its end, then wiped
 * whole rather than returned cut short.
 */
#include "console/secret_line.h"

#include "console/console.h"
#include "printable.h"
#include "secure/secret.h"

#include <stdio.h>

static void write_text(const char* text)
{
    for (const char* p = text; *p != '\0'; ++p)
        console_write_char(*p);
}

SecretLineResult secret_line_read_console(const char* prompt, char* buffer, size_t size)
{
    secure_wipe(buffer, size);
    fflush(stdout); // what the command printed before comes before the prompt
    console_begin_entry();
    write_text(prompt);
    size_t length = 0;
    bool too_long = false;
    bool interrupted = false;
    for (;;) {
        int key = console_read_whole_key(); // an editing key is of no use with nothing shown
        if (key == KEY_ENTER)
            break;
        if (key == KEY_BACKSPACE) {
            if (length > 0)
                buffer[--length] = '\0';
        } else if (key == CONSOLE_RESUMED) {
            write_text(prompt); // after a stop, on a screen the shell has written on
        } else if (key == KEY_CTRL_C) {
            interrupted = true;
            break;
        } else if (printable_ascii(key)) {
            // With size 8, seven characters fit and the eighth sets too_long, which a later
            // Backspace does not clear.
            if (length + 1 < size)
                buffer[length++] = static_cast<char>(key);
            else
                too_long = true;
        }
        secure_wipe(&key, sizeof key);
    }
    console_write_char('\n');
    console_end_entry();
    if (interrupted || too_long || console_input_lost())
        secure_wipe(buffer, size);
    // Acted on only after the entry is closed and the buffer wiped, since the interrupt can end
    // the process.
    if (interrupted) {
        console_interrupt();
        return SECRET_LINE_NO_INPUT;
    }
    if (console_input_lost())
        return SECRET_LINE_NO_INPUT;
    return too_long ? SECRET_LINE_TOO_LONG : SECRET_LINE_OK;
}

SecretLineResult secret_line_read_input(char* buffer, size_t size)
{
    // Must come before the first read of stdin, as setvbuf requires.
    setvbuf(stdin, nullptr, _IONBF, 0);
    secure_wipe(buffer, size);
    size_t length = 0;
    bool too_long = false;
    bool nul_byte = false; // a NUL in the line would silently cut the password short
    int c = EOF;
    while ((c = getchar()) != EOF && c != '\n') {
        if (c == '\0')
            nul_byte = true;
        else if (length + 1 < size)
            buffer[length++] = static_cast<char>(c);
        else
            too_long = true;
    }
    // Taken before c is wiped and a CR dropped: an empty line ended by LF is still a line.
    bool no_input = c == EOF && length == 0 && !too_long && !nul_byte;
    secure_wipe(&c, sizeof c);
    if (length > 0 && buffer[length - 1] == '\r')
        buffer[--length] = '\0';
    if (too_long || nul_byte)
        secure_wipe(buffer, size);
    if (no_input)
        return SECRET_LINE_NO_INPUT;
    if (nul_byte)
        return SECRET_LINE_NUL_BYTE;
    return too_long ? SECRET_LINE_TOO_LONG : SECRET_LINE_OK;
}
