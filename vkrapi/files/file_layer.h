// The part of the file layer written once for every platform: the walk, the reading of a
// whole open file and the writing of a private file, over the small steps below that each
// platform's file calls supply, the only ones that know the system.
//
// The walk steps through a path's names with the path cursor, from the root one folder at
// a time, holding each folder reached and checking every name it opens; it follows the
// links on the way by the rules of file.h, and finishes the last name as its flags say.
// Its steps take a path in, open the root, open one name in the folder reached, tell what
// it opened, check a link or a folder on the way, read a link's target, and open the last
// name.
//
// Paths in the walk are in its form: on POSIX systems as given, on Windows widened from
// the ANSI code page, checked, with '/' as '\' and narrowed again to UTF-8, so that the
// cursor splits them on whole characters; each step widens what it opens.
#pragma once

#include "files/file.h"
#include "files/path_cursor.h"

#include <stddef.h>
#include <stdint.h>

// The separator of names in the walk's form: '/' on POSIX systems, '\' on Windows.
extern const char WALK_SEPARATOR;

// Bytes of one name in the walk's form, with its NUL: a longer one is refused.
extern const size_t WALK_NAME_SIZE;

// The complaint about a walk that follows more than PATH_CURSOR_MAX_LINKS links, in the
// system's words for them.
extern const char WALK_TOO_MANY_LINKS[];

// What the walk holds: the folder reached, and its path. The path is the one reached
// through the links on the way, which may grow to what the cursor holds; a held folder's
// (FileFolder) is the path its caller gave, no longer than a path field of the interface.
struct WalkAt {
    intptr_t handle;             // the folder reached, held and checked; FILE_NO_HANDLE when none
    char path[PATH_CURSOR_SIZE]; // its path in the walk's form, without links, as reasons show it
};

// What a name opened on the way is.
enum WalkKind {
    WALK_FOLDER, // a folder
    WALK_LINK,   // a link, to be followed
    WALK_OTHER,  // a file, or anything else
};

// What a walk does besides checking the way to a path's last name (flags of one walk).
enum WalkFlag : unsigned {
    WALK_MAKE = 1u << 0,                // make missing folders, the last one too, as private
    WALK_FOLLOW_LAST = 1u << 1,         // follow a link as the last name
    WALK_LAST_PRIVATE_FOLDER = 1u << 2, // open the last name as a private folder, to be held
    WALK_LAST_PROTECTED_FILE = 1u << 3, // open the last name as a protected file, to be read
};

// Walks path (the walk and its checks as file.h describes them) and finishes its last name
// as flags say: with WALK_LAST_PRIVATE_FOLDER or WALK_LAST_PROTECTED_FILE, *opened is then
// the folder or file opened and checked; with neither, the way alone is checked and
// *opened stays FILE_NO_HANDLE.
FileResult walk(const char* path, unsigned flags, intptr_t* opened, FileReason* reason);

// The steps each platform supplies. A complaint is about the name at hand, to be put after
// its folder by the walk; a reason is whole.

// Takes path in: writes its walk form into form (size bytes) and the length of its root
// ("/", "C:\", "\\server\share\") to *root; returns FILE_OK or why not (reason).
FileResult walk_take_path(const char* path, char* form, size_t size, size_t* root,
                          FileReason* reason);

// Returns the length of the root of form, a path in the walk's form; 0 for a relative one.
size_t walk_root_length(const char* form);

// Writes form, a path in the walk's form, into shown (size bytes) as texts show a path.
void walk_show(const char* form, char* shown, size_t size);

// Opens the root folder root (in the walk's form) into *handle; returns FILE_OK or why not
// (reason).
FileResult walk_open_root(const char* root, intptr_t* handle, FileReason* reason);

// Opens name in the folder at (itself, not what a link there leads to), first making it as
// a private folder when it is missing and make is set, into *handle; returns FILE_OK, or
// FILE_NOT_FOUND or FILE_UNREADABLE with the system's text when it cannot be opened, or why
// it cannot be made (complaint).
FileResult walk_open_name(const WalkAt* at, const char* name, bool make, intptr_t* handle,
                          FileReason* complaint);

// Tells what handle opened into *kind; returns FILE_OK or why not (complaint).
FileResult walk_kind(intptr_t handle, WalkKind* kind, FileReason* complaint);

// Checks the link handle on the way: that its owner may change a folder on the way;
// returns FILE_OK or FILE_UNSAFE (complaint).
FileResult walk_check_link(intptr_t handle, FileReason* complaint);

// Checks the folder handle by the rules of a folder on the way (path, its path in the
// walk's form, may name it in a complaint); returns FILE_OK or FILE_UNSAFE (complaint).
FileResult walk_check_folder(intptr_t handle, const char* path, FileReason* complaint);

// Reads the target of the link handle, whose path (in the walk's form) is link, into target
// (size bytes) in the walk's form, with *length its bytes; returns FILE_OK or why not
// (reason).
FileResult walk_link_target(intptr_t handle, const char* link, char* target, size_t size,
                            size_t* length, FileReason* reason);

// Opens the last name of a walk in the folder at as a private folder, made first when make
// is set, checked through the handle that is then to be held, into *opened; returns FILE_OK
// or why not (reason).
FileResult walk_open_private_folder(const WalkAt* at, const char* last, bool make,
                                    intptr_t* opened, FileReason* reason);

// Opens the last name of a walk in the folder at as a protected file, checked through the
// handle that is then to be read, into *opened (path, as the caller gave it, names it in a
// complaint); returns FILE_OK or why not (reason).
FileResult walk_open_protected_file(const WalkAt* at, const char* last, const char* path,
                                    intptr_t* opened, FileReason* reason);

// Reads up to size bytes of the open file handle into buffer, with *got the bytes read (0
// at its end); returns FILE_OK or FILE_UNREADABLE (reason).
FileResult file_read_some(intptr_t handle, char* buffer, size_t size, size_t* got,
                          FileReason* reason);

// Closes a handle that a step opened.
void file_close(intptr_t handle);

// Creates the private file name in folder, first removing any file there, into *handle,
// open to be written; returns FILE_OK or FILE_WRITE_FAILED (reason), leaving no file.
FileResult file_create_private(const FileFolder* folder, const char* name, intptr_t* handle,
                               FileReason* reason);

// Writes up to size bytes of data to the open file handle, with *put the bytes written
// (more than 0 when it returns FILE_OK); returns FILE_OK or FILE_WRITE_FAILED (reason).
FileResult file_write_some(intptr_t handle, const char* data, size_t size, size_t* put,
                           FileReason* reason);

// Syncs what was written to the open file handle to the disk; returns FILE_OK or
// FILE_WRITE_FAILED (reason).
FileResult file_sync(intptr_t handle, FileReason* reason);

// Closes the written file handle; returns FILE_OK or FILE_WRITE_FAILED when the system
// reports a failure in closing it (reason).
FileResult file_close_written(intptr_t handle, FileReason* reason);

// Removes the file name in folder, tried twice, as an update that failed leaves nothing
// behind unless the disk refuses twice; returns false when it is still there.
bool file_remove(const FileFolder* folder, const char* name);

// Reads the whole open file handle into buffer (capacity bytes), with *length the bytes
// read, and closes it; returns FILE_OK, FILE_TOO_LARGE or FILE_UNREADABLE. Written once,
// over file_read_some, for read_protected_file and each platform's read_private_file.
FileResult read_open_file(intptr_t handle, char* buffer, size_t capacity, size_t* length,
                          FileReason* reason);
