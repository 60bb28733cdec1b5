"""Checks an installed credprime and stand-in as an operator would use them: the banner of
-V, a node registered with the installed vkradm in a site under a private temporary folder,
a whole session of the installed credprime in a pseudo-terminal, a sign-on with the stored
password through the installed vkradm, and the manual pages found by man. Shared by the
install tests."""
import os
import shutil
import subprocess

import common as c
import harness as h
import standin as s

NODE = s.NODE
INITIAL = "initial-Pw-1"
NEW = "new-Pw-of-node-2"
PAGES = [("credprime", "man1/credprime.1.gz"), ("vkradm", "man8/vkradm.8.gz"),
         ("kpl.sys", "man5/kpl.sys.5.gz")]


def runpath(binary):
    """The binary's RPATH or RUNPATH entries (readelf -d), empty when it has none."""
    out = subprocess.run(["readelf", "-d", binary], stdout=subprocess.PIPE, check=True).stdout
    return [line for line in out.decode().splitlines() if "RPATH" in line or "RUNPATH" in line]


def has_debug_information(binary):
    out = subprocess.run(["readelf", "-S", "-W", binary], stdout=subprocess.PIPE,
                         check=True).stdout
    return b".debug_info" in out


def check_binaries(label, binaries):
    for binary in binaries:
        h.check_equal(runpath(binary), [], "%s: %s carries no RUNPATH" % (label, binary))
        h.check(not has_debug_information(binary),
                "%s: %s is stripped of debug information" % (label, binary))


def exercise(label, credprime, vkradm, env, man_args, man_dir, built_credprime, runner=()):
    """Runs the whole check on one installation; env is added to every run (VKR_CONFIG is
    set here), man_args select the manual pages' folder for man, and runner goes before
    each program's path (["chroot", ROOT] runs the programs of a root in it)."""
    runner = list(runner)
    base = h.scrubbed_environment(env)
    banner = subprocess.run([built_credprime, "-V"], stdout=subprocess.PIPE, check=True).stdout
    done = subprocess.run(runner + [credprime, "-V"], env=base, stdout=subprocess.PIPE,
                          timeout=h.HANG_LIMIT)
    h.check_equal((done.returncode, done.stdout), (0, banner), label + ": credprime -V")

    folders = s.make_site(prefix="credprime-install-site-")
    site, options = folders.root, folders.options
    try:
        base["VKR_CONFIG"] = options

        def vkradm_run(*args, pipe_input=b""):
            done = subprocess.run(runner + [vkradm] + list(args), input=pipe_input, env=base,
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                  timeout=h.HANG_LIMIT)
            return done.returncode, done.stdout

        h.check_equal(vkradm_run(*s.register_args(), pipe_input=INITIAL.encode() + b"\n"),
                      (0, b"Node %s is registered with the server in %s/server.\n"
                       % (NODE.encode(), site.encode())), label + ": vkradm register")

        keys = b"%s\r%s\r%s\r" % (INITIAL.encode(), NEW.encode(), NEW.encode())
        session_env = dict(env, VKR_CONFIG=options)
        run = h.run(runner + [credprime], keys=keys, env=session_env, timeout=h.HANG_LIMIT)
        h.check_equal((run.status, run.stdout),
                      (0, c.BANNER + c.CURRENT + c.NEW + c.AGAIN + c.ACCEPTED_NEW),
                      label + ": a whole session sets a new password", run)
        h.check(INITIAL.encode() not in run.terminal and NEW.encode() not in run.terminal,
                label + ": no password shows on the terminal", run)

        h.check_equal(vkradm_run("signon"),
                      (0, b"Signed on as node %s with the stored password: it works.\n"
                       % NODE.encode()),
                      label + ": vkradm signon with the password credprime stored")
    finally:
        shutil.rmtree(site, ignore_errors=True)

    done = subprocess.run(["man"] + man_args + ["-w"] + [page for page, _ in PAGES],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=h.HANG_LIMIT)
    h.check_equal((done.returncode, done.stdout.decode().split()),
                  (0, [os.path.join(man_dir, path) for _, path in PAGES]),
                  label + ": man -w finds the three pages (%r)" % done.stderr)
