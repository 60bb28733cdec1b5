"""Runs a test script again as an unprivileged user, for the tests whose point is what a
process of the same, ordinary user can do. Run as such a user, the script goes on as it is;
run as root (as CI runs), it runs again as nobody through setpriv, which drops every
capability; where neither can be done, the test is skipped with a message (status 77)."""
import os
import pwd
import shutil
import subprocess
import sys

SKIPPED = 77  # the tests' SKIP_RETURN_CODE


def skip(why):
    print("SKIPPED: " + why)
    sys.stdout.flush()
    sys.exit(SKIPPED)


def become_unprivileged():
    """Returns in a process of an ordinary user, or ends this one with the other's status."""
    if os.geteuid() != 0:
        return
    if os.environ.get("UNPRIVILEGED_RUN") == "1":
        skip("still root after setpriv")
    setpriv = shutil.which("setpriv")
    if setpriv is None:
        skip("run as root and setpriv (util-linux) is missing, so no ordinary user can be had")
    try:
        pwd.getpwnam("nobody")
    except KeyError:
        skip("run as root and there is no user nobody to run as")
    env = dict(os.environ, UNPRIVILEGED_RUN="1")
    done = subprocess.run([setpriv, "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                           "--inh-caps=-all", sys.executable] + sys.argv, env=env)
    sys.exit(done.returncode)
