"""Checks that output which cannot be written is reported: with standard output on a full
device, closed, or on a terminal that hangs up (SIGHUP ignored), credprime and vkradm say
so in one line on standard error naming the error, and exit 1, except after a run whose
change the server took, which keeps 0 and says that the report of it was lost. A run with
standard output that works says nothing on standard error."""
import os
import signal

import common as c
import harness as h
import standin as s

NO_SPACE = "No space left on device"
CLOSED = "Bad file descriptor"
HUNG_UP = "Input/output error"
TAKEN = " (the server took the password; the report of it was lost)"
CHANGED = " (the change was made; the report of it was lost)"


def credprime_line(error, note=""):
    return ("credprime: standard output: %s%s\n" % (error, note)).encode()


def vkradm_line(error, note=""):
    return ("vkradm: standard output: %s%s\n" % (error, note)).encode()


def credprime(args, stdout, script="", keys=b"", hang_up=False):
    """Runs credprime against the double with standard input a terminal and SIGHUP ignored;
    types keys once the first entry is open, and hangs the terminal up once sign-on has
    begun."""
    term = h.Terminal([h.CREDPRIME] + args, script=script, stdout=stdout,
                      ignore=(signal.SIGHUP,))
    if keys or hang_up:
        try:
            term.wait_raw(h.HANG_LIMIT)
            if keys:
                term.send(keys)
        except h.Timeout:
            pass
    if hang_up:
        # The terminal hangs up once the entries are done and the slow sign-on has begun,
        # so that what the program prints after it cannot reach the terminal.
        try:
            term.wait_call("vkrSignOn", h.HANG_LIMIT)
        except h.Timeout:
            pass
        term.hang_up()
    return term.wait_exit(h.HANG_LIMIT)


site = s.make_site(s.NODE.lower(), heading=s.TEST_HEADING)


def vkradm(args, stdout, pipe_input=b""):
    term = h.Terminal([s.VKRADM] + args, env=site.env, stdin="pipe", pipe_input=pipe_input,
                      stdout=stdout, ignore=(signal.SIGHUP,))
    return term.wait_exit(h.HANG_LIMIT)


SESSION = c.session("Old-pw", "New-pw")
STORED = c.session("Old-pw", "Old-pw")

# name, run, exit status, standard error, the library calls (None: not looked at)
cases = [
    ("-V on a full device", lambda: credprime(["-V"], "full"), 1, credprime_line(NO_SPACE), []),
    ("-version with standard output closed", lambda: credprime(["-version"], "closed"),
     1, credprime_line(CLOSED), []),
    ("-Version into a file that works", lambda: credprime(["-Version"], "file"), 0, b"", []),
    ("a failing start-up on a full device",
     lambda: credprime([], "full", script="vkrSetUp 2010\n"), 1, credprime_line(NO_SPACE),
     c.STARTUP[:2] + ["vkrReturnCodeText(0, 2010)", "vkrCleanUp(1)"]),
    ("a dialogue that gives up, standard output closed",
     lambda: credprime([], "closed", keys=b"\r"), 1, credprime_line(CLOSED), c.STARTUP),
    ("a new password taken, on a full device",
     lambda: credprime([], "full", keys=b"Old-pw\rNew-pw\rNew-pw\r"), 0,
     credprime_line(NO_SPACE, TAKEN), SESSION),
    ("the current password stored again, standard output closed",
     lambda: credprime([], "closed", keys=b"Old-pw\r\r"), 0, credprime_line(CLOSED, TAKEN),
     STORED),
    ("a new password into a file that works",
     lambda: credprime([], "file", keys=b"Old-pw\rNew-pw\rNew-pw\r"), 0, b"", SESSION),
    ("a refused sign-off after the change, on a full device: the run fails anyway",
     lambda: credprime([], "full", script="vkrSignOff 3\n", keys=b"Old-pw\rNew-pw\rNew-pw\r"),
     1, credprime_line(NO_SPACE), SESSION[:-1] + ["vkrReturnCodeText(7, 3)"]),
    ("the terminal hangs up during sign-on, standard output on it, SIGHUP ignored: the "
     "server took the password",
     lambda: credprime([], "tty", script="delay vkrSignOn 500\n", keys=b"Old-pw\r\r",
                       hang_up=True),
     0, credprime_line(HUNG_UP, TAKEN), STORED),
    ("vkradm usage on a full device", lambda: vkradm([], "full"), 1, vkradm_line(NO_SPACE), None),
    ("vkradm register on a full device: the node is registered",
     lambda: vkradm(s.register_args(), "full", b"Init-pw-1\n"),
     0, vkradm_line(NO_SPACE, CHANGED), None),
    ("vkradm status with standard output closed", lambda: vkradm(["status", s.NODE], "closed"),
     1, vkradm_line(CLOSED), None),
    ("vkradm status into a file that works", lambda: vkradm(["status", s.NODE], "file"),
     0, b"", None),
    ("vkradm expire with standard output closed: the password is expired",
     lambda: vkradm(["expire", s.NODE], "closed"), 0, vkradm_line(CLOSED, CHANGED), None),
    ("vkradm signon on a full device (no password file: it fails anyway)",
     lambda: vkradm(["signon"], "full"), 1, vkradm_line(NO_SPACE), None),
]

for name, runner, status, stderr, trace in cases:
    r = runner()
    h.check_equal((r.status, r.stderr), (status, stderr), name, r)
    if trace is not None:
        h.check_equal(r.trace, trace, name + ": library calls", r)

# The changes whose reports were lost did happen.
status, out = site.vkradm("status", s.NODE)
h.check(status == 0 and b"Registered:        yes" in out and b"Password expired:  yes" in out,
        "the node registered and expired without a report: %r" % out)
site.close()

h.done()
