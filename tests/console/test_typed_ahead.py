"""Keys stay queued when the terminal's mode changes: the entry that ends by itself at the
64th character leaves the keys typed after it for the next entry, which opens after they
were typed; none of them is echoed by the terminal itself. The same holds when the console
is not held for the whole run but only for each entry, which gives the terminal back
without discarding what is still queued."""
import common as c
import harness as h
import probe as p

for unheld in (False, True):
    what = "held only for each entry: " if unheld else ""
    pr = p.Probe(entries=2, unheld=unheld)
    with h.scenario(pr, what[:-2]):
        pr.term.wait_raw()
        pr.term.send(b"a" * c.ENTRY_MAX + b"bc\r")
        run = pr.term.wait_exit()
        h.check_equal(p.lines(run), [(c.ENTRY_MAX, "a" * c.ENTRY_MAX), (2, "bc")],
                      what + "the two entries", run)
        h.check_equal(run.terminal, b"*" * 66, what + "the terminal shows one star per key", run)
        h.check_equal(run.status, 0, what + "exit status", run)
h.done()
