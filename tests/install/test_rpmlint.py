"""rpmlint on the RPMs as they are published: cpack builds them, a throw-away key signs
them (rpmsign, as a publisher signs with its own key: an unsigned package is an error to
rpmlint), and rpmlint, with the project's settings (packaging/rpm/rpmlint.toml), must
report no error and no warning but those that packaging/rpm/rpmlint-warnings lists with
their reasons, and every one of those must still be reported. The key, its agent and the
rpm database that knows it are the test's own, in a temporary folder (HOME and GNUPGHOME);
the agent is stopped at the end."""
import glob
import os
import re
import shutil
import subprocess
import tempfile
import time

import harness as h

BUILD_DIR = os.environ["BUILD_DIR"]
PACKAGING = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "packaging",
                         "rpm")
# A line of rpmlint's report: package.arch: E|W: tag [details]
FINDING = re.compile(r"^([^\s:]+)\.[^.\s:]+: ([EW]): (\S+)")

for tool in ("rpmlint", "rpmbuild", "rpmsign", "gpg", "gpgconf", "cpack"):
    if shutil.which(tool) is None:
        h.skip("%s is not installed (scripts/setup installs rpm, rpmlint and gnupg)" % tool)

listed = set()
with open(os.path.join(PACKAGING, "rpmlint-warnings")) as f:
    for line in f:
        if line.strip() and not line.startswith("#"):
            package, tag = line.split(":", 1)[0].split()
            listed.add((package, "W", tag))

work = tempfile.mkdtemp(prefix="credprime-rpmlint-")
env = dict(os.environ, HOME=work, GNUPGHOME=os.path.join(work, "gnupg"), LC_ALL="C")
os.mkdir(env["GNUPGHOME"], 0o700)


database = subprocess.run(["rpm", "-E", "%_dbpath"], env=env, stdout=subprocess.PIPE,
                          check=True).stdout.decode().strip()
if not database.startswith(work + "/"):
    shutil.rmtree(work, ignore_errors=True)
    h.skip("rpm's database is %s here, not under HOME: rpmlint would check the "
           "signatures against the machine's" % database)


def run(*argv):
    done = subprocess.run(list(argv), env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, timeout=300)
    return done.returncode, done.stdout.decode(errors="replace")


try:
    env.setdefault("SOURCE_DATE_EPOCH", str(int(time.time())))
    status, out = run("cpack", "-G", "RPM", "--config", os.path.join(BUILD_DIR, "CPackConfig.cmake"),
                      "-B", os.path.join(work, "rpms"))
    rpms = sorted(glob.glob(os.path.join(work, "rpms", "*.rpm")))
    if not h.check_equal((status, len(rpms)), (0, 2), "cpack -G RPM builds two packages (%s)" % out):
        h.done()

    status, out = run("gpg", "--batch", "--passphrase", "", "--quick-gen-key",
                      "credprime test packager <packager@example.org>", "rsa2048", "sign", "1d")
    h.check_equal(status, 0, "gpg makes a throw-away signing key (%s)" % out)
    status, out = run("rpmsign", "--define", "__gpg " + shutil.which("gpg"),
                      "--define", "_gpg_name packager@example.org",
                      "--define", "_gpg_sign_cmd_extra_args --batch --pinentry-mode loopback "
                                  "--passphrase ''", "--addsign", *rpms)
    h.check_equal(status, 0, "rpmsign signs both packages (%s)" % out)
    key = os.path.join(work, "key.asc")
    status, out = run("sh", "-c", 'gpg --armor --export > "$1" && rpm --import "$1"', "-", key)
    h.check_equal(status, 0, "the test's own rpm database knows the key (%s)" % out)

    status, out = run("rpmlint", "-c", os.path.join(PACKAGING, "rpmlint.toml"), *rpms)
    found = {m.groups() for m in map(FINDING.match, out.splitlines()) if m}
    h.check_equal(sorted(f for f in found if f[1] == "E"), [], "rpmlint reports no error\n" + out)
    h.check_equal(sorted(found - listed), [],
                  "every warning rpmlint reports is listed in rpmlint-warnings\n" + out)
    h.check_equal(sorted(listed - found), [],
                  "every warning that rpmlint-warnings lists is still reported\n" + out)
    h.check(" 0 errors, " in out, "rpmlint's summary counts no error\n" + out)
finally:
    subprocess.run(["gpgconf", "--kill", "all"], env=env, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    shutil.rmtree(work, ignore_errors=True)
h.done()
