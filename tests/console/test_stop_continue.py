"""SIGTSTP, SIGTTIN and SIGTTOU in the middle of an entry put the terminal back exactly as
it was and then stop the process; SIGCONT brings raw mode back, draws the prompt and a star
for each character typed again (on a screen the shell has written on meanwhile), with the
cursor back where it was, and the entry goes on with what was typed before each stop."""
import os
import signal
import time

import harness as h
import probe as p


def state(pid):
    """Returns the process's state letter (T when stopped)."""
    with open("/proc/%d/stat" % pid) as f:
        return f.read().rsplit(")", 1)[1].split()[0]


def wait_stopped(pid, timeout=h.HANG_LIMIT):
    deadline = time.monotonic() + timeout
    while state(pid) != "T":
        if time.monotonic() > deadline:
            raise h.Timeout("the probe did not stop")
        time.sleep(0.005)


pr = p.Probe(entries=1, options=["--own-group"])
with h.scenario(pr):
    before = pr.settings_before()
    pr.term.wait_raw()
    pid = pr.probe_pid()
    shown = b""
    # The third key is Left, so that the last redraw has to put the cursor back inside.
    for count, (number, key, echo) in enumerate(
            [(signal.SIGTSTP, b"x", b"*"), (signal.SIGTTIN, b"x", b"*"),
             (signal.SIGTTOU, b"\x1b[D", b"\b")], 1):
        name = signal.Signals(number).name
        pr.term.send(key)
        shown += echo
        pr.term._wait(lambda: pr.term.terminal() == shown, 5.0, "the echo %r" % shown)
        os.kill(pid, number)
        wait_stopped(pid)
        h.check_equal(pr.settings(), before, name + ": the settings while stopped")
        os.kill(pid, signal.SIGCONT)
        pr.term.wait_raw()
        shown += b"Password:" + b"*" * min(count, 2) + (b"\b" if count == 3 else b"")
        pr.term._wait(lambda: pr.term.terminal() == shown, h.HANG_LIMIT, "the redraw %r" % shown)
    pr.term.send(b"y\r")
    pr.term.proc.wait(timeout=h.HANG_LIMIT)
    after = pr.settings()
    run = pr.term.wait_exit()
    h.check_equal(run.status, 0, "exit status", run)
    h.check_equal(p.lines(run), [(2, "xy")], "the entry", run)
    h.check_equal(after, before, "the settings after the entry", run)
h.done()
