// The stand-in library's file calls, one implementation per platform. They return codes
// and never print; a reason names what the system said, never the file's contents.
// Secrets live in private files: regular files of the current user that no one else
// may read or write (0600), in private folders of the current user (0700).
//
// A node's files are reached through a held folder. open_private_folder walks the way to
// the folder from the root one folder at a time, holding each open and checking it through
// what it holds (never through its name again), creates the missing ones as private
// folders and checks them the same way, and hands back the last one held. Every call on a
// file then names it relative to that held folder, so that no one can swap a folder, or
// put a link in its place, between its check and its use.
//
// The walk is written once, over each system's steps (file_layer.h). The POSIX steps open
// each name relative to the folder held before it, so that each folder on the way is held
// from its check to the opening of the next name in it. The Windows steps hold each folder
// on the way too, from its check until the next one is checked, and without leave for
// others to delete it, so that no one renames or removes it meanwhile; but the Win32 calls
// have no way to open a name relative to a held folder, so each name is opened by its
// whole path, the walk's path of the folder held and the name. The one opened is the name
// in the folder held only while the folders above it are the ones checked, which holds
// because no one else may rename or replace them (the access rules of the way below). Only
// the last folder, the one handed back, is held from its check to its use on both systems.
#pragma once

#include "vkrapi.h"

#include <stddef.h>
#include <stdint.h>

constexpr size_t FILE_REASON_SIZE = 256; // bytes of a file call's error reason

// Bytes of a file's name in a held folder, with its NUL: a node's name with the short
// ending of its file's kind.
constexpr size_t FILE_NAME_SIZE = VKR_NAME_SIZE + 8;

// Bytes of the whole path of a file in a held folder, with its NUL: the folder's path
// (whose NUL the separator takes) and the file's name.
constexpr size_t FILE_PATH_SIZE = VKR_PATH_SIZE + FILE_NAME_SIZE;

enum FileResult {
    FILE_OK,           // done
    FILE_NOT_FOUND,    // no such file or folder
    FILE_UNREADABLE,   // exists, but cannot be opened or read, or is not of the kind wanted
    FILE_TOO_LARGE,    // longer than the caller's capacity
    FILE_UNSAFE,       // others may read or write it (its mode or access list), or a link
    FILE_NOT_OWNED,    // a private file or folder that someone else owns
    FILE_WRITE_FAILED, // could not be created, written, synced, renamed or removed
};

// Why a file call failed; empty when it did not.
struct FileReason {
    char text[FILE_REASON_SIZE];
};

constexpr intptr_t FILE_NO_HANDLE = -1; // the handle of a folder or lock not held

// A folder held open after its check: files in it are named relative to it.
struct FileFolder {
    intptr_t handle;           // the open folder; FILE_NO_HANDLE when none
    char path[VKR_PATH_SIZE];  // the path it was opened by, for reasons (and on Windows, opening)
};

typedef intptr_t FileLock; // a held lock; FILE_NO_LOCK when none
constexpr FileLock FILE_NO_LOCK = FILE_NO_HANDLE; // the value of a lock not held

// Walks the way to the folder path and opens it (the walk and its checks as described at
// the top), creating each missing folder, the last one too, as a private folder when make
// is set; returns FILE_OK with *folder held, or why not (FILE_NOT_FOUND for a missing
// folder when make is not set; FILE_UNSAFE or FILE_NOT_OWNED, the reason naming the folder
// at fault). The folders on the way must be ones that no one but the current user and the
// system's administrators can change. On POSIX: owned by root or the user and not writable
// by group or others, but for a root-owned folder with the sticky bit (such as /tmp); a
// symbolic link on the way is followed only when root or the user owns it. On Windows:
// owned by the user, Administrators or SYSTEM, no entry of its access list lets another
// account delete it, remove what it holds, or change its access list or owner, and a link
// (reparse point) only when its owner is one of those. The folder itself must be private.
FileResult open_private_folder(const char* path, bool make, FileFolder* folder,
                               FileReason* reason);

// Walks the way to the folder path by the rules of open_private_folder, creating nothing
// and leaving the folder itself unchecked; returns FILE_OK or why not.
FileResult check_folder_way(const char* path, FileReason* reason);

// Closes a folder held by open_private_folder (nothing when it is not held).
void close_folder(FileFolder* folder);

// Reads the whole private file name in folder into buffer (capacity bytes); returns its
// result (FILE_UNSAFE or FILE_NOT_OWNED for a file that is not private; links refused),
// with *length the bytes read.
FileResult read_private_file(const FileFolder* folder, const char* name, char* buffer,
                             size_t capacity, size_t* length, FileReason* reason);

// Reads the whole file at path into buffer (capacity bytes): a file that others may read
// and that no one but the current user and the system's administrators can change: owned
// by one of them and writable by no one else (FILE_UNSAFE otherwise, the reason naming the
// owner or the permissions), reached by a way walked by the rules of open_private_folder
// (a link to it is followed by the same rules). The file is checked as it was opened. On
// POSIX: owned by the user or root, and no write permission for group or others. On
// Windows: owned by the user, Administrators or SYSTEM, and no entry of its access list
// lets another account write it, change its access list or take it over.
FileResult read_protected_file(const char* path, char* buffer, size_t capacity, size_t* length,
                               FileReason* reason);

// Writes length bytes to a new private file name in folder (replacing any file there) and
// syncs it to the disk; returns FILE_OK or FILE_WRITE_FAILED, leaving no file behind.
FileResult write_private_file(const FileFolder* folder, const char* name, const char* data,
                              size_t length, FileReason* reason);

// Moves the file from in folder to the name to, replacing it, in one step; returns FILE_OK
// or FILE_WRITE_FAILED.
FileResult rename_file(const FileFolder* folder, const char* from, const char* to,
                       FileReason* reason);

// Removes the file name in folder; returns FILE_OK (also when there was none) or
// FILE_WRITE_FAILED.
FileResult remove_file(const FileFolder* folder, const char* name, FileReason* reason);

// Syncs the folder, so that renames and removals in it reach the disk; returns FILE_OK or
// FILE_WRITE_FAILED.
FileResult sync_folder(const FileFolder* folder, FileReason* reason);

// Returns true when something exists at name in folder (without following a link).
bool file_exists(const FileFolder* folder, const char* name);

// Waits for and takes the exclusive lock on the private file name in folder (created when
// missing); returns FILE_OK with *lock held, or why not. A lock file that could not be
// locked is left: another process may have opened it meanwhile and hold its lock, and only
// a holder may remove the name.
FileResult lock_file(const FileFolder* folder, const char* name, FileLock* lock,
                     FileReason* reason);

// Takes the exclusive lock on the existing private file name in folder when no one holds
// it, without waiting; returns true with *lock held, else false (no such file too).
bool take_free_lock(const FileFolder* folder, const char* name, FileLock* lock);

// Releases a lock taken by lock_file or take_free_lock (nothing when lock is FILE_NO_LOCK), first removing
// its file name in folder when remove is set: no one else then takes a lock on it, as a
// lock taken is always on the file that bears the name.
void unlock_file(const FileFolder* folder, const char* name, FileLock lock, bool remove);

// Returns true when the length bytes at path name a file from the root, not from the
// current folder.
bool path_is_absolute(const char* path, size_t length);

// Writes the path of the file name in the folder folder into path (size bytes, cut short
// when it does not fit), joined by the system's own separator, '/' on POSIX systems and
// '\' on Windows, so that every path a text shows has the system's form.
void join_path(const char* folder, const char* name, char* path, size_t size);
