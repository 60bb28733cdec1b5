"""Checks the password session against the library double: the rule for return code 52,
each refusal with its prefix line and the library's text, and which of sign-off and
clean-up follow each way out (and which must not)."""
import common as c
import harness as h

CURRENT_ONLY = b"Old-pw\r\r"
WITH_NEW = b"Old-pw\rNew-pw\rNew-pw\r"
ASKED_ONLY = c.CURRENT + c.NEW
ASKED_NEW = c.CURRENT + c.NEW + c.AGAIN
SIGN_ON = c.STARTUP + [c.sign_on("Old-pw")]

# name, double script, keys, stdout after the banner, exit status, every library call
cases = [
    ("52 with a new password: the change is made",
     "vkrSignOn 52\n", WITH_NEW, ASKED_NEW + c.ACCEPTED_NEW, 0,
     SIGN_ON + [c.change("Old-pw", "New-pw"), "vkrSignOff(7)", "vkrCleanUp(1)"]),
    ("52 without a new password is a failed sign-on",
     "vkrSignOn 52\ntext 52 VKR0052E expired\n", CURRENT_ONLY,
     ASKED_ONLY + b"*** Server signon failed: VKR0052E expired\n", 1,
     SIGN_ON + ["vkrReturnCodeText(7, 52)"]),
    ("sign-on refused: nothing follows",
     "vkrSignOn 61\ntext 61 VKR0061E wrong password\n", WITH_NEW,
     ASKED_NEW + b"*** Server signon failed: VKR0061E wrong password\n", 1,
     SIGN_ON + ["vkrReturnCodeText(0, 61)"]),
    ("no new password: the current one is handed over as old and new",
     "", CURRENT_ONLY, ASKED_ONLY + c.ACCEPTED, 0,
     SIGN_ON + [c.change("Old-pw", "Old-pw"), "vkrSignOff(7)", "vkrCleanUp(1)"]),
    ("new password refused: sign-off and clean-up still follow",
     "vkrChangePassword 2100\ntext 2100 too short\n", WITH_NEW,
     ASKED_NEW + b"*** Password change failed: too short\n", 1,
     SIGN_ON + [c.change("Old-pw", "New-pw"), "vkrReturnCodeText(7, 2100)", "vkrSignOff(7)",
                "vkrCleanUp(1)"]),
    ("current password refused as the new one: its own prefix",
     "vkrChangePassword 2100\ntext 2100 refused\n", CURRENT_ONLY,
     ASKED_ONLY + b"*** Password failed: refused\n", 1,
     SIGN_ON + [c.change("Old-pw", "Old-pw"), "vkrReturnCodeText(7, 2100)", "vkrSignOff(7)",
                "vkrCleanUp(1)"]),
    ("a refused change whose sign-off fails too still cleans up",
     "vkrChangePassword 2100\nvkrSignOff 3\n", WITH_NEW,
     ASKED_NEW + b"*** Password change failed: text for 2100\n", 1,
     SIGN_ON + [c.change("Old-pw", "New-pw"), "vkrReturnCodeText(7, 2100)", "vkrSignOff(7)",
                "vkrCleanUp(1)"]),
    ("sign-off refused after the change: the acceptance is already shown, no clean-up",
     "vkrSignOff 3\ntext 3 VKR0003E lost\n", WITH_NEW,
     ASKED_NEW + c.ACCEPTED_NEW + b"*** Session logoff failed: VKR0003E lost\n", 1,
     SIGN_ON + [c.change("Old-pw", "New-pw"), "vkrSignOff(7)", "vkrReturnCodeText(7, 3)"]),
    ("sign-off refused after storing the current password",
     "vkrSignOff 3\nhandle 4000000000\n", CURRENT_ONLY,
     ASKED_ONLY + c.ACCEPTED + b"*** Session logoff failed: text for 3\n", 1,
     SIGN_ON + [c.change("Old-pw", "Old-pw", 4000000000), "vkrSignOff(4000000000)",
                "vkrReturnCodeText(4000000000, 3)"]),
]

for name, script, keys, stdout, status, calls in cases:
    r = h.run([h.CREDPRIME], keys=keys, script=script)
    h.check_equal((r.status, r.stdout, r.trace), (status, c.BANNER + stdout, calls), name, r)
    c.shows_no_password(h, r, ["Old-pw", "New-pw"], name)

# With no memory left for a library text, the prefix line ends in the abort message, the
# library is not asked for the text, and the process ends at once: no later call happens.
exhausted = [
    ("sign-on refused", "vkrSignOn 61\n", WITH_NEW,
     ASKED_NEW + b"*** Server signon failed: Abort: Not enough memory.\n", SIGN_ON),
    ("change refused", "vkrChangePassword 2100\n", WITH_NEW,
     ASKED_NEW + b"*** Password change failed: Abort: Not enough memory.\n",
     SIGN_ON + [c.change("Old-pw", "New-pw")]),
    ("sign-off refused", "vkrSignOff 3\n", CURRENT_ONLY,
     ASKED_ONLY + c.ACCEPTED + b"*** Session logoff failed: Abort: Not enough memory.\n",
     SIGN_ON + [c.change("Old-pw", "Old-pw"), "vkrSignOff(7)"]),
]
for name, script, keys, stdout, calls in exhausted if h.PRELOAD_AVAILABLE else []:
    r = h.run([h.CREDPRIME], keys=keys, script=script, preload=h.os.environ["FAIL_ALLOC_SHIM"])
    h.check_equal((r.status, r.stdout, r.trace), (1, c.BANNER + stdout, calls),
                  "no memory for the text, " + name, r)

h.done()
