#include "../secure.h"

#include <windows.h>

void secure_wipe(void* memory, size_t size)
{
    SecureZeroMemory(memory, size);
}

// Windows keeps no core files; what comes closest is the fault dialog that offers to send
// a report with the process's memory, which this turns off for the process.
void secure_forbid_core_dumps()
{
    SetErrorMode(GetErrorMode() | SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
}
