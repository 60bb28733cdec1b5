// The embedded server: one record per node in the server folder, and the client's
// password files in the password folder. Every operation opens the node, works on it and
// closes it by the calling sequence of node_files.h, under the node's lock, after what an
// earlier run left half done is finished or undone, so the record and the password file
// agree whenever the lock is free. The operations follow the convention of return_codes.h.
#pragma once

#include "return_codes.h"
#include "server/credential.h"
#include "server/node_files.h"
#include "vkrapi.h"

#include <stdint.h>

// What a sign-on with a password verified: the record the password derived. A change in
// the same session whose old password is the verified one need not derive it again, as
// long as the record has not changed since.
struct VerifiedRecord {
    uint32_t iterations;
    uint8_t salt[SALT_SIZE];
    uint8_t stored_key[KEY_SIZE];
};

// Checks what an operation on the node will need before anyone is asked for a password:
// no one else can change the way to the server folder, which is private (for a node that
// is to be registered, NODE_NEW, it may be missing: it is created); under PasswordAccess
// generate the same of the password folder, which may be missing (it is created when a
// password is first stored); and, when name is not null, the node: registered with a
// readable, sound record and no stored password that others could read (NODE_EXISTING), or
// not registered (NODE_NEW). Returns RC_OK or why not, with the code and the detail that the
// operation would get.
ReturnCode server_check_site(const ServerConfig* config, const NodeName* name,
                             NodeAccess access, Detail* detail);

// Checks password (null: the node's password file) against the node's record, filling
// *verified (when not null) after a password was checked; returns RC_OK,
// RC_PASSWORD_EXPIRED when it is right but expired, or why not.
ReturnCode server_sign_on(const ServerConfig* config, const NodeName* name,
                          const char* password, VerifiedRecord* verified, Detail* detail);

// Sets new_password (which may equal old_password: the password is then stored again, and
// the minimum length is not applied) once old_password is known to be the node's: from
// verified, the sign-on's proof that the caller has matched old_password against, when
// the record is still the one verified; else by deriving it again (verified null, or the
// record changed since). Returns RC_OK or why not.
ReturnCode server_change_password(const ServerConfig* config, const NodeName* name,
                                  const char* old_password, const char* new_password,
                                  const VerifiedRecord* verified, Detail* detail);

// Registers a new node with its initial password; returns RC_OK or why not.
ReturnCode server_register(const ServerConfig* config, const NodeName* name,
                           const char* password, uint32_t iterations, uint32_t min_length,
                           Detail* detail);

// Marks the node's password expired; returns RC_OK or why not.
ReturnCode server_expire(const ServerConfig* config, const NodeName* name, Detail* detail);

// Fills *status with the node's record and the state of its password file; returns RC_OK
// or why not.
ReturnCode server_status(const ServerConfig* config, const NodeName* name,
                         NodeStatus* status, Detail* detail);
