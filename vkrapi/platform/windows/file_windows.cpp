// The stand-in's file calls on Windows. Paths are in the process's ANSI code page, as the
// environment and the options file give them, and are widened for the Win32 calls.
// A private file or folder is one whose owner is the user running this and whose DACL
// grants access to that user alone (and to the system itself, which can reach every file
// anyway); the library creates them so, granting the user alone, with a protected DACL
// that inherits nothing. Links (reparse points) are refused in place of a private file
// or folder. Updates are made durable by FlushFileBuffers on the new file and by
// MoveFileExW with MOVEFILE_WRITE_THROUGH, which returns only once the rename is on the
// disk; a folder itself cannot be synced on Windows, so sync_folder only checks it.
#include "../file.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>
#include <stdio.h>
#include <string.h>

namespace {

constexpr size_t WIDE_PATH_SIZE = 1100; // UTF-16 units of a widened path, with its NUL
constexpr size_t SID_BUFFER_SIZE = 256; // bytes of the current user's SID record
constexpr size_t OPTIONS_PATH_BYTES = 1100; // bytes of the default options path, with its NUL

FileResult fail(FileResult result, char* reason, const char* what, DWORD error)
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
    if (what[0] == '\0')
        snprintf(reason, FILE_REASON_SIZE, "%s", text);
    else
        snprintf(reason, FILE_REASON_SIZE, "%s: %s", what, text);
    return result;
}

bool is_missing(DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
           error == ERROR_INVALID_NAME || error == ERROR_BAD_NETPATH;
}

// Widens path into wide (WIDE_PATH_SIZE units); returns false when it does not fit.
bool widen(const char* path, wchar_t* wide)
{
    return MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, path, -1, wide,
                               static_cast<int>(WIDE_PATH_SIZE)) > 0;
}

// Fills sid (SID_BUFFER_SIZE bytes) with the SID of the user running this.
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

// A security descriptor that makes the owner the current user and grants that user, alone,
// full access; for a folder the grant is inherited by what is created in it.
struct PrivateSecurity {
    SECURITY_ATTRIBUTES attributes;
    PSECURITY_DESCRIPTOR descriptor;
};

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

// Who may own a file or folder, and who else may hold which rights on it.
struct AccessRule {
    bool (*owner_allowed)(PSID owner, PSID user);     // the owner's test
    bool (*grantee_allowed)(PSID grantee, PSID user); // who else may hold the rights
    DWORD rights;                                     // the rights no one else may hold
    const char* wrong_owner;                          // the reason for an owner that fails
    const char* others_let_in;                        // the reason for an entry that fails
};

// Returns whether sid is the user running this (user).
bool is_user(PSID sid, PSID user)
{
    return EqualSid(sid, user) != 0;
}

// Returns whether sid is the user or the system itself (LocalSystem), which can reach every
// file whatever the list says, so that an entry for it lets no one else in.
bool is_user_or_system(PSID sid, PSID user)
{
    return EqualSid(sid, user) || IsWellKnownSid(sid, WinLocalSystemSid);
}

// Returns whether sid is the user, the system or the administrators, the accounts that may
// change a protected file.
bool may_change_protected(PSID sid, PSID user)
{
    return is_user_or_system(sid, user) || IsWellKnownSid(sid, WinBuiltinAdministratorsSid);
}

// A private file or folder: ours, and no one else may do anything with it.
constexpr AccessRule PRIVATE_RULE = {is_user, is_user_or_system, ~DWORD{0},
                                     "not owned by the user running this",
                                     "its access list lets others in (the owner alone wanted)"};

// Rights that let a holder change a file or folder, or who may: write or append to it, add
// to or delete from a folder, delete or replace it, change its access list or owner.
constexpr DWORD CHANGING_RIGHTS = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_DELETE_CHILD |
                                  DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

// A protected file or folder: others may read it, but no one else may change it.
constexpr AccessRule PROTECTED_RULE = {
    may_change_protected, may_change_protected, CHANGING_RIGHTS,
    "owned by an account other than the user running this or the administrators",
    "its access list lets others change it"};

// Checks the owner and the DACL of the open handle against rule (inherit-only entries,
// which grant nothing on the object itself, aside).
FileResult check_access(HANDLE handle, const AccessRule& rule, char* reason)
{
    unsigned char user[SID_BUFFER_SIZE];
    if (!current_user(user)) {
        snprintf(reason, FILE_REASON_SIZE, "cannot tell the user running this");
        return FILE_UNREADABLE;
    }
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    DWORD error = GetSecurityInfo(handle, SE_FILE_OBJECT,
                                  OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                                  nullptr, &dacl, nullptr, &descriptor);
    if (error != ERROR_SUCCESS)
        return fail(FILE_UNREADABLE, reason, "cannot read its permissions", error);
    FileResult result = FILE_OK;
    if (owner == nullptr || !rule.owner_allowed(owner, user)) {
        snprintf(reason, FILE_REASON_SIZE, "%s", rule.wrong_owner);
        result = FILE_UNSAFE;
    } else if (dacl == nullptr) {
        snprintf(reason, FILE_REASON_SIZE, "no access list: everyone may use it");
        result = FILE_UNSAFE;
    } else {
        for (DWORD i = 0; i < dacl->AceCount && result == FILE_OK; ++i) {
            ACE_HEADER* header = nullptr;
            if (!GetAce(dacl, i, reinterpret_cast<void**>(&header)))
                continue;
            if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE))
                continue;
            auto* allowed = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);
            PSID grantee = reinterpret_cast<PSID>(&allowed->SidStart);
            if ((allowed->Mask & rule.rights) != 0 && !rule.grantee_allowed(grantee, user)) {
                snprintf(reason, FILE_REASON_SIZE, "%s", rule.others_let_in);
                result = FILE_UNSAFE;
            }
        }
    }
    LocalFree(descriptor);
    return result;
}

// Checks the open handle: of the kind wanted, no link, and private.
FileResult check_private(HANDLE handle, bool folder, char* reason)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info))
        return fail(FILE_UNREADABLE, reason, "cannot read its attributes", GetLastError());
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        snprintf(reason, FILE_REASON_SIZE, folder ? "a link, not a folder"
                                                  : "a link, not a regular file");
        return FILE_UNSAFE;
    }
    bool is_folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (is_folder != folder) {
        snprintf(reason, FILE_REASON_SIZE, folder ? "not a folder" : "not a regular file");
        return FILE_UNREADABLE;
    }
    return check_access(handle, PRIVATE_RULE, reason);
}

HANDLE open_path(const char* path, DWORD access, DWORD disposition, DWORD flags,
                 SECURITY_ATTRIBUTES* security, DWORD* error)
{
    wchar_t wide[WIDE_PATH_SIZE];
    if (!widen(path, wide)) {
        *error = ERROR_INVALID_NAME;
        return INVALID_HANDLE_VALUE;
    }
    HANDLE handle = CreateFileW(wide, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                security, disposition, flags, nullptr);
    *error = handle == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
    return handle;
}

FileResult read_open_file(HANDLE handle, char* buffer, size_t capacity, size_t* length,
                          char* reason)
{
    size_t total = 0;
    for (;;) {
        if (total == capacity) {
            char extra;
            DWORD more = 0;
            BOOL ok = ReadFile(handle, &extra, 1, &more, nullptr);
            CloseHandle(handle);
            if (ok && more == 0) {
                *length = total;
                return FILE_OK;
            }
            snprintf(reason, FILE_REASON_SIZE, "larger than %zu bytes", capacity);
            return FILE_TOO_LARGE;
        }
        size_t want = capacity - total;
        DWORD got = 0;
        if (!ReadFile(handle, buffer + total, want > 0x10000000 ? 0x10000000 : static_cast<DWORD>(want),
                      &got, nullptr)) {
            DWORD error = GetLastError();
            CloseHandle(handle);
            return fail(FILE_UNREADABLE, reason, "read", error);
        }
        if (got == 0)
            break;
        total += got;
    }
    CloseHandle(handle);
    *length = total;
    return FILE_OK;
}

// Checks an open file that is to be private.
FileResult check_private_file(HANDLE handle, char* reason)
{
    return check_private(handle, false, reason);
}

// Checks an open file that others may read but not change: a regular file on the disk
// whose owner and access list pass PROTECTED_RULE.
FileResult check_protected_file(HANDLE handle, char* reason)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        snprintf(reason, FILE_REASON_SIZE, "not a regular file");
        return FILE_UNREADABLE;
    }
    return check_access(handle, PROTECTED_RULE, reason);
}

// Opens path to read it (flags: FILE_FLAG_OPEN_REPARSE_POINT to open a final link itself),
// checks the open file with check and, when it passes, reads all of it into buffer;
// returns the first failure, with reason filled, or FILE_OK with *length the bytes read.
FileResult read_checked(const char* path, DWORD flags, FileResult (*check)(HANDLE, char*),
                        char* buffer, size_t capacity, size_t* length, char* reason)
{
    *length = 0;
    reason[0] = '\0';
    DWORD error = 0;
    HANDLE handle = open_path(path, GENERIC_READ | READ_CONTROL, OPEN_EXISTING, flags, nullptr,
                              &error);
    if (handle == INVALID_HANDLE_VALUE)
        return fail(is_missing(error) ? FILE_NOT_FOUND : FILE_UNREADABLE, reason, "", error);
    FileResult result = check(handle, reason);
    if (result != FILE_OK) {
        CloseHandle(handle);
        return result;
    }
    return read_open_file(handle, buffer, capacity, length, reason);
}

} // namespace

FileResult read_private_file(const char* path, char* buffer, size_t capacity, size_t* length,
                             char* reason)
{
    return read_checked(path, FILE_FLAG_OPEN_REPARSE_POINT, check_private_file, buffer,
                        capacity, length, reason);
}

FileResult read_protected_file(const char* path, char* buffer, size_t capacity, size_t* length,
                               char* reason)
{
    // Opened through any link: the file read is the file checked.
    return read_checked(path, FILE_ATTRIBUTE_NORMAL, check_protected_file, buffer, capacity,
                        length, reason);
}

// Windows has no walk from a root to check: who may change a folder is in its own owner
// and access list, so the folder itself is checked as a protected file is.
FileResult check_folder_way(const char* path, char* reason)
{
    reason[0] = '\0';
    DWORD error = 0;
    HANDLE handle = open_path(path, READ_CONTROL | FILE_READ_ATTRIBUTES, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr, &error);
    if (handle == INVALID_HANDLE_VALUE) {
        if (is_missing(error))
            return FILE_OK; // make_private_folder creates it, private
        return fail(FILE_UNREADABLE, reason, "", error);
    }
    FileResult result = check_access(handle, PROTECTED_RULE, reason);
    CloseHandle(handle);
    return result;
}

FileResult check_private_folder(const char* path, char* reason)
{
    reason[0] = '\0';
    DWORD error = 0;
    HANDLE handle = open_path(path, READ_CONTROL | FILE_READ_ATTRIBUTES, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr,
                              &error);
    if (handle == INVALID_HANDLE_VALUE)
        return fail(is_missing(error) ? FILE_NOT_FOUND : FILE_UNREADABLE, reason, "", error);
    FileResult result = check_private(handle, true, reason);
    CloseHandle(handle);
    return result;
}

FileResult make_private_folder(const char* path, char* reason)
{
    reason[0] = '\0';
    wchar_t wide[WIDE_PATH_SIZE];
    if (!widen(path, wide))
        return fail(FILE_WRITE_FAILED, reason, "cannot create the folder", ERROR_INVALID_NAME);
    PrivateSecurity security;
    if (!make_private_security(true, &security))
        return fail(FILE_WRITE_FAILED, reason, "cannot make the folder's permissions", GetLastError());
    BOOL made = CreateDirectoryW(wide, &security.attributes);
    DWORD error = GetLastError();
    free_private_security(&security);
    if (!made && error != ERROR_ALREADY_EXISTS)
        return fail(FILE_WRITE_FAILED, reason, "cannot create the folder", error);
    return check_private_folder(path, reason);
}

FileResult write_private_file(const char* path, const char* data, size_t length, char* reason)
{
    reason[0] = '\0';
    wchar_t wide[WIDE_PATH_SIZE];
    if (!widen(path, wide))
        return fail(FILE_WRITE_FAILED, reason, "cannot create", ERROR_INVALID_NAME);
    if (!DeleteFileW(wide) && !is_missing(GetLastError()))
        return fail(FILE_WRITE_FAILED, reason, "cannot remove the old file", GetLastError());
    PrivateSecurity security;
    if (!make_private_security(false, &security))
        return fail(FILE_WRITE_FAILED, reason, "cannot make the file's permissions", GetLastError());
    HANDLE handle = CreateFileW(wide, GENERIC_WRITE, 0, &security.attributes, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr);
    DWORD error = GetLastError();
    free_private_security(&security);
    if (handle == INVALID_HANDLE_VALUE)
        return fail(FILE_WRITE_FAILED, reason, "cannot create", error);
    size_t done = 0;
    while (done < length) {
        size_t want = length - done;
        DWORD put = 0;
        if (!WriteFile(handle, data + done, want > 0x10000000 ? 0x10000000 : static_cast<DWORD>(want),
                       &put, nullptr) ||
            put == 0) {
            error = GetLastError();
            CloseHandle(handle);
            DeleteFileW(wide);
            return fail(FILE_WRITE_FAILED, reason, "cannot write", error);
        }
        done += put;
    }
    if (!FlushFileBuffers(handle)) {
        error = GetLastError();
        CloseHandle(handle);
        DeleteFileW(wide);
        return fail(FILE_WRITE_FAILED, reason, "cannot sync", error);
    }
    if (!CloseHandle(handle)) {
        error = GetLastError();
        DeleteFileW(wide);
        return fail(FILE_WRITE_FAILED, reason, "cannot close", error);
    }
    return FILE_OK;
}

FileResult rename_file(const char* from, const char* to, char* reason)
{
    reason[0] = '\0';
    wchar_t wide_from[WIDE_PATH_SIZE];
    wchar_t wide_to[WIDE_PATH_SIZE];
    if (!widen(from, wide_from) || !widen(to, wide_to))
        return fail(FILE_WRITE_FAILED, reason, "cannot rename", ERROR_INVALID_NAME);
    if (!MoveFileExW(wide_from, wide_to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return fail(FILE_WRITE_FAILED, reason, "cannot rename", GetLastError());
    return FILE_OK;
}

FileResult remove_file(const char* path, char* reason)
{
    reason[0] = '\0';
    wchar_t wide[WIDE_PATH_SIZE];
    if (!widen(path, wide))
        return fail(FILE_WRITE_FAILED, reason, "cannot remove", ERROR_INVALID_NAME);
    if (!DeleteFileW(wide) && !is_missing(GetLastError()))
        return fail(FILE_WRITE_FAILED, reason, "cannot remove", GetLastError());
    return FILE_OK;
}

FileResult sync_folder(const char* path, char* reason)
{
    reason[0] = '\0';
    wchar_t wide[WIDE_PATH_SIZE];
    if (!widen(path, wide))
        return fail(FILE_WRITE_FAILED, reason, "cannot open the folder", ERROR_INVALID_NAME);
    DWORD attributes = GetFileAttributesW(wide);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return fail(FILE_WRITE_FAILED, reason, "cannot open the folder", GetLastError());
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return fail(FILE_WRITE_FAILED, reason, "cannot open the folder", ERROR_DIRECTORY);
    return FILE_OK;
}

// A drive letter with its root ("C:\", "C:/") or a UNC path ("\\server\share"); a path
// from the current drive's root ("\dir") or a drive's current folder ("C:dir") is relative.
bool path_is_absolute(const char* path, size_t length)
{
    auto separator = [](char c) { return c == '\\' || c == '/'; };
    if (length >= 3 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
        path[1] == ':' && separator(path[2]))
        return true;
    return length >= 3 && separator(path[0]) && separator(path[1]) && !separator(path[2]);
}

bool file_exists(const char* path)
{
    wchar_t wide[WIDE_PATH_SIZE];
    return widen(path, wide) && GetFileAttributesW(wide) != INVALID_FILE_ATTRIBUTES;
}

FileResult lock_file(const char* path, FileLock* lock, char* reason)
{
    *lock = FILE_NO_LOCK;
    reason[0] = '\0';
    PrivateSecurity security;
    if (!make_private_security(false, &security))
        return fail(FILE_WRITE_FAILED, reason, "cannot make the lock file's permissions",
                    GetLastError());
    DWORD error = 0;
    HANDLE handle = open_path(path, GENERIC_READ | GENERIC_WRITE | READ_CONTROL, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                              &security.attributes, &error);
    free_private_security(&security);
    if (handle == INVALID_HANDLE_VALUE)
        return fail(FILE_WRITE_FAILED, reason, "cannot open the lock file", error);
    FileResult result = check_private(handle, false, reason);
    if (result != FILE_OK) {
        CloseHandle(handle);
        return result;
    }
    OVERLAPPED whole = {};
    if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) {
        error = GetLastError();
        CloseHandle(handle);
        return fail(FILE_WRITE_FAILED, reason, "cannot lock", error);
    }
    *lock = reinterpret_cast<FileLock>(handle);
    return FILE_OK;
}

void unlock_file(FileLock lock)
{
    if (lock == FILE_NO_LOCK)
        return;
    HANDLE handle = reinterpret_cast<HANDLE>(lock);
    OVERLAPPED whole = {};
    UnlockFileEx(handle, 0, MAXDWORD, MAXDWORD, &whole);
    CloseHandle(handle);
}

// The folder of the module that holds this code: VKRAPI64.dll, or a program that links
// the library's workings and is installed beside it (vkradm.exe).
const char* default_options_path()
{
    static char path[OPTIONS_PATH_BYTES];
    if (path[0] != '\0')
        return path;
    HMODULE module = nullptr;
    wchar_t wide[WIDE_PATH_SIZE];
    DWORD length = 0;
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                               GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCWSTR>(&default_options_path), &module))
        length = GetModuleFileNameW(module, wide, static_cast<DWORD>(WIDE_PATH_SIZE));
    while (length > 0 && wide[length - 1] != L'\\' && wide[length - 1] != L'/')
        --length;
    const wchar_t name[] = L"kpl.sys";
    // Never a relative name: without the folder the path stays empty, and reading it fails.
    if (length == 0 || length + sizeof name / sizeof name[0] > WIDE_PATH_SIZE)
        return path;
    memcpy(wide + length, name, sizeof name);
    if (WideCharToMultiByte(CP_ACP, 0, wide, -1, path, static_cast<int>(sizeof path), nullptr,
                            nullptr) <= 0)
        path[0] = '\0';
    return path;
}
