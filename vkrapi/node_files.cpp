/*
 * Runs operations on a node's files under its lock, with one Node carrying all their state.
 * with_node resolves the paths, checks the server folder, locks, recovers and only then calls the
 * operation, which works through the record and password file functions below. These share
 * node->text and node->reason as scratch space, so each call may overwrite what the last one left
 * there. An update calls stage_password_file, then write_record, then commit_password_file;
 * recover relies on that order when it matches a staged file against the record.
 */
#include "node_files.h"

#include "secure.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef VKRAPI_TEST_HOOKS
#include <signal.h>
#endif

namespace {

// Builds each path from the normalised name, so that different spellings of one node lead to the
// same lock and files. The paths stay empty when the name is missing or refused.
ReturnCode node_paths(const ServerConfig* config, const char* node, NodePaths* paths,
                      Detail* detail)
{
    memset(paths, 0, sizeof *paths);
    if (node == nullptr || node[0] == '\0')
        return RC_NO_NODE_NAME;
    if (!normalise_node_name(node, paths->node))
        return detailed_failure(RC_NODE_NAME_INVALID, detail, "%.64s", node);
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

// Checks that the folder dir (of subject) is private and that no one else can change the
// way to it, creating it first when make is set; returns RC_OK or why not.
ReturnCode open_folder(Node* node, FileSubject subject, const char* dir, bool make,
                       Detail* detail)
{
    // The way is checked before the folder itself: a private folder proves little if someone else
    // could swap it for another. A missing folder passes on only when make is set.
    FileResult result = check_folder_way(dir, node->reason);
    // Where a folder on the way is missing, creating the folder fails and says so (only
    // root or the user could make the missing one meanwhile: the way to it was walked).
    if (result == FILE_OK || (make && result == FILE_NOT_FOUND))
        result = make ? make_private_folder(dir, node->reason)
                      : check_private_folder(dir, node->reason);
    return file_fail(subject, result, dir, node->reason, detail);
}

// Reads the password file at path into node->file; returns RC_OK or why not.
ReturnCode read_password_file(Node* node, const char* path, Detail* detail)
{
    size_t length = 0;
    ReturnCode rc = file_fail(
        SUBJECT_PASSWORD_FILE,
        read_private_file(path, node->text, sizeof node->text, &length, node->reason), path,
        node->reason, detail);
    if (rc != RC_OK)
        return rc;
    // The parser's reason goes into a Detail of its own, so that the path can be put before it in
    // the caller's.
    Detail why;
    rc = parse_password_file(node->text, length, &node->file, &why);
    // Wiped whether or not parsing succeeded; the parsed values stay in node->file until with_node
    // wipes the node.
    secure_wipe(node->text, sizeof node->text);
    return rc == RC_OK ? RC_OK : detailed_failure(rc, detail, "%s: %s", path, why.text);
}

// Finishes or undoes the update an interrupted run left behind (the table above).
ReturnCode recover(Node* node, Detail* detail)
{
    const NodePaths* paths = &node->paths;
    const ServerConfig* config = node->config;
    // A record still under its temporary name never took effect, so it goes first, and N.rec alone
    // then decides what becomes of a staged password file.
    if (file_exists(paths->record_new)) {
        FileResult result = remove_file(paths->record_new, node->reason);
        if (result == FILE_OK)
            result = sync_folder(config->server_dir, node->reason);
        if (result != FILE_OK)
            return file_fail(SUBJECT_RECORD, result, paths->record_new, node->reason, detail);
    }
    if (!file_exists(paths->password_new))
        return RC_OK;
    ReturnCode rc = open_folder(node, SUBJECT_PASSWORD_DIR, config->password_dir, false, detail);
    if (rc != RC_OK)
        return rc;
    rc = read_record(node, &node->record, detail);
    // An unknown node is no error here: a registration stopped before its record was in place
    // leaves a staged file with no record, which is removed below. Other failures to read the
    // record return with the staged file untouched.
    if (rc != RC_OK && rc != RC_NODE_UNKNOWN)
        return rc;
    // The record's key check tells the two cases apart: a match means the record was already
    // replaced and only the last rename is outstanding. No detail is passed, because a mismatch is
    // an answer and not a failure to report.
    bool belongs = rc == RC_OK && read_password_file(node, paths->password_new, nullptr) == RC_OK &&
                   check_password_file_key(&node->record, &node->file, paths->password_new,
                                           nullptr) == RC_OK;
    FileResult result = belongs ? rename_file(paths->password_new, paths->password, node->reason)
                                : remove_file(paths->password_new, node->reason);
    if (result == FILE_OK)
        result = sync_folder(config->password_dir, node->reason);
    return file_fail(SUBJECT_PASSWORD_FILE, result, paths->password_new, node->reason, detail);
}

// Returns true when some file of the node exists, so that it is or may be registered.
bool node_has_files(const NodePaths* paths)
{
    // N.pwd and N.lock do not count: a node with only these left is treated as unknown.
    return file_exists(paths->record) || file_exists(paths->record_new) ||
           file_exists(paths->password_new);
}

} // namespace

#ifdef VKRAPI_TEST_HOOKS
void test_kill_point(const char* point)
{
    const char* wanted = getenv("VKR_TEST_KILL_AT");
    // SIGKILL cannot be caught, so neither the unlocking nor the wiping in with_node runs.
    if (wanted != nullptr && strcmp(wanted, point) == 0)
        raise(SIGKILL);
}
#else
void test_kill_point(const char*) {}
#endif

// Each step runs only while rc is RC_OK, so the first failure is the one returned, and control
// still reaches the unlocking and wiping at the end.
ReturnCode with_node(const ServerConfig* config, const char* name, NodeAccess access,
                     NodeOperation operation, void* context, Detail* detail)
{
    Node node;
    memset(&node, 0, sizeof node);
    node.config = config;
    // Lets unlock_file be called on every path, also when a step before lock_file failed.
    FileLock lock = FILE_NO_LOCK;
    ReturnCode rc = node_paths(config, name, &node.paths, detail);
    if (rc == RC_OK)
        rc = open_folder(&node, SUBJECT_SERVER_DIR, config->server_dir, access == NODE_NEW,
                         detail);
    if (rc == RC_OK && access == NODE_EXISTING && !node_has_files(&node.paths))
        rc = detailed_failure(RC_NODE_UNKNOWN, detail, "%s", node.paths.node);
    if (rc == RC_OK)
        rc = file_fail(SUBJECT_NODE_LOCK, lock_file(node.paths.lock, &lock, node.reason),
                       node.paths.lock, node.reason, detail);
    // Must come after the lock, or it could take another run's update in progress for an
    // interrupted one.
    if (rc == RC_OK)
        rc = recover(&node, detail);
    if (rc == RC_OK)
        rc = operation(&node, context, detail);
    unlock_file(lock);
    secure_wipe(&node, sizeof node);
    return rc;
}

ReturnCode read_record(Node* node, NodeRecord* record, Detail* detail)
{
    const NodePaths* paths = &node->paths;
    size_t length = 0;
    FileResult result =
        read_private_file(paths->record, node->text, sizeof node->text, &length, node->reason);
    // A missing record is named by its node: the node is not registered.
    ReturnCode rc = file_fail(SUBJECT_RECORD, result,
                              result == FILE_NOT_FOUND ? paths->node : paths->record,
                              node->reason, detail);
    if (rc != RC_OK)
        return rc;
    Detail why;
    rc = parse_record(node->text, length, record, &why);
    if (rc != RC_OK)
        return detailed_failure(rc, detail, "%s: %s", paths->record, why.text);
    // Refuses a record file that was copied or renamed from another node: "A.rec" must itself name
    // node A.
    if (strcmp(record->node, paths->node) != 0)
        return detailed_failure(RC_RECORD_INVALID, detail, "%s: the record is of another node",
                                paths->record);
    return RC_OK;
}

ReturnCode write_record(Node* node, const NodeRecord* record, Detail* detail)
{
    const NodePaths* paths = &node->paths;
    size_t length = format_record(record, node->text, sizeof node->text);
    // A length of 0 means the text did not fit; nothing has been written yet, so the old record
    // stands.
    if (length == 0)
        return detailed_failure(RC_SERVER_WRITE_FAILED, detail, "%s: the record does not fit",
                                paths->record);
    FileResult result = write_private_file(paths->record_new, node->text, length, node->reason);
    if (result != FILE_OK)
        return file_fail(SUBJECT_RECORD, result, paths->record_new, node->reason, detail);
    test_kill_point("record-written");
    result = rename_file(paths->record_new, paths->record, node->reason);
    if (result == FILE_OK)
        result = sync_folder(node->config->server_dir, node->reason);
    if (result != FILE_OK) {
        // The code and detail are made before the clean-up, since remove_file is given the same
        // reason buffer and could overwrite the cause.
        ReturnCode rc = file_fail(SUBJECT_RECORD, result, paths->record, node->reason, detail);
        remove_file(paths->record_new, node->reason);
        return rc;
    }
    return RC_OK;
}

// Checks the file in place, N.pwd, not a staged one, and leaves its contents in node->file,
// replacing what was there.
ReturnCode check_password_file(Node* node, const NodeRecord* record, Detail* detail)
{
    ReturnCode rc =
        open_folder(node, SUBJECT_PASSWORD_DIR, node->config->password_dir, false, detail);
    if (rc == RC_OK)
        rc = read_password_file(node, node->paths.password, detail);
    if (rc == RC_OK)
        rc = check_password_file_key(record, &node->file, node->paths.password, detail);
    return rc;
}

// Call it before write_record, with node->file filled in. Until the record is replaced, the staged
// file does not match it and recover would remove it.
ReturnCode stage_password_file(Node* node, Detail* detail)
{
    ReturnCode rc =
        open_folder(node, SUBJECT_PASSWORD_DIR, node->config->password_dir, true, detail);
    if (rc != RC_OK)
        return rc;
    size_t length = format_password_file(&node->file, node->text, sizeof node->text);
    FileResult result = length == 0 ? FILE_WRITE_FAILED
                                    : write_private_file(node->paths.password_new, node->text,
                                                         length, node->reason);
    // No file call ran in this case, so the reason that file_fail reports has to be filled in
    // here.
    if (length == 0)
        snprintf(node->reason, sizeof node->reason, "the password file does not fit");
    // Comes before the result is looked at, so the text is wiped on failure as well.
    secure_wipe(node->text, sizeof node->text);
    if (result != FILE_OK)
        return file_fail(SUBJECT_PASSWORD_FILE, result, node->paths.password_new, node->reason,
                         detail);
    test_kill_point("password-file-written");
    return RC_OK;
}

// Call it only once write_record has succeeded. If the rename fails, the staged file is left where
// it is, for recover to match with the new record and rename.
ReturnCode commit_password_file(Node* node, Detail* detail)
{
    FileResult result = rename_file(node->paths.password_new, node->paths.password, node->reason);
    if (result == FILE_OK)
        result = sync_folder(node->config->password_dir, node->reason);
    return file_fail(SUBJECT_PASSWORD_FILE, result, node->paths.password, node->reason, detail);
}

// Report an earlier failure before calling this, as node->reason may be overwritten. The result is
// ignored because recover deals with a file that stays behind.
void drop_staged_password_file(Node* node)
{
    remove_file(node->paths.password_new, node->reason);
}
