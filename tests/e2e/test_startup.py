"""Checks the start-up checks against the library double: the level check's weighted sum
and its four-line report, then the start-up text "\n %s\n" and status 1 with nothing but
the level query before it; a failed set-up followed by vkrCleanUp(1); a failed options
query and a client not in generate mode ending without clean-up and without a prompt."""
import harness as h

too_low = ("The VKR API library is at a lower version than the application.\n"
           "Install a VKR client with a higher level than this application API version.\n"
           "* VKR Client Library Version = %s *\n"
           "* CREDPRIME API Version      = 5.3.2 *\n"
           "\n text of 2064\n")
# (level line of the script, level shown, passes)
levels = [
    ("level 5 3 2", "5.3.2", True),
    ("level 5 3 1", "5.3.1", False),
    ("level 6 0 0", "6.0.0", True),
    ("level 4 13 2", "4.13.2", True),
    ("level 5 2 101", "5.2.101", False),
    ("level 5 2 102", "5.2.102", True),
    ("level 5 2 150", "5.2.150", True),
    ("level none", "0.0.0", False),
    ("level 65535 65535 65535", "65535.65535.65535", True),
]
for level, shown, passes in levels:
    script = level + "\npassword_access 0\ntext 2064 text of 2064\n"
    r = h.run([h.CREDPRIME], script=script)
    if passes:
        h.check_equal((r.status, r.stdout, r.trace[:2]),
                      (1, b"*** Signon failed: kpl.sys option PasswordAccess = generate required.\n",
                       ["vkrQueryApiLevel(level=zeroed)", "vkrSetUp(1, setup=zeroed)"]),
                      level + ": passes the check silently", r)
    else:
        h.check_equal((r.status, r.stdout.decode(), r.trace),
                      (1, too_low % shown,
                       ["vkrQueryApiLevel(level=zeroed)", "vkrReturnCodeText(0, 2064)"]),
                      level + ": refused with the report", r)

# A failed query of the level is not looked at: the level stays 0.0.0.
r = h.run([h.CREDPRIME], script="vkrQueryApiLevel 12\nlevel none\ntext 2064 old\n")
h.check_equal((r.status, r.stdout.decode()), (1, too_low.replace("text of 2064", "old") % "0.0.0"),
              "a failed level query counts as level 0.0.0", r)

cases = [
    ("set-up fails", "vkrSetUp 2010\ntext 2010 VKR2010E no options file\n",
     b"\n VKR2010E no options file\n",
     ["vkrQueryApiLevel(level=zeroed)", "vkrSetUp(1, setup=zeroed)",
      "vkrReturnCodeText(0, 2010)", "vkrCleanUp(1)"]),
    ("options query fails", "vkrQueryClientOptions 2001\n",
     b"\n text for 2001\n",
     ["vkrQueryApiLevel(level=zeroed)", "vkrSetUp(1, setup=zeroed)",
      "vkrQueryClientOptions(options=set)", "vkrReturnCodeText(0, 2001)"]),
    ("password access prompt", "password_access 0\n",
     b"*** Signon failed: kpl.sys option PasswordAccess = generate required.\n",
     ["vkrQueryApiLevel(level=zeroed)", "vkrSetUp(1, setup=zeroed)",
      "vkrQueryClientOptions(options=set)"]),
    ("password access 2", "password_access 2\n",
     b"*** Signon failed: kpl.sys option PasswordAccess = generate required.\n",
     ["vkrQueryApiLevel(level=zeroed)", "vkrSetUp(1, setup=zeroed)",
      "vkrQueryClientOptions(options=set)"]),
]
for name, script, stdout, trace in cases:
    r = h.run([h.CREDPRIME], script=script)
    h.check_equal((r.status, r.stdout, r.trace), (1, stdout, trace), name, r)
    h.check(b"password:" not in r.stdout and r.terminal == b"", name + ": no prompt", r)

h.done()
