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

// Reads the whole file at path into buffer (capacity bytes); returns its result, with
// *length the bytes read, and reason filled when it is not FILE_OK.
FileResult read_whole_file(const char* path, char* buffer, size_t capacity, size_t* length,
                           char* reason);

// Like read_whole_file, but only for a private file (FILE_UNSAFE otherwise; links refused).
FileResult read_private_file(const char* path, char* buffer, size_t capacity, size_t* length,
                             char* reason);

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
