"""The credprime package depends on the library once, through the virtual package
libvkrapi5, whether or not a package of the building machine has libvkrapi.so.5 installed
(the stand-in's own, or a site's client, whose shlibs would name the library's package
again). The packages are only built here, never installed: the machine whose stand-in is
installed is a dpkg database of the test's own (DPKG_ADMINDIR), in which
libvkrapi5-standin owns a copy of the library on LD_LIBRARY_PATH."""
import os
import shutil
import subprocess
import tempfile

import harness as h

BUILD_DIR = os.environ["BUILD_DIR"]


def fake_machine(top):
    """A dpkg database with libvkrapi5-standin installed, and the folder of its library."""
    admin = os.path.join(top, "dpkg")
    lib = os.path.join(top, "lib")
    for folder in (admin, os.path.join(admin, "info"), os.path.join(admin, "updates"), lib):
        os.makedirs(folder)
    shutil.copy(os.path.join(BUILD_DIR, "libvkrapi.so.5"), lib)
    with open(os.path.join(admin, "status"), "w") as f:
        f.write("Package: libvkrapi5-standin\nStatus: install ok installed\n"
                "Priority: optional\nSection: libs\nMaintainer: x <x@example.org>\n"
                "Architecture: amd64\nVersion: 1.0\nProvides: libvkrapi5\n"
                "Description: the stand-in\n the stand-in\n\n")
    open(os.path.join(admin, "available"), "w").close()
    with open(os.path.join(admin, "info", "libvkrapi5-standin.list"), "w") as f:
        f.write(os.path.join(lib, "libvkrapi.so.5") + "\n")
    with open(os.path.join(admin, "info", "libvkrapi5-standin.shlibs"), "w") as f:
        f.write("libvkrapi 5 libvkrapi5\n")
    return {"DPKG_ADMINDIR": admin, "LD_LIBRARY_PATH": lib}


def credprime_package(out, env):
    """Builds the packages into out; returns credprime's Depends and its file list."""
    done = subprocess.run(["cpack", "-G", "DEB", "--config",
                           os.path.join(BUILD_DIR, "CPackConfig.cmake"), "-B", out],
                          env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=h.HANG_LIMIT)
    h.check_equal(done.returncode, 0, "cpack builds the packages: %s" % done.stdout.decode())
    deb = [name for name in os.listdir(out) if name.startswith("credprime_")]
    if done.returncode != 0 or len(deb) != 1:
        return None, []
    deb = os.path.join(out, deb[0])
    depends = subprocess.run(["dpkg-deb", "-f", deb, "Depends"], stdout=subprocess.PIPE,
                             check=True).stdout.decode().strip()
    files = subprocess.run(["dpkg-deb", "-c", deb], stdout=subprocess.PIPE,
                           check=True).stdout.decode().splitlines()
    return depends, files


for tool in ("cpack", "dpkg-deb", "dpkg-shlibdeps"):
    if shutil.which(tool) is None:
        h.skip("not installed: " + tool)

top = tempfile.mkdtemp(prefix="credprime-depends-")
try:
    env = dict(os.environ, SOURCE_DATE_EPOCH="1800000000")
    for env_name in ("DPKG_ADMINDIR", "LD_LIBRARY_PATH"):
        env.pop(env_name, None)
    for label, machine in (("a machine without the library", {}),
                           ("a machine with the stand-in installed", fake_machine(top))):
        out = os.path.join(top, "packages-%d" % len(machine))
        depends, files = credprime_package(out, dict(env, **machine))
        if depends is None:
            continue
        names = [part.split("(")[0].strip() for part in depends.split(",")]
        h.check_equal(names.count("libvkrapi5"), 1,
                      "%s: credprime depends on libvkrapi5 once: %r" % (label, depends))
        h.check(not any(" ./debian" in line for line in files),
                "%s: the package carries no debian/ folder: %r" % (label, files))
finally:
    shutil.rmtree(top, ignore_errors=True)
h.done()
