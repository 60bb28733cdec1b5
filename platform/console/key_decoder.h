// Turns the bytes a terminal sends for its keys into the console's key codes: a printable
// character as itself, Enter as 13, Backspace as 8, the four editing keys as the extended
// prefix and their scan code, and every other key, whatever its length, as one ignored code
// (key_codes.h). What each common terminal sends is the table in
// tests/console/terminal_keys.h, which the decoder's test runs row by row.
// It is a pure function of the byte stream, the expiry of the escape timeout and end of input.
#pragma once

#include "console/key_codes.h"

#include <stddef.h>

constexpr int DECODER_TIMEOUT = -1;            // event: no byte came in time to go on a sequence
constexpr int DECODER_END_OF_INPUT = -2;       // event: input ended, or reading it failed
constexpr int DECODER_ESCAPE_TIMEOUT_MS = 50;  // how long a started escape sequence waits for more
constexpr size_t DECODER_MAX_CODES = 2;        // most codes one event yields
constexpr size_t DECODER_PARAMETER_ROOM = 8;   // parameter bytes of a sequence kept to recognise it

// The decoder's memory between bytes; all zeros is the initial state.
struct KeyDecoder {
    int state;                                // where in a sequence the last byte left it
    bool after_cr;                            // the last byte was a CR: a following LF is dropped
    bool alt;                                 // the sequence began ESC ESC: Alt with a key, ignored
    bool intermediate;                        // the sequence has an intermediate byte (0x20-0x2F)
    int utf8_remaining;                       // continuation bytes still due in a UTF-8 character
    size_t parameter_count;                   // parameter bytes seen, kept up to the room
    char parameters[DECODER_PARAMETER_ROOM];  // the first parameter bytes of the sequence
};

// Puts decoder back in its initial state.
void key_decoder_reset(KeyDecoder* decoder);

// Feeds one event (a byte 0-255, DECODER_TIMEOUT or DECODER_END_OF_INPUT) and stores the key
// codes it completes in codes (room for DECODER_MAX_CODES); returns how many it stored.
size_t key_decoder_feed(KeyDecoder* decoder, int event, int* codes);

// Returns whether decoder is inside an escape sequence, whose next byte is waited for only
// DECODER_ESCAPE_TIMEOUT_MS before the sequence is taken as complete.
bool key_decoder_awaits_timeout(const KeyDecoder* decoder);
