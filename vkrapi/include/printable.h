// The printable characters: what a password, a record's or an options file's text, and a
// typed entry may hold. A header of its own, with nothing else in it, so that the program's
// editor and hidden line, the stand-in and the test double all hold to the one range
// without including one another's code.
#pragma once

constexpr int PRINTABLE_FIRST = 32; // ' ', the first printable ASCII character
constexpr int PRINTABLE_LAST = 126; // '~', the last: 127 is DEL, above are not ASCII

// Returns true when c (a key code or an unsigned byte) is a printable ASCII character.
constexpr bool printable_ascii(int c)
{
    return c >= PRINTABLE_FIRST && c <= PRINTABLE_LAST;
}
