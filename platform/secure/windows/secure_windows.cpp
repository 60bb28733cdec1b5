#include "secure/hardening.h"
#include "secure/output_check.h"
#include "secure/secret.h"

#include <windows.h>

#include <aclapi.h>
#include <errno.h>
#include <stdio.h>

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

// The process object gets a DACL that grants its own user only what waiting for it, asking
// its exit code and ending it need: opening it to read or write its memory, to debug it or
// to start a thread in it is refused to the user's other processes. The owner could still
// rewrite the DACL; what this closes is the plain attach and memory read.
void secure_make_unreadable()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return;
    union {
        TOKEN_USER user;
        BYTE bytes[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    } info;
    DWORD size = 0;
    bool have_user = GetTokenInformation(token, TokenUser, &info, sizeof info, &size) != 0;
    CloseHandle(token);
    if (!have_user)
        return;
    PSID sid = info.user.User.Sid;
    union {
        ACL acl;
        BYTE bytes[sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + SECURITY_MAX_SID_SIZE];
    } dacl;
    if (!InitializeAcl(&dacl.acl, sizeof dacl, ACL_REVISION) ||
        !AddAccessAllowedAce(&dacl.acl, ACL_REVISION,
                             SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE,
                             sid))
        return;
    SetSecurityInfo(GetCurrentProcess(), SE_KERNEL_OBJECT,
                    DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                    nullptr, &dacl.acl, nullptr);
}

// Windows does not say who debugs the process, nor whether that one could read it anyway:
// every debugger counts. The process's own DACL is what keeps others out, and it has no
// state to ask again.
SecureTrust secure_check_trust(char* text, size_t size)
{
    BOOL remote = FALSE;
    if (!IsDebuggerPresent() &&
        !(CheckRemoteDebuggerPresent(GetCurrentProcess(), &remote) && remote))
        return SECURE_TRUSTED;
    snprintf(text, size, "a debugger");
    return SECURE_TRACED;
}

void secure_lock_memory(const void* memory, size_t size)
{
    VirtualLock(const_cast<void*>(memory), size);
}

int secure_standard_output_error()
{
    bool failed_before = ferror(stdout) != 0;
    errno = 0;
    if (fflush(stdout) != 0)
        return errno != 0 ? errno : SECURE_OUTPUT_ERROR_UNKNOWN;
    return failed_before ? SECURE_OUTPUT_ERROR_UNKNOWN : 0;
}
