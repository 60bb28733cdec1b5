"""Checks the identification requests: -version and -Version print the eleven-line report
and -V the product banner, each with status 0 and no library call at all; every other
argument list (-v, -VERSION, --version, -version with a second argument) takes the normal
path through the start-up checks."""
import os
import re
import socket

import harness as h

os_name = "Linux " + os.uname().release.split(".")[0]
report = re.compile(
    rb"Program Name:\t\tcredprime\n"
    rb"Build Version:\t\t1\.0\.R1\n"
    rb"Build Number:\t\tB001\n"
    rb"Build Host:\t\t" + re.escape(socket.gethostname().encode()) + rb"\n"
    rb"Build OS:\t\t" + re.escape(os_name.encode()) + rb"\n"
    rb"Build Date:\t\t(?P<date>(Mon|Tue|Wed|Thu|Fri|Sat|Sun) [A-Z][a-z]{2} [ 123][0-9] "
    rb"[0-9]{2}:[0-9]{2}:[0-9]{2} UTC [0-9]{4})\n"
    rb"Build Timestamp:\t(?P<stamp>[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\+00)\n"
    rb"\*{58}\n"
    rb"Ostrelda Interface for Vesmar Storage Manager\n"
    rb"Build Dravex Vesmar Storage Manager API Version:  5\.3\.2 \n"
    rb"\*{58}\n\n\Z")

for argument in ["-version", "-Version"]:
    r = h.run([h.CREDPRIME, argument], script="")
    h.check_equal(r.status, 0, argument + ": exit status", r)
    match = report.match(r.stdout)
    h.check(match is not None, argument + ": the eleven lines of the report", r)
    if match:
        # Both dates name the same instant.
        date = match.group("date").decode().split()
        stamp = match.group("stamp").decode()
        h.check_equal(stamp[11:19], date[3], argument + ": time of day agrees", r)
        h.check_equal(stamp[0:4], date[5], argument + ": year agrees", r)
        h.check_equal(int(stamp[8:10]), int(date[2]), argument + ": day agrees", r)
    h.check_equal(r.trace, [], argument + ": no library call", r)

r = h.run([h.CREDPRIME, "-V"], script="")
h.check_equal((r.status, r.stdout, r.trace), (0, b"Ostrelda Version 1.0.R1\n", []),
              "-V prints the banner alone and calls nothing", r)

# Not identification requests: with a client in prompt mode the normal path ends at the
# password-access check, after the level check, set-up and options query.
normal_path = [
    "vkrQueryApiLevel(level=zeroed)",
    "vkrSetUp(1, setup=zeroed)",
    "vkrQueryClientOptions(options=set)",
]
for arguments in [["-v"], ["-VERSION"], ["--version"], ["-version", "extra"], ["-V", "-V"],
                  ["anything"], []]:
    r = h.run([h.CREDPRIME] + arguments, script="password_access 0\n")
    h.check_equal(
        (r.status, r.stdout, r.trace),
        (1, b"*** Signon failed: kpl.sys option PasswordAccess = generate required.\n",
         normal_path),
        "%r takes the normal path" % (arguments,), r)

h.done()
