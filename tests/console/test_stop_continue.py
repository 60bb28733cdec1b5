"""SIGTSTP, SIGTTIN and SIGTTOU in the middle of an entry put the terminal back exactly as
it was and then stop the process; SIGCONT brings raw mode back, and the entry goes on with
what was typed before each stop."""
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
try:
    before = pr.settings_before()
    pr.term.wait_raw()
    pid = pr.probe_pid()
    for count, number in enumerate([signal.SIGTSTP, signal.SIGTTIN, signal.SIGTTOU], 1):
        name = signal.Signals(number).name
        pr.term.send(b"x")
        pr.term.wait_terminal(b"*", count=count)
        os.kill(pid, number)
        wait_stopped(pid)
        h.check_equal(pr.settings(), before, name + ": the settings while stopped")
        os.kill(pid, signal.SIGCONT)
        pr.term.wait_raw()
    pr.term.send(b"\r")
    pr.term.proc.wait(timeout=h.HANG_LIMIT)
    after = pr.settings()
    run = pr.term.wait_exit()
    h.check_equal(run.status, 0, "exit status", run)
    h.check_equal(p.lines(run), [(3, "xxx")], "the entry", run)
    h.check_equal(after, before, "the settings after the entry", run)
except h.Timeout as error:
    pr.term.abandon(str(error))
h.done()
