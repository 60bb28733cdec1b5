"""Another user racing the shipped programs for the folders they make. As in /tmp, the
site's folders are to be made in a folder that everyone can write (mode 1777, owned by
root); for each try, a victim runs vkradm register and then credprime, which sets a new
password, with a server folder and a password folder whose parents do not exist yet,
while an attacker makes those parents itself (mode 0777) and swaps links to a folder of its
own into their place, in a tight loop, coming in at a different moment each try. The
victim's files are never made outside its own folders, and every refused try reports the
folder's code and a text that names the folder at fault. Both users are numeric uids taken
in forked children, so this runs as root only (the library-level test in race_test.cpp
makes thousands of tries; this one makes a few hundred with the real programs)."""
import multiprocessing
import os
import random
import shutil
import subprocess
import tempfile
import time

import harness as h
import standin as s

if os.geteuid() != 0:
    h.skip("needs two other users, taken as numeric uids by root")

VICTIM, ATTACKER = 64111, 64112
TRIES, SECONDS = 400, 25.0
OLD, NEW = "old-password-1", "new-password-2"
FOLDER_CODES = (b"VKR2031E", b"VKR2039E", b"VKR2052E", b"VKR2056E")

top = tempfile.mkdtemp(prefix="vkr-race-")
os.chmod(top, 0o755)
shared = os.path.join(top, "shared")
sink = os.path.join(top, "attacker")
os.mkdir(shared)
os.chmod(shared, 0o1777)
os.mkdir(sink)
os.chmod(sink, 0o777)
os.chown(sink, ATTACKER, ATTACKER)
# The programs beside their library, where the victim can run them whatever the checkout's
# own mode.
programs = os.path.join(top, "bin")
os.mkdir(programs)
for name in ("credprime", "vkradm", "libvkrapi.so.5"):
    shutil.copy(os.path.join(s.BUILD_DIR, name), programs)
os.chmod(programs, 0o755)


def parents(i):
    return os.path.join(shared, "s%d" % i), os.path.join(shared, "p%d" % i)


def options_for(i):
    """A kpl.sys of root's, readable by all, naming the try's folders."""
    path = os.path.join(top, "kpl-%d.sys" % i)
    server_parent, password_parent = parents(i)
    with open(path, "w") as f:
        f.write(s.options_text(s.NODE, server_parent + "/server", password_parent + "/password"))
    os.chmod(path, 0o644)
    return path


def become(uid):
    os.setgroups([])
    os.setgid(uid)
    os.setuid(uid)


def attack(current, stop):
    become(ATTACKER)
    os.umask(0)
    seen, chance = -1, random.Random(7)
    while not stop.value:
        i = current.value
        if i != seen:
            seen = i
            # Up to 30 ms: the victim's key derivation and start-up come before its walk.
            time.sleep(chance.random() * 0.03)
        for parent in parents(i):
            try:
                os.mkdir(parent, 0o777)
                os.symlink(sink, os.path.join(parent, "server"))
                os.symlink(sink, os.path.join(parent, "password"))
            except OSError:
                pass
            try:
                os.rename(parent, parent + ".old")
                os.symlink(sink, parent)
                os.unlink(parent)
                os.rename(parent + ".old", parent)
            except OSError:
                pass
    os._exit(0)


def run_as_victim(argv, options, pipe_input):
    done = subprocess.run(argv, input=pipe_input, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, timeout=h.HANG_LIMIT, preexec_fn=lambda: become(VICTIM),
                          env={"VKR_CONFIG": options, "PATH": "/usr/bin:/bin"})
    return done.returncode, done.stdout


current = multiprocessing.Value("i", 0, lock=False)
stop = multiprocessing.Value("b", False, lock=False)
attacker = multiprocessing.Process(target=attack, args=(current, stop))
attacker.start()
results = []
started = time.monotonic()
try:
    for i in range(TRIES):
        if time.monotonic() - started > SECONDS:
            break
        options = options_for(i)
        current.value = i
        status, out = run_as_victim([os.path.join(programs, "vkradm")] + s.register_args(),
                                    options, OLD.encode() + b"\n")
        if status == 0:
            status, out = run_as_victim([os.path.join(programs, "credprime")], options,
                                        ("%s\n%s\n%s\n" % (OLD, NEW, NEW)).encode())
        results.append((i, status, out))
finally:
    stop.value = True
    attacker.join(10)


def owned_by_victim(path):
    found = []
    for folder, names, files in os.walk(path):
        for name in names + files:
            if os.lstat(os.path.join(folder, name)).st_uid == VICTIM:
                found.append(os.path.join(folder, name))
    return found


misplaced = owned_by_victim(sink)
refused = done = 0
for i, status, out in results:
    for parent in parents(i):
        if os.path.lexists(parent) and os.lstat(parent).st_uid == ATTACKER:
            misplaced += owned_by_victim(parent)
    if status == 0:
        h.check(out.endswith(s.ACCEPTED_NEW), "try %d: credprime took the new password" % i, None)
        done += 1
        continue
    refused += 1
    h.check(any(code in out for code in FOLDER_CODES) and
            any(parent.encode() in out for parent in parents(i)),
            "try %d: refused with the folder's code, naming it: %r" % (i, out))
h.check_equal(misplaced, [], "no file of the victim is made where the attacker can reach it")
h.check(refused > 0, "the attacker got in first at times (%d of %d)" % (refused, len(results)))
print("%d tries: %d done, %d refused" % (len(results), done, refused))
shutil.rmtree(top, ignore_errors=True)
h.done()
