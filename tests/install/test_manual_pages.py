"""The manual pages format without a warning from man and groff, and say what the README's
tables say: every option of kpl.sys with its default, every vkradm command with its
options, and credprime's exit statuses."""
import os
import re
import subprocess

import harness as h

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "../.."))
PAGES = ["credprime.1", "vkradm.8", "kpl.sys.5"]


def page_text(page):
    """The page as man shows it, without hyphenation or justification."""
    done = subprocess.run(["man", "--warnings", "-l", os.path.join(ROOT, "man", page)],
                          env=dict(os.environ, MANWIDTH="200", MAN_KEEP_FORMATTING="",
                                   LC_ALL="C.UTF-8", MANOPT="--nh --nj"),
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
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
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    h.check_equal((done.returncode, done.stderr.decode()), (0, ""),
                  page + ": groff -ww reports nothing")

with open(os.path.join(ROOT, "README.md")) as f:
    readme = f.read()
texts = {page: page_text(page) for page in PAGES}

options = table_rows(readme, "## The client options file `kpl.sys`")
h.check(len(options) == 5, "the README's table of options: %r" % options)
for name, default, _ in options:
    name = name.strip("`")
    default = default.split(":")[0].strip("`")
    h.check(re.search(r"\b%s\b" % name, texts["kpl.sys.5"]) is not None,
            "kpl.sys(5) has the option " + name)
    section = texts["kpl.sys.5"].split(name, 1)[1].split("Default:", 1)[1][:40]
    h.check(section.strip().startswith(default),
            "kpl.sys(5) gives %s the README's default %r: %r" % (name, default, section))

commands = table_rows(readme, "## `vkradm`, the stand-in server's administration command")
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
h.done()
