"""Checks scripts/try as a new user meets it: in a fresh copy of the source tree, under
umask 002 and then 022, as root and as an ordinary user (nobody, when the test runs as
root), it builds the program, registers the sample node, runs credprime in the terminal
(the initial password it printed, typed as the current one, stored again), and signs on
with the stored password. Each user's copy is built once, by the first (umask 002) run.
Under umask 002 the copy's top folder has mode 0775, as a clone made then has: the site
then goes to a private folder outside it, and the text says why and how to fix that; the
export line it ends with, run in a shell, names that site for a later vkradm; the next
try, in a top folder of mode 0755, makes it in build/try and removes the other."""
import os
import re
import shutil
import subprocess
import sys
import tempfile

import harness as h

SOURCE = os.path.realpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
SKIP_TOP = {".git", "build", "build-asan", "build-fuzz", "build-release", "build-windows"}
INITIAL = re.compile(rb"registered with the initial password:\s+([0-9a-f]{18})\s")
OPTIONS = re.compile(rb"The sample client options are in (\S+)/kpl\.sys\.")
AGAIN = re.compile(rb"\n    (export VKR_CONFIG=[^\r\n]+)\r?\n")
# An ordinary user's search path: the system's own programs (not a home folder's).
PATH = "/usr/local/bin:/usr/bin:/bin:/usr/local/sbin:/usr/sbin:/sbin"
# The first prompt comes after scripts/try has built the program: work that a small, busy
# machine takes minutes for, so its limit is a build's, not the harness's wait for a hang.
BUILD_LIMIT = 900


def copy_tree(into, uid):
    """Copies the source tree, without build folders or git's, into into, owned by uid."""
    shutil.copytree(SOURCE, into, symlinks=True,
                    ignore=lambda folder, names: SKIP_TOP & set(names)
                    if os.path.realpath(folder) == SOURCE else set())
    for dirpath, dirnames, filenames in os.walk(into):
        for name in [dirpath] + [os.path.join(dirpath, n) for n in filenames]:
            os.lchown(name, uid, uid if uid == 0 else -1)
            if not os.path.islink(name):
                mode = os.stat(name).st_mode
                os.chmod(name, 0o755 if mode & 0o111 or os.path.isdir(name) else 0o644)


def try_once(who, tree, umask, prefix):
    what = "%s, umask %s" % (who, umask)
    command = 'umask %s && exec "$0"' % umask
    term = h.Terminal(prefix + ["sh", "-c", command, os.path.join(tree, "scripts", "try")],
                      env={"PATH": PATH, "HOME": tree}, stdout="tty")
    try:
        term.wait_terminal(b"Enter your current password:", timeout=BUILD_LIMIT)
        found = INITIAL.search(term.terminal())
        if not h.check(found is not None, what + ": the initial password is printed"):
            term.abandon(what + ": no initial password")
            return ""
        term.wait_raw()
        term.send(found.group(1) + b"\r\r")
    except h.Timeout as error:
        term.abandon("%s: %s" % (what, error))
        return ""
    run = term.wait_exit(h.HANG_LIMIT)
    h.check_equal(run.status, 0, what + ": scripts/try ends with status 0", run)
    h.check(b"Your password has been accepted on the VKR server." in run.terminal,
            what + ": credprime stored the password", run)
    h.check(b"with the stored password: it works." in run.terminal,
            what + ": vkradm signs on with the password credprime stored", run)
    h.check(re.search(rb"Password file: +present, matches the server's record", run.terminal)
            is not None, what + ": vkradm status shows the stored password file", run)
    site = OPTIONS.search(run.terminal)
    site = site.group(1).decode() if site else ""
    # The export line it ends with, run by a shell, names the same site for a later vkradm.
    again = AGAIN.search(run.terminal)
    if h.check(again is not None, what + ": it prints the export line for the site", run):
        later = subprocess.run(prefix + ["sh", "-c", 'eval "$1" && exec build/vkradm signon',
                                         "sh", again.group(1).decode()],
                               cwd=tree, env={"PATH": PATH, "HOME": tree},
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                               timeout=h.HANG_LIMIT)
        h.check(later.returncode == 0 and b"with the stored password: it works." in later.stdout,
                "%s: vkradm signs on after the export line (%r)" % (what, later.stdout))
        h.check_equal(again.group(1).decode(), "export VKR_CONFIG=%s/kpl.sys" % site,
                      what + ": the export line names the site it made", run)
    if umask == "002":
        refusal = ("The stand-in refuses a site below %s, which has mode 0775: group or others can "
                   "change it.\r\nThe sample site is in %s instead; `chmod go-w %s`"
                   % (tree, site, tree)).encode()
        h.check(site.startswith("/tmp/credprime-try.") and refusal in run.terminal,
                what + ": the site is made outside a top folder of mode 0775, saying why", run)
    else:
        h.check_equal(site, os.path.join(tree, "build", "try"), what + ": the site", run)
    return site


users = [("as root" if os.geteuid() == 0 else "as uid %d" % os.geteuid(), os.geteuid(), [])]
if os.geteuid() == 0:
    setpriv = shutil.which("setpriv")
    if setpriv is None:
        print("not checked: setpriv (util-linux) is missing, so no ordinary user can try it")
    else:
        users.append(("as nobody", 65534, [setpriv, "--reuid=65534", "--regid=65534",
                                            "--clear-groups", "--inh-caps=-all"]))
top = tempfile.mkdtemp(prefix="credprime-try-")
try:
    os.chmod(top, 0o755)
    for who, uid, prefix in users:
        home = os.path.join(top, str(uid))
        os.mkdir(home, 0o755)
        if uid != os.geteuid():  # root gives the other user its home; an ordinary user owns its own
            os.chown(home, uid, 65534)
        os.chmod(home, 0o700)
        tree = os.path.join(home, "credprime")
        copy_tree(tree, uid)
        os.chmod(tree, 0o775)
        outside = try_once(who, tree, "002", prefix)
        os.chmod(tree, 0o755)
        try_once(who, tree, "022", prefix)
        h.check(outside.startswith("/tmp/credprime-try.") and not os.path.exists(outside),
                who + ": the next try removes the site made outside the checkout")
        if outside.startswith("/tmp/credprime-try."):
            shutil.rmtree(outside, ignore_errors=True)
finally:
    shutil.rmtree(top, ignore_errors=True)
h.done()
