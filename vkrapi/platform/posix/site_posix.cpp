// The stand-in's default site on POSIX systems: the options file in /etc/vkr, the folders
// under /var/lib/vkr.
#include "platform/site.h"

const char* default_options_path()
{
    return "/etc/vkr/kpl.sys";
}

const char* default_server_dir()
{
    return "/var/lib/vkr/server";
}

const char* default_password_dir()
{
    return "/var/lib/vkr/password";
}

const char* options_variable_text()
{
    return "$VKR_CONFIG";
}

const char* options_reference_text()
{
    return "kpl.sys(5)";
}
