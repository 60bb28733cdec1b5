// The stand-in's file calls on POSIX systems. Every folder is held by a descriptor from the
// moment it is checked: the walk opens each name relative to the folder before it
// (O_PATH | O_NOFOLLOW, which needs only the right to pass through the folders, as the
// kernel's own lookup does), checks what it opened with fstat, and every later call names
// its file relative to the node folder's descriptor (openat, renameat, unlinkat, fsync on
// the folder). A path is resolved once, by the walk.
#include "../file.h"
#include "../../path_cursor.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t NAME_SIZE = NAME_MAX + 1; // bytes of one name of a path, with its NUL
constexpr int LOCK_TRIES = 1000; // locks taken on a lock file removed meanwhile, at most

// Fills the reason with the formatted text; returns result.
FileResult result_with_reason(FileResult result, FileReason* reason, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

FileResult result_with_reason(FileResult result, FileReason* reason, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vsnprintf(reason->text, sizeof reason->text, format, args);
    va_end(args);
    return result;
}

// Fills the reason with what and the system's text for error; returns result.
FileResult result_with_system_error(FileResult result, FileReason* reason, const char* what,
                                    int error)
{
    return result_with_reason(result, reason, "%s: %s", what, strerror(error));
}

// Fills the reason with the folder at fault on the way and the complaint about it (the
// folder cut short, rather than the complaint, when it is long); returns result.
FileResult result_with_way_reason(FileResult result, FileReason* reason, const char* folder,
                                  const char* complaint)
{
    static const char MIDDLE[] = ", on the way to it: ";
    size_t tail = strlen(complaint);
    if (tail > FILE_REASON_SIZE / 2)
        tail = FILE_REASON_SIZE / 2;
    size_t head = strlen(folder);
    if (head > FILE_REASON_SIZE - sizeof MIDDLE - tail)
        head = FILE_REASON_SIZE - sizeof MIDDLE - tail;
    char* text = reason->text;
    memcpy(text, folder, head);
    memcpy(text + head, MIDDLE, sizeof MIDDLE - 1);
    memcpy(text + head + sizeof MIDDLE - 1, complaint, tail);
    text[head + sizeof MIDDLE - 1 + tail] = '\0';
    return result;
}

// A private file or folder belongs to us and grants nothing to group or others.
FileResult check_private(const struct stat& status, bool folder, FileReason* reason)
{
    if (folder ? !S_ISDIR(status.st_mode) : !S_ISREG(status.st_mode))
        return result_with_reason(FILE_UNREADABLE, reason, "%s",
                                  folder ? "not a folder" : "not a regular file");
    if (status.st_uid != geteuid())
        return result_with_reason(FILE_NOT_OWNED, reason,
                                  "owned by user %u, not by the user running this",
                                  static_cast<unsigned>(status.st_uid));
    if ((status.st_mode & 077) != 0)
        return result_with_reason(FILE_UNSAFE, reason, "mode %04o lets others in (%s wanted)",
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

// Appends the n bytes at part to the NUL-terminated path (capacity bytes) after a '/';
// returns false when it does not fit.
bool append_part(char* path, size_t capacity, const char* part, size_t n)
{
    size_t length = strlen(path);
    if (length + 1 + n >= capacity)
        return false;
    path[length] = '/';
    memcpy(path + length + 1, part, n);
    path[length + 1 + n] = '\0';
    return true;
}

// A walk along a path from /, one name at a time.
struct Walk {
    int fd;                      // the folder reached, held and checked
    char done[PATH_CURSOR_SIZE]; // its path, without links ("" is /)
    PathCursor names;            // the names still to walk
};

// Opens / as the walk's folder and checks it.
FileResult start_at_root(Walk* walk, FileReason* reason)
{
    if (walk->fd >= 0)
        close(walk->fd);
    walk->done[0] = '\0';
    walk->fd = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    struct stat status;
    if (walk->fd < 0 || fstat(walk->fd, &status) != 0)
        return result_with_system_error(FILE_UNREADABLE, reason, "/", errno);
    char complaint[FILE_REASON_SIZE];
    if (!only_ours_or_roots(status, "/", complaint, sizeof complaint))
        return result_with_way_reason(FILE_UNSAFE, reason, "/", complaint);
    return FILE_OK;
}

// Puts the link's target in front of the names still to walk, and goes back to / when it
// is absolute.
FileResult follow_link(Walk* walk, int link_fd, const char* folder, FileReason* reason)
{
    if (!path_cursor_take_link(&walk->names))
        return result_with_way_reason(FILE_UNREADABLE, reason, folder, "too many symbolic links");
    char target[PATH_CURSOR_SIZE];
    ssize_t length = readlinkat(link_fd, "", target, sizeof target);
    if (length < 0)
        return result_with_system_error(FILE_UNREADABLE, reason, "readlink", errno);
    if (!path_cursor_splice(&walk->names, target, static_cast<size_t>(length)))
        return result_with_reason(FILE_UNREADABLE, reason, "path too long");
    return target[0] == '/' ? start_at_root(walk, reason) : FILE_OK;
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
            return result_with_reason(FILE_UNSAFE, reason,
                                      "someone else removes it as fast as it is made");
        if (mkdirat(dir, name, 0700) != 0 && errno != EEXIST)
            return result_with_system_error(FILE_WRITE_FAILED, reason, "cannot create the folder",
                                            errno);
        *fd = openat(dir, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    }
    return FILE_OK;
}

// Walks path until its last name: *walk then holds the folder that holds the last name,
// copied (without a trailing '/') to last. Folders missing on the way are created as
// private folders when WALK_MAKE is set; a symbolic link as the last name is followed
// when WALK_FOLLOW_LAST is set, and left as the last name otherwise. Returns FILE_OK or
// why not; walk->fd is to be closed by the caller either way.
FileResult walk_to_last(const char* path, unsigned flags, Walk* walk, char* last,
                        FileReason* reason)
{
    const bool make = (flags & WALK_MAKE) != 0;
    const bool follow_last = (flags & WALK_FOLLOW_LAST) != 0;
    walk->fd = -1;
    last[0] = '\0';
    reason->text[0] = '\0';
    if (path[0] != '/')
        return result_with_reason(FILE_UNREADABLE, reason, "not an absolute path");
    if (!path_cursor_start(&walk->names, path, '/'))
        return result_with_reason(FILE_UNREADABLE, reason, "path too long");
    FileResult result = start_at_root(walk, reason);
    if (result != FILE_OK)
        return result;
    char complaint[FILE_REASON_SIZE];
    for (;;) {
        char part[NAME_SIZE];
        bool is_last = false;
        PathStep step = path_cursor_next(&walk->names, part, sizeof part, &is_last);
        if (step == PATH_END) {
            // The path ends in / (or in "." or ".."): its last name is the folder reached.
            snprintf(last, NAME_SIZE, ".");
            return FILE_OK;
        }
        if (step == PATH_NAME_TOO_LONG)
            return result_with_reason(FILE_UNREADABLE, reason, "a name on the way is too long");
        bool up = step == PATH_UP;
        if (is_last && !up && !follow_last) {
            memcpy(last, part, strlen(part) + 1);
            return FILE_OK;
        }
        char folder[PATH_CURSOR_SIZE];
        memcpy(folder, walk->done, strlen(walk->done) + 1);
        if (up) {
            // done has no links, so its parent is where ".." leads.
            path_cursor_parent(folder, '/');
        } else if (!append_part(folder, sizeof folder, part, strlen(part))) {
            return result_with_reason(FILE_UNREADABLE, reason, "path too long");
        }
        const char* shown = folder[0] == '\0' ? "/" : folder;
        int fd = -1;
        result = open_or_make(walk->fd, part, make && !up && !is_last, &fd, reason);
        if (result == FILE_OK && fd < 0 && is_last && !up) {
            // The last name, which the caller opens and reports on.
            memcpy(last, part, strlen(part) + 1);
            return FILE_OK;
        }
        if (result != FILE_OK) {
            memcpy(complaint, reason->text, sizeof complaint);
            return result_with_way_reason(result, reason, shown, complaint);
        }
        if (fd < 0) {
            int error = errno;
            return result_with_way_reason(
                error == ENOENT || error == ENOTDIR ? FILE_NOT_FOUND : FILE_UNREADABLE, reason,
                shown, strerror(error));
        }
        struct stat status;
        if (fstat(fd, &status) != 0) {
            int error = errno;
            close(fd);
            return result_with_way_reason(FILE_UNREADABLE, reason, shown, strerror(error));
        }
        if (S_ISLNK(status.st_mode)) {
            if (status.st_uid != 0 && status.st_uid != geteuid()) {
                close(fd);
                snprintf(complaint, sizeof complaint,
                         "a symbolic link owned by user %u, neither root nor the user "
                         "running this",
                         static_cast<unsigned>(status.st_uid));
                return result_with_way_reason(FILE_UNSAFE, reason, shown, complaint);
            }
            result = follow_link(walk, fd, shown, reason);
            close(fd);
            if (result != FILE_OK)
                return result;
            continue;
        }
        if (is_last && !up) {
            // A last name that is no link, when links are followed: the caller opens it.
            close(fd);
            memcpy(last, part, strlen(part) + 1);
            return FILE_OK;
        }
        if (!S_ISDIR(status.st_mode)) {
            close(fd);
            return result_with_way_reason(FILE_UNREADABLE, reason, shown, "not a folder");
        }
        if (!only_ours_or_roots(status, shown, complaint, sizeof complaint)) {
            close(fd);
            return result_with_way_reason(FILE_UNSAFE, reason, shown, complaint);
        }
        close(walk->fd);
        walk->fd = fd;
        memcpy(walk->done, folder, strlen(folder) + 1);
    }
}

FileResult read_open_file(int fd, char* buffer, size_t capacity, size_t* length,
                          FileReason* reason)
{
    size_t total = 0;
    for (;;) {
        if (total == capacity) {
            char extra;
            ssize_t more = read(fd, &extra, 1);
            close(fd);
            if (more == 0) {
                *length = total;
                return FILE_OK;
            }
            return result_with_reason(FILE_TOO_LARGE, reason, "larger than %zu bytes", capacity);
        }
        ssize_t got = read(fd, buffer + total, capacity - total);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            int error = errno;
            close(fd);
            return result_with_system_error(FILE_UNREADABLE, reason, "read", error);
        }
        if (got == 0)
            break;
        total += static_cast<size_t>(got);
    }
    close(fd);
    *length = total;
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
    return static_cast<int>(folder->handle);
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

// Opens the last name of a walk in the folder dir as a private folder, made first when
// make is set: checked through its descriptor, then opened to be used (and synced) through
// that same descriptor, into *opened.
FileResult open_last_private_folder(int dir, const char* last, bool make, int* opened,
                                    FileReason* reason)
{
    int fd = -1;
    FileResult result = open_or_make(dir, last, make, &fd, reason);
    if (result == FILE_OK && fd < 0) {
        int error = errno;
        result = result_with_reason(error == ENOENT ? FILE_NOT_FOUND : FILE_UNREADABLE, reason,
                                    "%s", strerror(error));
    }
    if (result != FILE_OK)
        return result;
    struct stat status;
    if (fstat(fd, &status) != 0)
        result = result_with_system_error(FILE_UNREADABLE, reason, "stat", errno);
    else if (S_ISLNK(status.st_mode))
        result = result_with_reason(FILE_UNSAFE, reason, "a symbolic link, not a folder");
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

// Opens the last name of a walk in the folder dir as a protected file, into *opened: a
// regular file that only the user or root can change (path names it in a complaint).
FileResult open_last_protected_file(int dir, const char* last, const char* path, int* opened,
                                    FileReason* reason)
{
    int fd = openat(dir, last, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) {
        int error = errno;
        return result_with_reason(error == ENOENT ? FILE_NOT_FOUND : FILE_UNREADABLE, reason,
                                  "%s", strerror(error));
    }
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        return result_with_reason(FILE_UNREADABLE, reason, "not a regular file");
    }
    if (!only_ours_or_roots(status, path, reason->text, sizeof reason->text)) {
        close(fd);
        return FILE_UNSAFE;
    }
    *opened = fd;
    return FILE_OK;
}

// Walks path (the walk and its checks as file.h describes them) and finishes its last name
// as flags say: with WALK_LAST_PRIVATE_FOLDER or WALK_LAST_PROTECTED_FILE, *opened is then
// the folder or file opened and checked; with neither, the way alone is checked and
// *opened stays -1.
FileResult walk(const char* path, unsigned flags, int* opened, FileReason* reason)
{
    *opened = -1;
    Walk walk;
    char last[NAME_SIZE];
    FileResult result = walk_to_last(path, flags, &walk, last, reason);
    if (result == FILE_OK) {
        if ((flags & WALK_LAST_PRIVATE_FOLDER) != 0)
            result = open_last_private_folder(walk.fd, last, (flags & WALK_MAKE) != 0, opened,
                                              reason);
        else if ((flags & WALK_LAST_PROTECTED_FILE) != 0)
            result = open_last_protected_file(walk.fd, last, path, opened, reason);
    }
    if (walk.fd >= 0)
        close(walk.fd);
    return result;
}

} // namespace

FileResult open_private_folder(const char* path, bool make, FileFolder* folder,
                               FileReason* reason)
{
    folder->handle = FILE_NO_HANDLE;
    snprintf(folder->path, sizeof folder->path, "%s", path);
    int fd = -1;
    FileResult result = walk(path, WALK_LAST_PRIVATE_FOLDER | (make ? WALK_MAKE : 0u), &fd, reason);
    if (result == FILE_OK)
        folder->handle = fd;
    return result;
}

FileResult check_folder_way(const char* path, FileReason* reason)
{
    int none = -1;
    return walk(path, 0, &none, reason);
}

void close_folder(FileFolder* folder)
{
    if (folder->handle != FILE_NO_HANDLE)
        close(folder_fd(folder));
    folder->handle = FILE_NO_HANDLE;
}

FileResult read_protected_file(const char* path, char* buffer, size_t capacity, size_t* length,
                               FileReason* reason)
{
    *length = 0;
    int fd = -1;
    FileResult result = walk(path, WALK_FOLLOW_LAST | WALK_LAST_PROTECTED_FILE, &fd, reason);
    if (result != FILE_OK)
        return result;
    return read_open_file(fd, buffer, capacity, length, reason);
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
            return result_with_reason(FILE_UNSAFE, reason, "a symbolic link, not a regular file");
        return result_with_reason(error == ENOENT ? FILE_NOT_FOUND : FILE_UNREADABLE, reason,
                                  "%s", strerror(error));
    }
    FileResult result = check_open_private_file(fd, reason);
    if (result != FILE_OK)
        return result;
    return read_open_file(fd, buffer, capacity, length, reason);
}

FileResult write_private_file(const FileFolder* folder, const char* name, const char* data,
                              size_t length, FileReason* reason)
{
    reason->text[0] = '\0';
    int dir = folder_fd(folder);
    if (unlinkat(dir, name, 0) != 0 && errno != ENOENT)
        return result_with_system_error(FILE_WRITE_FAILED, reason, "cannot remove the old file",
                                        errno);
    int fd = openat(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return result_with_system_error(FILE_WRITE_FAILED, reason, "cannot create", errno);
    const char* failed = nullptr;
    int error = 0;
    size_t done = 0;
    while (done < length && failed == nullptr) {
        ssize_t put = write(fd, data + done, length - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            failed = "cannot write";
            error = put < 0 ? errno : EIO;
        } else {
            done += static_cast<size_t>(put);
        }
    }
    if (failed == nullptr && fsync(fd) != 0) {
        failed = "cannot sync";
        error = errno;
    }
    if (close(fd) != 0 && failed == nullptr) {
        failed = "cannot close";
        error = errno;
    }
    if (failed == nullptr)
        return FILE_OK;
    remove_name(dir, name);
    return result_with_system_error(FILE_WRITE_FAILED, reason, failed, error);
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

const char* default_options_path()
{
    return "/etc/vkr/kpl.sys";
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

// Opens the lock file name in dir, creating it when missing; sets *made when this call made
// it. Returns the descriptor, or -1 with errno set.
static int open_lock_file(int dir, const char* name, bool* made)
{
    *made = false;
    for (;;) {
        int fd = openat(dir, name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            *made = true;
            return fd;
        }
        if (errno != EEXIST)
            return -1;
        fd = openat(dir, name, O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (fd >= 0 || errno != ENOENT)
            return fd; // else removed between the two opens: made again
    }
}

// Closes the lock file fd, first removing its name in dir when this call made it and the
// name is still its own: a lock file that could not be locked is of a node that came to
// nothing, and the next operation on that node would find a lock with no record.
static void drop_lock_file(int fd, int dir, const char* name, bool made)
{
    if (made && locked_file_is_named(fd, dir, name))
        remove_name(dir, name);
    close(fd);
}

FileResult lock_file(const FileFolder* folder, const char* name, FileLock* lock,
                     FileReason* reason)
{
    *lock = FILE_NO_LOCK;
    reason->text[0] = '\0';
    int dir = folder_fd(folder);
    for (int tries = 0;; ++tries) {
        if (tries == LOCK_TRIES)
            return result_with_reason(FILE_WRITE_FAILED, reason,
                                      "cannot lock: the lock file keeps being replaced");
        bool made = false;
        int fd = open_lock_file(dir, name, &made);
        if (fd < 0)
            return result_with_system_error(FILE_WRITE_FAILED, reason,
                                            "cannot open the lock file", errno);
        struct stat status;
        if (fstat(fd, &status) != 0) {
            int error = errno;
            drop_lock_file(fd, dir, name, made);
            return result_with_system_error(FILE_UNREADABLE, reason, "stat", error);
        }
        FileResult result = check_private(status, false, reason);
        if (result != FILE_OK) {
            drop_lock_file(fd, dir, name, made);
            return result;
        }
        while (flock(fd, LOCK_EX) != 0) {
            if (errno == EINTR)
                continue;
            int error = errno;
            drop_lock_file(fd, dir, name, made);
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
