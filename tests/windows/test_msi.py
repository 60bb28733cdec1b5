"""The MSI as a Windows administrator deploys it: built from the folder that the install
rules lay out (as the target msi builds it), its summary and Property table name the
product, the maker, the version and the fixed upgrade code; in a fresh Wine prefix
`msiexec /i ... /qn` installs an MSI of a lower version into C:\\Program Files\\credprime
and this one over it, leaving one installed copy with this version's files. The site's
options file C:\\ProgramData\\vkr\\kpl.sys is made from the example by the first install,
and an operator's edit of it outlives the upgrade, a repair (which puts back a file of the
program's folder) and the removal. README.txt's console transcript, from the installed
folder, runs as written; an MSI of the lower version then refuses to go over it, with the
status README.txt gives; `msiexec /x ... /qn` removes the program and leaves the site's
options, record and stored password; and README.txt's command removes them.

Environment: BUILD_DIR (the Windows build), MSI_SETTINGS, MSI_SCRIPT, VERSION,
BUILD_NUMBER, COMPANY, and Wine's."""
import os
import re
import shutil
import subprocess
import tempfile

import fresh_prefix
import harness as h

BUILD_DIR = os.environ["BUILD_DIR"]
VERSION = os.environ["VERSION"]
EPOCH = 1700000000  # 2023-11-14 22:13:20 UTC
# The product's upgrade code for good: an MSI with another one would install beside, not
# over, the copies that sites have.
UPGRADE_CODE = "{BB51EA96-A852-4F18-A0FD-CC7CC60F068E}"
LOWER = ("1.0.R0", "1.0.0.1")  # an older version, and its four numbers
UNINSTALL = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"
INSTALLED = "C:\\Program Files\\credprime"
SITE = "C:\\ProgramData\\vkr"
OPTIONS = SITE + "\\kpl.sys"


def four_numbers(version, build):
    """The version's four numbers, as Windows shows them: 1.0.R1 and B001 give 1.0.1.1."""
    major, minor, code = re.match(r"^(\d+)\.(\d+)\.\D*(\d*)\D*$", version).groups()
    digits = re.sub(r"\D", "", build)
    return "%d.%d.%d.%d" % (int(major), int(minor), int(code or 0), int(digits or 0))


def build_msi(work, name, version=None):
    """Lays out the files with cmake --install --strip and builds the MSI from them."""
    files = os.path.join(work, name + "-files")
    env = dict(os.environ, SOURCE_DATE_EPOCH=str(EPOCH))
    done = subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", files, "--strip"],
                          env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=h.HANG_LIMIT)
    h.check_equal(done.returncode, 0, "cmake --install (%s)" % done.stdout.decode(errors="replace"))
    output = os.path.join(work, name + ".msi")
    chosen = ["-DVERSION=%s" % version[0], "-DPRODUCT_VERSION=%s" % version[1]] if version else []
    done = subprocess.run(["cmake", "-DSETTINGS=" + os.environ["MSI_SETTINGS"],
                           "-DSTAGING=" + files, "-DOUTPUT=" + output] + chosen +
                          ["-P", os.environ["MSI_SCRIPT"]], env=env, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, timeout=h.HANG_LIMIT)
    if not h.check(done.returncode == 0 and os.path.exists(output),
                   "wixl builds %s (%s)" % (name, done.stdout.decode(errors="replace"))):
        h.done()
    return output, files


def msi_table(msi, table):
    """The rows of an MSI's table, read by msiinfo (after the header's three lines)."""
    out = subprocess.run(["msiinfo", "export", msi, table], stdout=subprocess.PIPE,
                         check=True).stdout.decode()
    return dict(line.split("\t", 1) for line in out.split("\r\n")[3:] if "\t" in line)


def wine(*args):
    """Runs a Wine program; returns its status and output. The output goes through a file:
    a process that Wine starts beside it (its services) would hold a pipe open."""
    with tempfile.TemporaryFile() as out:
        done = subprocess.run(["wine"] + list(args), stdin=subprocess.DEVNULL, stdout=out,
                              stderr=subprocess.DEVNULL, timeout=240)
        out.seek(0)
        return done.returncode, out.read().decode(errors="replace")


def msiexec(*args):
    return wine("msiexec", *args)[0]


def products():
    """The installed products named credprime: {product code: DisplayVersion}."""
    out = wine("reg", "query", UNINSTALL, "/s")[1]
    found = {}
    for block in re.split(r"\r?\n(?=HKEY_)", out):
        values = dict(re.findall(r"^[ \t]+(\w+)[ \t]+REG_\w+[ \t]*([^\r\n]*?)[ \t]*\r?$",
                                 block, re.M))
        if values.get("DisplayName") == "credprime":
            found[block.splitlines()[0].split("\\")[-1].strip()] = values.get("DisplayVersion")
    return found


def read(path):
    """The bytes of a file, or None where there is none."""
    if not os.path.isfile(path):
        return None
    with open(path, "rb") as f:
        return f.read()


def installed_files(prefix):
    folder = prefix.unix(INSTALLED)
    return {f: read(os.path.join(folder, f)) for f in sorted(os.listdir(folder))} \
        if os.path.isdir(folder) else {}


fresh_prefix.skip_without_wine("the MSI")
for tool in ("msiinfo",):
    if shutil.which(tool) is None:
        h.skip("%s (msitools) is not installed" % tool)
if not os.path.exists(os.environ.get("MSI_SETTINGS", "")):
    h.skip("the build found no wixl and msibuild (msitools), so it builds no MSI")

work = tempfile.mkdtemp(prefix="credprime-msi-")
prefix = fresh_prefix.Prefix(BUILD_DIR, "wine-msi-prefix")
try:
    msi, files = build_msi(work, "credprime-%s-win64" % VERSION)
    older, _ = build_msi(work, "credprime-%s-win64" % LOWER[0], LOWER)
    numbers = four_numbers(VERSION, os.environ["BUILD_NUMBER"])

    summary = subprocess.run(["msiinfo", "suminfo", msi], stdout=subprocess.PIPE,
                             check=True).stdout.decode()
    fields = dict(line.split(": ", 1) for line in summary.splitlines() if ": " in line)
    h.check_equal([fields.get(k) for k in ("Subject", "Author", "Template", "Created", "Last saved")],
                  ["credprime %s for Windows x64" % VERSION, os.environ["COMPANY"], "x64;1033",
                   "Tue Nov 14 22:13:20 2023", "Tue Nov 14 22:13:20 2023"],
                  "the summary names the product, its version and maker, for x64, at the "
                  "build's time:\n" + summary)
    properties = msi_table(msi, "Property")
    h.check_equal({k: properties.get(k) for k in ("ProductName", "Manufacturer", "ProductVersion",
                                                   "UpgradeCode", "ALLUSERS")},
                  {"ProductName": "credprime", "Manufacturer": os.environ["COMPANY"],
                   "ProductVersion": numbers, "UpgradeCode": UPGRADE_CODE, "ALLUSERS": "1"},
                  "the Property table names the product, maker, version, upgrade code, and "
                  "installs per machine")
    h.check(properties.get("ProductCode") != msi_table(older, "Property").get("ProductCode"),
            "each version has a product code of its own")
    directories = msi_table(msi, "Directory")
    h.check_equal(directories.get("INSTALLDIR", "").split("\t")[:1], ["ProgramFiles64Folder"],
                  "the folder is in the 64-bit Program Files (%r)" % directories)

    prefix.start()
    h.check_equal((msiexec("/i", older, "/qn"), list(products().values())), (0, [LOWER[1]]),
                  "msiexec /i installs the lower version")
    with open(os.path.join(files, "kpl.sys"), "rb") as f:
        example = f.read()
    h.check_equal((os.listdir(prefix.unix(SITE)), read(prefix.unix(OPTIONS))),
                  (["kpl.sys"], example), "the first install makes %s from the example, and "
                  "nothing else under %s" % (OPTIONS, SITE))
    # The operator's edit, as README.txt says: in the site's options file.
    edited = example.replace(b"ServerName   OSTRELDA-VKR\r\n", b"ServerName   OSTRELDA-VKR2\r\n")
    h.check(edited != example, "the example names the server to edit")
    with open(prefix.unix(OPTIONS), "wb") as f:
        f.write(edited)

    h.check_equal((msiexec("/i", msi, "/qn"), list(products().values())), (0, [numbers]),
                  "msiexec /i of this version replaces it: one installed copy")
    expected = {f: read(os.path.join(files, f)) for f in sorted(os.listdir(files))}
    h.check(installed_files(prefix) == expected,
            "%s holds this version's files (%s)" % (INSTALLED, sorted(installed_files(prefix))))
    h.check_equal(read(prefix.unix(OPTIONS)), edited, "the upgrade keeps the edited " + OPTIONS)

    # A repair that reinstalls every file puts back what is missing in the program's
    # folder, not the site's options. (These are the properties that msiexec /fa sets;
    # Wine's msiexec does not take /f.)
    os.unlink(prefix.unix(INSTALLED + "\\README.txt"))
    h.check_equal((msiexec("/i", msi, "REINSTALL=ALL", "REINSTALLMODE=amus", "/qn"),
                   os.path.isfile(prefix.unix(INSTALLED + "\\README.txt"))),
                  (0, True), "a repair of every file puts back the program folder's README.txt")
    h.check_equal(read(prefix.unix(OPTIONS)), edited, "the repair keeps the edited " + OPTIONS)

    readme = (read(prefix.unix(INSTALLED + "\\README.txt")) or b"").decode()
    fresh_prefix.follow_transcript(prefix, readme)
    os.chdir(work)

    # A refused downgrade ends as README.txt says: its status, of which Wine gives Linux
    # the low byte.
    said = re.search(r"ends with status (\d+),.*?gives (\d+)\)", readme, re.S)
    if h.check(said is not None, "README.txt gives the status of a refused downgrade"):
        status = int(said.group(1))
        h.check_equal((msiexec("/i", older, "/qn"), int(said.group(2))),
                      (status % 256, status % 256),
                      "an MSI of the lower version refuses to go over it, with status %d" % status)
    h.check_equal(list(products().values()), [numbers], "this version stays installed")

    h.check_equal((msiexec("/x", msi, "/qn"), products()), (0, {}),
                  "msiexec /x removes the product")
    h.check(not os.path.exists(prefix.unix(INSTALLED)), "msiexec /x removes " + INSTALLED)
    h.check_equal(read(prefix.unix(OPTIONS)), edited, "the removal keeps the edited " + OPTIONS)
    h.check(os.path.isfile(prefix.unix(SITE + "\\server\\OSTRELDA1.rec"))
            and os.path.isfile(prefix.unix(SITE + "\\password\\OSTRELDA1.pwd")),
            "the site's record and stored password are left under " + SITE)
    removal = re.search(r"^    (rmdir .*)\r$", readme, re.M)
    if h.check(removal is not None, "README.txt says how to remove the site by hand"):
        fresh_prefix.console_command(prefix, removal.group(1))
        h.check(not os.path.exists(prefix.unix(SITE)), "%r removes %s" % (removal.group(1), SITE))
finally:
    os.chdir(BUILD_DIR)
    prefix.stop()
    shutil.rmtree(work, ignore_errors=True)
h.done()
