"""Two runs never hold a node's lock at once, even when a third one fails to lock it. Run A
makes the lock file and its lock fails (strace inject: ENOLCK, then A is stopped); run C
opens the same file, takes its lock and is stopped as it makes its first new file; A goes
on and ends; run D then starts on the same node. D must wait for C (the file C holds is
still the node's lock) rather than get as far as C (where it is stopped too): once C goes
on, one of them wins and the other is refused, and the winner's password signs on. Shown
for two registrations and for two password changes. The lone lock A leaves is removed by
the next operation that finds no one holding it, and never while a registration holds
it: an operation on the unknown node during C's hold leaves C's file in place and does
not wait for it; nor does one that locks, without waiting, a lone lock file that has lost
its name to the registration's new one meanwhile."""
import os
import shutil
import signal
import subprocess
import time

import harness as h
import standin as s

STRACE = shutil.which("strace")
if STRACE is None:
    h.skip("strace is not installed")
if os.geteuid() != 0:
    h.skip("credprime and vkradm run under strace only when it is root's")

OLD = "old-password-1"


def traced_env(site):
    """The site's environment for a run under strace: LeakSanitizer cannot run under a
    tracer (in the sanitized build)."""
    env = h.scrubbed_environment({"VKR_CONFIG": site.options})
    env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "detect_leaks=0"]))
    return env


STARTED = []  # every Run, ended by end_runs when a check stops the script


def end_runs():
    """Ends every run still there (strace and the program it stopped: a session each)."""
    for run in STARTED:
        if run.process.poll() is None:
            os.killpg(run.process.pid, signal.SIGKILL)
            run.process.wait()
    STARTED.clear()


class Run:
    """A program started under strace, stopped by strace at stop: (call, number), and at
    that call made to fail with error when given."""

    def __init__(self, site, argv, keys, trace, stop=None, error=None):
        self.trace = trace
        inject = []
        if stop is not None:
            inject = ["-e", "inject=%s:%ssignal=STOP:when=%d"
                      % (stop[0], "error=%s:" % error if error else "", stop[1])]
        env = traced_env(site)
        self.process = subprocess.Popen(
            [STRACE, "-qq", "-o", trace, "-e", "trace=flock,openat"] + inject +
            argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
            env=env, start_new_session=True)
        STARTED.append(self)
        self.process.stdin.write(keys.encode())
        self.process.stdin.close()

    def wait_stopped(self):
        """Waits until strace says the program stopped; returns its pid."""
        deadline = time.monotonic() + h.HANG_LIMIT
        while time.monotonic() < deadline:
            if os.path.exists(self.trace):
                with open(self.trace) as f:
                    if "stopped by SIGSTOP" in f.read():
                        break
            if self.process.poll() is not None:
                h.stop("the run ended before its stop: %r" % self.process.stdout.read())
            time.sleep(0.02)
        else:
            h.stop("the run never stopped")
        with open("/proc/%d/task/%d/children" % (self.process.pid, self.process.pid)) as f:
            return int(f.read().split()[0])

    def finish_continued(self):
        """Waits for the end of a run that may yet stop (once): continued when it does."""
        deadline = time.monotonic() + h.HANG_LIMIT
        while self.process.poll() is None and time.monotonic() < deadline:
            with open(self.trace) as f:
                if "stopped by SIGSTOP" in f.read():
                    os.kill(self.wait_stopped(), signal.SIGCONT)
                    break
            time.sleep(0.02)
        return self.finish()

    def finish(self):
        out = self.process.stdout.read()
        return self.process.wait(timeout=h.HANG_LIMIT), out


def lock_waiters(path):
    """The pids waiting in /proc/locks for the flock on the file at path."""
    inode = os.stat(path).st_ino
    waiting = []
    with open("/proc/locks") as f:
        for line in f:
            fields = line.split()
            if "->" in fields and fields[fields.index("->") + 1] == "FLOCK":
                rest = fields[fields.index("->") + 1:]
                if rest[4].split(":")[-1] == str(inode):
                    waiting.append(int(rest[3]))
    return waiting


def wait_blocked_or_done(run, lock):
    """Waits until run ends, stops, or waits for the lock of the file at lock."""
    deadline = time.monotonic() + h.HANG_LIMIT
    while time.monotonic() < deadline:
        if run.process.poll() is not None:
            return
        if os.path.exists(run.trace):
            with open(run.trace) as f:
                if "stopped by SIGSTOP" in f.read():
                    return
        try:
            with open("/proc/%d/task/%d/children" % (run.process.pid, run.process.pid)) as f:
                children = [int(pid) for pid in f.read().split()]
        except FileNotFoundError:
            children = []
        if os.path.exists(lock) and set(children) & set(lock_waiters(lock)):
            return
        time.sleep(0.02)
    h.stop("the run neither ended nor waited for the lock")


def first_write_call(run_of, setup):
    """The number of the openat call that makes the run's first new file (under the node's
    lock), from a run without a fault."""
    site = s.make_site(prefix="vkr-lock-")
    try:
        setup(site)
        argv, keys = run_of("password-x")
        run = Run(site, argv, keys, os.path.join(site.root, "x"))
        status, out = run.finish()
        h.check_equal(status, 0, "a run without a fault: %r" % out)
        flocks = opens = 0
        with open(run.trace) as f:
            for line in f:
                if line.startswith("flock(") and "LOCK_EX" in line:
                    flocks += 1
                elif line.startswith("openat("):
                    opens += 1
                    if flocks > 0 and '.new"' in line and "O_CREAT" in line:
                        return opens
        h.stop("no new file under the lock in the trace")
    finally:
        end_runs()
        shutil.rmtree(site.root, ignore_errors=True)


def signs_on(site, password):
    env = h.scrubbed_environment({"VKR_CONFIG": site.options})
    done = subprocess.run([h.CREDPRIME], input=("%s\n\n" % password).encode(), env=env,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          timeout=h.HANG_LIMIT)
    return done.returncode == 0


def register(password):
    return [s.VKRADM] + s.register_args(), password + "\n"


def change(password):
    return [h.CREDPRIME], "%s\n%s\n%s\n" % (OLD, password, password)


def race(what, run_of, setup):
    """A fails to lock; C takes the lock and is stopped as it makes its first file; D starts
    once A has ended, and, should it get as far, is stopped at the same point."""
    derivation = ("openat", first_write_call(run_of, setup))
    site = s.make_site(prefix="vkr-lock-")
    try:
        lock = os.path.join(site.server_dir, s.NODE + ".lock")
        setup(site)
        argv, keys = run_of("password-a")
        a = Run(site, argv, keys, os.path.join(site.root, "a"), ("flock", 1), "ENOLCK")
        a_pid = a.wait_stopped()
        argv, keys = run_of("password-c")
        c = Run(site, argv, keys, os.path.join(site.root, "c"), derivation)
        c_pid = c.wait_stopped()
        os.kill(a_pid, signal.SIGCONT)
        status_a, out_a = a.finish()
        h.check(status_a != 0, "%s: A, whose lock failed, fails: %r" % (what, out_a))
        h.check(os.path.exists(lock), "%s: the lock file C holds is still there" % what)
        argv, keys = run_of("password-d")
        d = Run(site, argv, keys, os.path.join(site.root, "d"), derivation)
        wait_blocked_or_done(d, lock)
        os.kill(c_pid, signal.SIGCONT)
        status_c, out_c = c.finish()
        status_d, out_d = d.finish_continued()
        winners = [name for name, status in (("password-c", status_c), ("password-d", status_d))
                   if status == 0]
        h.check_equal(len(winners), 1, "%s: one of C and D wins: %r, %r" % (what, out_c, out_d))
        for winner in winners:
            h.check(signs_on(site, winner), "%s: the winner's %s signs on" % (what, winner))
    finally:
        end_runs()
        shutil.rmtree(site.root, ignore_errors=True)


def registered(site):
    """Registers the node; its lock file is then removed, as a restore from a backup that
    left it out would, so that A makes it again."""
    env = h.scrubbed_environment({"VKR_CONFIG": site.options})
    subprocess.run([s.VKRADM] + s.register_args(), input=(OLD + "\n").encode(), env=env,
                   stdout=subprocess.DEVNULL, check=True, timeout=h.HANG_LIMIT)
    os.unlink(os.path.join(site.server_dir, s.NODE + ".lock"))


race("two registrations", register, lambda site: None)
race("two password changes", change, registered)


def lone_lock():
    """A registration holds the lock of a node not yet registered; another operation on the
    node neither removes that file nor waits for it. Then A's lone lock goes."""
    site = s.make_site(prefix="vkr-lock-")
    try:
        lock = os.path.join(site.server_dir, s.NODE + ".lock")
        env = h.scrubbed_environment({"VKR_CONFIG": site.options})
        argv, keys = register("password-a")
        a = Run(site, argv, keys, os.path.join(site.root, "a"), ("flock", 1), "ENOLCK")
        os.kill(a.wait_stopped(), signal.SIGCONT)
        a.finish()
        h.check(os.path.exists(lock), "a registration that could not lock leaves its lock file")
        argv, keys = register("password-c")
        c = Run(site, argv, keys, os.path.join(site.root, "c"), ("flock", 1))
        c_pid = c.wait_stopped()
        held = os.stat(lock).st_ino
        status = subprocess.run([s.VKRADM, "status", s.NODE], env=env, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, timeout=h.HANG_LIMIT)
        h.check(b"VKR2033E" in status.stdout, "the node is not known yet: %r" % status.stdout)
        h.check(os.path.exists(lock) and os.stat(lock).st_ino == held,
                "the lock file the registration holds keeps its name")
        os.kill(c_pid, signal.SIGCONT)
        status_c, out_c = c.finish()
        h.check_equal(status_c, 0, "the registration goes through: %r" % out_c)
        h.check(signs_on(site, "password-c"), "and its password signs on")
    finally:
        end_runs()
        shutil.rmtree(site.root, ignore_errors=True)


def lone_lock_call():
    """The number of the openat call by which vkradm status opens a lone lock file, from a
    run on a site of the same depth."""
    site = s.make_site(prefix="vkr-lock-")
    try:
        leave_lone_lock(site)
        env = traced_env(site)
        trace = os.path.join(site.root, "x")
        subprocess.run([STRACE, "-qq", "-o", trace, "-e", "trace=openat", s.VKRADM, "status",
                        s.NODE], env=env, stdout=subprocess.DEVNULL, timeout=h.HANG_LIMIT)
        with open(trace) as f:
            for number, line in enumerate(f, 1):
                if '.lock"' in line:
                    return number
        h.stop("vkradm status opened no lock file")
    finally:
        end_runs()
        shutil.rmtree(site.root, ignore_errors=True)


def leave_lone_lock(site):
    """A registration that could not lock leaves a lone lock file."""
    argv, keys = register("password-a")
    a = Run(site, argv, keys, os.path.join(site.root, "a-lone"), ("flock", 1), "ENOLCK")
    os.kill(a.wait_stopped(), signal.SIGCONT)
    a.finish()


def replaced_lone_lock():
    """S opens the lone lock and is stopped before it locks it; another operation removes
    that file meanwhile, and a registration makes the node's lock anew and holds it. S then
    locks the old file, which no one holds: the name is no longer that file's, and the
    registration's lock file must keep it."""
    call = lone_lock_call()
    site = s.make_site(prefix="vkr-lock-")
    try:
        lock = os.path.join(site.server_dir, s.NODE + ".lock")
        env = h.scrubbed_environment({"VKR_CONFIG": site.options})
        leave_lone_lock(site)
        first = Run(site, [s.VKRADM, "status", s.NODE], "", os.path.join(site.root, "s"),
                    ("openat", call))
        first_pid = first.wait_stopped()
        subprocess.run([s.VKRADM, "status", s.NODE], env=env, stdout=subprocess.DEVNULL,
                       timeout=h.HANG_LIMIT)
        h.check(not os.path.exists(lock), "the lone lock is removed by the operation after it")
        argv, keys = register("password-r")
        r = Run(site, argv, keys, os.path.join(site.root, "r"), ("flock", 1))
        r_pid = r.wait_stopped()
        held = os.stat(lock).st_ino
        os.kill(first_pid, signal.SIGCONT)
        status, out = first.finish()
        h.check(b"VKR2033E" in out, "the stopped status finds the node unknown: %r" % out)
        h.check(os.path.exists(lock) and os.stat(lock).st_ino == held,
                "the lock file the registration holds keeps its name")
        os.kill(r_pid, signal.SIGCONT)
        status, out = r.finish()
        h.check_equal(status, 0, "the registration goes through: %r" % out)
    finally:
        end_runs()
        shutil.rmtree(site.root, ignore_errors=True)


lone_lock()
replaced_lone_lock()
h.done()
