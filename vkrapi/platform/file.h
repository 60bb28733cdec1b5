// The stand-in library's file calls, one implementation per platform. They return codes
// and never print; a reason names what the system said, never the file's contents.
#pragma once

#include <stddef.h>

constexpr size_t FILE_REASON_SIZE = 256; // bytes of a file call's error reason

enum FileResult {
    FILE_OK,         // read whole
    FILE_NOT_FOUND,  // no such file
    FILE_UNREADABLE, // exists, but cannot be opened or read, or is not a regular file
    FILE_TOO_LARGE,  // longer than the caller's capacity
};

// Reads the whole file at path into buffer (capacity bytes); returns its result, with
// *length the bytes read, and reason filled when it is not FILE_OK.
FileResult read_whole_file(const char* path, char* buffer, size_t capacity, size_t* length,
                           char* reason);
