"""A site that cannot work stops the shipped program at its start-up check, against the
stand-in library, before any prompt: no options file (the text says where to put one), a
server folder that is missing or open to others, a folder on the way that others can
change, a node that is not registered or whose record is damaged or readable by others, a
password folder open to others, a stored password file that others could read. Each gives the library's text in the start-up form
("\n %s\n"), status 1, nothing on the terminal, and the calls level query, set-up, the
text of the code and clean-up (traced by a shim in front of the stand-in). vkradm register
refuses a node that cannot be registered before it asks for the password, without making
its folder."""
import os

import harness as h
import standin as s

TRACE_SHIM = os.environ["TRACE_CALLS_SHIM"]
IS_ROOT = os.geteuid() == 0
NOBODY = 65534


def traced_env(site, trace_path):
    """The site's environment with the calls traced to trace_path."""
    # A sanitized build wants its runtime first among the libraries; the shim comes first.
    asan = os.environ.get("ASAN_OPTIONS", "")
    return dict(site.env, VKR_CALL_TRACE=trace_path,
                ASAN_OPTIONS=(asan + ":" if asan else "") + "verify_asan_link_order=0")


def credprime_traced(site):
    """Runs credprime in a terminal against the stand-in, its calls traced; returns the
    Run and the calls."""
    trace_path = os.path.join(site.root, "calls")
    terminal = h.Terminal([h.CREDPRIME], env=traced_env(site, trace_path), preload=TRACE_SHIM)
    run = terminal.wait_exit(h.HANG_LIMIT)
    calls = []
    if os.path.exists(trace_path):
        with open(trace_path) as f:
            calls = f.read().splitlines()
        os.unlink(trace_path)
    return run, calls


def calls_for(code):
    return ["vkrQueryApiLevel(level=zeroed)", "vkrSetUp(1, setup=zeroed)",
            "vkrReturnCodeText(0, %d)" % code, "vkrCleanUp(1)"]


def make_folder(path, mode):
    os.mkdir(path)
    os.chmod(path, mode)


def rewrite_option(site, name, value):
    with open(site.options) as f:
        lines = [l for l in f.read().split("\n") if not l.startswith(name + " ")]
    lines.append("%s %s" % (name, value))
    with open(site.options, "w") as f:
        f.write("\n".join(lines) + "\n")


def move_under_shared(site):
    """Moves the server folder into a folder that the group can change, {root}/shared."""
    shared = os.path.join(site.root, "shared")
    make_folder(shared, 0o770)
    moved = os.path.join(shared, "server")
    if os.path.exists(site.server_dir):
        os.rename(site.server_dir, moved)
    site.server_dir = moved
    rewrite_option(site, "ServerDir", moved)


def damage_record(site):
    with open(os.path.join(site.server_dir, s.NODE + ".rec"), "w") as f:
        f.write("garbage\n")


def open_stored_password(site):
    """Stores the password (a credprime run), then lets others read the file."""
    run = site.credprime("initial-pw1")
    h.check_equal(run.status, 0, "the password is stored", run)
    os.chmod(os.path.join(site.password_dir, s.NODE + ".pwd"), 0o644)


# (what, needs root, what to do to a registered site, code, text with {root} and the like)
CASES = [
    ("no options file", False,
     lambda site: site.env.update(VKR_CONFIG=site.root + "/missing.sys"), 2010,
     "VKR2010E The client options file was not found: {root}/missing.sys: name the file in "
     "VKR_CONFIG, or put it at /etc/vkr/kpl.sys; kpl.sys(5) describes it"),
    ("a ServerDir with a typo", False,
     lambda site: rewrite_option(site, "ServerDir", site.root + "/servr"), 2030,
     "VKR2030E The server folder does not exist: {root}/servr"),
    ("a ServerDir under a folder that does not exist", False,
     lambda site: rewrite_option(site, "ServerDir", site.root + "/none/server"), 2030,
     "VKR2030E The server folder does not exist: {root}/none/server"),
    ("the node not registered", False,
     lambda site: rewrite_option(site, "NodeName", "ostrelda2"), 2033,
     "VKR2033E The node is not registered with the server: OSTRELDA2"),
    ("the server folder open to others", False,
     lambda site: os.chmod(site.server_dir, 0o755), 2031,
     "VKR2031E The server folder is refused, as others could read or change it: "
     "{server_dir}: mode 0755 lets others in (0700 wanted)"),
    ("a folder on the way that the group can change", False, move_under_shared, 2031,
     "VKR2031E The server folder is refused, as others could read or change it: "
     "{server_dir}: {root}/shared, on the way to it: mode 0770 lets group or others change "
     "it (chmod go-w {root}/shared fixes that)"),
    ("the server folder owned by another user", True,
     lambda site: os.chown(site.server_dir, NOBODY, -1), 2039,
     "VKR2039E The server folder is refused, as it belongs to another user: "
     "{server_dir}: owned by user 65534, not by the user running this"),
    ("the record damaged", False, damage_record, 2035,
     "VKR2035E The server's record of the node is damaged: {server_dir}/OSTRELDA1.rec: "
     "line 1: not \"vkr-node-record 2\""),
    ("the record readable by others", False,
     lambda site: os.chmod(os.path.join(site.server_dir, s.NODE + ".rec"), 0o604), 2036,
     "VKR2036E The server's record of the node is refused, as others could read or change it: "
     "{server_dir}/OSTRELDA1.rec: mode 0604 lets others in (0600 wanted)"),
    ("the password folder open to others", False,
     lambda site: make_folder(site.password_dir, 0o711), 2052,
     "VKR2052E The stored password is refused, as others could read or change it: "
     "{password_dir}: mode 0711 lets others in (0700 wanted)"),
    # Said before anyone types a password, rather than replaced by a new file unsaid.
    ("the stored password readable by others", False, open_stored_password, 2052,
     "VKR2052E The stored password is refused, as others could read or change it: "
     "{password_dir}/OSTRELDA1.pwd: mode 0644 lets others in (0600 wanted)"),
]

for what, needs_root, damage, code, text in CASES:
    if needs_root and not IS_ROOT:
        print("SKIPPED: %s: makes a folder of another user with chown, so needs root" % what)
        continue
    site = s.make_site(s.NODE.lower(), heading=s.TEST_HEADING)
    site.register("initial-pw1")
    damage(site)
    run, calls = credprime_traced(site)
    expected = text.format(root=site.root, server_dir=site.server_dir,
                           password_dir=site.password_dir)
    h.check_equal((run.status, run.stdout), (1, b"\n " + expected.encode() + b"\n"),
                  what + ": stops at the start-up check", run)
    h.check(run.terminal == b"", what + ": nothing shown on the terminal", run)
    h.check_equal(calls, calls_for(code), what + ": set-up fails, clean-up follows", run)
    site.close()

# The control: a site that works gets to the prompts, with the options query after the
# set-up, and the session's calls after them.
site = s.make_site(s.NODE.lower(), heading=s.TEST_HEADING)
site.register("initial-pw1")
trace_path = os.path.join(site.root, "calls")
run = h.run([h.CREDPRIME], keys=site.keys("initial-pw1"), preload=TRACE_SHIM, timeout=h.HANG_LIMIT,
            env=traced_env(site, trace_path))
with open(trace_path) as f:
    calls = f.read().splitlines()
h.check_equal((run.status, run.stdout.endswith(s.ACCEPTED), calls),
              (0, True, ["vkrQueryApiLevel(level=zeroed)", "vkrSetUp(1, setup=zeroed)",
                         "vkrQueryClientOptions(options=set)",
                         "vkrSignOn(node=NULL, password=set)", "vkrChangePassword(1)",
                         "vkrSignOff(1)", "vkrCleanUp(1)"]),
              "a site that works gets to the prompts", run)
site.close()


def vkradm_in_terminal(site, *args):
    return h.Terminal([s.VKRADM] + list(args), env=site.env).wait_exit(h.HANG_LIMIT)


# vkradm register: the node and its folders are checked before the password is asked for.
site = s.make_site(s.NODE.lower(), heading=s.TEST_HEADING)
site.register("initial-pw1")
run = vkradm_in_terminal(site, *s.register_args())
h.check_equal((run.status, run.stdout, run.terminal),
              (1, b"*** vkradm register failed: VKR2034E The node is already registered with the "
                  b"server: OSTRELDA1\n", b""),
              "register of a registered node: refused before the prompt", run)
os.chmod(site.server_dir, 0o750)
run = vkradm_in_terminal(site, *s.register_args("N2"))
h.check_equal((run.status, run.stdout, run.terminal),
              (1, b"*** vkradm register failed: VKR2031E The server folder is refused, as others "
                  b"could read or change it: %s: mode 0750 lets others in (0700 wanted)\n"
                  % site.server_dir.encode(), b""),
              "register into a server folder open to others: refused before the prompt", run)
site.close()

# A new site whose way to the server folder others can change: refused before the prompt,
# and the server folder is not made.
site = s.make_site(s.NODE.lower(), heading=s.TEST_HEADING)
move_under_shared(site)
run = vkradm_in_terminal(site, *s.register_args())
h.check_equal((run.status, run.stdout, run.terminal),
              (1, b"*** vkradm register failed: VKR2031E The server folder is refused, as others "
                  b"could read or change it: %s: %s/shared, on the way to it: mode 0770 lets "
                  b"group or others change it (chmod go-w %s/shared fixes that)\n"
                  % (site.server_dir.encode(), site.root.encode(), site.root.encode()),
               b""),
              "register under a folder the group can change: refused before the prompt", run)
h.check(not os.path.exists(site.server_dir), "the server folder is not made")
site.close()

h.done()
