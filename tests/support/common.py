"""Texts, call traces and limits that the program's end-to-end tests share."""
# What an entry holds: at most ENTRY_MAX characters (the editor ends the entry at the
# last one), each in PRINTABLE, the printable ASCII characters ' ' to '~'.
ENTRY_MAX = 64
PRINTABLE = range(32, 127)

BANNER = (b"\n***************************************************************\n"
          b"*       Ostrelda Interface for Vesmar Storage Manager         *\n"
          b"*    Password file initialization program                     *\n"
          b"*>>  this must be run by the ROOT user if updating the value <<*\n"
          b"***************************************************************\n")
CURRENT = b"Enter your current password:\n"
NEW = b"Enter your new password:\n"
AGAIN = b"Enter your new password again:\n"
MISMATCH = b"\nYour new passwords do not match.  Try again.\n"
INVALID_NEW = b"New password is invalid.  Please try again.\n"
GIVE_UP = b"Password entry failed.  Program exiting.\n"
NO_CURRENT = b"\nAuthentication failure, current password input required by the VKR server.\n"
ACCEPTED_NEW = b"\nYour new password has been accepted on the VKR server.\n"
ACCEPTED = b"\nYour password has been accepted on the VKR server.\n"

STARTUP = [
    "vkrQueryApiLevel(level=zeroed)",
    "vkrSetUp(1, setup=zeroed)",
    "vkrQueryClientOptions(options=set)",
]


def sign_on(password, handle=0):
    return ('vkrSignOn(handle=%d, level=5.3.2, node=NULL, owner=NULL, password="%s", '
            'type="QORVA WINDOWS", options=NULL, reserved=NULL)' % (handle, password))


def change(old, new, handle=7):
    return 'vkrChangePassword(%d, "%s", "%s")' % (handle, old, new)


def session(current, new):
    """The calls of a session that succeeds: sign-on, change, sign-off, clean-up."""
    return STARTUP + [sign_on(current), change(current, new), "vkrSignOff(7)", "vkrCleanUp(1)"]


# The session cases' keys, what they are asked, and the calls up to the sign-on.
CURRENT_ONLY = b"Old-pw\r\r"               # a current password, no new one
WITH_NEW = b"Old-pw\rNew-pw\rNew-pw\r"      # a current password and a new one twice
ASKED_ONLY = CURRENT + NEW                  # the prompts CURRENT_ONLY answers
ASKED_NEW = CURRENT + NEW + AGAIN           # the prompts WITH_NEW answers
SIGN_ON = STARTUP + [sign_on("Old-pw")]

def shows_no_password(h, run, passwords, what):
    """Checks that no password appears on standard output or the terminal."""
    for password in passwords:
        secret = password.encode()
        h.check(secret not in run.stdout and secret not in run.terminal,
                "%s: password %r stays off standard output and the terminal" % (what, password),
                run)
