// The storage manager client library's interface: its records and its eight operations.
// The program, the stand-in library and the test double all compile against this one
// header, so the three cannot drift apart. Every operation has C linkage and the
// platform's default calling convention, and returns a ReturnCode (0 is success).
#pragma once

#include <stddef.h>
#include <stdint.h>

typedef uint16_t ReturnCode;    // 0 success, anything else a code vkrReturnCodeText explains
typedef uint32_t SessionHandle; // names one signed-on session; 0 before any

constexpr int VKR_TEXT_SIZE = 1025; // bytes of the buffer vkrReturnCodeText fills
constexpr int VKR_NAME_SIZE = 65;   // bytes of a server or node name field
constexpr int VKR_PATH_SIZE = 1025; // bytes of a path field of EnvironmentSetup

constexpr int32_t VKR_PASSWORD_ACCESS_PROMPT = 0;   // option PasswordAccess prompt
constexpr int32_t VKR_PASSWORD_ACCESS_GENERATE = 1; // option PasswordAccess generate

struct ApiLevel {
    uint16_t version;
    uint16_t release;
    uint16_t level;
};

// The values both sides of the interface rely on. The build reads APP_API_LEVEL from this
// line for the stand-in's file version and credprime's -version report, so keep its form.
constexpr ApiLevel APP_API_LEVEL = {5, 3, 2};          // the level of this interface
constexpr ReturnCode RC_PASSWORD_EXPIRED = 52;         // signed on, but only to change the password
constexpr ReturnCode RC_LIBRARY_LEVEL_TOO_LOW = 2064;  // the library is older than the caller
constexpr size_t MAX_PASSWORD_LENGTH = 64;             // characters of a password, at most

// Returns level as one number, version * 1000 + release * 100 + level, by which levels are
// compared: the weighted sum is the whole comparison, so 5.2.150 (5350) is above 5.3.2
// (5302) and 5.3.1 (5301) below it.
constexpr uint32_t api_level_weight(const ApiLevel& level)
{
    return uint32_t{level.version} * 1000u + uint32_t{level.release} * 100u +
           uint32_t{level.level};
}

// Set-up record; an empty field means the library's default.
struct EnvironmentSetup {
    char library_dir[VKR_PATH_SIZE];
    char options_file[VKR_PATH_SIZE];
    char log_file[VKR_PATH_SIZE];
};

// The client's effective options, as read from its options file.
struct ClientOptions {
    char server_name[VKR_NAME_SIZE];
    char node_name[VKR_NAME_SIZE];
    int32_t password_access;
};

extern "C" {

// Fills *level with the library's own level.
ReturnCode vkrQueryApiLevel(ApiLevel* level);

// Reads the client's options and readies the library; pair with vkrCleanUp.
ReturnCode vkrSetUp(int32_t multithreaded, EnvironmentSetup* setup);

// Fills *options with the client's effective options (after vkrSetUp).
ReturnCode vkrQueryClientOptions(ClientOptions* options);

// Opens a session with the server; writes its handle to *handle.
ReturnCode vkrSignOn(SessionHandle* handle, const ApiLevel* level, const char* node_name,
                     const char* owner_name, const char* password,
                     const char* application_type, const char* options,
                     const char* reserved);

// Has the server replace old_password by new_password for the session's node.
ReturnCode vkrChangePassword(SessionHandle handle, const char* old_password,
                             const char* new_password);

// Ends the session.
ReturnCode vkrSignOff(SessionHandle handle);

// Releases what vkrSetUp took.
ReturnCode vkrCleanUp(int32_t multithreaded);

// Writes the NUL-terminated text for rc into text (VKR_TEXT_SIZE bytes).
ReturnCode vkrReturnCodeText(SessionHandle handle, ReturnCode rc, char* text);

} // extern "C"
