// The keys as the tests name them, in the console's codes (key_codes.h), in the two forms
// the tests write a script of codes in: a list of codes (LEFT, between braces) and a
// string with one code a byte (LEFT_BYTES, for scripts with text in them). Each string is
// checked against the codes, so the two forms cannot part.
#pragma once

#include "console/key_codes.h"

// An extended key as the console delivers it: the prefix 224 and the scan code.
#define LEFT KEY_PREFIX_EXTENDED, KEY_SCAN_LEFT
#define RIGHT KEY_PREFIX_EXTENDED, KEY_SCAN_RIGHT
#define INSERT KEY_PREFIX_EXTENDED, KEY_SCAN_INSERT
#define DELETE KEY_PREFIX_EXTENDED, KEY_SCAN_DELETE

#define LEFT_BYTES "\xe0K"
#define RIGHT_BYTES "\xe0M"
#define INSERT_BYTES "\xe0R"
#define DELETE_BYTES "\xe0S"
#define BACKSPACE_BYTES "\b"
#define ENTER_BYTES "\r"

// Returns whether the string s of two bytes is the extended key of scan code scan.
constexpr bool is_extended_key(const char (&s)[3], int scan)
{
    return static_cast<unsigned char>(s[0]) == KEY_PREFIX_EXTENDED && s[1] == scan;
}
static_assert(is_extended_key(LEFT_BYTES, KEY_SCAN_LEFT), "Left");
static_assert(is_extended_key(RIGHT_BYTES, KEY_SCAN_RIGHT), "Right");
static_assert(is_extended_key(INSERT_BYTES, KEY_SCAN_INSERT), "Insert");
static_assert(is_extended_key(DELETE_BYTES, KEY_SCAN_DELETE), "Delete");
static_assert(BACKSPACE_BYTES[0] == KEY_BACKSPACE && ENTER_BYTES[0] == KEY_ENTER, "Backspace, Enter");
