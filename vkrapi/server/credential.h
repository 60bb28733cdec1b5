// What the embedded server and the client keep in place of a password. The client's
// key is HMAC(PBKDF2-HMAC-SHA-256(password, salt, iterations), "Client Key"); the server
// keeps only the SHA-256 of that key, so neither file holds the password, and the server's
// record cannot be used to sign on. The records are text, written and read here as pure
// functions of their bytes so that every damaged record can be shown in a test; each ends
// in a checksum line, so that damage is told from a wrong password. Each kind of file has
// one table of its fields, which both its writer and its reader follow; kpl.sys(5)
// describes both layouts.
#pragma once

#include "platform/crypto.h"
#include "return_codes.h"
#include "vkrapi.h"

#include <stddef.h>
#include <stdint.h>

constexpr size_t SALT_SIZE = 16;                 // bytes of random salt per password
constexpr size_t KEY_SIZE = CRYPTO_KEY_SIZE;     // bytes of a client key or a stored key
constexpr size_t MAX_NODE_NAME_LENGTH = VKR_NAME_SIZE - 1; // characters of a node name
constexpr uint32_t DEFAULT_ITERATIONS = 600000;  // PBKDF2-HMAC-SHA-256 rounds, current guidance
constexpr uint32_t MIN_ITERATIONS = 1000;        // fewest rounds a record may name
constexpr uint32_t MAX_ITERATIONS = 10000000;    // most rounds a record may name
constexpr uint32_t DEFAULT_MIN_LENGTH = 8;       // the server's minimum password length
constexpr size_t RECORD_TEXT_SIZE = 1024;        // bytes of a record's text, at most

// A node's name as the server knows it: checked and in upper case (node_name_from). It
// names the node's record and files.
struct NodeName {
    char text[VKR_NAME_SIZE];
};

// The server's record of one node.
struct NodeRecord {
    char node_name[VKR_NAME_SIZE]; // the node's name, upper case
    uint32_t iterations;          // PBKDF2 rounds
    uint8_t salt[SALT_SIZE];      // random, new with every password
    uint8_t stored_key[KEY_SIZE]; // SHA-256 of the client key
    uint32_t min_length;          // shortest new password the server takes
    bool expired;                 // the password must be changed before anything else
    int64_t set_time;             // when the password was set, seconds since 1970 (UTC)
};

// What a node's password file is to its record, as vkradm status shows it.
enum PasswordFileState {
    PASSWORD_FILE_NONE,    // no password file for the node
    PASSWORD_FILE_MATCHES, // made for the node's current password
    PASSWORD_FILE_DIFFERS, // made for another password of the node
    PASSWORD_FILE_BAD,     // damaged, unsafe or unreadable (its code says which)
};

// A node's state, as vkradm status shows it.
struct NodeStatus {
    NodeRecord record;
    PasswordFileState password_file;    // the state of the node's password file
    ReturnCode password_file_rc;        // what reading it returned (RC_OK when it matches)
    Detail password_file_detail;        // the detail that completes password_file_rc
};

// The client's stored credential for one node (its password file).
struct PasswordFile {
    char node_name[VKR_NAME_SIZE]; // the node's name, upper case
    uint32_t iterations;          // as in the record it was made for
    uint8_t salt[SALT_SIZE];      // as in the record it was made for
    uint8_t client_key[KEY_SIZE]; // the key from which the record's stored key is computed
};

// Returns true when password is 1 to MAX_PASSWORD_LENGTH printable ASCII characters.
bool password_valid(const char* password);

// Reads the length bytes at text as a decimal number of at most limit, without sign or
// leading zero, into *value; returns false, leaving *value alone, when they are not one
// (a number too large for limit, however many digits, included).
bool parse_decimal(const char* text, size_t length, uint64_t limit, uint64_t* value);

// Makes *node from name, as an operator or a caller wrote it, in upper case; returns false
// (node empty) when name is empty, too long, or holds anything but letters, digits, '.',
// '_' and '-'. Every name is made a NodeName once, where it comes in.
bool node_name_from(const char* name, NodeName* node);

// Computes the client key of password under salt and iterations; returns RC_OK or
// RC_CRYPTO_FAILED.
ReturnCode derive_client_key(const char* password, const uint8_t* salt, uint32_t iterations,
                             uint8_t* client_key);

// Computes the stored key of a client key; returns RC_OK or RC_CRYPTO_FAILED.
ReturnCode derive_stored_key(const uint8_t* client_key, uint8_t* stored_key);

// Returns RC_OK when password derives the record's stored key, else RC_WRONG_PASSWORD (the
// detail names the node) or RC_CRYPTO_FAILED.
ReturnCode check_password(const NodeRecord* record, const char* password, Detail* detail);

// Returns RC_OK when the password file (read from path) was made for the record's current
// password, else RC_PASSWORD_FILE_STALE (the detail names path) or RC_CRYPTO_FAILED.
ReturnCode check_password_file_key(const NodeRecord* record, const PasswordFile* file,
                                   const char* path, Detail* detail);

// Fills a record and its password file for password with a new random salt; returns RC_OK
// or RC_CRYPTO_FAILED.
ReturnCode make_credential(const char* password, uint32_t iterations, NodeRecord* record,
                           PasswordFile* file);

// Writes the record as text, with its checksum line, into text (capacity bytes); returns its
// length, 0 if it did not fit (or the checksum could not be computed).
size_t format_record(const NodeRecord* record, char* text, size_t capacity);

// Parses length bytes of text, of the present layout or the first, into *record; returns
// RC_OK or RC_RECORD_INVALID with the detail giving the line and the reason (or that the
// checksum does not match).
ReturnCode parse_record(const char* text, size_t length, NodeRecord* record, Detail* detail);

// Writes the password file as text, with its checksum line, into text (capacity bytes);
// returns its length, 0 if it did not fit (or the checksum could not be computed).
size_t format_password_file(const PasswordFile* file, char* text, size_t capacity);

// Parses length bytes of text, of the present layout or the first, into *file; returns
// RC_OK or RC_PASSWORD_FILE_INVALID with the detail giving the line and the reason (or that
// the checksum does not match).
ReturnCode parse_password_file(const char* text, size_t length, PasswordFile* file,
                               Detail* detail);

#ifdef VKRAPI_TEST_HOOKS
// Test-only, in the test build of the library: returns how many client keys have been
// derived from a password in this process.
uint32_t test_derivation_count();
#endif
