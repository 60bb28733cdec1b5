// vkradm: the stand-in server's administration command. It registers a node with its
// initial password, marks a password expired, reports a node's state, and signs on with
// the stored password file the way a later backup would. It never prints a password.
#include "credential.h"
#include "options.h"
#include "platform/file.h"
#include "platform/terminal.h"
#include "return_codes.h"
#include "secure.h"
#include "server.h"
#include "vkrapi.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

namespace {

constexpr int EXIT_OK = 0;      // the command did what was asked
constexpr int EXIT_FAILED = 1;  // anything else, reported on standard output
constexpr const char* APPLICATION_TYPE = "VKRADM"; // how vkradm presents itself at sign-on

void print_usage()
{
    printf("usage: vkradm register NODE [--min-length N] [--iterations N]\n"
           "       vkradm expire NODE\n"
           "       vkradm status NODE\n"
           "       vkradm signon\n"
           "The client options file is $VKR_CONFIG, or %s when that is unset.\n",
           default_options_path());
}

int report(const char* command, ReturnCode rc, const char* detail)
{
    char text[VKR_TEXT_SIZE];
    printf("*** vkradm %s failed: %s\n", command, return_code_text(rc, detail, text));
    return EXIT_FAILED;
}

// Parses a decimal number from minimum to maximum; returns false when text is not one.
bool parse_number(const char* text, uint32_t minimum, uint32_t maximum, uint32_t* value)
{
    if (text == nullptr || text[0] == '\0' || strlen(text) > 9)
        return false;
    uint32_t number = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9')
            return false;
        number = number * 10 + static_cast<uint32_t>(*c - '0');
    }
    if (number < minimum || number > maximum)
        return false;
    *value = number;
    return true;
}

bool load_options(const char* command, OptionsFile* options)
{
    char detail[VKR_TEXT_SIZE];
    ReturnCode rc = read_options_file(options_file_path(), options, detail);
    if (rc != RC_OK) {
        report(command, rc, detail);
        return false;
    }
    return true;
}

ServerConfig config_of(const OptionsFile* options)
{
    return {options->server_dir, options->password_dir,
            options->password_access == VKR_PASSWORD_ACCESS_GENERATE};
}

// Secrets of the register command, wiped on every path out.
struct Entry {
    char password[MAX_PASSWORD_LENGTH + 2];     // one more than allowed, to see a long one
    char confirmation[MAX_PASSWORD_LENGTH + 2];
};

// Reads the initial password: twice without echo from a terminal, else one line of input.
bool read_initial_password(const char* node, Entry* entry)
{
    SecretResult result;
    if (terminal_is_interactive()) {
        char prompt[128];
        snprintf(prompt, sizeof prompt, "Initial password for node %s: ", node);
        result = terminal_read_secret(prompt, entry->password, sizeof entry->password);
        if (result == SECRET_OK)
            result = terminal_read_secret("Type it again: ", entry->confirmation,
                                          sizeof entry->confirmation);
        if (result == SECRET_OK && strcmp(entry->password, entry->confirmation) != 0) {
            printf("*** vkradm register failed: the two passwords differ.\n");
            return false;
        }
    } else {
        result = input_read_secret(entry->password, sizeof entry->password);
    }
    if (result == SECRET_NO_INPUT) {
        printf("*** vkradm register failed: no password was given.\n");
        return false;
    }
    if (result == SECRET_TOO_LONG || strlen(entry->password) > MAX_PASSWORD_LENGTH) {
        printf("*** vkradm register failed: the password is longer than %zu characters.\n",
               MAX_PASSWORD_LENGTH);
        return false;
    }
    return true;
}

int command_register(int argc, char** argv)
{
    if (argc < 1) {
        print_usage();
        return EXIT_FAILED;
    }
    const char* node = argv[0];
    uint32_t min_length = DEFAULT_MIN_LENGTH;
    uint32_t iterations = DEFAULT_ITERATIONS;
    for (int i = 1; i < argc; i += 2) {
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        bool ok = false;
        if (strcmp(argv[i], "--min-length") == 0)
            ok = parse_number(value, 1, static_cast<uint32_t>(MAX_PASSWORD_LENGTH), &min_length);
        else if (strcmp(argv[i], "--iterations") == 0)
            ok = parse_number(value, MIN_ITERATIONS, MAX_ITERATIONS, &iterations);
        if (!ok) {
            printf("vkradm register: --min-length takes 1 to %zu, --iterations %u to %u.\n",
                   MAX_PASSWORD_LENGTH, static_cast<unsigned>(MIN_ITERATIONS),
                   static_cast<unsigned>(MAX_ITERATIONS));
            print_usage();
            return EXIT_FAILED;
        }
    }
    char upper[VKR_NAME_SIZE];
    if (!normalise_node_name(node, upper))
        return report("register", RC_NODE_NAME_INVALID, "the name given");
    OptionsFile options;
    if (!load_options("register", &options))
        return EXIT_FAILED;
    ServerConfig config = config_of(&options);

    Entry entry;
    memset(&entry, 0, sizeof entry);
    if (!read_initial_password(upper, &entry)) {
        secure_wipe(&entry, sizeof entry);
        return EXIT_FAILED;
    }
    char detail[VKR_TEXT_SIZE];
    ReturnCode rc = server_register(&config, upper, entry.password, iterations, min_length, detail);
    secure_wipe(&entry, sizeof entry);
    if (rc != RC_OK)
        return report("register", rc, detail);
    printf("Node %s is registered with the server in %s.\n", upper, options.server_dir);
    return EXIT_OK;
}

int command_expire(const char* node)
{
    OptionsFile options;
    if (!load_options("expire", &options))
        return EXIT_FAILED;
    ServerConfig config = config_of(&options);
    char detail[VKR_TEXT_SIZE];
    ReturnCode rc = server_expire(&config, node, detail);
    if (rc != RC_OK)
        return report("expire", rc, detail);
    char upper[VKR_NAME_SIZE];
    normalise_node_name(node, upper);
    printf("The password of node %s has expired; it must be changed at the next sign-on.\n",
           upper);
    return EXIT_OK;
}

int command_status(const char* node)
{
    OptionsFile options;
    if (!load_options("status", &options))
        return EXIT_FAILED;
    ServerConfig config = config_of(&options);
    NodeRecord record;
    PasswordFileState state;
    char detail[VKR_TEXT_SIZE];
    ReturnCode rc = server_status(&config, node, &record, &state, detail);
    if (rc != RC_OK)
        return report("status", rc, detail);
    char when[64] = "unknown";
    time_t set_time = static_cast<time_t>(record.set_time);
    const struct tm* utc = gmtime(&set_time);
    if (utc != nullptr)
        strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S UTC", utc);
    printf("Node:              %s\n", record.node);
    printf("Registered:        yes, in %s\n", options.server_dir);
    printf("Password expired:  %s\n", record.expired ? "yes" : "no");
    printf("Password set:      %s\n", when);
    printf("Minimum length:    %u\n", static_cast<unsigned>(record.min_length));
    printf("Iterations:        %u\n", static_cast<unsigned>(record.iterations));
    switch (state) {
    case PASSWORD_FILE_NONE:
        printf("Password file:     none in %s\n", options.password_dir);
        break;
    case PASSWORD_FILE_MATCHES:
        printf("Password file:     present, matches the server's record\n");
        break;
    case PASSWORD_FILE_DIFFERS:
        printf("Password file:     present, does not match the server's record\n");
        break;
    case PASSWORD_FILE_BAD: {
        char text[VKR_TEXT_SIZE];
        printf("Password file:     not usable: %s\n",
               return_code_text(RC_PASSWORD_FILE_INVALID, detail, text));
        break;
    }
    }
    return EXIT_OK;
}

// Signs on through the library's own operations, with a null password: the stored one.
int command_signon()
{
    EnvironmentSetup setup;
    memset(&setup, 0, sizeof setup);
    char text[VKR_TEXT_SIZE];
    ReturnCode rc = vkrSetUp(1, &setup);
    if (rc != RC_OK) {
        vkrReturnCodeText(0, rc, text);
        printf("*** vkradm signon failed: %s\n", text);
        vkrCleanUp(1);
        return EXIT_FAILED;
    }
    ClientOptions options;
    memset(&options, 0, sizeof options);
    vkrQueryClientOptions(&options);
    SessionHandle handle = 0;
    const ApiLevel level = {5, 3, 2};
    rc = vkrSignOn(&handle, &level, nullptr, nullptr, nullptr, APPLICATION_TYPE, nullptr,
                   nullptr);
    vkrReturnCodeText(handle, rc, text);
    if (rc == RC_OK || rc == RC_PASSWORD_EXPIRED)
        vkrSignOff(handle);
    vkrCleanUp(1);
    if (rc != RC_OK) {
        printf("*** vkradm signon failed: %s\n", text);
        return EXIT_FAILED;
    }
    char upper[VKR_NAME_SIZE];
    normalise_node_name(options.node_name, upper);
    printf("Signed on as node %s with the stored password: it works.\n", upper);
    return EXIT_OK;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && strcmp(argv[1], "register") == 0)
        return command_register(argc - 2, argv + 2);
    if (argc == 3 && strcmp(argv[1], "expire") == 0)
        return command_expire(argv[2]);
    if (argc == 3 && strcmp(argv[1], "status") == 0)
        return command_status(argv[2]);
    if (argc == 2 && strcmp(argv[1], "signon") == 0)
        return command_signon();
    print_usage();
    return EXIT_FAILED;
}
