"""The RPMs, installed as an operator of the Red Hat family would: cpack builds credprime
and vkrapi-standin from the build folder, with the dependencies rpmbuild computes;
`rpm --root` installs both into a throw-away root, whose files, modes and owners must be
the install layout's (the library in /usr/lib64, in the loader's cache by the ldconfig
scriptlet); vkradm register and a whole credprime session run from that root against a
site in a private folder; packages of a higher version upgrade both to one copy each. The
scriptlet makes /var/lib/vkr with mode 0755 and an upgrade keeps it, empty as it is;
`rpm -e` removes both packages and takes that folder back only when it is empty: with a
site in it (a node's record under /var/lib/vkr, the options file /etc/vkr/kpl.sys made
from the example) it keeps the site, says where it is and how to remove it by hand, and
the command it gives removes it.

The root is a folder of its own in a private mount namespace: its /usr and /etc are
overlays of the machine's (so that the scriptlets' /bin/sh and ldconfig and the programs'
C library are there, and nothing reaches the machine's folders), its /var a memory file
system with an empty rpm database. A Red Hat system's loader searches /usr/lib64, which
Debian's does not: the root's /etc/ld.so.conf.d names it, as Red Hat's loader has it built
in. That database knows none of the machine's packages, so the C library's and OpenSSL's
requirements are checked to be the only ones left open, and then waived (--nodeps). The
machine's own rpm database is never used. Needs root, and skips, saying why, without it,
without rpm and rpmbuild, or where the namespace cannot be made."""
import glob
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

import harness as h
import installed
import standin as s

BUILD_DIR = os.environ["BUILD_DIR"]
PACKAGES = ["credprime", "vkrapi-standin"]
LIBRARY = "libvkrapi.so.5()(64bit)"
# What a Red Hat system provides and the throw-away root's empty database does not know.
SYSTEM = re.compile(r"^(libc\.so\.6|libcrypto\.so\.3|libstdc\+\+\.so\.6|libgcc_s\.so\.1|libm\.so\.6"
                    r"|rtld\(GNU_HASH\)|/bin/sh)")
STATE_DIR = "/var/lib/vkr"
OPTIONS = "/etc/vkr/kpl.sys"
EXAMPLE = "/usr/share/doc/credprime/examples/kpl.sys"
THROWAWAY = "CREDPRIME_THROWAWAY_ROOT"  # set in the run inside the namespace: its folder


# Debian's rpm says this on every change it makes to a database; it is not the package's.
DEBIAN_NOTICE = re.compile(r"^rpm: (RPM should not be used directly|However assuming).*\n", re.M)


def run(*argv, input=b""):
    done = subprocess.run(list(argv), input=input, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, timeout=300)
    return done.returncode, DEBIAN_NOTICE.sub("", done.stdout.decode(errors="replace"))


def machine_rpm_database():
    """What the machine's own rpm database holds: each file's name and bytes (but for
    SQLite's shared-memory index, which any reader rewrites)."""
    path = subprocess.run(["rpm", "-E", "%_dbpath"], stdout=subprocess.PIPE,
                          check=True).stdout.decode().strip()
    if not os.path.isdir(path):
        return None
    files = []
    for name in sorted(os.listdir(path)):
        if not name.endswith("-shm"):
            with open(os.path.join(path, name), "rb") as f:
                files.append((name, hashlib.sha256(f.read()).hexdigest()))
    return files


def build_packages(out, version=None):
    """Builds the RPMs into out (of a higher version when given); returns their paths."""
    env = dict(os.environ)
    if "SOURCE_DATE_EPOCH" not in env:
        env["SOURCE_DATE_EPOCH"] = str(int(time.time()))
    extra = ["-D", "CPACK_PACKAGE_VERSION=" + version] if version else []
    done = subprocess.run(["cpack", "-G", "RPM", "--config",
                           os.path.join(BUILD_DIR, "CPackConfig.cmake"), "-B", out] + extra,
                          env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=300)
    rpms = {name: glob.glob(os.path.join(out, name + "-[0-9]*.rpm")) for name in PACKAGES}
    h.check_equal((done.returncode, sorted(len(paths) for paths in rpms.values())), (0, [1, 1]),
                  "cpack -G RPM builds the two packages (%s)" % done.stdout.decode())
    if done.returncode != 0 or not all(rpms.values()):
        h.done()
    return [rpms[name][0] for name in PACKAGES]


def query(rpm, form):
    """A query of a package file, through an empty database of the test's own (rpm -qp
    would otherwise open, and make, the machine's)."""
    database = os.path.join(os.environ[THROWAWAY], "query-database")
    os.makedirs(database, exist_ok=True)
    return subprocess.run(["rpm", "--dbpath", database, "-qp", "--qf", form, rpm],
                          stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, check=True).stdout.decode().splitlines()


def expected_layout(work):
    """The files of both packages as the install rules lay them out in the Red Hat layout
    (cmake --install of each component, with its package-only files), with the mode each
    must have: executables and Red Hat's executable shared library 0755, the rest 0644."""
    prefix = os.path.join(work, "layout")
    for component in ("credprime", "standin"):
        status, out = run("env", "CREDPRIME_PACKAGE_LAYOUT=redhat", "cmake", "--install",
                          BUILD_DIR, "--prefix", prefix + "/usr", "--component", component)
        if status != 0:
            h.stop("cmake --install --component %s: %s" % (component, out))
    layout = {}
    for folder, _, files in os.walk(prefix):
        for f in files:
            path = os.path.join(folder, f)
            name = "/" + os.path.relpath(path, prefix)
            if os.path.islink(path):
                layout[name] = "l"
            else:
                layout[name] = 0o755 if name.startswith(("/usr/bin/", "/usr/sbin/", "/usr/lib64/")) \
                    else 0o644
    return layout


def make_root(folder):
    """The throw-away root, in this private namespace; returns its path."""
    root, layers = os.path.join(folder, "root"), os.path.join(folder, "layers")
    os.mkdir(root)
    os.mkdir(layers)

    def mount(*args):
        status, out = run("mount", *args)
        if status != 0:
            h.skip("cannot make the throw-away root (mount %s: %s)" % (" ".join(args), out.strip()))

    mount("-t", "tmpfs", "-o", "mode=0755", "credprime-rpm-root", root)
    mount("-t", "tmpfs", "-o", "mode=0700", "credprime-rpm-layers", layers)
    for top in ("usr", "etc"):
        upper, work = os.path.join(layers, top), os.path.join(layers, top + "-work")
        os.mkdir(upper)
        os.mkdir(work)
        os.chmod(upper, 0o755)
        os.mkdir(os.path.join(root, top))
        mount("-t", "overlay", "-o", "lowerdir=/%s,upperdir=%s,workdir=%s" % (top, upper, work),
              "credprime-rpm-root", os.path.join(root, top))
    for top in ("var", "proc", "dev", "root"):
        os.mkdir(os.path.join(root, top), 0o755)
    mount("--rbind", "/proc", os.path.join(root, "proc"))
    mount("--rbind", "/dev", os.path.join(root, "dev"))
    # The site's private folder is made in the temporary folder: the same path in the root.
    temporary = tempfile.gettempdir()
    os.makedirs(root + temporary)
    mount("--bind", temporary, root + temporary)
    for link, target in (("bin", "usr/bin"), ("sbin", "usr/sbin"), ("lib", "usr/lib"),
                         ("lib64", "usr/lib64")):
        os.symlink(target, os.path.join(root, link))
    os.makedirs(os.path.join(root, "usr/lib64"), exist_ok=True)
    with open(os.path.join(root, "etc/ld.so.conf.d/credprime-test-lib64.conf"), "w") as f:
        f.write("/usr/lib64\n")
    # The machine's own options file, out of sight in the root: the root's site is the test's.
    shutil.rmtree(os.path.join(root, "etc/vkr"), ignore_errors=True)
    marker = os.path.join(root, "usr", "credprime-rpm-%d" % os.getpid())
    open(marker, "w").close()
    reached = os.path.lexists("/usr/credprime-rpm-%d" % os.getpid())
    os.unlink(marker)
    if reached:
        h.stop("a file made in the root's /usr reached the machine's /usr")
    return root


def cached(root):
    """Whether the root's loader cache lists the library."""
    done = subprocess.run(["chroot", root, "/sbin/ldconfig", "-p"], stdout=subprocess.PIPE)
    return b"libvkrapi.so.5 " in done.stdout


def installed_packages(root):
    done = subprocess.run(["rpm", "--root", root, "--dbpath", "/var/lib/rpm", "-qa", "--qf",
                           "%{NAME}-%{VERSION}\n"], stdout=subprocess.PIPE)
    return sorted(done.stdout.decode().split())


def unmet(root, *rpms):
    """The requirements rpm finds open when installing rpms into the root."""
    _, out = run("rpm", "--root", root, "--dbpath", "/var/lib/rpm", "-i", "--test", *rpms)
    return sorted({line.split(" is needed by ")[0].strip() for line in out.splitlines()
                   if " is needed by " in line})


def in_root():
    root = make_root(os.environ[THROWAWAY])
    rpm = ["rpm", "--root", root, "--dbpath", "/var/lib/rpm"]
    work = tempfile.mkdtemp(prefix="credprime-rpm-")
    try:
        rpms = build_packages(os.path.join(work, "this"))
        version = query(rpms[0], "%{VERSION}")[0]
        higher = build_packages(os.path.join(work, "higher"), version + ".1")

        # The dependencies are rpmbuild's: credprime requires the library's soname, which
        # the stand-in provides, and nothing by hand.
        requires = query(rpms[0], "[%{REQUIRENAME} %{REQUIREFLAGS:deptype}\n]")
        h.check(LIBRARY + " auto" in requires, "credprime requires %s (%r)" % (LIBRARY, requires))
        h.check_equal([r for r in requires if not r.endswith((" auto", " rpmlib"))], [],
                      "every requirement of credprime is computed by rpmbuild")
        provides = query(rpms[1], "[%{PROVIDENAME}\n]")
        h.check(LIBRARY in provides and "libvkrapi5" in provides,
                "vkrapi-standin provides %s and libvkrapi5 (%r)" % (LIBRARY, provides))

        status, out = run(*rpm, "--initdb")
        h.check_equal(status, 0, "rpm --initdb in the root (%s)" % out)
        alone = unmet(root, rpms[0])
        h.check(LIBRARY in alone, "credprime alone lacks the library (%r)" % alone)
        both = unmet(root, *rpms)
        h.check_equal([r for r in both if not SYSTEM.match(r)], [],
                      "with the stand-in, only the system's libraries are left open")

        layout = expected_layout(work)
        status, out = run(*rpm, "-i", "--nodeps", *rpms)
        h.check_equal((status, out), (0, ""), "rpm -i installs both packages")
        h.check_equal(installed_packages(root), sorted(p + "-" + version for p in PACKAGES),
                      "both packages are installed")
        listed = {}
        for line in subprocess.run(rpm + ["-qa", "--qf", "[%{FILEMODES:octal} %{FILEUSERNAME} "
                                          "%{FILEGROUPNAME} %{FILENAMES}\n]"],
                                   stdout=subprocess.PIPE, check=True).stdout.decode().splitlines():
            mode, user, group, path = line.split(" ", 3)
            if not path.startswith("/usr/lib/.build-id") and not int(mode, 8) & 0o40000:
                listed[path] = (int(mode, 8), user, group)
        h.check_equal(sorted(listed), sorted(layout), "the packages hold the install layout's files")
        for path, want in sorted(layout.items()):
            on_disk = os.lstat(root + path) if os.path.lexists(root + path) else None
            if want == "l":
                h.check(on_disk is not None and os.path.islink(root + path), path + " is a link")
                continue
            h.check_equal((listed.get(path, (0,))[1:], on_disk and (on_disk.st_mode & 0o7777,
                                                                    on_disk.st_uid, on_disk.st_gid)),
                          (("root", "root"), (want, 0, 0)), path + ": its mode and owner")
        h.check(cached(root), "the ldconfig scriptlet put libvkrapi.so.5 in the loader's cache")
        folder = os.stat(root + STATE_DIR) if os.path.isdir(root + STATE_DIR) else None
        h.check_equal(folder and (folder.st_mode & 0o7777, folder.st_uid, folder.st_gid),
                      (0o755, 0, 0), "the stand-in's scriptlet made %s, mode 0755, root's"
                      % STATE_DIR)
        installed.check_binaries("rpm", [root + "/usr/bin/credprime", root + "/usr/sbin/vkradm"])

        status, out = run(*rpm, "-U", "--nodeps", *higher)
        h.check_equal((status, out), (0, ""), "rpm -U upgrades both packages")
        h.check_equal(installed_packages(root), sorted(p + "-" + version + ".1" for p in PACKAGES),
                      "one copy of each package is installed, of the higher version")
        h.check(cached(root), "after the upgrade libvkrapi.so.5 is still in the loader's cache")
        h.check(os.path.isdir(root + STATE_DIR), "the upgrade keeps %s, empty" % STATE_DIR)

        # The operator's site, as the README sets it up: the example as the options file,
        # a node in the default folders.
        run("install", "-D", "-m", "0644", root + EXAMPLE, root + OPTIONS)
        status, out = run("chroot", root, "/usr/bin/env", "-i", "/usr/sbin/vkradm",
                          *s.register_args(), input=b"example-pw-1\n")
        h.check_equal((status, out), (0, "Node OSTRELDA1 is registered with the server in "
                                         "/var/lib/vkr/server.\n"), "vkradm register with the example")
        installed.exercise("rpm", "/usr/bin/credprime", "/usr/sbin/vkradm", {},
                           ["-M", root + "/usr/share/man"], root + "/usr/share/man",
                           os.path.join(BUILD_DIR, "credprime"), runner=["chroot", root])

        status, out = run(*rpm, "-e", *PACKAGES)
        told = re.fullmatch(r"vkrapi-standin: the site's data is kept:\n  /var/lib/vkr: .*\n"
                            r"  /etc/vkr/kpl.sys: .*\n(?:  .*\n)*To remove it by hand: (.*)\n", out)
        h.check_equal((status, told is not None), (0, True),
                      "rpm -e removes both packages, and says where the site is kept and how "
                      "to remove it (%s)" % out)
        h.check_equal(installed_packages(root), [], "no package is left installed")
        h.check_equal([p for p in layout if os.path.lexists(root + p)], [],
                      "nothing of the packages' files is left")
        h.check(not cached(root), "the loader's cache no longer lists libvkrapi.so.5")
        left = sorted(os.path.relpath(os.path.join(d, f), root + STATE_DIR)
                      for d, _, files in os.walk(root + STATE_DIR) for f in files)
        h.check_equal((left, os.path.isfile(root + OPTIONS)),
                      (["server/OSTRELDA1.lock", "server/OSTRELDA1.rec"], True),
                      "the site's data in %s and %s is left as it was" % (STATE_DIR, OPTIONS))
        if told:
            h.check_equal(told.group(1), "rm -r %s %s" % (STATE_DIR, OPTIONS),
                          "the removal command")
            run("chroot", root, "/bin/sh", "-c", told.group(1))
            h.check_equal([p for p in (STATE_DIR, OPTIONS) if os.path.lexists(root + p)], [],
                          "the command rpm -e gave removes the site")

        # Without a site, rpm -e takes back the folder its scriptlet made, and says nothing.
        status, out = run(*rpm, "-i", "--nodeps", *higher)
        h.check_equal((status, out, os.path.isdir(root + STATE_DIR)), (0, "", True),
                      "rpm -i installs both packages again, and makes " + STATE_DIR)
        status, out = run(*rpm, "-e", *PACKAGES)
        h.check_equal((status, out, os.path.lexists(root + STATE_DIR)), (0, "", False),
                      "rpm -e of a machine without a site removes the empty " + STATE_DIR)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    h.done()


if os.geteuid() != 0:
    h.skip("installing into a throw-away root with rpm --root needs root (mounts, chroot)")
for tool in ("rpm", "rpmbuild", "cpack", "unshare", "mount", "chroot"):
    if shutil.which(tool) is None:
        h.skip("%s is not installed (scripts/setup installs rpm)" % tool)
if THROWAWAY in os.environ:
    in_root()
before = machine_rpm_database()
folder = tempfile.mkdtemp(prefix="credprime-rpm-throwaway-")
try:
    done = subprocess.run(["unshare", "--mount", "--propagation", "private", "--",
                           sys.executable] + sys.argv, env=dict(os.environ, **{THROWAWAY: folder}))
finally:
    shutil.rmtree(folder, ignore_errors=True)
if done.returncode == h.SKIPPED:
    sys.exit(h.SKIPPED)
same = machine_rpm_database() == before
print("%s: the machine's rpm database is as it was" % ("ok" if same else "FAIL"))
sys.exit(done.returncode if same else 1)
