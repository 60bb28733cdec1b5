// The key events map so (the codes of key_codes.h, the range of printable.h):
//
//   Left, Right, Insert, Delete      KEY_PREFIX_EXTENDED and KEY_SCAN_LEFT, _RIGHT, _INSERT,
//                                    _DELETE; with Shift the same; with Ctrl or Alt (left
//                                    or right) KEY_IGNORED
//   Enter                            KEY_ENTER
//   Backspace                        KEY_BACKSPACE
//   a printable character            itself (PRINTABLE_FIRST..PRINTABLE_LAST)
//   a control character 1..31        itself (Tab, KEY_CTRL_C, ...), as a terminal's byte is
//   Shift, Ctrl, Alt and lock keys   nothing (they only change what the next key gives)
//   any key with Alt                 KEY_IGNORED (Alt+x is no x), but AltGr, which Windows
//                                    reports as right Alt with left Ctrl, types its character
//   any other key or character       KEY_IGNORED, once per key (a character outside the
//                                    Basic Multilingual Plane arrives as two UTF-16 halves
//                                    and still counts once)
//
// Ctrl with a character key types what Windows says it types: a control character for a
// letter, which the editor ignores as it does Tab, and which leaves Ctrl+J a character 10
// and not Enter; vkradm's hidden entry ends on KEY_CTRL_C, as on POSIX systems.
#include "console/key_event.h"

#include "printable.h"

static bool is_modifier(unsigned key)
{
    switch (key) {
    case KEY_EVENT_VK_SHIFT: case KEY_EVENT_VK_CONTROL: case KEY_EVENT_VK_MENU:
    case KEY_EVENT_VK_LSHIFT: case KEY_EVENT_VK_RSHIFT: case KEY_EVENT_VK_LCONTROL:
    case KEY_EVENT_VK_RCONTROL: case KEY_EVENT_VK_LMENU: case KEY_EVENT_VK_RMENU:
    case KEY_EVENT_VK_CAPITAL: case KEY_EVENT_VK_NUMLOCK: case KEY_EVENT_VK_SCROLL:
    case KEY_EVENT_VK_LWIN: case KEY_EVENT_VK_RWIN:
        return true;
    default:
        return false;
    }
}

// Returns the scan code of an extended key, 0 for any other key.
static int scan_code(unsigned virtual_key)
{
    switch (virtual_key) {
    case KEY_EVENT_VK_LEFT: return KEY_SCAN_LEFT;
    case KEY_EVENT_VK_RIGHT: return KEY_SCAN_RIGHT;
    case KEY_EVENT_VK_INSERT: return KEY_SCAN_INSERT;
    case KEY_EVENT_VK_DELETE: return KEY_SCAN_DELETE;
    default: return 0;
    }
}

// Returns the one code of a key, or 0 for a key that gives none; for an extended key, its
// prefix, the scan code following it.
static int first_code(KeyEventState* state, const ConsoleKeyEvent* event)
{
    unsigned c = event->character;
    bool low_half = c >= 0xDC00 && c <= 0xDFFF;
    bool second_half = low_half && state->after_high_surrogate;
    state->after_high_surrogate = c >= 0xD800 && c <= 0xDBFF;
    if (second_half)
        return 0;
    if (c == 0 && is_modifier(event->virtual_key))
        return 0;
    unsigned held = event->control_state;
    bool ctrl = (held & (KEY_EVENT_LEFT_CTRL | KEY_EVENT_RIGHT_CTRL)) != 0;
    bool alt = (held & (KEY_EVENT_LEFT_ALT | KEY_EVENT_RIGHT_ALT)) != 0;
    bool alt_gr = (held & (KEY_EVENT_RIGHT_ALT | KEY_EVENT_LEFT_ALT)) == KEY_EVENT_RIGHT_ALT &&
                  (held & KEY_EVENT_LEFT_CTRL) != 0;
    if (scan_code(event->virtual_key) != 0)
        return ctrl || alt ? KEY_IGNORED : KEY_PREFIX_EXTENDED;
    if (alt && !alt_gr)
        return KEY_IGNORED;
    if (c == '\r' || (c == 0 && event->virtual_key == KEY_EVENT_VK_RETURN))
        return KEY_ENTER;
    if (c == '\b' || (c == 0 && event->virtual_key == KEY_EVENT_VK_BACK))
        return KEY_BACKSPACE;
    if (c >= 1 && c <= PRINTABLE_LAST) // a control character or a printable one
        return static_cast<int>(c);
    return KEY_IGNORED;
}

size_t key_event_codes(KeyEventState* state, const ConsoleKeyEvent* event, int* codes)
{
    codes[0] = first_code(state, event);
    if (codes[0] == 0)
        return 0;
    if (codes[0] != KEY_PREFIX_EXTENDED)
        return 1;
    codes[1] = scan_code(event->virtual_key);
    return 2;
}
