// The reasons of the file calls, formatted in one place for every platform: the platform's
// file layer names what failed and gives the system's own text; these put them together
// and cut them to the reason's size the same way everywhere.
#pragma once

#include "files/file.h"

// Fills the reason with the formatted text, cut short to fit; returns result.
FileResult file_reason(FileResult result, FileReason* reason, const char* format, ...)
    __attribute__((format(VKR_PRINTF_FORMAT, 3, 4)));

// Fills the reason with what and the system's text for an error ("what: text"), or the
// text alone when what is empty; returns result.
FileResult file_system_reason(FileResult result, FileReason* reason, const char* what,
                              const char* text);

// Fills the reason with the folder at fault on the way and the complaint about it; the
// folder is cut short, rather than the complaint, when they do not both fit, as the
// complaint says what to fix. Returns result.
FileResult file_way_reason(FileResult result, FileReason* reason, const char* folder,
                           const char* complaint);
