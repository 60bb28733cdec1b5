"""Checks the Windows console under Wine, whose console turns the terminal's key sequences
into key events: the editing keys, characters beyond ASCII ignored whole (never taken for
the extended-key prefix 224, never turned into a look-alike letter), Ctrl+C typed in an
entry, which neither ends the program nor reaches the password, and Ctrl+C while the console
is held between entries, which ends the run. Each case types one password and then Enter at
the new-password prompt, so the password the editor made reaches the library as the old and
the new one."""
import common as c
import harness as h

LEFT, RIGHT, INSERT, DELETE = b"\x1b[D", b"\x1b[C", b"\x1b[2~", b"\x1b[3~"
BACKSPACE, CTRL_C = b"\x7f", b"\x03"

# name, keys of the current password, the password the editor must make of them
cases = [
    ("overwrite at the cursor", b"wxyz" + LEFT + LEFT + b"Q", "wxQz"),
    ("insert, delete, backspace and right",
     b"abcd" + LEFT + LEFT + INSERT + b"XY" + DELETE + BACKSPACE + RIGHT + b"e", "abXde"),
    # 'à' is 224 in code page 1252 and 'α' in code page 437: were either taken for the
    # prefix, the next key ('K' is 75, Left; 'S' is 83, Delete) would be swallowed.
    ("à and α do not swallow the next key", "aàKbαSc".encode(), "aKbSc"),
    # A byte-oriented read in some code pages turns 'Ó' into 'O'.
    ("Ó, ß and € are ignored, not made ASCII", "xÓyßz€w".encode(), "xyzw"),
    # Outside the Basic Multilingual Plane: two UTF-16 halves, still one ignored key.
    ("a character in two UTF-16 halves", "p😀Mq".encode(), "pMq"),
]

for name, keys, password in cases:
    # The terminal speaks UTF-8, so that Wine's console decodes its characters.
    r = h.run([h.CREDPRIME], keys=keys + b"\r\r", script="", env={"LC_ALL": "C.UTF-8"})
    h.check_equal((r.status, r.stdout, r.trace),
                  (0, c.BANNER + c.CURRENT + c.NEW + c.ACCEPTED, c.session(password, password)),
                  name, r)
    h.check(password.encode() not in r.terminal, name + ": the password is not shown", r)

# Ctrl+C once the entry has read "ab": the entry goes on. (Wine's console, unlike
# Windows', raises the control event even with processed input off, and drops the input
# still queued then; so it is typed once the keys before it were read.)
t = h.Terminal([h.CREDPRIME], script="")
with h.scenario(t):
    t.wait_raw()
    t.send(b"ab")
    t.wait_terminal(b"**")
    t.send(CTRL_C)
    h.time.sleep(0.5)
    t.send(b"cd\r\r")
    r = t.wait_exit()
    h.check_equal((r.status, r.stdout, r.trace),
                  (0, c.BANNER + c.CURRENT + c.NEW + c.ACCEPTED, c.session("abcd", "abcd")),
                  "Ctrl+C in an entry is ignored", r)

# Ctrl+C while the console is held, here in a sign-on that hangs: the run ends at once,
# calling the library no further (the sign-on would take a minute).
t = h.Terminal([h.CREDPRIME], script="delay vkrSignOn 60000\n")
with h.scenario(t):
    t.wait_raw()
    t.send(c.CURRENT_ONLY)
    t.wait_call("vkrSignOn", timeout=h.HANG_LIMIT)
    t.send(CTRL_C)
    r = t.wait_exit(timeout=h.HANG_LIMIT)
    h.check_equal((isinstance(r.status, int), r.trace), (True, c.SIGN_ON),
                  "Ctrl+C while held ends the run", r)

h.done()
