// The stand-in client library: the operations of vkrapi.h over the client options file
// and the embedded server. It returns codes and never prints; the texts live in
// return_codes.cpp.
#include "vkrapi.h"

#include "options.h"
#include "return_codes.h"
#include "server.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

constexpr ApiLevel LIBRARY_LEVEL = APP_API_LEVEL;                // the level this library reports
constexpr int MAX_SESSIONS = 8;                                  // sessions open at once

struct Session {
    SessionHandle handle;      // 0 when the slot is free
    char node[VKR_NAME_SIZE];  // the node signed on
};

bool library_set_up = false;
OptionsFile client_options;
Session sessions[MAX_SESSIONS];
SessionHandle last_handle = 0;      // handles are never reused within a process
ReturnCode detail_rc = RC_OK;       // the code last_detail completes
char last_detail[VKR_TEXT_SIZE];    // completes the text of the last failure

ReturnCode with_detail(ReturnCode rc)
{
    detail_rc = rc;
    if (rc == RC_OK)
        last_detail[0] = '\0';
    return rc;
}

// The options file to read: the set-up record's, else VKR_CONFIG's, else the default.
const char* options_path(const EnvironmentSetup* setup)
{
    if (setup->options_file[0] != '\0' &&
        memchr(setup->options_file, '\0', sizeof setup->options_file) != nullptr)
        return setup->options_file;
    return options_file_path();
}

ServerConfig server_config()
{
    return {client_options.server_dir, client_options.password_dir,
            client_options.password_access == VKR_PASSWORD_ACCESS_GENERATE};
}

Session* find_session(SessionHandle handle)
{
    if (handle == 0)
        return nullptr;
    for (Session& session : sessions)
        if (session.handle == handle)
            return &session;
    return nullptr;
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
    last_detail[0] = '\0';
    ReturnCode rc = with_detail(read_options_file(options_path(setup), &client_options, last_detail));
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

// The owner name, the application type, the options string and the reserved argument
// are not used by the embedded server. A null password signs on with the stored one.
ReturnCode vkrSignOn(SessionHandle* handle, const ApiLevel* level, const char* node_name,
                     const char* owner_name, const char* password,
                     const char* application_type, const char* options, const char* reserved)
{
    (void)owner_name, (void)application_type, (void)options, (void)reserved;
    if (handle == nullptr || level == nullptr)
        return RC_NULL_ARGUMENT;
    if (!library_set_up)
        return RC_NOT_SET_UP;
    uint32_t wanted = level->version * 1000u + level->release * 100u + level->level;
    uint32_t have = LIBRARY_LEVEL.version * 1000u + LIBRARY_LEVEL.release * 100u +
                    LIBRARY_LEVEL.level;
    if (wanted > have)
        return RC_LIBRARY_LEVEL_TOO_LOW;
    const char* node = node_name != nullptr ? node_name : client_options.node_name;
    if (password == nullptr && client_options.password_access != VKR_PASSWORD_ACCESS_GENERATE)
        return RC_NO_PASSWORD;
    Session* slot = nullptr;
    for (Session& session : sessions)
        if (session.handle == 0) {
            slot = &session;
            break;
        }
    if (slot == nullptr)
        return RC_TOO_MANY_SESSIONS;
    ServerConfig config = server_config();
    ReturnCode rc = with_detail(server_sign_on(&config, node, password, last_detail));
    if (rc != RC_OK && rc != RC_PASSWORD_EXPIRED)
        return rc;
    memset(slot, 0, sizeof *slot);
    snprintf(slot->node, sizeof slot->node, "%s", node);
    slot->handle = ++last_handle;
    *handle = slot->handle;
    return rc;
}

ReturnCode vkrChangePassword(SessionHandle handle, const char* old_password,
                             const char* new_password)
{
    if (!library_set_up)
        return RC_NOT_SET_UP;
    Session* session = find_session(handle);
    if (session == nullptr)
        return RC_INVALID_HANDLE;
    ServerConfig config = server_config();
    return with_detail(
        server_change_password(&config, session->node, old_password, new_password, last_detail));
}

ReturnCode vkrSignOff(SessionHandle handle)
{
    if (!library_set_up)
        return RC_NOT_SET_UP;
    Session* session = find_session(handle);
    if (session == nullptr)
        return RC_INVALID_HANDLE;
    memset(session, 0, sizeof *session);
    return RC_OK;
}

ReturnCode vkrCleanUp(int32_t multithreaded)
{
    (void)multithreaded;
    library_set_up = false;
    memset(&client_options, 0, sizeof client_options);
    memset(sessions, 0, sizeof sessions);
    return RC_OK;
}

ReturnCode vkrReturnCodeText(SessionHandle handle, ReturnCode rc, char* text)
{
    (void)handle;
    if (text == nullptr)
        return RC_NULL_ARGUMENT;
    return_code_text(rc, rc == detail_rc ? last_detail : "", text);
    return RC_OK;
}

} // extern "C"
