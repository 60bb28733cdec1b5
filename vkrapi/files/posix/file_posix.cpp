// The stand-in's file calls on POSIX systems, and the POSIX steps of the walk. Every folder
// is held by a descriptor from the moment it is checked: the walk opens each name relative
// to the folder before it (O_PATH | O_NOFOLLOW, which needs only the right to pass through
// the folders, as the kernel's own lookup does), checks what it opened with fstat, and
// every later call names its file relative to the node folder's descriptor (openat,
// renameat, unlinkat, fsync on the folder). A path is resolved once, by the walk.
#include "files/file.h"
#include "files/file_layer.h"
#include "files/file_reason.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

const char WALK_SEPARATOR = '/';
const size_t WALK_NAME_SIZE = NAME_MAX + 1;
const char WALK_TOO_MANY_LINKS[] = "too many symbolic links";

namespace {

constexpr int LOCK_TRIES = 1000; // locks taken on a lock file removed meanwhile, at most

// Fills the reason with what and the system's text for error; returns result.
FileResult result_with_system_error(FileResult result, FileReason* reason, const char* what,
                                    int error)
{
    return file_system_reason(result, reason, what, strerror(error));
}

// Returns the descriptor a handle of the walk or a held folder stands for.
int fd_of(intptr_t handle)
{
    return static_cast<int>(handle);
}

// A private file or folder belongs to us and grants nothing to group or others.
FileResult check_private(const struct stat& status, bool folder, FileReason* reason)
{
    if (folder ? !S_ISDIR(status.st_mode) : !S_ISREG(status.st_mode))
        return file_reason(FILE_UNREADABLE, reason, "%s",
                           folder ? "not a folder" : "not a regular file");
    if (status.st_uid != geteuid())
        return file_reason(FILE_NOT_OWNED, reason,
                           "owned by user %u, not by the user running this",
                           static_cast<unsigned>(status.st_uid));
    if ((status.st_mode & 077) != 0)
        return file_reason(FILE_UNSAFE, reason, "mode %04o lets others in (%s wanted)",
                           static_cast<unsigned>(status.st_mode & 07777),
                           folder ? "0700" : "0600");
    return FILE_OK;
}

// A file or folder that only the user or root can change: owned by one of them, and not
// writable by group or others (but for a folder owned by root with the sticky bit, in
// which no one can remove or rename what another user owns). A complaint about the mode
// names the command that fixes it, with path where the whole complaint stays short enough
// to be shown whole after the path it follows.
bool only_ours_or_roots(const struct stat& status, const char* path, char* complaint,
                        size_t size)
{
    if (status.st_uid != 0 && status.st_uid != geteuid()) {
        snprintf(complaint, size, "owned by user %u, neither root nor the user running this",
                 static_cast<unsigned>(status.st_uid));
        return false;
    }
    bool sticky_root_folder =
        S_ISDIR(status.st_mode) && status.st_uid == 0 && (status.st_mode & S_ISVTX) != 0;
    if ((status.st_mode & 022) != 0 && !sticky_root_folder) {
        unsigned mode = static_cast<unsigned>(status.st_mode & 07777);
        int length = snprintf(complaint, size,
                              "mode %04o lets group or others change it (chmod go-w %s fixes that)",
                              mode, path);
        if (length < 0 || static_cast<size_t>(length) >= size ||
            static_cast<size_t>(length) > FILE_REASON_SIZE / 2)
            snprintf(complaint, size,
                     "mode %04o lets group or others change it (chmod go-w on it fixes that)",
                     mode);
        return false;
    }
    return true;
}

constexpr int MAKE_TRIES = 3; // folders made that someone else removed at once, before giving up

// Opens name in the folder dir, itself (O_PATH, not what a link there leads to), making it
// first as a private folder when it is missing and make is set; returns FILE_OK with *fd
// open or -1 with errno set, or why it cannot be made (reason filled). In a folder just
// checked, only root, the user, or in a sticky folder another user, can make or remove the
// name meanwhile: whatever is opened is then checked like any folder, and a name that
// others make and remove again, as fast as it is made, is refused.
FileResult open_or_make(int dir, const char* name, bool make, int* fd, FileReason* reason)
{
    *fd = openat(dir, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    for (int tries = 0; *fd < 0 && errno == ENOENT && make; ++tries) {
        if (tries == MAKE_TRIES)
            return file_reason(FILE_UNSAFE, reason,
                               "someone else removes it as fast as it is made");
        if (mkdirat(dir, name, 0700) != 0 && errno != EEXIST)
            return result_with_system_error(FILE_WRITE_FAILED, reason, "cannot create the folder",
                                            errno);
        *fd = openat(dir, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    }
    return FILE_OK;
}

// Checks that the open file fd is private to this user; closes fd when it is not.
FileResult check_open_private_file(int fd, FileReason* reason)
{
    struct stat status;
    if (fstat(fd, &status) != 0) {
        int error = errno;
        close(fd);
        return result_with_system_error(FILE_UNREADABLE, reason, "stat", error);
    }
    FileResult result = check_private(status, false, reason);
    if (result != FILE_OK)
        close(fd);
    return result;
}

int folder_fd(const FileFolder* folder)
{
    return fd_of(folder->handle);
}

// Removes name in the folder fd, tried twice: a file left behind by a failed update is
// removed unless the disk refuses twice.
bool remove_name(int fd, const char* name)
{
    for (int attempt = 0; attempt < 2; ++attempt)
        if (unlinkat(fd, name, 0) == 0 || errno == ENOENT)
            return true;
    return false;
}

} // namespace

FileResult walk_take_path(const char* path, char* form, size_t size, size_t* root,
                          FileReason* reason)
{
    *root = walk_root_length(path);
    if (*root == 0)
        return file_reason(FILE_UNREADABLE, reason, "not an absolute path");
    size_t length = strlen(path);
    if (length >= size)
        return file_reason(FILE_UNREADABLE, reason, "path too long");
    memcpy(form, path, length + 1);
    return FILE_OK;
}

size_t walk_root_length(const char* form)
{
    return form[0] == '/' ? 1 : 0;
}

void walk_show(const char* form, char* shown, size_t size)
{
    snprintf(shown, size, "%s", form);
}

FileResult walk_open_root(const char* root, intptr_t* handle, FileReason* reason)
{
    int fd = open(root, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return result_with_system_error(FILE_UNREADABLE, reason, root, errno);
    *handle = fd;
    return FILE_OK;
}

FileResult walk_open_name(const WalkAt* at, const char* name, bool make, intptr_t* handle,
                          FileReason* complaint)
{
    int fd = -1;
    FileResult result = open_or_make(fd_of(at->handle), name, make, &fd, complaint);
    if (result != FILE_OK)
        return result;
    if (fd < 0) {
        int error = errno;
        return file_reason(error == ENOENT || error == ENOTDIR ? FILE_NOT_FOUND : FILE_UNREADABLE,
                           complaint, "%s", strerror(error));
    }
    *handle = fd;
    return FILE_OK;
}

FileResult walk_kind(intptr_t handle, WalkKind* kind, FileReason* complaint)
{
    struct stat status;
    if (fstat(fd_of(handle), &status) != 0)
        return file_reason(FILE_UNREADABLE, complaint, "%s", strerror(errno));
    *kind = S_ISLNK(status.st_mode) ? WALK_LINK : S_ISDIR(status.st_mode) ? WALK_FOLDER : WALK_OTHER;
    return FILE_OK;
}

FileResult walk_check_link(intptr_t handle, FileReason* complaint)
{
    struct stat status;
    if (fstat(fd_of(handle), &status) != 0)
        return file_reason(FILE_UNREADABLE, complaint, "%s", strerror(errno));
    if (status.st_uid != 0 && status.st_uid != geteuid())
        return file_reason(FILE_UNSAFE, complaint,
                           "a symbolic link owned by user %u, neither root nor the user "
                           "running this",
                           static_cast<unsigned>(status.st_uid));
    return FILE_OK;
}

FileResult walk_check_folder(intptr_t handle, const char* path, FileReason* complaint)
{
    struct stat status;
    if (fstat(fd_of(handle), &status) != 0)
        return file_reason(FILE_UNREADABLE, complaint, "%s", strerror(errno));
    if (!only_ours_or_roots(status, path, complaint->text, sizeof complaint->text))
        return FILE_UNSAFE;
    return FILE_OK;
}

FileResult walk_link_target(intptr_t handle, const char*, char* target, size_t size,
                            size_t* length, FileReason* reason)
{
    ssize_t got = readlinkat(fd_of(handle), "", target, size - 1);
    if (got < 0)
        return result_with_system_error(FILE_UNREADABLE, reason, "readlink", errno);
    target[got] = '\0';
    *length = static_cast<size_t>(got);
    return FILE_OK;
}

// The folder is checked through the descriptor it was opened by, then opened to be used
// (and synced) through that same descriptor.
FileResult walk_open_private_folder(const WalkAt* at, const char* last, bool make,
                                    intptr_t* opened, FileReason* reason)
{
    int fd = -1;
    FileResult result = open_or_make(fd_of(at->handle), last, make, &fd, reason);
    if (result == FILE_OK && fd < 0) {
        int error = errno;
        result = file_reason(error == ENOENT ? FILE_NOT_FOUND : FILE_UNREADABLE, reason, "%s",
                             strerror(error));
    }
    if (result != FILE_OK)
        return result;
    struct stat status;
    if (fstat(fd, &status) != 0)
        result = result_with_system_error(FILE_UNREADABLE, reason, "stat", errno);
    else if (S_ISLNK(status.st_mode))
        result = file_reason(FILE_UNSAFE, reason, "a symbolic link, not a folder");
    else
        result = check_private(status, true, reason);
    int usable = -1;
    if (result == FILE_OK) {
        usable = openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (usable < 0 || faccessat(usable, ".", R_OK | W_OK | X_OK, AT_EACCESS) != 0)
            result = result_with_system_error(FILE_UNREADABLE, reason, "access", errno);
    }
    close(fd);
    if (result != FILE_OK) {
        if (usable >= 0)
            close(usable);
        return result;
    }
    *opened = usable;
    return FILE_OK;
}

// A regular file that only the user or root can change.
FileResult walk_open_protected_file(const WalkAt* at, const char* last, const char* path,
                                    intptr_t* opened, FileReason* reason)
{
    int fd = openat(fd_of(at->handle), last,
                    O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) {
        int error = errno;
        return file_reason(error == ENOENT ? FILE_NOT_FOUND : FILE_UNREADABLE, reason, "%s",
                           strerror(error));
    }
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        return file_reason(FILE_UNREADABLE, reason, "not a regular file");
    }
    if (!only_ours_or_roots(status, path, reason->text, sizeof reason->text)) {
        close(fd);
        return FILE_UNSAFE;
    }
    *opened = fd;
    return FILE_OK;
}

FileResult file_read_some(intptr_t handle, char* buffer, size_t size, size_t* got,
                          FileReason* reason)
{
    ssize_t read_now;
    do {
        read_now = read(fd_of(handle), buffer, size);
    } while (read_now < 0 && errno == EINTR);
    if (read_now < 0)
        return result_with_system_error(FILE_UNREADABLE, reason, "read", errno);
    *got = static_cast<size_t>(read_now);
    return FILE_OK;
}

void file_close(intptr_t handle)
{
    close(fd_of(handle));
}

FileResult file_create_private(const FileFolder* folder, const char* name, intptr_t* handle,
                               FileReason* reason)
{
    int dir = folder_fd(folder);
    if (unlinkat(dir, name, 0) != 0 && errno != ENOENT)
        return result_with_system_error(FILE_WRITE_FAILED, reason, "cannot remove the old file",
                                        errno);
    int fd = openat(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return result_with_system_error(FILE_WRITE_FAILED, reason, "cannot create", errno);
    *handle = fd;
    return FILE_OK;
}

FileResult file_write_some(intptr_t handle, const char* data, size_t size, size_t* put,
                           FileReason* reason)
{
    ssize_t written;
    do {
        written = write(fd_of(handle), data, size);
    } while (written < 0 && errno == EINTR);
    if (written <= 0)
        return result_with_system_error(FILE_WRITE_FAILED, reason, "cannot write",
                                        written < 0 ? errno : EIO);
    *put = static_cast<size_t>(written);
    return FILE_OK;
}

FileResult file_sync(intptr_t handle, FileReason* reason)
{
    if (fsync(fd_of(handle)) != 0)
        return result_with_system_error(FILE_WRITE_FAILED, reason, "cannot sync", errno);
    return FILE_OK;
}

FileResult file_close_written(intptr_t handle, FileReason* reason)
{
    if (close(fd_of(handle)) != 0)
        return result_with_system_error(FILE_WRITE_FAILED, reason, "cannot close", errno);
    return FILE_OK;
}

bool file_remove(const FileFolder* folder, const char* name)
{
    return remove_name(folder_fd(folder), name);
}

FileResult read_private_file(const FileFolder* folder, const char* name, char* buffer,
                             size_t capacity, size_t* length, FileReason* reason)
{
    *length = 0;
    reason->text[0] = '\0';
    int fd = openat(folder_fd(folder), name,
                    O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) {
        int error = errno;
        if (error == ELOOP)
            return file_reason(FILE_UNSAFE, reason, "a symbolic link, not a regular file");
        return file_reason(error == ENOENT ? FILE_NOT_FOUND : FILE_UNREADABLE, reason, "%s",
                           strerror(error));
    }
    FileResult result = check_open_private_file(fd, reason);
    if (result != FILE_OK)
        return result;
    return read_open_file(fd, buffer, capacity, length, reason);
}

FileResult rename_file(const FileFolder* folder, const char* from, const char* to,
                       FileReason* reason)
{
    reason->text[0] = '\0';
    if (renameat(folder_fd(folder), from, folder_fd(folder), to) != 0)
        return result_with_system_error(FILE_WRITE_FAILED, reason, "cannot rename", errno);
    return FILE_OK;
}

FileResult remove_file(const FileFolder* folder, const char* name, FileReason* reason)
{
    reason->text[0] = '\0';
    if (!remove_name(folder_fd(folder), name))
        return result_with_system_error(FILE_WRITE_FAILED, reason, "cannot remove", errno);
    return FILE_OK;
}

FileResult sync_folder(const FileFolder* folder, FileReason* reason)
{
    reason->text[0] = '\0';
    if (fsync(folder_fd(folder)) != 0)
        return result_with_system_error(FILE_WRITE_FAILED, reason, "cannot sync the folder",
                                        errno);
    return FILE_OK;
}

bool file_exists(const FileFolder* folder, const char* name)
{
    struct stat status;
    return fstatat(folder_fd(folder), name, &status, AT_SYMLINK_NOFOLLOW) == 0;
}

bool path_is_absolute(const char* path, size_t length)
{
    return length > 0 && path[0] == '/';
}

void join_path(const char* folder, const char* name, char* path, size_t size)
{
    size_t length = strlen(folder);
    bool ends_in_separator = length > 0 && folder[length - 1] == '/';
    snprintf(path, size, "%s%s%s", folder, ends_in_separator ? "" : "/", name);
}

// Whether the lock on fd is on the file that bears name in the folder dir: the holder
// before may have removed the name (a node that came to nothing), or someone replaced the
// file between its open and its lock. The same device and the same inode, both.
static bool locked_file_is_named(int fd, int dir, const char* name)
{
    struct stat held;
    struct stat named;
    return fstat(fd, &held) == 0 && fstatat(dir, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// Opens the lock file name in dir, creating it when missing. Returns the descriptor, or -1
// with errno set.
static int open_lock_file(int dir, const char* name)
{
    for (;;) {
        int fd = openat(dir, name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0 || errno != EEXIST)
            return fd;
        fd = openat(dir, name, O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (fd >= 0 || errno != ENOENT)
            return fd; // else removed between the two opens: made again
    }
}

FileResult lock_file(const FileFolder* folder, const char* name, FileLock* lock,
                     FileReason* reason)
{
    *lock = FILE_NO_LOCK;
    reason->text[0] = '\0';
    int dir = folder_fd(folder);
    for (int tries = 0;; ++tries) {
        if (tries == LOCK_TRIES)
            return file_reason(FILE_WRITE_FAILED, reason,
                                      "cannot lock: the lock file keeps being replaced");
        int fd = open_lock_file(dir, name);
        if (fd < 0)
            return result_with_system_error(FILE_WRITE_FAILED, reason,
                                            "cannot open the lock file", errno);
        FileResult result = check_open_private_file(fd, reason);
        if (result != FILE_OK)
            return result;
        while (flock(fd, LOCK_EX) != 0) {
            if (errno == EINTR)
                continue;
            int error = errno;
            close(fd);
            return result_with_system_error(FILE_WRITE_FAILED, reason, "cannot lock", error);
        }
        if (locked_file_is_named(fd, dir, name)) {
            *lock = fd;
            return FILE_OK;
        }
        close(fd);
    }
}

bool take_free_lock(const FileFolder* folder, const char* name, FileLock* lock)
{
    *lock = FILE_NO_LOCK;
    int dir = folder_fd(folder);
    int fd = openat(dir, name, O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    struct stat status;
    FileReason ignored;
    if (fstat(fd, &status) == 0 && check_private(status, false, &ignored) == FILE_OK &&
        flock(fd, LOCK_EX | LOCK_NB) == 0 && locked_file_is_named(fd, dir, name)) {
        *lock = fd;
        return true;
    }
    close(fd);
    return false;
}

void unlock_file(const FileFolder* folder, const char* name, FileLock lock, bool remove)
{
    if (lock == FILE_NO_LOCK)
        return;
    int fd = static_cast<int>(lock);
    if (remove)
        remove_name(folder_fd(folder), name);
    flock(fd, LOCK_UN);
    close(fd);
}
