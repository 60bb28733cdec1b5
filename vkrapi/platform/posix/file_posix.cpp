#include "../file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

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
            snprintf(reason, FILE_REASON_SIZE, "%s", strerror(errno));
            close(fd);
            return FILE_UNREADABLE;
        }
        if (got == 0)
            break;
        total += static_cast<size_t>(got);
    }
    close(fd);
    *length = total;
    return FILE_OK;
}
