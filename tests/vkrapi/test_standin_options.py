"""A bad value in kpl.sys, or a kpl.sys that others could change, stops the shipped program
at its start-up checks, against the stand-in library: the set-up fails with the text
naming the file (and the line) and the reason, and no password is ever asked for (no
prompt, the terminal never raw)."""
import os

import harness as h
import standin as s

CASES = [
    ("NodeName ../etc/passwd", 3,
     b"option NodeName takes 1 to 64 letters, digits, '.', '_' or '-', not starting with '.'"),
    ("ServerDir server", 3, b"option ServerDir takes an absolute path"),
    ("PasswordDir ./password", 3, b"option PasswordDir takes an absolute path"),
]

for line, number, reason in CASES:
    site = s.make_site(s.NODE.lower(), heading=s.TEST_HEADING)
    site.register("initial-pw1")
    with open(site.options) as f:
        lines = f.read().split("\n")
    name = line.split()[0]
    lines = [l for l in lines if not l.startswith(name + " ")]
    lines.insert(number - 1, line)
    with open(site.options, "w") as f:
        f.write("\n".join(lines))
    t = h.Terminal([h.CREDPRIME], env=site.env)
    run = t.wait_exit(h.HANG_LIMIT)
    expected = (b"\n VKR2012E The client options file is not valid: %s: line %d: %s\n"
                % (site.options.encode(), number, reason))
    h.check_equal((run.status, run.stdout), (1, expected), line + ": refused at start-up", run)
    h.check(run.terminal == b"" and b"Enter your" not in run.stdout,
            line + ": no password prompt", run)
    status, out = site.vkradm("signon")
    h.check(status == 1 and b"VKR2012E" in out and b"line %d" % number in out,
            line + ": vkradm refuses the file alike: %r" % out)
    site.close()

# A kpl.sys that the group or others could change.
for mode in (0o664, 0o646):
    site = s.make_site(s.NODE.lower(), heading=s.TEST_HEADING)
    site.register("initial-pw1")
    os.chmod(site.options, mode)
    what = "kpl.sys of mode %04o" % mode
    t = h.Terminal([h.CREDPRIME], env=site.env)
    run = t.wait_exit(h.HANG_LIMIT)
    expected = (b"\n VKR2015E The client options file is refused, as others could change it: "
                b"%s: mode %04o lets group or others change it (chmod go-w %s fixes that)\n"
                % (site.options.encode(), mode, site.options.encode()))
    h.check_equal((run.status, run.stdout), (1, expected), what + ": refused at start-up", run)
    h.check(run.terminal == b"" and b"Enter your" not in run.stdout, what + ": no password prompt",
            run)
    status, out = site.vkradm("signon")
    h.check(status == 1 and b"VKR2015E" in out and site.options.encode() in out,
            what + ": vkradm refuses the file alike: %r" % out)
    site.close()

h.done()
