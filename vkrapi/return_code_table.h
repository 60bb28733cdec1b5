// The stand-in's return codes, one row each in order of value: the one list from which
// return_codes.h declares the constants, return_codes.cpp takes the texts, and the tests
// take every code they walk. A file includes it after defining both
//   RETURN_CODE(name, value, with_detail, text)  a code of the stand-in's own
//   PUBLIC_CODE(name, with_detail, text)         a code vkrapi.h defines for the callers
// where with_detail says that the failure's detail follows the text (a file, a node, a line
// or a reason; never a password). A new code is one row here. No include guard: each
// includer makes its own list.

// success
RETURN_CODE(RC_OK, 0, false,
            "VKR0000I The operation completed successfully.")
// signed on, but only to change the password (defined in vkrapi.h)
PUBLIC_CODE(RC_PASSWORD_EXPIRED, false,
            "VKR0052E The password of this node has expired; the session may only change it.")
// a required pointer was null
RETURN_CODE(RC_NULL_ARGUMENT, 2000, false,
            "VKR2000E A required argument of the call was a null pointer.")
// operation needs vkrSetUp first
RETURN_CODE(RC_NOT_SET_UP, 2001, false,
            "VKR2001E The client library has not been set up.")
// handle never issued, or already signed off
RETURN_CODE(RC_INVALID_HANDLE, 2002, false,
            "VKR2002E The session handle is not that of an open session (never issued, or "
            "already signed off).")
// every session slot is in use
RETURN_CODE(RC_TOO_MANY_SESSIONS, 2003, false,
            "VKR2003E Too many sessions are open at once in this process.")
// an argument out of its range
RETURN_CODE(RC_ARGUMENT_INVALID, 2004, true,
            "VKR2004E An argument of the call is out of range: ")
// no options file at the path
RETURN_CODE(RC_OPTIONS_NOT_FOUND, 2010, true,
            "VKR2010E The client options file was not found: ")
// options file exists but cannot be read
RETURN_CODE(RC_OPTIONS_UNREADABLE, 2011, true,
            "VKR2011E The client options file could not be read: ")
// options file read, but malformed
RETURN_CODE(RC_OPTIONS_INVALID, 2012, true,
            "VKR2012E The client options file is not valid: ")
// no node name in the call or the options
RETURN_CODE(RC_NO_NODE_NAME, 2013, false,
            "VKR2013E No node name was given: set the option NodeName in the client options file.")
// node name with characters not allowed
RETURN_CODE(RC_NODE_NAME_INVALID, 2014, true,
            "VKR2014E The node name is not valid (1 to 64 letters, digits, '.', '_' or '-', "
            "not starting with '.'): ")
// options file others could change
RETURN_CODE(RC_OPTIONS_UNSAFE, 2015, true,
            "VKR2015E The client options file is refused, as others could change it: ")
// the server folder does not exist
RETURN_CODE(RC_SERVER_DIR_MISSING, 2030, true,
            "VKR2030E The server folder does not exist: ")
// the server folder is open to others
RETURN_CODE(RC_SERVER_DIR_UNSAFE, 2031, true,
            "VKR2031E The server folder is refused, as others could read or change it: ")
// the server folder cannot be used
RETURN_CODE(RC_SERVER_DIR_UNREADABLE, 2032, true,
            "VKR2032E The server folder cannot be used: ")
// no record for the node
RETURN_CODE(RC_NODE_UNKNOWN, 2033, true,
            "VKR2033E The node is not registered with the server: ")
// the node is already registered
RETURN_CODE(RC_NODE_EXISTS, 2034, true,
            "VKR2034E The node is already registered with the server: ")
// the node's record is malformed
RETURN_CODE(RC_RECORD_INVALID, 2035, true,
            "VKR2035E The server's record of the node is damaged: ")
// the node's record is open to others
RETURN_CODE(RC_RECORD_UNSAFE, 2036, true,
            "VKR2036E The server's record of the node is refused, as others could read or "
            "change it: ")
// the node's record cannot be read
RETURN_CODE(RC_RECORD_UNREADABLE, 2037, true,
            "VKR2037E The server's record of the node cannot be read: ")
// the server could not store a record
RETURN_CODE(RC_SERVER_WRITE_FAILED, 2038, true,
            "VKR2038E The server could not store the node's record: ")
// the server folder is another user's
RETURN_CODE(RC_SERVER_DIR_NOT_OWNED, 2039, true,
            "VKR2039E The server folder is refused, as it belongs to another user: ")
// the password is not the node's
RETURN_CODE(RC_WRONG_PASSWORD, 2040, true,
            "VKR2040E The password is not correct for the node: ")
// empty, too long, or not printable ASCII
RETURN_CODE(RC_PASSWORD_INVALID, 2041, false,
            "VKR2041E The password is not valid: it must be 1 to 64 printable ASCII characters.")
// under the server's minimum length
RETURN_CODE(RC_PASSWORD_TOO_SHORT, 2042, true,
            "VKR2042E The new password is too short: ")
// an expired password set again
RETURN_CODE(RC_PASSWORD_REUSED, 2043, false,
            "VKR2043E The password has expired and cannot be set again; choose a new password.")
// null password without PasswordAccess generate
RETURN_CODE(RC_NO_PASSWORD, 2044, false,
            "VKR2044E No password was given, and the client does not store one (PasswordAccess "
            "prompt).")
// no stored password for the node
RETURN_CODE(RC_PASSWORD_FILE_MISSING, 2050, true,
            "VKR2050E No stored password was found: ")
// the stored password file is malformed
RETURN_CODE(RC_PASSWORD_FILE_INVALID, 2051, true,
            "VKR2051E The stored password file is damaged: ")
// password file or folder open to others
RETURN_CODE(RC_PASSWORD_FILE_UNSAFE, 2052, true,
            "VKR2052E The stored password is refused, as others could read or change it: ")
// the password file cannot be read
RETURN_CODE(RC_PASSWORD_FILE_UNREADABLE, 2053, true,
            "VKR2053E The stored password file cannot be read: ")
// stored password no longer the server's
RETURN_CODE(RC_PASSWORD_FILE_STALE, 2054, true,
            "VKR2054E The stored password is no longer the server's password of the node: ")
// the password file could not be stored
RETURN_CODE(RC_PASSWORD_FILE_WRITE_FAILED, 2055, true,
            "VKR2055E The password could not be stored: ")
// the password folder is another user's
RETURN_CODE(RC_PASSWORD_DIR_NOT_OWNED, 2056, true,
            "VKR2056E The stored password is refused, as its folder belongs to another user: ")
// key derivation or random bytes failed
RETURN_CODE(RC_CRYPTO_FAILED, 2060, false,
            "VKR2060E The cryptographic library failed to derive a key or to give random bytes.")
// the library is older than the caller (defined in vkrapi.h)
PUBLIC_CODE(RC_LIBRARY_LEVEL_TOO_LOW, false,
            "VKR2064E The client library is at a lower level than the application requires.")
