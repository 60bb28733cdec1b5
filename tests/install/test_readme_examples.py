"""The README's vkradm examples work as written against the site that scripts/try makes:
each command of the examples runs, in the order given, in a pseudo-terminal from a folder
laid out like the repository after scripts/try (build/ with the built binaries, build/try/
with the sample site), the passwords typed as long as the README's stars show, and the
terminal shows what the README shows (paths and dates aside). And the README's commands
that set up a site of one's own from the build work as written, under the umask 002 of
many desktops: run as one shell script in a pseudo-terminal, typing at each prompt, they
register the node, store its password and sign on with it."""
import os
import re
import shutil
import subprocess
import tempfile
import termios

import harness as h
import standin as s

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "../.."))
BUILD_DIR = os.environ["BUILD_DIR"]
README_ROOT = "/home/me/credprime"  # where the README's examples were run
DATE = re.compile(rb"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC")
PROMPTS = [b"Enter your current password:", b"Enter your new password:",
           b"Enter your new password again:"]


def examples(readme):
    """The README's example commands against the try site, each with the lines it shows."""
    start = readme.index("For example, against the site that `scripts/try` made")
    end = re.search(r"\n#+ ", readme[start:]).start() + start  # the vkradm section's end
    commands = []
    for line in readme[start:end].splitlines():
        if line.startswith("    $ "):
            commands.append((line[6:], []))
        elif line.startswith("    ") and commands:
            commands[-1][1].append(line[4:])
        elif line == "" and commands:
            commands[-1][1].append("")
    return [(command, "\n".join(shown).rstrip("\n") + "\n") for command, shown in commands]


def own_site(readme):
    """The README's block of commands that sets up a site of one's own from the build."""
    start = readme.index("Without the packages, from the repository's top folder after a build")
    block = readme[start:].split("\n\n")[1]  # the paragraph after the one that leads in
    lines = block.splitlines()
    h.check(all(line.startswith("    ") for line in lines),
            "the own site's commands are one code block: %r" % block)
    return "\n".join(line[4:] for line in lines) + "\n"


def send_line(term, keys):
    """Types keys, a line that ends an entry without echo, and waits for the line end the
    entry then shows. The line ends are counted before the keys are sent: counted after,
    the line end may already be there, and the wait would be for the next entry's."""
    lines = term.terminal().count(b"\n")
    term.send(keys)
    term.wait_terminal(b"\n", timeout=h.HANG_LIMIT, count=lines + 1)


def run_own_site(commands, top):
    """Runs the own site's commands as one script from top, with a home folder of their own
    and umask 002, typing at each prompt; returns the Run."""
    home = os.path.join(top, "home")
    os.mkdir(home)
    os.chmod(home, 0o755)  # whatever the umask: a home folder others may change is refused
    os.chdir(top)
    term = h.Terminal(["bash", "-e", "-c", "umask 002\n" + commands],
                      env={"HOME": home, "PWD": top}, stdout="tty")
    try:
        for prompt in (b"Initial password for node", b"Type it again:"):
            term.wait_terminal(prompt, timeout=h.HANG_LIMIT)
            term._wait(lambda: not term.attrs()[3] & termios.ECHO, h.HANG_LIMIT, "echo off")
            send_line(term, b"own-site-initial\r")
        # The initial password as the current one, then Enter: it is stored again.
        for prompt, keys in ((b"Enter your current password:", b"own-site-initial\r"),
                             (b"Enter your new password:", b"\r")):
            term.wait_terminal(prompt, timeout=h.HANG_LIMIT)
            term.wait_raw(timeout=h.HANG_LIMIT)
            term.send(keys)
    except h.Timeout as error:
        return term.abandon("the own site's commands: %s" % error)
    return term.wait_exit(timeout=h.HANG_LIMIT)


def normalise(text, root=None):
    """The text with this run's folder and dates as the README has them, and no blanks at
    the ends of lines (which the README cannot show)."""
    text = text.replace(b"\r\n", b"\n")
    if root:
        text = text.replace(root.encode(), README_ROOT.encode())
    text = re.sub(rb" +\n", b"\n", text)
    return DATE.sub(b"DATE", text).decode(errors="replace")


def run_command(command, shown, env):
    """Runs one command of the examples in a terminal, typing what its prompts ask for."""
    argv = ["bash", "-c", command]
    term = h.Terminal(argv, env=env, stdout="tty")
    try:
        if command.startswith("build/credprime"):
            # One entry per prompt, as long as the README's stars for it.
            for prompt in PROMPTS:
                match = re.search(re.escape(prompt.decode()) + r"(\**)\n", shown)
                if match is None:
                    break
                # The prompt is printed before its entry opens, after the last one closed.
                term.wait_terminal(prompt, timeout=h.HANG_LIMIT)
                term.wait_raw(timeout=h.HANG_LIMIT)
                term.send(b"p" * len(match.group(1)) + b"\r")
        elif " register " in command:
            # vkradm reads the password with echo off: type only once echo is off.
            for prompt in (b"Initial password for node", b"Type it again:"):
                term.wait_terminal(prompt, timeout=h.HANG_LIMIT)
                term._wait(lambda: not term.attrs()[3] & termios.ECHO, h.HANG_LIMIT, "echo off")
                send_line(term, b"a-new-node-password\r")
    except h.Timeout as error:
        return term.abandon("%s: %s" % (command, error))
    return term.wait_exit(timeout=h.HANG_LIMIT)


with open(os.path.join(ROOT, "README.md")) as f:
    readme = f.read()
steps = examples(readme)
h.check(len(steps) >= 6, "the README has its vkradm examples: %r" % steps)

top = tempfile.mkdtemp(prefix="credprime-readme-")
try:
    # The repository after scripts/try: build/ holds the binaries, build/try/ the site with
    # node OSTRELDA1 registered and a password stored by credprime.
    build = os.path.join(top, "build")
    os.mkdir(build)
    os.chmod(build, 0o755)  # whatever the umask: a folder others may change is refused
    for name in ("credprime", "vkradm", "libvkrapi.so.5"):
        os.symlink(os.path.join(BUILD_DIR, name), os.path.join(build, name))
    site = os.path.join(build, "try")
    os.mkdir(site, 0o700)
    env = {"VKR_CONFIG": s.make_site(root=site, sample=True).options, "PWD": top}
    done = subprocess.run([os.path.join(build, "vkradm")] + s.register_args(),
                          input=b"try-initial\n", env=env,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=h.HANG_LIMIT)
    h.check_equal(done.returncode, 0, "the try site's node (%r)" % done.stdout)
    # The password the examples' credprime types as the current one.
    current = next(re.search(r"Enter your current password:(\**)\n", shown).group(1)
                   for command, shown in steps if command.startswith("build/credprime"))
    stored = b"p" * len(current)
    first = h.run([os.path.join(build, "credprime")],
                  keys=b"try-initial\r%s\r%s\r" % (stored, stored), env=env, timeout=h.HANG_LIMIT)
    h.check_equal(first.status, 0, "credprime stores a password in the try site", first)

    # The examples' own export names the options file; everything runs from the top folder.
    env = {"PWD": top}
    for command, shown in steps:
        exported = re.fullmatch(r"export (\w+)=(\S+)", command)
        if exported:
            # The line scripts/try prints names the site as the README's folder shows it.
            env[exported.group(1)] = exported.group(2).replace(README_ROOT, top)
            continue
        os.chdir(top)
        run = run_command(command, shown, env)
        h.check_equal(normalise(run.terminal, top), normalise(shown.encode()),
                      "the README's %r shows what it says" % command, run)

    # The site of one's own, from the same build/ folder.
    run = run_own_site(own_site(readme), top)
    h.check_equal(run.status, 0, "the README's own site's commands end well", run)
    h.check(b"Your password has been accepted on the VKR server." in run.terminal and
            b"Signed on as node OSTRELDA1 with the stored password: it works." in run.terminal,
            "the README's own site: credprime stores the password and vkradm signs on with it",
            run)
finally:
    os.chdir(ROOT)
    shutil.rmtree(top, ignore_errors=True)
h.done()
