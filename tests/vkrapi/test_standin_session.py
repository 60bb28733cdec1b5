"""The shipped program against the stand-in library and its embedded server: storing the
current password again, setting a new one, a wrong or expired password, a new password
under the server's minimum, and unusable server folders."""
import os

import harness as h
import standin as s

site = s.make_site(s.NODE.lower(), heading=s.TEST_HEADING)
site.register("initial-pw1")

# The current password only: stored again, and the password file signs on without a prompt.
run = site.credprime("initial-pw1")
h.check_equal((run.status, run.stdout.endswith(s.ACCEPTED)), (0, True), "current password only", run)
site.check_stored_password_works("current password only")

# A new password: the old one is refused afterwards, the new one works.
run = site.credprime("initial-pw1", "second-pw2")
h.check_equal((run.status, run.stdout.endswith(s.ACCEPTED_NEW)), (0, True), "new password", run)
site.check_stored_password_works("new password")
site.check_refused("initial-pw1", "after the change")
site.check_signs_on("second-pw2", "after the change")

# A wrong current password.
run = site.credprime("not-the-pw", "third-pw3")
h.check_equal((run.status, run.stdout.endswith(s.SIGNON_FAILED + s.WRONG_PASSWORD)), (1, True),
              "wrong current password", run)

# An expired password: refused without a new one, changed with one.
h.check_equal(site.vkradm("expire", s.NODE)[0], 0, "vkradm expire")
run = site.credprime("second-pw2")
h.check_equal((run.status, run.stdout.endswith(
    s.SIGNON_FAILED +
    b"VKR0052E The password of this node has expired; the session may only change it.\n")),
    (1, True), "expired, no new password", run)
run = site.credprime("second-pw2", "fourth-pw4")
h.check_equal((run.status, run.stdout.endswith(s.ACCEPTED_NEW)), (0, True),
              "expired, new password", run)
status, out = site.vkradm("status", s.NODE)
h.check(status == 0 and b"Password expired:  no\n" in out and
        b"Password file:     present, matches the server's record\n" in out,
        "status after the expired password was changed: %r" % out)
site.check_signs_on("fourth-pw4", "after the expired password was changed")

# A new password under the server's minimum length: refused, the old password stays.
run = site.credprime("fourth-pw4", "short")
h.check_equal((run.status, run.stdout.endswith(
    b"*** Password change failed: VKR2042E The new password is too short: "
    b"the server requires at least 8 characters\n")), (1, True), "new password too short", run)
site.check_signs_on("fourth-pw4", "after the short password was refused")

site.check_no_password_in_files("after every run")

# Server folders that cannot be used: each its own text, naming the folder, at the start-up
# check, before any prompt.
os.chmod(site.server_dir, 0o755)
run = h.Terminal([h.CREDPRIME], env=site.env).wait_exit(h.HANG_LIMIT)
h.check_equal((run.status, run.stdout),
              (1, b"\n VKR2031E The server folder is refused, as others could read or change it: "
                  + site.server_dir.encode() + b": mode 0755 lets others in (0700 wanted)\n"),
              "server folder open to others", run)
os.rename(site.server_dir, site.server_dir + ".gone")
run = h.Terminal([h.CREDPRIME], env=site.env).wait_exit(h.HANG_LIMIT)
h.check_equal((run.status, run.stdout),
              (1, b"\n VKR2030E The server folder does not exist: " + site.server_dir.encode()
                  + b"\n"), "server folder missing", run)
site.close()

h.done()
