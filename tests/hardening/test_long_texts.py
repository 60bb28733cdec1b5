"""Checks that a library text of nearly the whole 1025-byte text buffer is printed whole,
both through main's start-up buffer and through a session's heap buffer. Under the
sanitizers this is what shows a buffer that is shorter than the text it is handed."""
import common as c
import harness as h

LONG = "T" * 1000

r = h.run([h.CREDPRIME], script="vkrSetUp 2010\ntext 2010 %s\n" % LONG)
h.check_equal((r.status, r.stdout, r.stderr), (1, b"\n " + LONG.encode() + b"\n", b""),
              "a long start-up text is printed whole", r)

r = h.run([h.CREDPRIME], keys=b"Old-pw\r\r", script="vkrSignOn 61\ntext 61 %s\n" % LONG)
h.check_equal((r.status, r.stdout, r.stderr),
              (1, c.BANNER + c.CURRENT + c.NEW + b"*** Server signon failed: " + LONG.encode()
               + b"\n", b""),
              "a long text after a refused sign-on is printed whole", r)

h.done()
