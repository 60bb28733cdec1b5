"""Checks the whole run with other ways of typing: standard input a pipe (LF and CR LF line
ends, and input that ends early, which must never leave the dialogue waiting), CR LF typed
on the terminal counting as one Enter, and standard output on the terminal itself, where
each prompt is shown before its first key is read and the stars follow their prompt."""
import common as c
import harness as h

NEW_SET = c.BANNER + c.CURRENT + c.NEW + c.AGAIN + c.ACCEPTED_NEW
KEPT = c.BANNER + c.CURRENT + c.NEW + c.ACCEPTED

# name, bytes through the pipe, stdout, exit status, library calls
piped = [
    ("LF line ends", b"Old-pw\nNew-pw\nNew-pw\n", NEW_SET, 0, c.session("Old-pw", "New-pw")),
    ("CR LF line ends", b"Old-pw\r\nNew-pw\r\nNew-pw\r\n", NEW_SET, 0,
     c.session("Old-pw", "New-pw")),
    ("input ends after the current password", b"Old-pw\n", KEPT, 0,
     c.session("Old-pw", "Old-pw")),
    ("input ends inside the current password", b"Old-pw", KEPT, 0,
     c.session("Old-pw", "Old-pw")),
    ("input ends before the confirmation", b"Old-pw\nNew-pw\n",
     c.BANNER + c.CURRENT + c.NEW + c.AGAIN + c.INVALID_NEW + c.CURRENT + c.NO_CURRENT, 1,
     c.STARTUP),
    ("no input at all", b"", c.BANNER + c.CURRENT + c.NO_CURRENT, 1, c.STARTUP),
]
for name, data, stdout, status, calls in piped:
    r = h.run([h.CREDPRIME], script="", stdin="pipe", pipe_input=data)
    h.check_equal((r.status, r.stdout, r.trace), (status, stdout, calls), "pipe, " + name, r)
    h.check_equal(r.terminal, b"", "pipe, " + name + ": no echo anywhere", r)

r = h.run([h.CREDPRIME], keys=b"Old-pw\r\nNew-pw\r\nNew-pw\r\n", script="")
h.check_equal((r.status, r.stdout, r.trace), (0, NEW_SET, c.session("Old-pw", "New-pw")),
              "terminal, CR LF is one Enter", r)
h.check_equal(r.terminal, b"*" * 18, "terminal, CR LF: one star a character", r)

# Standard output on the terminal: nothing is typed before the prompt has appeared.
# (Under Wine the console redraws the terminal its own way, so there it is not compared.)
if h.TERMINAL_SHOWS_BYTES:
    t = h.Terminal([h.CREDPRIME], script="", stdout="tty")
    with h.scenario(t):
        for prompt, typed in [(b"Enter your current password:", b"Old-pw\r"),
                              (b"Enter your new password:", b"New-pw\r"),
                              (b"Enter your new password again:", b"New-pw\r")]:
            t.wait_terminal(prompt)
            t.wait_raw()
            t.send(typed)
        r = t.wait_exit()
        expected = (c.BANNER + b"Enter your current password:******\n"
                    b"Enter your new password:******\nEnter your new password again:******\n"
                    + c.ACCEPTED_NEW).replace(b"\n", b"\r\n")
        h.check_equal((r.status, r.terminal), (0, expected), "prompts and stars on one terminal", r)
        c.shows_no_password(h, r, ["Old-pw", "New-pw"], "stdout on the terminal")

h.done()
