// Finding and reading the client options file; the parsing itself is options.cpp's.
#include "client/options.h"

#include "files/file.h"
#include "platform/site.h"
#include "return_codes.h"

#include <stdlib.h>

const char* options_file_path()
{
    const char* from_environment = getenv(OPTIONS_PATH_VARIABLE);
    if (from_environment != nullptr && from_environment[0] != '\0')
        return from_environment;
    return default_options_path();
}

ReturnCode read_options_file(const char* path, OptionsFile* options, Detail* detail)
{
    static char contents[OPTIONS_MAX_FILE_SIZE];
    size_t length = 0;
    FileReason reason;
    ReturnCode rc = file_fail(SUBJECT_OPTIONS_FILE,
                              read_protected_file(path, contents, sizeof contents, &length, &reason),
                              path, &reason, detail);
    // A site without its options file is told where the library looks for it.
    if (rc == RC_OPTIONS_NOT_FOUND)
        return detailed_failure(rc, detail,
                                "%s: name the file in %s, or put it at %s; %s describes it", path,
                                OPTIONS_PATH_VARIABLE, default_options_path(),
                                options_reference_text());
    if (rc != RC_OK)
        return rc;
    Detail why;
    rc = parse_options(contents, length, options, &why);
    if (rc != RC_OK)
        return detailed_failure(rc, detail, "%s: %s", path, why.text);
    return RC_OK;
}
