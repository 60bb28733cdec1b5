"""During an entry the terminal has echo, canonical editing, signal keys, extended input
processing, CR and NL translation and flow control off, every other setting as it was,
and reads that return each byte; once the entry is over, its settings are exactly as they
were before (including the ones a new terminal would not have)."""
import termios

import harness as h
import probe as p

OFF_DURING_ENTRY = {
    0: termios.ICRNL | termios.INLCR | termios.IGNCR | termios.IXON | termios.IXOFF,
    3: termios.ECHO | termios.ECHONL | termios.ICANON | termios.ISIG | termios.IEXTEN,
}

pr = p.Probe(entries=1)
with h.scenario(pr):
    before = pr.settings_before()
    pr.term.wait_raw()
    during = pr.settings()
    for field, name in ((0, "input flags"), (1, "output flags"), (2, "control flags"),
                        (3, "local flags")):
        h.check_equal(during[field], before[field] & ~OFF_DURING_ENTRY.get(field, 0),
                      "%s during the entry (on: %s)" % (name, p.describe_settings(during)))
    h.check_equal(during[4:6], before[4:6], "the speeds during the entry")
    h.check_equal([c for i, c in enumerate(during[6]) if i not in (termios.VMIN, termios.VTIME)],
                  [c for i, c in enumerate(before[6]) if i not in (termios.VMIN, termios.VTIME)],
                  "the control characters during the entry")
    h.check_equal(during[6][termios.VMIN], 1, "a read returns as soon as one byte is there")
    h.check_equal(during[6][termios.VTIME], 0, "a read has no timer")
    pr.term.send(b"ab\r")
    pr.term.proc.wait(timeout=h.HANG_LIMIT)
    after = pr.settings()
    run = pr.term.wait_exit()
    h.check_equal(after, before, "the settings after the entry", run)
    h.check_equal(p.lines(run), [(2, "ab")], "the entry", run)
    h.check_equal(run.status, 0, "exit status", run)
h.done()
