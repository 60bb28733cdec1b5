// vkradm: the stand-in server's administration command. It registers a node with its
// initial password, marks a password expired, reports a node's state, and signs on with
// the stored password file the way a later backup would. It never prints a password.
#include "client/admin.h"
#include "console/console.h"
#include "console/secret_line.h"
#include "secure/protected_run.h"
#include "secure/secret.h"
#include "vkrapi.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

namespace {

constexpr const char* APPLICATION_TYPE = "VKRADM"; // how vkradm presents itself at sign-on

void print_usage()
{
    printf("usage: vkradm register NODE [--min-length N] [--iterations N]\n"
           "       vkradm expire NODE\n"
           "       vkradm status NODE\n"
           "       vkradm signon\n"
           "       vkradm --help\n"
           "The client options file is %s, or %s when that is unset.\n",
           admin_options_variable_text(), admin_default_options_path());
}

int report(const char* command, ReturnCode rc, const Detail* detail)
{
    char text[VKR_TEXT_SIZE];
    printf("*** vkradm %s failed: %s\n", command, return_code_text(rc, detail->text, text));
    return EXIT_STATUS_FAILURE;
}

// Makes the node name given on the command line *name; returns false, having reported it
// as invalid, when it is not a node name (an empty one included).
bool node_argument(const char* command, const char* node, NodeName* name)
{
    if (node_name_from(node, name))
        return true;
    Detail detail;
    detailed_failure(RC_NODE_NAME_INVALID, &detail, "\"%.*s\"",
                     static_cast<int>(MAX_NODE_NAME_LENGTH), node);
    report(command, RC_NODE_NAME_INVALID, &detail);
    return false;
}

// Parses a decimal number from minimum to maximum; returns false when text is not one.
bool parse_number(const char* text, uint32_t minimum, uint32_t maximum, uint32_t* value)
{
    uint64_t number = 0;
    if (text == nullptr || !parse_decimal(text, strlen(text), maximum, &number) ||
        number < minimum)
        return false;
    *value = static_cast<uint32_t>(number);
    return true;
}

bool load_options(const char* command, OptionsFile* options)
{
    Detail detail;
    ReturnCode rc = admin_read_options(options, &detail);
    if (rc != RC_OK) {
        report(command, rc, &detail);
        return false;
    }
    return true;
}

// How vkradm refuses a watched run and reports lost output.
constexpr ProtectedProgram VKRADM = {"vkradm", "*** vkradm refused", "it",
                                     " (the change was made; the report of it was lost)",
                                     EXIT_STATUS_FAILURE};

// Secrets of the register command, wiped on every path out.
struct Entry {
    char password[MAX_PASSWORD_LENGTH + 2];     // one more than allowed, to see a long one
    char confirmation[MAX_PASSWORD_LENGTH + 2];
};

// Reads the initial password: twice without echo from a terminal, else one line of input;
// each entry only once the check that no one watches has passed again.
bool read_initial_password(const char* node, Entry* entry)
{
    // From here to the exit an ending signal wipes the entry, whatever standard input is;
    // on a terminal, echo also stays off until vkradm ends, so keys typed while it works
    // never show.
    console_hold();
    SecretLineResult result;
    if (console_is_terminal()) {
        char prompt[128];
        snprintf(prompt, sizeof prompt, "Initial password for node %s: ", node);
        if (!protected_run_trusted())
            return false;
        result = secret_line_read_console(prompt, entry->password, sizeof entry->password);
        if (result == SECRET_LINE_OK && !protected_run_trusted())
            return false;
        if (result == SECRET_LINE_OK)
            result = secret_line_read_console("Type it again: ", entry->confirmation,
                                              sizeof entry->confirmation);
        if (result == SECRET_LINE_OK && strcmp(entry->password, entry->confirmation) != 0) {
            printf("*** vkradm register failed: the two passwords differ.\n");
            return false;
        }
    } else {
        if (!protected_run_trusted())
            return false;
        result = secret_line_read_input(entry->password, sizeof entry->password);
    }
    if (result == SECRET_LINE_NUL_BYTE) {
        Detail none;
        report("register", RC_PASSWORD_INVALID, &none);
        return false;
    }
    if (result == SECRET_LINE_NO_INPUT) {
        printf("*** vkradm register failed: no password was given.\n");
        return false;
    }
    if (result == SECRET_LINE_TOO_LONG || strlen(entry->password) > MAX_PASSWORD_LENGTH) {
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
        return EXIT_STATUS_FAILURE;
    }
    const char* node = argv[0];
    uint32_t min_length = DEFAULT_MIN_LENGTH;
    uint32_t iterations = DEFAULT_ITERATIONS;
    bool min_length_given = false;
    bool iterations_given = false;
    for (int i = 1; i < argc; i += 2) {
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        bool ok = false;
        // An option given twice is refused: which of the two was meant is not known.
        if (strcmp(argv[i], "--min-length") == 0 && !min_length_given)
            ok = min_length_given = parse_number(value, 1, static_cast<uint32_t>(MAX_PASSWORD_LENGTH),
                                                 &min_length);
        else if (strcmp(argv[i], "--iterations") == 0 && !iterations_given)
            ok = iterations_given = parse_number(value, MIN_ITERATIONS, MAX_ITERATIONS, &iterations);
        if (!ok) {
            printf("vkradm register: --min-length takes 1 to %zu, --iterations %u to %u, each "
                   "at most once.\n",
                   MAX_PASSWORD_LENGTH, static_cast<unsigned>(MIN_ITERATIONS),
                   static_cast<unsigned>(MAX_ITERATIONS));
            print_usage();
            return EXIT_STATUS_FAILURE;
        }
    }
    NodeName name;
    if (!node_argument("register", node, &name))
        return EXIT_STATUS_FAILURE;
    OptionsFile options;
    if (!load_options("register", &options))
        return EXIT_STATUS_FAILURE;
    // A node that cannot be registered is refused before its password is asked for.
    Detail detail;
    ReturnCode rc = admin_check_new_node(&options, &name, &detail);
    if (rc != RC_OK)
        return report("register", rc, &detail);

    Entry entry;
    memset(&entry, 0, sizeof entry);
    { // the entry is wiped and forgotten once the server has had it, before any report
        KeptSecret kept(&entry, sizeof entry);
        if (!read_initial_password(name.text, &entry))
            return EXIT_STATUS_FAILURE;
        rc = admin_register(&options, &name, entry.password, iterations, min_length, &detail);
    }
    if (rc != RC_OK)
        return report("register", rc, &detail);
    printf("Node %s is registered with the server in %s.\n", name.text, options.server_dir);
    return EXIT_STATUS_SUCCESS;
}

int command_expire(const char* node)
{
    NodeName name;
    if (!node_argument("expire", node, &name))
        return EXIT_STATUS_FAILURE;
    OptionsFile options;
    if (!load_options("expire", &options))
        return EXIT_STATUS_FAILURE;
    Detail detail;
    ReturnCode rc = admin_expire(&options, &name, &detail);
    if (rc != RC_OK)
        return report("expire", rc, &detail);
    printf("The password of node %s has expired; it must be changed at the next sign-on.\n",
           name.text);
    return EXIT_STATUS_SUCCESS;
}

int command_status(const char* node)
{
    NodeName name;
    if (!node_argument("status", node, &name))
        return EXIT_STATUS_FAILURE;
    OptionsFile options;
    if (!load_options("status", &options))
        return EXIT_STATUS_FAILURE;
    NodeStatus status;
    Detail detail;
    ReturnCode rc = admin_status(&options, &name, &status, &detail);
    if (rc != RC_OK)
        return report("status", rc, &detail);
    const NodeRecord& record = status.record;
    char when[64] = "unknown";
    time_t set_time = static_cast<time_t>(record.set_time);
    const struct tm* utc = gmtime(&set_time);
    if (utc != nullptr)
        strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S UTC", utc);
    printf("Node:              %s\n", record.node_name);
    printf("Registered:        yes, in %s\n", options.server_dir);
    printf("Password expired:  %s\n", record.expired ? "yes" : "no");
    printf("Password set:      %s\n", when);
    printf("Minimum length:    %u\n", static_cast<unsigned>(record.min_length));
    printf("Iterations:        %u\n", static_cast<unsigned>(record.iterations));
    switch (status.password_file) {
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
               return_code_text(status.password_file_rc, status.password_file_detail.text, text));
        break;
    }
    }
    return EXIT_STATUS_SUCCESS;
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
        return EXIT_STATUS_FAILURE;
    }
    ClientOptions options;
    memset(&options, 0, sizeof options);
    vkrQueryClientOptions(&options);
    SessionHandle handle = 0;
    const ApiLevel level = APP_API_LEVEL;
    rc = vkrSignOn(&handle, &level, nullptr, nullptr, nullptr, APPLICATION_TYPE, nullptr,
                   nullptr);
    vkrReturnCodeText(handle, rc, text);
    if (rc == RC_OK || rc == RC_PASSWORD_EXPIRED)
        vkrSignOff(handle);
    vkrCleanUp(1);
    if (rc != RC_OK) {
        printf("*** vkradm signon failed: %s\n", text);
        return EXIT_STATUS_FAILURE;
    }
    NodeName name; // the options' node, as the library's query gives it back
    node_name_from(options.node_name, &name);
    printf("Signed on as node %s with the stored password: it works.\n", name.text);
    return EXIT_STATUS_SUCCESS;
}

// The command line, for the protected work.
struct Arguments {
    int argc;
    char** argv;
};

// Runs the command of the arguments at context; returns the exit status, and sets
// *changed once the server's records have changed.
int run_command(void* context, bool* changed)
{
    int argc = static_cast<Arguments*>(context)->argc;
    char** argv = static_cast<Arguments*>(context)->argv;
    if (argc >= 3 && strcmp(argv[1], "register") == 0) {
        int status = command_register(argc - 2, argv + 2);
        *changed = status == EXIT_STATUS_SUCCESS;
        return status;
    }
    if (argc == 3 && strcmp(argv[1], "expire") == 0) {
        int status = command_expire(argv[2]);
        *changed = status == EXIT_STATUS_SUCCESS;
        return status;
    }
    if (argc == 3 && strcmp(argv[1], "status") == 0)
        return command_status(argv[2]);
    if (argc == 2 && strcmp(argv[1], "signon") == 0)
        return command_signon();
    if (argc == 2 && strcmp(argv[1], "--help") == 0) {
        print_usage();
        return EXIT_STATUS_SUCCESS;
    }
    print_usage();
    return EXIT_STATUS_FAILURE;
}

} // namespace

// A command whose output was lost fails, unless it changed the server's records: the change
// stands, and only the report of it is missing.
int main(int argc, char** argv)
{
    Arguments arguments = {argc, argv};
    return protected_run(&VKRADM, run_command, &arguments);
}
