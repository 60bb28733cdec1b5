"""Runs a program the way a user meets it: standard input a real pseudo-terminal (or a
pipe), standard output captured on its own, and, when a script is given, the library
replaced by the test double, whose trace of calls comes back with the run.

Every wait has a timeout; a failed check prints what the terminal showed, standard
output and the library trace, so a failure can be read without rerunning it.

The locations come from the environment that CTest sets: CREDPRIME (the program),
DOUBLE_DIR (folder of the double's libvkrapi.so.5), STANDIN_DIR, BUILD_DIR.

The Windows build runs the same scripts under Wine: CREDPRIME_RUNNER names the runner
(wine) and DOUBLE_PROGRAM the copy of credprime.exe beside the double's VKRAPI64.dll (a
Windows program finds a DLL in its own folder first). There, paths handed to the program
are given on Wine's drive Z:, Wine's console draws the echo on the terminal (the program's
standard error is the terminal, so that the console finds it), its cursor sequences are
left out of what the terminal showed, and CR LF on standard output is read as LF.
"""
import contextlib
import dataclasses
import fcntl
import os
import pty
import select
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time

from skip import SKIPPED, skip  # noqa: F401  h.skip and h.SKIPPED for the scripts

CREDPRIME = os.environ.get("CREDPRIME", "")
DOUBLE_DIR = os.environ.get("DOUBLE_DIR", "")
STANDIN_DIR = os.environ.get("STANDIN_DIR", "")
BUILD_DIR = os.environ.get("BUILD_DIR", "")
RUNNER = os.environ.get("CREDPRIME_RUNNER", "")
DOUBLE_PROGRAM = os.environ.get("DOUBLE_PROGRAM", "")
# A library can be preloaded (LD_PRELOAD) only into a program run natively.
PRELOAD_AVAILABLE = not RUNNER
# Standard output on the terminal shows its bytes as written; Wine's console redraws them.
TERMINAL_SHOWS_BYTES = not RUNNER
# Seconds after which a run that should have ended counts as hung: a limit for hangs only,
# never for work, with room for a 2-core machine that runs a second job beside the suite.
HANG_LIMIT = 120.0
if RUNNER and shutil.which(RUNNER) is None:
    skip("%s is not installed, so the Windows build cannot be run here" % RUNNER)

# Escape sequences with which Wine's console moves and shows its cursor.
_CONSOLE_SEQUENCE = re.compile(rb"\x1b\[[0-9;?]*[ -/]*[@-~]|\x1b\][^\x07\x1b]*(\x07|\x1b\\)")


def program_path(path):
    """Returns path as the program names it: as it is, or under Wine on its drive Z:."""
    return "Z:" + path if RUNNER else path


def scrubbed_environment(extra=None):
    """Returns this process's environment for a program under test: without the variables
    that choose its library or settings (VKR_*, LD_LIBRARY_PATH, LD_PRELOAD), in the C
    locale (C.UTF-8 under Wine), with extra added."""
    env = {k: v for k, v in os.environ.items()
           if not k.startswith("VKR_") and k not in ("LD_LIBRARY_PATH", "LD_PRELOAD")}
    # Under Wine a UTF-8 locale: in the C locale Wine's console keeps only the low 7 bits
    # of a byte from 0x80 up, so that a non-ASCII key would test Wine, not the program.
    env["LC_ALL"] = "C.UTF-8" if RUNNER else "C"
    env.update(extra or {})
    return env


_passed = 0
_failed = 0


@dataclasses.dataclass
class Run:
    """The outcome of one run: exit status (or -N for signal N) and what it wrote."""

    argv: list
    status: object  # the exit status, or a text saying why the run was killed
    stdout: bytes
    stderr: bytes
    terminal: bytes
    trace: list

    def describe(self):
        lines = [
            "  command:  %r" % (self.argv,),
            "  status:   %r" % (self.status,),
            "  stdout:   %r" % (self.stdout,),
            "  stderr:   %r" % (self.stderr,),
            "  terminal: %r" % (self.terminal,),
            "  trace:",
        ]
        lines += ["    " + line for line in (self.trace or [])]
        return "\n".join(lines)


class Timeout(Exception):
    pass


def read_written(path, what, timeout=HANG_LIMIT):
    """Waits until a helper process has written the file path (whole: it writes another
    name and renames it) and returns its text; raises Timeout saying what it did not write."""
    deadline = time.monotonic() + timeout
    while not os.path.exists(path):
        if time.monotonic() > deadline:
            raise Timeout(what)
        time.sleep(0.005)
    with open(path) as f:
        return f.read()


class Terminal:
    """One program in a pseudo-terminal that the test drives step by step.

    script: text of the library double's script, or None for the real stand-in library.
    stdin: "tty" (the terminal) or "pipe" (pipe_input through a pipe; the terminal stays
    the controlling terminal, as for `printf ... | credprime` typed at a shell).
    pipe_open: the pipe stays open after pipe_input until the run ends, as for a writer
    that has not finished.
    stdout: "file" (captured on its own), "pipe" (a pipe read as the program writes, as
    `credprime | tee log` gives it; piped() returns what came so far), "tty" (the terminal,
    as a user runs it), "full" (/dev/full, where every write fails) or "closed" (no
    descriptor 1 at all).
    ignore: signals the program starts with ignored (SIGHUP, as under nohup).
    """

    def __init__(self, argv, env=None, script=None, stdin="tty", pipe_input=b"",
                 preload=None, stdout="file", ignore=(), pipe_open=False):
        self.argv = list(argv)
        if RUNNER:
            if script is not None and DOUBLE_PROGRAM and self.argv[0] == CREDPRIME:
                self.argv[0] = DOUBLE_PROGRAM
            self.argv.insert(0, RUNNER)
        self.tmp = tempfile.mkdtemp(prefix="credprime-test-")
        self.trace_path = os.path.join(self.tmp, "trace")
        self.output = bytearray()
        self.lock = threading.Lock()
        child_env = scrubbed_environment()
        if script is not None:
            script_path = os.path.join(self.tmp, "script")
            with open(script_path, "w") as f:
                f.write(script)
            child_env["LD_LIBRARY_PATH"] = DOUBLE_DIR
            child_env["VKR_DOUBLE_SCRIPT"] = program_path(script_path)
            child_env["VKR_DOUBLE_TRACE"] = program_path(self.trace_path)
        if preload:
            child_env["LD_PRELOAD"] = preload
        child_env.update(env or {})

        self.master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
        self.stdout_path = os.path.join(self.tmp, "stdout")
        self.stderr_path = os.path.join(self.tmp, "stderr")
        stdout_file = open(self.stdout_path, "wb")
        if stdout == "full":
            stdout_file.close()
            stdout_file = open("/dev/full", "wb")
        stderr_file = open(self.stderr_path, "wb")
        self.piped_bytes = None
        if stdout == "pipe":
            stdout_file.close()
            piped_read, stdout_file = os.pipe()
            stdout_file = os.fdopen(stdout_file, "wb")
            self.piped_bytes = bytearray()
            self.pipe_reader = threading.Thread(target=self._read_pipe, args=(piped_read,),
                                                daemon=True)
            self.pipe_reader.start()
        pipe_read = None
        if stdin == "tty":
            stdin_fd = slave
        else:
            pipe_read, pipe_write = os.pipe()
            stdin_fd = pipe_read

        def become_session_leader():
            os.setsid()
            fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
            for number in ignore:
                signal.signal(number, signal.SIG_IGN)
            if stdout == "closed":
                os.close(1)

        self.proc = subprocess.Popen(self.argv, stdin=stdin_fd,
                                     stdout=slave if stdout == "tty" else stdout_file,
                                     stderr=slave if RUNNER else stderr_file,
                                     env=child_env, pass_fds=(slave,),
                                     preexec_fn=become_session_leader, close_fds=True)
        stdout_file.close()
        stderr_file.close()
        os.close(slave)
        self.pipe_write = None
        if pipe_read is not None:
            os.close(pipe_read)
            if pipe_open:
                self.pipe_write = pipe_write
                threading.Thread(target=os.write, args=(pipe_write, pipe_input),
                                 daemon=True).start()
            else:
                threading.Thread(target=self._feed, args=(pipe_write, pipe_input),
                                 daemon=True).start()
        self.stop_reading = threading.Event()
        self.reader = threading.Thread(target=self._read_terminal, daemon=True)
        self.reader.start()

    @staticmethod
    def _feed(fd, data):
        try:
            os.write(fd, data)
        except OSError:
            pass
        os.close(fd)

    def _read_pipe(self, fd):
        while True:
            chunk = os.read(fd, 4096)
            if not chunk:
                break
            with self.lock:
                self.piped_bytes += chunk
        os.close(fd)

    def piped(self):
        """Returns what the program has written to its standard output pipe so far."""
        with self.lock:
            return bytes(self.piped_bytes)

    def _read_terminal(self):
        # Never blocked in a read for long, so that hang_up can close the terminal for good.
        while not self.stop_reading.is_set():
            try:
                ready, _, _ = select.select([self.master], [], [], 0.02)
                if not ready:
                    continue
                chunk = os.read(self.master, 4096)
            except (OSError, ValueError):
                return
            if not chunk:
                return
            with self.lock:
                self.output += chunk

    def terminal(self):
        """Returns the bytes the terminal has shown so far."""
        with self.lock:
            shown = bytes(self.output)
        return _CONSOLE_SEQUENCE.sub(b"", shown) if RUNNER else shown

    def attrs(self):
        """Returns the terminal's settings (termios.tcgetattr's list)."""
        return termios.tcgetattr(self.master)

    def is_raw(self):
        lflag = self.attrs()[3]
        # Held between entries, the terminal has echo and canonical input off but its signal
        # keys on. Under Wine, its console sets the terminal once for the whole run, signal
        # keys on.
        off = termios.ECHO | termios.ICANON | (0 if RUNNER else termios.ISIG)
        return not (lflag & off)

    def wait_raw(self, timeout=HANG_LIMIT):
        """Waits until the terminal has echo, canonical input and signal keys off (an entry
        is open); under Wine, until its console has set the terminal up."""
        self._wait(self.is_raw, timeout, "the terminal to enter raw mode")

    def wait_cooked(self, timeout=HANG_LIMIT):
        """Waits until the terminal has left raw mode."""
        self._wait(lambda: not self.is_raw(), timeout, "the terminal to leave raw mode")

    def reads(self, pid=None):
        """Returns how many reads the program (or process pid) has made so far, or None when
        the system will not say (only root may look into a process that made itself
        unreadable)."""
        try:
            with open("/proc/%d/io" % (pid or self.proc.pid)) as f:
                for line in f:
                    if line.startswith("syscr:"):
                        return int(line.split()[1])
        except OSError:
            pass
        return None

    def send_read(self, data, pid=None):
        """Sends data, one byte a read, and waits until the program has read all of it;
        returns False, having sent nothing, when the system will not say how many reads it
        made."""
        before = self.reads(pid)
        if before is None:
            return False
        self.send(data)
        self._wait(lambda: (self.reads(pid) or 0) >= before + len(data), HANG_LIMIT,
                   "%d bytes to be read" % len(data))
        return True

    def wait_terminal(self, pattern, timeout=HANG_LIMIT, count=1):
        """Waits until the terminal has shown pattern count times."""
        self._wait(lambda: self.terminal().count(pattern) >= count, timeout,
                   "%r on the terminal" % (pattern,))

    def _wait(self, condition, timeout, what):
        deadline = time.monotonic() + timeout
        while not condition():
            if self.proc.poll() is not None and not condition():
                raise Timeout("the program ended while waiting for " + what)
            if time.monotonic() > deadline:
                raise Timeout("timed out waiting for " + what)
            time.sleep(0.005)

    def trace_so_far(self):
        """Returns the library calls the double has recorded so far."""
        if not os.path.exists(self.trace_path):
            return []
        with open(self.trace_path) as f:
            return f.read().splitlines()

    def wait_call(self, prefix, timeout=HANG_LIMIT):
        """Waits until the double has recorded a call that starts with prefix."""
        self._wait(lambda: any(line.startswith(prefix) for line in self.trace_so_far()),
                   timeout, "the call %s" % prefix)

    def _close_master(self):
        """Closes the terminal's master side once the reader has stopped using it. The reader
        must be gone first: a descriptor closed under it is soon the number of the next
        Terminal's terminal, which it would then read from (taking that run's output)."""
        self.stop_reading.set()
        self.reader.join()  # it looks at stop_reading every 20 ms
        if self.master is not None:
            os.close(self.master)
            self.master = None

    def hang_up(self):
        """Hangs the terminal up, as when the user's window or connection goes away."""
        self._close_master()

    def send(self, data):
        """Types data on the terminal."""
        os.write(self.master, data)

    def signal(self, number):
        self.proc.send_signal(number)

    def wait_exit(self, timeout=HANG_LIMIT):
        """Waits for the program to end (killing it after timeout) and returns its Run."""
        try:
            status = self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            status = "killed after %.0f s without ending" % timeout
        if self.pipe_write is not None:
            os.close(self.pipe_write)
            self.pipe_write = None
        # The program's last output, up to the end the terminal reports once it is gone.
        self.reader.join(timeout=2.0)
        self._close_master()
        return self.result(status)

    def result(self, status):
        with open(self.stdout_path, "rb") as f:
            stdout = f.read()
        if self.piped_bytes is not None:
            self.pipe_reader.join(timeout=5.0)  # the pipe's last bytes, after the exit
            stdout = self.piped()
        if RUNNER:
            stdout = stdout.replace(b"\r\n", b"\n")
        with open(self.stderr_path, "rb") as f:
            stderr = f.read()
        trace = []
        if os.path.exists(self.trace_path):
            with open(self.trace_path) as f:
                trace = f.read().splitlines()
        # Everything of the run is in the Run now; its folder goes.
        shutil.rmtree(self.tmp, ignore_errors=True)
        return Run(self.argv, status, stdout, stderr, self.terminal(), trace)

    def abandon(self, why):
        """Ends a run that went wrong and reports it as a failed check."""
        if self.proc.poll() is None:
            self.proc.kill()
        run = self.wait_exit(timeout=HANG_LIMIT)
        check(False, why, run)
        return run


@contextlib.contextmanager
def scenario(program, what=None):
    """Frames the steps of one scenario over a running program (a Terminal, or a Probe or
    a jobs.Job, which hold theirs as .term): a wait among them that runs out ends the
    program and fails the scenario's check, named "what: the wait" (the wait alone when
    what is empty); the script then goes on with the next scenario."""
    try:
        yield program
    except Timeout as error:
        term = getattr(program, "term", program)
        term.abandon("%s: %s" % (what, error) if what else str(error))


def run(argv, keys=None, script=None, env=None, stdin="tty", pipe_input=b"",
        timeout=HANG_LIMIT, preload=None, stdout="file"):
    """Runs argv to its end, typing keys once the first entry is open; returns its Run."""
    term = Terminal(argv, env=env, script=script, stdin=stdin, pipe_input=pipe_input,
                    preload=preload, stdout=stdout)
    if keys:
        try:
            term.wait_raw(timeout)
        except Timeout as error:
            return term.abandon(str(error))
        term.send(keys)
    return term.wait_exit(timeout)


def check(condition, what, run=None):
    """Records one check; on failure prints what and the run's context."""
    global _passed, _failed
    if condition:
        _passed += 1
        return True
    _failed += 1
    print("FAIL: " + what)
    if run is not None:
        print(run.describe())
    sys.stdout.flush()
    return False


def check_equal(actual, expected, what, run=None):
    """Records a check that actual equals expected; on failure prints both and the run."""
    if actual == expected:
        return check(True, what, run)
    return check(False, "%s\n  expected: %r\n  actual:   %r" % (what, expected, actual), run)


def stop(why):
    """Fails the script at once, when what follows cannot be checked."""
    print("FAIL: %s; the test stops here" % why)
    sys.stdout.flush()
    sys.exit(1)


def done():
    """Prints the tally and ends the script, with status 1 if any check failed."""
    print("%d passed, %d failed" % (_passed, _failed))
    sys.exit(1 if _failed or not _passed else 0)
