"""A client site for end-to-end runs against the stand-in library: its own kpl.sys, server
folder and password folder in a fresh private folder, node OSTRELDA1 registered through
vkradm with a cheap iteration count. Shared by the stand-in's end-to-end scripts."""
import os
import shutil
import subprocess
import tempfile

import harness as h

NODE = "OSTRELDA1"
BUILD_DIR = os.environ.get("BUILD_DIR", "")
VKRADM = os.path.join(BUILD_DIR, "vkradm")
TEST_HOOKS_DIR = os.path.join(BUILD_DIR, "test-hooks")  # the library with kill points

SIGNON_FAILED = b"*** Server signon failed: "
WRONG_PASSWORD = b"VKR2040E The password is not correct for the node: OSTRELDA1\n"
ACCEPTED = b"\nYour password has been accepted on the VKR server.\n"
ACCEPTED_NEW = b"\nYour new password has been accepted on the VKR server.\n"


class Site:
    def __init__(self, access="generate"):
        self.root = tempfile.mkdtemp(prefix="vkr-site-")  # 0700
        self.server_dir = os.path.join(self.root, "server")
        self.password_dir = os.path.join(self.root, "password")
        self.options = os.path.join(self.root, "kpl.sys")
        with open(self.options, "w") as f:
            f.write("* client options of an end-to-end test\n"
                    "NodeName %s\nPasswordAccess %s\nServerDir %s\nPasswordDir %s\n"
                    % (NODE.lower(), access, self.server_dir, self.password_dir))
        os.chmod(self.options, 0o600)  # whatever the umask: others may not change it
        self.env = {"VKR_CONFIG": self.options}
        self.passwords = set()

    def close(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def vkradm(self, *args, pipe_input=b"", timeout=h.HANG_LIMIT):
        """Runs vkradm with standard input a pipe; returns (status, stdout). The timeout
        covers a hang: a command that derives a key does work that a sanitized build on a
        busy machine may take far longer for."""
        done = subprocess.run([VKRADM] + list(args), input=pipe_input,
                              env=h.scrubbed_environment(self.env),
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=timeout)
        return done.returncode, done.stdout

    def register(self, password, min_length=8):
        self.passwords.add(password)
        status, out = self.vkradm("register", NODE.lower(), "--iterations", "1000",
                                  "--min-length", str(min_length),
                                  pipe_input=password.encode() + b"\n")
        h.check_equal((status, out), (0, b"Node OSTRELDA1 is registered with the server in %s.\n"
                                      % self.server_dir.encode()), "vkradm register")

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
