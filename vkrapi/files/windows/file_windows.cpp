// The stand-in's file calls on Windows, and the Windows steps of the walk. Paths are in the
// process's ANSI code page, as the environment and the options file give them, and are
// widened for the Win32 calls; the walk splits them in its own form, UTF-8, and each step
// widens what it opens.
// A private file or folder is one whose owner is the user running this and whose DACL
// grants access to that user alone (and to the system itself, which can reach every file
// anyway); the library creates them so, granting the user alone, with a protected DACL
// that inherits nothing. Links (reparse points) are refused in place of a private file
// or folder. Updates are made durable by FlushFileBuffers on the new file and by
// MoveFileExW with MOVEFILE_WRITE_THROUGH, which returns only once the rename is on the
// disk; a folder itself cannot be synced on Windows, so sync_folder does nothing.
#include "files/file.h"
#include "files/file_layer.h"
#include "files/file_reason.h"
#include "files/windows/access_windows.h"
#include "files/windows/path_windows.h"

#include <windows.h>

#include <stdio.h>
#include <string.h>

namespace {

bool is_missing(DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
           error == ERROR_INVALID_NAME || error == ERROR_BAD_NETPATH;
}

// Opens the wide path; the share mode lets others read and write it, and delete or rename
// it only when share_delete is set.
HANDLE open_wide(const wchar_t* wide, DWORD access, DWORD disposition, DWORD flags,
                 SECURITY_ATTRIBUTES* security, bool share_delete, DWORD* error)
{
    DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | (share_delete ? FILE_SHARE_DELETE : 0);
    HANDLE handle = CreateFileW(wide, access, share, security, disposition, flags, nullptr);
    *error = handle == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
    return handle;
}

// Opens a folder itself, not what a link there leads to, and keeps it from being renamed
// or removed while it is open.
HANDLE open_folder_handle(const wchar_t* wide, DWORD* error)
{
    return open_wide(wide, READ_CONTROL | FILE_READ_ATTRIBUTES | FILE_LIST_DIRECTORY,
                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                     nullptr, false, error);
}

constexpr int LOCK_TRIES = 1000; // locks taken on a lock file removed meanwhile, at most

// Opens the folder at wide as open_folder_handle does; a missing one is made first with the
// private access list when make is set. On failure, reason says what went wrong.
FileResult open_or_make_folder(const wchar_t* wide, bool make, HANDLE* handle, FileReason* reason)
{
    DWORD error = 0;
    *handle = open_folder_handle(wide, &error);
    if (*handle == INVALID_HANDLE_VALUE && is_missing(error) && make) {
        PrivateSecurity security;
        if (!make_private_security(true, &security))
            return result_with_system_error(FILE_WRITE_FAILED, reason,
                                            "cannot make the folder's permissions", GetLastError());
        BOOL made = CreateDirectoryW(wide, &security.attributes);
        error = GetLastError();
        free_private_security(&security);
        if (!made && error != ERROR_ALREADY_EXISTS)
            return result_with_system_error(FILE_WRITE_FAILED, reason, "cannot create the folder",
                                            error);
        *handle = open_folder_handle(wide, &error);
    }
    if (*handle == INVALID_HANDLE_VALUE)
        return result_with_system_error(is_missing(error) ? FILE_NOT_FOUND : FILE_UNREADABLE,
                                        reason, "", error);
    return FILE_OK;
}

HANDLE folder_handle(const FileFolder* folder)
{
    return reinterpret_cast<HANDLE>(folder->handle);
}

// Fills wide with the path of the file name in the held folder, from the path the system
// has for the folder; returns false when it does not fit.
bool path_in_folder(const FileFolder* folder, const char* name, wchar_t* wide)
{
    wchar_t wide_name[WINDOWS_PATH_SIZE];
    return final_path(folder_handle(folder), wide) && widen(name, wide_name) &&
           append_name(wide, wide_name);
}

// Opens the file name in the held folder, and checks that what was opened is the file of
// that name in that folder; returns the handle, or INVALID_HANDLE_VALUE with *error set.
HANDLE open_in_folder(const FileFolder* folder, const char* name, DWORD access,
                      DWORD disposition, DWORD flags, SECURITY_ATTRIBUTES* security,
                      bool share_delete, DWORD* error)
{
    wchar_t wide[WINDOWS_PATH_SIZE];
    if (!path_in_folder(folder, name, wide)) {
        *error = ERROR_INVALID_NAME;
        return INVALID_HANDLE_VALUE;
    }
    HANDLE handle = open_wide(wide, access, disposition, flags, security, share_delete, error);
    if (handle == INVALID_HANDLE_VALUE)
        return handle;
    wchar_t opened[WINDOWS_PATH_SIZE];
    if (!final_path(handle, opened) || _wcsicmp(opened, wide) != 0) {
        CloseHandle(handle);
        *error = ERROR_ACCESS_DENIED;
        return INVALID_HANDLE_VALUE;
    }
    return handle;
}

// Checks an open file that others may read but not change: a regular file on the disk
// whose owner and access list pass PROTECTED_RULE.
FileResult check_protected_file(HANDLE handle, FileReason* reason)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return file_reason(FILE_UNREADABLE, reason, "not a regular file");
    return check_access(handle, PROTECTED_RULE, reason);
}

// Removes the file name in the held folder, tried twice; returns the error of the last try
// (ERROR_SUCCESS when it is gone, or was never there).
DWORD remove_in_folder(const FileFolder* folder, const char* name)
{
    wchar_t wide[WINDOWS_PATH_SIZE];
    if (!path_in_folder(folder, name, wide))
        return ERROR_INVALID_NAME;
    DWORD error = ERROR_SUCCESS;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (DeleteFileW(wide) || is_missing(GetLastError()))
            return ERROR_SUCCESS;
        error = GetLastError();
    }
    return error;
}

} // namespace

const char WALK_SEPARATOR = '\\';
const size_t WALK_NAME_SIZE = 255 * 3 + 1; // a name of 255 UTF-16 units, in UTF-8
const char WALK_TOO_MANY_LINKS[] = "too many links";

void file_close(intptr_t handle)
{
    CloseHandle(reinterpret_cast<HANDLE>(handle));
}

FileResult walk_take_path(const char* path, char* form, size_t size, size_t* root,
                          FileReason* reason)
{
    wchar_t wide[WINDOWS_PATH_SIZE];
    if (!widen(path, wide))
        return file_reason(FILE_UNREADABLE, reason, "the path is too long or not valid");
    for (wchar_t* c = wide; *c != L'\0'; ++c)
        if (*c == L'/')
            *c = L'\\';
    if (!narrow_form(wide, form, size))
        return file_reason(FILE_UNREADABLE, reason, "the path is too long or not valid");
    *root = walk_root_length(form);
    if (*root == 0)
        return file_reason(FILE_UNREADABLE, reason, "not an absolute path");
    return FILE_OK;
}

// "C:\" (3), or "\\server\share\" (up to and with the separator after the share).
size_t walk_root_length(const char* form)
{
    if (((form[0] >= 'A' && form[0] <= 'Z') || (form[0] >= 'a' && form[0] <= 'z')) &&
        form[1] == ':' && form[2] == '\\')
        return 3;
    if (form[0] != '\\' || form[1] != '\\' || form[2] == '\\' || form[2] == '\0')
        return 0;
    size_t at = 2;
    for (int part = 0; part < 2; ++part) {
        while (form[at] != '\\' && form[at] != '\0')
            ++at;
        if (part == 0 && form[at] == '\0')
            return 0;
        if (form[at] == '\\')
            ++at;
    }
    return at;
}

// In the process's ANSI code page, as the caller gave the path.
void walk_show(const char* form, char* shown, size_t size)
{
    wchar_t wide[WINDOWS_PATH_SIZE];
    if (!widen_form(form, wide) ||
        WideCharToMultiByte(CP_ACP, 0, wide, -1, shown, static_cast<int>(size), nullptr,
                            nullptr) <= 0)
        shown[0] = '\0';
}

// Fills the reason with the path form (in the walk's form) and the system's text for
// error, as a complaint about it on the way; returns result.
static FileResult way_system_error(FileResult result, FileReason* reason, const char* form,
                                   const char* what, DWORD error)
{
    FileReason complaint;
    result_with_system_error(result, &complaint, what, error);
    char shown[WINDOWS_PATH_SIZE * 2];
    walk_show(form, shown, sizeof shown);
    return file_way_reason(result, reason, shown, complaint.text);
}

// The root itself cannot be renamed, but whoever may remove what it holds could rename the
// folders in it: it is checked as a folder on the way.
FileResult walk_open_root(const char* root, intptr_t* handle, FileReason* reason)
{
    wchar_t wide[WINDOWS_PATH_SIZE];
    if (!widen_form(root, wide))
        return file_reason(FILE_UNREADABLE, reason, "path too long");
    DWORD error = 0;
    HANDLE opened = open_folder_handle(wide, &error);
    if (opened == INVALID_HANDLE_VALUE)
        return way_system_error(is_missing(error) ? FILE_NOT_FOUND : FILE_UNREADABLE, reason,
                                root, "", error);
    *handle = reinterpret_cast<intptr_t>(opened);
    return FILE_OK;
}

// Opened by its whole path, as the system has no call that opens a name relative to a
// held folder; the folder at is held meanwhile, and no one else may rename it.
FileResult walk_open_name(const WalkAt* at, const char* name, bool make, intptr_t* handle,
                          FileReason* complaint)
{
    wchar_t wide[WINDOWS_PATH_SIZE];
    if (!widen_in(at, name, wide))
        return file_reason(FILE_UNREADABLE, complaint, "path too long");
    HANDLE opened = INVALID_HANDLE_VALUE;
    FileResult result = open_or_make_folder(wide, make, &opened, complaint);
    if (result == FILE_OK)
        *handle = reinterpret_cast<intptr_t>(opened);
    return result;
}

FileResult walk_kind(intptr_t handle, WalkKind* kind, FileReason* complaint)
{
    DWORD attributes = 0;
    if (!attributes_of(reinterpret_cast<HANDLE>(handle), &attributes))
        return result_with_system_error(FILE_UNREADABLE, complaint, "cannot read its attributes",
                                        GetLastError());
    *kind = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? WALK_LINK
            : (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0   ? WALK_FOLDER
                                                             : WALK_OTHER;
    return FILE_OK;
}

// A link is followed only when who owns it may change a folder on the way.
FileResult walk_check_link(intptr_t handle, FileReason* complaint)
{
    return check_access(reinterpret_cast<HANDLE>(handle), WAY_RULE, complaint);
}

FileResult walk_check_folder(intptr_t handle, const char*, FileReason* complaint)
{
    return check_access(reinterpret_cast<HANDLE>(handle), WAY_RULE, complaint);
}

// The target is the path that the system gives for what the link leads to, opened through
// it: a path from a root, without links.
FileResult walk_link_target(intptr_t, const char* link, char* target, size_t size,
                            size_t* length, FileReason* reason)
{
    wchar_t wide[WINDOWS_PATH_SIZE];
    if (!widen_form(link, wide))
        return file_reason(FILE_UNREADABLE, reason, "path too long");
    DWORD error = 0;
    HANDLE through = open_wide(wide, FILE_READ_ATTRIBUTES, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr, true, &error);
    wchar_t final[WINDOWS_PATH_SIZE];
    bool found = through != INVALID_HANDLE_VALUE && final_path(through, final);
    error = GetLastError();
    if (through != INVALID_HANDLE_VALUE)
        CloseHandle(through);
    if (!found)
        return way_system_error(FILE_UNREADABLE, reason, link, "cannot follow the link", error);
    plain_path(final);
    if (!narrow_form(final, target, size))
        return file_reason(FILE_UNREADABLE, reason, "path too long");
    *length = strlen(target);
    return FILE_OK;
}

FileResult walk_open_private_folder(const WalkAt* at, const char* last, bool make,
                                    intptr_t* opened, FileReason* reason)
{
    intptr_t handle = FILE_NO_HANDLE;
    FileResult result = walk_open_name(at, last, make, &handle, reason);
    if (result != FILE_OK)
        return result;
    result = check_private(reinterpret_cast<HANDLE>(handle), true, reason);
    if (result != FILE_OK) {
        file_close(handle);
        return result;
    }
    *opened = handle;
    return FILE_OK;
}

// Opened through any link: the file read is the file checked.
FileResult walk_open_protected_file(const WalkAt* at, const char* last, const char*,
                                    intptr_t* opened, FileReason* reason)
{
    wchar_t wide[WINDOWS_PATH_SIZE];
    if (!widen_in(at, last, wide))
        return file_reason(FILE_UNREADABLE, reason, "path too long");
    DWORD error = 0;
    HANDLE handle = open_wide(wide, GENERIC_READ | READ_CONTROL, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr, true, &error);
    if (handle == INVALID_HANDLE_VALUE)
        return result_with_system_error(is_missing(error) ? FILE_NOT_FOUND : FILE_UNREADABLE,
                                        reason, "", error);
    FileResult result = check_protected_file(handle, reason);
    if (result != FILE_OK) {
        CloseHandle(handle);
        return result;
    }
    *opened = reinterpret_cast<intptr_t>(handle);
    return FILE_OK;
}

FileResult file_read_some(intptr_t handle, char* buffer, size_t size, size_t* got,
                          FileReason* reason)
{
    DWORD read_now = 0;
    if (!ReadFile(reinterpret_cast<HANDLE>(handle), buffer,
                  size > 0x10000000 ? 0x10000000 : static_cast<DWORD>(size), &read_now, nullptr))
        return result_with_system_error(FILE_UNREADABLE, reason, "read", GetLastError());
    *got = read_now;
    return FILE_OK;
}


FileResult read_private_file(const FileFolder* folder, const char* name, char* buffer,
                             size_t capacity, size_t* length, FileReason* reason)
{
    *length = 0;
    reason->text[0] = '\0';
    DWORD error = 0;
    HANDLE handle = open_in_folder(folder, name, GENERIC_READ | READ_CONTROL, OPEN_EXISTING,
                                   FILE_FLAG_OPEN_REPARSE_POINT, nullptr, true, &error);
    if (handle == INVALID_HANDLE_VALUE)
        return result_with_system_error(is_missing(error) ? FILE_NOT_FOUND : FILE_UNREADABLE,
                                        reason, "", error);
    FileResult result = check_private(handle, false, reason);
    if (result != FILE_OK) {
        CloseHandle(handle);
        return result;
    }
    return read_open_file(reinterpret_cast<intptr_t>(handle), buffer, capacity, length, reason);
}

FileResult file_create_private(const FileFolder* folder, const char* name, intptr_t* handle,
                               FileReason* reason)
{
    DWORD error = remove_in_folder(folder, name);
    if (error != ERROR_SUCCESS)
        return result_with_system_error(FILE_WRITE_FAILED, reason, "cannot remove the old file",
                                        error);
    PrivateSecurity security;
    if (!make_private_security(false, &security))
        return result_with_system_error(FILE_WRITE_FAILED, reason,
                                        "cannot make the file's permissions", GetLastError());
    HANDLE created = open_in_folder(folder, name, GENERIC_WRITE, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH,
                                    &security.attributes, true, &error);
    free_private_security(&security);
    if (created == INVALID_HANDLE_VALUE) {
        remove_in_folder(folder, name);
        return result_with_system_error(FILE_WRITE_FAILED, reason, "cannot create", error);
    }
    *handle = reinterpret_cast<intptr_t>(created);
    return FILE_OK;
}

FileResult file_write_some(intptr_t handle, const char* data, size_t size, size_t* put,
                           FileReason* reason)
{
    DWORD written = 0;
    if (!WriteFile(reinterpret_cast<HANDLE>(handle), data,
                   size > 0x10000000 ? 0x10000000 : static_cast<DWORD>(size), &written, nullptr) ||
        written == 0)
        return result_with_system_error(FILE_WRITE_FAILED, reason, "cannot write", GetLastError());
    *put = written;
    return FILE_OK;
}

FileResult file_sync(intptr_t handle, FileReason* reason)
{
    if (!FlushFileBuffers(reinterpret_cast<HANDLE>(handle)))
        return result_with_system_error(FILE_WRITE_FAILED, reason, "cannot sync", GetLastError());
    return FILE_OK;
}

FileResult file_close_written(intptr_t handle, FileReason* reason)
{
    if (!CloseHandle(reinterpret_cast<HANDLE>(handle)))
        return result_with_system_error(FILE_WRITE_FAILED, reason, "cannot close", GetLastError());
    return FILE_OK;
}

bool file_remove(const FileFolder* folder, const char* name)
{
    return remove_in_folder(folder, name) == ERROR_SUCCESS;
}

FileResult rename_file(const FileFolder* folder, const char* from, const char* to,
                       FileReason* reason)
{
    reason->text[0] = '\0';
    wchar_t wide_from[WINDOWS_PATH_SIZE];
    wchar_t wide_to[WINDOWS_PATH_SIZE];
    if (!path_in_folder(folder, from, wide_from) || !path_in_folder(folder, to, wide_to))
        return result_with_system_error(FILE_WRITE_FAILED, reason, "cannot rename",
                                        ERROR_INVALID_NAME);
    if (!MoveFileExW(wide_from, wide_to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return result_with_system_error(FILE_WRITE_FAILED, reason, "cannot rename",
                                        GetLastError());
    return FILE_OK;
}

FileResult remove_file(const FileFolder* folder, const char* name, FileReason* reason)
{
    reason->text[0] = '\0';
    DWORD error = remove_in_folder(folder, name);
    if (error != ERROR_SUCCESS)
        return result_with_system_error(FILE_WRITE_FAILED, reason, "cannot remove", error);
    return FILE_OK;
}

// A folder cannot be synced on Windows: MoveFileExW with MOVEFILE_WRITE_THROUGH has put
// the rename on the disk already.
FileResult sync_folder(const FileFolder*, FileReason* reason)
{
    reason->text[0] = '\0';
    return FILE_OK;
}

bool file_exists(const FileFolder* folder, const char* name)
{
    wchar_t wide[WINDOWS_PATH_SIZE];
    return path_in_folder(folder, name, wide) && GetFileAttributesW(wide) != INVALID_FILE_ATTRIBUTES;
}

// Whether the lock on handle is on the file that bears name in the folder: the holder
// before may have removed the name (a node that came to nothing), or someone replaced the
// file between its open and its lock.
static bool locked_file_is_named(HANDLE handle, const FileFolder* folder, const char* name)
{
    BY_HANDLE_FILE_INFORMATION held;
    BY_HANDLE_FILE_INFORMATION named;
    DWORD error = 0;
    HANDLE again = open_in_folder(folder, name, FILE_READ_ATTRIBUTES, OPEN_EXISTING,
                                  FILE_FLAG_OPEN_REPARSE_POINT, nullptr, true, &error);
    bool same = again != INVALID_HANDLE_VALUE && GetFileInformationByHandle(handle, &held) &&
                GetFileInformationByHandle(again, &named) &&
                held.dwVolumeSerialNumber == named.dwVolumeSerialNumber &&
                held.nFileIndexHigh == named.nFileIndexHigh &&
                held.nFileIndexLow == named.nFileIndexLow;
    if (again != INVALID_HANDLE_VALUE)
        CloseHandle(again);
    return same;
}

FileResult lock_file(const FileFolder* folder, const char* name, FileLock* lock,
                     FileReason* reason)
{
    *lock = FILE_NO_LOCK;
    reason->text[0] = '\0';
    for (int tries = 0;; ++tries) {
        if (tries == LOCK_TRIES)
            return file_reason(FILE_WRITE_FAILED, reason,
                                      "cannot lock: the lock file keeps being replaced");
        PrivateSecurity security;
        if (!make_private_security(false, &security))
            return result_with_system_error(FILE_WRITE_FAILED, reason,
                                            "cannot make the lock file's permissions",
                                            GetLastError());
        DWORD error = 0;
        HANDLE handle = open_in_folder(folder, name, GENERIC_READ | GENERIC_WRITE | READ_CONTROL,
                                       OPEN_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                                       &security.attributes, true, &error);
        free_private_security(&security);
        if (handle == INVALID_HANDLE_VALUE)
            return result_with_system_error(FILE_WRITE_FAILED, reason, "cannot open the lock file",
                                            error);
        FileResult result = check_private(handle, false, reason);
        if (result != FILE_OK) {
            CloseHandle(handle);
            return result;
        }
        OVERLAPPED whole = {};
        if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) {
            error = GetLastError();
            CloseHandle(handle);
            return result_with_system_error(FILE_WRITE_FAILED, reason, "cannot lock", error);
        }
        if (locked_file_is_named(handle, folder, name)) {
            *lock = reinterpret_cast<FileLock>(handle);
            return FILE_OK;
        }
        UnlockFileEx(handle, 0, MAXDWORD, MAXDWORD, &whole);
        CloseHandle(handle);
        Sleep(1); // a removed name is gone once its last holder has closed it
    }
}

bool take_free_lock(const FileFolder* folder, const char* name, FileLock* lock)
{
    *lock = FILE_NO_LOCK;
    DWORD error = 0;
    HANDLE handle = open_in_folder(folder, name, GENERIC_READ | GENERIC_WRITE | READ_CONTROL,
                                   OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr, true,
                                   &error);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    FileReason ignored;
    OVERLAPPED whole = {};
    if (check_private(handle, false, &ignored) == FILE_OK &&
        LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                   MAXDWORD, &whole)) {
        if (locked_file_is_named(handle, folder, name)) {
            *lock = reinterpret_cast<FileLock>(handle);
            return true;
        }
        UnlockFileEx(handle, 0, MAXDWORD, MAXDWORD, &whole);
    }
    CloseHandle(handle);
    return false;
}

void unlock_file(const FileFolder* folder, const char* name, FileLock lock, bool remove)
{
    if (lock == FILE_NO_LOCK)
        return;
    HANDLE handle = reinterpret_cast<HANDLE>(lock);
    if (remove)
        remove_in_folder(folder, name);
    OVERLAPPED whole = {};
    UnlockFileEx(handle, 0, MAXDWORD, MAXDWORD, &whole);
    CloseHandle(handle);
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

// A folder given with '/' (which Windows takes too) keeps its form; what is joined to it
// gets the separator of the system.
void join_path(const char* folder, const char* name, char* path, size_t size)
{
    size_t length = strlen(folder);
    bool ends_in_separator =
        length > 0 && (folder[length - 1] == '\\' || folder[length - 1] == '/');
    snprintf(path, size, "%s%s%s", folder, ends_in_separator ? "" : "\\", name);
}
