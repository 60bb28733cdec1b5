"""Checks that with standard output a pipe (credprime | tee session.log), every prompt is
in the pipe while the program waits for the first key of its entry, and that the bytes
written are exactly those of a run whose output is a file."""
import common as c
import harness as h

term = h.Terminal([h.CREDPRIME], script="", stdout="pipe")
with h.scenario(term):
    term.wait_raw()
    expected = c.BANNER + c.CURRENT[:-1]
    term._wait(lambda: term.piped() == expected, h.HANG_LIMIT, "the banner and the first prompt")
    term.send(b"Cur-pw\r")
    expected += b"\n" + c.NEW[:-1]
    term._wait(lambda: term.piped() == expected, h.HANG_LIMIT, "the new-password prompt")
    term.send(b"\r")
    run = term.wait_exit()
    h.check_equal(run.status, 0, "exit status", run)
    h.check_equal(run.stdout, c.BANNER + c.ASKED_ONLY + c.ACCEPTED, "the bytes written", run)
    h.check_equal(run.trace, c.session("Cur-pw", "Cur-pw"), "library calls", run)
h.done()
