// Test-only probe of the console and the line editor, never installed: it prompts, reads
// entries with read_masked_line and prints each line IN CLEAR with its length to standard
// output, so that the tests can see what the editor returned. A real program must never
// print an entry; this one may only because it exists for the tests.
//
//   console_probe [ENTRIES] [unheld]
//       reads ENTRIES entries (default 1), each into VKR_TEXT_SIZE (1025) bytes, printing
//       "Password:" before each and "[LENGTH] LINE" after; the console is held for the whole
//       run as credprime holds it, or with "unheld" only during each entry
#include "console/console.h"
#include "line_editor.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv)
{
    console_prepare_output();
    if (argc <= 2 || strcmp(argv[2], "unheld") != 0)
        console_hold();
    int entries = argc > 1 ? atoi(argv[1]) : 1;
    char line[VKR_TEXT_SIZE];
    for (int i = 0; i < entries; ++i) {
        console_show_prompt("Password:");
        size_t length = read_masked_line(line, sizeof line);
        printf("\n[%zu] %s\n", length, line);
    }
    return 0;
}
