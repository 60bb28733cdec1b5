// The key codes every reader of keys speaks: what the console delivers (the key decoder for
// a terminal's bytes, the key-event mapping for a console that reports keys), what the line
// editor and the secret line read, and what the tests name keys by. A key is one code; an
// extended key is a prefix (0 or 224) followed by its scan code, which a reader turns into
// one code, the scan code + KEY_EXTENDED_OFFSET (console_read_whole_key). The console itself sends
// only the prefix 224, and any key a reader has no use for as KEY_IGNORED.
#pragma once

constexpr int KEY_PREFIX_NUL = 0;        // announces an extended key's scan code (the other prefix)
constexpr int KEY_PREFIX_EXTENDED = 224; // announces an extended key's scan code, as the console sends it

constexpr int KEY_SCAN_LEFT = 75;   // scan code of cursor left, after a prefix
constexpr int KEY_SCAN_RIGHT = 77;  // scan code of cursor right
constexpr int KEY_SCAN_INSERT = 82; // scan code of Insert
constexpr int KEY_SCAN_DELETE = 83; // scan code of Delete

constexpr int KEY_EXTENDED_OFFSET = 128; // added to a scan code that follows a prefix

constexpr int KEY_CTRL_C = 3;     // Ctrl+C, a key like any other during an entry
constexpr int KEY_BACKSPACE = 8;  // Backspace (the erase key)
constexpr int KEY_ENTER = 13;     // Enter, and what every read gives after end of input
constexpr int KEY_IGNORED = 27;   // a key no reader has a use for (Escape, Home, F1, Alt+x ...)
constexpr int KEY_LEFT = KEY_SCAN_LEFT + KEY_EXTENDED_OFFSET;     // cursor left, 203
constexpr int KEY_RIGHT = KEY_SCAN_RIGHT + KEY_EXTENDED_OFFSET;   // cursor right, 205
constexpr int KEY_INSERT = KEY_SCAN_INSERT + KEY_EXTENDED_OFFSET; // Insert, 210
constexpr int KEY_DELETE = KEY_SCAN_DELETE + KEY_EXTENDED_OFFSET; // Delete, 211
