"""Ctrl+C, Ctrl+Z, Ctrl+\\, Ctrl+S, Ctrl+Q, Ctrl+V, Ctrl+O and the terminal's own interrupt
key (Ctrl+X here) reach the editor as keys it ignores: the entry goes on, no signal is
raised and the echo is not held back."""
import harness as h
import probe as p

pr = p.Probe(entries=1)
with h.scenario(pr):
    pr.term.wait_raw()
    pr.term.send(b"a\x03b\x1a\x1cc\x11d\x16e\x0f\x18\x13f\r")
    run = pr.term.wait_exit()
    h.check_equal(run.status, 0, "exit status", run)
    h.check_equal(p.lines(run), [(6, "abcdef")], "the entry", run)
    h.check_equal(run.terminal, b"******", "the echo", run)
h.done()
