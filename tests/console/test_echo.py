"""Keys typed as a terminal sends them (escape sequences, DEL, UTF-8) edit the line, and
the terminal receives exactly the echo the editor's model gives, none of it on standard
output; also when standard input is open for reading only, the echo then going to the
terminal by its name. A sequence that arrives in pieces within the escape timeout is still
one key, and an Escape followed by nothing is taken alone once the timeout is over."""
import time

import harness as h
import probe as p

# keys typed, the line returned, the bytes the terminal shows
CASES = [
    (b"abc\r", "abc", b"***"),
    (b"abc\x1b[D\x1b[Dx\r", "axc", b"***\b\b*"),
    (b"abc\x1bOD\x1bOD\x1b[2~x\r", "axbc", b"***\b\b***\b\b"),
    (b"abc\x1b[D\x1b[D\x1b[3~\r", "ac", b"***\b\b* \b\b"),
    (b"abc\x7f\r", "ab", b"***\b \b"),
    (b"abc\x1b[D\x1b[D\x1b[C\x1bOCd\r", "abcd", b"***\b\b***"),
    # Home, End, Ctrl+Left, F1, F5, Alt+x, Up, a pasted "cd", a non-ASCII character, Tab
    (b"ab\x1b[H\x1b[F\x1b[1;5D\x1bOP\x1b[15~\x1bx\x1b[A\x1b[200~cd\x1b[201~\xc3\xa9\t\r",
     "abcd", b"****"),
]


def run_entry(keys, options=()):
    pr = p.Probe(entries=1, options=options)
    try:
        pr.term.wait_raw()
        for piece in keys if isinstance(keys, list) else [keys]:
            if isinstance(piece, float):
                time.sleep(piece)
            else:
                pr.term.send(piece)
        return pr.term.wait_exit()
    except h.Timeout as error:
        return pr.term.abandon(str(error))


def check_entry(run, line, echo, what):
    h.check_equal(p.lines(run), [(len(line), line)], what + ": the entry", run)
    h.check_equal(run.terminal, echo, what + ": the terminal's bytes", run)
    h.check(b"*" not in run.stdout, what + ": no echo on standard output", run)
    h.check_equal(run.status, 0, what + ": exit status", run)


for options in ((), ("--read-only-stdin",)):
    for keys, line, echo in CASES:
        check_entry(run_entry(keys, options), line, echo, "%r %s" % (keys, " ".join(options)))

check_entry(run_entry([b"ab\x1b", 0.005, b"[", 0.005, b"D", 0.005, b"x\r"]), "ax", b"**\b*",
            "Left in three pieces")
check_entry(run_entry([b"a\x1b", 0.3, b"b\r"]), "ab", b"**", "Escape alone, then b")
h.done()
