// The client options file (kpl.sys): one option a line, "Name value", names compared
// without regard to case, lines starting with "*" or "#" (after blanks) are comments.
// The reader is a pure function of the file's bytes, so every malformed file can be
// shown in a test without touching the disk.
#pragma once

#include "vkrapi.h"

#include <stddef.h>

constexpr size_t OPTIONS_MAX_FILE_SIZE = 65536; // larger files are refused
constexpr size_t OPTIONS_MAX_LINE = 1024;       // characters of one line, without its end
constexpr size_t OPTIONS_REASON_SIZE = 256;     // bytes of a reader's error reason

// The options the stand-in understands, after defaults.
struct OptionsFile {
    char server_name[VKR_NAME_SIZE]; // ServerName; empty when not given
    char node_name[VKR_NAME_SIZE];   // NodeName; empty when not given
    int32_t password_access;         // PasswordAccess; prompt when not given
};

// Why a file was refused: the 1-based line (0 for the whole file) and a reason.
struct OptionsError {
    int line;
    char reason[OPTIONS_REASON_SIZE];
};

// Parses length bytes of text into *options; returns true, or false with *error filled.
bool parse_options(const char* text, size_t length, OptionsFile* options, OptionsError* error);
