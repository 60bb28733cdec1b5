"""Checks a terminal that goes away (the window closed, the connection dropped) with
SIGHUP ignored, as under nohup: the run ends with status 1 at the prompt where it
happened, printing nothing more and calling the library no further, so no password is
signed on with or stored without the user. A pipe that ends keeps its rule: its end is
Enter, and the current password is stored again."""
import signal

import common as c
import harness as h

# typed before the hang-up, the stars it shows, the standard output it leaves after the banner
cases = [
    ("at the current password", b"Cur", 3, c.CURRENT[:-1]),
    ("at the new password", b"Cur-pw\rNew", 9, c.CURRENT + c.NEW[:-1]),
    ("at the confirmation", b"Cur-pw\rNew-pw\r", 12, c.CURRENT + c.NEW + c.AGAIN[:-1]),
]
for what, typed, stars, stdout in cases:
    t = h.Terminal([h.CREDPRIME], script="", ignore=[signal.SIGHUP])
    with h.scenario(t, what):
        t.wait_raw()
        t.send(typed)
        t.wait_terminal(b"*" * stars)
        t.hang_up()
        run = t.wait_exit()
        h.check_equal(run.status, 1, what + ": exit status", run)
        h.check_equal(run.stdout, c.BANNER + stdout, what + ": nothing printed after the prompt", run)
        h.check_equal(run.trace, c.STARTUP, what + ": no library call after the start-up", run)

r = h.run([h.CREDPRIME], script="", stdin="pipe", pipe_input=b"Cur-pw")
h.check_equal((r.status, r.stdout, r.trace),
              (0, c.BANNER + c.CURRENT + c.NEW + c.ACCEPTED, c.session("Cur-pw", "Cur-pw")),
              "a pipe that ends: its end is Enter", r)
h.done()
