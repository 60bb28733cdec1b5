#include "credprime.h"

#include "build_info.h"
#include "secure.h"
#include "vkr_client.h"

#include <stdio.h>
#include <string.h>

namespace {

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

} // namespace

int main(int argc, char** argv)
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
    (void)sign_on_level;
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
    // Interim: the password session is not built yet, so a run that passed the start-up
    // checks stops here with the failure status.
    printf("credprime: start-up checks passed; the password session is not available in this build.\n");
    return EXIT_STATUS_FAILURE;
}
