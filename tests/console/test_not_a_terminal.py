"""With standard input a pipe or a file, its bytes are decoded as a terminal's would be and
nothing is echoed; the end of input ends the entry with what was typed so far, and every
later entry at once."""
import os
import tempfile

import common as c
import harness as h
import probe as p

# input, entries read, the entries returned
CASES = [
    (b"ab\x1b[Dc\r\nde", 3, [(2, "ac"), (2, "de"), (0, "")]),
    (b"a" * 70 + b"\r", 2,
     [(c.ENTRY_MAX, "a" * c.ENTRY_MAX), (70 - c.ENTRY_MAX, "a" * (70 - c.ENTRY_MAX))]),
    (b"", 2, [(0, ""), (0, "")]),
    (b"ab\x1b[1;5", 2, [(2, "ab"), (0, "")]),
]

for data, entries, expected in CASES:
    pr = p.Probe(entries=entries, stdin="pipe", pipe_input=data)
    run = pr.term.wait_exit()
    h.check_equal(p.lines(run), expected, "pipe %r: the entries" % data, run)
    h.check_equal(run.terminal, b"", "pipe %r: no echo" % data, run)
    h.check_equal(run.status, 0, "pipe %r: exit status" % data, run)

    with tempfile.NamedTemporaryFile(delete=False) as f:
        f.write(data)
    pr = p.Probe(entries=entries, options=["--stdin-file", f.name])
    run = pr.term.wait_exit()
    os.unlink(f.name)
    h.check_equal(p.lines(run), expected, "file %r: the entries" % data, run)
    h.check_equal(run.terminal, b"", "file %r: no echo" % data, run)
    h.check_equal(run.status, 0, "file %r: exit status" % data, run)
h.done()
