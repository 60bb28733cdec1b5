"""The manual pages format without a warning from man and groff, say what the README's
tables say (every option of kpl.sys with its default, every vkradm command with its
options, and credprime's exit statuses), and say what the programs do: what goes to
standard error, how a run is left without changing anything, that Ctrl+C is a key the
entry ignores, vkradm's --help and usage, and the form of vkradm's failure line."""
import os
import re
import subprocess

import common as c
import harness as h

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "../.."))
PAGES = ["credprime.1", "vkradm.8", "kpl.sys.5"]


def page_text(page):
    """The page as man shows it, without hyphenation or justification."""
    done = subprocess.run(["man", "--warnings", "-l", os.path.join(ROOT, "man", page)],
                          env=dict(os.environ, MANWIDTH="200", MAN_KEEP_FORMATTING="",
                                   LC_ALL="C.UTF-8", MANOPT="--nh --nj"),
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=h.HANG_LIMIT)
    h.check_equal((done.returncode, done.stderr.decode()), (0, ""),
                  page + ": man --warnings reports nothing")
    return re.sub(r"\s+", " ", re.sub(r".\x08", "", done.stdout.decode()))


def table_rows(readme, heading):
    """The first cells of the rows of the README table that follows heading."""
    section = readme[readme.index(heading):]
    rows = []
    for line in section.splitlines()[1:]:
        if line.startswith("|") and not line.startswith("|---"):
            rows.append([cell.strip() for cell in line.strip("|").split("|")])
        elif rows and not line.startswith("|"):
            break
    return rows[1:]  # without the header row


for page in PAGES:
    done = subprocess.run(["groff", "-ww", "-z", "-man", os.path.join(ROOT, "man", page)],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=h.HANG_LIMIT)
    h.check_equal((done.returncode, done.stderr.decode()), (0, ""),
                  page + ": groff -ww reports nothing")

with open(os.path.join(ROOT, "README.md")) as f:
    readme = f.read()
texts = {page: page_text(page) for page in PAGES}

options = table_rows(readme, "### The client options file `kpl.sys`")
h.check(len(options) == 5, "the README's table of options: %r" % options)
for name, default, _ in options:
    name = name.strip("`")
    default = default.split(":")[0].strip("`")
    h.check(re.search(r"\b%s\b" % name, texts["kpl.sys.5"]) is not None,
            "kpl.sys(5) has the option " + name)
    section = texts["kpl.sys.5"].split(name, 1)[1].split("Default:", 1)[1][:40]
    h.check(section.strip().startswith(default),
            "kpl.sys(5) gives %s the README's default %r: %r" % (name, default, section))

commands = table_rows(readme, "### `vkradm`, the stand-in server's administration command")
h.check(len(commands) == 4, "the README's table of vkradm commands: %r" % commands)
for command, _ in commands:
    words = command.strip("`").split()
    for word in words[1:]:
        word = word.strip("[]")
        if word.isupper():
            continue  # NODE and N are placeholders, lower case in the page
        h.check(word in texts["vkradm.8"], "vkradm(8) has %r of %r" % (word, command))
for option, limits in (("--min-length", "1 to 64, default 8"),
                       ("--iterations", "1000 to 10000000, default 600000")):
    h.check(limits in readme, "README gives %s %s" % (option, limits))
    h.check(limits in texts["vkradm.8"], "vkradm(8) gives %s %s" % (option, limits))

for status, _ in table_rows(readme, "## Exit status"):
    h.check(re.search(r"EXIT STATUS.* %s " % status, texts["credprime.1"]) is not None,
            "credprime(1) has exit status " + status)

# What the programs do, against what the pages say about it.
VKRADM = os.path.join(h.BUILD_DIR, "vkradm")
NO_CONFIG = {"VKR_CONFIG": os.path.join(h.BUILD_DIR, "no-such-kpl.sys")}


def run_plain(argv, stdout=subprocess.PIPE, env=None):
    """Runs argv with no terminal; returns (status, stdout, stderr)."""
    done = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=stdout, stderr=subprocess.PIPE,
                          env=dict(os.environ, **(env or {})), timeout=h.HANG_LIMIT)
    return done.returncode, done.stdout, done.stderr


# Standard error: one line when standard output cannot be written, the line the page shows.
with open("/dev/full", "wb") as full:
    for program, page in ((h.CREDPRIME, "credprime.1"), (VKRADM, "vkradm.8")):
        status, _, err = run_plain([program, "-V" if page == "credprime.1" else "--help"],
                                   stdout=full)
        name = os.path.basename(program)
        line = "%s: standard output: No space left on device" % name
        h.check_equal((status, err.decode()), (1, line + "\n"),
                      "%s with standard output on a full device" % name)
        h.check("\u201c%s\u201d" % line in texts[page], "%s quotes %r" % (page, line))
status, out, err = run_plain([h.CREDPRIME], env=NO_CONFIG)
h.check_equal((status, err), (1, b""),
              "credprime's failure goes to standard output only (%r)" % out)
h.check("Standard error is written only when standard output cannot be" in texts["credprime.1"]
        and "nothing goes to standard error" not in texts["credprime.1"],
        "credprime(1) says when standard error is written, and nothing against it")

# Enter alone at the first prompt, after a key, a Ctrl+C that the entry ignores and a
# Backspace: the run ends with status 1 and the page's message, having called nothing past
# the start-up.
run = h.run([h.CREDPRIME], keys=b"a\x03\x7f\r", script="", timeout=h.HANG_LIMIT)
h.check_equal((run.status, run.stdout, run.trace),
              (1, c.BANNER + c.CURRENT + c.NO_CURRENT, c.STARTUP),
              "Ctrl+C, then Enter at the first prompt: nothing changes", run)
leave = re.search(r"To leave a run without changing anything, press Enter alone at the first "
                  r"prompt: the program ends with status 1, having said \u201c([^\u201d]*)\u201d",
                  texts["credprime.1"])
h.check(leave is not None and ("\n" + leave.group(1) + "\n").encode() == c.NO_CURRENT,
        "credprime(1) says how to leave a run, with its message: %r" % (leave and leave.group(1)))
h.check("Ctrl+C does not end a run during an entry: it is a key the entry ignores"
        in texts["credprime.1"], "credprime(1) says that the entry ignores Ctrl+C")

# vkradm --help: the usage on standard output, status 0; bad arguments: the usage, status 1.
status, out, err = run_plain([VKRADM, "--help"], env=NO_CONFIG)
h.check_equal((status, out.startswith(b"usage: vkradm register NODE"), err), (0, True, b""),
              "vkradm --help prints the usage on standard output (%r)" % out)
usage = out
status, out, err = run_plain([VKRADM, "--help", "extra"], env=NO_CONFIG)
h.check_equal((status, out, err), (1, usage, b""), "vkradm with bad arguments")
h.check("With --help it prints its usage on standard output and exits with status 0"
        in texts["vkradm.8"], "vkradm(8) says what --help does")
for line in usage.decode().splitlines()[:-1]:
    command = line.replace("usage:", "").strip()
    h.check(command.split()[1] in texts["vkradm.8"], "vkradm(8) has %r" % command)

# The failure line: the page's placeholder is in italics, and the program's line has the
# command in its place.
formatted = subprocess.run(["groff", "-man", "-Tascii", "-P-c", "-rLL=200n",
                            os.path.join(ROOT, "man", "vkradm.8")],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=h.HANG_LIMIT).stdout


def styled(text, style):
    """A pattern for text as grotty overstrikes it (bold: the character twice, italic:
    underlined), its blanks plain and as wide as justification makes them."""
    return b"".join(b" +" if ch == " " else
                    re.escape(bytes([ord(ch), 8, ord(ch)]) if style == "bold" else
                              b"_\x08" + bytes([ord(ch)]))
                    for ch in text)


h.check(re.search(styled("*** vkradm ", "bold") + styled("command", "italic") +
                  styled(" failed:", "bold"), formatted) is not None,
        "vkradm(8) sets the failure line's placeholder in italics")
status, out, _ = run_plain([VKRADM, "status", "../x"], env=NO_CONFIG)
h.check(status == 1 and out.startswith(b"*** vkradm status failed: "),
        "vkradm's failure line has the command in the placeholder's place: %r" % out)
h.done()
