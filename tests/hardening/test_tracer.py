"""Checks that a run traced by an ordinary user's process refuses before its first library
call: a tracer that starts credprime or vkradm under PTRACE_TRACEME, and one that attaches
to a shell (PTRACE_O_TRACEFORK) that then starts them, get one line naming the tracer, exit
status 1, no prompt and no call to the library. The same tracers run as root do not stop
the programs: root can read the process anyway.

The ordinary user is uid and gid 65534, switched to by the tracer itself when the test runs
as root; run as an ordinary user, the test traces as that user and leaves out root's cases.
The programs are run from copies in a folder that user can read, so that a checkout of
mode 0700 does not keep them out."""
import os
import re
import shutil
import tempfile

import common as c
import harness as h

TRACER = os.environ["TRACER"]
# LeakSanitizer checks for leaks at the exit by tracing the process itself, which a process
# that is already traced cannot be: in the sanitized build the leak check is left out here.
if "ASAN_OPTIONS" in os.environ:
    os.environ["ASAN_OPTIONS"] += ":detect_leaks=0"
ORDINARY = (65534, 65534)
AS_ROOT = os.geteuid() == 0
REFUSED = re.compile(rb"\*\*\* Run refused: it is traced by process \d+ \(tracer\), which could "
                     rb"watch and steer the password entry\.\n")
VKRADM_REFUSED = re.compile(rb"\*\*\* vkradm refused: it is traced by process \d+ \(tracer\), "
                            rb"which could watch and steer it\.\n")


def make_folder():
    """A folder the ordinary user can use, with credprime beside the double and vkradm
    beside the stand-in, each finding its library through its RUNPATH."""
    root = tempfile.mkdtemp(prefix="tracer-test-")
    for sub, program, library_dir in (("double", h.CREDPRIME, h.DOUBLE_DIR),
                                      ("standin", os.path.join(h.BUILD_DIR, "vkradm"),
                                       h.STANDIN_DIR)):
        os.mkdir(os.path.join(root, sub))
        shutil.copy2(program, os.path.join(root, sub))
        shutil.copy2(os.path.join(library_dir, "libvkrapi.so.5"), os.path.join(root, sub))
    shutil.copy2(TRACER, root)
    with open(os.path.join(root, "script"), "w") as f:
        f.write("# every call answers 0\n")
    for dirpath, dirnames, filenames in os.walk(root):
        os.chmod(dirpath, 0o755)
        for name in filenames:
            os.chmod(os.path.join(dirpath, name), 0o755)
    if AS_ROOT:
        for dirpath, _, _ in os.walk(root):
            os.chown(dirpath, *ORDINARY)  # the double's trace is written by the tracee
    return root


def traced(folder, mode, argv, ordinary, name=None):
    tracer = [os.path.join(folder, "tracer")]
    if ordinary and AS_ROOT:
        tracer += ["--as", "%d:%d" % ORDINARY]
    if name is not None:
        tracer += ["--name", name]
    return tracer + [mode] + argv


def double_env(folder, trace):
    return {"LD_LIBRARY_PATH": os.path.join(folder, "double"),
            "VKR_DOUBLE_SCRIPT": os.path.join(folder, "script"), "VKR_DOUBLE_TRACE": trace}


def check_refused(folder, mode, program, argv, pattern):
    what = "%s under a tracer (%s) of an ordinary user" % (program, mode)
    trace = os.path.join(folder, "trace-" + mode + "-" + program)
    env = double_env(folder, trace)
    env["VKR_CONFIG"] = os.path.join(folder, "no-such-kpl.sys")
    term = h.Terminal(traced(folder, mode, argv, ordinary=True), env=env, script="")
    run = term.wait_exit(timeout=20.0)
    h.check_equal(run.status, 1, what + ": exit status 1", run)
    h.check(pattern.fullmatch(run.stdout) is not None,
            what + ": one line naming the tracer on standard output", run)
    h.check(b"Enter your current password:" not in run.stdout and
            b"Initial password" not in run.terminal, what + ": no prompt", run)
    h.check(not os.path.exists(trace), what + ": no library call", run)


def check_tracer_name_shown_safely(folder):
    """The tracer names itself: an escape sequence in its name must not reach the terminal."""
    what = "credprime under a tracer named with an escape sequence"
    env = double_env(folder, os.path.join(folder, "trace-named"))
    argv = traced(folder, "traceme", [os.path.join(folder, "double", "credprime")],
                  ordinary=True, name="ev\x1b]0;x\x07il")
    run = h.Terminal(argv, env=env, script="").wait_exit(timeout=20.0)
    h.check(run.status == 1 and b"(ev?]0;x?il)" in run.stdout and b"\x1b" not in run.stdout,
            what + ": the name's control characters are shown as ?", run)


def check_credprime_runs_as_root(folder, mode):
    what = "credprime under root's tracer (%s)" % mode
    trace = os.path.join(folder, "trace-root-" + mode)
    term = h.Terminal(traced(folder, mode, [os.path.join(folder, "double", "credprime")],
                             ordinary=False),
                      env=double_env(folder, trace), script="")
    try:
        term.wait_raw(10.0)
    except h.Timeout as error:
        term.abandon(what + ": " + str(error))
        return
    term.send(c.CURRENT_ONLY)
    run = term.wait_exit(timeout=20.0)
    h.check_equal((run.status, run.stdout), (0, c.BANNER + c.ASKED_ONLY + c.ACCEPTED),
                  what + ": the session runs as without a tracer", run)
    with open(trace) as f:
        calls = f.read().splitlines()
    h.check_equal(calls[:4], c.SIGN_ON, what + ": the library is called", run)


def check_vkradm_runs_as_root(folder, mode):
    what = "vkradm under root's tracer (%s)" % mode
    # Not in the folder that the ordinary user owns: the way to the options file is checked.
    own = tempfile.mkdtemp(prefix="tracer-test-root-")
    env = {"VKR_CONFIG": os.path.join(own, "no-such-kpl.sys")}
    term = h.Terminal(traced(folder, mode, [os.path.join(folder, "standin", "vkradm"),
                                            "status", "OSTRELDA1"], ordinary=False), env=env)
    run = term.wait_exit(timeout=20.0)
    # The options file's absence is what stops it, as without a tracer.
    h.check_equal((run.status, run.stdout.startswith(
                      b"*** vkradm status failed: VKR2010E The client options file was not "
                      b"found: %s" % env["VKR_CONFIG"].encode())),
                  (1, True), what + ": the command runs as without a tracer", run)
    os.rmdir(own)


folder = make_folder()
try:
    credprime = os.path.join(folder, "double", "credprime")
    vkradm = os.path.join(folder, "standin", "vkradm")
    for mode in ("traceme", "attach"):
        check_refused(folder, mode, "credprime", [credprime], REFUSED)
        check_refused(folder, mode, "vkradm-register", [vkradm, "register", "OSTRELDA1"],
                      VKRADM_REFUSED)
        check_refused(folder, mode, "vkradm-signon", [vkradm, "signon"], VKRADM_REFUSED)
    check_tracer_name_shown_safely(folder)
    if AS_ROOT:
        for mode in ("traceme", "attach"):
            check_credprime_runs_as_root(folder, mode)
            check_vkradm_runs_as_root(folder, mode)
    else:
        print("not root: the cases of root's tracer are left out")
finally:
    shutil.rmtree(folder, ignore_errors=True)
h.done()
