#include "return_codes.h"

#include <stdio.h>

namespace {

struct CodeText {
    ReturnCode rc;
    const char* text;
    bool with_detail; // the detail follows the text
};

// Every code the stand-in returns, with its text. The detail names a file, a line or a
// reason; it never holds a password.
const CodeText CODE_TEXTS[] = {
    {RC_OK, "VKR0000I The operation completed successfully.", false},
    {RC_PASSWORD_EXPIRED,
     "VKR0052E The password of this node has expired; the session may only change it.", false},
    {RC_NULL_ARGUMENT, "VKR2000E A required argument of the call was a null pointer.", false},
    {RC_NOT_SET_UP, "VKR2001E The client library has not been set up.", false},
    {RC_OPTIONS_NOT_FOUND, "VKR2010E The client options file was not found: ", true},
    {RC_OPTIONS_UNREADABLE, "VKR2011E The client options file could not be read: ", true},
    {RC_OPTIONS_INVALID, "VKR2012E The client options file is not valid: ", true},
    {RC_NOT_AVAILABLE, "VKR2020E This operation is not available in this client.", false},
    {RC_LIBRARY_LEVEL_TOO_LOW,
     "VKR2064E The client library is at a lower level than the application requires.", false},
};

} // namespace

char* return_code_text(ReturnCode rc, const char* detail, char* text)
{
    for (const CodeText& entry : CODE_TEXTS) {
        if (entry.rc != rc)
            continue;
        if (!entry.with_detail)
            snprintf(text, VKR_TEXT_SIZE, "%s", entry.text);
        else if (detail != nullptr && detail[0] != '\0')
            snprintf(text, VKR_TEXT_SIZE, "%s%s", entry.text, detail);
        else
            snprintf(text, VKR_TEXT_SIZE, "%s(no details)", entry.text);
        return text;
    }
    snprintf(text, VKR_TEXT_SIZE, "VKR9999E Unknown return code %u.", static_cast<unsigned>(rc));
    return text;
}
