// The stand-in library's file calls, one implementation per platform. They return codes
// and never print; a reason names what the system said, never the file's contents.
// Secrets live in private files: regular files of the current user that no one else
// may read or write (0600), in private folders of the current user (0700).
#pragma once

#include <stddef.h>
#include <stdint.h>

constexpr size_t FILE_REASON_SIZE = 256; // bytes of a file call's error reason

enum FileResult {
    FILE_OK,           // done
    FILE_NOT_FOUND,    // no such file or folder
    FILE_UNREADABLE,   // exists, but cannot be opened or read, or is not of the kind wanted
    FILE_TOO_LARGE,    // longer than the caller's capacity
    FILE_UNSAFE,       // a private file or folder that others may read or write, or not ours
    FILE_WRITE_FAILED, // could not be created, written, synced, renamed or removed
};

typedef intptr_t FileLock; // a held lock; FILE_NO_LOCK when none
constexpr FileLock FILE_NO_LOCK = -1; // the value of a lock not held

// Reads the whole private file at path into buffer (capacity bytes); returns its result
// (FILE_UNSAFE for a file that is not private; links refused), with *length the bytes read,
// and reason filled when it is not FILE_OK.
FileResult read_private_file(const char* path, char* buffer, size_t capacity, size_t* length,
                             char* reason);

// Like read_private_file, but for a file that others may read and that no one but the
// current user and the system's administrators can change: owned by one of them and
// writable by no one else (FILE_UNSAFE otherwise, the reason naming the owner or the
// permissions). The file is checked as it was opened. On POSIX: owned by the user or root, and no write permission
// for group or others. On Windows: owned by the user, Administrators or SYSTEM, and no
// entry of its access list lets another account write it, change its access list or
// take it over.
FileResult read_protected_file(const char* path, char* buffer, size_t capacity, size_t* length,
                               char* reason);

// Returns FILE_OK when no one but the current user and the system's administrators can
// change the folders on the way to the folder path, so that no one else can move it or
// put another folder in its place; else FILE_UNSAFE, FILE_NOT_FOUND or FILE_UNREADABLE,
// the reason naming the folder on the way at fault. The folder itself is left to
// check_private_folder. On POSIX: every folder from / to the parent of path is owned by
// root or the user and not writable by group or others, but for a root-owned folder with
// the sticky bit (such as /tmp); a symbolic link on the way is followed only when root or
// the user owns it. On Windows, where a folder's own owner and access list say who may
// change it and there is no walk from a root: the owner and access list of path itself
// pass the test of read_protected_file, or path does not exist yet (make_private_folder
// then creates it).
FileResult check_folder_way(const char* path, char* reason);

// Returns FILE_OK when path is a private folder, else why not (FILE_NOT_FOUND, FILE_UNSAFE...).
FileResult check_private_folder(const char* path, char* reason);

// Creates the folder path as a private folder when it is missing, then checks it as
// check_private_folder does; returns the result of that check or FILE_WRITE_FAILED.
FileResult make_private_folder(const char* path, char* reason);

// Writes length bytes to a new private file at path (replacing any file there) and
// syncs it to the disk; returns FILE_OK or FILE_WRITE_FAILED.
FileResult write_private_file(const char* path, const char* data, size_t length, char* reason);

// Moves the file from to the name to, replacing it, in one step; returns FILE_OK or FILE_WRITE_FAILED.
FileResult rename_file(const char* from, const char* to, char* reason);

// Removes the file at path; returns FILE_OK (also when there was none) or FILE_WRITE_FAILED.
FileResult remove_file(const char* path, char* reason);

// Syncs the folder path, so that renames and removals in it reach the disk; returns FILE_OK or FILE_WRITE_FAILED.
FileResult sync_folder(const char* path, char* reason);

// Returns true when the length bytes at path name a file from the root, not from the
// current folder.
bool path_is_absolute(const char* path, size_t length);

// Returns true when something exists at path (without following a final link).
bool file_exists(const char* path);

// Returns the options file read when the caller and VKR_CONFIG name none: /etc/vkr/kpl.sys
// on POSIX systems, kpl.sys in the folder of the library on Windows.
const char* default_options_path();

// Waits for and takes the exclusive lock on the private file path (created when missing);
// returns FILE_OK with *lock held, or why not.
FileResult lock_file(const char* path, FileLock* lock, char* reason);

// Releases a lock taken by lock_file (nothing when lock is FILE_NO_LOCK).
void unlock_file(FileLock lock);
