"""Two runs of the shipped program at once against one node, and runs killed in the middle
of the update: afterwards the server's record and the password file agree, and either the
old password works or the new one, never neither."""
import os
import signal

import harness as h
import standin as s

# Two runs at once, each setting its own new password: exactly one wins.
for round_number in range(4):
    site = s.make_site(s.NODE.lower(), heading=s.TEST_HEADING)
    site.register("initial-pw1")
    first, first_keys = site.terminal("initial-pw1", "first-pw-%d" % round_number)
    second, second_keys = site.terminal("initial-pw1", "second-pw-%d" % round_number)
    first.wait_raw()
    second.wait_raw()
    first.send(first_keys)
    second.send(second_keys)
    runs = [first.wait_exit(h.HANG_LIMIT), second.wait_exit(h.HANG_LIMIT)]
    what = "two runs at once, round %d" % round_number
    h.check_equal(sorted(run.status for run in runs), [0, 1], what + ": one run wins", runs[0])
    winner = runs[0] if runs[0].status == 0 else runs[1]
    loser = runs[1] if winner is runs[0] else runs[0]
    h.check(loser.stdout.endswith(s.WRONG_PASSWORD), what + ": the other is refused", loser)
    site.check_stored_password_works(what)
    new = "first-pw-%d" % round_number if winner is runs[0] else "second-pw-%d" % round_number
    site.check_refused("initial-pw1", what)
    site.check_signs_on(new, what)
    site.close()

# Two runs at once storing the current password again: both succeed.
site = s.make_site(s.NODE.lower(), heading=s.TEST_HEADING)
site.register("initial-pw1")
terminals = [site.terminal("initial-pw1") for _ in range(2)]
for terminal, _ in terminals:
    terminal.wait_raw()
for terminal, keys in terminals:
    terminal.send(keys)
runs = [terminal.wait_exit(h.HANG_LIMIT) for terminal, _ in terminals]
h.check_equal([run.status for run in runs], [0, 0], "two runs storing the password again", runs[0])
site.check_stored_password_works("two runs storing the password again")
site.close()

# Killed at each point of the update (the test build of the library kills itself there).
KILL_POINTS = [
    ("password-file-written", "old"),   # the new password file waits beside the old one
    ("record-written", "old"),          # the new record too, not yet in place
    ("record-replaced", "new"),         # the server has the new password, the client not yet
    ("password-file-replaced", "new"),  # both in place, the folder not yet synced
]
for point, survivor in KILL_POINTS:
    what = "killed at " + point
    site = s.make_site(s.NODE.lower(), heading=s.TEST_HEADING)
    site.register("initial-pw1")
    site.check_signs_on("initial-pw1", what + ", before")  # an old password file exists
    run = site.credprime("initial-pw1", "killed-pw2",
                         env={"LD_LIBRARY_PATH": s.TEST_HOOKS_DIR, "VKR_TEST_KILL_AT": point})
    h.check_equal(run.status, -signal.SIGKILL, what + ": the run was killed", run)
    # The next operation under the lock finishes or undoes what the run left.
    site.check_stored_password_works(what)
    status, out = site.vkradm("status", s.NODE)
    h.check(b"Password file:     present, matches the server's record\n" in out,
            what + ": the record and the password file agree: %r" % out)
    leftovers = [path for path in site.files() if path.endswith(".new")]
    h.check_equal(leftovers, [], what + ": nothing is left half written")
    works, refused = (("initial-pw1", "killed-pw2") if survivor == "old"
                      else ("killed-pw2", "initial-pw1"))
    site.check_refused(refused, what)
    site.check_signs_on(works, what)
    site.check_no_password_in_files(what)
    site.close()

h.done()
