// Test-only probe of the Windows console's hold and release, never installed: it holds the
// console as credprime does, reads one entry with the line editor and prints it IN CLEAR
// (a real program never prints an entry), waits for keys that no entry reads, gives the
// console back, and prints the console's input mode at each step and the input events left.
#include "console/console.h"
#include "line_editor.h"
#include "vkr_client.h"

#include <windows.h>

#include <stdio.h>

static void report(const char* step)
{
    DWORD mode = 0;
    DWORD events = 0;
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    GetConsoleMode(in, &mode);
    GetNumberOfConsoleInputEvents(in, &events);
    printf("%s mode=%lx events=%lu\n", step, static_cast<unsigned long>(mode),
           static_cast<unsigned long>(events));
    fflush(stdout);
}

int main()
{
    report("start");
    console_prepare_output();
    console_hold();
    report("held");
    char line[ENTRY_BUFFER_SIZE];
    size_t length = read_masked_line(line, sizeof line);
    printf("[%zu] %s\n", length, line);
    report("between");
    // Keys typed now are read by no entry.
    for (int waited = 0; waited < 5000; waited += 10) {
        DWORD events = 0;
        if (GetNumberOfConsoleInputEvents(GetStdHandle(STD_INPUT_HANDLE), &events) && events > 0)
            break;
        Sleep(10);
    }
    Sleep(200);
    report("typed");
    console_release();
    report("released");
    return 0;
}
