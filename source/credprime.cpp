#include "credprime.h"

#include "build_info.h"
#include "console/console.h"
#include "secure/hardening.h"
#include "secure/protected_run.h"
#include "secure/secret.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

constexpr const char* APPLICATION_TYPE = "QORVA WINDOWS"; // how the program presents itself

SessionHandle session_handle = 0; // the one session of the run; 0 until vkrSignOn writes it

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

// How credprime refuses a watched run and reports lost output.
constexpr ProtectedProgram CREDPRIME = {
    "credprime", "*** Run refused", "the password entry",
    " (the server took the password; the report of it was lost)", EXIT_STATUS_FAILURE};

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

// Prints the report that the option on the command line asks for, when it asks for one
// (which needs no protection: it shows no secret); returns whether it did, with *status.
static bool identification_option(int argc, char** argv, int* status)
{
    if (argc != 2)
        return false;
    if (strcmp(argv[1], "-version") == 0 || strcmp(argv[1], "-Version") == 0)
        print_identification_report();
    else if (strcmp(argv[1], "-V") == 0)
        printf("%s\n", BUILD_INFO.product_banner);
    else
        return false;
    *status = EXIT_STATUS_SUCCESS;
    return true;
}

// The protected work of main: returns the exit status, and sets *password_taken once the
// server has taken the password.
//
// What follows each failure is fixed, call for call, and is not the same everywhere: a
// failed vkrSetUp is followed by vkrCleanUp, while a failed options query, a PasswordAccess
// other than generate, a failed sign-on and a failed sign-off end with no further call; a
// failed change signs off and then cleans up. The library's trace of each way out is part
// of what the program promises, so none of them is to be made even.
static int run(void*, bool* password_taken)
{
    set_entry_check(protected_run_trusted);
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
    KeptSecret kept(&passwords, sizeof passwords);
    int status = run_password_session(&sign_on_level, &passwords);
    *password_taken = status == EXIT_STATUS_SUCCESS;
    return status;
}

// A run whose output was lost fails, unless the server took the password: the password
// did change, and only the report of it is missing.
int main(int argc, char** argv)
{
    int status = EXIT_STATUS_SUCCESS;
    if (identification_option(argc, argv, &status))
        return protected_finish(&CREDPRIME, status, false);
    return protected_run(&CREDPRIME, run, nullptr);
}
