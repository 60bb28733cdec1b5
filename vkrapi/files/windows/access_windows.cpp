#include "files/windows/access_windows.h"

#include "files/file_reason.h"

#include <aclapi.h>
#include <sddl.h>
#include <stdio.h>
#include <wchar.h>

FileResult result_with_system_error(FileResult result, FileReason* reason, const char* what,
                                    DWORD error)
{
    char text[FILE_REASON_SIZE];
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, error, MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT),
                                  text, sizeof text, nullptr);
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' ||
                          text[length - 1] == ' ' || text[length - 1] == '.'))
        --length;
    text[length] = '\0';
    if (length == 0)
        snprintf(text, sizeof text, "error %lu", static_cast<unsigned long>(error));
    return file_system_reason(result, reason, what, text);
}

bool current_user(void* sid)
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    unsigned char buffer[sizeof(TOKEN_USER) + SID_BUFFER_SIZE];
    DWORD size = 0;
    bool ok = GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size) != 0;
    CloseHandle(token);
    if (!ok)
        return false;
    PSID user = reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid;
    return CopySid(SID_BUFFER_SIZE, sid, user) != 0;
}

bool make_private_security(bool folder, PrivateSecurity* security)
{
    security->descriptor = nullptr;
    unsigned char sid[SID_BUFFER_SIZE];
    wchar_t* sid_text = nullptr;
    if (!current_user(sid) || !ConvertSidToStringSidW(sid, &sid_text))
        return false;
    wchar_t sddl[256];
    _snwprintf(sddl, sizeof sddl / sizeof sddl[0], folder ? L"O:%lsD:P(A;OICI;FA;;;%ls)"
                                                          : L"O:%lsD:P(A;;FA;;;%ls)",
               sid_text, sid_text);
    sddl[sizeof sddl / sizeof sddl[0] - 1] = L'\0';
    LocalFree(sid_text);
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1,
                                                              &security->descriptor, nullptr))
        return false;
    security->attributes.nLength = sizeof security->attributes;
    security->attributes.lpSecurityDescriptor = security->descriptor;
    security->attributes.bInheritHandle = FALSE;
    return true;
}

void free_private_security(PrivateSecurity* security)
{
    if (security->descriptor != nullptr)
        LocalFree(security->descriptor);
    security->descriptor = nullptr;
}

// Returns whether sid is the user running this (user).
static bool is_user(PSID sid, PSID user)
{
    return EqualSid(sid, user) != 0;
}

// Returns whether sid is the user or the system itself (LocalSystem), which can reach every
// file whatever the list says, so that an entry for it lets no one else in.
static bool is_user_or_system(PSID sid, PSID user)
{
    return EqualSid(sid, user) || IsWellKnownSid(sid, WinLocalSystemSid);
}

// Returns whether sid is the user, the system or the administrators, the accounts that may
// change a protected file.
static bool may_change_protected(PSID sid, PSID user)
{
    return is_user_or_system(sid, user) || IsWellKnownSid(sid, WinBuiltinAdministratorsSid);
}

// Returns whether sid is an account that may change a folder on the way: those of
// may_change_protected, or the installer service (NT SERVICE\TrustedInstaller), which
// owns the system's own folders, such as C:\ and C:\Program Files.
static bool may_change_way(PSID sid, PSID user)
{
    static const wchar_t TRUSTED_INSTALLER[] =
        L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
    if (may_change_protected(sid, user))
        return true;
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text))
        return false;
    bool installer = wcscmp(text, TRUSTED_INSTALLER) == 0;
    LocalFree(text);
    return installer;
}

const AccessRule PRIVATE_RULE = {is_user, is_user_or_system, ~DWORD{0}, FILE_NOT_OWNED,
                                     "not owned by the user running this",
                                     "its access list lets others in (the owner alone wanted)"};

// Rights that let a holder change a file or folder, or who may: write or append to it, add
// to or delete from a folder, delete or replace it, change its access list or owner.
static constexpr DWORD CHANGING_RIGHTS = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_DELETE_CHILD |
                                  DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

const AccessRule PROTECTED_RULE = {
    may_change_protected, may_change_protected, CHANGING_RIGHTS, FILE_UNSAFE,
    "owned by an account other than the user running this or the administrators",
    "its access list lets others change it"};

// Rights that let a holder remove, rename or replace a folder on the way or what it holds,
// or change who may: adding to it is not among them.
static constexpr DWORD REPLACING_RIGHTS = FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER |
                                   GENERIC_ALL;

const AccessRule WAY_RULE = {
    may_change_way, may_change_way, REPLACING_RIGHTS, FILE_UNSAFE,
    "owned by an account other than the user running this, the administrators or the system",
    "its access list lets others remove or rename what it holds"};

FileResult check_access(HANDLE handle, const AccessRule& rule, FileReason* reason)
{
    unsigned char user[SID_BUFFER_SIZE];
    if (!current_user(user))
        return file_reason(FILE_UNREADABLE, reason, "cannot tell the user running this");
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    DWORD error = GetSecurityInfo(handle, SE_FILE_OBJECT,
                                  OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                                  nullptr, &dacl, nullptr, &descriptor);
    if (error != ERROR_SUCCESS)
        return result_with_system_error(FILE_UNREADABLE, reason, "cannot read its permissions",
                                        error);
    FileResult result = FILE_OK;
    if (owner == nullptr || !rule.owner_allowed(owner, user)) {
        result = file_reason(rule.wrong_owner_result, reason, "%s", rule.wrong_owner);
    } else if (dacl == nullptr) {
        result = file_reason(FILE_UNSAFE, reason, "no access list: everyone may use it");
    } else {
        for (DWORD i = 0; i < dacl->AceCount && result == FILE_OK; ++i) {
            ACE_HEADER* header = nullptr;
            if (!GetAce(dacl, i, reinterpret_cast<void**>(&header)))
                continue;
            if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE))
                continue;
            auto* allowed = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);
            PSID grantee = reinterpret_cast<PSID>(&allowed->SidStart);
            if ((allowed->Mask & rule.rights) != 0 && !rule.grantee_allowed(grantee, user))
                result = file_reason(FILE_UNSAFE, reason, "%s", rule.others_let_in);
        }
    }
    LocalFree(descriptor);
    return result;
}

bool attributes_of(HANDLE handle, DWORD* attributes)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info))
        return false;
    *attributes = info.dwFileAttributes;
    return true;
}

FileResult check_private(HANDLE handle, bool folder, FileReason* reason)
{
    DWORD attributes = 0;
    if (!attributes_of(handle, &attributes))
        return result_with_system_error(FILE_UNREADABLE, reason, "cannot read its attributes",
                                        GetLastError());
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return file_reason(FILE_UNSAFE, reason, "%s",
                           folder ? "a link, not a folder" : "a link, not a regular file");
    bool is_folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (is_folder != folder)
        return file_reason(FILE_UNREADABLE, reason, "%s",
                           folder ? "not a folder" : "not a regular file");
    return check_access(handle, PRIVATE_RULE, reason);
}
