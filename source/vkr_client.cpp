/*
 * Compares the client library's level with the one the program needs, and prints return codes as
 * the library's own text. The two printing functions differ in who owns the text buffer: one
 * allocates and frees its own, the other borrows the caller's.
 */
#include "vkr_client.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

ReturnCode check_api_level()
{
    ApiLevel library = {0, 0, 0};
    vkrQueryApiLevel(&library); // its result is not looked at: a failed query leaves 0.0.0
    if (api_level_weight(library) >= api_level_weight(APP_API_LEVEL))
        return 0;
    printf("The VKR API library is at a lower version than the application.\n");
    printf("Install a VKR client with a higher level than this application API version.\n");
    printf("* VKR Client Library Version = %d.%d.%d *\n", library.version, library.release,
           library.level);
    printf("* CREDPRIME API Version      = %d.%d.%d *\n", APP_API_LEVEL.version,
           APP_API_LEVEL.release, APP_API_LEVEL.level);
    return RC_LIBRARY_LEVEL_TOO_LOW;
}

void print_return_code_text(ReturnCode rc, SessionHandle handle)
{
    char* text = static_cast<char*>(malloc(ENTRY_BUFFER_SIZE));
    if (text == nullptr) {
        printf("Abort: Not enough memory.\n");
        exit(1);
    }
    // malloc leaves the bytes unset, so this makes the text an empty string should the call write
    // nothing.
    text[0] = '\0';
    vkrReturnCodeText(handle, rc, text);
    text[ENTRY_BUFFER_SIZE - 1] = '\0'; // a library that fills the whole buffer still ends here
    printf("%s\n", text);
    free(text);
}

void print_startup_return_code(ReturnCode rc, char* text)
{
    vkrReturnCodeText(0, rc, text);
    text[ENTRY_BUFFER_SIZE - 1] = '\0';
    printf("\n %s\n", text);
}
