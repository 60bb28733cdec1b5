"""Checks that no copy of a typed password is left in the process at its end, on every way
out of credprime and vkradm. Each run, against the stand-in library in a pseudo-terminal,
is started by memory_scan, which stops it at its exit (as root, through ptrace) and searches
every writable mapping for each password typed in that run, whole and any 8 characters of
it in a row. Every copy found fails the test, unless it sits where the programs cannot wipe
it and is listed in EXCEPTIONS with the reason. The ending signals are sent at the points
where a copy is likeliest: while an entry waits for Enter, from a terminal or a pipe, and
in the middle of a key derivation (told by the CPU time the program has used, against a
record whose derivation takes far longer). Needs root (skipped otherwise)."""
import dataclasses
import os
import shutil
import signal
import tempfile

import harness as h
import standin as s

if os.geteuid() != 0:
    h.skip("reading the memory of a process that is not dumpable needs root")

MEMORY_SCAN = os.environ["MEMORY_SCAN"]
VKRADM = s.VKRADM

# Copies the programs do not own: (mapping name's end, why it stays). None so far.
EXCEPTIONS = []

CURRENT = "Current-pw-4401"
NEW = "Brand-new-pw-7702"
# A derivation that takes about a second of CPU on a slow machine, far beyond the startup's;
# a run that has used DERIVING_TICKS of CPU is inside its first derivation.
SLOW_ITERATIONS = 1000000
DERIVING_TICKS = 25


@dataclasses.dataclass
class Case:
    """One way out: the program's arguments, what happens before it starts (site), the steps
    that drive it, and every password that is typed in it."""

    name: str
    argv: list
    steps: list
    typed: list
    before: object = None
    pipe_input: bytes = None
    pipe_open: bool = False
    iterations: int = s.TEST_ITERATIONS
    ends_by: int = None


def keys(*entries):
    return b"".join(entry.encode() + b"\r" for entry in entries)


def program_pid(term):
    """The pid of the program that memory_scan started, once it has started."""
    scanner = term.proc.pid
    try:
        with open("/proc/%d/task/%d/children" % (scanner, scanner)) as f:
            children = f.read().split()
    except OSError:
        return None
    return int(children[0]) if children else None


def program_reading(term):
    """Whether the program is blocked reading standard input, or waiting in the console's
    ppoll for it to be readable (so it has read every byte there was)."""
    pid = program_pid(term)
    try:
        with open("/proc/%d/syscall" % pid) as f:
            call = f.read()
    except (OSError, TypeError):
        return False
    return call.startswith("0 0x0 ") or call.startswith("271 ")


def program_deriving(term):
    """Whether the program has used DERIVING_TICKS of CPU time."""
    pid = program_pid(term)
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
    except (OSError, TypeError):
        return False
    return int(fields[11]) + int(fields[12]) >= DERIVING_TICKS


def run_case(case):
    site = s.make_site(s.NODE.lower(), heading=s.TEST_HEADING)
    folder = tempfile.mkdtemp(prefix="memory-scan-")
    try:
        site.passwords.add(CURRENT)
        status, out = site.vkradm(*s.register_args(iterations=case.iterations),
                                  pipe_input=CURRENT.encode() + b"\n")
        h.check_equal(status, 0, "%s: the node is registered: %r" % (case.name, out))
        if case.before is not None:
            case.before(site)
        secrets = os.path.join(folder, "secrets")
        report = os.path.join(folder, "report")
        # The options file's path, which the environment holds on the stack, shows that the
        # search reads the memory it is meant to.
        with open(secrets, "w") as f:
            f.write("".join(password + "\n" for password in case.typed + [site.options]))
        if case.pipe_input is None:
            term = h.Terminal([MEMORY_SCAN, report, secrets] + case.argv, env=site.env)
        else:
            term = h.Terminal([MEMORY_SCAN, report, secrets] + case.argv, env=site.env,
                              stdin="pipe", pipe_input=case.pipe_input, pipe_open=case.pipe_open)
        try:
            for step in case.steps:
                kind = step[0]
                if kind == "keys":
                    term.wait_raw(h.HANG_LIMIT)
                    term.send(step[1])
                elif kind == "stars":
                    term.wait_terminal(b"*", timeout=h.HANG_LIMIT, count=step[1])
                elif kind == "shown":
                    term.wait_terminal(step[1], timeout=h.HANG_LIMIT)
                elif kind == "reading":
                    term._wait(lambda: program_reading(term), h.HANG_LIMIT,
                               "the program to read standard input")
                elif kind == "deriving":
                    term._wait(lambda: program_deriving(term), h.HANG_LIMIT,
                               "the program to be in its first key derivation")
                elif kind == "signal":
                    term.signal(step[1])
                elif kind == "send":
                    # Straight to the program, as another process of its user would.
                    os.kill(program_pid(term), step[1])
                elif kind == "hang_up":
                    term.hang_up()
        except h.Timeout as error:
            term.abandon("%s: %s" % (case.name, error))
            return
        run = term.wait_exit(timeout=h.HANG_LIMIT)
        with open(report) as f:
            lines = f.read().splitlines()
        h.check(lines[-1:] == ["end scanned"], case.name + ": the run was stopped at its exit", run)
        found = []
        control_seen = False
        for line in lines[:-1]:
            index, length, mapping, offset = line.split()
            if int(index) == len(case.typed):
                control_seen = True
                continue
            if any(mapping.endswith(where) for where, _ in EXCEPTIONS):
                continue
            found.append("%s: %s chars in %s at +0x%s" % (case.typed[int(index)], length,
                                                          mapping, offset))
        h.check(control_seen, case.name + ": the search finds the options file's path", run)
        h.check_equal(found, [], case.name + ": no copy of a typed password", run)
        if case.ends_by is not None:
            h.check_equal(run.status, -case.ends_by, case.name + ": the signal ends the run", run)
        print("%s: status %r, copies %d" % (case.name, run.status, len(found)))
    finally:
        site.close()
        shutil.rmtree(folder, ignore_errors=True)


def expire(site):
    site.vkradm("expire", s.NODE)


CREDPRIME = [h.CREDPRIME]
REGISTER = [VKRADM] + s.register_args("OSTRELDA2")
SLOW_REGISTER = [VKRADM] + s.register_args("OSTRELDA2", SLOW_ITERATIONS)
MISMATCHED = ["Mismatch-a-%d001" % i for i in range(4)] + ["Mismatch-b-%d002" % i for i in range(4)]
CASES = [
    Case("credprime: a new password set", CREDPRIME, [("keys", keys(CURRENT, NEW, NEW))],
         [CURRENT, NEW]),
    Case("credprime: the password stored again", CREDPRIME, [("keys", keys(CURRENT, ""))],
         [CURRENT]),
    Case("credprime: sign-on refused", CREDPRIME, [("keys", keys("Wrong-pw-5503", ""))],
         ["Wrong-pw-5503"]),
    Case("credprime: an expired password changed", CREDPRIME,
         [("keys", keys(CURRENT, NEW, NEW))], [CURRENT, NEW], before=expire),
    Case("credprime: an expired password stored again", CREDPRIME,
         [("keys", keys(CURRENT, ""))], [CURRENT], before=expire),
    Case("credprime: a new password refused (too short)", CREDPRIME,
         [("keys", keys(CURRENT, "Short77", "Short77"))], [CURRENT, "Short77"]),
    Case("credprime: four mismatches", CREDPRIME,
         [("keys", b"".join(keys(CURRENT, MISMATCHED[i], MISMATCHED[4 + i]) for i in range(4)))],
         [CURRENT] + MISMATCHED),
    Case("credprime: SIGTERM mid-entry", CREDPRIME,
         [("keys", keys(CURRENT) + NEW[:10].encode()), ("stars", len(CURRENT) + 10),
          ("signal", signal.SIGTERM)], [CURRENT, NEW[:10]]),
    Case("credprime: hang-up mid-entry", CREDPRIME,
         [("keys", keys(CURRENT) + NEW[:10].encode()), ("stars", len(CURRENT) + 10),
          ("hang_up",)], [CURRENT, NEW[:10]]),
    Case("vkradm register", REGISTER, [("keys", keys(NEW, NEW))], [NEW]),
    Case("vkradm register: two different entries", REGISTER,
         [("keys", keys(NEW, "Other-entry-8804"))], [NEW, "Other-entry-8804"]),
    Case("vkradm register: Ctrl+C at the second prompt", REGISTER,
         [("keys", keys(NEW)), ("shown", b"Type it again: "), ("keys", NEW[:9].encode() + b"\x03")],
         [NEW]),
    Case("vkradm register: a password below the minimum length", REGISTER + ["--min-length", "20"],
         [("keys", keys(NEW, NEW))], [NEW]),
    Case("vkradm register: a password too long", REGISTER,
         [("keys", keys("Too-long-entry-" * 5))], ["Too-long-entry-" * 5]),
    Case("vkradm register: the password from a pipe", REGISTER, [], [NEW],
         pipe_input=NEW.encode() + b"\n"),
    # An ending signal from a pipe or a file, and in the middle of a derivation: held until
    # the derivation's end, it ends the run then (the derivation puts the mask back).
    Case("credprime: SIGTERM with piped input, waiting for Enter", CREDPRIME,
         [("reading",), ("signal", signal.SIGTERM)], [CURRENT],
         pipe_input=CURRENT.encode(), pipe_open=True),
    Case("credprime: SIGTERM with piped input, in the sign-on's derivation", CREDPRIME,
         [("deriving",), ("signal", signal.SIGTERM)], [CURRENT, NEW],
         pipe_input=("%s\n%s\n%s\n" % (CURRENT, NEW, NEW)).encode(), iterations=SLOW_ITERATIONS,
         ends_by=signal.SIGTERM),
    Case("credprime: SIGTERM in the sign-on's derivation", CREDPRIME,
         [("keys", keys(CURRENT, NEW, NEW)), ("deriving",), ("signal", signal.SIGTERM)],
         [CURRENT, NEW], iterations=SLOW_ITERATIONS, ends_by=signal.SIGTERM),
    Case("credprime: SIGHUP in the sign-on's derivation", CREDPRIME,
         [("keys", keys(CURRENT, NEW, NEW)), ("deriving",), ("signal", signal.SIGHUP)],
         [CURRENT, NEW], iterations=SLOW_ITERATIONS, ends_by=signal.SIGHUP),
    Case("vkradm register: SIGTERM with piped input, waiting for Enter", REGISTER,
         [("reading",), ("signal", signal.SIGTERM)], [NEW], pipe_input=NEW.encode(),
         pipe_open=True),
    Case("vkradm register: SIGTERM with piped input, in the derivation", SLOW_REGISTER,
         [("deriving",), ("signal", signal.SIGTERM)], [NEW], pipe_input=NEW.encode() + b"\n",
         ends_by=signal.SIGTERM),
    Case("vkradm register: SIGTERM in the derivation", SLOW_REGISTER,
         [("keys", keys(NEW, NEW)), ("deriving",), ("signal", signal.SIGTERM)], [NEW],
         ends_by=signal.SIGTERM),
    Case("vkradm register: SIGHUP in the derivation", SLOW_REGISTER,
         [("keys", keys(NEW, NEW)), ("deriving",), ("signal", signal.SIGHUP)], [NEW],
         ends_by=signal.SIGHUP),
]
# The signals of a fault, sent by another process in the middle of a derivation: they wait
# for its end as the other ending signals do, and then end the run.
FAULT_SIGNALS = [signal.SIGSEGV, signal.SIGBUS, signal.SIGFPE, signal.SIGILL, signal.SIGTRAP,
                 signal.SIGSYS, signal.SIGABRT]
for number in FAULT_SIGNALS:
    name = signal.Signals(number).name
    CASES += [
        Case("credprime: %s sent with piped input, in the sign-on's derivation" % name,
             CREDPRIME, [("deriving",), ("send", number)], [CURRENT, NEW],
             pipe_input=("%s\n%s\n%s\n" % (CURRENT, NEW, NEW)).encode(),
             iterations=SLOW_ITERATIONS, ends_by=number),
        Case("vkradm register: %s sent with piped input, in the derivation" % name,
             SLOW_REGISTER, [("deriving",), ("send", number)], [NEW],
             pipe_input=NEW.encode() + b"\n", ends_by=number),
    ]

for case in CASES:
    run_case(case)
h.done()
