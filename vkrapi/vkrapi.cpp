// The stand-in client library: the operations of vkrapi.h over the client options file.
// It returns codes and never prints; the texts live in return_codes.cpp.
#include "vkrapi.h"

#include "options.h"
#include "platform/file.h"
#include "return_codes.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

constexpr ApiLevel LIBRARY_LEVEL = {5, 3, 2};                // the level this library reports
constexpr const char* DEFAULT_OPTIONS_PATH = "/etc/vkr/kpl.sys"; // when VKR_CONFIG is unset
constexpr const char* OPTIONS_PATH_VARIABLE = "VKR_CONFIG";   // names the options file

bool library_set_up = false;
OptionsFile client_options;
char setup_detail[VKR_TEXT_SIZE]; // completes the text of the last set-up failure

// The options file to read: the set-up record's, else VKR_CONFIG's, else the default.
const char* options_path(const EnvironmentSetup* setup)
{
    if (setup->options_file[0] != '\0' &&
        memchr(setup->options_file, '\0', sizeof setup->options_file) != nullptr)
        return setup->options_file;
    const char* from_environment = getenv(OPTIONS_PATH_VARIABLE);
    if (from_environment != nullptr && from_environment[0] != '\0')
        return from_environment;
    return DEFAULT_OPTIONS_PATH;
}

ReturnCode read_options(const char* path)
{
    static char contents[OPTIONS_MAX_FILE_SIZE];
    size_t length = 0;
    char reason[FILE_REASON_SIZE];
    switch (read_whole_file(path, contents, sizeof contents, &length, reason)) {
    case FILE_OK:
        break;
    case FILE_NOT_FOUND:
        snprintf(setup_detail, sizeof setup_detail, "%s", path);
        return RC_OPTIONS_NOT_FOUND;
    case FILE_UNREADABLE:
        snprintf(setup_detail, sizeof setup_detail, "%s: %s", path, reason);
        return RC_OPTIONS_UNREADABLE;
    case FILE_TOO_LARGE:
        snprintf(setup_detail, sizeof setup_detail, "%s: file is %s", path, reason);
        return RC_OPTIONS_INVALID;
    }
    OptionsError error;
    if (!parse_options(contents, length, &client_options, &error)) {
        if (error.line > 0)
            snprintf(setup_detail, sizeof setup_detail, "%s: line %d: %s", path, error.line,
                     error.reason);
        else
            snprintf(setup_detail, sizeof setup_detail, "%s: %s", path, error.reason);
        return RC_OPTIONS_INVALID;
    }
    return RC_OK;
}

} // namespace

extern "C" {

ReturnCode vkrQueryApiLevel(ApiLevel* level)
{
    if (level == nullptr)
        return RC_NULL_ARGUMENT;
    *level = LIBRARY_LEVEL;
    return RC_OK;
}

ReturnCode vkrSetUp(int32_t multithreaded, EnvironmentSetup* setup)
{
    (void)multithreaded; // the stand-in is safe either way: it keeps no threads
    if (setup == nullptr)
        return RC_NULL_ARGUMENT;
    library_set_up = false;
    setup_detail[0] = '\0';
    ReturnCode rc = read_options(options_path(setup));
    if (rc != RC_OK)
        return rc;
    library_set_up = true;
    return RC_OK;
}

ReturnCode vkrQueryClientOptions(ClientOptions* options)
{
    if (options == nullptr)
        return RC_NULL_ARGUMENT;
    if (!library_set_up)
        return RC_NOT_SET_UP;
    memset(options, 0, sizeof *options);
    memcpy(options->server_name, client_options.server_name, sizeof options->server_name);
    memcpy(options->node_name, client_options.node_name, sizeof options->node_name);
    options->password_access = client_options.password_access;
    return RC_OK;
}

// Interim: this client has no server yet, so the session operations are refused with
// RC_NOT_AVAILABLE ("not available in this client").
ReturnCode vkrSignOn(SessionHandle* handle, const ApiLevel* level, const char* node_name,
                     const char* owner_name, const char* password,
                     const char* application_type, const char* options, const char* reserved)
{
    (void)level, (void)node_name, (void)owner_name, (void)password, (void)application_type,
        (void)options, (void)reserved;
    if (handle == nullptr)
        return RC_NULL_ARGUMENT;
    return library_set_up ? RC_NOT_AVAILABLE : RC_NOT_SET_UP;
}

ReturnCode vkrChangePassword(SessionHandle handle, const char* old_password,
                             const char* new_password)
{
    (void)handle, (void)old_password, (void)new_password;
    return library_set_up ? RC_NOT_AVAILABLE : RC_NOT_SET_UP;
}

ReturnCode vkrSignOff(SessionHandle handle)
{
    (void)handle;
    return library_set_up ? RC_NOT_AVAILABLE : RC_NOT_SET_UP;
}

ReturnCode vkrCleanUp(int32_t multithreaded)
{
    (void)multithreaded;
    library_set_up = false;
    memset(&client_options, 0, sizeof client_options);
    return RC_OK;
}

ReturnCode vkrReturnCodeText(SessionHandle handle, ReturnCode rc, char* text)
{
    (void)handle;
    if (text == nullptr)
        return RC_NULL_ARGUMENT;
    bool setup_code = rc == RC_OPTIONS_NOT_FOUND || rc == RC_OPTIONS_UNREADABLE ||
                      rc == RC_OPTIONS_INVALID;
    return_code_text(rc, setup_code ? setup_detail : "", text);
    return RC_OK;
}

} // extern "C"
