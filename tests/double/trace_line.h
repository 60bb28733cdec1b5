// The trace that the library double and the call-trace shim append to: one line a call,
// the file opened, written and closed for each, so that the trace survives a process that
// ends abruptly.
#pragma once

#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>

// Appends the line of format and args, and a newline, to the file that the environment
// variable names; nothing when it names none or the file cannot be opened.
inline void append_trace_line(const char* variable, const char* format, va_list args)
{
    const char* path = getenv(variable);
    if (path == nullptr || path[0] == '\0')
        return;
    FILE* file = fopen(path, "a");
    if (file == nullptr)
        return;
    vfprintf(file, format, args);
    fputc('\n', file);
    fclose(file);
}

// Returns true when the size bytes at memory are all zero.
inline bool all_zero(const void* memory, size_t size)
{
    const unsigned char* bytes = static_cast<const unsigned char*>(memory);
    for (size_t i = 0; i < size; ++i)
        if (bytes[i] != 0)
            return false;
    return true;
}
