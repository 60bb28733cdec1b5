// The stand-in client library: the operations of vkrapi.h over the client options file
// and the embedded server. It returns codes and never prints; the texts live in
// return_codes.cpp.
#include "vkrapi.h"

#include "client/options.h"
#include "platform/crypto.h"
#include "return_codes.h"
#include "secure/secret.h"
#include "server/server.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

constexpr ApiLevel LIBRARY_LEVEL = APP_API_LEVEL;                // the level this library reports
constexpr int MAX_SESSIONS = 8;                                  // sessions open at once

// One signed-on session. A session that signed on with a password keeps, in place of
// the password, its HMAC under a random key of the session's own, and what the sign-on
// verified; a change can then check its old password in constant time without deriving
// it again. The slot is wiped at sign-off and clean-up.
struct Session {
    SessionHandle handle;          // 0 when the slot is free
    NodeName node;                 // the node signed on
    bool password_verified;        // signed on with a password that the server took
    uint8_t key[KEY_SIZE];         // random, for this session only
    uint8_t password_mac[KEY_SIZE]; // HMAC-SHA-256 of the verified password under key
    VerifiedRecord verified;       // the record the password was verified against
};

bool library_set_up = false;
OptionsFile client_options;
Session sessions[MAX_SESSIONS];
SessionHandle last_handle = 0;      // handles are never reused within a process
ReturnCode detail_rc = RC_OK;       // the code last_detail completes
Detail last_detail;                 // completes the text of the last failure

// Returns rc, noting it as the code that last_detail completes.
ReturnCode with_detail(ReturnCode rc)
{
    detail_rc = rc;
    if (rc == RC_OK)
        last_detail.text[0] = '\0';
    return rc;
}

// Empties last_detail before a call that may fill it, so that no failure gets the detail
// of an earlier one.
Detail* fresh_detail()
{
    last_detail = Detail{};
    return &last_detail;
}

void end_session(Session* session)
{
    secure_wipe(session, sizeof *session);
}

// Keeps the proof that password was verified at sign-on; without a key or a MAC (the
// random source failed), the session simply checks its old password in full.
void keep_verified_password(Session* session, const char* password, const VerifiedRecord* verified)
{
    session->password_verified =
        crypto_random(session->key, sizeof session->key) &&
        crypto_hmac_sha256(session->key, sizeof session->key, password, strlen(password),
                           session->password_mac);
    session->verified = *verified;
}

// Returns true when password is the one the session verified at sign-on (constant time).
bool is_verified_password(const Session* session, const char* password)
{
    if (!session->password_verified || password == nullptr)
        return false;
    uint8_t mac[KEY_SIZE];
    bool same = crypto_hmac_sha256(session->key, sizeof session->key, password, strlen(password),
                                   mac) &&
                crypto_equal(mac, session->password_mac, sizeof mac);
    secure_wipe(mac, sizeof mac);
    return same;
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
    ReturnCode rc =
        with_detail(read_options_file(options_path(setup), &client_options, fresh_detail()));
    if (rc != RC_OK)
        return rc;
    // A site that cannot work is refused here, before the caller asks anyone for a
    // password (a site without a node could sign on as no one); a sign-on that names
    // another node is checked when it comes.
    if (client_options.node_name[0] == '\0')
        return with_detail(RC_NO_NODE_NAME);
    ServerConfig config = server_config();
    rc = with_detail(server_check_site(&config, &client_options.node, NODE_EXISTING,
                                       fresh_detail()));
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
    if (api_level_weight(*level) > api_level_weight(LIBRARY_LEVEL))
        return RC_LIBRARY_LEVEL_TOO_LOW;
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
    // The node the call names is made a NodeName here, as the options' was when they were read.
    NodeName name = client_options.node;
    if (node_name != nullptr && node_name[0] == '\0')
        return with_detail(RC_NO_NODE_NAME);
    if (node_name != nullptr && !node_name_from(node_name, &name))
        return with_detail(detailed_failure(RC_NODE_NAME_INVALID, fresh_detail(), "%.*s",
                                            static_cast<int>(MAX_NODE_NAME_LENGTH), node_name));
    ServerConfig config = server_config();
    VerifiedRecord verified;
    ReturnCode rc = with_detail(server_sign_on(&config, &name, password, &verified, fresh_detail()));
    if (rc != RC_OK && rc != RC_PASSWORD_EXPIRED) {
        secure_wipe(&verified, sizeof verified);
        return rc;
    }
    memset(slot, 0, sizeof *slot);
    slot->node = name;
    if (password != nullptr)
        keep_verified_password(slot, password, &verified);
    secure_wipe(&verified, sizeof verified);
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
    const VerifiedRecord* verified =
        is_verified_password(session, old_password) ? &session->verified : nullptr;
    return with_detail(server_change_password(&config, &session->node, old_password, new_password,
                                              verified, fresh_detail()));
}

ReturnCode vkrSignOff(SessionHandle handle)
{
    if (!library_set_up)
        return RC_NOT_SET_UP;
    Session* session = find_session(handle);
    if (session == nullptr)
        return RC_INVALID_HANDLE;
    end_session(session);
    return RC_OK;
}

ReturnCode vkrCleanUp(int32_t multithreaded)
{
    (void)multithreaded;
    library_set_up = false;
    memset(&client_options, 0, sizeof client_options);
    for (Session& session : sessions)
        end_session(&session);
    return RC_OK;
}

ReturnCode vkrReturnCodeText(SessionHandle handle, ReturnCode rc, char* text)
{
    (void)handle;
    if (text == nullptr)
        return RC_NULL_ARGUMENT;
    return_code_text(rc, rc == detail_rc ? last_detail.text : "", text);
    return RC_OK;
}

} // extern "C"
