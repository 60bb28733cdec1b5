// The program's side of the storage manager client library: the library's records and
// operations (from the library's own header), the check that the library is recent
// enough, and the two ways a return code reaches the user.
#pragma once

#include "vkrapi.h"

#include <stddef.h>

// The level the program is built for is the interface's, APP_API_LEVEL; the codes it
// relies on (RC_PASSWORD_EXPIRED, RC_LIBRARY_LEVEL_TOO_LOW) are defined there too.
// One size for a dialogue's entry and a return code's text: the entry's buffer is far
// larger than a password (MAX_PASSWORD_LENGTH), so that an entry source other than the
// editor, which stops at the password's length, cannot overrun it either.
constexpr size_t ENTRY_BUFFER_SIZE = VKR_TEXT_SIZE;

// Returns 0 when the library's level is at least APP_API_LEVEL, else prints a report
// and returns RC_LIBRARY_LEVEL_TOO_LOW.
ReturnCode check_api_level();

// Prints the library's text for rc and a newline, completing the caller's prefix line;
// ends the process with status 1 when no memory is left for the text.
void print_return_code_text(ReturnCode rc, SessionHandle handle);

// Prints the library's text for rc as "\n %s\n" into and from text (ENTRY_BUFFER_SIZE
// bytes, zero-filled by the caller), before any session exists.
void print_startup_return_code(ReturnCode rc, char* text);
