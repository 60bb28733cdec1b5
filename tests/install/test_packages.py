"""The Debian packages, installed on this machine as an operator would: cpack builds the two
packages from the build folder, lintian reports no error for them, dpkg -i installs them,
and the installed program, vkradm, library (found through ldconfig, with no variable set),
pages and example options file work as a whole; dpkg --purge then leaves nothing of them
behind, not even the stand-in's /var/lib/vkr. Needs root:
without it, the test is skipped, and so it is where the packages or /var/lib/vkr are there
already. Whatever happens, the packages are purged on the way out,
so a failure halfway leaves the machine as it was."""
import fcntl
import glob
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import harness as h
import installed

BUILD_DIR = os.environ["BUILD_DIR"]
PACKAGES = ["credprime", "libvkrapi5-standin"]
SKIPPED = 77  # CTest's SKIP_RETURN_CODE for this test


def package_installed(name):
    done = subprocess.run(["dpkg-query", "-W", "-f=${Status}", name], stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL)
    return done.returncode == 0 and b"installed" in done.stdout.split()[-1:]


def dpkg(*args):
    """Runs dpkg, waiting while another process holds its lock; returns (status, output)."""
    deadline = time.monotonic() + 300
    while True:
        done = subprocess.run(["dpkg"] + list(args), stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=300)
        if done.returncode == 0 or b"lock" not in done.stdout or time.monotonic() > deadline:
            return done.returncode, done.stdout.decode()
        time.sleep(2)


def contents(deb):
    """The paths a package installs, as (path, is a folder)."""
    out = subprocess.run(["dpkg-deb", "--fsys-tarfile", deb], stdout=subprocess.PIPE,
                         check=True).stdout
    listing = subprocess.run(["tar", "-tvf", "-"], input=out, stdout=subprocess.PIPE,
                             check=True).stdout.decode().splitlines()
    paths = []
    for line in listing:
        name = line.split(None, 5)[5].split(" -> ")[0]
        path = "/" + name.lstrip("./").rstrip("/")
        if path != "/":
            paths.append((path, line.startswith("d")))
    return paths


if os.geteuid() != 0:
    print("SKIPPED: installing the Debian packages needs root (dpkg -i); run as root to test them")
    sys.exit(SKIPPED)
# One run at a time on this machine, whichever worktree or clone it comes from: a second run
# would see, or purge, the first one's packages.
machine_lock = open("/run/lock/credprime-install-test.lock", "w")
deadline = time.monotonic() + 300
while True:
    try:
        fcntl.flock(machine_lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        break
    except BlockingIOError:
        if time.monotonic() > deadline:
            print("FAIL: another run of this test held its lock for 300 s")
            sys.exit(1)
        time.sleep(1)
STATE_DIR = "/var/lib/vkr"  # the stand-in's folder, made by its postinst, gone on purge
EXAMPLE = "/usr/share/doc/credprime/examples/kpl.sys"
present = [name for name in PACKAGES if package_installed(name)]
if present:
    print("SKIPPED: %s already installed on this machine; the test installs and purges them, "
          "so it leaves them alone" % " ".join(present))
    sys.exit(SKIPPED)
if os.path.lexists(STATE_DIR):
    print("SKIPPED: %s exists on this machine; purging the stand-in would remove it, so the "
          "test leaves it alone" % STATE_DIR)
    sys.exit(SKIPPED)


def purge():
    if any(package_installed(name) for name in PACKAGES):
        status, out = dpkg("--purge", *PACKAGES)
        h.check_equal(status, 0, "dpkg --purge (%s)" % out)


# A signal that ends the test still purges the packages.
def stop(number, frame):
    raise SystemExit("ended by signal %d" % number)


for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
    signal.signal(number, stop)

work = tempfile.mkdtemp(prefix="credprime-packages-")
try:
    # Packages dated as a packager would date them: by the commit, or else by the clock.
    env = dict(os.environ)
    if "SOURCE_DATE_EPOCH" not in env:
        done = subprocess.run(["git", "-C", os.path.dirname(os.path.abspath(__file__)), "log",
                               "-1", "--format=%ct"], stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL)
        commit_date = done.stdout.decode().strip()
        env["SOURCE_DATE_EPOCH"] = commit_date if done.returncode == 0 and commit_date \
            else str(int(time.time()))
    done = subprocess.run(["cpack", "-G", "DEB", "--config",
                           os.path.join(BUILD_DIR, "CPackConfig.cmake"), "-B", work],
                          env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=300)
    debs = sorted(glob.glob(os.path.join(work, "*.deb")))
    h.check_equal((done.returncode, [os.path.basename(d).split("_")[0] for d in debs]),
                  (0, PACKAGES), "cpack -G DEB builds the two packages (%s)" % done.stdout.decode())
    if len(debs) != 2:
        h.done()

    if shutil.which("lintian"):
        done = subprocess.run(["lintian", "--no-tag-display-limit"] + debs,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=300)
        errors = [line for line in done.stdout.decode().splitlines() if line.startswith("E:")]
        h.check_equal(errors, [], "lintian reports no error")

    paths = [p for deb in debs for p in contents(deb)]
    folders_before = {path for path, folder in paths if folder and os.path.isdir(path)}
    h.check_equal([path for path, folder in paths if not folder and os.path.lexists(path)], [],
                  "no file of the packages exists before they are installed")

    try:
        status, out = dpkg("-i", *debs)
        h.check_equal(status, 0, "dpkg -i installs both packages (%s)" % out)
        if status == 0:
            ldconfig = subprocess.run(["ldconfig", "-p"], stdout=subprocess.PIPE,
                                      check=True).stdout.decode()
            h.check("libvkrapi.so.5 " in ldconfig,
                    "the ldconfig trigger registered libvkrapi.so.5")
            installed.check_binaries("packages", ["/usr/bin/credprime", "/usr/sbin/vkradm"])
            # The example options file works as shipped: a node registered in the default
            # folders, which the purge below removes again.
            h.check(os.path.isdir(STATE_DIR), "the stand-in's postinst made " + STATE_DIR)
            done = subprocess.run(["/usr/sbin/vkradm", "register", "OSTRELDA1", "--iterations",
                                   "1000"], input=b"example-pw-1\n", stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT, timeout=60,
                                  env={"PATH": os.environ["PATH"], "VKR_CONFIG": EXAMPLE})
            h.check_equal((done.returncode, done.stdout),
                          (0, b"Node OSTRELDA1 is registered with the server in "
                              b"/var/lib/vkr/server.\n"), "vkradm register with the example")
            installed.exercise("packages", "/usr/bin/credprime", "/usr/sbin/vkradm", {}, [],
                               "/usr/share/man", os.path.join(BUILD_DIR, "credprime"))
    finally:
        purge()

    h.check_equal([name for name in PACKAGES if package_installed(name)], [],
                  "dpkg --purge removed both packages")
    h.check_equal([path for path, folder in paths if os.path.lexists(path)
                   and not (folder and path in folders_before)], [],
                  "nothing of the packages is left after dpkg --purge")
    ldconfig = subprocess.run(["ldconfig", "-p"], stdout=subprocess.PIPE, check=True).stdout
    h.check(b"libvkrapi.so.5 " not in ldconfig, "ldconfig no longer lists libvkrapi.so.5")
    h.check(not os.path.lexists(STATE_DIR), "the purge removed %s with its records" % STATE_DIR)
finally:
    shutil.rmtree(work, ignore_errors=True)
h.done()
