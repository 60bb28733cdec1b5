"""When standard output is the terminal, the prompt is on it before the entry reads its
first key, and the echo follows it."""
import harness as h
import probe as p

pr = p.Probe(entries=1, options=["--stdout-terminal"])
with h.scenario(pr):
    pr.term.wait_raw()
    pr.term.wait_terminal(b"Password:", timeout=h.HANG_LIMIT)
    pr.term.send(b"ab\r")
    run = pr.term.wait_exit()
    h.check(run.terminal.startswith(b"Password:**\r\n[2] ab"), "prompt, echo, then the line", run)
    h.check_equal(run.status, 0, "exit status", run)
h.done()
