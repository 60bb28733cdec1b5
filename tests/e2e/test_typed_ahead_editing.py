"""Checks that keys typed before the first entry, while the library is slow to set up,
reach the editor exactly as typed and get its rules, not the terminal's line editing: the
kill and word-erase keys are keys the editor ignores, Backspace is the editor's, and the
echo is the editor's, the same on Linux and (under Wine) on Windows. The console core's
typed-ahead handling, which both platforms share, is tested over scripted input in
console.core.typed_ahead (and windows.console_core.typed_ahead)."""
import common as c
import harness as h

CTRL_U, CTRL_W, BACKSPACE = b"\x15", b"\x17", b"\x7f"


def screen(shown):
    """Returns the line that shown leaves on a screen, and where its cursor is: Wine's
    console redraws the echo rather than passing its bytes on, so there what the screen
    shows is compared."""
    line, cursor = bytearray(), 0
    for byte in shown:
        if byte == 8:
            cursor = max(cursor - 1, 0)
        elif byte >= 32:
            line[cursor:cursor + 1] = bytes([byte])
            cursor += 1
    return bytes(line), cursor


# name, keys typed during set-up, the password they make, its echo
cases = [
    ("abc Ctrl+U d", b"abc" + CTRL_U + b"d", "abcd", b"****"),
    ("ab cd Ctrl+W e", b"ab cd" + CTRL_W + b"e", "ab cde", b"******"),
    ("abc Backspace d", b"abc" + BACKSPACE + b"d", "abd", b"***\b \b*"),
]

for name, keys, password, echo in cases:
    t = h.Terminal([h.CREDPRIME], script="delay vkrSetUp 1500\n")
    with h.scenario(t, name):
        t.wait_call("vkrSetUp", timeout=h.HANG_LIMIT)
        if h.RUNNER:
            # Wine's console takes the terminal out of the line discipline's cooked mode
            # after the program's first console read, and on a busy machine that may be
            # after the program has gone on to set up: keys typed before then become the
            # line discipline's line (erased and echoed by it, Enter as Ctrl+J), not keys.
            # On Linux the program holds the terminal before it sets up.
            t.wait_raw(h.HANG_LIMIT)
        t.send(keys + b"\r\r")
        r = t.wait_exit(timeout=h.HANG_LIMIT)
        h.check_equal((r.status, r.stdout, r.trace),
                      (0, c.BANNER + c.CURRENT + c.NEW + c.ACCEPTED, c.session(password, password)),
                      name, r)
        if h.TERMINAL_SHOWS_BYTES:
            h.check_equal(r.terminal, echo, name + ": the echo", r)
        else:
            # Wine's console draws the echo in its own time and, on a busy machine, may
            # leave the last of an entry's stars undrawn when the program ends: what it shows
            # is the editor's screen, or the start of it.
            shown, expected = screen(r.terminal)[0], screen(echo)[0]
            h.check(shown and expected.startswith(shown),
                    "%s: what the echo shows, %r, is the start of %r" % (name, shown, expected), r)

h.done()
