"""Checks the editing keys held with a modifier, as xterm sends them, the same on Linux and
(under Wine, whose console turns the sequences into key events with their modifier state)
on Windows: Shift leaves an editing key what it is, Ctrl and Alt make it a key the editor
ignores, Alt with a character is no character, and Alt+Escape (Esc Esc) takes nothing of
the character after it. Each case types one password and then
Enter at the new-password prompt, so the password the editor made reaches the library as
the old and the new one."""
import common as c
import harness as h

LEFT = b"\x1b[D"
SHIFT_LEFT, CTRL_LEFT, ALT_LEFT = b"\x1b[1;2D", b"\x1b[1;5D", b"\x1b[1;3D"
CTRL_RIGHT = b"\x1b[1;5C"
SHIFT_INSERT = b"\x1b[2;2~"
SHIFT_DELETE, CTRL_DELETE = b"\x1b[3;2~", b"\x1b[3;5~"
ALT_X = b"\x1bx"

# name, keys of the current password, the password the editor must make of them
cases = [
    ("a Alt+x b", b"a" + ALT_X + b"b", "ab"),
    ("ab Ctrl+Left c", b"ab" + CTRL_LEFT + b"c", "abc"),
    ("ab Alt+Left c", b"ab" + ALT_LEFT + b"c", "abc"),
    ("ab Shift+Left c", b"ab" + SHIFT_LEFT + b"c", "ac"),
    ("ab Left Ctrl+Right c", b"ab" + LEFT + CTRL_RIGHT + b"c", "ac"),
    ("ab Left Ctrl+Delete", b"ab" + LEFT + CTRL_DELETE, "ab"),
    ("ab Left Shift+Insert c", b"ab" + LEFT + SHIFT_INSERT + b"c", "acb"),
    ("ab Left Shift+Delete", b"ab" + LEFT + SHIFT_DELETE, "a"),
    # Esc Esc is Alt+Escape, ignored whole; the character after it is a key of its own.
    ("ab Esc Esc @ c", b"ab\x1b\x1b@c", "ab@c"),
    ("ab Esc Esc x c", b"ab\x1b\x1bxc", "abxc"),
]

for name, keys, password in cases:
    r = h.run([h.CREDPRIME], keys=keys + b"\r\r", script="")
    h.check_equal((r.status, r.stdout, r.trace),
                  (0, c.BANNER + c.CURRENT + c.NEW + c.ACCEPTED, c.session(password, password)),
                  name, r)

h.done()
