// What the common terminals send for their keys, set up as they come (no mode change is ever
// sent to the terminal, so it stays in normal cursor and numeric keypad mode unless a program
// before this one left it otherwise): one row a key, with the key the console makes of it.
// The key decoder's test runs every row; why a row decodes as it does (where two terminals
// send the same bytes for different keys, and where the rows come from) is atop the
// decoder's file. A terminal or a key is added here as one more row.
//
// A row's key is what the reader gets: KEY_LEFT, KEY_RIGHT, KEY_INSERT, KEY_DELETE (the
// prefix 224 and the scan code, from the console), KEY_BACKSPACE, or KEY_IGNORED for keys
// the editor has no use for, one ignored code for each key in the row, every key ignored whole.
//
// Shift does not change an editing key; Ctrl and Alt do (they make other keys, ignored).
// Every terminal but the Linux console and tmux keeps Shift+Insert for itself (it pastes)
// and sends nothing for it: its row gives what the terminal's own tables send where a
// setting gives the key to the program. Konsole keeps Shift+Left and Shift+Right (they
// change tabs), GNU screen sends what the terminal around it sends, and macOS Terminal has
// no Insert, Home or End key.
#pragma once

#include "console/key_codes.h"

#include <string_view>

struct TerminalKey {
    const char* terminal;
    const char* key;
    std::string_view bytes;
    int decoded; // the key the reader gets
};

inline const TerminalKey TERMINAL_KEYS[] = {
    // The editing keys, as each terminal sends them set up by default.
    {"xterm", "Left", "\x1b[D", KEY_LEFT},         {"xterm", "Right", "\x1b[C", KEY_RIGHT},
    {"xterm", "Insert", "\x1b[2~", KEY_INSERT},    {"xterm", "Delete", "\x1b[3~", KEY_DELETE},
    {"xterm", "Backspace", "\x7f", KEY_BACKSPACE}, {"xterm", "Home", "\x1b[H", KEY_IGNORED},
    {"xterm", "End", "\x1b[F", KEY_IGNORED},
    {"VTE", "Left", "\x1b[D", KEY_LEFT},           {"VTE", "Right", "\x1b[C", KEY_RIGHT},
    {"VTE", "Insert", "\x1b[2~", KEY_INSERT},      {"VTE", "Delete", "\x1b[3~", KEY_DELETE},
    {"VTE", "Backspace", "\x7f", KEY_BACKSPACE},     {"VTE", "Home", "\x1b[H", KEY_IGNORED},
    {"VTE", "End", "\x1b[F", KEY_IGNORED},
    {"Konsole", "Left", "\x1b[D", KEY_LEFT},       {"Konsole", "Right", "\x1b[C", KEY_RIGHT},
    {"Konsole", "Insert", "\x1b[2~", KEY_INSERT},  {"Konsole", "Delete", "\x1b[3~", KEY_DELETE},
    {"Konsole", "Backspace", "\x7f", KEY_BACKSPACE},
    {"Konsole", "Home", "\x1b[H", KEY_IGNORED}, {"Konsole", "End", "\x1b[F", KEY_IGNORED},
    {"rxvt-unicode", "Left", "\x1b[D", KEY_LEFT},  {"rxvt-unicode", "Right", "\x1b[C", KEY_RIGHT},
    {"rxvt-unicode", "Insert", "\x1b[2~", KEY_INSERT},
    {"rxvt-unicode", "Delete", "\x1b[3~", KEY_DELETE},
    {"rxvt-unicode", "Backspace", "\x7f", KEY_BACKSPACE},
    {"rxvt-unicode", "Home", "\x1b[7~", KEY_IGNORED}, {"rxvt-unicode", "End", "\x1b[8~", KEY_IGNORED},
    {"st", "Left", "\x1b[D", KEY_LEFT},            {"st", "Right", "\x1b[C", KEY_RIGHT},
    {"st", "Insert", "\x1b[4h", KEY_INSERT},       {"st", "Delete", "\x1b[P", KEY_DELETE},
    {"st", "Backspace", "\x7f", KEY_BACKSPACE},    {"st", "Home", "\x1b[H", KEY_IGNORED},
    {"st", "End", "\x1b[4~", KEY_IGNORED},
    {"kitty", "Left", "\x1b[D", KEY_LEFT},         {"kitty", "Right", "\x1b[C", KEY_RIGHT},
    {"kitty", "Insert", "\x1b[2~", KEY_INSERT},    {"kitty", "Delete", "\x1b[3~", KEY_DELETE},
    {"kitty", "Backspace", "\x7f", KEY_BACKSPACE},
    {"kitty", "Home", "\x1b[H", KEY_IGNORED}, {"kitty", "End", "\x1b[F", KEY_IGNORED},
    {"Alacritty", "Left", "\x1b[D", KEY_LEFT},     {"Alacritty", "Right", "\x1b[C", KEY_RIGHT},
    {"Alacritty", "Insert", "\x1b[2~", KEY_INSERT}, {"Alacritty", "Delete", "\x1b[3~", KEY_DELETE},
    {"Alacritty", "Backspace", "\x7f", KEY_BACKSPACE},
    {"Alacritty", "Home", "\x1b[H", KEY_IGNORED}, {"Alacritty", "End", "\x1b[F", KEY_IGNORED},
    {"foot", "Left", "\x1b[D", KEY_LEFT},          {"foot", "Right", "\x1b[C", KEY_RIGHT},
    {"foot", "Insert", "\x1b[2~", KEY_INSERT},     {"foot", "Delete", "\x1b[3~", KEY_DELETE},
    {"foot", "Backspace", "\x7f", KEY_BACKSPACE},
    {"foot", "Home", "\x1b[H", KEY_IGNORED}, {"foot", "End", "\x1b[F", KEY_IGNORED},
    {"Linux console", "Left", "\x1b[D", KEY_LEFT}, {"Linux console", "Right", "\x1b[C", KEY_RIGHT},
    {"Linux console", "Insert", "\x1b[2~", KEY_INSERT},
    {"Linux console", "Delete", "\x1b[3~", KEY_DELETE},
    {"Linux console", "Backspace", "\x7f", KEY_BACKSPACE},
    {"Linux console", "Home", "\x1b[1~", KEY_IGNORED}, {"Linux console", "End", "\x1b[4~", KEY_IGNORED},
    {"tmux", "Left", "\x1b[D", KEY_LEFT},          {"tmux", "Right", "\x1b[C", KEY_RIGHT},
    {"tmux", "Insert", "\x1b[2~", KEY_INSERT},     {"tmux", "Delete", "\x1b[3~", KEY_DELETE},
    {"tmux", "Backspace", "\x7f", KEY_BACKSPACE},
    {"tmux", "Home", "\x1b[1~", KEY_IGNORED}, {"tmux", "End", "\x1b[4~", KEY_IGNORED},
    {"GNU screen", "Left", "\x1b[D", KEY_LEFT},    {"GNU screen", "Right", "\x1b[C", KEY_RIGHT},
    {"GNU screen", "Insert", "\x1b[2~", KEY_INSERT}, {"GNU screen", "Delete", "\x1b[3~", KEY_DELETE},
    {"GNU screen", "Backspace", "\x7f", KEY_BACKSPACE},
    {"GNU screen", "Home", "\x1b[1~", KEY_IGNORED}, {"GNU screen", "End", "\x1b[4~", KEY_IGNORED},
    {"PuTTY", "Left", "\x1b[D", KEY_LEFT},         {"PuTTY", "Right", "\x1b[C", KEY_RIGHT},
    {"PuTTY", "Insert", "\x1b[2~", KEY_INSERT},    {"PuTTY", "Delete", "\x1b[3~", KEY_DELETE},
    {"PuTTY", "Backspace", "\x7f", KEY_BACKSPACE}, {"PuTTY", "Ctrl+Left", "\x1bOD", KEY_LEFT},
    {"PuTTY", "Home", "\x1b[1~", KEY_IGNORED}, {"PuTTY", "End", "\x1b[4~", KEY_IGNORED},
    {"PuTTY", "Ctrl+Right", "\x1bOC", KEY_RIGHT},
    {"mlterm", "Left", "\x1b[D", KEY_LEFT},        {"mlterm", "Right", "\x1b[C", KEY_RIGHT},
    {"mlterm", "Insert", "\x1b[2~", KEY_INSERT},   {"mlterm", "Delete", "\x1b[3~", KEY_DELETE},
    {"mlterm", "Backspace", "\x7f", KEY_BACKSPACE}, {"mlterm", "Home", "\x1b[H", KEY_IGNORED},
    {"mlterm", "End", "\x1b[F", KEY_IGNORED},
    {"macOS Terminal", "Left", "\x1b[D", KEY_LEFT}, {"macOS Terminal", "Right", "\x1b[C", KEY_RIGHT},
    {"macOS Terminal", "Delete", "\x1b[3~", KEY_DELETE},
    {"macOS Terminal", "Backspace", "\x7f", KEY_BACKSPACE},
    {"macOS Terminal", "Option+Left", "\x1b" "b", KEY_IGNORED},
    {"any, application cursor mode", "Left", "\x1bOD", KEY_LEFT},
    {"any, application cursor mode", "Right", "\x1bOC", KEY_RIGHT},
    {"a terminal that sends ^H", "Backspace", "\b", KEY_BACKSPACE},
    // The editing keys with Shift, which are the same keys.
    {"xterm", "Shift+Left", "\x1b[1;2D", KEY_LEFT},     {"xterm", "Shift+Right", "\x1b[1;2C", KEY_RIGHT},
    {"xterm", "Shift+Insert", "\x1b[2;2~", KEY_INSERT}, {"xterm", "Shift+Delete", "\x1b[3;2~", KEY_DELETE},
    {"VTE", "Shift+Left", "\x1b[1;2D", KEY_LEFT},       {"VTE", "Shift+Right", "\x1b[1;2C", KEY_RIGHT},
    {"VTE", "Shift+Insert", "\x1b[2;2~", KEY_INSERT},   {"VTE", "Shift+Delete", "\x1b[3;2~", KEY_DELETE},
    {"Konsole", "Shift+Insert", "\x1b[2;2~", KEY_INSERT},
    {"Konsole", "Shift+Delete", "\x1b[3;2~", KEY_DELETE},
    {"rxvt-unicode", "Shift+Left", "\x1b[d", KEY_LEFT}, {"rxvt-unicode", "Shift+Right", "\x1b[c", KEY_RIGHT},
    {"rxvt-unicode", "Shift+Insert", "\x1b[2$", KEY_INSERT},
    {"rxvt-unicode", "Shift+Delete", "\x1b[3$", KEY_DELETE},
    {"st", "Shift+Left", "\x1b[1;2D", KEY_LEFT},        {"st", "Shift+Right", "\x1b[1;2C", KEY_RIGHT},
    {"st", "Shift+Insert", "\x1b[4l", KEY_INSERT},      {"st", "Shift+Delete", "\x1b[2K", KEY_DELETE},
    {"st", "Shift+Insert, application keypad", "\x1b[2;2~", KEY_INSERT},
    {"st", "Shift+Delete, application keypad", "\x1b[3;2~", KEY_DELETE},
    {"kitty", "Shift+Left", "\x1b[1;2D", KEY_LEFT},     {"kitty", "Shift+Right", "\x1b[1;2C", KEY_RIGHT},
    {"kitty", "Shift+Insert", "\x1b[2;2~", KEY_INSERT}, {"kitty", "Shift+Delete", "\x1b[3;2~", KEY_DELETE},
    {"Alacritty", "Shift+Left", "\x1b[1;2D", KEY_LEFT}, {"Alacritty", "Shift+Right", "\x1b[1;2C", KEY_RIGHT},
    {"Alacritty", "Shift+Insert", "\x1b[2;2~", KEY_INSERT},
    {"Alacritty", "Shift+Delete", "\x1b[3;2~", KEY_DELETE},
    {"foot", "Shift+Left", "\x1b[1;2D", KEY_LEFT},      {"foot", "Shift+Right", "\x1b[1;2C", KEY_RIGHT},
    {"foot", "Shift+Insert", "\x1b[2;2~", KEY_INSERT},  {"foot", "Shift+Delete", "\x1b[3;2~", KEY_DELETE},
    {"Linux console", "Shift+Left", "\x1b[D", KEY_LEFT}, {"Linux console", "Shift+Right", "\x1b[C", KEY_RIGHT},
    {"Linux console", "Shift+Insert", "\x1b[2~", KEY_INSERT},
    {"Linux console", "Shift+Delete", "\x1b[3~", KEY_DELETE},
    {"tmux", "Shift+Left", "\x1b[1;2D", KEY_LEFT},      {"tmux", "Shift+Right", "\x1b[1;2C", KEY_RIGHT},
    {"tmux", "Shift+Insert", "\x1b[2;2~", KEY_INSERT},  {"tmux", "Shift+Delete", "\x1b[3;2~", KEY_DELETE},
    {"PuTTY", "Shift+Left", "\x1b[D", KEY_LEFT},        {"PuTTY", "Shift+Right", "\x1b[C", KEY_RIGHT},
    {"PuTTY", "Shift+Delete", "\x1b[3~", KEY_DELETE},
    {"macOS Terminal", "Shift+Left", "\x1b[1;2D", KEY_LEFT},
    {"macOS Terminal", "Shift+Right", "\x1b[1;2C", KEY_RIGHT},
    {"macOS Terminal", "Shift+Delete", "\x1b[3;2~", KEY_DELETE},
    {"xterm, modifyCursorKeys 0", "Shift+Left", "\x1bO2D", KEY_LEFT},
    {"xterm, modifyCursorKeys 0", "Shift+Right", "\x1bO2C", KEY_RIGHT},
    {"xterm, modifyCursorKeys 1", "Shift+Left", "\x1b[2D", KEY_LEFT},
    {"xterm, modifyCursorKeys 1", "Shift+Right", "\x1b[2C", KEY_RIGHT},
    {"xterm, modifyCursorKeys 3", "Shift+Left", "\x1b[>1;2D", KEY_LEFT},
    {"xterm, modifyCursorKeys 3", "Shift+Right", "\x1b[>1;2C", KEY_RIGHT},
    // Other keys they send, each ignored whole.
    {"xterm", "Up, Down", "\x1b[A\x1b[B", KEY_IGNORED},
    {"application cursor mode", "Up, Down, Home, End", "\x1bOA\x1bOB\x1bOH\x1bOF", KEY_IGNORED},
    {"xterm", "PgUp, PgDn", "\x1b[5~\x1b[6~", KEY_IGNORED},
    {"xterm", "F1-F4", "\x1bOP\x1bOQ\x1bOR\x1bOS", KEY_IGNORED},
    {"rxvt-unicode, PuTTY", "F1-F4", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~", KEY_IGNORED},
    {"Linux console", "F1-F5", "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E", KEY_IGNORED},
    {"xterm", "F5-F12", "\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~",
     KEY_IGNORED},
    {"xterm", "Ctrl+Left, Alt+Left, Ctrl+Right, Alt+Up", "\x1b[1;5D\x1b[1;3D\x1b[1;5C\x1b[1;3A",
     KEY_IGNORED},
    {"xterm", "Ctrl+Shift+Left, Alt+Shift+Left", "\x1b[1;6D\x1b[1;4D", KEY_IGNORED},
    {"xterm", "Ctrl+Insert, Ctrl+Delete, Alt+Delete", "\x1b[2;5~\x1b[3;5~\x1b[3;3~", KEY_IGNORED},
    {"xterm", "Ctrl+Left, modifyCursorKeys 0, 1, 3", "\x1bO5D\x1b[5D\x1b[>1;5D", KEY_IGNORED},
    {"xterm", "Shift+F1, Ctrl+Home, Shift+Up", "\x1b[1;2P\x1b[1;5H\x1b[1;2A", KEY_IGNORED},
    {"rxvt-unicode", "Ctrl+Left, Ctrl+Right", "\x1bOd\x1bOc", KEY_IGNORED},
    {"rxvt-unicode", "Ctrl+Insert, Ctrl+Delete, Ctrl+Shift+Delete", "\x1b[2^\x1b[3^\x1b[3@",
     KEY_IGNORED},
    {"rxvt-unicode", "Alt+Left", "\x1b\x1b[D", KEY_IGNORED},
    {"st", "Ctrl+Insert, Ctrl+Delete", "\x1b[L\x1b[M", KEY_IGNORED},
    {"st", "Ctrl+End, Shift+End, Shift+Home", "\x1b[J\x1b[K\x1b[2J", KEY_IGNORED},
    {"xterm", "Shift+Tab", "\x1b[Z", KEY_IGNORED},
    {"xterm, Linux console", "keypad 5", "\x1b[E\x1b[G", KEY_IGNORED},
    {"application keypad", "keypad 0, 5, Enter", "\x1bOp\x1bOu\x1bOM", KEY_IGNORED},
    {"xterm", "Alt+a, Alt+Backspace", "\x1b" "a\x1b\x7f", KEY_IGNORED},
    {"any", "a non-ASCII character", "\xc3\xa9\xe2\x82\xac", KEY_IGNORED},
};
