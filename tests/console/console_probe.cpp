// Test-only probe of the console and the line editor, never installed: it prompts, reads
// entries with read_masked_line and prints each line IN CLEAR with its length to standard
// output, so that the tests can see what the editor returned. A real program must never
// print an entry; this one may only because it exists for the tests.
//
//   console_probe [ENTRIES]    reads ENTRIES entries (default 1), each into 1025 bytes,
//                              printing "Password:" before each and "[LENGTH] LINE" after
#include "console.h"
#include "password_entry.h"
#include "vkr_client.h"

#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv)
{
    console_prepare_output();
    int entries = argc > 1 ? atoi(argv[1]) : 1;
    char line[ENTRY_BUFFER_SIZE];
    for (int i = 0; i < entries; ++i) {
        printf("Password:");
        size_t length = read_masked_line(line, sizeof line);
        printf("\n[%zu] %s\n", length, line);
    }
    return 0;
}
