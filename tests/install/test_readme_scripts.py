"""The README's ways of running credprime from a script work as written, one after the
other against one site, each changing the password the one before set: the answers file
(made of mode 0600 under the README's umask, and removed after), the here-document, and the
expect script that waits for each prompt and is fed the answers file. Each ends with status
0 and the server's acceptance, and the last password set is the one the server then takes."""
import os
import re
import shutil
import stat
import subprocess
import tempfile

import harness as h
import standin as s

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "../.."))
ACCEPTED = b"Your new password has been accepted on the VKR server."

if shutil.which("expect") is None:
    h.skip("expect is not installed (Debian's expect; scripts/setup installs it)")


def section(readme):
    """The README's section on scripts: its code blocks, and the command that runs expect."""
    start = readme.index("## Running it from a script")
    text = readme[start:readme.index("\n## ", start + 1)]
    blocks = []
    for chunk in re.split(r"\n\n+", text):
        lines = chunk.split("\n")
        if all(line.startswith("    ") for line in lines):
            blocks.append("\n".join(line[4:] for line in lines) + "\n")
    command = re.search(r"`(expect -f rollover\.exp < answers)`", text)
    h.check(len(blocks) == 3 and command is not None,
            "the section has the file, the here-document, the expect script and its command: "
            "%r" % blocks)
    if len(blocks) != 3 or command is None:
        h.stop("the README's section on scripts is not as this test reads it")
    return blocks, command.group(1)


def run_shell(script, folder, env):
    """Runs script in bash from folder, with no terminal; returns (status, output)."""
    done = subprocess.run(["bash", "-e", "-c", script], cwd=folder, env=env,
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, timeout=h.HANG_LIMIT)
    return done.returncode, done.stdout


with open(os.path.join(ROOT, "README.md")) as f:
    (answers_file, here_document, expect_script), expect_command = section(f.read())

folder = tempfile.mkdtemp(prefix="credprime-readme-scripts-")
try:
    site = s.make_site(root=folder)
    env = {"PATH": h.BUILD_DIR + ":/usr/bin:/bin", "VKR_CONFIG": site.options,
           "HOME": folder, "LC_ALL": "C.UTF-8"}
    done = subprocess.run([os.path.join(h.BUILD_DIR, "vkradm")] + s.register_args(),
                          input=b"script-initial\n", env=env, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, timeout=h.HANG_LIMIT)
    h.check_equal(done.returncode, 0, "the node is registered (%r)" % done.stdout)
    variables = "current='%s'\nnew='%s'\n"

    # The answers file: the README's lines, with a look at the file's mode before credprime.
    lines = answers_file.splitlines(True)
    at = next(i for i, line in enumerate(lines) if line.startswith("credprime"))
    probe = "stat -c %a answers > answers.mode\n"
    # Under the umask of many desktops, so that only the README's own umask makes it 0600.
    status, out = run_shell("umask 002\n" + variables % ("script-initial", "script-first") +
                            "".join(lines[:at]) + probe + "".join(lines[at:]), folder, env)
    with open(os.path.join(folder, "answers.mode")) as f:
        mode = f.read().strip()
    h.check_equal((status, ACCEPTED in out, mode), (0, True, "600"),
                  "the answers file of mode 0600 sets the password: %r" % out)
    h.check(not os.path.exists(os.path.join(folder, "answers")), "the answers file is removed")

    status, out = run_shell(variables % ("script-first", "script-second") + here_document,
                            folder, env)
    h.check_equal((status, ACCEPTED in out), (0, True),
                  "the here-document sets the password: %r" % out)

    # The expect script, fed the answers file's first two lines as the README says.
    with open(os.path.join(folder, "rollover.exp"), "w") as f:
        f.write(expect_script)
    with open(os.open(os.path.join(folder, "answers"), os.O_WRONLY | os.O_CREAT, 0o600),
              "w") as f:
        f.write("script-second\nscript-third\nscript-third\n")
    status, out = run_shell(expect_command, folder, env)
    h.check_equal((status, ACCEPTED in out), (0, True),
                  "the expect script sets the password: %r" % out)

    # The server takes the last password set, and not the one before it.
    for current, expected in (("script-second", 1), ("script-third", 0)):
        status, out = run_shell(variables % (current, current) + here_document, folder, env)
        h.check_equal(status, expected, "credprime with %s as the current password: %r"
                      % (current, out))
    # A failing credprime makes the expect script fail too.
    status, out = run_shell(expect_command, folder, env)
    h.check_equal(status, 1, "the expect script ends with credprime's failure: %r" % out)
finally:
    shutil.rmtree(folder, ignore_errors=True)
h.done()
