// The password dialogue: asks for the current password and an optional new one typed
// twice, each with the masked line editor, rejects empty, over-long and unequal entries
// with their messages, and gives up after the fourth pair that does not match.
#pragma once

#include "vkrapi.h"

#include <stddef.h>
#include <stdint.h>

constexpr size_t PASSWORD_BUFFER_SIZE = MAX_PASSWORD_LENGTH + 1; // a password and its NUL

// Asks for the current password and an optional new one typed twice into the caller's
// PASSWORD_BUFFER_SIZE buffers; returns 0 with a current password (new_password empty
// when none was asked for), or 1 when the user gave no usable answer or the terminal
// was lost (then at once, with nothing more printed).
uint16_t prompt_passwords(char* current, char* new_password, char* confirmation);

// Has prompt_passwords call check before each prompt and give up at once (1, with nothing
// more printed) when it returns false; the program checks there, each time, that no one
// watches the entry. Without one (nullptr, the start) every prompt is shown.
void set_entry_check(bool (*check)());
