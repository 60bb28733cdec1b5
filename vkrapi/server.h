// The embedded server: one record per node in the server folder, and the client's
// password files in the password folder. Every operation on a node holds the node's lock
// and first finishes or undoes an update that an earlier run left half done, so the
// record and the password file agree whenever the lock is free.
#pragma once

#include "credential.h"
#include "vkrapi.h"

#include <stdint.h>

// Where the server and the client keep their files, and whether the client stores its password.
struct ServerConfig {
    const char* server_dir;   // the server's records, a private folder
    const char* password_dir; // the client's password files, a private folder
    bool store_password_file; // PasswordAccess generate: a change also stores the password file
};

enum PasswordFileState {
    PASSWORD_FILE_NONE,    // no password file for the node
    PASSWORD_FILE_MATCHES, // made for the node's current password
    PASSWORD_FILE_DIFFERS, // made for another password of the node
    PASSWORD_FILE_BAD,     // damaged, unsafe or unreadable (the detail says which)
};

// Checks password (null: the node's password file) against the node's record; returns
// RC_OK, RC_PASSWORD_EXPIRED when it is right but expired, or why not, with detail filled.
ReturnCode server_sign_on(const ServerConfig* config, const char* node, const char* password,
                          char* detail);

// Checks old_password again and sets new_password (which may equal it: the password is
// then stored again, and the minimum length is not applied); returns RC_OK or why not.
ReturnCode server_change_password(const ServerConfig* config, const char* node,
                                  const char* old_password, const char* new_password,
                                  char* detail);

// Registers a new node with its initial password; returns RC_OK or why not.
ReturnCode server_register(const ServerConfig* config, const char* node, const char* password,
                           uint32_t iterations, uint32_t min_length, char* detail);

// Marks the node's password expired; returns RC_OK or why not.
ReturnCode server_expire(const ServerConfig* config, const char* node, char* detail);

// Fills *record and *state with the node's record and the state of its password file
// (the detail tells why when PASSWORD_FILE_BAD); returns RC_OK or why not.
ReturnCode server_status(const ServerConfig* config, const char* node, NodeRecord* record,
                         PasswordFileState* state, char* detail);
