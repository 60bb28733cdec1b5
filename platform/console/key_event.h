// Turns the key events of a console that reports keys rather than bytes (Windows' console,
// read with ReadConsoleInputW) into the console's key codes, as the key decoder does for a
// terminal's bytes. Virtual-key codes and control-key state bits have Windows' values, so
// that the events can be scripted and the mapping tested on any platform.
#pragma once

#include "console/console_platform.h"
#include "console/key_codes.h"

#include <stddef.h>

constexpr size_t KEY_EVENT_MAX_CODES = 2; // most codes one event yields: a prefix and its scan code

// Virtual-key codes the mapping looks at.
constexpr unsigned KEY_EVENT_VK_BACK = 0x08;
constexpr unsigned KEY_EVENT_VK_RETURN = 0x0D;
constexpr unsigned KEY_EVENT_VK_SHIFT = 0x10;
constexpr unsigned KEY_EVENT_VK_CONTROL = 0x11;
constexpr unsigned KEY_EVENT_VK_MENU = 0x12; // Alt
constexpr unsigned KEY_EVENT_VK_CAPITAL = 0x14;
constexpr unsigned KEY_EVENT_VK_LEFT = 0x25;
constexpr unsigned KEY_EVENT_VK_RIGHT = 0x27;
constexpr unsigned KEY_EVENT_VK_INSERT = 0x2D;
constexpr unsigned KEY_EVENT_VK_DELETE = 0x2E;
constexpr unsigned KEY_EVENT_VK_LWIN = 0x5B;
constexpr unsigned KEY_EVENT_VK_RWIN = 0x5C;
constexpr unsigned KEY_EVENT_VK_NUMLOCK = 0x90;
constexpr unsigned KEY_EVENT_VK_SCROLL = 0x91;
constexpr unsigned KEY_EVENT_VK_LSHIFT = 0xA0;
constexpr unsigned KEY_EVENT_VK_RSHIFT = 0xA1;
constexpr unsigned KEY_EVENT_VK_LCONTROL = 0xA2;
constexpr unsigned KEY_EVENT_VK_RCONTROL = 0xA3;
constexpr unsigned KEY_EVENT_VK_LMENU = 0xA4;
constexpr unsigned KEY_EVENT_VK_RMENU = 0xA5;

// Control-key state bits.
constexpr unsigned KEY_EVENT_RIGHT_ALT = 0x0001;
constexpr unsigned KEY_EVENT_LEFT_ALT = 0x0002;
constexpr unsigned KEY_EVENT_RIGHT_CTRL = 0x0004;
constexpr unsigned KEY_EVENT_LEFT_CTRL = 0x0008;
constexpr unsigned KEY_EVENT_SHIFT = 0x0010;

// What the mapping keeps from one event to the next; all zeros is the initial state.
struct KeyEventState {
    bool after_high_surrogate; // the last event typed the first half of a surrogate pair
};

// Stores the codes of one pressed key in codes (room for KEY_EVENT_MAX_CODES): one code, or
// an extended key's prefix and scan code (key_codes.h); returns how many it stored, 0 for a
// key that gives none (a modifier alone, a pair's second half).
size_t key_event_codes(KeyEventState* state, const ConsoleKeyEvent* event, int* codes);
