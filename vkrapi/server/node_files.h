// A node's files on disk and the one calling sequence that works on them. Updates are
// written beside the files they replace, synced, and renamed into place, so a run killed
// at any point leaves the old password working or the new one. The server folder and the
// password folder are used only when they are private and no one else can change the way
// to them, and are held open from their check on (open_private_folder): every file of the
// node is named relative to its held folder.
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
// The rename of N.rec is the point at which a change is made: before it, a fault leaves
// the old state and the change fails; once it has happened, the change has succeeded,
// whatever follows (a failed folder sync is tried once more and otherwise let be; a
// password file that cannot be renamed waits as N.pwd.new for the next holder of the lock).
// A node without N.rec, N.rec.new and N.pwd.new does not exist: operations on it fail
// without taking the lock, and a new node that gets no record leaves no lock behind. A lone
// N.lock, left by a registration killed before its record was written or one that could
// not lock it, is removed by the next operation on the node that takes its lock without
// waiting and finds the name still on the file it locked: a registration in progress
// holds it, and a lock file is only ever removed by a holder of its lock.
//
// The calling sequence:
//
//   - Declare a HeldNode on the stack (it holds secrets, and closing wipes them). Its
//     constructor calls open_node(config, name, access, &node, detail), keeping what
//     it returned in rc: open_node walks to and holds the server
//     folder (made when missing for NODE_NEW), takes the node's lock, and finishes or
//     undoes what an interrupted run left (the table above).
//   - When rc is RC_OK, run the operations below on &held.node, in any number and order;
//     each returns RC_OK or why not, and leaves the node open.
//   - Its destructor calls close_node(&node) once, whatever open_node returned, on every
//     path out: it removes the lock of a node that came to nothing, releases the lock,
//     closes the folders and wipes the node.
#pragma once

#include "files/file.h"
#include "return_codes.h"
#include "server/credential.h"
#include "vkrapi.h"

#include <stdint.h>

// Where the server and the client keep their files, and whether the client stores its password.
struct ServerConfig {
    const char* server_dir;   // the server's records, a private folder
    const char* password_dir; // the client's password files, a private folder
    bool store_password_file; // PasswordAccess generate: a change also stores the password file
};

// The names of the files of one node, in their folders.
struct NodeNames {
    char node_name[VKR_NAME_SIZE];           // the node's name, upper case
    char lock[FILE_NAME_SIZE];          // held for every operation on the node
    char record[FILE_NAME_SIZE];        // the server's record
    char record_new[FILE_NAME_SIZE];    // a record being written
    char password[FILE_NAME_SIZE];      // the client's password file
    char password_new[FILE_NAME_SIZE];  // a password file waiting for its record
};

// An open node: its held folders and lock, and everything an operation holds, wiped when
// it is closed.
struct OpenNode {
    const ServerConfig* config;
    NodeNames names;
    FileFolder server_folder;      // held from open_node on
    FileFolder password_folder;    // held once an operation needs it
    FileLock lock;                 // the node's lock, FILE_NO_LOCK when not held
    NodeRecord record;             // as read from the record
    NodeRecord updated;            // as it is to be written
    PasswordFile file;             // read, or to be written
    char text[RECORD_TEXT_SIZE];   // a file's text
    FileReason reason;             // a file call's reason
};

enum NodeAccess {
    NODE_EXISTING, // the node must exist (be registered)
    NODE_NEW,      // the node may be new: the server folder is created when missing
};

// Fills *names with the file names of the node name.
void node_names(const NodeName* name, NodeNames* names);

// Opens the node name as described above; returns RC_OK with *node open, or
// why not.
ReturnCode open_node(const ServerConfig* config, const NodeName* name, NodeAccess access,
                     OpenNode* node, Detail* detail);

// Closes the node as described above; always to be called once after open_node.
void close_node(OpenNode* node);

// A node held open for one operation: opened by the constructor, closed by the destructor,
// so that no way out of the operation leaves the lock held or the node's secrets unwiped.
struct HeldNode {
    OpenNode node;
    ReturnCode rc; // what open_node returned

    HeldNode(const ServerConfig* config, const NodeName* name, NodeAccess access,
             Detail* detail)
        : rc(open_node(config, name, access, &node, detail))
    {
    }
    ~HeldNode() { close_node(&node); }
    HeldNode(const HeldNode&) = delete;
    HeldNode& operator=(const HeldNode&) = delete;
};

// Returns true when the open node has a record (it is registered).
bool node_has_record(OpenNode* node);

// Reads the node's record into *record; returns RC_OK or why not (RC_NODE_UNKNOWN...).
ReturnCode read_record(OpenNode* node, NodeRecord* record, Detail* detail);

// Replaces the node's record by *record (written beside, synced, renamed, folder synced);
// returns RC_OK once the rename is done, or RC_SERVER_WRITE_FAILED with the old record in
// place and the file written beside it removed.
ReturnCode write_record(OpenNode* node, const NodeRecord* record, Detail* detail);

// Reads the node's password file and checks it against *record; returns RC_OK or why not.
ReturnCode check_password_file(OpenNode* node, const NodeRecord* record, Detail* detail);

// Refuses the node's password file, when there is one, that others could read or change
// (RC_PASSWORD_FILE_UNSAFE, with the file and its mode); returns RC_OK otherwise, a
// missing, damaged or stale one included, which a new password file replaces.
ReturnCode check_password_file_private(OpenNode* node, Detail* detail);

// Writes node->file beside the node's password file, creating the password folder (and
// the way to it) when missing; returns RC_OK or why not, leaving no file behind.
ReturnCode stage_password_file(OpenNode* node, Detail* detail);

// Renames the staged password file into place and syncs its folder, once the record that
// it was made for is in place. Nothing of this can fail the change: a password file that
// cannot be renamed stays staged, and the next operation on the node moves it into place.
void commit_password_file(OpenNode* node);

// Removes a staged password file that is not to be used.
void drop_staged_password_file(OpenNode* node);

// Test-only, in the test build of the library: kills the process at the named point of
// an update when VKR_TEST_KILL_AT names it, as a power cut would; nothing otherwise.
void test_kill_point(const char* point);
