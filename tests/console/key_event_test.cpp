// The key events of a console that reports keys (Windows' KEY_EVENT_RECORD: virtual key,
// character, control-key state) through the console's core and the line editor, over the
// fake platform: what modifiers do to the editing keys and to characters, as the line the
// editor makes shows it. Plain C++, so that it runs on Linux and, under Wine, as a Windows
// program. Prints each mismatch; exits 1 when there is one.
#include "check.h"
#include "console/key_event.h"
#include "fake_platform.h"
#include "line_editor.h"

#include <string>
#include <vector>

using Keys = std::vector<ConsoleInput>;

constexpr unsigned LEFT_ALT = KEY_EVENT_LEFT_ALT;
constexpr unsigned RIGHT_ALT = KEY_EVENT_RIGHT_ALT;
constexpr unsigned LEFT_CTRL = KEY_EVENT_LEFT_CTRL;
constexpr unsigned RIGHT_CTRL = KEY_EVENT_RIGHT_CTRL;
constexpr unsigned SHIFT = KEY_EVENT_SHIFT;
constexpr unsigned ALT_GR = RIGHT_ALT | LEFT_CTRL; // as Windows reports AltGr
constexpr unsigned NUM_LOCK = 0x20;                // a lock key's state changes nothing

// The events of typing text: each character its key pressed and released.
static Keys typed(const char* text, unsigned state = 0)
{
    Keys keys;
    for (const char* p = text; *p != '\0'; ++p) {
        unsigned c = static_cast<unsigned char>(*p);
        unsigned key = c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
        keys.push_back(fake_key(key, c, state));
        keys.push_back(fake_key(key, c, state, 1, false));
    }
    return keys;
}

// The events of an editing key (or any key that types no character) with state held: the
// modifier keys go down first, as a console reports them.
static Keys key(unsigned virtual_key, unsigned state = 0, unsigned character = 0)
{
    Keys keys;
    if (state & SHIFT)
        keys.push_back(fake_key(KEY_EVENT_VK_SHIFT, 0, state));
    if (state & (LEFT_CTRL | RIGHT_CTRL))
        keys.push_back(fake_key(KEY_EVENT_VK_CONTROL, 0, state));
    if (state & (LEFT_ALT | RIGHT_ALT))
        keys.push_back(fake_key(KEY_EVENT_VK_MENU, 0, state));
    keys.push_back(fake_key(virtual_key, character, state));
    return keys;
}

static Keys operator+(Keys a, const Keys& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

constexpr unsigned LEFT = KEY_EVENT_VK_LEFT;
constexpr unsigned RIGHT = KEY_EVENT_VK_RIGHT;
constexpr unsigned INSERT = KEY_EVENT_VK_INSERT;
constexpr unsigned DELETE = KEY_EVENT_VK_DELETE;

struct Case {
    const char* name;
    Keys keys; // Enter follows
    const char* line;
};

int main()
{
    const Case cases[] = {
        {"Alt+x is no x", typed("a") + typed("x", LEFT_ALT) + typed("b"), "ab"},
        {"right Alt+x is no x", typed("a") + typed("x", RIGHT_ALT) + typed("b"), "ab"},
        {"Ctrl+Left is ignored", typed("ab") + key(LEFT, LEFT_CTRL) + typed("c"), "abc"},
        {"right Ctrl+Left is ignored", typed("ab") + key(LEFT, RIGHT_CTRL) + typed("c"), "abc"},
        {"Alt+Left is ignored", typed("ab") + key(LEFT, LEFT_ALT) + typed("c"), "abc"},
        {"Shift+Left is Left", typed("ab") + key(LEFT, SHIFT) + typed("c"), "ac"},
        {"Left with Num Lock on is Left", typed("ab") + key(LEFT, NUM_LOCK) + typed("c"), "ac"},
        {"Ctrl+Right is ignored", typed("ab") + key(LEFT) + key(RIGHT, LEFT_CTRL) + typed("c"), "ac"},
        {"Shift+Right is Right", typed("ab") + key(LEFT) + key(RIGHT, SHIFT) + typed("c"), "abc"},
        {"Ctrl+Delete is ignored", typed("ab") + key(LEFT) + key(DELETE, LEFT_CTRL), "ab"},
        {"Alt+Delete is ignored", typed("ab") + key(LEFT) + key(DELETE, LEFT_ALT), "ab"},
        {"Shift+Insert is Insert", typed("ab") + key(LEFT) + key(INSERT, SHIFT) + typed("c"), "acb"},
        {"Ctrl+Insert is ignored", typed("ab") + key(LEFT) + key(INSERT, LEFT_CTRL) + typed("c"), "ac"},
        {"Shift+Delete is Delete", typed("ab") + key(LEFT) + key(DELETE, SHIFT), "a"},
        {"Ctrl+Shift+Left is ignored", typed("ab") + key(LEFT, SHIFT | LEFT_CTRL) + typed("c"), "abc"},
        {"Shift with a character types it", typed("a") + typed("B", SHIFT), "aB"},
        {"AltGr+Q types @ (German layout)", typed("a") + typed("@", ALT_GR) + typed("b"), "a@b"},
        {"AltGr+E types the euro sign, ignored", typed("a") + key('E', ALT_GR, 0x20AC) + typed("b"), "ab"},
        {"AltGr+Left is ignored", typed("ab") + key(LEFT, ALT_GR) + typed("c"), "abc"},
        {"Left Alt with AltGr+Q is Alt", typed("a") + typed("@", ALT_GR | LEFT_ALT) + typed("b"), "ab"},
        {"right Ctrl with right Alt and a character is no AltGr",
         typed("a") + typed("@", RIGHT_CTRL | RIGHT_ALT) + typed("b"), "ab"},
        {"Alt+Backspace is ignored", typed("ab") + key(KEY_EVENT_VK_BACK, LEFT_ALT, '\b'), "ab"},
        {"Ctrl+J is a character 10, not Enter",
         typed("a") + key('J', LEFT_CTRL, '\n') + typed("b"), "ab"},
    };
    for (const Case& c : cases) {
        CheckCase named(c.name);
        fake_platform_load(c.keys + key(KEY_EVENT_VK_RETURN, 0, '\r'), true);
        char line[65];
        read_masked_line(line, sizeof line);
        CHECK_EQ(std::string(line), c.line);
    }
    return check_summary();
}
