#include "../file.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

FileResult fail(FileResult result, char* reason, const char* what, int error)
{
    snprintf(reason, FILE_REASON_SIZE, "%s: %s", what, strerror(error));
    return result;
}

// A private file or folder belongs to us and grants nothing to group or others.
FileResult check_private(const struct stat& status, bool folder, char* reason)
{
    if (folder ? !S_ISDIR(status.st_mode) : !S_ISREG(status.st_mode)) {
        snprintf(reason, FILE_REASON_SIZE, folder ? "not a folder" : "not a regular file");
        return FILE_UNREADABLE;
    }
    if (status.st_uid != geteuid()) {
        snprintf(reason, FILE_REASON_SIZE, "owned by user %u, not by the user running this",
                 static_cast<unsigned>(status.st_uid));
        return FILE_UNSAFE;
    }
    if ((status.st_mode & 077) != 0) {
        snprintf(reason, FILE_REASON_SIZE, "mode %04o lets others in (%s wanted)",
                 static_cast<unsigned>(status.st_mode & 07777), folder ? "0700" : "0600");
        return FILE_UNSAFE;
    }
    return FILE_OK;
}

// A file or folder that only the user or root can change: owned by one of them, and not
// writable by group or others (but for a folder owned by root with the sticky bit, in
// which no one can remove or rename what another user owns).
bool only_ours_or_roots(const struct stat& status, char* reason, size_t size)
{
    if (status.st_uid != 0 && status.st_uid != geteuid()) {
        snprintf(reason, size, "owned by user %u, neither root nor the user running this",
                 static_cast<unsigned>(status.st_uid));
        return false;
    }
    bool sticky_root_folder =
        S_ISDIR(status.st_mode) && status.st_uid == 0 && (status.st_mode & S_ISVTX) != 0;
    if ((status.st_mode & 022) != 0 && !sticky_root_folder) {
        snprintf(reason, size, "mode %04o lets group or others change it",
                 static_cast<unsigned>(status.st_mode & 07777));
        return false;
    }
    return true;
}

// Opens the regular file at path for reading, following links; returns FILE_OK with *fd
// open and *status filled, or why not.
FileResult open_regular_file(const char* path, int* fd, struct stat* status, char* reason)
{
    *fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (*fd < 0) {
        int error = errno;
        snprintf(reason, FILE_REASON_SIZE, "%s", strerror(error));
        return error == ENOENT || error == ENOTDIR ? FILE_NOT_FOUND : FILE_UNREADABLE;
    }
    if (fstat(*fd, status) != 0 || !S_ISREG(status->st_mode)) {
        snprintf(reason, FILE_REASON_SIZE, "not a regular file");
        close(*fd);
        *fd = -1;
        return FILE_UNREADABLE;
    }
    return FILE_OK;
}

constexpr int MAX_LINKS_ON_THE_WAY = 40; // symbolic links followed on the way, as the kernel does

// Fails the walk to a folder with result, the reason naming the folder at fault (cut
// short, rather than the complaint, when it is long).
FileResult way_fail(FileResult result, char* reason, const char* folder, const char* complaint)
{
    static const char MIDDLE[] = ", on the way to it: ";
    size_t tail = strlen(complaint);
    if (tail > FILE_REASON_SIZE / 2)
        tail = FILE_REASON_SIZE / 2;
    size_t head = strlen(folder);
    if (head > FILE_REASON_SIZE - sizeof MIDDLE - tail)
        head = FILE_REASON_SIZE - sizeof MIDDLE - tail;
    memcpy(reason, folder, head);
    memcpy(reason + head, MIDDLE, sizeof MIDDLE - 1);
    memcpy(reason + head + sizeof MIDDLE - 1, complaint, tail);
    reason[head + sizeof MIDDLE - 1 + tail] = '\0';
    return result;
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

FileResult read_open_file(int fd, char* buffer, size_t capacity, size_t* length, char* reason)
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
            snprintf(reason, FILE_REASON_SIZE, "larger than %zu bytes", capacity);
            return FILE_TOO_LARGE;
        }
        ssize_t got = read(fd, buffer + total, capacity - total);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            int error = errno;
            close(fd);
            return fail(FILE_UNREADABLE, reason, "read", error);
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
FileResult check_open_private_file(int fd, char* reason)
{
    struct stat status;
    if (fstat(fd, &status) != 0) {
        int error = errno;
        close(fd);
        return fail(FILE_UNREADABLE, reason, "stat", error);
    }
    FileResult result = check_private(status, false, reason);
    if (result != FILE_OK)
        close(fd);
    return result;
}

} // namespace

FileResult read_protected_file(const char* path, char* buffer, size_t capacity, size_t* length,
                               char* reason)
{
    *length = 0;
    reason[0] = '\0';
    int fd = -1;
    struct stat status;
    FileResult result = open_regular_file(path, &fd, &status, reason);
    if (result != FILE_OK)
        return result;
    if (!only_ours_or_roots(status, reason, FILE_REASON_SIZE)) {
        close(fd);
        return FILE_UNSAFE;
    }
    return read_open_file(fd, buffer, capacity, length, reason);
}

// Walks the path as the kernel resolves it, one name at a time, checking each folder
// (from / on) and each symbolic link before going through it. The last name of path is
// not walked: it is the folder that check_private_folder checks, without following it.
FileResult check_folder_way(const char* path, char* reason)
{
    reason[0] = '\0';
    if (path[0] != '/') {
        snprintf(reason, FILE_REASON_SIZE, "not an absolute path");
        return FILE_UNREADABLE;
    }
    // rest: the names still to walk; done: the folder reached, without links ("" is /).
    char rest[PATH_MAX];
    char done[PATH_MAX] = "";
    size_t end = strlen(path);
    while (end > 1 && path[end - 1] == '/')
        --end;
    while (end > 0 && path[end - 1] != '/')
        --end;
    if (end >= sizeof rest) {
        snprintf(reason, FILE_REASON_SIZE, "path too long");
        return FILE_UNREADABLE;
    }
    memcpy(rest, path, end);
    rest[end] = '\0';

    struct stat status;
    char complaint[FILE_REASON_SIZE];
    if (lstat("/", &status) != 0)
        return fail(FILE_UNREADABLE, reason, "/", errno);
    if (!only_ours_or_roots(status, complaint, sizeof complaint))
        return way_fail(FILE_UNSAFE, reason, "/", complaint);
    int links = 0;
    size_t at = 0;
    for (;;) {
        while (rest[at] == '/')
            ++at;
        if (rest[at] == '\0')
            return FILE_OK;
        size_t name_end = at;
        while (rest[name_end] != '\0' && rest[name_end] != '/')
            ++name_end;
        const char* name = rest + at;
        size_t name_length = name_end - at;
        at = name_end;
        if (name_length == 1 && name[0] == '.')
            continue;
        if (name_length == 2 && name[0] == '.' && name[1] == '.') {
            // done has no links, so its parent is where ".." leads.
            char* slash = strrchr(done, '/');
            if (slash != nullptr)
                *slash = '\0';
            continue;
        }
        char folder[PATH_MAX];
        memcpy(folder, done, strlen(done) + 1);
        if (!append_part(folder, sizeof folder, name, name_length)) {
            snprintf(reason, FILE_REASON_SIZE, "path too long");
            return FILE_UNREADABLE;
        }
        if (lstat(folder, &status) != 0) {
            int error = errno;
            return way_fail(error == ENOENT || error == ENOTDIR ? FILE_NOT_FOUND : FILE_UNREADABLE,
                            reason, folder, strerror(error));
        }
        if (S_ISLNK(status.st_mode)) {
            if (status.st_uid != 0 && status.st_uid != geteuid()) {
                snprintf(complaint, sizeof complaint,
                         "a symbolic link owned by user %u, neither root nor the user "
                         "running this",
                         static_cast<unsigned>(status.st_uid));
                return way_fail(FILE_UNSAFE, reason, folder, complaint);
            }
            if (++links > MAX_LINKS_ON_THE_WAY)
                return way_fail(FILE_UNREADABLE, reason, folder, "too many symbolic links");
            // The walk goes on through the link's target, then the rest of the way.
            char target[PATH_MAX];
            ssize_t target_length = readlink(folder, target, sizeof target);
            if (target_length < 0)
                return fail(FILE_UNREADABLE, reason, "readlink", errno);
            size_t left = strlen(rest + at);
            if (static_cast<size_t>(target_length) + 1 + left >= sizeof rest) {
                snprintf(reason, FILE_REASON_SIZE, "path too long");
                return FILE_UNREADABLE;
            }
            memmove(rest + target_length + 1, rest + at, left + 1);
            memcpy(rest, target, static_cast<size_t>(target_length));
            rest[target_length] = '/';
            at = 0;
            if (target[0] == '/')
                done[0] = '\0';
            continue;
        }
        if (!S_ISDIR(status.st_mode))
            return way_fail(FILE_UNREADABLE, reason, folder, "not a folder");
        if (!only_ours_or_roots(status, complaint, sizeof complaint))
            return way_fail(FILE_UNSAFE, reason, folder, complaint);
        memcpy(done, folder, strlen(folder) + 1);
    }
}

FileResult read_private_file(const char* path, char* buffer, size_t capacity, size_t* length,
                             char* reason)
{
    *length = 0;
    reason[0] = '\0';
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) {
        int error = errno;
        if (error == ELOOP) {
            snprintf(reason, FILE_REASON_SIZE, "a symbolic link, not a regular file");
            return FILE_UNSAFE;
        }
        snprintf(reason, FILE_REASON_SIZE, "%s", strerror(error));
        return error == ENOENT ? FILE_NOT_FOUND : FILE_UNREADABLE;
    }
    FileResult result = check_open_private_file(fd, reason);
    if (result != FILE_OK)
        return result;
    return read_open_file(fd, buffer, capacity, length, reason);
}

FileResult check_private_folder(const char* path, char* reason)
{
    reason[0] = '\0';
    struct stat status;
    if (lstat(path, &status) != 0) {
        int error = errno;
        snprintf(reason, FILE_REASON_SIZE, "%s", strerror(error));
        return error == ENOENT ? FILE_NOT_FOUND : FILE_UNREADABLE;
    }
    if (S_ISLNK(status.st_mode)) {
        snprintf(reason, FILE_REASON_SIZE, "a symbolic link, not a folder");
        return FILE_UNSAFE;
    }
    FileResult result = check_private(status, true, reason);
    if (result != FILE_OK)
        return result;
    if (access(path, R_OK | W_OK | X_OK) != 0)
        return fail(FILE_UNREADABLE, reason, "access", errno);
    return FILE_OK;
}

FileResult make_private_folder(const char* path, char* reason)
{
    reason[0] = '\0';
    if (mkdir(path, 0700) != 0 && errno != EEXIST)
        return fail(FILE_WRITE_FAILED, reason, "cannot create the folder", errno);
    return check_private_folder(path, reason);
}

FileResult write_private_file(const char* path, const char* data, size_t length, char* reason)
{
    reason[0] = '\0';
    if (unlink(path) != 0 && errno != ENOENT)
        return fail(FILE_WRITE_FAILED, reason, "cannot remove the old file", errno);
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return fail(FILE_WRITE_FAILED, reason, "cannot create", errno);
    size_t done = 0;
    while (done < length) {
        ssize_t put = write(fd, data + done, length - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            int error = put < 0 ? errno : EIO;
            close(fd);
            unlink(path);
            return fail(FILE_WRITE_FAILED, reason, "cannot write", error);
        }
        done += static_cast<size_t>(put);
    }
    if (fsync(fd) != 0) {
        int error = errno;
        close(fd);
        unlink(path);
        return fail(FILE_WRITE_FAILED, reason, "cannot sync", error);
    }
    if (close(fd) != 0) {
        int error = errno;
        unlink(path);
        return fail(FILE_WRITE_FAILED, reason, "cannot close", error);
    }
    return FILE_OK;
}

FileResult rename_file(const char* from, const char* to, char* reason)
{
    reason[0] = '\0';
    if (rename(from, to) != 0)
        return fail(FILE_WRITE_FAILED, reason, "cannot rename", errno);
    return FILE_OK;
}

FileResult remove_file(const char* path, char* reason)
{
    reason[0] = '\0';
    if (unlink(path) != 0 && errno != ENOENT)
        return fail(FILE_WRITE_FAILED, reason, "cannot remove", errno);
    return FILE_OK;
}

FileResult sync_folder(const char* path, char* reason)
{
    reason[0] = '\0';
    int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return fail(FILE_WRITE_FAILED, reason, "cannot open the folder", errno);
    if (fsync(fd) != 0) {
        int error = errno;
        close(fd);
        return fail(FILE_WRITE_FAILED, reason, "cannot sync the folder", error);
    }
    close(fd);
    return FILE_OK;
}

bool path_is_absolute(const char* path, size_t length)
{
    return length > 0 && path[0] == '/';
}

bool file_exists(const char* path)
{
    struct stat status;
    return lstat(path, &status) == 0;
}

const char* default_options_path()
{
    return "/etc/vkr/kpl.sys";
}

FileResult lock_file(const char* path, FileLock* lock, char* reason)
{
    *lock = FILE_NO_LOCK;
    reason[0] = '\0';
    int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return fail(FILE_WRITE_FAILED, reason, "cannot open the lock file", errno);
    FileResult result = check_open_private_file(fd, reason);
    if (result != FILE_OK)
        return result;
    while (flock(fd, LOCK_EX) != 0) {
        if (errno == EINTR)
            continue;
        int error = errno;
        close(fd);
        return fail(FILE_WRITE_FAILED, reason, "cannot lock", error);
    }
    *lock = fd;
    return FILE_OK;
}

void unlock_file(FileLock lock)
{
    if (lock == FILE_NO_LOCK)
        return;
    int fd = static_cast<int>(lock);
    flock(fd, LOCK_UN);
    close(fd);
}
