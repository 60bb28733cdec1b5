#include "return_codes.h"

#include <stdarg.h>
#include <stdio.h>

namespace {

struct CodeText {
    ReturnCode rc;
    const char* text;
    bool with_detail; // the detail follows the text
};

// Every code the stand-in returns, with its text. The detail names a file, a node, a line
// or a reason; it never holds a password.
const CodeText CODE_TEXTS[] = {
    {RC_OK, "VKR0000I The operation completed successfully.", false},
    {RC_PASSWORD_EXPIRED,
     "VKR0052E The password of this node has expired; the session may only change it.", false},
    {RC_NULL_ARGUMENT, "VKR2000E A required argument of the call was a null pointer.", false},
    {RC_NOT_SET_UP, "VKR2001E The client library has not been set up.", false},
    {RC_INVALID_HANDLE,
     "VKR2002E The session handle is not that of an open session (never issued, or already "
     "signed off).",
     false},
    {RC_TOO_MANY_SESSIONS, "VKR2003E Too many sessions are open at once in this process.", false},
    {RC_ARGUMENT_INVALID, "VKR2004E An argument of the call is out of range: ", true},
    {RC_OPTIONS_NOT_FOUND, "VKR2010E The client options file was not found: ", true},
    {RC_OPTIONS_UNREADABLE, "VKR2011E The client options file could not be read: ", true},
    {RC_OPTIONS_INVALID, "VKR2012E The client options file is not valid: ", true},
    {RC_NO_NODE_NAME,
     "VKR2013E No node name was given: set the option NodeName in the client options file.",
     false},
    {RC_NODE_NAME_INVALID,
     "VKR2014E The node name is not valid (1 to 64 letters, digits, '.', '_' or '-', not "
     "starting with '.'): ",
     true},
    {RC_OPTIONS_UNSAFE,
     "VKR2015E The client options file is refused, as others could change it: ", true},
    {RC_SERVER_DIR_MISSING, "VKR2030E The server folder does not exist: ", true},
    {RC_SERVER_DIR_UNSAFE,
     "VKR2031E The server folder is refused, as others could read or change it: ", true},
    {RC_SERVER_DIR_UNREADABLE, "VKR2032E The server folder cannot be used: ", true},
    {RC_NODE_UNKNOWN, "VKR2033E The node is not registered with the server: ", true},
    {RC_NODE_EXISTS, "VKR2034E The node is already registered with the server: ", true},
    {RC_RECORD_INVALID, "VKR2035E The server's record of the node is damaged: ", true},
    {RC_RECORD_UNSAFE,
     "VKR2036E The server's record of the node is refused, as others could read or change it: ",
     true},
    {RC_RECORD_UNREADABLE, "VKR2037E The server's record of the node cannot be read: ", true},
    {RC_SERVER_WRITE_FAILED, "VKR2038E The server could not store the node's record: ", true},
    {RC_SERVER_DIR_NOT_OWNED,
     "VKR2039E The server folder is refused, as it belongs to another user: ", true},
    {RC_WRONG_PASSWORD, "VKR2040E The password is not correct for the node: ", true},
    {RC_PASSWORD_INVALID,
     "VKR2041E The password is not valid: it must be 1 to 64 printable ASCII characters.", false},
    {RC_PASSWORD_TOO_SHORT, "VKR2042E The new password is too short: ", true},
    {RC_PASSWORD_REUSED,
     "VKR2043E The password has expired and cannot be set again; choose a new password.", false},
    {RC_NO_PASSWORD,
     "VKR2044E No password was given, and the client does not store one (PasswordAccess "
     "prompt).",
     false},
    {RC_PASSWORD_FILE_MISSING, "VKR2050E No stored password was found: ", true},
    {RC_PASSWORD_FILE_INVALID, "VKR2051E The stored password file is damaged: ", true},
    {RC_PASSWORD_FILE_UNSAFE,
     "VKR2052E The stored password is refused, as others could read or change it: ", true},
    {RC_PASSWORD_FILE_UNREADABLE, "VKR2053E The stored password file cannot be read: ", true},
    {RC_PASSWORD_FILE_STALE,
     "VKR2054E The stored password is no longer the server's password of the node: ", true},
    {RC_PASSWORD_FILE_WRITE_FAILED, "VKR2055E The password could not be stored: ", true},
    {RC_PASSWORD_DIR_NOT_OWNED,
     "VKR2056E The stored password is refused, as its folder belongs to another user: ", true},
    {RC_CRYPTO_FAILED,
     "VKR2060E The cryptographic library failed to derive a key or to give random bytes.", false},
    {RC_LIBRARY_LEVEL_TOO_LOW,
     "VKR2064E The client library is at a lower level than the application requires.", false},
};

const CodeText* find(ReturnCode rc)
{
    for (const CodeText& entry : CODE_TEXTS)
        if (entry.rc == rc)
            return &entry;
    return nullptr;
}

// For each subject (in the order of FileSubject), the code of each file result (in the
// order of FileResult), and the note that follows the path of a missing file (none: the
// path alone).
struct SubjectCodes {
    ReturnCode codes[7]; // OK, NOT_FOUND, UNREADABLE, TOO_LARGE, UNSAFE, NOT_OWNED, WRITE_FAILED
    const char* missing_note;
};

const SubjectCodes FILE_CODES[] = {
    {{RC_OK, RC_OPTIONS_NOT_FOUND, RC_OPTIONS_UNREADABLE, RC_OPTIONS_INVALID, RC_OPTIONS_UNSAFE,
      RC_OPTIONS_UNSAFE, RC_OPTIONS_UNREADABLE},
     nullptr}, // options file
    {{RC_OK, RC_SERVER_DIR_MISSING, RC_SERVER_DIR_UNREADABLE, RC_SERVER_DIR_UNREADABLE,
      RC_SERVER_DIR_UNSAFE, RC_SERVER_DIR_NOT_OWNED, RC_SERVER_DIR_UNREADABLE},
     nullptr}, // server folder
    {{RC_OK, RC_SERVER_DIR_UNREADABLE, RC_SERVER_DIR_UNREADABLE, RC_SERVER_DIR_UNREADABLE,
      RC_SERVER_DIR_UNSAFE, RC_SERVER_DIR_UNSAFE, RC_SERVER_DIR_UNREADABLE},
     nullptr}, // node lock
    {{RC_OK, RC_NODE_UNKNOWN, RC_RECORD_UNREADABLE, RC_RECORD_INVALID, RC_RECORD_UNSAFE,
      RC_RECORD_UNSAFE, RC_SERVER_WRITE_FAILED},
     nullptr}, // record
    {{RC_OK, RC_PASSWORD_FILE_MISSING, RC_PASSWORD_FILE_UNREADABLE, RC_PASSWORD_FILE_UNREADABLE,
      RC_PASSWORD_FILE_UNSAFE, RC_PASSWORD_DIR_NOT_OWNED, RC_PASSWORD_FILE_WRITE_FAILED},
     "the folder does not exist"}, // password folder
    {{RC_OK, RC_PASSWORD_FILE_MISSING, RC_PASSWORD_FILE_UNREADABLE, RC_PASSWORD_FILE_INVALID,
      RC_PASSWORD_FILE_UNSAFE, RC_PASSWORD_FILE_UNSAFE, RC_PASSWORD_FILE_WRITE_FAILED},
     nullptr}, // password file
};

static_assert(sizeof FILE_CODES / sizeof FILE_CODES[0] == SUBJECT_PASSWORD_FILE + 1);
static_assert(FILE_WRITE_FAILED == 6);

} // namespace

ReturnCode detailed_failure(ReturnCode rc, Detail* detail, const char* format, ...)
{
    if (detail == nullptr)
        return rc;
    va_list args;
    va_start(args, format);
    vsnprintf(detail->text, sizeof detail->text, format, args);
    va_end(args);
    return rc;
}

ReturnCode file_fail(FileSubject subject, FileResult result, const char* path,
                     const FileReason* reason, Detail* detail)
{
    const SubjectCodes& entry = FILE_CODES[subject];
    ReturnCode rc = entry.codes[result];
    if (rc == RC_OK)
        return RC_OK;
    if (result != FILE_NOT_FOUND)
        return detailed_failure(rc, detail, "%s: %s", path, reason->text);
    if (entry.missing_note != nullptr)
        return detailed_failure(rc, detail, "%s: %s", path, entry.missing_note);
    return detailed_failure(rc, detail, "%s", path);
}

bool return_code_known(ReturnCode rc)
{
    return find(rc) != nullptr;
}

char* return_code_text(ReturnCode rc, const char* detail, char* text)
{
    const CodeText* entry = find(rc);
    if (entry == nullptr)
        snprintf(text, VKR_TEXT_SIZE, "VKR9999E Unknown return code %u.", static_cast<unsigned>(rc));
    else if (!entry->with_detail)
        snprintf(text, VKR_TEXT_SIZE, "%s", entry->text);
    else if (detail != nullptr && detail[0] != '\0')
        snprintf(text, VKR_TEXT_SIZE, "%s%s", entry->text, detail);
    else
        snprintf(text, VKR_TEXT_SIZE, "%s(no details)", entry->text);
    return text;
}
