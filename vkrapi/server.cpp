#include "server.h"

#include "platform/file.h"
#include "return_codes.h"
#include "secure.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#ifdef VKRAPI_TEST_HOOKS
#include <signal.h>
#endif

namespace {

// The files of one node.
struct NodePaths {
    char node[VKR_NAME_SIZE];          // the node's name, upper case
    char lock[VKR_PATH_SIZE];          // held for every operation on the node
    char record[VKR_PATH_SIZE];        // the server's record
    char record_new[VKR_PATH_SIZE];    // a record being written
    char password[VKR_PATH_SIZE];      // the client's password file
    char password_new[VKR_PATH_SIZE];  // a password file waiting for its record
};

// Everything an operation holds that must not outlive it.
struct Work {
    NodeRecord record;
    NodeRecord updated;
    PasswordFile file;
    char text[RECORD_TEXT_SIZE];
    char reason[FILE_REASON_SIZE];
};

#ifdef VKRAPI_TEST_HOOKS
// Test-only, compiled only into the test build of the library: kills the process at the
// named point of an update when VKR_TEST_KILL_AT names it, as a power cut would.
void test_kill_point(const char* point)
{
    const char* wanted = getenv("VKR_TEST_KILL_AT");
    if (wanted != nullptr && strcmp(wanted, point) == 0)
        raise(SIGKILL);
}
#else
void test_kill_point(const char*) {}
#endif

ReturnCode fail(ReturnCode rc, char* detail, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vsnprintf(detail, VKR_TEXT_SIZE, format, args);
    va_end(args);
    return rc;
}

ReturnCode check_server_dir(const char* dir, FileResult result, const char* reason, char* detail)
{
    switch (result) {
    case FILE_OK:
        return RC_OK;
    case FILE_NOT_FOUND:
        return fail(RC_SERVER_DIR_MISSING, detail, "%s", dir);
    case FILE_UNSAFE:
        return fail(RC_SERVER_DIR_UNSAFE, detail, "%s: %s", dir, reason);
    default:
        return fail(RC_SERVER_DIR_UNREADABLE, detail, "%s: %s", dir, reason);
    }
}

ReturnCode node_paths(const ServerConfig* config, const char* node, NodePaths* paths,
                      char* detail)
{
    memset(paths, 0, sizeof *paths);
    if (node == nullptr || node[0] == '\0')
        return RC_NO_NODE_NAME;
    if (!normalise_node_name(node, paths->node))
        return fail(RC_NODE_NAME_INVALID, detail, "%.64s", node);
    // The folders are at most OPTIONS_PATH_SIZE bytes, so these always fit.
    snprintf(paths->lock, sizeof paths->lock, "%s/%s.lock", config->server_dir, paths->node);
    snprintf(paths->record, sizeof paths->record, "%s/%s.rec", config->server_dir, paths->node);
    snprintf(paths->record_new, sizeof paths->record_new, "%s/%s.rec.new", config->server_dir,
             paths->node);
    snprintf(paths->password, sizeof paths->password, "%s/%s.pwd", config->password_dir,
             paths->node);
    snprintf(paths->password_new, sizeof paths->password_new, "%s/%s.pwd.new",
             config->password_dir, paths->node);
    return RC_OK;
}

ReturnCode read_record(const NodePaths* paths, Work* work, NodeRecord* record, char* detail)
{
    size_t length = 0;
    switch (read_private_file(paths->record, work->text, sizeof work->text, &length,
                              work->reason)) {
    case FILE_OK:
        break;
    case FILE_NOT_FOUND:
        return fail(RC_NODE_UNKNOWN, detail, "%s", paths->node);
    case FILE_UNSAFE:
        return fail(RC_RECORD_UNSAFE, detail, "%s: %s", paths->record, work->reason);
    case FILE_TOO_LARGE:
        return fail(RC_RECORD_INVALID, detail, "%s: %s", paths->record, work->reason);
    default:
        return fail(RC_RECORD_UNREADABLE, detail, "%s: %s", paths->record, work->reason);
    }
    char reason[RECORD_REASON_SIZE];
    if (!parse_record(work->text, length, record, reason))
        return fail(RC_RECORD_INVALID, detail, "%s: %s", paths->record, reason);
    if (strcmp(record->node, paths->node) != 0)
        return fail(RC_RECORD_INVALID, detail, "%s: the record is of another node",
                    paths->record);
    return RC_OK;
}

// Replaces the node's record: written beside the old one, synced, renamed into place and
// the folder synced, so that a crash leaves the old record or the new one.
ReturnCode write_record(const ServerConfig* config, const NodePaths* paths, Work* work,
                        const NodeRecord* record, char* detail)
{
    size_t length = format_record(record, work->text, sizeof work->text);
    if (length == 0)
        return fail(RC_SERVER_WRITE_FAILED, detail, "%s: the record does not fit", paths->record);
    if (write_private_file(paths->record_new, work->text, length, work->reason) != FILE_OK)
        return fail(RC_SERVER_WRITE_FAILED, detail, "%s: %s", paths->record_new, work->reason);
    test_kill_point("record-written");
    if (rename_file(paths->record_new, paths->record, work->reason) != FILE_OK ||
        sync_folder(config->server_dir, work->reason) != FILE_OK) {
        remove_file(paths->record_new, work->reason);
        return fail(RC_SERVER_WRITE_FAILED, detail, "%s: %s", paths->record, work->reason);
    }
    return RC_OK;
}

ReturnCode password_dir_code(const ServerConfig* config, FileResult result, const char* reason,
                             char* detail)
{
    switch (result) {
    case FILE_OK:
        return RC_OK;
    case FILE_NOT_FOUND:
        return fail(RC_PASSWORD_FILE_MISSING, detail, "%s: the folder does not exist",
                    config->password_dir);
    case FILE_UNSAFE:
        return fail(RC_PASSWORD_FILE_UNSAFE, detail, "%s: %s", config->password_dir, reason);
    case FILE_WRITE_FAILED:
        return fail(RC_PASSWORD_FILE_WRITE_FAILED, detail, "%s: %s", config->password_dir, reason);
    default:
        return fail(RC_PASSWORD_FILE_UNREADABLE, detail, "%s: %s", config->password_dir, reason);
    }
}

// Reads the password file at path into work->file; returns RC_OK or why not.
ReturnCode read_password_file(const char* path, Work* work, char* detail)
{
    size_t length = 0;
    switch (read_private_file(path, work->text, sizeof work->text, &length, work->reason)) {
    case FILE_OK:
        break;
    case FILE_NOT_FOUND:
        return fail(RC_PASSWORD_FILE_MISSING, detail, "%s", path);
    case FILE_UNSAFE:
        return fail(RC_PASSWORD_FILE_UNSAFE, detail, "%s: %s", path, work->reason);
    case FILE_TOO_LARGE:
        return fail(RC_PASSWORD_FILE_INVALID, detail, "%s: %s", path, work->reason);
    default:
        return fail(RC_PASSWORD_FILE_UNREADABLE, detail, "%s: %s", path, work->reason);
    }
    char reason[RECORD_REASON_SIZE];
    bool parsed = parse_password_file(work->text, length, &work->file, reason);
    secure_wipe(work->text, sizeof work->text);
    if (!parsed)
        return fail(RC_PASSWORD_FILE_INVALID, detail, "%s: %s", path, reason);
    return RC_OK;
}

// Reads the node's password file and checks it against *record; returns RC_OK or why not.
ReturnCode check_password_file(const ServerConfig* config, const NodePaths* paths, Work* work,
                               const NodeRecord* record, char* detail)
{
    ReturnCode rc = password_dir_code(
        config, check_private_folder(config->password_dir, work->reason), work->reason, detail);
    if (rc == RC_OK)
        rc = read_password_file(paths->password, work, detail);
    if (rc == RC_OK && !record_accepts_password_file(record, &work->file))
        rc = fail(RC_PASSWORD_FILE_STALE, detail, "%s", paths->password);
    return rc;
}

// Finishes the update an interrupted run left behind: a record that was never renamed
// into place is dropped; a password file waiting beside the old one is moved into place
// when the record is already its, and dropped when it is not.
ReturnCode finish_pending(const ServerConfig* config, const NodePaths* paths, Work* work,
                          char* detail)
{
    if (file_exists(paths->record_new) &&
        (remove_file(paths->record_new, work->reason) != FILE_OK ||
         sync_folder(config->server_dir, work->reason) != FILE_OK))
        return fail(RC_SERVER_WRITE_FAILED, detail, "%s: %s", paths->record_new, work->reason);
    if (!file_exists(paths->password_new))
        return RC_OK;
    ReturnCode rc = read_record(paths, work, &work->record, detail);
    if (rc != RC_OK && rc != RC_NODE_UNKNOWN)
        return rc;
    char ignored[VKR_TEXT_SIZE];
    bool belongs = rc == RC_OK && read_password_file(paths->password_new, work, ignored) == RC_OK &&
                   record_accepts_password_file(&work->record, &work->file);
    FileResult result = belongs ? rename_file(paths->password_new, paths->password, work->reason)
                                : remove_file(paths->password_new, work->reason);
    if (result == FILE_OK)
        result = sync_folder(config->password_dir, work->reason);
    if (result != FILE_OK)
        return fail(RC_PASSWORD_FILE_WRITE_FAILED, detail, "%s: %s", paths->password_new,
                    work->reason);
    return RC_OK;
}

// Opens the node: checks the server folder, takes the node's lock and finishes any
// interrupted update; returns RC_OK with *lock held, or why not with no lock held.
ReturnCode open_node(const ServerConfig* config, const char* node, NodePaths* paths, Work* work,
                     FileLock* lock, char* detail)
{
    *lock = FILE_NO_LOCK;
    ReturnCode rc = node_paths(config, node, paths, detail);
    if (rc != RC_OK)
        return rc;
    rc = check_server_dir(config->server_dir, check_private_folder(config->server_dir, work->reason),
                          work->reason, detail);
    if (rc != RC_OK)
        return rc;
    FileResult result = lock_file(paths->lock, lock, work->reason);
    if (result != FILE_OK)
        return fail(result == FILE_UNSAFE ? RC_SERVER_DIR_UNSAFE : RC_SERVER_DIR_UNREADABLE,
                    detail, "%s: %s", paths->lock, work->reason);
    rc = finish_pending(config, paths, work, detail);
    if (rc != RC_OK) {
        unlock_file(*lock);
        *lock = FILE_NO_LOCK;
    }
    return rc;
}

ReturnCode sign_on_locked(const ServerConfig* config, const NodePaths* paths, Work* work,
                          const char* password, char* detail)
{
    ReturnCode rc = read_record(paths, work, &work->record, detail);
    if (rc != RC_OK)
        return rc;
    if (password == nullptr) {
        rc = check_password_file(config, paths, work, &work->record, detail);
        if (rc != RC_OK)
            return rc;
    } else if (!record_accepts_password(&work->record, password)) {
        return fail(RC_WRONG_PASSWORD, detail, "%s", paths->node);
    }
    return work->record.expired ? RC_PASSWORD_EXPIRED : RC_OK;
}

ReturnCode change_locked(const ServerConfig* config, const NodePaths* paths, Work* work,
                         const char* old_password, const char* new_password, char* detail)
{
    ReturnCode rc = read_record(paths, work, &work->record, detail);
    if (rc != RC_OK)
        return rc;
    if (!record_accepts_password(&work->record, old_password))
        return fail(RC_WRONG_PASSWORD, detail, "%s", paths->node);
    bool same = strcmp(old_password, new_password) == 0;
    if (same && work->record.expired)
        return RC_PASSWORD_REUSED;
    if (!same && strlen(new_password) < work->record.min_length)
        return fail(RC_PASSWORD_TOO_SHORT, detail,
                    "the server requires at least %u characters",
                    static_cast<unsigned>(work->record.min_length));

    work->updated = work->record;
    if (!make_credential(new_password, work->record.iterations, &work->updated, &work->file))
        return RC_CRYPTO_FAILED;
    work->updated.expired = false;
    work->updated.set_time = static_cast<int64_t>(time(nullptr));

    if (config->store_password_file) {
        rc = password_dir_code(config, make_private_folder(config->password_dir, work->reason),
                               work->reason, detail);
        if (rc != RC_OK)
            return rc;
        size_t length = format_password_file(&work->file, work->text, sizeof work->text);
        FileResult result = length == 0 ? FILE_WRITE_FAILED
                                        : write_private_file(paths->password_new, work->text,
                                                             length, work->reason);
        secure_wipe(work->text, sizeof work->text);
        if (result != FILE_OK)
            return fail(RC_PASSWORD_FILE_WRITE_FAILED, detail, "%s: %s", paths->password_new,
                        work->reason);
        test_kill_point("password-file-written");
    }
    rc = write_record(config, paths, work, &work->updated, detail);
    if (rc != RC_OK) {
        if (config->store_password_file)
            remove_file(paths->password_new, work->reason);
        return rc;
    }
    test_kill_point("record-replaced");
    if (config->store_password_file &&
        (rename_file(paths->password_new, paths->password, work->reason) != FILE_OK ||
         sync_folder(config->password_dir, work->reason) != FILE_OK))
        // The server has the new password; the next operation on the node moves the
        // waiting password file into place.
        return fail(RC_PASSWORD_FILE_WRITE_FAILED, detail, "%s: %s", paths->password,
                    work->reason);
    test_kill_point("password-file-replaced");
    return RC_OK;
}

} // namespace

ReturnCode server_sign_on(const ServerConfig* config, const char* node, const char* password,
                          char* detail)
{
    detail[0] = '\0';
    if (password != nullptr && !password_valid(password))
        return RC_PASSWORD_INVALID;
    NodePaths paths;
    Work work;
    FileLock lock;
    ReturnCode rc = open_node(config, node, &paths, &work, &lock, detail);
    if (rc == RC_OK)
        rc = sign_on_locked(config, &paths, &work, password, detail);
    unlock_file(lock);
    secure_wipe(&work, sizeof work);
    return rc;
}

ReturnCode server_change_password(const ServerConfig* config, const char* node,
                                  const char* old_password, const char* new_password,
                                  char* detail)
{
    detail[0] = '\0';
    if (old_password == nullptr || new_password == nullptr)
        return RC_NULL_ARGUMENT;
    if (!password_valid(old_password) || !password_valid(new_password))
        return RC_PASSWORD_INVALID;
    NodePaths paths;
    Work work;
    FileLock lock;
    ReturnCode rc = open_node(config, node, &paths, &work, &lock, detail);
    if (rc == RC_OK)
        rc = change_locked(config, &paths, &work, old_password, new_password, detail);
    unlock_file(lock);
    secure_wipe(&work, sizeof work);
    return rc;
}

ReturnCode server_register(const ServerConfig* config, const char* node, const char* password,
                           uint32_t iterations, uint32_t min_length, char* detail)
{
    detail[0] = '\0';
    if (password == nullptr)
        return RC_NULL_ARGUMENT;
    if (!password_valid(password))
        return RC_PASSWORD_INVALID;
    if (min_length < 1 || min_length > MAX_PASSWORD_LENGTH)
        return fail(RC_ARGUMENT_INVALID, detail, "the minimum length must be 1 to %zu",
                    MAX_PASSWORD_LENGTH);
    if (iterations < MIN_ITERATIONS || iterations > MAX_ITERATIONS)
        return fail(RC_ARGUMENT_INVALID, detail, "the iterations must be %u to %u",
                    static_cast<unsigned>(MIN_ITERATIONS), static_cast<unsigned>(MAX_ITERATIONS));
    if (strlen(password) < min_length)
        return fail(RC_PASSWORD_TOO_SHORT, detail, "the server requires at least %u characters",
                    static_cast<unsigned>(min_length));
    NodePaths paths;
    Work work;
    ReturnCode rc = node_paths(config, node, &paths, detail);
    if (rc != RC_OK)
        return rc;
    FileResult made = make_private_folder(config->server_dir, work.reason);
    rc = check_server_dir(config->server_dir, made == FILE_WRITE_FAILED ? FILE_UNREADABLE : made,
                          work.reason, detail);
    if (rc != RC_OK) {
        secure_wipe(&work, sizeof work);
        return rc;
    }
    FileLock lock;
    rc = open_node(config, node, &paths, &work, &lock, detail);
    if (rc == RC_OK && file_exists(paths.record))
        rc = fail(RC_NODE_EXISTS, detail, "%s", paths.node);
    if (rc == RC_OK) {
        memset(&work.updated, 0, sizeof work.updated);
        memcpy(work.updated.node, paths.node, sizeof work.updated.node);
        work.updated.min_length = min_length;
        work.updated.set_time = static_cast<int64_t>(time(nullptr));
        if (!make_credential(password, iterations, &work.updated, &work.file))
            rc = RC_CRYPTO_FAILED;
        else
            rc = write_record(config, &paths, &work, &work.updated, detail);
    }
    unlock_file(lock);
    secure_wipe(&work, sizeof work);
    return rc;
}

ReturnCode server_expire(const ServerConfig* config, const char* node, char* detail)
{
    detail[0] = '\0';
    NodePaths paths;
    Work work;
    FileLock lock;
    ReturnCode rc = open_node(config, node, &paths, &work, &lock, detail);
    if (rc == RC_OK)
        rc = read_record(&paths, &work, &work.record, detail);
    if (rc == RC_OK) {
        work.record.expired = true;
        rc = write_record(config, &paths, &work, &work.record, detail);
    }
    unlock_file(lock);
    secure_wipe(&work, sizeof work);
    return rc;
}

ReturnCode server_status(const ServerConfig* config, const char* node, NodeRecord* record,
                         PasswordFileState* state, char* detail)
{
    detail[0] = '\0';
    *state = PASSWORD_FILE_NONE;
    memset(record, 0, sizeof *record);
    NodePaths paths;
    Work work;
    FileLock lock;
    ReturnCode rc = open_node(config, node, &paths, &work, &lock, detail);
    if (rc == RC_OK)
        rc = read_record(&paths, &work, record, detail);
    if (rc == RC_OK) {
        switch (check_password_file(config, &paths, &work, record, detail)) {
        case RC_OK:
            *state = PASSWORD_FILE_MATCHES;
            break;
        case RC_PASSWORD_FILE_MISSING:
            *state = PASSWORD_FILE_NONE;
            detail[0] = '\0';
            break;
        case RC_PASSWORD_FILE_STALE:
            *state = PASSWORD_FILE_DIFFERS;
            break;
        default:
            *state = PASSWORD_FILE_BAD;
            break;
        }
    }
    unlock_file(lock);
    secure_wipe(&work, sizeof work);
    return rc;
}
