"""Checks a library whose return-code text fills all 1025 bytes of the buffer with no NUL:
the program prints its first 1024 bytes, completing the start-up form and the prefix line
alike, and reads nothing past its buffer."""
import harness as h

FULL = bytes(ord("A") + i % 26 for i in range(1024))

cases = [
    ("start-up text", "vkrSetUp 2010\nfill 2010\n", b"\n " + FULL + b"\n", 1),
    ("text after a prefix", "vkrSignOn 2040\nfill 2040\n",
     b"*** Server signon failed: " + FULL + b"\n", 1),
]
for what, script, ending, status in cases:
    r = h.run([h.CREDPRIME], keys=b"Cur-pw\r\r" if "SignOn" in script else None, script=script)
    h.check_equal(r.status, status, what + ": exit status", r)
    h.check(r.stdout.endswith(ending), what + ": the first 1024 bytes, then a newline", r)
    h.check_equal(r.stdout.count(b"A"), FULL.count(b"A"), what + ": nothing more of the text", r)
h.done()
