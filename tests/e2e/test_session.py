"""Checks the password session against the library double: the rule for return code 52,
each refusal with its prefix line and the library's text, and which of sign-off and
clean-up follow each way out (and which must not)."""
import common as c
import harness as h

# name, double script, keys, stdout after the banner, exit status, every library call
cases = [
    ("52 with a new password: the change is made",
     "vkrSignOn 52\n", c.WITH_NEW, c.ASKED_NEW + c.ACCEPTED_NEW, 0,
     c.SIGN_ON + [c.change("Old-pw", "New-pw"), "vkrSignOff(7)", "vkrCleanUp(1)"]),
    ("52 without a new password is a failed sign-on",
     "vkrSignOn 52\ntext 52 VKR0052E expired\n", c.CURRENT_ONLY,
     c.ASKED_ONLY + b"*** Server signon failed: VKR0052E expired\n", 1,
     c.SIGN_ON + ["vkrReturnCodeText(7, 52)"]),
    ("sign-on refused: nothing follows",
     "vkrSignOn 61\ntext 61 VKR0061E wrong password\n", c.WITH_NEW,
     c.ASKED_NEW + b"*** Server signon failed: VKR0061E wrong password\n", 1,
     c.SIGN_ON + ["vkrReturnCodeText(0, 61)"]),
    ("no new password: the current one is handed over as old and new",
     "", c.CURRENT_ONLY, c.ASKED_ONLY + c.ACCEPTED, 0,
     c.SIGN_ON + [c.change("Old-pw", "Old-pw"), "vkrSignOff(7)", "vkrCleanUp(1)"]),
    ("new password refused: sign-off and clean-up still follow",
     "vkrChangePassword 2100\ntext 2100 too short\n", c.WITH_NEW,
     c.ASKED_NEW + b"*** Password change failed: too short\n", 1,
     c.SIGN_ON + [c.change("Old-pw", "New-pw"), "vkrReturnCodeText(7, 2100)", "vkrSignOff(7)",
                "vkrCleanUp(1)"]),
    ("current password refused as the new one: its own prefix",
     "vkrChangePassword 2100\ntext 2100 refused\n", c.CURRENT_ONLY,
     c.ASKED_ONLY + b"*** Password failed: refused\n", 1,
     c.SIGN_ON + [c.change("Old-pw", "Old-pw"), "vkrReturnCodeText(7, 2100)", "vkrSignOff(7)",
                "vkrCleanUp(1)"]),
    ("a refused change whose sign-off fails too still cleans up",
     "vkrChangePassword 2100\nvkrSignOff 3\n", c.WITH_NEW,
     c.ASKED_NEW + b"*** Password change failed: text for 2100\n", 1,
     c.SIGN_ON + [c.change("Old-pw", "New-pw"), "vkrReturnCodeText(7, 2100)", "vkrSignOff(7)",
                "vkrCleanUp(1)"]),
    ("sign-off refused after the change: the acceptance is already shown, no clean-up",
     "vkrSignOff 3\ntext 3 VKR0003E lost\n", c.WITH_NEW,
     c.ASKED_NEW + c.ACCEPTED_NEW + b"*** Session logoff failed: VKR0003E lost\n", 1,
     c.SIGN_ON + [c.change("Old-pw", "New-pw"), "vkrSignOff(7)", "vkrReturnCodeText(7, 3)"]),
    ("sign-off refused after storing the current password",
     "vkrSignOff 3\nhandle 4000000000\n", c.CURRENT_ONLY,
     c.ASKED_ONLY + c.ACCEPTED + b"*** Session logoff failed: text for 3\n", 1,
     c.SIGN_ON + [c.change("Old-pw", "Old-pw", 4000000000), "vkrSignOff(4000000000)",
                "vkrReturnCodeText(4000000000, 3)"]),
]

for name, script, keys, stdout, status, calls in cases:
    r = h.run([h.CREDPRIME], keys=keys, script=script)
    h.check_equal((r.status, r.stdout, r.trace), (status, c.BANNER + stdout, calls), name, r)
    c.shows_no_password(h, r, ["Old-pw", "New-pw"], name)

h.done()
