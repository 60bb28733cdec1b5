// The path cursor: the names of a path, one at a time.
#include "files/path_cursor.h"

#include <string.h>

// Keeps the path in one buffer with an index to the names still to walk; each step copies a name
// out and moves the index to its end. The start must come first, as it sets the index, link count
// and separator. A splice overwrites the names already walked and sets the index back to 0.
bool path_cursor_start(PathCursor* cursor, const char* path, char separator)
{
    cursor->at = 0;
    cursor->links = 0;
    cursor->separator = separator;
    size_t length = strlen(path);
    if (length >= sizeof cursor->rest)
        return false;
    memcpy(cursor->rest, path, length + 1);
    return true;
}

PathStep path_cursor_next(PathCursor* cursor, char* name, size_t size, bool* last)
{
    const char* rest = cursor->rest;
    const char separator = cursor->separator;
    for (;;) {
        while (rest[cursor->at] == separator)
            ++cursor->at;
        if (rest[cursor->at] == '\0')
            return PATH_END;
        size_t end = cursor->at;
        while (rest[end] != '\0' && rest[end] != separator)
            ++end;
        size_t length = end - cursor->at;
        // The index stays put here, so another call meets the same name again.
        if (length >= size)
            return PATH_NAME_TOO_LONG;
        size_t after = end;
        while (rest[after] == separator)
            ++after;
        memcpy(name, rest + cursor->at, length);
        name[length] = '\0';
        cursor->at = end;
        if (strcmp(name, ".") == 0)
            continue;
        *last = rest[after] == '\0';
        return strcmp(name, "..") == 0 ? PATH_UP : PATH_NAME;
    }
}

bool path_cursor_take_link(PathCursor* cursor)
{
    return ++cursor->links <= PATH_CURSOR_MAX_LINKS;
}

bool path_cursor_splice(PathCursor* cursor, const char* target, size_t length)
{
    char* rest = cursor->rest;
    size_t left = strlen(rest + cursor->at);
    if (length + 1 + left >= sizeof cursor->rest)
        return false;
    // Moved before the target is copied in, which could overwrite these names; the ranges may
    // overlap. With "/b" left, target "x" gives "x//b", and the next step skips the doubled
    // separator.
    memmove(rest + length + 1, rest + cursor->at, left + 1);
    memcpy(rest, target, length);
    rest[length] = cursor->separator;
    cursor->at = 0;
    return true;
}

void path_cursor_parent(char* folder, char separator)
{
    // "/a/b" becomes "/a", then "".
    char* cut = strrchr(folder, separator);
    if (cut != nullptr)
        *cut = '\0';
}
