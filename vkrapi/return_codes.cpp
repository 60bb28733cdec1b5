#include "return_codes.h"

#include <stdarg.h>
#include <stdio.h>

namespace {

struct CodeText {
    ReturnCode rc;
    const char* text;
    bool with_detail; // the detail follows the text
};

// Every code the stand-in returns, with its text, in the order of the table.
const CodeText CODE_TEXTS[] = {
#define RETURN_CODE(name, value, with_detail, text) {name, text, with_detail},
#define PUBLIC_CODE(name, with_detail, text) {name, text, with_detail},
#include "return_code_table.h"
#undef RETURN_CODE
#undef PUBLIC_CODE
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
