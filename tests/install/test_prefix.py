"""cmake --install --strip into a temporary prefix installs the program, vkradm, the stand-in
library, the manual pages and the example, and nothing unrecorded; the installed binaries
have no RUNPATH and no debug information, and work together as a whole (the library found
through LD_LIBRARY_PATH, as for any prefix outside the system's library folders). With a
file to install not built (as after a build of the programs alone), it copies nothing and
says what to do."""
import os
import shutil
import subprocess
import tempfile

import harness as h
import installed

BUILD_DIR = os.environ["BUILD_DIR"]

prefix = tempfile.mkdtemp(prefix="credprime-prefix-")
try:
    # The last manual page, out of the way for one install (held by the install lock).
    page = os.path.join(BUILD_DIR, "man", "kpl.sys.5.gz")
    os.rename(page, page + ".away")
    try:
        done = subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", prefix],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=h.HANG_LIMIT)
    finally:
        os.rename(page + ".away", page)
    said = b" ".join(done.stdout.split())  # CMake wraps its message
    h.check(done.returncode != 0 and os.listdir(prefix) == [] and
            b"Nothing installed: %s is not built. Build everything first: cmake --build"
            % page.encode() in said,
            "a file not built: nothing installed (%s)" % done.stdout.decode())

    done = subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", prefix, "--strip"],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=h.HANG_LIMIT)
    h.check_equal(done.returncode, 0, "cmake --install (%s)" % done.stdout.decode())

    found = set()
    for dirpath, _, names in os.walk(prefix):
        found.update(os.path.relpath(os.path.join(dirpath, name), prefix) for name in names)
    libdir = next((os.path.dirname(p) for p in found if p.endswith("libvkrapi.so.5")), "lib")
    expected = {"bin/credprime", "sbin/vkradm", libdir + "/libvkrapi.so.5",
                libdir + "/libvkrapi.so.5.3.2", "share/man/man1/credprime.1.gz",
                "share/man/man8/vkradm.8.gz", "share/man/man5/kpl.sys.5.gz",
                "share/doc/credprime/examples/kpl.sys"}
    h.check_equal(sorted(found), sorted(expected), "the installed files")
    with open(os.path.join(BUILD_DIR, "install_manifest.txt")) as f:
        manifest = {os.path.relpath(line, prefix) for line in f.read().splitlines()}
    h.check_equal(sorted(manifest), sorted(found), "install_manifest.txt names every file")
    with open(os.path.join(prefix, "share/doc/credprime/examples/kpl.sys")) as f:
        example = f.read()
    h.check("PasswordAccess generate" in example and "/var/lib/vkr/server" in example
            and "@" not in example, "the example names the default folders: %r" % example)

    # One component per Debian package, each with the package's copyright and changelog.
    for component, package, files in (
            ("credprime", "credprime", {"bin/credprime", "share/man/man1/credprime.1.gz"}),
            ("standin", "libvkrapi5-standin", expected - {"bin/credprime",
                                                          "share/man/man1/credprime.1.gz"})):
        part = os.path.join(prefix, "component-" + component)
        done = subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", part,
                               "--component", component], stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=h.HANG_LIMIT)
        found_part = set()
        for dirpath, _, names in os.walk(part):
            found_part.update(os.path.relpath(os.path.join(dirpath, name), part)
                              for name in names)
        shutil.rmtree(part)
        h.check_equal((done.returncode, sorted(found_part)),
                      (0, sorted(files | {"share/doc/%s/copyright" % package,
                                          "share/doc/%s/changelog.gz" % package})),
                      "the %s component" % component)

    credprime = os.path.join(prefix, "bin/credprime")
    vkradm = os.path.join(prefix, "sbin/vkradm")
    installed.check_binaries("prefix", [credprime, vkradm,
                                        os.path.join(prefix, libdir, "libvkrapi.so.5")])
    installed.exercise("prefix", credprime, vkradm,
                       {"LD_LIBRARY_PATH": os.path.join(prefix, libdir)},
                       ["-M", os.path.join(prefix, "share/man")],
                       os.path.join(prefix, "share/man"), os.path.join(BUILD_DIR, "credprime"))
finally:
    shutil.rmtree(prefix, ignore_errors=True)
h.done()
