"""The Windows zip as an operator gets it: `cpack -G ZIP` makes credprime-VERSION-win64.zip,
one folder credprime with the programs, the stand-in VKRAPI64.dll, a Windows kpl.sys,
README.txt and the manual pages, its texts with CR LF, its entries in sorted order with
the time of SOURCE_DATE_EPOCH; `cmake --install --strip` lays out the same files. Then,
in a fresh Wine prefix, the zip is unpacked into C:\\Program Files\\credprime and README.txt
is followed as written: its console transcript is run command by command (register the
node, a whole credprime session, vkradm.exe signon), typing at each prompt what it asks
for, and what each command shows must be the transcript's lines; its `set VKR_CONFIG`
line names another options file, which without folder options finds the node in the
default folders under %ProgramData%.

Environment: BUILD_DIR (the Windows build), CPACK, VERSION, and Wine's."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

import common as c
import harness as h

BUILD_DIR = os.environ["BUILD_DIR"]
VERSION = os.environ["VERSION"]
EPOCH = 1700000000  # 2023-11-14 22:13:20 UTC
FILES = ["README.txt", "VKRAPI64.dll", "credprime.1.txt", "credprime.exe", "kpl.sys",
         "kpl.sys.5.txt", "vkradm.8.txt", "vkradm.exe"]
TEXTS = ["README.txt", "credprime.1.txt", "kpl.sys", "kpl.sys.5.txt", "vkradm.8.txt"]
# A line of the transcript where the console waits for a command, and one where a program
# waits for an entry (the stars its echo shows after the colon).
COMMAND = re.compile(r"^([A-Z]:\\[^>]*)>(.*)$")
ENTRY = re.compile(r"^(.*:)(\**)$")

for tool in ("wine", "wineboot", "wineserver"):
    if shutil.which(tool) is None:
        print("SKIPPED: Wine (wine64) is not installed, so the zip cannot be tried here")
        sys.exit(h.SKIPPED)

work = tempfile.mkdtemp(prefix="credprime-zip-")
prefix = tempfile.mkdtemp(prefix="wine-zip-prefix-", dir=BUILD_DIR)
os.environ["WINEPREFIX"] = prefix
os.environ["WINEDEBUG"] = "-all"
# Wine runs under a UTF-8 locale, as in a terminal of today, so that its console decodes keys.
UTF8 = {"LC_ALL": "C.UTF-8"}
os.environ.update(UTF8)
stamped = dict(os.environ, SOURCE_DATE_EPOCH=str(EPOCH))


def windows_to_unix(path):
    """The file in the fresh prefix that a path on its drive C: names."""
    drive, rest = path.split(":", 1)
    h.check_equal(drive.upper(), "C", "%s is on drive C:" % path)
    return os.path.join(prefix, "drive_c", *[part for part in rest.split("\\") if part])


def password(length, stem):
    """A password of length characters, or no entry (Enter alone) for 0."""
    return (stem * 64)[:length]


def shows_lines(expected, run):
    """Checks that the console showed the expected lines in order: each is the next line
    of standard output or, written to the console itself (a prompt of vkradm), the next
    such text on the terminal; an entry's stars are the echo, counted apart. Every line
    of standard output must be among them."""
    out = run.stdout.decode(errors="replace").split("\n")
    if out and out[-1] == "":
        out.pop()
    shown = re.sub(r"\s", "", run.terminal.decode(errors="replace"))
    at, position = 0, 0
    for line in expected:
        entry = ENTRY.match(line)
        text = entry.group(1) if entry else line
        if at < len(out) and out[at].rstrip() == text.rstrip():
            at += 1
            continue
        squeezed = re.sub(r"\s", "", text)
        found = shown.find(squeezed, position) if squeezed else -1
        if not h.check(found >= 0, "the console shows %r as README.txt says" % line, run):
            return
        position = found + len(squeezed)
    h.check_equal(out[at:], [], "standard output holds nothing that README.txt leaves out", run)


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
    subprocess.run(["wineboot", "-i"], check=True, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=h.HANG_LIMIT,
                   env=dict(os.environ, WINEDLLOVERRIDES="mscoree,mshtml="))
    subprocess.run(["wineserver", "-w"], timeout=h.HANG_LIMIT)
    # Persistent: a server that ends 3 s after its last process could be ending just as the
    # next command starts.
    subprocess.run(["wineserver", "-p"], check=True, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    # Unpacked as an unzip tool does, with the modes the zip records.
    program_files = windows_to_unix("C:\\Program Files")
    with zipfile.ZipFile(archive) as z:
        z.extractall(program_files)
    for f, mode in modes.items():
        os.chmod(os.path.join(program_files, "credprime", f), mode)

    # Nothing of the site is there before README.txt's commands make it.
    h.check(not os.path.exists(windows_to_unix("C:\\ProgramData\\vkr")),
            "the fresh prefix has no C:\\ProgramData\\vkr")

    # README.txt's transcript: each command with the lines it shows, up to the text after it.
    lines = readme.split("\r\n")
    start = next((i for i, line in enumerate(lines) if COMMAND.match(line[4:])), None)
    if not h.check(start is not None, "README.txt has a console transcript"):
        h.done()
    steps = []
    for line in lines[start:]:
        if line and not line.startswith("    "):
            break
        line = line[4:]
        command = COMMAND.match(line)
        if command:
            steps.append((command.group(1), command.group(2), []))
        else:
            steps[-1][2].append(line)
    for _, _, shown in steps:
        while shown and shown[-1] == "":
            shown.pop()
    h.check_equal([step[1].split(" ")[0] for step in steps],
                  ["cd", "vkradm.exe", "credprime.exe", "vkradm.exe"],
                  "the transcript goes to the folder, registers, runs credprime, signs on")

    # What the operator types: the stars of credprime's entries give the lengths.
    stars = [len(m.group(2)) for m in (ENTRY.match(l) for _, s, o in steps
                                       if s == "credprime.exe" for l in o) if m]
    h.check(len(stars) == 3 and stars[0] >= 8 and stars[1] == stars[2] >= 8,
            "credprime's entries in the transcript: the current password, a new one twice (%r)"
            % stars)
    initial = password(stars[0], "Initial-pw-")
    new = password(stars[1], "Changed-pw-")
    typed = {"Initial password for node": initial, "Type it again": initial,
             "Enter your current password": initial, "Enter your new password": new,
             "Enter your new password again": new}

    folder = "C:\\"
    for at, command, expected in steps:
        h.check_equal(at, folder, "%r is typed in the folder the console is in" % command)
        if command.startswith("cd /d "):
            folder = command[len("cd /d "):].strip('"')
            os.chdir(windows_to_unix(folder))
            h.check_equal(expected, [], "cd shows nothing")
            continue
        # Typed as a person types: each entry once the one before it has begun to echo.
        # Wine's console draws the echo on the terminal late and drops some of it (all the
        # more with a persistent Wine server), so its stars are checked as at most one per
        # key typed and at least one for each entry that echoes; a command that echoes
        # nothing (vkradm.exe's entries) must show no star at all.
        entries = []
        for line in expected:
            entry = ENTRY.match(line)
            if entry:
                asked = next((k for k in sorted(typed, key=len, reverse=True)
                              if entry.group(1).startswith(k)), None)
                if h.check(asked is not None, "the transcript's entry %r is known" % line):
                    entries.append((typed[asked].encode() + b"\r", len(entry.group(2))))
        term = h.Terminal(command.split(" "), env=UTF8)
        try:
            for number, (keys, stars) in enumerate(entries):
                if number == 0:
                    term.wait_raw(h.HANG_LIMIT)
                before = term.terminal().count(b"*")
                term.send(keys)
                if stars:
                    term.wait_terminal(b"*", timeout=h.HANG_LIMIT, count=before + 1)
            r = term.wait_exit(h.HANG_LIMIT)
        except h.Timeout as error:
            r = term.abandon(str(error))
        h.check_equal(r.status, 0, command + ": exit status", r)
        shows_lines(expected, r)
        echoing = [stars for _, stars in entries if stars]
        shown = r.terminal.count(b"*")
        h.check(len(echoing) <= shown <= sum(echoing),
                "%s: stars on the console, at most one per key (%d of the transcript's %d)"
                % (command, shown, sum(echoing)), r)
        c.shows_no_password(h, r, [initial, new], command)

    h.check(os.path.isfile(windows_to_unix("C:\\ProgramData\\vkr\\server\\OSTRELDA1.rec")),
            "the node's record is in the default server folder")
    h.check(os.path.isfile(windows_to_unix("C:\\ProgramData\\vkr\\password\\OSTRELDA1.pwd")),
            "the stored password is in the default password folder")

    # vkradm.exe names the options file as the console writes it, and where it is read.
    r = h.run(["vkradm.exe"], env=UTF8, stdin="pipe", timeout=h.HANG_LIMIT)
    h.check_equal((r.status, r.stdout.split(b"\n")[-2]), (
        1, b"The client options file is %VKR_CONFIG%, or C:\\Program Files\\credprime\\kpl.sys "
           b"when that is unset."), "vkradm.exe's usage", r)

    # README.txt's other options file: without folder options the defaults find the node.
    setting = re.search(r"^    set VKR_CONFIG=(.*)\r$", readme, re.M)
    if h.check(setting is not None, "README.txt shows how to set VKR_CONFIG"):
        other = setting.group(1)
        os.makedirs(os.path.dirname(windows_to_unix(other)), exist_ok=True)
        with open(windows_to_unix(other), "w", newline="\r\n") as f:
            f.write("".join(line + "\n" for line in example.split("\r\n")
                            if line and not re.match(r"(ServerDir|PasswordDir)\b", line)))
        r = h.run(["vkradm.exe", "status", "OSTRELDA1"], env=dict(UTF8, VKR_CONFIG=other),
                  stdin="pipe", timeout=h.HANG_LIMIT)
        h.check_equal((r.status, [line for line in r.stdout.split(b"\n") if line.startswith(
            (b"Registered:", b"Password file:"))]), (0, [
                b"Registered:        yes, in C:\\ProgramData\\vkr\\server",
                b"Password file:     present, matches the server's record"]),
            "with VKR_CONFIG set, the default folders under %ProgramData% hold the node", r)
finally:
    os.chdir(BUILD_DIR)
    subprocess.run(["wineserver", "-k"], stderr=subprocess.DEVNULL)
    subprocess.run(["wineserver", "-w"], timeout=h.HANG_LIMIT)
    shutil.rmtree(prefix, ignore_errors=True)
    shutil.rmtree(work, ignore_errors=True)

h.done()
