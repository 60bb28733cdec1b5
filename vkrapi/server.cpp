#include "server.h"

#include "secure.h"

#include <stdio.h>
#include <string.h>
#include <time.h>

namespace {

struct SignOn {
    const char* password;     // null: sign on with the password file
    VerifiedRecord* verified; // filled after a password was checked, when not null
};

ReturnCode sign_on_node(Node* node, void* context, Detail* detail)
{
    const SignOn* sign_on = static_cast<const SignOn*>(context);
    ReturnCode rc = read_record(node, &node->record, detail);
    if (rc != RC_OK)
        return rc;
    if (sign_on->password == nullptr) {
        rc = check_password_file(node, &node->record, detail);
    } else {
        rc = check_password(&node->record, sign_on->password, detail);
        if (rc == RC_OK && sign_on->verified != nullptr) {
            sign_on->verified->iterations = node->record.iterations;
            memcpy(sign_on->verified->salt, node->record.salt, SALT_SIZE);
            memcpy(sign_on->verified->stored_key, node->record.stored_key, KEY_SIZE);
        }
    }
    if (rc != RC_OK)
        return rc;
    return node->record.expired ? RC_PASSWORD_EXPIRED : RC_OK;
}

struct Change {
    const char* old_password;
    const char* new_password;
    const VerifiedRecord* verified; // the sign-on's proof of old_password, or null
};

// Returns true when verified is of the record as it stands (same salt, same stored key).
bool still_verified(const VerifiedRecord* verified, const NodeRecord* record)
{
    return verified != nullptr && verified->iterations == record->iterations &&
           memcmp(verified->salt, record->salt, SALT_SIZE) == 0 &&
           crypto_equal(verified->stored_key, record->stored_key, KEY_SIZE);
}

ReturnCode change_node(Node* node, void* context, Detail* detail)
{
    const Change* change = static_cast<const Change*>(context);
    const ServerConfig* config = node->config;
    ReturnCode rc = read_record(node, &node->record, detail);
    if (rc != RC_OK)
        return rc;
    // Another run may have changed the password since this session signed on: the
    // old password is then derived again, and refused if it is no longer the node's.
    if (!still_verified(change->verified, &node->record)) {
        rc = check_password(&node->record, change->old_password, detail);
        if (rc != RC_OK)
            return rc;
    }
    bool same = strcmp(change->old_password, change->new_password) == 0;
    if (same && node->record.expired)
        return RC_PASSWORD_REUSED;
    if (!same && strlen(change->new_password) < node->record.min_length)
        return detailed_failure(RC_PASSWORD_TOO_SHORT, detail,
                                "the server requires at least %u characters",
                                static_cast<unsigned>(node->record.min_length));

    node->updated = node->record;
    rc = make_credential(change->new_password, node->record.iterations, &node->updated,
                         &node->file);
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
    // Should this fail, the server has the new password; the next operation on the node
    // moves the waiting password file into place.
    if (config->store_password_file)
        rc = commit_password_file(node, detail);
    if (rc == RC_OK)
        test_kill_point("password-file-replaced");
    return rc;
}

ReturnCode register_node(Node* node, void* context, Detail* detail)
{
    const NodeRecord* record = static_cast<const NodeRecord*>(context);
    if (file_exists(node->paths.record))
        return detailed_failure(RC_NODE_EXISTS, detail, "%s", node->paths.node);
    return write_record(node, record, detail);
}

ReturnCode expire_node(Node* node, void*, Detail* detail)
{
    ReturnCode rc = read_record(node, &node->record, detail);
    if (rc != RC_OK)
        return rc;
    node->record.expired = true;
    return write_record(node, &node->record, detail);
}

ReturnCode status_of_node(Node* node, void* context, Detail* detail)
{
    NodeStatus* status = static_cast<NodeStatus*>(context);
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

ReturnCode read_record_of_node(Node* node, void*, Detail* detail)
{
    return read_record(node, &node->record, detail);
}

// Checks the folder dir of subject as an operation will find it: no one else can change
// the way to it, and it is private; when may_be_missing, it (and folders on the way to it)
// may be missing, as it is then created when first needed.
ReturnCode check_site_folder(FileSubject subject, const char* dir, bool may_be_missing,
                             Detail* detail)
{
    char reason[FILE_REASON_SIZE];
    FileResult result = check_folder_way(dir, reason);
    if (result == FILE_OK)
        result = check_private_folder(dir, reason);
    if (result == FILE_NOT_FOUND && may_be_missing)
        return RC_OK;
    return file_fail(subject, result, dir, reason, detail);
}

} // namespace

ReturnCode server_check_site(const ServerConfig* config, const char* node, NodeAccess access,
                             Detail* detail)
{
    ReturnCode rc =
        check_site_folder(SUBJECT_SERVER_DIR, config->server_dir, access == NODE_NEW, detail);
    if (rc == RC_OK && config->store_password_file)
        rc = check_site_folder(SUBJECT_PASSWORD_DIR, config->password_dir, true, detail);
    if (rc != RC_OK || node == nullptr || node[0] == '\0')
        return rc;
    if (access == NODE_EXISTING)
        return with_node(config, node, NODE_EXISTING, read_record_of_node, nullptr, detail);
    // A new node: only its record would make it registered (a record being written
    // without one is what a killed registration left, and is removed).
    char upper[VKR_NAME_SIZE];
    if (!normalise_node_name(node, upper))
        return detailed_failure(RC_NODE_NAME_INVALID, detail, "%.64s", node);
    char record[VKR_PATH_SIZE];
    snprintf(record, sizeof record, "%s/%s.rec", config->server_dir, upper);
    if (file_exists(record))
        return detailed_failure(RC_NODE_EXISTS, detail, "%s", upper);
    return RC_OK;
}

ReturnCode server_sign_on(const ServerConfig* config, const char* node, const char* password,
                          VerifiedRecord* verified, Detail* detail)
{
    if (password != nullptr && !password_valid(password))
        return RC_PASSWORD_INVALID;
    SignOn sign_on = {password, verified};
    return with_node(config, node, NODE_EXISTING, sign_on_node, &sign_on, detail);
}

ReturnCode server_change_password(const ServerConfig* config, const char* node,
                                  const char* old_password, const char* new_password,
                                  const VerifiedRecord* verified, Detail* detail)
{
    if (old_password == nullptr || new_password == nullptr)
        return RC_NULL_ARGUMENT;
    if (!password_valid(old_password) || !password_valid(new_password))
        return RC_PASSWORD_INVALID;
    Change change = {old_password, new_password, verified};
    return with_node(config, node, NODE_EXISTING, change_node, &change, detail);
}

ReturnCode server_register(const ServerConfig* config, const char* node, const char* password,
                           uint32_t iterations, uint32_t min_length, Detail* detail)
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
    ReturnCode rc = RC_OK;
    if (node != nullptr && node[0] != '\0' && !normalise_node_name(node, made.record.node))
        rc = detailed_failure(RC_NODE_NAME_INVALID, detail, "%.64s", node);
    made.record.min_length = min_length;
    made.record.set_time = static_cast<int64_t>(time(nullptr));
    if (rc == RC_OK && node != nullptr && node[0] != '\0')
        rc = make_credential(password, iterations, &made.record, &made.file);
    if (rc == RC_OK)
        rc = with_node(config, node, NODE_NEW, register_node, &made.record, detail);
    secure_wipe(&made, sizeof made);
    return rc;
}

ReturnCode server_expire(const ServerConfig* config, const char* node, Detail* detail)
{
    return with_node(config, node, NODE_EXISTING, expire_node, nullptr, detail);
}

ReturnCode server_status(const ServerConfig* config, const char* node, NodeStatus* status,
                         Detail* detail)
{
    *status = NodeStatus{};
    status->password_file = PASSWORD_FILE_NONE;
    return with_node(config, node, NODE_EXISTING, status_of_node, status, detail);
}
