"""vkradm: usage on bad arguments (an option given twice too), one message for every
invalid node name (the empty one too), the initial password read from the terminal without
echo (echo back on every way out), the report of a node's state with the same code that a
sign-on gets, and no file left for a node that does not exist."""
import os
import signal
import termios

import harness as h
import standin as s

USAGE = b"usage: vkradm register NODE [--min-length N] [--iterations N]\n"

site = s.make_site(s.NODE.lower(), heading=s.TEST_HEADING)
for args in [(), ("register",), ("expire",), ("status", "A", "B"), ("signon", "x"), ("remove", "A"),
             ("register", "N1", "--iterations", "999"), ("register", "N1", "--min-length", "65"),
             ("register", "N1", "--min-length", "0"),
             ("register", "N1", "--min-length"), ("register", "N1", "--colour", "4"),
             ("register", "N1", "--iterations", "1000", "--iterations", "2000"),
             ("register", "N1", "--min-length", "8", "--iterations", "1000", "--min-length", "8"),
             # Numbers too large for 32 or 64 bits, which would wrap to 1 and 1000 and 1.
             ("register", "N1", "--min-length", "4294967297"),
             ("register", "N1", "--iterations", "4294968296"),
             ("register", "N1", "--min-length", "18446744073709551617")]:
    status, out = site.vkradm(*args)
    h.check(status == 1 and USAGE in out, "usage for %r: %r" % (args, out))

for args, message in [
        (("register", "../etc"), b"VKR2014E The node name is not valid"),
        (("status", s.NODE), b"VKR2030E The server folder does not exist: " +
         site.server_dir.encode()),
        (("signon",), b"VKR2030E")]:
    status, out = site.vkradm(*args)
    h.check(status == 1 and out.startswith(b"*** vkradm ") and message in out,
            "%r fails with its text: %r" % (args, out))


# Every invalid node name, the empty one too, gets the one message, naming it.
for command in ("register", "expire", "status"):
    for name in ("", "../etc", ".x", "a b"):
        status, out = site.vkradm(command, name, pipe_input=b"initial-pw1\n")
        h.check_equal((status, out), (1, b"*** vkradm %s failed: VKR2014E The node name is not "
                                      b"valid (1 to 64 letters, digits, '.', '_' or '-', "
                                      b"not starting with '.'): "
                                      b"\"%s\"\n" % (command.encode(), name.encode())),
                      "%s of node name %r" % (command, name))

# A name too long is named cut to the longest a node name may be.
status, out = site.vkradm("status", "N" * 70)
h.check((status, out[-69:]) == (1, b': "' + b"N" * 64 + b'"\n'), "too long a name: %r" % out)


def echo_on(terminal):
    return bool(terminal.attrs()[3] & termios.ECHO)


# The initial password from the terminal: asked twice, never echoed.
t = h.Terminal([s.VKRADM] + s.register_args(), env=site.env)
t.wait_terminal(b"Initial password for node OSTRELDA1: ")
h.check(not echo_on(t), "echo is off for the initial password")
t.send(b"term-pass-1\n")
t.wait_terminal(b"Type it again: ")
t.send(b"term-pass-1\n")
t.proc.wait(10)
h.check(echo_on(t), "echo is back after register")
run = t.wait_exit()
h.check_equal(run.status, 0, "register from the terminal", run)
h.check(b"term-pass-1" not in run.terminal, "the password is not shown", run)
site.passwords.add("term-pass-1")
site.check_signs_on("term-pass-1", "registered from the terminal")

status, out = site.vkradm("register", s.NODE, pipe_input=b"another-pw\n")
h.check(status == 1 and b"VKR2034E The node is already registered with the server: OSTRELDA1"
        in out, "registering twice: %r" % out)

# Two entries that differ, and a signal at the prompt: echo comes back either way.
t = h.Terminal([s.VKRADM] + s.register_args("N2"), env=site.env)
t.wait_terminal(b"Initial password for node N2: ")
t.send(b"one-pass-1\n")
t.wait_terminal(b"Type it again: ")
t.send(b"two-pass-2\n")
t.proc.wait(10)
h.check(echo_on(t), "echo is back after two entries that differ")
run = t.wait_exit()
h.check(run.status == 1 and b"the two passwords differ" in run.terminal + run.stdout,
        "two entries that differ", run)

t = h.Terminal([s.VKRADM] + s.register_args("N3"), env=site.env)
t.wait_terminal(b"Initial password for node N3: ")
t.send(b"half-typed")
t.signal(signal.SIGTERM)
t.proc.wait(10)
h.check(echo_on(t), "echo is back after a signal at the prompt")
run = t.wait_exit()
h.check_equal(run.status, -signal.SIGTERM, "the signal still ends vkradm", run)
status, _ = site.vkradm("status", "N3")
h.check_equal(status, 1, "nothing registered by the interrupted run")

# The initial password from a pipe must meet the minimum length and the character rules;
# a NUL byte, which no password can hold, is refused, not taken for the end of the password.
INVALID = (b"*** vkradm register failed: VKR2041E The password is not valid: it must be 1 to 64 "
           b"printable ASCII characters.\n")
for password, message in [(b"short\n", b"VKR2042E"), (b"x" * 65 + b"\n", b"longer than 64"),
                          (b"\n", b"VKR2041E"), (b"", b"no password was given"),
                          (b"abcdefgh\0TAIL\n", INVALID), (b"abcdefgh\0\n", INVALID),
                          (b"\0abcdefgh", INVALID), (b"\0", INVALID)]:
    status, out = site.vkradm(*s.register_args("N4"), pipe_input=password)
    h.check(status == 1 and message in out, "initial password %r: %r" % (password, out))
h.check_equal(site.vkradm("status", "N4")[0], 1, "no refused initial password registered N4")

# The highest iteration count is taken (one derivation of it, some seconds; the build sets
# a lower count where a derivation costs ten times as much).
TOP_ITERATIONS = os.environ.get("VKRADM_TOP_ITERATIONS", "10000000")
status, out = site.vkradm("register", "N6", "--iterations", TOP_ITERATIONS,
                          pipe_input=b"max-iterations\n")
h.check_equal(status, 0, "register with %s iterations: %r" % (TOP_ITERATIONS, out))
status, out = site.vkradm("status", "N6")
h.check(status == 0 and b"Iterations:        %s\n" % TOP_ITERATIONS.encode() in out,
        "the record keeps %s iterations: %r" % (TOP_ITERATIONS, out))

# An argument too many: the usage, and the command does not run.
status, out = site.vkradm("expire", s.NODE, "extra")
h.check(status == 1 and USAGE in out, "usage for expire with an argument too many: %r" % out)
status, out = site.vkradm("status", s.NODE)
h.check(b"Password expired:  no\n" in out, "expire with an argument too many did nothing: %r"
        % out)

# A password piped with a CR LF line end, as from a file written on Windows: the CR is not
# part of it.
crlf_site = s.make_site(s.NODE.lower(), heading=s.TEST_HEADING)
status, out = crlf_site.vkradm(*s.register_args(), pipe_input=b"crlf-pass-1\r\n")
h.check_equal(status, 0, "register with a CR LF line end: %r" % out)
crlf_site.passwords.add("crlf-pass-1")
crlf_site.check_signs_on("crlf-pass-1", "registered with a CR LF line end")
crlf_site.close()

# Status, before and after expiry, and with a damaged password file.
status, out = site.vkradm("status", s.NODE)
h.check(status == 0 and b"Password expired:  no\n" in out and b"Iterations:        1000\n" in out
        and b"Minimum length:    8\n" in out and b"Password set:      20" in out and
        b"Password file:     present, matches the server's record\n" in out, "status: %r" % out)
site.vkradm("expire", s.NODE)
status, out = site.vkradm("status", s.NODE)
h.check(b"Password expired:  yes\n" in out, "status after expire: %r" % out)
# A node that does not exist: refused, and no file (no lock) is left for it.
before = sorted(site.files())
for command in ("status", "expire"):
    status, out = site.vkradm(command, "N9")
    h.check_equal((status, out), (1, b"*** vkradm %s failed: VKR2033E The node is not registered "
                                  b"with the server: N9\n" % command.encode()),
                  command + " of an unknown node")
h.check_equal(sorted(site.files()), before, "no file for an unknown node")

# A password file that is a symbolic link: status and sign-on name the one fault alike.
password_file = site.password_dir + "/OSTRELDA1.pwd"
os.rename(password_file, site.root + "/elsewhere.pwd")
os.symlink(site.root + "/elsewhere.pwd", password_file)
status, out = site.vkradm("status", s.NODE)
h.check(status == 0 and b"Password file:     not usable: VKR2052E The stored password is refused"
        in out, "status with the password file a link: %r" % out)
status, signon_out = site.vkradm("signon")
h.check(status == 1 and b"*** vkradm signon failed: VKR2052E" in signon_out,
        "signon with the password file a link: %r" % signon_out)
os.unlink(password_file)
with open(os.open(password_file, os.O_WRONLY | os.O_CREAT, 0o600), "w") as f:
    f.write("garbage\n")
status, out = site.vkradm("status", s.NODE)
h.check(status == 0 and b"Password file:     not usable: VKR2051E" in out,
        "status with a damaged password file: %r" % out)
status, out = site.vkradm("signon")
h.check(status == 1 and b"*** vkradm signon failed: VKR2051E" in out,
        "signon with a damaged password file: %r" % out)
site.check_no_password_in_files("vkradm")
site.close()

h.done()
