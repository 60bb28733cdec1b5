"""Checks that a run traced by an ordinary user's process refuses before its first library
call: a tracer that starts credprime or vkradm under PTRACE_TRACEME, and one that attaches
to a shell (PTRACE_O_TRACEFORK) that then starts them, get one line naming the tracer, exit
status 1, no prompt and no call to the library. So do the tracers that turn against the
check with registers only: one that makes the status file's open fail, one that moves into
a user namespace of its own (where it has every capability, over nothing of the program's),
the same hidden from the program (not dumpable), and one that turns the prctl that makes
the program non-dumpable into no call and detaches; each with its own line. So does a
tracer that starts them inside a user and mount namespace of its own, chrooted into the
folders they need (where it is root, as the programs' user namespace sees it). One that fakes
the whole first check and then detaches is refused before the first prompt. The same
tracers run as root do not stop the programs, nor does an ordinary user's tracer that
holds CAP_SYS_PTRACE in the programs' namespace: either can read the process anyway.

The ordinary user is uid and gid 65534, switched to by the tracer itself when the test runs
as root; run as an ordinary user, the test traces as that user and leaves out root's cases.
The programs are run from copies in a folder that user can read, so that a checkout of
mode 0700 does not keep them out."""
import os
import re
import shutil
import subprocess
import tempfile

import common as c
import harness as h
import standin as s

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
JAILED = re.compile(rb"\*\*\* Run refused: it is traced by process \d+ \(tracer\) in a user "
                    rb"namespace other than the system's, where no tracer is trusted\.\n")
VKRADM_JAILED = re.compile(rb"\*\*\* vkradm refused: it is traced by process \d+ \(tracer\) in "
                           rb"a user namespace other than the system's, where no tracer is "
                           rb"trusted\.\n")
UNSEEN = (b"*** Run refused: it runs in a user and a PID namespace other than the system's, "
          b"where a tracer outside them could not be seen.\n")
VKRADM_UNSEEN = (b"*** vkradm refused: it runs in a user and a PID namespace other than the "
                 b"system's, where a tracer outside them could not be seen.\n")
UNKNOWN = (b"*** Run refused: its own status in /proc cannot be read, so a tracer cannot be "
           b"ruled out.\n")
VKRADM_UNKNOWN = (b"*** vkradm refused: its own status in /proc cannot be read, so a tracer "
                  b"cannot be ruled out.\n")
READABLE = (b"*** Run refused: it could not make itself unreadable, so other processes could "
            b"read the password entry.\n")
VKRADM_READABLE = (b"*** vkradm refused: it could not make itself unreadable, so other processes "
                   b"could read it.\n")
# Each attack on the check, and what credprime and vkradm then say (a pattern or the line).
ATTACKS = [
    ("hide-status", UNKNOWN, VKRADM_UNKNOWN),
    # A tracer whose own status cannot be read counts as one that cannot read the process.
    ("hide-tracer-status", REFUSED, VKRADM_REFUSED),
    ("own-namespace", REFUSED, VKRADM_REFUSED),
    ("own-namespace-hidden", REFUSED, VKRADM_REFUSED),
    ("keep-dumpable", READABLE, VKRADM_READABLE),
]
# A status that shows no tracer, for the tracer that fakes the first check.
FAKE_STATUS = "Name:\tcredprime\nState:\tR (running)\nTracerPid:\t0\n"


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
    with open(os.path.join(root, "fake-status"), "w") as f:
        f.write(FAKE_STATUS)
    # The empty folder on which the jailed tracer mounts its root.
    os.mkdir(os.path.join(root, "jail"))
    # A site for vkradm register, so that a run that got through would register the node.
    os.mkdir(os.path.join(root, "site"))
    s.make_site(root=os.path.join(root, "site"))
    for dirpath, dirnames, filenames in os.walk(root):
        os.chmod(dirpath, 0o755)
        for name in filenames:
            os.chmod(os.path.join(dirpath, name), 0o755)
    os.chmod(os.path.join(root, "site", "kpl.sys"), 0o600)
    if AS_ROOT:
        # The double's trace is written by the tracee, and the site is the ordinary user's.
        for dirpath, _, filenames in os.walk(root):
            os.chown(dirpath, *ORDINARY)
            for name in filenames:
                os.chown(os.path.join(dirpath, name), *ORDINARY)
    return root


def traced(folder, mode, argv, ordinary, name=None, attack=None, keep_ptrace=False,
           jail=False):
    tracer = [os.path.join(folder, "tracer")]
    if ordinary and AS_ROOT:
        tracer += ["--as", "%d:%d" % ORDINARY] + (["--keep-ptrace"] if keep_ptrace else [])
    if jail:
        tracer += ["--jail", os.path.join(folder, "jail"), folder]
    if name is not None:
        tracer += ["--name", name]
    if attack is not None:
        tracer += ["--attack", attack]
    return tracer + [mode] + argv


def site_files(folder):
    """The files of node OSTRELDA1 in the site's folders."""
    found = []
    for sub in ("server", "password"):
        path = os.path.join(folder, "site", sub)
        if os.path.isdir(path):
            found += [name for name in os.listdir(path) if name.startswith("OSTRELDA1")]
    return found


def double_env(folder, trace):
    return {"LD_LIBRARY_PATH": os.path.join(folder, "double"),
            "VKR_DOUBLE_SCRIPT": os.path.join(folder, "script"), "VKR_DOUBLE_TRACE": trace}


def namespaces_refused(unshare):
    """Why the ordinary user cannot run a command under unshare (its message), or None."""
    as_user = ["setpriv", "--reuid=%d" % ORDINARY[0], "--regid=%d" % ORDINARY[1],
               "--clear-groups"] if AS_ROOT else []
    done = subprocess.run(as_user + unshare + ["true"], stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=h.HANG_LIMIT)
    return None if done.returncode == 0 else done.stderr.decode(errors="replace").strip()


def check_refused(folder, mode, program, argv, pattern, attack=None, jail=False, piped=False):
    """Runs program under an ordinary user's tracer (in its jail: a user namespace of its
    own, where it is root, and a chroot); checks it is refused with pattern (a regular
    expression or the line itself) before its first prompt and library call (with piped,
    before it reads its standard input, a pipe of passwords). Returns False when the tracer
    cannot make its attack here."""
    what = "%s under a tracer (%s%s%s%s) of an ordinary user" % (
        program, mode, "" if attack is None else ", " + attack, ", jailed" if jail else "",
        ", piped" if piped else "")
    trace = os.path.join(folder, "trace-%s-%s-%s" % (mode, program, attack))
    env = double_env(folder, trace)
    env["VKR_CONFIG"] = os.path.join(folder, "site", "kpl.sys")
    # The tracer that fakes the first check is seen only at the prompt, after the start-up
    # calls: the run then must not reach the sign-on.
    fooled_first_check = attack == "fake-status"
    if fooled_first_check:
        attack = "fake-status=" + os.path.join(folder, "fake-status")
    argv = traced(folder, mode, argv, ordinary=True, attack=attack, jail=jail)
    if piped:
        term = h.Terminal(argv, env=env, script="", stdin="pipe",
                          pipe_input=b"piped-pw-1\npiped-pw-2\npiped-pw-2\n")
    else:
        term = h.Terminal(argv, env=env, script="")
        # Enter for every prompt, so that a run that got through ends by itself, and is seen.
        term.send(b"\r" * 4)
    run = term.wait_exit(timeout=h.HANG_LIMIT)
    if run.status == h.SKIPPED:
        print("%s: the tracer cannot attack here: %s" % (what, run.stderr.decode().strip()))
        return False
    h.check_equal(run.status, 1, what + ": exit status 1", run)
    said = run.stdout.replace(c.BANNER, b"")
    h.check((pattern.fullmatch(said) is not None) if hasattr(pattern, "fullmatch")
            else said == pattern, what + ": one line saying why on standard output", run)
    h.check(b"Enter your current password:" not in run.stdout and
            b"Initial password" not in run.terminal, what + ": no prompt", run)
    if fooled_first_check:
        h.check([line for line in run.trace if line.startswith("vkrSignOn")] == [],
                what + ": no sign-on", run)
    else:
        h.check(not os.path.exists(trace), what + ": no library call", run)
    h.check_equal(site_files(folder), [], what + ": nothing of the node is made", run)
    return True

def check_tracer_name_shown_safely(folder):
    """The tracer names itself: neither an escape sequence nor a byte of 128 and above (0x9B
    starts a control sequence on some terminals) in its name may reach the terminal."""
    for name, shown in (("ev\x1b]0;x\x07il", b"(ev?]0;x?il)"),
                        ("ev\udc9b2Jil\udcff", b"(ev?2Jil?)")):
        what = "credprime under a tracer named %r" % os.fsencode(name)
        env = double_env(folder, os.path.join(folder, "trace-named"))
        argv = traced(folder, "traceme", [os.path.join(folder, "double", "credprime")],
                      ordinary=True, name=name)
        run = h.Terminal(argv, env=env, script="").wait_exit(timeout=h.HANG_LIMIT)
        h.check(run.status == 1 and shown in run.stdout and
                all(byte < 0x80 and (byte >= 0x20 or byte == 0x0a) for byte in run.stdout),
                what + ": the name's control characters and high bytes are shown as ?", run)


def check_credprime_runs(folder, mode, keep_ptrace=False):
    """credprime under root's tracer, or (keep_ptrace) under an ordinary user's that holds
    CAP_SYS_PTRACE in the program's namespace: either could read it anyway."""
    what = "credprime under %s tracer (%s)" % (
        "an ordinary user's CAP_SYS_PTRACE" if keep_ptrace else "root's", mode)
    trace = os.path.join(folder, "trace-trusted-%s-%s" % (mode, keep_ptrace))
    term = h.Terminal(traced(folder, mode, [os.path.join(folder, "double", "credprime")],
                             ordinary=keep_ptrace, keep_ptrace=keep_ptrace),
                      env=double_env(folder, trace), script="")
    try:
        term.wait_raw(h.HANG_LIMIT)
    except h.Timeout as error:
        term.abandon(what + ": " + str(error))
        return
    term.send(c.CURRENT_ONLY)
    run = term.wait_exit(timeout=h.HANG_LIMIT)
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
    run = term.wait_exit(timeout=h.HANG_LIMIT)
    # The options file's absence is what stops it, as without a tracer.
    h.check_equal((run.status, run.stdout.startswith(
                      b"*** vkradm status failed: VKR2010E The client options file was not "
                      b"found: %s" % env["VKR_CONFIG"].encode())),
                  (1, True), what + ": the command runs as without a tracer", run)
    os.rmdir(own)


folder = make_folder()
try:
    credprime = os.path.join(folder, "double", "credprime")
    register = [os.path.join(folder, "standin", "vkradm"), "register", "OSTRELDA1"]
    signon = [os.path.join(folder, "standin", "vkradm"), "signon"]
    for mode in ("traceme", "attach"):
        check_refused(folder, mode, "credprime", [credprime], REFUSED)
        check_refused(folder, mode, "vkradm-register", register, VKRADM_REFUSED)
        check_refused(folder, mode, "vkradm-signon", signon, VKRADM_REFUSED)
    for attack, said, vkradm_said in ATTACKS + [("fake-status", READABLE, VKRADM_READABLE)]:
        if check_refused(folder, "traceme", "credprime", [credprime], said, attack):
            check_refused(folder, "traceme", "vkradm-register", register, vkradm_said, attack)
    # The check before an entry read from a pipe, once the first one was fooled.
    if check_refused(folder, "traceme", "credprime", [credprime], READABLE, "fake-status",
                     piped=True):
        check_refused(folder, "traceme", "vkradm-register", register, VKRADM_READABLE,
                      "fake-status", piped=True)
    # Root in a user namespace that the ordinary user made is no one outside it.
    if check_refused(folder, "traceme", "credprime", [credprime], JAILED, jail=True):
        check_refused(folder, "traceme", "vkradm-register", register, VKRADM_JAILED, jail=True)
    # A tracer outside a user and PID namespace that its user made, which the program's
    # status shows as no tracer at all.
    unseen = ["unshare", "--user", "--map-root-user", "--pid", "--fork", "--mount-proc"]
    why_not = namespaces_refused(unseen)
    if why_not:
        print("a user and PID namespace cannot be made here, so the unseen tracer is left "
              "out: " + why_not)
    else:
        check_refused(folder, "attach", "credprime-unseen", unseen + [credprime], UNSEEN)
        check_refused(folder, "attach", "vkradm-register-unseen", unseen + register,
                      VKRADM_UNSEEN)
    check_tracer_name_shown_safely(folder)
    if AS_ROOT:
        for mode in ("traceme", "attach"):
            check_credprime_runs(folder, mode)
            check_vkradm_runs_as_root(folder, mode)
        check_credprime_runs(folder, "traceme", keep_ptrace=True)
    else:
        print("not root: the cases of root's tracer and of CAP_SYS_PTRACE are left out")
finally:
    shutil.rmtree(folder, ignore_errors=True)
h.done()
