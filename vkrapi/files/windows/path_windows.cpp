/*
 * Converts paths between the ANSI code page, UTF-8 and the UTF-16 that Windows calls take, and
 * joins or shortens wide paths. No size is passed for a wide buffer, so the conversions and
 * append_name rely on it holding WINDOWS_PATH_SIZE units.
 */
#include "files/windows/path_windows.h"

#include <string.h>
#include <wchar.h>

bool widen(const char* path, wchar_t* wide)
{
    return MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, path, -1, wide,
                               static_cast<int>(WINDOWS_PATH_SIZE)) > 0;
}

bool widen_form(const char* form, wchar_t* wide)
{
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, form, -1, wide,
                               static_cast<int>(WINDOWS_PATH_SIZE)) > 0;
}

bool narrow_form(const wchar_t* wide, char* form, size_t size)
{
    return WideCharToMultiByte(CP_UTF8, 0, wide, -1, form, static_cast<int>(size), nullptr,
                               nullptr) > 0;
}

bool append_name(wchar_t* wide, const wchar_t* name)
{
    size_t length = wcslen(wide);
    size_t name_length = wcslen(name);
    // A separator is counted even when wide already ends in one: "C:\" with "a" asks for 6 units
    // and uses 5.
    if (length + 1 + name_length + 1 > WINDOWS_PATH_SIZE) // the separator, and the NUL
        return false;
    if (length > 0 && wide[length - 1] != L'\\')
        wide[length++] = L'\\';
    memcpy(wide + length, name, (name_length + 1) * sizeof(wchar_t));
    return true;
}

bool widen_in(const WalkAt* at, const char* name, wchar_t* wide)
{
    wchar_t wide_name[WINDOWS_PATH_SIZE];
    return widen_form(at->path, wide) &&
           (strcmp(name, ".") == 0 || (widen_form(name, wide_name) && append_name(wide, wide_name)));
}

bool final_path(HANDLE handle, wchar_t* wide)
{
    DWORD length = GetFinalPathNameByHandleW(handle, wide, static_cast<DWORD>(WINDOWS_PATH_SIZE),
                                             FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    // On success length leaves out the NUL; for a buffer too small it is the size needed, hence
    // the upper bound.
    return length > 0 && length < WINDOWS_PATH_SIZE;
}

void plain_path(wchar_t* wide)
{
    // Tested first, since the shorter prefix below matches these paths too. Moving the rest to
    // wide + 2 keeps the two leading backslashes.
    if (wcsncmp(wide, L"\\\\?\\UNC\\", 8) == 0) {
        memmove(wide + 2, wide + 8, (wcslen(wide + 8) + 1) * sizeof(wchar_t));
    } else if (wcsncmp(wide, L"\\\\?\\", 4) == 0) {
        memmove(wide, wide + 4, (wcslen(wide + 4) + 1) * sizeof(wchar_t));
    }
}
