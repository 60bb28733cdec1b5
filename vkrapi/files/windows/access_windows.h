// The Windows file layer's accounts and access rules: who the user running this is, the
// access list a private file or folder is made with, and the rules that an open file's or
// folder's owner and access list are checked by (private, protected, a folder on the way);
// and the system's text for an error, which every Windows file call puts in its reasons.
#pragma once

#include "files/file.h"

#include <windows.h>

constexpr size_t SID_BUFFER_SIZE = 256; // bytes of the current user's SID record

// Fills the reason with what and the system's text for error; returns result.
FileResult result_with_system_error(FileResult result, FileReason* reason, const char* what,
                                    DWORD error);

// Fills sid (SID_BUFFER_SIZE bytes) with the SID of the user running this.
bool current_user(void* sid);

// A security descriptor that makes the owner the current user and grants that user, alone,
// full access; for a folder the grant is inherited by what is created in it.
struct PrivateSecurity {
    SECURITY_ATTRIBUTES attributes;
    PSECURITY_DESCRIPTOR descriptor;
};

// Makes *security for a folder or a file; returns false when the system cannot.
bool make_private_security(bool folder, PrivateSecurity* security);

// Frees what make_private_security made (nothing when it made nothing).
void free_private_security(PrivateSecurity* security);

// Who may own a file or folder, and who else may hold which rights on it.
struct AccessRule {
    bool (*owner_allowed)(PSID owner, PSID user);     // the owner's test
    bool (*grantee_allowed)(PSID grantee, PSID user); // who else may hold the rights
    DWORD rights;                                     // the rights no one else may hold
    FileResult wrong_owner_result;                    // the result for an owner that fails
    const char* wrong_owner;                          // the reason for an owner that fails
    const char* others_let_in;                        // the reason for an entry that fails
};

// A private file or folder: ours, and no one else may do anything with it.
extern const AccessRule PRIVATE_RULE;

// A protected file or folder: others may read it, but no one else may change it.
extern const AccessRule PROTECTED_RULE;

// A folder on the way: no one else may remove, rename or take it over, or what it holds.
extern const AccessRule WAY_RULE;

// Checks the owner and the DACL of the open handle against rule (inherit-only entries,
// which grant nothing on the object itself, aside).
FileResult check_access(HANDLE handle, const AccessRule& rule, FileReason* reason);

// Reads the attributes of the open handle into *attributes; returns false when it cannot.
bool attributes_of(HANDLE handle, DWORD* attributes);

// Checks the open handle: of the kind wanted, no link, and private.
FileResult check_private(HANDLE handle, bool folder, FileReason* reason);
