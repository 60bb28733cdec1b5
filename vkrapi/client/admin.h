// What vkradm, the stand-in server's administration command, needs of the library's
// workings, and nothing more: where the client options file is, the site it names, and the
// server's operations on one node (register, expire, status). Node names, limits and
// records are credential.h's; every operation follows the convention of return_codes.h.
#pragma once

#include "client/options.h"
#include "return_codes.h"
#include "server/credential.h"
#include "vkrapi.h"

#include <stdint.h>

// Returns the variable that names the options file, as this system's shell writes it.
const char* admin_options_variable_text();

// Returns the options file read when that variable is unset.
const char* admin_default_options_path();

// Reads the options file that the variable names, else the default, into *options;
// returns RC_OK or why not.
ReturnCode admin_read_options(OptionsFile* options, Detail* detail);

// Checks, before anyone is asked for its password, that the node can be registered at the
// site that options name; returns RC_OK or why not.
ReturnCode admin_check_new_node(const OptionsFile* options, const NodeName* name,
                                Detail* detail);

// Registers a new node with its initial password; returns RC_OK or why not.
ReturnCode admin_register(const OptionsFile* options, const NodeName* name,
                          const char* password, uint32_t iterations, uint32_t min_length,
                          Detail* detail);

// Marks the node's password expired; returns RC_OK or why not.
ReturnCode admin_expire(const OptionsFile* options, const NodeName* name, Detail* detail);

// Fills *status with the node's record and the state of its password file; returns RC_OK
// or why not.
ReturnCode admin_status(const OptionsFile* options, const NodeName* name, NodeStatus* status,
                        Detail* detail);
