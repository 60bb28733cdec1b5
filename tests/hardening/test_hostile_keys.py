"""Checks hostile key streams through the whole program in a pseudo-terminal: 20,000 seeded
random bytes (in one write, and one byte at a time), an escape sequence with 10,000
parameter bytes, NUL, 0xE0, 0xFF and lone UTF-8 continuation bytes, a 2,000-character
paste, and 200 Ctrl+C and Ctrl+\\ bytes inside an entry. Each run ends within its time limit
as the dialogue's rules say (exactly, where the stream decides the outcome; as a valid
dialogue, for random bytes), with the terminal as it was before, nothing on standard error
(so no sanitizer report), and nothing on the terminal but the editor's stars, blanks and
backspaces, and nothing on standard output but the dialogue's own texts.

Where a stream is sent in pieces, each piece is written while the program waits in an entry
with nothing left to read, so every byte reaches the terminal in raw mode. The one write of
20,000 bytes cannot be timed so: part of it arrives between entries, where the terminal's
own settings decide what a key does. That run uses a terminal with echo, the signal keys,
flow control and line editing off, so that what it tests is the program's handling of the
bytes; what the terminal does with keys outside the entries is the console's to test."""
import fcntl
import os
import random
import re
import shutil
import struct
import subprocess
import termios
import threading
import time

import common as c
import harness as h
import unprivileged

if os.geteuid() != 0:
    # Watching the program's reads (/proc/PID/syscall, /proc/PID/io) needs a reader that may
    # trace it, and no process of its own user may.
    unprivileged.skip("the byte timing watches the program's reads, which only root may do")

TIME_LIMIT = h.HANG_LIMIT  # seconds for any one run
TIOCGPTN = 0x80045430  # the number of a pseudo-terminal's slave, asked of its master
QUIET_TERMINAL = "-echo -isig -iexten -ixon -ixoff eof undef erase undef kill undef"
TEXTS = {c.CURRENT: "current", c.NEW: "new", c.AGAIN: "again", c.MISMATCH: "mismatch",
         c.INVALID_NEW: "invalid", c.GIVE_UP: "give up", c.NO_CURRENT: "no current",
         c.ACCEPTED: "accepted", c.ACCEPTED_NEW: "accepted new"}


class Run:
    """One program run in a pseudo-terminal whose settings it states (stty arguments)."""

    def __init__(self, stty_settings=""):
        self.tmp = os.path.join(os.environ.get("TMPDIR", "/tmp"),
                                "hostile-%d-%d" % (os.getpid(), time.monotonic_ns()))
        os.mkdir(self.tmp, 0o700)
        self.before = os.path.join(self.tmp, "before")
        wrapper = 'stty -g > "$2" && exec "$1"'
        if stty_settings:
            wrapper = "stty %s && %s" % (stty_settings, wrapper)
        self.term = h.Terminal(["sh", "-c", wrapper, "sh", h.CREDPRIME, self.before], script="")
        number = struct.unpack("I", fcntl.ioctl(self.term.master, TIOCGPTN, b"\0" * 4))[0]
        self.slave_name = "/dev/pts/%d" % number
        self.slave = os.open(self.slave_name, os.O_RDWR | os.O_NOCTTY)
        self.started = time.monotonic()

    def queued(self):
        return struct.unpack("i", fcntl.ioctl(self.slave, termios.FIONREAD, b"\0" * 4))[0]

    def waiting_for_input(self):
        """Returns whether the program is asleep in a read or a poll of its standard input
        (which it does only inside an entry); None when the system will not say."""
        try:
            with open("/proc/%d/syscall" % self.term.proc.pid) as f:
                fields = f.read().split()
        except OSError:
            return None
        if fields[:2] == ["0", "0x0"]:  # read(0, ...)
            return True
        return fields[:1] in (["7"], ["271"])  # poll, ppoll: the decoder's wait

    def wait_for_entry(self):
        """Waits until the program waits in an entry with nothing left to read. The terminal
        turns the bytes written to it into input some time after the write, so a byte is
        only sure to arrive in raw mode while the program is blocked waiting for it (and has
        read everything written before)."""
        return self.poll_until(
            lambda: self.term.is_raw() and self.queued() == 0 and self.waiting_for_input())

    def poll_until(self, condition):
        """Asks condition until it holds (True) or the program ends or runs out of time
        (False). The pause between two asks grows from 0.2 ms to 5 ms: short enough that a
        byte-at-a-time stream takes seconds, and few enough asks that on a small, busy
        machine the poller does not take the time the program needs to get there."""
        pause = 0.0002
        while self.term.proc.poll() is None and time.monotonic() - self.started < TIME_LIMIT:
            try:
                if condition():
                    return True
            except OSError:
                return False
            time.sleep(pause)
            pause = min(pause * 2, 0.005)
        return False

    def reads(self):
        """Returns how many reads the program has made so far."""
        with open("/proc/%d/io" % self.term.proc.pid) as f:
            for line in f:
                if line.startswith("syscr:"):
                    return int(line.split()[1])
        return 0

    def send_in_entry(self, data, consumed=None):
        """Writes data once the program waits in an entry, then waits until it has read
        consumed bytes (all of data by default); returns False if it has ended."""
        if not self.wait_for_entry():
            return False
        before = self.reads()
        self.term.send(data)
        wanted = before + (len(data) if consumed is None else consumed)
        return self.poll_until(lambda: self.reads() >= wanted)

    def send_each_byte_in_entry(self, data):
        for byte in data:
            if not self.send_in_entry(bytes([byte])):
                return

    def send_in_one_write(self, data):
        """Writes data in one write from a thread, which a program that ends may leave blocked."""
        def write():
            try:
                os.write(self.term.master, data)
            except OSError:
                pass
        threading.Thread(target=write, daemon=True).start()

    def finish(self):
        """Waits for the end; returns the harness's Run, the time taken and whether the
        terminal's settings are as they were before the program started."""
        remaining = max(0.1, TIME_LIMIT - (time.monotonic() - self.started))
        try:
            self.term.proc.wait(timeout=remaining)
        except subprocess.TimeoutExpired:
            pass
        elapsed = time.monotonic() - self.started
        after = subprocess.run(["stty", "-g"], stdin=self.slave, capture_output=True).stdout
        os.close(self.slave)
        run = self.term.wait_exit(timeout=h.HANG_LIMIT)
        try:
            with open(self.before, "rb") as f:
                before = f.read()
        except OSError:
            before = b"(not recorded)"
        shutil.rmtree(self.tmp, ignore_errors=True)
        return run, elapsed, before != b"" and before == after


def check_common(name, run, elapsed, restored):
    h.check(elapsed < TIME_LIMIT, "%s: ends within %.0f s (took %.1f s)" % (name, TIME_LIMIT, elapsed), run)
    h.check(restored, name + ": the terminal's settings are as they were", run)
    h.check_equal(run.stderr, b"", name + ": nothing on standard error, so no sanitizer report", run)
    h.check(set(run.terminal) <= set(b"* \b"),
            name + ": nothing on the terminal but stars, blanks and backspaces", run)


def dialogue_steps(stdout):
    """Splits standard output into the dialogue's texts; returns their names, or None when
    anything else is there."""
    if not stdout.startswith(c.BANNER):
        return None
    rest, steps = stdout[len(c.BANNER):], []
    while rest:
        for text, step in TEXTS.items():
            if rest.startswith(text):
                steps.append(step)
                rest = rest[len(text):]
                break
        else:
            return None
    return steps


def check_valid_dialogue(name, run):
    """Checks standard output and the library calls against the dialogue's rules, whatever
    the random keys made of the entries."""
    steps = dialogue_steps(run.stdout)
    if not h.check(steps is not None, name + ": standard output holds only the dialogue's texts", run):
        return
    print("%s: status %r after %d texts: %s" % (name, run.status, len(steps), " / ".join(steps)))
    state, mismatches, ending = "current", 0, None
    expect = {"current": ["current"], "after current": ["no current", "new"],
              "after new": ["again", "accepted"],
              "after again": ["invalid", "mismatch", "give up", "accepted new"]}
    for step in steps:
        if ending is not None or step not in expect[state]:
            h.check(False, "%s: %r follows the dialogue's order (%r)" % (name, step, steps), run)
            return
        if step == "current":
            state = "after current"
        elif step == "new":
            state = "after new"
        elif step == "again":
            state = "after again"
        elif step in ("invalid", "mismatch"):
            mismatches += step == "mismatch"
            state = "current"
        else:
            ending = step
    h.check(ending is not None, "%s: the dialogue came to an end (%r)" % (name, steps), run)
    h.check(mismatches <= 3 and (ending != "give up" or mismatches == 3),
            "%s: it gives up at the fourth mismatch and not before (%r)" % (name, steps), run)
    if ending in ("no current", "give up"):
        h.check_equal((run.status, run.trace), (1, c.STARTUP), name + ": no sign-on", run)
        return
    h.check_equal(run.status, 0, name + ": the password was taken", run)
    sign_on = re.fullmatch(r'vkrSignOn\(handle=0, level=5\.3\.2, node=NULL, owner=NULL, '
                           r'password="(.*)", type="QORVA WINDOWS", options=NULL, reserved=NULL\)',
                           run.trace[3] if len(run.trace) > 3 else "")
    if not h.check(sign_on is not None, name + ": signs on after the start-up", run):
        return
    current = sign_on.group(1)
    h.check(1 <= len(current) <= c.ENTRY_MAX and all(ord(x) in c.PRINTABLE for x in current),
            name + ": the current password is 1 to 64 printable characters", run)
    prefix = 'vkrChangePassword(7, "%s", "' % current
    change = run.trace[4] if len(run.trace) > 4 else ""
    new = change[len(prefix):-2] if change.startswith(prefix) and change.endswith('")') else None
    h.check(new is not None and (new == current) == (ending == "accepted") and len(new) <= c.ENTRY_MAX,
            name + ": the change hands over the current password, or a new one", run)
    h.check_equal(run.trace[5:], ["vkrSignOff(7)", "vkrCleanUp(1)"], name + ": signs off", run)


def check_exact(name, run, status, steps, trace, stars):
    h.check_equal((run.status, dialogue_steps(run.stdout), run.trace), (status, steps, trace),
                  name + ": ends as the dialogue says", run)
    h.check_equal(run.terminal, b"*" * stars, name + ": one star a typed character", run)


# Random bytes from four seeds, one byte at a time (each while the program waits in an
# entry) and in one write (on a terminal that does nothing with keys outside the entries).
for seed in range(1, 5):
    random_bytes = random.Random(seed).randbytes(20000)
    name = "20,000 random bytes of seed %d one at a time" % seed
    r = Run()
    r.send_each_byte_in_entry(random_bytes)
    run, elapsed, restored = r.finish()
    check_common(name, run, elapsed, restored)
    check_valid_dialogue(name, run)

    name = "20,000 random bytes of seed %d in one write" % seed
    r = Run(QUIET_TERMINAL)
    r.wait_for_entry()
    r.send_in_one_write(random_bytes)
    run, elapsed, restored = r.finish()
    check_common(name, run, elapsed, restored)
    check_valid_dialogue(name, run)

session = ["current", "new", "accepted"]
exact = [
    ("an escape sequence of 10,000 parameter bytes",
     [b"\x1b[" + b"1;" * 5000 + b"DCur-1\r", b"\r"], 0, session, c.session("Cur-1", "Cur-1"), 5),
    ("NUL, 0xE0, 0xFF and lone continuation bytes between the characters",
     [b"A\x00B\xe0C\xffD\x80E\xbfF\x80\x80\r", b"\r"], 0, session,
     c.session("ABCDEF", "ABCDEF"), 6),
    ("200 Ctrl+C and Ctrl+\\ bytes inside an entry",
     [b"C" + b"\x03" * 100 + b"ur" + b"\x1c" * 100 + b"-1\r", b"\r"], 0, session,
     c.session("Cur-1", "Cur-1"), 5),
]
for name, pieces, status, steps, trace, stars in exact:
    r = Run()
    for piece in pieces:
        r.send_in_entry(piece)
    run, elapsed, restored = r.finish()
    check_common(name, run, elapsed, restored)
    check_exact(name, run, status, steps, trace, stars)

# A 2,000-character paste into the first entry: every entry ends at its 64th character, so
# twelve entries make four mismatches and the dialogue gives up; the rest is never read.
paste_random = random.Random(2000)
paste = bytes(paste_random.choice(c.PRINTABLE) for _ in range(2000))
r = Run()
r.send_in_entry(paste, consumed=12 * c.ENTRY_MAX)
run, elapsed, restored = r.finish()
check_common("a 2,000-character paste", run, elapsed, restored)
check_exact("a 2,000-character paste", run, 1,
            ["current", "new", "again", "mismatch"] * 3 + ["current", "new", "again", "give up"],
            c.STARTUP, 12 * c.ENTRY_MAX)
h.check(paste[:c.ENTRY_MAX] not in run.stdout and paste[:c.ENTRY_MAX] not in run.terminal,
        "the pasted characters are not shown", run)

h.done()
