"""Checks what becomes of keys typed while no entry is open, with a library that takes its
time: typed while it checks its level or sets up, they are never echoed and become the
current password (a CR LF as one Enter); typed before a failing set-up, during sign-on,
before SIGTERM, or around a stop in the middle of an entry, they are neither echoed nor
left for the shell, which finds the terminal exactly as it was, also after a stop and
"bg"; but a run that ends once the shell has the foreground discards none of the keys
typed at the shell. Ctrl+C still ends a slow set-up."""
import json
import os
import signal
import termios
import time

import common as c
import harness as h
import jobs as j


def p_settings(job):
    """Returns the terminal's settings now, in the form shell.py records them."""
    return json.loads(json.dumps(job.term.attrs(), default=list))


def same_form(settings):
    """Returns settings with every control character as a number: out of canonical mode,
    termios gives VMIN and VTIME as numbers, not bytes."""
    return settings[:6] + [[c[0] if isinstance(c, list) else c for c in settings[6]]]


# The check itself: a program that leaves the terminal alone leaves typed keys to the shell.
job = j.Job(["/bin/sleep", "0.5"])
with h.scenario(job, "plain program"):
    job.pid()
    job.term.send(b"Left-behind\r")
    event = job.event(1)
    run = job.finish()
    h.check_equal(event["left"], b"Left-behind\n", "a plain program leaves the keys", run)
    h.check(b"Left-behind" in run.terminal, "and the terminal echoes them", run)

# Typed while the library works before the first entry: the current password, unechoed.
for call in ["vkrQueryApiLevel", "vkrSetUp"]:
    what = "typed during " + call
    job = j.Job([h.CREDPRIME], script="delay %s 1500\n" % call)
    with h.scenario(job, what):
        job.term.wait_call(call)
        job.wait_echo_off()
        held = json.loads(json.dumps(job.before()))
        held[0] &= ~(termios.ICRNL | termios.INLCR | termios.IGNCR)
        held[3] &= ~(termios.ECHO | termios.ECHONL | termios.ICANON | termios.IEXTEN)
        h.check_equal(same_form(p_settings(job)), same_form(held),
                      what + ": echo, line editing and CR translation off, signal keys on, "
                      "no entry open yet")
        job.term.send(b"Early-pw\r\r")
        event = job.event(1)
        run = job.finish()
        j.check_given_back(job, event, "exit 0", what, run)
        h.check_equal(run.trace, c.session("Early-pw", "Early-pw"), what + ": library calls", run)
        h.check_equal(run.terminal, b"*" * 8, what + ": only stars on the terminal", run)

# A pasted Windows line typed ahead: its CR LF is one Enter, as it is in an entry.
job = j.Job([h.CREDPRIME], script="delay vkrSetUp 1500\n")
with h.scenario(job, "CR LF typed ahead"):
    job.term.wait_call("vkrSetUp")
    job.wait_echo_off()
    job.term.send(b"Cur-pw\r\nNew-pw1\r\nNew-pw1\r\n")
    event = job.event(1)
    run = job.finish()
    j.check_given_back(job, event, "exit 0", "CR LF typed ahead", run)
    h.check_equal(run.trace, c.session("Cur-pw", "New-pw1"), "CR LF typed ahead: three entries",
                  run)

# Typed and never read: before a failing set-up, during sign-on.
cases = [
    ("typed before a failing set-up", "delay vkrSetUp 1000\nvkrSetUp 2010\n", "vkrSetUp", b"",
     "exit 1", c.STARTUP[:2] + ["vkrReturnCodeText(0, 2010)", "vkrCleanUp(1)"], b""),
    ("typed during sign-on", "delay vkrSignOn 1500\n", "vkrSignOn", b"Cur-pw\r\r",
     "exit 0", c.session("Cur-pw", "Cur-pw"), b"*" * 6),
]
for what, script, call, entries, status, trace, terminal in cases:
    job = j.Job([h.CREDPRIME], script=script)
    with h.scenario(job, what):
        if entries:
            job.term.wait_raw()
            job.term.send(entries)
        job.term.wait_call(call)
        job.term.send(b"Secret-typed\r")
        event = job.event(1)
        run = job.finish()
        j.check_given_back(job, event, status, what, run)
        h.check_equal(run.trace, trace, what + ": library calls", run)
        h.check_equal(run.terminal, terminal, what + ": nothing of the keys on the terminal", run)

# SIGTERM while keys wait unread.
job = j.Job([h.CREDPRIME], script="delay vkrSetUp 3000\n")
with h.scenario(job, "SIGTERM"):
    job.term.wait_call("vkrSetUp")
    job.term.send(b"Secret-typed\r")
    time.sleep(0.1)
    os.kill(job.pid(), signal.SIGTERM)
    event = job.event(1)
    run = job.finish()
    j.check_given_back(job, event, "signal %d" % signal.SIGTERM, "SIGTERM", run)
    h.check_equal(run.terminal, b"", "SIGTERM: nothing of the keys on the terminal", run)

# SIGTSTP in the middle of an entry, and again while keys wait during sign-on: each stop
# gives the shell the terminal as it was with nothing queued; "fg" holds it again, and
# the entry goes on with what was typed before the stop, drawn again after its prompt.
job = j.Job([h.CREDPRIME], script="delay vkrSignOn 1500\n")
with h.scenario(job, "SIGTSTP"):
    job.term.wait_raw()
    job.term.send(b"ab")
    job.term.wait_terminal(b"**")
    os.kill(job.pid(), signal.SIGTSTP)
    j.check_given_back(job, job.event(1), "stopped %d" % signal.SIGTSTP, "stop mid-entry")
    job.resume(1)
    job.term.wait_raw()
    job.term.send(b"cd\r\r")
    job.term.wait_call("vkrSignOn")
    job.term.send(b"Secret-typed\r")
    time.sleep(0.1)
    os.kill(job.pid(), signal.SIGTSTP)
    j.check_given_back(job, job.event(2), "stopped %d" % signal.SIGTSTP, "stop during sign-on")
    job.resume(2)
    job.wait_echo_off()
    event = job.event(3)
    run = job.finish()
    j.check_given_back(job, event, "exit 0", "after two stops", run)
    h.check_equal(run.trace, c.session("abcd", "abcd"), "after two stops: library calls", run)
    h.check_equal(run.terminal, b"**" + c.CURRENT[:-1] + b"****",
                  "after two stops: the entry drawn again, then only stars", run)

# Stopped during sign-on and continued in the background ("bg"): the terminal is the
# shell's, so the run leaves its settings alone, finishes, and needs no terminal to end.
job = j.Job([h.CREDPRIME], script="delay vkrSignOn 1500\n")
with h.scenario(job, "bg"):
    job.term.wait_raw()
    job.term.send(b"Cur-pw\r\r")
    job.term.wait_call("vkrSignOn")
    os.kill(job.pid(), signal.SIGTSTP)
    j.check_given_back(job, job.event(1), "stopped %d" % signal.SIGTSTP, "stop before bg")
    job.resume(1, background=True)
    event = job.event(2)
    if event["status"].startswith("stopped"):
        os.kill(job.pid(), signal.SIGKILL)  # stopped for good: let the shell reap it
        job.resume(2)
    run = job.finish()
    j.check_given_back(job, event, "exit 0", "continued in the background", run)
    h.check_equal(run.trace, c.session("Cur-pw", "Cur-pw"), "after bg: library calls", run)

# A run that ends after the shell took the foreground from it (started with SIGTTOU
# ignored, so that it may still give the terminal's settings back): the keys typed at the
# shell meanwhile are the shell's, and neither its exit nor an ending signal discards them.
for what, ending in (("exit 0", None), ("signal %d" % signal.SIGTERM, signal.SIGTERM)):
    what_here = "ended in the background (%s)" % what
    job = j.Job([h.CREDPRIME], script="delay vkrSignOn 1500\n", ignore_ttou=True)
    with h.scenario(job, what_here):
        job.term.wait_raw()
        job.term.send(b"Cur-pw\r\r")
        job.term.wait_call("vkrSignOn")
        job.take_foreground()
        job.term.send(b"shell-command")
        if ending is not None:
            time.sleep(0.1)
            os.kill(job.pid(), ending)
        event = job.event(1, timeout=h.HANG_LIMIT)
        run = job.finish()
        h.check_equal((event["status"], event["left"]), (what, b"shell-command"),
                      what_here + ": the shell's keys are left to it", run)
        h.check_equal(event["settings"], job.before(), what_here + ": the settings", run)

# Ctrl+C outside an entry still interrupts: a slow set-up ends at once, the terminal restored.
job = j.Job([h.CREDPRIME], script="delay vkrSetUp 5000\n")
with h.scenario(job, "Ctrl+C"):
    job.term.wait_call("vkrSetUp")
    job.wait_echo_off()
    started = time.monotonic()
    job.term.send(b"Secret\x03")
    event = job.event(1, timeout=h.HANG_LIMIT)
    took = time.monotonic() - started
    run = job.finish()
    j.check_given_back(job, event, "signal %d" % signal.SIGINT, "Ctrl+C during set-up", run)
    h.check(took < 3.0, "Ctrl+C during set-up: ends at once (%.1f s)" % took, run)
    h.check_equal(run.trace, c.STARTUP[:2], "Ctrl+C during set-up: library calls", run)
    h.check_equal(run.terminal, b"", "Ctrl+C during set-up: nothing on the terminal", run)

h.done()
