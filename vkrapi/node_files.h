// A node's files on disk and the one way to work on them: with_node() opens the node,
// takes its lock, finishes or undoes what an interrupted run left, runs the operation, and
// releases the lock and wipes what the operation held. Updates are written beside the
// files they replace, synced, and renamed into place, so a run killed at any point leaves
// the old password working or the new one. The server folder and the password folder are
// used only when they are private and no one else can change the way to them
// (check_folder_way).
//
// A node N has, in the server folder, N.lock (held by every operation), N.rec (the
// server's record) and N.rec.new (a record being written), and in the password folder
// N.pwd (the client's password file) and N.pwd.new (a password file waiting for its
// record). A change writes N.pwd.new, then N.rec.new, renames N.rec.new to N.rec, then
// N.pwd.new to N.pwd, syncing each file and folder. The next holder of the lock finds:
//
//   state                               left by a run killed        recovery
//   N.rec [N.pwd]                       (at rest)                   nothing to do
//   + N.pwd.new, not for N.rec          after writing N.pwd.new     N.pwd.new removed
//   + N.rec.new [+ N.pwd.new]           before renaming the record  N.rec.new removed; then
//                                                                   as the rows above
//   + N.pwd.new made for N.rec          between the two renames     N.pwd.new renamed to N.pwd
//   N.rec.new without N.rec             registering                 N.rec.new removed: unknown
//
// A node without N.rec, N.rec.new and N.pwd.new does not exist: operations on it fail
// before the lock is taken, so they leave no file behind.
#pragma once

#include "credential.h"
#include "platform/file.h"
#include "return_codes.h"
#include "vkrapi.h"

#include <stdint.h>

// Where the server and the client keep their files, and whether the client stores its password.
struct ServerConfig {
    const char* server_dir;   // the server's records, a private folder
    const char* password_dir; // the client's password files, a private folder
    bool store_password_file; // PasswordAccess generate: a change also stores the password file
};

// The files of one node.
struct NodePaths {
    char node[VKR_NAME_SIZE];          // the node's name, upper case
    char lock[VKR_PATH_SIZE];          // held for every operation on the node
    char record[VKR_PATH_SIZE];        // the server's record
    char record_new[VKR_PATH_SIZE];    // a record being written
    char password[VKR_PATH_SIZE];      // the client's password file
    char password_new[VKR_PATH_SIZE];  // a password file waiting for its record
};

// An open node: its files and everything an operation holds, wiped when it ends.
struct Node {
    const ServerConfig* config;
    NodePaths paths;
    NodeRecord record;             // as read from the record
    NodeRecord updated;            // as it is to be written
    PasswordFile file;             // read, or to be written
    char text[RECORD_TEXT_SIZE];   // a file's text
    char reason[FILE_REASON_SIZE]; // a file call's reason
};

enum NodeAccess {
    NODE_EXISTING, // the node must exist (be registered)
    NODE_NEW,      // the node may be new: the server folder is created when missing
};

// An operation on an open node, under its lock; returns RC_OK or why not.
typedef ReturnCode (*NodeOperation)(Node* node, void* context, Detail* detail);

// Opens the node name as described above and runs operation(node, context, detail) under
// its lock; returns the operation's code, or why the node could not be opened.
ReturnCode with_node(const ServerConfig* config, const char* name, NodeAccess access,
                     NodeOperation operation, void* context, Detail* detail);

// Reads the node's record into *record; returns RC_OK or why not (RC_NODE_UNKNOWN...).
ReturnCode read_record(Node* node, NodeRecord* record, Detail* detail);

// Replaces the node's record by *record (written beside, synced, renamed, folder synced);
// returns RC_OK or RC_SERVER_WRITE_FAILED, with the old record in place.
ReturnCode write_record(Node* node, const NodeRecord* record, Detail* detail);

// Reads the node's password file and checks it against *record; returns RC_OK or why not.
ReturnCode check_password_file(Node* node, const NodeRecord* record, Detail* detail);

// Writes node->file beside the node's password file, creating the password folder when
// missing; returns RC_OK or why not.
ReturnCode stage_password_file(Node* node, Detail* detail);

// Renames the staged password file into place and syncs its folder; returns RC_OK or
// RC_PASSWORD_FILE_WRITE_FAILED (the next operation on the node then finishes it).
ReturnCode commit_password_file(Node* node, Detail* detail);

// Removes a staged password file that is not to be used.
void drop_staged_password_file(Node* node);

// Test-only, in the test build of the library: kills the process at the named point of
// an update when VKR_TEST_KILL_AT names it, as a power cut would; nothing otherwise.
void test_kill_point(const char* point);
