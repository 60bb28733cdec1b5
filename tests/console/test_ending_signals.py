"""A signal that ends the process, arriving in the middle of an entry, first puts the
terminal back exactly as it was; the process then ends by that same signal."""
import signal

import harness as h
import probe as p

ENDING = [signal.SIGTERM, signal.SIGHUP, signal.SIGINT, signal.SIGQUIT, signal.SIGALRM,
          signal.SIGPIPE, signal.SIGUSR1]

for number in ENDING:
    name = signal.Signals(number).name
    pr = p.Probe(entries=1)
    try:
        before = pr.settings_before()
        pr.term.wait_raw()
        pr.term.send(b"ab")
        pr.term.wait_terminal(b"**")
        pr.term.signal(number)
        pr.term.proc.wait(timeout=10)
        after = pr.settings()
        run = pr.term.wait_exit()
        h.check_equal(run.status, -number, name + ": the process ends by the signal", run)
        h.check_equal(after, before, name + ": the terminal's settings", run)
    except h.Timeout as error:
        pr.term.abandon("%s: %s" % (name, error))
h.done()
