// The part of the file layer written once for every platform: the one walk, the file calls
// that are no more than a walk, the reading of a whole open file and the writing of a
// private file, over each platform's steps.
#include "files/file_layer.h"
#include "files/file_reason.h"

#include <stdio.h>
#include <string.h>

namespace {

// A walk along a path from its root, one name at a time.
struct Walk {
    WalkAt at;                    // the folder reached, held and checked
    char root[PATH_CURSOR_SIZE];  // the root's path, without the separator it may end in
    char names[PATH_CURSOR_SIZE]; // the names from the root to the folder reached, each after
                                  // a separator ("" at the root): ".." cuts the last one off
    PathCursor cursor;            // the names still to walk
};

// Writes the path of the folder that names lead to from root into path (PATH_CURSOR_SIZE
// bytes): the root alone ends in a separator. Returns false when it does not fit.
bool compose_path(const char* root, const char* names, char* path)
{
    int length = names[0] == '\0'
                     ? snprintf(path, PATH_CURSOR_SIZE, "%s%c", root, WALK_SEPARATOR)
                     : snprintf(path, PATH_CURSOR_SIZE, "%s%s", root, names);
    return length >= 0 && static_cast<size_t>(length) < PATH_CURSOR_SIZE;
}

// Puts a separator and name after names (PATH_CURSOR_SIZE bytes); returns false when it
// does not fit.
bool append_name(char* names, const char* name)
{
    size_t length = strlen(names);
    size_t name_length = strlen(name);
    if (length + 1 + name_length >= PATH_CURSOR_SIZE)
        return false;
    names[length] = WALK_SEPARATOR;
    memcpy(names + length + 1, name, name_length + 1);
    return true;
}

// Fills the reason with the folder at fault (form, in the walk's form) and the complaint
// about it; returns result.
FileResult way_failure(FileResult result, FileReason* reason, const char* form,
                       const char* complaint)
{
    char shown[PATH_CURSOR_SIZE];
    walk_show(form, shown, sizeof shown);
    return file_way_reason(result, reason, shown, complaint);
}

// Opens the root of form (its first length bytes) as the walk's folder and checks it.
FileResult start_at_root(Walk* walk, const char* form, size_t length, FileReason* reason)
{
    if (walk->at.handle != FILE_NO_HANDLE)
        file_close(walk->at.handle);
    walk->at.handle = FILE_NO_HANDLE;
    if (length > 0 && form[length - 1] == WALK_SEPARATOR)
        --length;
    memcpy(walk->root, form, length);
    walk->root[length] = '\0';
    walk->names[0] = '\0';
    if (!compose_path(walk->root, walk->names, walk->at.path))
        return file_reason(FILE_UNREADABLE, reason, "path too long");
    FileResult result = walk_open_root(walk->at.path, &walk->at.handle, reason);
    if (result != FILE_OK)
        return result;
    FileReason complaint;
    result = walk_check_folder(walk->at.handle, walk->at.path, &complaint);
    if (result != FILE_OK)
        return way_failure(result, reason, walk->at.path, complaint.text);
    return FILE_OK;
}

// Puts the target of the link handle, whose path is link, in front of the names still to
// walk, and goes back to the target's root when it has one.
FileResult follow_link(Walk* walk, intptr_t handle, const char* link, FileReason* reason)
{
    if (!path_cursor_take_link(&walk->cursor))
        return way_failure(FILE_UNREADABLE, reason, link, WALK_TOO_MANY_LINKS);
    char target[PATH_CURSOR_SIZE];
    size_t length = 0;
    FileResult result = walk_link_target(handle, link, target, sizeof target, &length, reason);
    if (result != FILE_OK)
        return result;
    size_t root = walk_root_length(target);
    if (!path_cursor_splice(&walk->cursor, target + root, length - root))
        return file_reason(FILE_UNREADABLE, reason, "path too long");
    return root > 0 ? start_at_root(walk, target, root, reason) : FILE_OK;
}

// Copies name, the last of the path, to last.
FileResult found_last(const char* name, char* last)
{
    memcpy(last, name, strlen(name) + 1);
    return FILE_OK;
}

// Walks path until its last name: *walk then holds the folder that holds the last name,
// copied (without a trailing separator) to last (PATH_CURSOR_SIZE bytes). Folders missing
// on the way are created as private folders when WALK_MAKE is set; a link as the last name
// is followed when WALK_FOLLOW_LAST is set, and left as the last name otherwise. Returns
// FILE_OK or why not; walk->at.handle is to be closed by the caller either way.
FileResult walk_to_last(const char* path, unsigned flags, Walk* walk, char* last,
                        FileReason* reason)
{
    const bool make = (flags & WALK_MAKE) != 0;
    const bool follow_last = (flags & WALK_FOLLOW_LAST) != 0;
    walk->at.handle = FILE_NO_HANDLE;
    last[0] = '\0';
    reason->text[0] = '\0';
    char form[PATH_CURSOR_SIZE];
    size_t root = 0;
    FileResult result = walk_take_path(path, form, sizeof form, &root, reason);
    if (result != FILE_OK)
        return result;
    if (!path_cursor_start(&walk->cursor, form + root, WALK_SEPARATOR))
        return file_reason(FILE_UNREADABLE, reason, "path too long");
    result = start_at_root(walk, form, root, reason);
    if (result != FILE_OK)
        return result;
    FileReason complaint;
    for (;;) {
        char part[PATH_CURSOR_SIZE];
        bool is_last = false;
        PathStep step = path_cursor_next(&walk->cursor, part, WALK_NAME_SIZE, &is_last);
        if (step == PATH_END) // the path ends in a separator, "." or "..": the folder reached
            return found_last(".", last);
        if (step == PATH_NAME_TOO_LONG)
            return file_reason(FILE_UNREADABLE, reason, "a name on the way is too long");
        const bool up = step == PATH_UP;
        const bool last_name = is_last && !up;
        if (last_name && !follow_last)
            return found_last(part, last);
        char names[PATH_CURSOR_SIZE];
        memcpy(names, walk->names, strlen(walk->names) + 1);
        if (up) {
            // names has no links, so its parent is where ".." leads.
            path_cursor_parent(names, WALK_SEPARATOR);
        } else if (!append_name(names, part)) {
            return file_reason(FILE_UNREADABLE, reason, "path too long");
        }
        char next[PATH_CURSOR_SIZE];
        if (!compose_path(walk->root, names, next))
            return file_reason(FILE_UNREADABLE, reason, "path too long");
        intptr_t handle = FILE_NO_HANDLE;
        result = walk_open_name(&walk->at, part, make && !up && !is_last, &handle, &complaint);
        if (result != FILE_OK && last_name) // the caller opens it and reports on it
            return found_last(part, last);
        if (result != FILE_OK)
            return way_failure(result, reason, next, complaint.text);
        WalkKind kind = WALK_OTHER;
        result = walk_kind(handle, &kind, &complaint);
        if (result == FILE_OK && kind == WALK_LINK) {
            result = walk_check_link(handle, &complaint);
            if (result == FILE_OK) {
                result = follow_link(walk, handle, next, reason);
                file_close(handle);
                if (result != FILE_OK)
                    return result;
                continue;
            }
        } else if (result == FILE_OK && last_name) {
            // A last name that is no link, when links are followed: the caller opens it.
            file_close(handle);
            return found_last(part, last);
        } else if (result == FILE_OK && kind != WALK_FOLDER) {
            result = file_reason(FILE_UNREADABLE, &complaint, "not a folder");
        } else if (result == FILE_OK) {
            result = walk_check_folder(handle, next, &complaint);
        }
        if (result != FILE_OK) {
            file_close(handle);
            return way_failure(result, reason, next, complaint.text);
        }
        file_close(walk->at.handle);
        walk->at.handle = handle;
        memcpy(walk->names, names, strlen(names) + 1);
        memcpy(walk->at.path, next, strlen(next) + 1);
    }
}

} // namespace

FileResult walk(const char* path, unsigned flags, intptr_t* opened, FileReason* reason)
{
    *opened = FILE_NO_HANDLE;
    Walk walk;
    char last[PATH_CURSOR_SIZE];
    FileResult result = walk_to_last(path, flags, &walk, last, reason);
    if (result == FILE_OK) {
        if ((flags & WALK_LAST_PRIVATE_FOLDER) != 0)
            result = walk_open_private_folder(&walk.at, last, (flags & WALK_MAKE) != 0, opened,
                                              reason);
        else if ((flags & WALK_LAST_PROTECTED_FILE) != 0)
            result = walk_open_protected_file(&walk.at, last, path, opened, reason);
    }
    if (walk.at.handle != FILE_NO_HANDLE)
        file_close(walk.at.handle);
    return result;
}

FileResult open_private_folder(const char* path, bool make, FileFolder* folder,
                               FileReason* reason)
{
    folder->handle = FILE_NO_HANDLE;
    snprintf(folder->path, sizeof folder->path, "%s", path);
    return walk(path, WALK_LAST_PRIVATE_FOLDER | (make ? WALK_MAKE : 0u), &folder->handle,
                reason);
}

FileResult check_folder_way(const char* path, FileReason* reason)
{
    intptr_t none = FILE_NO_HANDLE;
    return walk(path, 0, &none, reason);
}

void close_folder(FileFolder* folder)
{
    if (folder->handle != FILE_NO_HANDLE)
        file_close(folder->handle);
    folder->handle = FILE_NO_HANDLE;
}

FileResult read_protected_file(const char* path, char* buffer, size_t capacity, size_t* length,
                               FileReason* reason)
{
    *length = 0;
    intptr_t handle = FILE_NO_HANDLE;
    FileResult result = walk(path, WALK_FOLLOW_LAST | WALK_LAST_PROTECTED_FILE, &handle, reason);
    if (result != FILE_OK)
        return result;
    return read_open_file(handle, buffer, capacity, length, reason);
}

FileResult read_open_file(intptr_t handle, char* buffer, size_t capacity, size_t* length,
                          FileReason* reason)
{
    size_t total = 0;
    FileResult result = FILE_OK;
    for (;;) {
        size_t got = 0;
        if (total == capacity) {
            // Full: the file fits only when nothing follows.
            char extra;
            FileReason ignored;
            if (file_read_some(handle, &extra, 1, &got, &ignored) != FILE_OK || got != 0)
                result = file_reason(FILE_TOO_LARGE, reason, "larger than %llu bytes",
                                     static_cast<unsigned long long>(capacity));
            break;
        }
        result = file_read_some(handle, buffer + total, capacity - total, &got, reason);
        if (result != FILE_OK || got == 0)
            break;
        total += got;
    }
    file_close(handle);
    if (result == FILE_OK)
        *length = total;
    return result;
}

FileResult write_private_file(const FileFolder* folder, const char* name, const char* data,
                              size_t length, FileReason* reason)
{
    reason->text[0] = '\0';
    intptr_t handle = FILE_NO_HANDLE;
    FileResult result = file_create_private(folder, name, &handle, reason);
    if (result != FILE_OK)
        return result;
    for (size_t done = 0; done < length && result == FILE_OK;) {
        size_t put = 0;
        result = file_write_some(handle, data + done, length - done, &put, reason);
        done += put;
    }
    if (result == FILE_OK)
        result = file_sync(handle, reason);
    FileReason closing;
    if (file_close_written(handle, &closing) != FILE_OK && result == FILE_OK) {
        result = FILE_WRITE_FAILED;
        *reason = closing;
    }
    if (result != FILE_OK)
        file_remove(folder, name);
    return result;
}
