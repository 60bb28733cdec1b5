// The floor that credprime's own cost is measured against: the least a program can do that
// links the same client library and prints the same texts. With -V it prints the product
// banner; otherwise it makes the start-up calls that credprime makes and stops where
// credprime would stop before its first prompt. Written in plain C style on purpose.
#include "vkrapi.h"

#include <stdio.h>
#include <string.h>

int main(int argc, char** argv)
{
    if (argc == 2 && strcmp(argv[1], "-V") == 0) {
        printf("%s\n", BENCH_PRODUCT_BANNER);
        return 0;
    }
    ApiLevel level;
    vkrQueryApiLevel(&level);
    EnvironmentSetup setup;
    memset(&setup, 0, sizeof setup);
    ReturnCode rc = vkrSetUp(1, &setup);
    if (rc != 0) {
        char text[VKR_TEXT_SIZE];
        vkrReturnCodeText(0, rc, text);
        printf("\n %s\n", text);
        vkrCleanUp(1);
        return 1;
    }
    ClientOptions options;
    memset(&options, 0, sizeof options);
    vkrQueryClientOptions(&options);
    if (options.password_access != VKR_PASSWORD_ACCESS_GENERATE) {
        printf("*** Signon failed: kpl.sys option PasswordAccess = generate required.\n");
        return 1;
    }
    vkrCleanUp(1);
    return 0;
}
