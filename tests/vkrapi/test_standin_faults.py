"""A disk that fails: every call of the stand-in's updates that can fail (write, fsync,
rename, openat, mkdir, unlink, flock) made to fail once by strace (inject=), at each of its
call numbers, in a password change (whose password folder and the way to it are still to be
made), a run that stores the current password again, vkradm register (whose server folder
and the way to it are still to be made) and vkradm expire. After each run, what it said
agrees with what is in force: a run that reported success has made its change (the new
password works and the old does not; the stored password signs on and matches the record);
a run that reported failure has left the old state (the old password works, and the
stored one still signs on where it did); a run that failed has left no staged file, and
a node whose registration failed no file at all, its lock included, before any other
operation could tidy up (but for a lock file it could not lock, which the next one removes); and no staged file outlives the next operation on the node. Then
vkradm register is killed (SIGKILL) at each of those calls in turn: the node is registered,
or the next operation on it finds it unknown and leaves no file of it, its lock included."""
import concurrent.futures
import os
import re
import shutil
import subprocess

import harness as h
import standin as s

STRACE = shutil.which("strace")
if STRACE is None:
    h.skip("strace is not installed")
if os.geteuid() != 0:
    # Both programs refuse to run under a tracer that could not read them anyway.
    h.skip("credprime and vkradm run under strace only when it is root's")

OLD, NEW = "old-password-1", "new-password-2"
# Each call that can fail, the error it is given, and which of its calls count: those of
# the file layer, from the walk to the options file on (the first openat of "/").
FAULTS = [
    ("write", "ENOSPC"),
    ("fsync", "EIO"),
    ("renameat", "EXDEV"),
    ("renameat2", "EXDEV"),
    ("openat", "EACCES"),
    ("mkdirat", "ENOSPC"),
    ("mkdir", "ENOSPC"),
    ("unlinkat", "EIO"),
    ("unlink", "EIO"),
    ("flock", "ENOLCK"),  # NFS without a lock daemon
]
SYSCALLS = ",".join(name for name, _ in FAULTS)


def fault_site():
    """A site whose server and password folders are two levels below folders not yet made."""
    return s.make_site(folders=("srv/deep/server", "pw/deep/password"), prefix="vkr-faults-")


def fault_run(site, argv, pipe_input=b"", strace=None):
    env = h.scrubbed_environment(site.env)
    if strace is not None:
        # LeakSanitizer cannot run under a tracer (in the sanitized build).
        env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"),
                                                     "detect_leaks=0"]))
        argv = [STRACE, "-qq", "-o", strace[0], "-e", "trace=" + SYSCALLS] + strace[1:] + argv
    done = subprocess.run(argv, input=pipe_input, env=env, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=h.HANG_LIMIT)
    return done.returncode, done.stdout


def vkradm(site, *args, pipe_input=b"", strace=None):
    return fault_run(site, [s.VKRADM] + list(args), pipe_input, strace)


def credprime(site, current, new=None, strace=None):
    keys = ("%s\n\n" % current if new is None else "%s\n%s\n%s\n" % (current, new, new))
    return fault_run(site, [h.CREDPRIME], keys.encode(), strace)


def signs_on(site, password):
    """Whether password signs on (by storing it again, which keeps it)."""
    status, out = credprime(site, password)
    return status == 0


def signon_works(site):
    status, out = vkradm(site, "signon")
    return status == 0


def node_files(site):
    found = []
    for folder in (site.server_dir, site.password_dir):
        if os.path.isdir(folder):
            found += [os.path.join(folder, name) for name in os.listdir(folder)
                      if name.startswith(s.NODE)]
    return found


def register(site):
    status, out = vkradm(site, *s.register_args(),
                         pipe_input=OLD.encode() + b"\n")
    assert status == 0, out


def stored(site):
    register(site)
    status, out = credprime(site, OLD)
    assert status == 0, out


# Each run: its name, how its site is made, and the run itself.
RUNS = [
    ("a password change", register, lambda site, st: credprime(site, OLD, NEW, strace=st)),
    ("storing the password again", stored, lambda site, st: credprime(site, OLD, strace=st)),
    ("vkradm register", lambda site: None,
     lambda site, st: vkradm(site, *s.register_args(),
                             pipe_input=OLD.encode() + b"\n", strace=st)),
    ("vkradm expire", stored, lambda site, st: vkradm(site, "expire", s.NODE, strace=st)),
]

LINE = re.compile(r"^(\w+)\((.*)$")


def call_numbers(trace_path):
    """For each call of FAULTS, the numbers of its calls that belong to the file layer."""
    counts = {name: 0 for name, _ in FAULTS}
    wanted = {name: [] for name, _ in FAULTS}
    started = False
    with open(trace_path) as f:
        for line in f:
            match = LINE.match(line)
            if not match or match.group(1) not in counts:
                continue
            name, args = match.groups()
            counts[name] += 1
            if name == "openat" and args.startswith('AT_FDCWD, "/", '):
                started = True
            if not started:
                continue
            # A write counts when it writes a record or a password file, not a message; an
            # open of /proc is the programs' check for tracers, not the disk.
            if name == "write" and '"vkr-' not in args:
                continue
            if name == "openat" and '"/proc/' in args:
                continue
            wanted[name].append(counts[name])
    return wanted


def check_run(what, setup, run, syscall, error, number):
    site = fault_site()
    try:
        setup(site)
        trace = os.path.join(site.root, "trace")
        status, out = run(site, [trace, "-e", "inject=%s:error=%s:when=%d" % (syscall, error,
                                                                             number)])
        label = "%s, %s failing (%s) at call %d: status %d, %r" % (what, syscall, error, number,
                                                                  status, out)
        failures = []

        def expect(condition, claim):
            if not condition:
                failures.append("%s: %s" % (label, claim))

        with open(trace) as f:
            expect("(INJECTED)" in f.read(), "the fault was injected")
        ok = status == 0
        if ok:
            expect(out.endswith(s.ACCEPTED_NEW if what == "a password change" else s.ACCEPTED)
                   if what.startswith("a ") or what.startswith("storing") else
                   out.startswith(b"Node OSTRELDA1 is registered") or
                   out.startswith(b"The password of node OSTRELDA1 has expired"),
                   "a success says so")
        else:
            # A failure of the library's own: one line with its code (at credprime's start-up
            # checks, the start-up form, without "***").
            expect(re.search(rb"VKR\d{4}E", out) is not None, "a failure says so")
            # Before any next operation could tidy up after it: the failed run removed what
            # it staged itself.
            staged = [p for p in node_files(site) if p.endswith(".new")]
            expect(staged == [], "the failed run left no staged file: %r" % staged)
        if what == "vkradm register":
            if ok:
                expect(signs_on(site, OLD), "a registered node signs on")
            else:
                left = node_files(site)
                status_now, text = vkradm(site, "status", s.NODE)
                expect(b"VKR2033E" in text or b"VKR2030E" in text, "the node is not registered")
                # A lock file that could not be locked stays (another run may hold it), and
                # the next operation removes it.
                lock = os.path.join(site.server_dir, s.NODE + ".lock")
                expect(left == ([lock] if syscall == "flock" else []),
                       "no file but a lock that failed is left: %r" % left)
                expect(node_files(site) == [],
                       "the next operation leaves no file: %r" % node_files(site))
            return failures
        if what == "vkradm expire":
            status_now, text = vkradm(site, "signon")
            expect((b"VKR0052E" in text) == ok, "expired exactly when it said so: %r" % text)
            return failures
        # The next operation finishes or undoes what the run left.
        status_now, text = vkradm(site, "status", s.NODE)
        expect(status_now == 0, "status: %r" % text)
        staged = [p for p in node_files(site) if p.endswith(".new")]
        expect(staged == [], "no staged file is left: %r" % staged)
        if what == "a password change":
            expect(signon_works(site) or not ok, "the stored password signs on after a success")
            if ok:
                expect(b"Password file:     present, matches the server's record" in text,
                       "the password file matches the record: %r" % text)
            works, refused = (NEW, OLD) if ok else (OLD, NEW)
            expect(signs_on(site, works), "%s works" % works)
            expect(not signs_on(site, refused), "%s is refused" % refused)
        else:
            expect(signon_works(site), "the stored password still signs on")
            expect(b"Password file:     present, matches the server's record" in text,
                   "the password file matches the record: %r" % text)
            expect(signs_on(site, OLD), "the password still works")
        return failures
    finally:
        site.close()


def check_killed_register(syscall, number):
    """vkradm register killed at call number of syscall: registered, or nothing is left once
    the next operation on the node has run."""
    site = fault_site()
    try:
        trace = os.path.join(site.root, "trace")
        status, out = vkradm(site, *s.register_args(),
                             pipe_input=OLD.encode() + b"\n",
                             strace=[trace, "-e", "inject=%s:signal=KILL:when=%d"
                                     % (syscall, number)])
        label = "vkradm register killed at %s call %d: status %d, %r" % (syscall, number,
                                                                         status, out)
        status_now, text = vkradm(site, "status", s.NODE)
        if status_now == 0:
            return [] if signs_on(site, OLD) else [label + ": registered, but the password fails"]
        failures = []
        if b"VKR2033E" not in text and b"VKR2030E" not in text:
            failures.append("%s: the next operation: %r" % (label, text))
        if node_files(site) != []:
            failures.append("%s: files left after the next operation: %r"
                            % (label, node_files(site)))
        return failures
    finally:
        site.close()


cases = []
kills = []
for what, setup, run in RUNS:
    site = fault_site()
    setup(site)
    trace = os.path.join(site.root, "trace")
    status, out = run(site, [trace])
    h.check_equal(status, 0, "%s, without a fault: %r" % (what, out))
    numbers = call_numbers(trace)
    site.close()
    for syscall, error in FAULTS:
        cases += [(what, setup, run, syscall, error, n) for n in numbers[syscall]]
        if what == "vkradm register":
            kills += [(syscall, n) for n in numbers[syscall]]

kinds = sorted({(c[0], c[3]) for c in cases})
h.check(len(cases) > 100, "the table has its runs: %d" % len(cases))
failures = []
with concurrent.futures.ThreadPoolExecutor(max_workers=6) as pool:
    for result in pool.map(lambda c: check_run(*c), cases):
        failures += result
    for result in pool.map(lambda k: check_killed_register(*k), kills):
        failures += result
for failure in failures[:40]:
    print("FAIL: " + failure)
h.check_equal(len(failures), 0, "every run's result agrees with what is in force")
print("%d runs with a fault, over %s; vkradm register killed at %d points"
      % (len(cases), ", ".join("%s/%s" % k for k in kinds), len(kills)))
h.done()
