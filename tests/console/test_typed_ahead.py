"""Keys stay queued when the terminal's mode changes: the entry that ends by itself at the
64th character leaves the keys typed after it for the next entry, which opens after they
were typed; none of them is echoed by the terminal itself."""
import harness as h
import probe as p

pr = p.Probe(entries=2)
try:
    pr.term.wait_raw()
    pr.term.send(b"a" * 64 + b"bc\r")
    run = pr.term.wait_exit()
    h.check_equal(p.lines(run), [(64, "a" * 64), (2, "bc")], "the two entries", run)
    h.check_equal(run.terminal, b"*" * 66, "the terminal shows one star per key", run)
    h.check_equal(run.status, 0, "exit status", run)
except h.Timeout as error:
    pr.term.abandon(str(error))
h.done()
