// The Windows file layer's paths: the one path capacity of its file calls and of the
// default site (a path widened for the system, or one the system gives back, a known
// folder or the module's own path, before it is narrowed again), and the widening and
// narrowing between the caller's and the walk's forms and the system's.
#pragma once

#include "files/file_layer.h"

#include <windows.h>

#include <stddef.h>

// UTF-16 units of a wide path, or bytes of a narrowed one, with its NUL: room for a held
// folder's path with a file's name after it.
constexpr size_t WINDOWS_PATH_SIZE = FILE_PATH_SIZE;

// Widens path into wide (WINDOWS_PATH_SIZE units); returns false when it does not fit.
bool widen(const char* path, wchar_t* wide);

// Widens form, a path or name in the walk's form (UTF-8), into wide (WINDOWS_PATH_SIZE units);
// returns false when it does not fit.
bool widen_form(const char* form, wchar_t* wide);

// Narrows the wide path into form (size bytes) in the walk's form (UTF-8); returns false
// when it does not fit.
bool narrow_form(const wchar_t* wide, char* form, size_t size);

// Appends name to the wide path (WINDOWS_PATH_SIZE units) after a separator; returns false
// when it does not fit.
bool append_name(wchar_t* wide, const wchar_t* name);

// Widens the path in the walk's form of the folder at, with name after it unless name is
// "." (the folder itself), into wide (WINDOWS_PATH_SIZE units); returns false when it does
// not fit.
bool widen_in(const WalkAt* at, const char* name, wchar_t* wide);

// Fills wide (WINDOWS_PATH_SIZE units) with the path of the open handle as the system has it
// (a \\?\ path); returns false when it cannot.
bool final_path(HANDLE handle, wchar_t* wide);

// Turns a \\?\ path of final_path into the path it names ("\\?\C:\a" into "C:\a",
// "\\?\UNC\server\share" into "\\server\share"), in place.
void plain_path(wchar_t* wide);
