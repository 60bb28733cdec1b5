"""Every signal that ends the process and that a program can catch, up to SIGRTMAX,
arriving in the middle of an entry, first puts the terminal back exactly as it was; the
process then ends by that same signal. A signal the program was started with ignored
(SIGHUP under nohup) stays ignored."""
import os
import signal

import harness as h
import probe as p

# In the sanitized build AddressSanitizer would take SIGSEGV, SIGBUS and SIGFPE for its own
# report and an abort: the probe is to meet them as the shipped program does.
os.environ["ASAN_OPTIONS"] = os.environ.get("ASAN_OPTIONS", "") + \
    ":handle_segv=0:handle_sigbus=0:handle_sigfpe=0"

# Signals whose default action does not end the process (or stops it: see stop_continue),
# and the two that cannot be caught. Between SIGSYS and SIGRTMIN the C library keeps two
# for itself, which valid_signals() leaves out.
NOT_ENDING = {signal.SIGKILL, signal.SIGSTOP, signal.SIGCHLD, signal.SIGCONT, signal.SIGURG,
              signal.SIGWINCH, signal.SIGTSTP, signal.SIGTTIN, signal.SIGTTOU}
ENDING = sorted(number for number in signal.valid_signals()
                if number <= signal.SIGRTMAX and number not in NOT_ENDING)

for number in ENDING:
    name = signal.Signals(number).name if number in signal.Signals._value2member_map_ \
        else "SIGRTMIN+%d" % (number - signal.SIGRTMIN)
    pr = p.Probe(entries=1)
    with h.scenario(pr, name):
        before = pr.settings_before()
        pr.term.wait_raw()
        pr.term.send(b"ab")
        pr.term.wait_terminal(b"**")
        pr.term.signal(number)
        pr.term.proc.wait(timeout=h.HANG_LIMIT)
        after = pr.settings()
        run = pr.term.wait_exit()
        h.check_equal(run.status, -number, name + ": the process ends by the signal", run)
        h.check_equal(after, before, name + ": the terminal's settings", run)
pr = p.Probe(entries=1, options=["--ignore", "SIGHUP"])
with h.scenario(pr, "ignored SIGHUP"):
    pr.term.wait_raw()
    pr.term.send(b"ab")
    pr.term.wait_terminal(b"**")
    pr.term.signal(signal.SIGHUP)
    pr.term.send(b"c\r")
    run = pr.term.wait_exit()
    h.check_equal(run.status, 0, "ignored SIGHUP: exit status", run)
    h.check_equal(p.lines(run), [(3, "abc")], "ignored SIGHUP: the entry goes on", run)
h.done()
