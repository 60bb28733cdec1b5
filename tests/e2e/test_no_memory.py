"""Checks the runs that find no memory left for a library text (every 1025-byte heap request
fails, through the preloaded test-only shim): the prefix line ends in the abort message, the
library is not asked for the text, and the process ends at once, so no later call happens;
with standard output lost, the run that ends so reports the loss as every other run does.
The shim replaces malloc, which a sanitizer's allocator does not allow: this script runs in
the builds without sanitizers only."""
import common as c
import harness as h

exhausted = [
    ("sign-on refused", "vkrSignOn 61\n", c.WITH_NEW,
     c.ASKED_NEW + b"*** Server signon failed: Abort: Not enough memory.\n", c.SIGN_ON),
    ("change refused", "vkrChangePassword 2100\n", c.WITH_NEW,
     c.ASKED_NEW + b"*** Password change failed: Abort: Not enough memory.\n",
     c.SIGN_ON + [c.change("Old-pw", "New-pw")]),
    ("sign-off refused", "vkrSignOff 3\n", c.CURRENT_ONLY,
     c.ASKED_ONLY + c.ACCEPTED + b"*** Session logoff failed: Abort: Not enough memory.\n",
     c.SIGN_ON + [c.change("Old-pw", "Old-pw"), "vkrSignOff(7)"]),
]
for name, script, keys, stdout, calls in exhausted:
    r = h.run([h.CREDPRIME], keys=keys, script=script, preload=h.os.environ["FAIL_ALLOC_SHIM"])
    h.check_equal((r.status, r.stdout, r.trace), (1, c.BANNER + stdout, calls),
                  "no memory for the text, " + name, r)

# The abort ends the run by exit(), deep inside; the loss of its output is still reported.
for stdout, error in [("full", "No space left on device"), ("closed", "Bad file descriptor")]:
    r = h.run([h.CREDPRIME], keys=c.WITH_NEW, script="vkrSignOn 61\n",
              preload=h.os.environ["FAIL_ALLOC_SHIM"], stdout=stdout)
    h.check_equal((r.status, r.stderr, r.trace),
                  (1, ("credprime: standard output: %s\n" % error).encode(), c.SIGN_ON),
                  "no memory for the text, standard output " + stdout, r)

h.done()
