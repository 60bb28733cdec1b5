// A cursor over the names of a path, for a walk that resolves the path one name at a time
// itself (rather than handing it whole to the system): it gives the next name, skips runs
// of separators and "." names, tells ".." apart, says whether a name is the last, and puts
// a link's target in front of the names still to walk, counting the links so followed. It
// knows nothing of the system: the walk that drives it opens and checks each name.
#pragma once

#include <stddef.h>

constexpr size_t PATH_CURSOR_SIZE = 4096;  // bytes of the names still to walk, with the NUL
constexpr int PATH_CURSOR_MAX_LINKS = 40;  // links followed on one walk, as the kernel does

// What the next step of a walk is.
enum PathStep {
    PATH_NAME,          // a name to open in the folder reached
    PATH_UP,            // "..": up to the folder that holds the folder reached
    PATH_END,           // no names left: the path names the folder reached
    PATH_NAME_TOO_LONG, // a name longer than the caller's buffer holds
};

// The names still to walk and the links followed so far.
struct PathCursor {
    char rest[PATH_CURSOR_SIZE]; // the names still to walk, from at
    size_t at;                   // where the next name in rest starts
    int links;                   // links followed so far
    char separator;              // the separator of names
};

// Starts cursor on path (names split by separator); returns false when path does not fit.
bool path_cursor_start(PathCursor* cursor, const char* path, char separator);

// Takes the next step: for PATH_NAME and PATH_UP, copies the name into name (size bytes,
// with its NUL) and sets *last when only separators follow it. A "." is skipped, but its
// own separator: "a/." ends after "a" has been walked as a folder.
PathStep path_cursor_next(PathCursor* cursor, char* name, size_t size, bool* last);

// Counts one more link followed; returns false when that is more than
// PATH_CURSOR_MAX_LINKS.
bool path_cursor_take_link(PathCursor* cursor);

// Puts the length bytes of a link's target in front of the names still to walk (the link's
// own name having been taken); returns false when they do not fit. Whether the walk goes
// back to the root first (for a target from the root) is the caller's to say.
bool path_cursor_splice(PathCursor* cursor, const char* target, size_t length);

// Cuts the last name off the path folder (NUL-terminated, names split by separator), the
// folder that ".." leads to from a path without links; the root stays the root ("").
void path_cursor_parent(char* folder, char separator);
