// Finding and reading the client options file; the parsing itself is options.cpp's.
#include "options.h"

#include "platform/file.h"
#include "return_codes.h"

#include <stdio.h>
#include <stdlib.h>

// A variable that is set but empty counts as unset. The caller must not free or change the string
// returned.
const char* options_file_path()
{
    const char* from_environment = getenv(OPTIONS_PATH_VARIABLE);
    if (from_environment != nullptr && from_environment[0] != '\0')
        return from_environment;
    return default_options_path();
}

ReturnCode read_options_file(const char* path, OptionsFile* options, char* detail)
{
    // Static, to keep 64 KiB off the stack; as calls share the buffer, they must not overlap.
    static char contents[OPTIONS_MAX_FILE_SIZE];
    size_t length = 0;
    char reason[FILE_REASON_SIZE];
    // Leaves detail empty on success; it must hold VKR_TEXT_SIZE bytes.
    detail[0] = '\0';
    switch (read_whole_file(path, contents, sizeof contents, &length, reason)) {
    case FILE_OK:
        break;
    case FILE_NOT_FOUND:
        snprintf(detail, VKR_TEXT_SIZE, "%s", path);
        return RC_OPTIONS_NOT_FOUND;
    // Counted as invalid, not unreadable: the file can be opened but breaks the size limit.
    case FILE_TOO_LARGE:
        snprintf(detail, VKR_TEXT_SIZE, "%s: file is %s", path, reason);
        return RC_OPTIONS_INVALID;
    default:
        snprintf(detail, VKR_TEXT_SIZE, "%s: %s", path, reason);
        return RC_OPTIONS_UNREADABLE;
    }
    OptionsError error;
    if (!parse_options(contents, length, options, &error)) {
        if (error.line > 0)
            snprintf(detail, VKR_TEXT_SIZE, "%s: line %d: %s", path, error.line, error.reason);
        else
            snprintf(detail, VKR_TEXT_SIZE, "%s: %s", path, error.reason);
        return RC_OPTIONS_INVALID;
    }
    return RC_OK;
}
