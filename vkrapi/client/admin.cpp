// vkradm's way to the server: each operation on the site that the options name.
#include "client/admin.h"

#include "files/file.h"
#include "platform/site.h"
#include "server/server.h"

// The server's folders as the options give them, and whether the client stores its password.
static ServerConfig config_of(const OptionsFile* options)
{
    // The flag is true for generate alone; prompt, which parse_options presets when the file has
    // no PasswordAccess, makes it false.
    return {options->server_dir, options->password_dir,
            options->password_access == VKR_PASSWORD_ACCESS_GENERATE};
}

const char* admin_options_variable_text()
{
    return options_variable_text();
}

const char* admin_default_options_path()
{
    return default_options_path();
}

ReturnCode admin_read_options(OptionsFile* options, Detail* detail)
{
    // An environment variable that is set but empty counts as unset. After a failure *options may
    // be partly filled, since parse_options writes into it line by line.
    return read_options_file(options_file_path(), options, detail);
}

ReturnCode admin_check_new_node(const OptionsFile* options, const NodeName* name,
                                Detail* detail)
{
    ServerConfig config = config_of(options);
    // NODE_NEW is the opposite of the NODE_EXISTING that vkrSetUp passes to this same check.
    return server_check_site(&config, name, NODE_NEW, detail);
}

ReturnCode admin_register(const OptionsFile* options, const NodeName* name,
                          const char* password, uint32_t iterations, uint32_t min_length,
                          Detail* detail)
{
    ServerConfig config = config_of(options);
    // The password is handed on without a copy made here; wiping it stays with the caller, as
    // command_register does through KeptSecret.
    return server_register(&config, name, password, iterations, min_length, detail);
}

ReturnCode admin_expire(const OptionsFile* options, const NodeName* name, Detail* detail)
{
    ServerConfig config = config_of(options);
    return server_expire(&config, name, detail);
}

ReturnCode admin_status(const OptionsFile* options, const NodeName* name, NodeStatus* status,
                        Detail* detail)
{
    ServerConfig config = config_of(options);
    // RC_OK does not mean the password file is usable: that state, with its own code and detail,
    // comes back inside *status.
    return server_status(&config, name, status, detail);
}
