// A debugger of the user's own for the Windows tests: starts a program under
// DEBUG_ONLY_THIS_PROCESS, lets every debug event go on (exceptions other than the first
// breakpoint go back to the program), and exits with the program's exit code.
//
//   debugger PROGRAM [ARGUMENT...]
#include <windows.h>

#include <stdio.h>
#include <string.h>

int main(int argc, char** argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: debugger PROGRAM [ARGUMENT...]\n");
        return 2;
    }
    // Each argument goes in double quotes, with a space before all but the first, so the arguments
    // a.exe and x become "a.exe" "x".
    char command_line[4096] = "";
    size_t used = 0;
    for (int i = 1; i < argc; ++i) {
        int written = snprintf(command_line + used, sizeof command_line - used, "%s\"%s\"",
                               i > 1 ? " " : "", argv[i]);
        // snprintf returns the length it wanted to write, so a result equal to the space left
        // already means a cut: with 10 bytes left, 9 characters fit beside the NUL and 10 do not.
        if (written < 0 || static_cast<size_t>(written) >= sizeof command_line - used) {
            fprintf(stderr, "debugger: command line too long\n");
            return 2;
        }
        used += static_cast<size_t>(written);
    }
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(nullptr, command_line, nullptr, nullptr, TRUE, DEBUG_ONLY_THIS_PROCESS,
                        nullptr, nullptr, &startup, &process)) {
        fprintf(stderr, "debugger: CreateProcess failed (%lu)\n", GetLastError());
        return 2;
    }
    for (;;) {
        DEBUG_EVENT event;
        if (!WaitForDebugEvent(&event, INFINITE))
            return 2;
        // The thread that raised an event stays stopped until ContinueDebugEvent, so every event
        // must reach that call, handled here or not.
        DWORD status = DBG_CONTINUE;
        switch (event.dwDebugEventCode) {
        case EXCEPTION_DEBUG_EVENT:
            // DBG_CONTINUE would mark an exception as dealt with and hide it from the program's
            // own handlers. Only breakpoints are continued that way.
            if (event.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT)
                status = DBG_EXCEPTION_NOT_HANDLED;
            break;
        case CREATE_PROCESS_DEBUG_EVENT:
            // The debugger owns the file handle that comes with this event and with each loaded
            // DLL, and would collect open handles if it did not close them.
            if (event.u.CreateProcessInfo.hFile != nullptr)
                CloseHandle(event.u.CreateProcessInfo.hFile);
            break;
        case LOAD_DLL_DEBUG_EVENT:
            if (event.u.LoadDll.hFile != nullptr)
                CloseHandle(event.u.LoadDll.hFile);
            break;
        case EXIT_PROCESS_DEBUG_EVENT: {
            DWORD code = event.u.ExitProcess.dwExitCode;
            // The exit event must be continued too, or the program could not finish ending.
            ContinueDebugEvent(event.dwProcessId, event.dwThreadId, DBG_CONTINUE);
            return static_cast<int>(code);
        }
        default:
            break;
        }
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
    }
}
