// The client options file (kpl.sys): one option a line, "Name value", names compared
// without regard to case, lines starting with "*" or "#" (after blanks) are comments.
// The parser is a pure function of the file's bytes, so every malformed file can be
// shown in a test without touching the disk; options_file.cpp finds and reads the file.
#pragma once

#include "return_codes.h"
#include "server/credential.h"
#include "vkrapi.h"

#include <stddef.h>

constexpr size_t OPTIONS_MAX_FILE_SIZE = 65536; // larger files are refused
constexpr size_t OPTIONS_MAX_LINE = 1024;       // characters of one line, without its end
constexpr size_t OPTIONS_PATH_SIZE = 512;       // bytes of a folder option, with its NUL

constexpr const char* OPTIONS_PATH_VARIABLE = "VKR_CONFIG";      // names the options file

// The options the stand-in understands, after defaults (the folders' from platform/site.h).
struct OptionsFile {
    char server_name[VKR_NAME_SIZE]; // ServerName; empty when not given
    char node_name[VKR_NAME_SIZE];   // NodeName as written; empty when not given
    NodeName node;                   // NodeName as the server knows it, made once here
    int32_t password_access;         // PasswordAccess; prompt when not given
    char server_dir[OPTIONS_PATH_SIZE];   // ServerDir: the embedded server's folder, absolute
    char password_dir[OPTIONS_PATH_SIZE]; // PasswordDir: the client's password files, absolute
};

// Parses length bytes of text into *options, checking every value; returns RC_OK, or
// RC_OPTIONS_INVALID with the detail "line N: reason" (or the reason alone, for the whole file).
ReturnCode parse_options(const char* text, size_t length, OptionsFile* options, Detail* detail);

// Returns the options file to read when the caller names none: VKR_CONFIG's, else the default.
const char* options_file_path();

// Reads and parses the options file at path into *options; returns RC_OK, or
// RC_OPTIONS_NOT_FOUND, RC_OPTIONS_UNREADABLE or RC_OPTIONS_INVALID with the detail
// naming the file, the line and the reason.
ReturnCode read_options_file(const char* path, OptionsFile* options, Detail* detail);
