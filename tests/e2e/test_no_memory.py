"""Checks the runs that find no memory left for a library text (every 1025-byte heap request
fails, through the preloaded test-only shim): the prefix line ends in the abort message, the
library is not asked for the text, and the process ends at once, so no later call happens.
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

h.done()
