"""The Windows zip as an operator gets it: `cpack -G ZIP` makes credprime-VERSION-win64.zip,
one folder credprime with the programs, the stand-in VKRAPI64.dll, a Windows kpl.sys,
README.txt and the manual pages, its texts with CR LF, its entries in sorted order with
the time of SOURCE_DATE_EPOCH; `cmake --install --strip` lays out the same files. Then,
in a fresh Wine prefix, the zip is unpacked into C:\\Program Files\\credprime and README.txt
is followed as written: its commands make the site's options file
C:\\ProgramData\\vkr\\kpl.sys from the example, which the programs then read by default;
its console transcript is run command by command (register the node, a whole credprime
session, vkradm.exe signon), typing at each prompt what it asks for, and what each command
shows must be the transcript's lines; its `set VKR_CONFIG` line names another options file,
which without folder options finds the node in the default folders under %ProgramData%.

Environment: BUILD_DIR (the Windows build), CPACK, VERSION, and Wine's."""
import os
import re
import shutil
import subprocess
import tempfile
import zipfile

import fresh_prefix
import harness as h

BUILD_DIR = os.environ["BUILD_DIR"]
VERSION = os.environ["VERSION"]
EPOCH = 1700000000  # 2023-11-14 22:13:20 UTC
FILES = ["README.txt", "VKRAPI64.dll", "credprime.1.txt", "credprime.exe", "kpl.sys",
         "kpl.sys.5.txt", "vkradm.8.txt", "vkradm.exe"]
TEXTS = ["README.txt", "credprime.1.txt", "kpl.sys", "kpl.sys.5.txt", "vkradm.8.txt"]

fresh_prefix.skip_without_wine("the zip")
work = tempfile.mkdtemp(prefix="credprime-zip-")
prefix = fresh_prefix.Prefix(BUILD_DIR, "wine-zip-prefix")
stamped = dict(os.environ, SOURCE_DATE_EPOCH=str(EPOCH))

try:
    # The zip, packed as a release would be, and the same files from cmake --install.
    done = subprocess.run([os.environ["CPACK"], "--config", os.path.join(BUILD_DIR, "CPackConfig.cmake"),
                           "-G", "ZIP", "-B", work], stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, env=stamped, timeout=h.HANG_LIMIT)
    name = "credprime-%s-win64.zip" % VERSION
    archive = os.path.join(work, name)
    if not h.check(done.returncode == 0 and os.path.exists(archive),
                   "cpack -G ZIP makes %s: %s" % (name, done.stdout.decode(errors="replace"))):
        h.done()
    with zipfile.ZipFile(archive) as z:
        entries = z.infolist()
        names = [e.filename for e in entries]
        h.check_equal(names, ["credprime/" + f for f in FILES],
                      "the zip holds one folder credprime with the files, in sorted order")
        h.check_equal({e.date_time for e in entries}, {(2023, 11, 14, 22, 13, 20)},
                      "every entry bears the time of SOURCE_DATE_EPOCH")
        contents = {e.filename.split("/", 1)[1]: z.read(e) for e in entries}
        modes = {e.filename.split("/", 1)[1]: (e.external_attr >> 16) & 0o777 for e in entries}
    for text in TEXTS:
        data = contents.get(text, b"")
        h.check(data and data.count(b"\n") == data.count(b"\r\n") and data.endswith(b"\r\n"),
                text + ": every line ends in CR LF")
        h.check(all(32 <= byte < 127 or byte in b"\r\n" for byte in data),
                text + ": plain ASCII text, without overstrikes or escapes")
    example = contents.get("kpl.sys", b"").decode(errors="replace")
    h.check("ServerDir    C:\\ProgramData\\vkr\\server\r\n" in example
            and "PasswordDir  C:\\ProgramData\\vkr\\password\r\n" in example
            and "PasswordAccess generate\r\n" in example,
            "kpl.sys has the Windows folders: %r" % example)
    h.check(not re.search(r"/var/|/etc/|@|\$VKR|scripts/", example),
            "kpl.sys names nothing of Linux: %r" % example)
    for page, title in (("credprime.1.txt", b"CREDPRIME(1)"), ("vkradm.8.txt", b"VKRADM(8)"),
                        ("kpl.sys.5.txt", b"KPL.SYS(5)")):
        h.check(contents.get(page, b"").startswith(title), page + " is the formatted page")
    readme = contents.get("README.txt", b"").decode(errors="replace")
    h.check(readme.startswith("credprime %s for Windows x64\r\n" % VERSION),
            "README.txt names the version")

    installed = os.path.join(work, "installed")
    done = subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", installed, "--strip"],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=stamped,
                          timeout=h.HANG_LIMIT)
    h.check_equal(done.returncode, 0, "cmake --install (%s)" % done.stdout.decode(errors="replace"))
    found = sorted(os.path.relpath(os.path.join(folder, f), installed)
                   for folder, _, files in os.walk(installed) for f in files)
    h.check_equal(found, sorted(FILES), "cmake --install lays out the zip's files in one folder")
    for f in found:
        with open(os.path.join(installed, f), "rb") as data:
            h.check(data.read() == contents.get(f), "cmake --install --strip gives the zip's " + f)

    # A fresh prefix, with one Wine server for all the runs, stopped at the end.
    prefix.start()

    # Unpacked as an unzip tool does, with the modes the zip records.
    program_files = prefix.unix("C:\\Program Files")
    with zipfile.ZipFile(archive) as z:
        z.extractall(program_files)
    for f, mode in modes.items():
        os.chmod(os.path.join(program_files, "credprime", f), mode)

    # Nothing of the site is there before README.txt's commands make it.
    h.check(not os.path.exists(prefix.unix("C:\\ProgramData\\vkr")),
            "the fresh prefix has no C:\\ProgramData\\vkr")

    # Without the site's options file the example beside the programs is not read: the
    # library looks in C:\\ProgramData\\vkr.
    os.chdir(os.path.join(program_files, "credprime"))
    r = h.run(["vkradm.exe", "status", "OSTRELDA1"], env=fresh_prefix.UTF8, stdin="pipe",
              timeout=h.HANG_LIMIT)
    h.check_equal((r.status, r.stdout.startswith(b"*** vkradm status failed: VKR2010E ") and
                   b" C:\\ProgramData\\vkr\\kpl.sys: " in r.stdout), (1, True),
                  "before README.txt's commands the options file is missing", r)

    # README.txt's commands that make the site's options file from the example.
    making = re.search(r"^    (mkdir C:\\ProgramData\\vkr)\r\n    (copy .*)\r$", readme, re.M)
    if h.check(making is not None, "README.txt says how to make C:\\ProgramData\\vkr\\kpl.sys"):
        for line in making.groups():
            status, out = fresh_prefix.console_command(prefix, line)
            h.check_equal(status, 0, "%s (%s)" % (line, out))
    site_options = prefix.unix("C:\\ProgramData\\vkr\\kpl.sys")
    h.check(os.path.isfile(site_options) and open(site_options, "rb").read() ==
            contents.get("kpl.sys"), "the site's options file is the example")

    fresh_prefix.follow_transcript(prefix, readme)

    # vkradm.exe names the options file as the console writes it, and where it is read.
    r = h.run(["vkradm.exe"], env=fresh_prefix.UTF8, stdin="pipe", timeout=h.HANG_LIMIT)
    h.check_equal((r.status, r.stdout.split(b"\n")[-2]), (
        1, b"The client options file is %VKR_CONFIG%, or C:\\ProgramData\\vkr\\kpl.sys "
           b"when that is unset."), "vkradm.exe's usage", r)

    # README.txt's other options file: without folder options the defaults find the node.
    setting = re.search(r"^    set VKR_CONFIG=(.*)\r$", readme, re.M)
    if h.check(setting is not None, "README.txt shows how to set VKR_CONFIG"):
        other = setting.group(1)
        os.makedirs(os.path.dirname(prefix.unix(other)), exist_ok=True)
        with open(prefix.unix(other), "w", newline="\r\n") as f:
            f.write("".join(line + "\n" for line in example.split("\r\n")
                            if line and not re.match(r"(ServerDir|PasswordDir)\b", line)))
        r = h.run(["vkradm.exe", "status", "OSTRELDA1"], env=dict(fresh_prefix.UTF8, VKR_CONFIG=other),
                  stdin="pipe", timeout=h.HANG_LIMIT)
        h.check_equal((r.status, [line for line in r.stdout.split(b"\n") if line.startswith(
            (b"Registered:", b"Password file:"))]), (0, [
                b"Registered:        yes, in C:\\ProgramData\\vkr\\server",
                b"Password file:     present, matches the server's record"]),
            "with VKR_CONFIG set, the default folders under %ProgramData% hold the node", r)
finally:
    os.chdir(BUILD_DIR)
    prefix.stop()
    shutil.rmtree(work, ignore_errors=True)

h.done()
