#include "credprime.h"

#include "build_info.h"
#include "console.h"
#include "secure.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

constexpr const char* APPLICATION_TYPE = "QORVA WINDOWS"; // how the program presents itself

SessionHandle session_handle = 0; // the one session of the run; 0 until vkrSignOn writes it
bool output_checked = false;      // standard output has been checked and any loss reported

void print_identification_report()
{
    printf("Program Name:\t\t%s\n", BUILD_INFO.program_name);
    printf("Build Version:\t\t%s\n", BUILD_INFO.version);
    printf("Build Number:\t\t%s\n", BUILD_INFO.build_number);
    printf("Build Host:\t\t%s\n", BUILD_INFO.build_host);
    printf("Build OS:\t\t%s\n", BUILD_INFO.build_os);
    printf("Build Date:\t\t%s\n", BUILD_INFO.build_date);
    printf("Build Timestamp:\t%s\n", BUILD_INFO.build_timestamp);
    printf("**********************************************************\n");
    printf("Ostrelda Interface for Vesmar Storage Manager\n");
    printf("Build Dravex Vesmar Storage Manager API Version: %s\n", BUILD_INFO.api_level_text);
    printf("**********************************************************\n\n");
}

void print_banner()
{
    printf("\n***************************************************************\n");
    printf("*       Ostrelda Interface for Vesmar Storage Manager         *\n");
    printf("*    Password file initialization program                     *\n");
    printf("*>>  this must be run by the ROOT user if updating the value <<*\n");
    printf("***************************************************************\n");
}

// Checks standard output once more, saying on standard error when some of it was lost
// (ending in note); returns true when it was.
bool report_lost_output(const char* note)
{
    output_checked = true;
    return secure_report_lost_output("credprime", note);
}

// The check for a run that ends by exit() (no memory for a text), whose status is set;
// such a run also leaves its passwords and the stack below to be wiped here.
void report_lost_output_at_exit()
{
    secure_wipe_secrets();
    secure_wipe_stack();
    if (!output_checked)
        report_lost_output("");
}

// Checks that no one watches the run (secure_check_trust); prints the refusal and returns
// false when someone could. Asked once the process is unreadable, and before each prompt.
bool run_trusted()
{
    char tracer[SECURE_TRACER_TEXT_SIZE];
    switch (secure_check_trust(tracer, sizeof tracer)) {
    case SECURE_TRUSTED:
        return true;
    case SECURE_TRACED:
        printf("*** Run refused: it is traced by %s, which could watch and steer the "
               "password entry.\n", tracer);
        break;
    case SECURE_STATUS_UNKNOWN:
        printf("*** Run refused: its own status in /proc cannot be read, so a tracer cannot "
               "be ruled out.\n");
        break;
    case SECURE_READABLE:
        printf("*** Run refused: it could not make itself unreadable, so other processes "
               "could read the password entry.\n");
        break;
    }
    return false;
}

} // namespace

int run_password_session(const ApiLevel* sign_on_level, Passwords* passwords)
{
    secure_wipe(passwords->new_password, sizeof passwords->new_password);
    secure_wipe(passwords->confirmation, sizeof passwords->confirmation);
    print_banner();
    if (prompt_passwords(passwords->current, passwords->new_password,
                         passwords->confirmation) != 0)
        return EXIT_STATUS_FAILURE;

    bool new_password_given = passwords->new_password[0] != '\0';
    ReturnCode rc = vkrSignOn(&session_handle, sign_on_level, nullptr, nullptr,
                              passwords->current, APPLICATION_TYPE, nullptr, nullptr);
    // An expired password lets the session do one thing: change it. Without a new
    // password there is nothing to change, so that sign-on is a failure.
    bool signed_on = rc == 0 || (rc == RC_PASSWORD_EXPIRED && new_password_given);
    if (!signed_on) {
        secure_wipe(passwords, sizeof *passwords);
        printf("*** Server signon failed: ");
        print_return_code_text(rc, session_handle);
        return EXIT_STATUS_FAILURE;
    }

    rc = vkrChangePassword(session_handle, passwords->current,
                           new_password_given ? passwords->new_password : passwords->current);
    secure_wipe(passwords, sizeof *passwords); // no password is needed from here on
    if (rc != 0) {
        printf(new_password_given ? "*** Password change failed: " : "*** Password failed: ");
        print_return_code_text(rc, session_handle);
        vkrSignOff(session_handle);
        vkrCleanUp(1);
        return EXIT_STATUS_FAILURE;
    }
    printf(new_password_given ? "\nYour new password has been accepted on the VKR server.\n"
                              : "\nYour password has been accepted on the VKR server.\n");

    rc = vkrSignOff(session_handle);
    if (rc != 0) {
        printf("*** Session logoff failed: ");
        print_return_code_text(rc, session_handle);
        return EXIT_STATUS_FAILURE;
    }
    vkrCleanUp(1);
    return EXIT_STATUS_SUCCESS;
}

// The run of main: returns the exit status, and sets *password_taken once the server has
// taken the password.
static int run(int argc, char** argv, bool* password_taken)
{
    if (argc == 2) {
        if (strcmp(argv[1], "-version") == 0 || strcmp(argv[1], "-Version") == 0) {
            print_identification_report();
            return EXIT_STATUS_SUCCESS;
        }
        if (strcmp(argv[1], "-V") == 0) {
            printf("%s\n", BUILD_INFO.product_banner);
            return EXIT_STATUS_SUCCESS;
        }
    }
    secure_forbid_core_dumps();
    secure_make_unreadable();
    if (!run_trusted())
        return EXIT_STATUS_FAILURE;
    set_entry_check(run_trusted);
    secure_lock_stack();
    console_prepare_output();
    // From here to the exit, typed keys are not echoed and wait for the next entry, so a
    // password typed ahead while the library works never shows; the console is given back
    // (unread keys discarded) at every exit, also from exit() deep inside.
    console_hold();

    char startup_text[ENTRY_BUFFER_SIZE];
    EnvironmentSetup setup;
    memset(startup_text, 0, sizeof startup_text);
    memset(&setup, 0, sizeof setup);

    ReturnCode rc = check_api_level();
    if (rc != 0) {
        print_startup_return_code(rc, startup_text);
        return EXIT_STATUS_FAILURE;
    }
    ApiLevel sign_on_level = APP_API_LEVEL;
    rc = vkrSetUp(1, &setup);
    if (rc != 0) {
        print_startup_return_code(rc, startup_text);
        vkrCleanUp(1);
        return EXIT_STATUS_FAILURE;
    }
    ClientOptions options;
    memset(&options, 0, sizeof options);
    rc = vkrQueryClientOptions(&options);
    if (rc != 0) {
        print_startup_return_code(rc, startup_text);
        return EXIT_STATUS_FAILURE;
    }
    if (options.password_access != VKR_PASSWORD_ACCESS_GENERATE) {
        printf("*** Signon failed: kpl.sys option PasswordAccess = generate required.\n");
        return EXIT_STATUS_FAILURE;
    }
    Passwords passwords;
    memset(&passwords, 0, sizeof passwords);
    secure_lock_memory(&passwords, sizeof passwords);
    secure_keep_secret(&passwords, sizeof passwords);
    int status = run_password_session(&sign_on_level, &passwords);
    secure_forget_secret(&passwords);
    *password_taken = status == EXIT_STATUS_SUCCESS;
    return status;
}

// A run whose output was lost fails, unless the server took the password: the password
// did change, and only the report of it is missing.
int main(int argc, char** argv)
{
    atexit(report_lost_output_at_exit);
    bool password_taken = false;
    int status = run(argc, argv, &password_taken);
    secure_wipe_stack(); // what the entries and the library's calls left below this frame
    if (report_lost_output(password_taken
                               ? " (the server took the password; the report of it was lost)"
                               : "") &&
        !password_taken)
        return EXIT_STATUS_FAILURE;
    return status;
}
