"""Checks a whole session on Windows against the stand-in VKRAPI64.dll under Wine, as an
operator runs it: vkradm.exe registers the node, credprime.exe signs on with the initial
password and sets a new one, and vkradm.exe signs on with the stored password file alone,
as a later backup would; Ctrl+C at vkradm.exe's prompt ends it. The options file and its
folders are Windows paths (drive Z:), the folders missing on the way to them are made, the
same folders are reached when named with '/' and '..', a folder that is not from a drive's
root is refused, and so are an options file that others
could change and a site in a folder from which others can remove what it holds. A site that
cannot work stops before any prompt. Texts name files in Windows' form (a damaged record as
its folder, a backslash and NODE.rec), follow a file's name with the system's reason for
it, and send the operator to kpl.sys.5.txt, not to a manual page."""
import os
import shutil
import tempfile

import common as c
import harness as h
import standin as s

VKRADM = os.environ["VKRADM"]
NODE = s.NODE
INITIAL, NEW = "Init-pass1", "New-pass-22"

# Not in /tmp: Wine gives its mode (1777) as an access list that lets everyone remove what
# it holds, and Windows has no sticky folders to make that safe, so the walk refuses it
# (checked at the end). Nor below the build folder, which may itself lie in /tmp (a clone in
# a folder that mktemp -d made): on the prefix's drive C:, whose root is the prefix's
# drive_c, made 0755 whatever the umask that Wine made it under.
drive_c = os.path.join(os.environ["WINEPREFIX"], "drive_c")
os.chmod(drive_c, 0o755)
root = tempfile.mkdtemp(prefix="vkr-site-", dir=drive_c)


def windows_path(path):
    """Returns path, in drive_c, as the program names it on drive C:."""
    return "C:" + path[len(drive_c):].replace("/", "\\")


# Neither folder exists yet, nor the folders on the way to them: vkradm register and
# credprime make them, as C:\ProgramData\vkr\server is made where C:\ProgramData\vkr is missing.
server_dir = windows_path(os.path.join(root, "vkr", "deep", "server"))
password_dir = windows_path(os.path.join(root, "vkr", "password"))
options = os.path.join(root, "kpl.sys")
s.write_options(options, s.options_text(NODE.lower(), server_dir, password_dir,
                                       heading="client options of a Windows end-to-end test"),
                newline="\r\n")
env = {"VKR_CONFIG": windows_path(options)}

# Typed at the console: the initial password twice, with nothing echoed.
r = h.run([VKRADM] + s.register_args(), env=env,
          keys=b"%s\r%s\r" % (INITIAL.encode(), INITIAL.encode()), timeout=h.HANG_LIMIT)
h.check_equal((r.status, r.stdout.endswith(
                   b"Node OSTRELDA1 is registered with the server in %s.\n" % server_dir.encode())),
              (0, True), "vkradm.exe register at the console", r)
h.check(b"Type it again:" in r.terminal, "vkradm.exe asks twice at the console", r)
c.shows_no_password(h, r, [INITIAL], "vkradm.exe register")

r = h.run([h.CREDPRIME], env=env, keys=b"%s\r%s\r%s\r" % (INITIAL.encode(), NEW.encode(),
                                                           NEW.encode()), timeout=h.HANG_LIMIT)
h.check_equal((r.status, r.stdout), (0, c.BANNER + c.CURRENT + c.NEW + c.AGAIN + c.ACCEPTED_NEW),
              "credprime.exe sets a new password", r)
c.shows_no_password(h, r, [INITIAL, NEW], "credprime.exe")
h.check(os.path.exists(os.path.join(root, "vkr", "password", NODE + ".pwd")),
        "credprime.exe stored the password file", r)

r = h.run([VKRADM, "signon"], env=env, stdin="pipe", timeout=h.HANG_LIMIT)
h.check_equal((r.status, r.stdout),
              (0, b"Signed on as node OSTRELDA1 with the stored password: it works.\n"),
              "vkradm.exe signs on with the stored password file", r)

# The same site named with '/' for '\' and with a ".." on the way, as Windows takes them:
# the walk steps through them to the same folders.
forms = os.path.join(root, "forms.sys")
with open(forms, "w", newline="\r\n") as f:
    f.write("NodeName %s\nPasswordAccess generate\nServerDir %s\nPasswordDir %s\n"
            % (NODE, server_dir.replace("\\deep\\", "\\deep\\..\\deep\\").replace("\\", "/"),
               password_dir.replace("\\", "/")))
r = h.run([VKRADM, "signon"], env={"VKR_CONFIG": windows_path(forms).replace("\\", "/")},
          stdin="pipe", timeout=h.HANG_LIMIT)
h.check_equal((r.status, r.stdout),
              (0, b"Signed on as node OSTRELDA1 with the stored password: it works.\n"),
              "vkradm.exe signs on with the site named with '/' and '..'", r)

# The initial password no longer signs on.
r = h.run([h.CREDPRIME], env=env, keys=INITIAL.encode() + b"\r\r", timeout=h.HANG_LIMIT)
h.check_equal(r.status, 1, "the initial password is refused after the change", r)
h.check(b"*** Server signon failed: " in r.stdout, "the refusal names the sign-on", r)

# Ctrl+C at vkradm.exe's hidden prompt ends it, registering nothing. Wine's console drops
# the keys still queued when Ctrl+C comes, so it comes alone.
t = h.Terminal([VKRADM] + s.register_args("OSTRELDA2"), env=env)
with h.scenario(t, "Ctrl+C at vkradm.exe's prompt"):
    t.wait_raw(timeout=h.HANG_LIMIT)
    t.send(b"\x03")
    r = t.wait_exit(timeout=h.HANG_LIMIT)
    h.check_equal((isinstance(r.status, int), r.stdout), (True, b""),
                  "Ctrl+C at vkradm.exe's prompt ends it", r)
    h.check(b"Type it again:" not in r.terminal,
            "Ctrl+C at vkradm.exe's prompt: no second prompt", r)
r = h.run([VKRADM, "status", "OSTRELDA2"], env=env, stdin="pipe", timeout=h.HANG_LIMIT)
h.check_equal((r.status, b"VKR2033E" in r.stdout), (1, True),
              "Ctrl+C at vkradm.exe's prompt: the node is not registered", r)

# A site that cannot work stops at the start-up check, before any prompt: a ServerDir with a
# typo, and a node that is not registered; vkradm.exe register refuses a registered node
# before it asks for the password.
typo_dir = server_dir + "x"
node2 = os.path.join(root, "node2.sys")
for what, lines, text in [
        ("a ServerDir with a typo", s.options_text(NODE, typo_dir, password_dir),
         "VKR2030E The server folder does not exist: " + typo_dir),
        ("a node that is not registered", s.options_text("OSTRELDA2", server_dir, password_dir),
         "VKR2033E The node is not registered with the server: OSTRELDA2")]:
    with open(node2, "w", newline="\r\n") as f:
        f.write(lines)
    t = h.Terminal([h.CREDPRIME], env={"VKR_CONFIG": windows_path(node2)})
    r = t.wait_exit(h.HANG_LIMIT)
    h.check_equal((r.status, r.stdout), (1, b"\n " + text.encode() + b"\n"),
                  "credprime.exe, " + what + ": stops at the start-up check, with no prompt", r)
t = h.Terminal([VKRADM] + s.register_args(), env=env)
r = t.wait_exit(h.HANG_LIMIT)
h.check_equal((r.status, r.stdout),
              (1, b"*** vkradm register failed: VKR2034E The node is already registered with the "
                  b"server: OSTRELDA1\n"), "vkradm.exe register of a registered node", r)
h.check(b"Initial password" not in r.terminal, "vkradm.exe register: no prompt", r)

# Folders in kpl.sys are Windows paths from a drive's root or a UNC name; a path from the
# current drive's root, a drive's current folder or the current folder is refused.
for relative in ["\\vkr\\server", "/vkr/server", "Z:vkr\\server", "server"]:
    other = os.path.join(root, "relative.sys")
    with open(other, "w", newline="\r\n") as f:
        f.write("NodeName %s\nServerDir %s\n" % (NODE, relative))
    r = h.run([VKRADM, "status", NODE], env={"VKR_CONFIG": windows_path(other)}, stdin="pipe",
              timeout=h.HANG_LIMIT)
    h.check_equal((r.status, b"line 2: option ServerDir takes an absolute path" in r.stdout),
                  (1, True), "ServerDir %s is refused as relative" % relative, r)

# An options file that others could change is refused (Wine gives a file's mode bits as
# its access list, so a file everyone may write has an entry letting Everyone change it).
os.chmod(options, 0o666)
r = h.run([VKRADM, "status", NODE], env=env, stdin="pipe", timeout=h.HANG_LIMIT)
h.check_equal((r.status, b"VKR2015E" in r.stdout and b"lets others change it" in r.stdout),
              (1, True), "a kpl.sys that everyone may write is refused", r)
os.chmod(options, 0o600)

# A site in /tmp: the walk stops at Z:\tmp, naming it, before anything is made there. Wine
# shows a file of another Unix user as owned by an account that is none of those a folder on
# the way may have: for an ordinary user, whose / is root's, the walk stops at Z:\ already.
if os.stat("/").st_uid == os.geteuid():
    refused_at = (b"Z:\\tmp, on the way to it: its access list lets others remove or rename "
                  b"what it holds")
else:
    refused_at = (b"Z:\\, on the way to it: owned by an account other than the user running "
                  b"this, the administrators or the system")
in_tmp = tempfile.mkdtemp(prefix="vkr-site-")
other = os.path.join(root, "in-tmp.sys")
with open(other, "w", newline="\r\n") as f:
    f.write("NodeName %s\nServerDir %s\n"
            % (NODE, h.program_path(os.path.join(in_tmp, "server")).replace("/", "\\")))
r = h.run([VKRADM] + s.register_args(), env={"VKR_CONFIG": windows_path(other)},
          stdin="pipe", pipe_input=b"%s\n" % INITIAL.encode(), timeout=h.HANG_LIMIT)
h.check_equal((r.status, b"VKR2031E" in r.stdout and refused_at in r.stdout,
               os.listdir(in_tmp)), (1, True, []),
              "a server folder in Z:\\tmp is refused, and not made", r)
shutil.rmtree(in_tmp, ignore_errors=True)

# A missing options file points to the text that comes with the programs; a damaged record
# is named with the folder and its name joined by a backslash.
missing = windows_path(os.path.join(root, "missing.sys"))
r = h.run([VKRADM, "status", NODE], env={"VKR_CONFIG": missing}, stdin="pipe", timeout=h.HANG_LIMIT)
h.check_equal((r.status, r.stdout.startswith(b"*** vkradm status failed: VKR2010E ") and
               r.stdout.endswith(b"; kpl.sys.5.txt in the programs' folder describes it\n")),
              (1, True), "a missing kpl.sys: the text names kpl.sys.5.txt", r)
# A kpl.sys that cannot be opened (a folder) is named, and the system's reason follows it
# as a text of its own, with nothing empty between them.
folder = os.path.join(root, "folder.sys")
os.mkdir(folder)
r = h.run([VKRADM, "status", NODE], env={"VKR_CONFIG": windows_path(folder)}, stdin="pipe",
          timeout=h.HANG_LIMIT)
opening = b"*** vkradm status failed: VKR2011E The client options file could not be read: %s: " % (
    windows_path(folder).encode())
h.check_equal((r.status, r.stdout.startswith(opening),
               r.stdout[len(opening):len(opening) + 1].isalpha()), (1, True, True),
              "a kpl.sys that is a folder: its name, then the system's reason", r)
record = os.path.join(root, "vkr", "deep", "server", NODE + ".rec")
with open(record, "ab") as f:
    f.write(b"damage\r\n")
r = h.run([VKRADM, "status", NODE], env=env, stdin="pipe", timeout=h.HANG_LIMIT)
h.check_equal((r.status, r.stdout.startswith(
                  b"*** vkradm status failed: VKR2035E The server's record of the node is "
                  b"damaged: %s\\%s.rec: " % (server_dir.encode(), NODE.encode()))),
              (1, True), "a damaged record is named in Windows' form", r)

shutil.rmtree(root, ignore_errors=True)
h.done()

