"""Client sites for runs against the stand-in library, and the shared steps of the
stand-in's end-to-end scripts.

A site is a kpl.sys with a server folder and a password folder, by default in a fresh
private folder, and usually a node registered through vkradm at TEST_ITERATIONS, so that
its key derivations cost next to nothing. make_site lays one out as a test or the benchmark
asks (the node's name, PasswordAccess, where the folders go, the sample options that
scripts/try copies, padding) and returns it as a Site, with the runs and checks that the
scripts make against it; register_args are vkradm's arguments that register its node."""
import dataclasses
import os
import shutil
import subprocess
import tempfile

import harness as h

NODE = "OSTRELDA1"
# The lowest iteration count vkradm register takes: the tests' derivations cost nothing.
TEST_ITERATIONS = 1000
BUILD_DIR = os.environ.get("BUILD_DIR", "")
VKRADM = os.path.join(BUILD_DIR, "vkradm")
TEST_HOOKS_DIR = os.path.join(BUILD_DIR, "test-hooks")  # the library with kill points
# The options file that scripts/try copies into its site, @SITE@ standing for the site.
SAMPLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "sample",
                      "kpl.sys")

SIGNON_FAILED = b"*** Server signon failed: "
WRONG_PASSWORD = b"VKR2040E The password is not correct for the node: OSTRELDA1\n"
ACCEPTED = b"\nYour password has been accepted on the VKR server.\n"
ACCEPTED_NEW = b"\nYour new password has been accepted on the VKR server.\n"


def options_text(node, server_dir, password_dir, access="generate", heading=None):
    """The kpl.sys of a site: the node, PasswordAccess and the two folders, after a comment
    line heading when given."""
    return ("%sNodeName %s\nPasswordAccess %s\nServerDir %s\nPasswordDir %s\n"
            % ("* %s\n" % heading if heading else "", node, access, server_dir, password_dir))


def write_options(path, text, newline=None):
    """Writes an options file that only its owner may change, whatever the umask (the
    library refuses one that others could change)."""
    with open(path, "w", newline=newline) as f:
        f.write(text)
    os.chmod(path, 0o600)


# The comment that heads the options of the stand-in's end-to-end scripts' sites.
TEST_HEADING = "client options of an end-to-end test"


def make_site(node=NODE, access="generate", root=None, folders=("server", "password"),
              heading=None, sample=False, padding=0, prefix="vkr-site-", vkradm=None,
              iterations=TEST_ITERATIONS):
    """Makes a site's kpl.sys in root (a fresh folder of mode 0700 named with prefix when
    None) and returns its Site. The folders, relative to root, are left for the library to
    make. With sample, the options are scripts/try's sample ones (whose node and folders
    are fixed) with PasswordAccess access; with padding, comment lines fill the file to
    padding bytes. vkradm is the program the site's runs of it start (the build's by
    default), and iterations the count its node is registered at."""
    root = root or tempfile.mkdtemp(prefix=prefix)
    server_dir, password_dir = (os.path.join(root, folder) for folder in folders)
    if sample:
        with open(SAMPLE) as f:
            text = f.read().replace("@SITE@", root)
        text = text.replace("PasswordAccess generate", "PasswordAccess " + access)
    else:
        text = options_text(node, server_dir, password_dir, access, heading)
    if padding:
        comment = "* " + "x" * 77 + "\n"
        room = padding - len(text.encode())
        rest = room % len(comment)
        text += comment * (room // len(comment)) + ("*" * (rest - 1) + "\n" if rest else "")
    options = os.path.join(root, "kpl.sys")
    write_options(options, text)
    return Site(root, options, server_dir, password_dir, node, vkradm or VKRADM, iterations)


def register_args(node=NODE, iterations=TEST_ITERATIONS):
    """vkradm's arguments that register node with the site's server (the password read
    from standard input or typed at the terminal)."""
    return ["register", node, "--iterations", str(iterations)]


@dataclasses.dataclass
class Site:
    """A site as make_site lays it out, and the runs and checks that the scripts make
    against it."""

    root: str          # its top folder
    options: str       # its kpl.sys
    server_dir: str    # the server folder that kpl.sys names
    password_dir: str  # the password folder that kpl.sys names
    node: str          # the node, as kpl.sys names it
    vkradm_program: str = VKRADM     # the vkradm its runs start
    iterations: int = TEST_ITERATIONS  # the count its node is registered at
    passwords: set = dataclasses.field(default_factory=set)  # every password its runs typed
    env: dict = dataclasses.field(init=False)  # the environment that names its kpl.sys

    def __post_init__(self):
        self.env = {"VKR_CONFIG": self.options}

    def close(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def vkradm(self, *args, pipe_input=b"", timeout=h.HANG_LIMIT):
        """Runs vkradm with standard input a pipe; returns (status, stdout). The timeout
        covers a hang: a command that derives a key does work that a sanitized build on a
        busy machine may take far longer for."""
        done = subprocess.run([self.vkradm_program] + list(args), input=pipe_input,
                              env=h.scrubbed_environment(self.env),
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=timeout)
        return done.returncode, done.stdout

    def register(self, password, min_length=8):
        self.passwords.add(password)
        status, out = self.vkradm(*register_args(self.node, self.iterations),
                                  "--min-length", str(min_length),
                                  pipe_input=password.encode() + b"\n")
        h.check_equal((status, out), (0, b"Node %s is registered with the server in %s.\n"
                                      % (self.node.upper().encode(), self.server_dir.encode())),
                      "vkradm register")

    def keys(self, current, new=None):
        self.passwords.add(current)
        if new is None:
            return current.encode() + b"\r\r"
        self.passwords.add(new)
        return b"%s\r%s\r%s\r" % (current.encode(), new.encode(), new.encode())

    def credprime(self, current, new=None, env=None):
        """Runs the shipped program against the stand-in; returns its Run."""
        return h.run([h.CREDPRIME], keys=self.keys(current, new), env=dict(self.env, **(env or {})),
                     timeout=h.HANG_LIMIT)

    def terminal(self, current, new=None):
        return h.Terminal([h.CREDPRIME], env=self.env), self.keys(current, new)

    def check_signs_on(self, password, what):
        """Checks that password signs on (stored again), and the stored password with it."""
        run = self.credprime(password)
        h.check_equal((run.status, run.stdout.endswith(ACCEPTED)), (0, True),
                      what + ": %r signs on" % password, run)
        self.check_stored_password_works(what)

    def check_refused(self, password, what):
        run = self.credprime(password)
        h.check_equal((run.status, run.stdout.endswith(SIGNON_FAILED + WRONG_PASSWORD)), (1, True),
                      what + ": %r is refused" % password, run)

    def check_stored_password_works(self, what):
        status, out = self.vkradm("signon")
        h.check_equal((status, out),
                      (0, b"Signed on as node OSTRELDA1 with the stored password: it works.\n"),
                      what + ": vkradm signon with the stored password")

    def files(self):
        """Every file under the server and password folders, with its bytes."""
        found = {}
        for folder in (self.server_dir, self.password_dir):
            for dirpath, _, names in os.walk(folder):
                for name in names:
                    path = os.path.join(dirpath, name)
                    with open(path, "rb") as f:
                        found[path] = f.read()
        return found

    def check_no_password_in_files(self, what):
        files = self.files()
        h.check(files, what + ": the folders hold files")
        for path, data in files.items():
            for password in self.passwords:
                h.check(password.encode() not in data,
                        "%s: %r does not appear in %s" % (what, password, path))
