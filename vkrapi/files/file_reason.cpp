// The reasons of the file calls, formatted once for every platform.
#include "files/file_reason.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

// Writes why a file call failed into the caller's reason and hands the result code back unchanged,
// so a caller can report and return in one statement.
FileResult file_reason(FileResult result, FileReason* reason, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vsnprintf(reason->text, sizeof reason->text, format, args);
    va_end(args);
    return result;
}

FileResult file_system_reason(FileResult result, FileReason* reason, const char* what,
                              const char* text)
{
    if (what[0] == '\0')
        return file_reason(result, reason, "%s", text);
    return file_reason(result, reason, "%s: %s", what, text);
}

FileResult file_way_reason(FileResult result, FileReason* reason, const char* folder,
                           const char* complaint)
{
    static const char MIDDLE[] = ", on the way to it: ";
    size_t tail = strlen(complaint);
    // Capping the complaint at half the size keeps room for the folder; what a shorter complaint
    // leaves over goes to the folder.
    if (tail > FILE_REASON_SIZE / 2)
        tail = FILE_REASON_SIZE / 2;
    size_t head = strlen(folder);
    // sizeof MIDDLE counts its NUL, so the final NUL lands at index FILE_REASON_SIZE - 1 at the
    // latest.
    if (head > FILE_REASON_SIZE - sizeof MIDDLE - tail)
        head = FILE_REASON_SIZE - sizeof MIDDLE - tail;
    char* text = reason->text;
    memcpy(text, folder, head);
    memcpy(text + head, MIDDLE, sizeof MIDDLE - 1);
    memcpy(text + head + sizeof MIDDLE - 1, complaint, tail);
    text[head + sizeof MIDDLE - 1 + tail] = '\0';
    return result;
}
