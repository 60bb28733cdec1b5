// The stand-in's default site on Windows: the options file and the folders under vkr in the
// system's folder for every user's program data (%ProgramData%, C:\ProgramData as Windows is
// installed). The folder is asked of the system, not of the environment, whose ProgramData
// a caller may have changed. Paths are in the process's ANSI code page, as the library's
// file calls take them.
#include "files/windows/path_windows.h"
#include "platform/site.h"

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>
#include <string.h>

namespace {

// Writes the program-data folder followed by tail (a wide string) into path, in the ANSI
// code page; leaves path empty when the system names no such folder or the ANSI code page
// cannot spell it, so that the default is never a relative or a wrong name.
void program_data_folder(const wchar_t* tail, char* path, size_t size)
{
    path[0] = '\0';
    PWSTR folder = nullptr;
    if (SHGetKnownFolderPath(FOLDERID_ProgramData, KF_FLAG_DEFAULT, nullptr, &folder) != S_OK) {
        CoTaskMemFree(folder);
        return;
    }
    wchar_t wide[WINDOWS_PATH_SIZE];
    size_t length = wcslen(folder);
    size_t tail_length = wcslen(tail);
    if (length > 0 && length + tail_length < WINDOWS_PATH_SIZE) {
        memcpy(wide, folder, length * sizeof(wchar_t));
        memcpy(wide + length, tail, (tail_length + 1) * sizeof(wchar_t));
        BOOL lossy = FALSE;
        if (WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, -1, path,
                                static_cast<int>(size), nullptr, &lossy) <= 0 || lossy)
            path[0] = '\0';
    }
    CoTaskMemFree(folder);
}

} // namespace

const char* default_options_path()
{
    static char path[WINDOWS_PATH_SIZE];
    if (path[0] == '\0')
        program_data_folder(L"\\vkr\\kpl.sys", path, sizeof path);
    return path;
}

const char* default_server_dir()
{
    static char path[WINDOWS_PATH_SIZE];
    if (path[0] == '\0')
        program_data_folder(L"\\vkr\\server", path, sizeof path);
    return path;
}

const char* default_password_dir()
{
    static char path[WINDOWS_PATH_SIZE];
    if (path[0] == '\0')
        program_data_folder(L"\\vkr\\password", path, sizeof path);
    return path;
}

const char* options_variable_text()
{
    return "%VKR_CONFIG%";
}

const char* options_reference_text()
{
    return "kpl.sys.5.txt in the programs' folder";
}
