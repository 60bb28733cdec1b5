// The stand-in library's return codes and their texts, in one table. A code that the
// table does not know still gets a text, one that names the number.
#pragma once

#include "vkrapi.h"

#include <stddef.h>

constexpr ReturnCode RC_OK = 0;                         // success
constexpr ReturnCode RC_PASSWORD_EXPIRED = 52;          // signed on, but only to change the password
constexpr ReturnCode RC_NULL_ARGUMENT = 2000;           // a required pointer was null
constexpr ReturnCode RC_NOT_SET_UP = 2001;              // operation needs vkrSetUp first
constexpr ReturnCode RC_OPTIONS_NOT_FOUND = 2010;       // no options file at the path
constexpr ReturnCode RC_OPTIONS_UNREADABLE = 2011;      // options file exists but cannot be read
constexpr ReturnCode RC_OPTIONS_INVALID = 2012;         // options file read, but malformed
constexpr ReturnCode RC_NOT_AVAILABLE = 2020;           // operation not available in this client
constexpr ReturnCode RC_LIBRARY_LEVEL_TOO_LOW = 2064;   // library older than the application

// Writes the text for rc into text (VKR_TEXT_SIZE bytes), with detail (may be empty)
// completing the texts that name a file, a line or a reason; returns text.
char* return_code_text(ReturnCode rc, const char* detail, char* text);
