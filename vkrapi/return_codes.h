// The stand-in library's return codes, their texts, and its one error convention.
//
// Every function of the stand-in that can fail returns a ReturnCode: RC_OK when it did
// what it says, else the code of the fault, with *detail filled in to complete the code's
// text (a file, a node, a line or a reason, never a secret). A detail is written only
// through detailed_failure() and file_fail(); a function passes on the code and the detail
// of what it called, or replaces both, and never prints. Predicates (password_valid and the like)
// return bool and report nothing. A file call's FileResult becomes a code in one place:
// file_fail(), through the table that names, for each kind of file, the code of each result.
#pragma once

#include "files/file.h"
#include "vkrapi.h"

#include <stddef.h>

// The stand-in's own codes; RC_PASSWORD_EXPIRED and RC_LIBRARY_LEVEL_TOO_LOW, which the
// callers rely on, are in vkrapi.h. Each code's value and text are a row of
// return_code_table.h.
#define RETURN_CODE(name, value, with_detail, text) constexpr ReturnCode name = value;
#define PUBLIC_CODE(name, with_detail, text)
#include "return_code_table.h"
#undef RETURN_CODE
#undef PUBLIC_CODE

// The text that completes a failure's code; empty until a failure fills it.
struct Detail {
    char text[VKR_TEXT_SIZE] = {};
};

// The files the stand-in uses, each with its own codes for what a file call can find.
enum FileSubject {
    SUBJECT_OPTIONS_FILE,  // the client options file
    SUBJECT_SERVER_DIR,    // the server folder
    SUBJECT_NODE_LOCK,     // a node's lock in the server folder
    SUBJECT_RECORD,        // a node's record in the server folder
    SUBJECT_PASSWORD_DIR,  // the password folder
    SUBJECT_PASSWORD_FILE, // a node's password file
};

// Makes a failure with its detail: writes the formatted text into *detail (when detail is
// not null) and returns rc.
ReturnCode detailed_failure(ReturnCode rc, Detail* detail, const char* format, ...)
    __attribute__((format(VKR_PRINTF_FORMAT, 3, 4)));

// Returns the code of result for the subject (RC_OK for FILE_OK), with *detail naming
// path and, but for a missing file, reason.
ReturnCode file_fail(FileSubject subject, FileResult result, const char* path,
                     const FileReason* reason, Detail* detail);

// Writes the text for rc into text (VKR_TEXT_SIZE bytes), with detail (may be empty)
// completing the texts that name a file, a node, a line or a reason; returns text.
char* return_code_text(ReturnCode rc, const char* detail, char* text);

// Returns true when the table has a text for rc.
bool return_code_known(ReturnCode rc);
