#include "server/node_files.h"

#include "secure/secret.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef VKRAPI_TEST_HOOKS
#include <signal.h>
#endif

void node_names(const NodeName* name, NodeNames* names)
{
    memset(names, 0, sizeof *names);
    memcpy(names->node_name, name->text, sizeof names->node_name);
    // A node's name is at most VKR_NAME_SIZE - 1 bytes, so these always fit.
    snprintf(names->lock, sizeof names->lock, "%s.lock", names->node_name);
    snprintf(names->record, sizeof names->record, "%s.rec", names->node_name);
    snprintf(names->record_new, sizeof names->record_new, "%s.rec.new", names->node_name);
    snprintf(names->password, sizeof names->password, "%s.pwd", names->node_name);
    snprintf(names->password_new, sizeof names->password_new, "%s.pwd.new", names->node_name);
}

namespace {

// Returns the code of a file call's result on the file name in folder, with *detail
// naming the file's path and the node's reason.
ReturnCode file_in_folder_fail(OpenNode* node, FileSubject subject, FileResult result,
                               const FileFolder* folder, const char* name, Detail* detail)
{
    char path[FILE_PATH_SIZE];
    join_path(folder->path, name, path, sizeof path);
    return file_fail(subject, result, path, &node->reason, detail);
}

// Holds the folder dir (of subject) in *folder, checked, creating it and the way to it
// first when make is set; returns RC_OK or why not. A folder already held is kept.
ReturnCode hold_folder(OpenNode* node, FileSubject subject, const char* dir, bool make,
                       FileFolder* folder, Detail* detail)
{
    if (folder->handle != FILE_NO_HANDLE)
        return RC_OK;
    return file_fail(subject, open_private_folder(dir, make, folder, &node->reason), dir,
                     &node->reason, detail);
}

ReturnCode hold_password_folder(OpenNode* node, bool make, Detail* detail)
{
    return hold_folder(node, SUBJECT_PASSWORD_DIR, node->config->password_dir, make,
                       &node->password_folder, detail);
}

// Syncs the folder after a rename or removal in it, trying once more when it fails. What
// has been renamed or removed stays so for every later run, so no caller fails for a sync
// that fails: after a power cut before the folder reached the disk, the next holder of the
// lock finds one of the states above.
void sync_after_change(const FileFolder* folder, FileReason* reason)
{
    if (sync_folder(folder, reason) != FILE_OK)
        sync_folder(folder, reason);
}

// Reads the password file name in the password folder into node->file; returns RC_OK or
// why not.
ReturnCode read_password_file(OpenNode* node, const char* name, Detail* detail)
{
    size_t length = 0;
    FileResult result = read_private_file(&node->password_folder, name, node->text,
                                          sizeof node->text, &length, &node->reason);
    ReturnCode rc = file_in_folder_fail(node, SUBJECT_PASSWORD_FILE, result,
                                        &node->password_folder, name, detail);
    if (rc != RC_OK)
        return rc;
    Detail why;
    rc = parse_password_file(node->text, length, &node->file, &why);
    secure_wipe(node->text, sizeof node->text);
    if (rc == RC_OK)
        return RC_OK;
    char path[FILE_PATH_SIZE];
    join_path(node->password_folder.path, name, path, sizeof path);
    return detailed_failure(rc, detail, "%s: %s", path, why.text);
}

// Finishes or undoes the update an interrupted run left behind (the table above).
ReturnCode recover(OpenNode* node, Detail* detail)
{
    const NodeNames* names = &node->names;
    if (file_exists(&node->server_folder, names->record_new)) {
        FileResult result = remove_file(&node->server_folder, names->record_new, &node->reason);
        if (result == FILE_OK)
            sync_after_change(&node->server_folder, &node->reason);
        else
            return file_in_folder_fail(node, SUBJECT_RECORD, result, &node->server_folder,
                                       names->record_new, detail);
    }
    // A password folder that is missing holds nothing to recover; one that cannot be used
    // is reported by whatever operation needs it.
    Detail ignored;
    if (hold_password_folder(node, false, &ignored) != RC_OK ||
        !file_exists(&node->password_folder, names->password_new))
        return RC_OK;
    ReturnCode rc = read_record(node, &node->record, detail);
    if (rc != RC_OK && rc != RC_NODE_UNKNOWN)
        return rc;
    bool belongs = rc == RC_OK && read_password_file(node, names->password_new, nullptr) == RC_OK &&
                   check_password_file_key(&node->record, &node->file, names->password_new,
                                           nullptr) == RC_OK;
    FileResult result = belongs ? rename_file(&node->password_folder, names->password_new,
                                              names->password, &node->reason)
                                : remove_file(&node->password_folder, names->password_new,
                                              &node->reason);
    if (result == FILE_OK)
        sync_after_change(&node->password_folder, &node->reason);
    return file_in_folder_fail(node, SUBJECT_PASSWORD_FILE, result, &node->password_folder,
                               names->password_new, detail);
}

// Returns true when some file of the node exists, so that it is or may be registered.
bool node_has_files(OpenNode* node)
{
    if (file_exists(&node->server_folder, node->names.record) ||
        file_exists(&node->server_folder, node->names.record_new))
        return true;
    Detail ignored;
    return hold_password_folder(node, false, &ignored) == RC_OK &&
           file_exists(&node->password_folder, node->names.password_new);
}

// Removes the lock file of a node that has no other file (left by a registration killed
// before its record was written), when no one holds it: a registration in progress does.
void remove_lone_lock(OpenNode* node)
{
    FileLock lock = FILE_NO_LOCK;
    if (take_free_lock(&node->server_folder, node->names.lock, &lock))
        unlock_file(&node->server_folder, node->names.lock, lock, !node_has_files(node));
}

} // namespace

#ifdef VKRAPI_TEST_HOOKS
void test_kill_point(const char* point)
{
    const char* wanted = getenv("VKR_TEST_KILL_AT");
    if (wanted != nullptr && strcmp(wanted, point) == 0)
        raise(SIGKILL);
}
#else
void test_kill_point(const char*) {}
#endif

ReturnCode open_node(const ServerConfig* config, const NodeName* name, NodeAccess access,
                     OpenNode* node, Detail* detail)
{
    memset(node, 0, sizeof *node);
    node->config = config;
    node->server_folder.handle = FILE_NO_HANDLE;
    node->password_folder.handle = FILE_NO_HANDLE;
    node->lock = FILE_NO_LOCK;
    node_names(name, &node->names);
    ReturnCode rc = hold_folder(node, SUBJECT_SERVER_DIR, config->server_dir,
                                access == NODE_NEW, &node->server_folder, detail);
    if (rc == RC_OK && access == NODE_EXISTING && !node_has_files(node)) {
        remove_lone_lock(node);
        rc = detailed_failure(RC_NODE_UNKNOWN, detail, "%s", node->names.node_name);
    }
    if (rc == RC_OK)
        rc = file_in_folder_fail(
            node, SUBJECT_NODE_LOCK,
            lock_file(&node->server_folder, node->names.lock, &node->lock, &node->reason),
            &node->server_folder, node->names.lock, detail);
    if (rc == RC_OK)
        rc = recover(node, detail);
    return rc;
}

void close_node(OpenNode* node)
{
    if (node->lock != FILE_NO_LOCK) {
        // A node that came to nothing (a registration that failed) keeps no lock file.
        bool nothing = !file_exists(&node->server_folder, node->names.record) &&
                       !file_exists(&node->server_folder, node->names.record_new) &&
                       (node->password_folder.handle == FILE_NO_HANDLE ||
                        !file_exists(&node->password_folder, node->names.password_new));
        unlock_file(&node->server_folder, node->names.lock, node->lock, nothing);
    }
    close_folder(&node->server_folder);
    close_folder(&node->password_folder);
    secure_wipe(node, sizeof *node);
}

bool node_has_record(OpenNode* node)
{
    return file_exists(&node->server_folder, node->names.record);
}

ReturnCode read_record(OpenNode* node, NodeRecord* record, Detail* detail)
{
    const NodeNames* names = &node->names;
    size_t length = 0;
    FileResult result = read_private_file(&node->server_folder, names->record, node->text,
                                          sizeof node->text, &length, &node->reason);
    // A missing record is named by its node: the node is not registered.
    if (result == FILE_NOT_FOUND)
        return file_fail(SUBJECT_RECORD, result, names->node_name, &node->reason, detail);
    ReturnCode rc = file_in_folder_fail(node, SUBJECT_RECORD, result, &node->server_folder,
                                        names->record, detail);
    if (rc != RC_OK)
        return rc;
    Detail why;
    rc = parse_record(node->text, length, record, &why);
    char path[FILE_PATH_SIZE];
    join_path(node->server_folder.path, names->record, path, sizeof path);
    if (rc != RC_OK)
        return detailed_failure(rc, detail, "%s: %s", path, why.text);
    if (strcmp(record->node_name, names->node_name) != 0)
        return detailed_failure(RC_RECORD_INVALID, detail, "%s: the record is of another node",
                                path);
    return RC_OK;
}

ReturnCode write_record(OpenNode* node, const NodeRecord* record, Detail* detail)
{
    const NodeNames* names = &node->names;
    size_t length = format_record(record, node->text, sizeof node->text);
    if (length == 0) {
        char path[FILE_PATH_SIZE];
        join_path(node->server_folder.path, names->record, path, sizeof path);
        return detailed_failure(RC_SERVER_WRITE_FAILED, detail, "%s: the record does not fit",
                                path);
    }
    FileResult result = write_private_file(&node->server_folder, names->record_new, node->text,
                                           length, &node->reason);
    if (result != FILE_OK)
        return file_in_folder_fail(node, SUBJECT_RECORD, result, &node->server_folder,
                                   names->record_new, detail);
    test_kill_point("record-written");
    result = rename_file(&node->server_folder, names->record_new, names->record, &node->reason);
    if (result != FILE_OK) {
        ReturnCode rc = file_in_folder_fail(node, SUBJECT_RECORD, result, &node->server_folder,
                                            names->record, detail);
        FileReason ignored;
        remove_file(&node->server_folder, names->record_new, &ignored);
        return rc;
    }
    // The record is in place: the change is made. A folder that cannot be synced leaves the
    // rename to the file system's own time to reach the disk.
    sync_after_change(&node->server_folder, &node->reason);
    return RC_OK;
}

ReturnCode check_password_file(OpenNode* node, const NodeRecord* record, Detail* detail)
{
    ReturnCode rc = hold_password_folder(node, false, detail);
    if (rc == RC_OK)
        rc = read_password_file(node, node->names.password, detail);
    if (rc == RC_OK) {
        char path[FILE_PATH_SIZE];
        join_path(node->password_folder.path, node->names.password, path, sizeof path);
        rc = check_password_file_key(record, &node->file, path, detail);
    }
    return rc;
}

ReturnCode check_password_file_private(OpenNode* node, Detail* detail)
{
    Detail found;
    if (hold_password_folder(node, false, &found) != RC_OK ||
        !file_exists(&node->password_folder, node->names.password))
        return RC_OK;
    ReturnCode rc = read_password_file(node, node->names.password, &found);
    secure_wipe(&node->file, sizeof node->file);
    if (rc != RC_PASSWORD_FILE_UNSAFE)
        return RC_OK;
    if (detail != nullptr)
        *detail = found;
    return rc;
}

ReturnCode stage_password_file(OpenNode* node, Detail* detail)
{
    // A folder held without making it was found; one not found is made now.
    ReturnCode rc = hold_password_folder(node, true, detail);
    if (rc != RC_OK)
        return rc;
    size_t length = format_password_file(&node->file, node->text, sizeof node->text);
    FileResult result = length == 0
                            ? FILE_WRITE_FAILED
                            : write_private_file(&node->password_folder, node->names.password_new,
                                                 node->text, length, &node->reason);
    if (length == 0)
        snprintf(node->reason.text, sizeof node->reason.text, "the password file does not fit");
    secure_wipe(node->text, sizeof node->text);
    if (result != FILE_OK)
        return file_in_folder_fail(node, SUBJECT_PASSWORD_FILE, result, &node->password_folder,
                                   node->names.password_new, detail);
    test_kill_point("password-file-written");
    return RC_OK;
}

void commit_password_file(OpenNode* node)
{
    if (rename_file(&node->password_folder, node->names.password_new, node->names.password,
                    &node->reason) == FILE_OK)
        sync_after_change(&node->password_folder, &node->reason);
}

void drop_staged_password_file(OpenNode* node)
{
    FileReason ignored;
    remove_file(&node->password_folder, node->names.password_new, &ignored);
}
