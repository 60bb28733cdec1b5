// The key events map so:
//
//   Left, Right, Insert, Delete      224 and the scan code 75, 77, 82, 83; with Shift the
//                                    same; with Ctrl or Alt (left or right) 27
//   Enter                            13
//   Backspace                        8
//   a character 32..126              itself
//   a control character 1..31        itself (Tab, Ctrl+C 3, ...), as a terminal's byte is
//   Shift, Ctrl, Alt and lock keys   nothing (they only change what the next key gives)
//   any key with Alt                 27 (Alt+x is no x), but AltGr, which Windows reports
//                                    as right Alt with left Ctrl, types its character
//   any other key or character       27, once per key (a character outside the Basic
//                                    Multilingual Plane arrives as two UTF-16 halves and
//                                    still counts once)
//
// Ctrl with a character key types what Windows says it types: a control character for a
// letter, which the editor ignores as it does Tab, and which leaves Ctrl+J a character 10
// and not Enter; vkradm's hidden entry ends on Ctrl+C (3), as on POSIX systems.
#include "key_event.h"

#include "console.h"
#include "key_decoder.h"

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

int key_event_code(KeyEventState* state, const ConsoleKeyEvent* event)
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
    int scan_code = 0;
    switch (event->virtual_key) {
    case KEY_EVENT_VK_LEFT: scan_code = CONSOLE_SCAN_LEFT; break;
    case KEY_EVENT_VK_RIGHT: scan_code = CONSOLE_SCAN_RIGHT; break;
    case KEY_EVENT_VK_INSERT: scan_code = CONSOLE_SCAN_INSERT; break;
    case KEY_EVENT_VK_DELETE: scan_code = CONSOLE_SCAN_DELETE; break;
    default: break;
    }
    if (scan_code != 0)
        return ctrl || alt ? DECODER_IGNORED_KEY : KEY_EVENT_EXTENDED | scan_code;
    if (alt && !alt_gr)
        return DECODER_IGNORED_KEY;
    if (c == '\r' || (c == 0 && event->virtual_key == KEY_EVENT_VK_RETURN))
        return CONSOLE_ENTER;
    if (c == '\b' || (c == 0 && event->virtual_key == KEY_EVENT_VK_BACK))
        return CONSOLE_BACKSPACE;
    if (c >= 1 && c <= 126)
        return static_cast<int>(c);
    return DECODER_IGNORED_KEY;
}
