#include "../file.h"

#include <errno.h>
#include <fcntl.h>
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

FileResult read_whole_file(const char* path, char* buffer, size_t capacity, size_t* length,
                           char* reason)
{
    *length = 0;
    reason[0] = '\0';
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        int error = errno;
        snprintf(reason, FILE_REASON_SIZE, "%s", strerror(error));
        return error == ENOENT || error == ENOTDIR ? FILE_NOT_FOUND : FILE_UNREADABLE;
    }
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        snprintf(reason, FILE_REASON_SIZE, "not a regular file");
        close(fd);
        return FILE_UNREADABLE;
    }
    return read_open_file(fd, buffer, capacity, length, reason);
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
