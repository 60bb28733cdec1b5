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

#include "platform/file.h"
#include "vkrapi.h"

#include <stddef.h>

constexpr ReturnCode RC_OK = 0;                          // success
constexpr ReturnCode RC_NULL_ARGUMENT = 2000;            // a required pointer was null
constexpr ReturnCode RC_NOT_SET_UP = 2001;               // operation needs vkrSetUp first
constexpr ReturnCode RC_INVALID_HANDLE = 2002;           // handle never issued, or already signed off
constexpr ReturnCode RC_TOO_MANY_SESSIONS = 2003;        // every session slot is in use
constexpr ReturnCode RC_ARGUMENT_INVALID = 2004;         // an argument out of its range
constexpr ReturnCode RC_OPTIONS_NOT_FOUND = 2010;        // no options file at the path
constexpr ReturnCode RC_OPTIONS_UNREADABLE = 2011;       // options file exists but cannot be read
constexpr ReturnCode RC_OPTIONS_INVALID = 2012;          // options file read, but malformed
constexpr ReturnCode RC_NO_NODE_NAME = 2013;             // no node name in the call or the options
constexpr ReturnCode RC_NODE_NAME_INVALID = 2014;        // node name with characters not allowed
constexpr ReturnCode RC_OPTIONS_UNSAFE = 2015;           // options file others could change
constexpr ReturnCode RC_SERVER_DIR_MISSING = 2030;       // the server folder does not exist
constexpr ReturnCode RC_SERVER_DIR_UNSAFE = 2031;        // the server folder is open to others
constexpr ReturnCode RC_SERVER_DIR_UNREADABLE = 2032;    // the server folder cannot be used
constexpr ReturnCode RC_NODE_UNKNOWN = 2033;             // no record for the node
constexpr ReturnCode RC_NODE_EXISTS = 2034;              // the node is already registered
constexpr ReturnCode RC_RECORD_INVALID = 2035;           // the node's record is malformed
constexpr ReturnCode RC_RECORD_UNSAFE = 2036;            // the node's record is open to others
constexpr ReturnCode RC_RECORD_UNREADABLE = 2037;        // the node's record cannot be read
constexpr ReturnCode RC_SERVER_WRITE_FAILED = 2038;      // the server could not store a record
constexpr ReturnCode RC_SERVER_DIR_NOT_OWNED = 2039;     // the server folder is another user's
constexpr ReturnCode RC_WRONG_PASSWORD = 2040;           // the password is not the node's
constexpr ReturnCode RC_PASSWORD_INVALID = 2041;         // empty, too long, or not printable ASCII
constexpr ReturnCode RC_PASSWORD_TOO_SHORT = 2042;       // under the server's minimum length
constexpr ReturnCode RC_PASSWORD_REUSED = 2043;          // an expired password set again
constexpr ReturnCode RC_NO_PASSWORD = 2044;              // null password without PasswordAccess generate
constexpr ReturnCode RC_PASSWORD_FILE_MISSING = 2050;    // no stored password for the node
constexpr ReturnCode RC_PASSWORD_FILE_INVALID = 2051;    // the stored password file is malformed
constexpr ReturnCode RC_PASSWORD_FILE_UNSAFE = 2052;     // password file or folder open to others
constexpr ReturnCode RC_PASSWORD_FILE_UNREADABLE = 2053; // the password file cannot be read
constexpr ReturnCode RC_PASSWORD_FILE_STALE = 2054;      // stored password no longer the server's
constexpr ReturnCode RC_PASSWORD_FILE_WRITE_FAILED = 2055; // the password file could not be stored
constexpr ReturnCode RC_PASSWORD_DIR_NOT_OWNED = 2056;   // the password folder is another user's
constexpr ReturnCode RC_CRYPTO_FAILED = 2060;            // key derivation or random bytes failed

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
