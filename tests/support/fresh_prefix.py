"""What the tests of the Windows packages share (the zip's, test_zip.py, and the MSI's,
test_msi.py): a fresh Wine prefix of their own with one persistent Wine server, stopped and
removed at the end, and following the console transcript of README.txt in the installed
folder as written, command by command, typing at each prompt what it asks for (the stars of
credprime's entries give the passwords' lengths), and comparing what each command shows, on
standard output and on the console, with the transcript's lines."""
import os
import re
import shutil
import subprocess
import tempfile

import common as c
import harness as h
import wine_server

# A line of the transcript where the console waits for a command, and one where a program
# waits for an entry (the stars its echo shows after the colon).
COMMAND = re.compile(r"^([A-Z]:\\[^>]*)>(.*)$")
ENTRY = re.compile(r"^(.*:)(\**)$")
# Wine runs under a UTF-8 locale, as in a terminal of today, so that its console decodes keys.
UTF8 = {"LC_ALL": "C.UTF-8"}


def skip_without_wine(what):
    for tool in ("wine", "wineboot", "wineserver"):
        if shutil.which(tool) is None:
            h.skip("Wine (wine64) is not installed, so %s cannot be tried here" % what)


class Prefix:
    """A fresh Wine prefix in folder (made there, removed by stop), set in os.environ for
    every Wine program run after start."""

    def __init__(self, folder, name):
        self.path = tempfile.mkdtemp(prefix=name + "-", dir=folder)
        os.environ["WINEPREFIX"] = self.path
        os.environ["WINEDEBUG"] = "-all"
        os.environ.update(UTF8)

    def start(self):
        why = wine_server.preloader_missing() or wine_server.make_prefix(self.path, 240)
        if why:
            h.stop(why)  # the caller's clean-up stops and removes the prefix
        # Persistent: a server that ends 3 s after its last process could be ending just as
        # the next command starts.
        subprocess.run(["wineserver", "-p"], check=True, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def stop(self):
        subprocess.run(["wineserver", "-k"], stderr=subprocess.DEVNULL)
        subprocess.run(["wineserver", "-w"], timeout=h.HANG_LIMIT)
        wine_server.remove_server_folder(self.path)
        shutil.rmtree(self.path, ignore_errors=True)

    def unix(self, path):
        """The file in the prefix that a path on its drive C: names."""
        drive, rest = path.split(":", 1)
        h.check_equal(drive.upper(), "C", "%s is on drive C:" % path)
        return os.path.join(self.path, "drive_c", *[part for part in rest.split("\\") if part])


def console_command(prefix, line):
    """Runs one line typed at a console in the prefix; returns its status and output. The
    line goes through a batch file, since Wine would quote it again as an argument of cmd,
    and the output through a file: a process that Wine starts beside it would hold a pipe
    open."""
    batch = "C:\\credprime-console-line.cmd"
    with open(prefix.unix(batch), "w", newline="\r\n") as f:
        f.write("@echo off\n%s\n" % line)
    try:
        with tempfile.TemporaryFile() as out:
            done = subprocess.run(["wine", "cmd", "/c", batch], stdin=subprocess.DEVNULL,
                                  stdout=out, stderr=subprocess.STDOUT, timeout=240)
            out.seek(0)
            return done.returncode, out.read().decode(errors="replace")
    finally:
        os.unlink(prefix.unix(batch))


def password(length, stem):
    """A password of length characters."""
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


def follow_transcript(prefix, readme):
    """Runs README.txt's console transcript (its text with CR LF line ends) in the prefix."""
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
            os.chdir(prefix.unix(folder))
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

    h.check(os.path.isfile(prefix.unix("C:\\ProgramData\\vkr\\server\\OSTRELDA1.rec")),
            "the node's record is in the default server folder")
    h.check(os.path.isfile(prefix.unix("C:\\ProgramData\\vkr\\password\\OSTRELDA1.pwd")),
            "the stored password is in the default password folder")
