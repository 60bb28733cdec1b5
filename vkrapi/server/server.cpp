#include "server/server.h"

#include "secure/secret.h"

#include <string.h>
#include <time.h>

namespace {

// Returns true when verified is of the record as it stands (same salt, same stored key).
bool still_verified(const VerifiedRecord* verified, const NodeRecord* record)
{
    return verified != nullptr && verified->iterations == record->iterations &&
           memcmp(verified->salt, record->salt, SALT_SIZE) == 0 &&
           crypto_equal(verified->stored_key, record->stored_key, KEY_SIZE);
}

ReturnCode sign_on_node(OpenNode* node, const char* password, VerifiedRecord* verified,
                        Detail* detail)
{
    ReturnCode rc = read_record(node, &node->record, detail);
    if (rc != RC_OK)
        return rc;
    if (password == nullptr) {
        rc = check_password_file(node, &node->record, detail);
    } else {
        rc = check_password(&node->record, password, detail);
        if (rc == RC_OK && verified != nullptr) {
            verified->iterations = node->record.iterations;
            memcpy(verified->salt, node->record.salt, SALT_SIZE);
            memcpy(verified->stored_key, node->record.stored_key, KEY_SIZE);
        }
    }
    if (rc != RC_OK)
        return rc;
    return node->record.expired ? RC_PASSWORD_EXPIRED : RC_OK;
}

ReturnCode change_node(OpenNode* node, const char* old_password, const char* new_password,
                       const VerifiedRecord* verified, Detail* detail)
{
    const ServerConfig* config = node->config;
    ReturnCode rc = read_record(node, &node->record, detail);
    if (rc != RC_OK)
        return rc;
    // Another run may have changed the password since this session signed on: the
    // old password is then derived again, and refused if it is no longer the node's.
    if (!still_verified(verified, &node->record)) {
        rc = check_password(&node->record, old_password, detail);
        if (rc != RC_OK)
            return rc;
    }
    bool same = strcmp(old_password, new_password) == 0;
    if (same && node->record.expired)
        return RC_PASSWORD_REUSED;
    if (!same && strlen(new_password) < node->record.min_length)
        return detailed_failure(RC_PASSWORD_TOO_SHORT, detail,
                                "the server requires at least %u characters",
                                static_cast<unsigned>(node->record.min_length));

    node->updated = node->record;
    rc = make_credential(new_password, node->record.iterations, &node->updated, &node->file);
    if (rc != RC_OK)
        return rc;
    node->updated.expired = false;
    node->updated.set_time = static_cast<int64_t>(time(nullptr));

    if (config->store_password_file) {
        rc = stage_password_file(node, detail);
        if (rc != RC_OK)
            return rc;
    }
    rc = write_record(node, &node->updated, detail);
    if (rc != RC_OK) {
        if (config->store_password_file)
            drop_staged_password_file(node);
        return rc;
    }
    test_kill_point("record-replaced");
    // The server has the new password: the change is made. A password file that cannot be
    // renamed into place now is moved there by the next operation on the node.
    if (config->store_password_file)
        commit_password_file(node);
    test_kill_point("password-file-replaced");
    return RC_OK;
}

ReturnCode status_of_node(OpenNode* node, NodeStatus* status, Detail* detail)
{
    ReturnCode rc = read_record(node, &status->record, detail);
    if (rc != RC_OK)
        return rc;
    status->password_file_rc =
        check_password_file(node, &status->record, &status->password_file_detail);
    switch (status->password_file_rc) {
    case RC_OK:
        status->password_file = PASSWORD_FILE_MATCHES;
        break;
    case RC_PASSWORD_FILE_MISSING:
        status->password_file = PASSWORD_FILE_NONE;
        break;
    case RC_PASSWORD_FILE_STALE:
        status->password_file = PASSWORD_FILE_DIFFERS;
        break;
    default:
        status->password_file = PASSWORD_FILE_BAD;
        break;
    }
    return RC_OK;
}

// Opens the folder dir of subject as an operation will, creating nothing: no one else can
// change the way to it, and it is private; when may_be_missing, it (and folders on the way
// to it) may be missing, as it is then created when first needed. Returns RC_OK with
// *folder held, or not held when it is missing; or why not.
ReturnCode open_site_folder(FileSubject subject, const char* dir, bool may_be_missing,
                            FileFolder* folder, Detail* detail)
{
    FileReason reason = {};
    FileResult result = open_private_folder(dir, false, folder, &reason);
    if (result == FILE_NOT_FOUND && may_be_missing)
        return RC_OK;
    return file_fail(subject, result, dir, &reason, detail);
}

} // namespace

ReturnCode server_check_site(const ServerConfig* config, const NodeName* name,
                             NodeAccess access, Detail* detail)
{
    FileFolder server_folder = {FILE_NO_HANDLE, ""};
    FileFolder password_folder = {FILE_NO_HANDLE, ""};
    ReturnCode rc = open_site_folder(SUBJECT_SERVER_DIR, config->server_dir, access == NODE_NEW,
                                     &server_folder, detail);
    if (rc == RC_OK && config->store_password_file)
        rc = open_site_folder(SUBJECT_PASSWORD_DIR, config->password_dir, true, &password_folder,
                              detail);
    close_folder(&password_folder);
    if (rc == RC_OK && name != nullptr) {
        if (access == NODE_EXISTING) {
            HeldNode held(config, name, NODE_EXISTING, detail);
            rc = held.rc;
            if (rc == RC_OK)
                rc = read_record(&held.node, &held.node.record, detail);
            // A stored password that others could read is said before anyone types one,
            // as a sign-on that stores a new one would otherwise replace it silently.
            if (rc == RC_OK && config->store_password_file)
                rc = check_password_file_private(&held.node, detail);
        } else if (server_folder.handle != FILE_NO_HANDLE) {
            // A new node: only its record would make it registered (a record being written
            // without one is what a killed registration left, and is removed).
            NodeNames names;
            node_names(name, &names);
            if (file_exists(&server_folder, names.record))
                rc = detailed_failure(RC_NODE_EXISTS, detail, "%s", names.node_name);
        }
    }
    close_folder(&server_folder);
    return rc;
}

ReturnCode server_sign_on(const ServerConfig* config, const NodeName* name,
                          const char* password, VerifiedRecord* verified, Detail* detail)
{
    if (password != nullptr && !password_valid(password))
        return RC_PASSWORD_INVALID;
    HeldNode held(config, name, NODE_EXISTING, detail);
    if (held.rc != RC_OK)
        return held.rc;
    return sign_on_node(&held.node, password, verified, detail);
}

ReturnCode server_change_password(const ServerConfig* config, const NodeName* name,
                                  const char* old_password, const char* new_password,
                                  const VerifiedRecord* verified, Detail* detail)
{
    if (old_password == nullptr || new_password == nullptr)
        return RC_NULL_ARGUMENT;
    if (!password_valid(old_password) || !password_valid(new_password))
        return RC_PASSWORD_INVALID;
    HeldNode held(config, name, NODE_EXISTING, detail);
    if (held.rc != RC_OK)
        return held.rc;
    return change_node(&held.node, old_password, new_password, verified, detail);
}

ReturnCode server_register(const ServerConfig* config, const NodeName* name,
                           const char* password, uint32_t iterations, uint32_t min_length,
                           Detail* detail)
{
    if (password == nullptr)
        return RC_NULL_ARGUMENT;
    if (!password_valid(password))
        return RC_PASSWORD_INVALID;
    if (min_length < 1 || min_length > MAX_PASSWORD_LENGTH)
        return detailed_failure(RC_ARGUMENT_INVALID, detail, "the minimum length must be 1 to %zu",
                                MAX_PASSWORD_LENGTH);
    if (iterations < MIN_ITERATIONS || iterations > MAX_ITERATIONS)
        return detailed_failure(RC_ARGUMENT_INVALID, detail, "the iterations must be %u to %u",
                                static_cast<unsigned>(MIN_ITERATIONS),
                                static_cast<unsigned>(MAX_ITERATIONS));
    if (strlen(password) < min_length)
        return detailed_failure(RC_PASSWORD_TOO_SHORT, detail,
                                "the server requires at least %u characters",
                                static_cast<unsigned>(min_length));
    // The credential is made before the node is opened, so that nothing can fail between
    // taking a new node's lock and writing its record but the write itself.
    struct {
        NodeRecord record;
        PasswordFile file;
    } made;
    memset(&made, 0, sizeof made);
    memcpy(made.record.node_name, name->text, sizeof made.record.node_name);
    made.record.min_length = min_length;
    made.record.set_time = static_cast<int64_t>(time(nullptr));
    ReturnCode rc = make_credential(password, iterations, &made.record, &made.file);
    if (rc == RC_OK) {
        HeldNode held(config, name, NODE_NEW, detail);
        rc = held.rc;
        if (rc == RC_OK && node_has_record(&held.node))
            rc = detailed_failure(RC_NODE_EXISTS, detail, "%s", held.node.names.node_name);
        if (rc == RC_OK)
            rc = write_record(&held.node, &made.record, detail);
    }
    secure_wipe(&made, sizeof made);
    return rc;
}

ReturnCode server_expire(const ServerConfig* config, const NodeName* name, Detail* detail)
{
    HeldNode held(config, name, NODE_EXISTING, detail);
    OpenNode* node = &held.node;
    ReturnCode rc = held.rc;
    if (rc == RC_OK)
        rc = read_record(node, &node->record, detail);
    if (rc != RC_OK)
        return rc;
    node->record.expired = true;
    return write_record(node, &node->record, detail);
}

ReturnCode server_status(const ServerConfig* config, const NodeName* name,
                         NodeStatus* status, Detail* detail)
{
    *status = NodeStatus{};
    status->password_file = PASSWORD_FILE_NONE;
    HeldNode held(config, name, NODE_EXISTING, detail);
    if (held.rc != RC_OK)
        return held.rc;
    return status_of_node(&held.node, status, detail);
}
