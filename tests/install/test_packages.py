"""The Debian packages, installed as an operator would: cpack builds the two packages from
the build folder, lintian reports no error for them, dpkg -i installs them, and the
installed program, vkradm, library (found through ldconfig, with no variable set), pages
and example options file work as a whole. The operator's site (/etc/vkr/kpl.sys made from
the example, a node's record and its stored password under /var/lib/vkr) outlives an
upgrade to packages of a higher version, which says nothing of it, and dpkg -r and, installed
again, dpkg --purge, each of which says once where it is kept and how to remove it by hand;
the command it gives removes it. Nothing of the packages themselves is left.

dpkg never touches this machine's own packages: the script runs itself again in a private
mount namespace (unshare) in which /etc, /usr and /var are overlays whose changes go to a
memory file system that ends with the namespace, so that two runs at once, and the packages
an operator has installed, are all safe. Before installing anything it checks that the
overlays are in place (a file made in the overlaid /var is not in the machine's) and that
the packages install nothing outside them; any failed precondition stops the test. Needs
root, and skips, saying why, without it or where the namespace cannot be made. Where the
packages are installed on the machine, or the machine has a site of its own, the run first
purges them and puts the site out of sight in the throw-away root, never outside it.
Afterwards it checks from outside that the machine's packages and site are as they were."""
import glob
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

import common as c
import harness as h
import installed
import standin as s

BUILD_DIR = os.environ["BUILD_DIR"]
PACKAGES = ["credprime", "libvkrapi5-standin"]


def package_installed(name):
    done = subprocess.run(["dpkg-query", "-W", "-f=${Status}", name], stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL)
    return done.returncode == 0 and b"installed" in done.stdout.split()[-1:]


def dpkg(*args):
    """Runs dpkg, waiting while another process holds its lock; returns (status, output)."""
    deadline = time.monotonic() + 300
    while True:
        done = subprocess.run(["dpkg"] + list(args), stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=h.HANG_LIMIT)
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


OVERLAID = ("/etc", "/usr", "/var")  # where dpkg, the packages and their scripts write
STATE_DIR = "/var/lib/vkr"  # the stand-in's folder, made by its postinst
OPTIONS = "/etc/vkr/kpl.sys"  # the operator's options file, made from the example
SITE = (STATE_DIR, os.path.dirname(OPTIONS))
EXAMPLE = "/usr/share/doc/credprime/examples/kpl.sys"
THROWAWAY = "CREDPRIME_THROWAWAY_ROOT"  # set in the run inside the namespace: its folder


def machine_packages():
    """Every package this machine's dpkg knows, with its state and version."""
    return subprocess.run(["dpkg-query", "-W", "-f=${Package} ${Status} ${Version}\n"],
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout


def site_state():
    """Every path of the site's folders, with its type, mode, owner and bytes."""
    state = []
    for top in SITE:
        for folder, folders, files in os.walk(top):
            for name in [""] + sorted(folders) + sorted(files):
                path = os.path.join(folder, name) if name else folder
                info = os.lstat(path)
                data = b""
                if os.path.isfile(path) and not os.path.islink(path):
                    with open(path, "rb") as f:
                        data = hashlib.sha256(f.read()).digest()
                state.append((path, info.st_mode, info.st_uid, info.st_gid, data))
    return state


def run_in_throwaway_root():
    """Runs this script again in a private mount namespace; returns its exit status after
    checking that the machine's packages and site are as they were."""
    if shutil.which("unshare") is None or shutil.which("mount") is None:
        h.skip("unshare and mount (util-linux) are needed to install into a throw-away root")
    before = machine_packages()
    state_before = site_state()
    folder = tempfile.mkdtemp(prefix="credprime-throwaway-")
    try:
        done = subprocess.run(["unshare", "--mount", "--propagation", "private", "--",
                               sys.executable] + sys.argv,
                              env=dict(os.environ, **{THROWAWAY: folder}))
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    if done.returncode == h.SKIPPED:
        return h.SKIPPED
    same = machine_packages() == before and site_state() == state_before
    print("%s: the machine's packages and its %s are as they were"
          % ("ok" if same else "FAIL", " and ".join(SITE)))
    return done.returncode if same else 1


def make_throwaway_root(folder):
    """Puts an overlay on each of OVERLAID, its changes held in a memory file system, and
    checks that a change made there does not reach the machine's folder."""
    layers, machine = os.path.join(folder, "layers"), os.path.join(folder, "machine")
    os.mkdir(layers)
    os.mkdir(machine)

    def mount(*args):
        done = subprocess.run(["mount"] + list(args), stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT)
        if done.returncode != 0:
            h.skip("cannot make the throw-away root (mount %s: %s)"
                 % (" ".join(args), done.stdout.decode().strip()))

    # The machine's own root, seen read-only beside the overlays, for the check below.
    mount("--bind", "/", machine)
    mount("-o", "remount,bind,ro", machine)
    mount("-t", "tmpfs", "-o", "mode=0700", "credprime-throwaway", layers)
    for top in OVERLAID:
        upper, work = os.path.join(layers, top[1:]), os.path.join(layers, top[1:] + "-work")
        os.mkdir(upper)
        os.mkdir(work)
        # The overlay's top folder takes the upper folder's owner and mode: the machine's.
        lower = os.stat(top)
        os.chown(upper, lower.st_uid, lower.st_gid)
        os.chmod(upper, lower.st_mode & 0o7777)
        mount("-t", "overlay", "-o", "lowerdir=%s,upperdir=%s,workdir=%s" % (top, upper, work),
              "credprime-throwaway", top)
    for top in OVERLAID:
        marker = os.path.join(top, "credprime-throwaway-%d" % os.getpid())
        open(marker, "w").close()
        reached = os.path.lexists(machine + marker)
        os.unlink(marker)
        if reached:
            h.stop("a file made in the overlay of %s reached the machine's %s" % (top, top))
    print("dpkg runs in a throw-away root: overlays on %s" % ", ".join(OVERLAID))


if os.geteuid() != 0:
    h.skip("installing the Debian packages needs root (dpkg -i); run as root to test them")
if THROWAWAY not in os.environ:
    sys.exit(run_in_throwaway_root())
make_throwaway_root(os.environ[THROWAWAY])
# A fresh install is tried on every machine: the machine's own copy and site go first, in
# the throw-away root only.
present = [name for name in PACKAGES if package_installed(name)]
if present:
    listed = subprocess.run(["dpkg", "-L"] + present, stdout=subprocess.PIPE,
                            check=True).stdout.decode().split("\n")
    outside = [path for path in listed if path.startswith("/") and path != "/" and
               not any(path == top or path.startswith(top + "/") for top in OVERLAID)]
    if outside:
        h.stop("the machine's %s hold %s, outside the throw-away root" % (present, outside))
    status, out = dpkg("--purge", *present)
    if status != 0:
        h.stop("dpkg --purge of the machine's %s in the throw-away root: %s" % (present, out))
    print("purged the machine's %s in the throw-away root" % " ".join(present))
for top in SITE:
    if os.path.lexists(top):
        shutil.rmtree(top)
        print("put the machine's %s out of sight in the throw-away root" % top)


def purge():
    if any(package_installed(name) for name in PACKAGES):
        status, out = dpkg("--purge", *PACKAGES)
        h.check_equal(status, 0, "dpkg --purge (%s)" % out)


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
                          env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=h.HANG_LIMIT)
    debs = sorted(glob.glob(os.path.join(work, "*.deb")))
    h.check_equal((done.returncode, [os.path.basename(d).split("_")[0] for d in debs]),
                  (0, PACKAGES), "cpack -G DEB builds the two packages (%s)" % done.stdout.decode())
    if len(debs) != 2:
        h.done()
    # The same packages of a higher version, for the upgrade.
    version = subprocess.run(["dpkg-deb", "-f", debs[0], "Version"], stdout=subprocess.PIPE,
                             check=True).stdout.decode().strip()
    higher_dir = os.path.join(work, "higher")
    done = subprocess.run(["cpack", "-G", "DEB", "--config",
                           os.path.join(BUILD_DIR, "CPackConfig.cmake"), "-B", higher_dir,
                           "-D", "CPACK_PACKAGE_VERSION=%s.1" % version],
                          env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=h.HANG_LIMIT)
    higher = sorted(glob.glob(os.path.join(higher_dir, "*.deb")))
    h.check_equal((done.returncode, len(higher)), (0, 2),
                  "cpack -G DEB builds the two packages of version %s.1 (%s)"
                  % (version, done.stdout.decode()))

    if shutil.which("lintian"):
        # lintian leaves temporary files behind in TMPDIR: they go with the work folder.
        done = subprocess.run(["lintian", "--no-tag-display-limit"] + debs,
                              env=dict(os.environ, TMPDIR=work),
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=h.HANG_LIMIT)
        errors = [line for line in done.stdout.decode().splitlines() if line.startswith("E:")]
        h.check_equal(errors, [], "lintian reports no error")

    paths = [p for deb in debs for p in contents(deb)]
    outside = [path for path, _ in paths
               if not any(path == top or path.startswith(top + "/") for top in OVERLAID)]
    if outside:
        h.stop("the packages would install %s, outside the throw-away root" % outside)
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
            h.check_equal(os.stat(STATE_DIR).st_mode & 0o7777 if os.path.isdir(STATE_DIR)
                          else None, 0o755, "the stand-in's postinst made %s, mode 0755"
                          % STATE_DIR)
            # The operator's site, set up as the README does: the example as the options
            # file, a node registered in the default folders, and its password stored by a
            # session with no new password.
            subprocess.run(["install", "-D", "-m", "0644", EXAMPLE, OPTIONS], check=True)
            plain = {"PATH": os.environ["PATH"]}
            done = subprocess.run(["/usr/sbin/vkradm"] + s.register_args(),
                                  input=b"example-pw-1\n", stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT, timeout=h.HANG_LIMIT, env=plain)
            h.check_equal((done.returncode, done.stdout),
                          (0, b"Node OSTRELDA1 is registered with the server in "
                              b"/var/lib/vkr/server.\n"), "vkradm register with the example")
            run = h.run(["/usr/bin/credprime"], keys=b"example-pw-1\r\r", env={},
                        timeout=h.HANG_LIMIT)
            h.check_equal((run.status, run.stdout[-len(c.ACCEPTED):]), (0, c.ACCEPTED),
                          "credprime stores the password with the example options", run)
            installed.exercise("packages", "/usr/bin/credprime", "/usr/sbin/vkradm", {}, [],
                               "/usr/share/man", os.path.join(BUILD_DIR, "credprime"))
            site = site_state()
            h.check({p for p, *_ in site} >= {OPTIONS, STATE_DIR + "/server/OSTRELDA1.rec",
                                             STATE_DIR + "/password/OSTRELDA1.pwd"},
                    "the site has its options, the node's record and its stored password")
            # An upgrade keeps the site and says nothing of it; a removal, then (installed
            # again over the kept site) a purge, each keep it as it was and say once where
            # it is and how to remove it.
            removal = None
            for step, args, tells in (("upgrade", ["-i"] + higher, False),
                                      ("-r", ["-r"] + PACKAGES, True),
                                      ("-i", ["-i"] + higher, None),
                                      ("--purge", ["--purge"] + PACKAGES, True)):
                status, out = dpkg(*args)
                told = re.search(r"^libvkrapi5-standin: the site's data is kept:\n"
                                 r"  /var/lib/vkr: .*\n  /etc/vkr/kpl.sys: .*\n(?:  .*\n)*"
                                 r"To remove it by hand: (.*)$", out, re.M)
                if tells is None:
                    h.check_equal(status, 0, "dpkg -i installs both again (%s)" % out)
                    continue
                h.check_equal((status, told is not None, out.count("the site's data is kept")),
                              (0, tells, int(tells)), "dpkg %s says %s where the site is kept "
                              "(%s)" % (step, "once" if tells else "nothing of", out))
                h.check(site_state() == site, "dpkg %s keeps the site as it was" % step)
                if step == "upgrade":
                    versions = subprocess.run(["dpkg-query", "-W", "-f=${Version} "] + PACKAGES,
                                              stdout=subprocess.PIPE).stdout.decode().split()
                    h.check_equal(versions, [version + ".1"] * 2,
                                  "dpkg -i of version %s.1 upgrades both" % version)
                removal = told and told.group(1)
    finally:
        purge()

    h.check_equal([name for name in PACKAGES if package_installed(name)], [],
                  "dpkg --purge removed both packages")
    h.check_equal([path for path, folder in paths if os.path.lexists(path)
                   and not (folder and path in folders_before)], [],
                  "nothing of the packages is left after dpkg --purge")
    ldconfig = subprocess.run(["ldconfig", "-p"], stdout=subprocess.PIPE, check=True).stdout
    h.check(b"libvkrapi.so.5 " not in ldconfig, "ldconfig no longer lists libvkrapi.so.5")
    # The command the packages gave removes the site.
    if removal:
        h.check_equal(removal, "rm -r %s %s" % (STATE_DIR, OPTIONS), "the removal command")
        subprocess.run(["sh", "-c", removal], check=True)
        h.check_equal([p for p in (STATE_DIR, OPTIONS) if os.path.lexists(p)], [],
                      "the command the packages gave removes the site")
finally:
    shutil.rmtree(work, ignore_errors=True)
h.done()
