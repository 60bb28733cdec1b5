"""Checks that output which cannot be written is reported: with standard output on a full
device, closed, or on a terminal that hangs up (SIGHUP ignored), credprime and vkradm say
so in one line on standard error naming the error, and exit 1, except after a run whose
change the server took, which keeps 0 and says that the report of it was lost. A run with
standard output that works says nothing on standard error."""
import fcntl
import os
import pty
import shutil
import signal
import subprocess
import tempfile
import termios
import time

import common as c
import harness as h
import standin as s

NO_SPACE = "No space left on device"
CLOSED = "Bad file descriptor"
HUNG_UP = "Input/output error"
TAKEN = " (the server took the password; the report of it was lost)"
CHANGED = " (the change was made; the report of it was lost)"


def credprime_line(error, note=""):
    return ("credprime: standard output: %s%s\n" % (error, note)).encode()


def vkradm_line(error, note=""):
    return ("vkradm: standard output: %s%s\n" % (error, note)).encode()


class Outcome:
    def __init__(self, argv, status, stderr, trace):
        self.argv, self.status, self.stderr, self.trace = argv, status, stderr, trace

    def describe(self):
        return "  command: %r\n  status:  %r\n  stderr:  %r\n  trace:   %r" % (
            self.argv, self.status, self.stderr, self.trace)


def start(argv, stdout, stdin, env, terminal):
    """Starts argv with standard input the descriptor stdin (a terminal, made the
    controlling one, or a pipe) and stdout "full", "closed", "file" or "tty" (stdin)."""
    tmp = tempfile.mkdtemp(prefix="credprime-output-")
    stderr_path = os.path.join(tmp, "stderr")
    stderr_file = open(stderr_path, "wb")
    targets = {"full": open("/dev/full", "wb"), "file": open(os.path.join(tmp, "out"), "wb")}
    out = stdin if stdout == "tty" else targets.get(stdout, subprocess.DEVNULL)

    def prepare():
        if terminal:
            os.setsid()
            fcntl.ioctl(stdin, termios.TIOCSCTTY, 0)
        signal.signal(signal.SIGHUP, signal.SIG_IGN)
        if stdout == "closed":
            os.close(1)

    proc = subprocess.Popen(argv, stdin=stdin, stdout=out, stderr=stderr_file, env=env,
                            preexec_fn=prepare, close_fds=True,
                            pass_fds=(stdin,))
    stderr_file.close()
    for f in targets.values():
        f.close()
    return proc, stderr_path


def finish(argv, proc, stderr_path, trace_path=None):
    try:
        status = proc.wait(timeout=20)
    except subprocess.TimeoutExpired:
        proc.kill()
        status = "killed after 20 s"
    with open(stderr_path, "rb") as f:
        stderr = f.read()
    trace = []
    if trace_path and os.path.exists(trace_path):
        with open(trace_path) as f:
            trace = f.read().splitlines()
    for folder in {os.path.dirname(stderr_path), os.path.dirname(trace_path or stderr_path)}:
        shutil.rmtree(folder, ignore_errors=True)
    return Outcome(argv, status, stderr, trace)


def wait_raw(master, proc):
    deadline = time.monotonic() + 10
    while termios.tcgetattr(master)[3] & termios.ICANON:
        if proc.poll() is not None or time.monotonic() > deadline:
            return False
        time.sleep(0.005)
    return True


def credprime(args, stdout, script="", keys=b"", hang_up=False):
    """Runs credprime against the double with standard input a terminal; types keys once
    the first entry is open, and hangs the terminal up once sign-on has begun."""
    tmp = tempfile.mkdtemp(prefix="credprime-double-")
    with open(os.path.join(tmp, "script"), "w") as f:
        f.write(script)
    trace_path = os.path.join(tmp, "trace")
    env = {k: v for k, v in os.environ.items() if not k.startswith("VKR_")}
    env.update(LC_ALL="C", LD_LIBRARY_PATH=h.DOUBLE_DIR,
               VKR_DOUBLE_SCRIPT=os.path.join(tmp, "script"), VKR_DOUBLE_TRACE=trace_path)
    master, slave = pty.openpty()
    argv = [h.CREDPRIME] + args
    proc, stderr_path = start(argv, stdout, slave, env, terminal=True)
    os.close(slave)
    if keys or hang_up:
        if wait_raw(master, proc):
            if keys:
                os.write(master, keys)
    if hang_up:
        # The terminal hangs up once the entries are done and the slow sign-on has begun,
        # so that what the program prints after it cannot reach the terminal.
        deadline = time.monotonic() + 10
        while proc.poll() is None and time.monotonic() < deadline:
            if os.path.exists(trace_path) and "vkrSignOn" in open(trace_path).read():
                break
            time.sleep(0.005)
        os.close(master)  # the last holder of the master: the terminal hangs up
        return finish(argv, proc, stderr_path, trace_path)
    outcome = finish(argv, proc, stderr_path, trace_path)
    os.close(master)
    return outcome


site = s.Site()


def vkradm(args, stdout, pipe_input=b""):
    env = {k: v for k, v in os.environ.items() if not k.startswith("VKR_")}
    env.update(site.env)
    read_end, write_end = os.pipe()
    os.write(write_end, pipe_input)
    os.close(write_end)
    argv = [s.VKRADM] + args
    proc, stderr_path = start(argv, stdout, read_end, env, terminal=False)
    os.close(read_end)
    return finish(argv, proc, stderr_path)


SESSION = c.session("Old-pw", "New-pw")
STORED = c.session("Old-pw", "Old-pw")

# name, run, exit status, standard error, the library calls (None: not looked at)
cases = [
    ("-V on a full device", lambda: credprime(["-V"], "full"), 1, credprime_line(NO_SPACE), []),
    ("-version with standard output closed", lambda: credprime(["-version"], "closed"),
     1, credprime_line(CLOSED), []),
    ("-Version into a file that works", lambda: credprime(["-Version"], "file"), 0, b"", []),
    ("a failing start-up on a full device",
     lambda: credprime([], "full", script="vkrSetUp 2010\n"), 1, credprime_line(NO_SPACE),
     c.STARTUP[:2] + ["vkrReturnCodeText(0, 2010)", "vkrCleanUp(1)"]),
    ("a dialogue that gives up, standard output closed",
     lambda: credprime([], "closed", keys=b"\r"), 1, credprime_line(CLOSED), c.STARTUP),
    ("a new password taken, on a full device",
     lambda: credprime([], "full", keys=b"Old-pw\rNew-pw\rNew-pw\r"), 0,
     credprime_line(NO_SPACE, TAKEN), SESSION),
    ("the current password stored again, standard output closed",
     lambda: credprime([], "closed", keys=b"Old-pw\r\r"), 0, credprime_line(CLOSED, TAKEN),
     STORED),
    ("a new password into a file that works",
     lambda: credprime([], "file", keys=b"Old-pw\rNew-pw\rNew-pw\r"), 0, b"", SESSION),
    ("a refused sign-off after the change, on a full device: the run fails anyway",
     lambda: credprime([], "full", script="vkrSignOff 3\n", keys=b"Old-pw\rNew-pw\rNew-pw\r"),
     1, credprime_line(NO_SPACE), SESSION[:-1] + ["vkrReturnCodeText(7, 3)"]),
    ("the terminal hangs up during sign-on, standard output on it, SIGHUP ignored: the "
     "server took the password",
     lambda: credprime([], "tty", script="delay vkrSignOn 500\n", keys=b"Old-pw\r\r",
                       hang_up=True),
     0, credprime_line(HUNG_UP, TAKEN), STORED),
    ("vkradm usage on a full device", lambda: vkradm([], "full"), 1, vkradm_line(NO_SPACE), None),
    ("vkradm register on a full device: the node is registered",
     lambda: vkradm(["register", s.NODE, "--iterations", "1000"], "full", b"Init-pw-1\n"),
     0, vkradm_line(NO_SPACE, CHANGED), None),
    ("vkradm status with standard output closed", lambda: vkradm(["status", s.NODE], "closed"),
     1, vkradm_line(CLOSED), None),
    ("vkradm status into a file that works", lambda: vkradm(["status", s.NODE], "file"),
     0, b"", None),
    ("vkradm expire with standard output closed: the password is expired",
     lambda: vkradm(["expire", s.NODE], "closed"), 0, vkradm_line(CLOSED, CHANGED), None),
    ("vkradm signon on a full device (no password file: it fails anyway)",
     lambda: vkradm(["signon"], "full"), 1, vkradm_line(NO_SPACE), None),
]

for name, runner, status, stderr, trace in cases:
    r = runner()
    h.check_equal((r.status, r.stderr), (status, stderr), name, r)
    if trace is not None:
        h.check_equal(r.trace, trace, name + ": library calls", r)

# The changes whose reports were lost did happen.
status, out = site.vkradm("status", s.NODE)
h.check(status == 0 and b"Registered:        yes" in out and b"Password expired:  yes" in out,
        "the node registered and expired without a report: %r" % out)
site.close()

h.done()
