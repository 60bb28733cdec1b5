"""Checks the password dialogue as a user types it in a terminal: every prompt and message
byte for byte, one star per typed character, the mismatch count that gives up on the
fourth mismatch and is not touched by an empty confirmation, and the passwords that reach
the library (the double's trace)."""
import common as c
import harness as h


def entries(*typed):
    return b"".join(t.encode() + b"\r" for t in typed)


def mismatched(current, first, second):
    return (c.CURRENT + c.NEW + c.AGAIN + c.MISMATCH, [current, first, second])


# name, typed entries, stdout after the banner, exit status, library calls after the start-up
cases = [
    ("Enter at the first prompt", [""], c.CURRENT + c.NO_CURRENT, 1, []),
    ("current password only", ["Cur-1", ""], c.CURRENT + c.NEW + c.ACCEPTED, 0,
     c.session("Cur-1", "Cur-1")[3:]),
    ("current, new and the same again", ["Cur-1", "New-22", "New-22"],
     c.CURRENT + c.NEW + c.AGAIN + c.ACCEPTED_NEW, 0, c.session("Cur-1", "New-22")[3:]),
    ("three mismatches, then a match",
     ["Cur-a", "N-a1", "N-a2", "Cur-b", "N-b1", "N-b2", "Cur-c", "N-c1", "N-c2",
      "Cur-d", "New-d", "New-d"],
     (c.CURRENT + c.NEW + c.AGAIN + c.MISMATCH) * 3 + c.CURRENT + c.NEW + c.AGAIN + c.ACCEPTED_NEW,
     0, c.session("Cur-d", "New-d")[3:]),
    ("four mismatches",
     ["Cur-a", "N-a1", "N-a2", "Cur-b", "N-b1", "N-b2", "Cur-c", "N-c1", "N-c2",
      "Cur-d", "N-d1", "N-d2"],
     (c.CURRENT + c.NEW + c.AGAIN + c.MISMATCH) * 3 + c.CURRENT + c.NEW + c.AGAIN + c.GIVE_UP,
     1, []),
    ("a mismatch, then Enter at the new password",
     ["Cur-a", "N-a1", "N-a2", "Cur-b", ""],
     c.CURRENT + c.NEW + c.AGAIN + c.MISMATCH + c.CURRENT + c.NEW + c.ACCEPTED, 0,
     c.session("Cur-b", "Cur-b")[3:]),
    ("Enter at the confirmation does not count: three more mismatches, then a match",
     ["Cur-a", "N-a1", "", "Cur-b", "N-b1", "N-b2", "Cur-c", "N-c1", "N-c2",
      "Cur-d", "N-d1", "N-d2", "Cur-e", "New-e", "New-e"],
     c.CURRENT + c.NEW + c.AGAIN + c.INVALID_NEW
     + (c.CURRENT + c.NEW + c.AGAIN + c.MISMATCH) * 3 + c.CURRENT + c.NEW + c.AGAIN + c.ACCEPTED_NEW,
     0, c.session("Cur-e", "New-e")[3:]),
    ("Enter at the confirmation, then four mismatches give up",
     ["Cur-a", "N-a1", "", "Cur-b", "N-b1", "N-b2", "Cur-c", "N-c1", "N-c2",
      "Cur-d", "N-d1", "N-d2", "Cur-e", "N-e1", "N-e2"],
     c.CURRENT + c.NEW + c.AGAIN + c.INVALID_NEW
     + (c.CURRENT + c.NEW + c.AGAIN + c.MISMATCH) * 3 + c.CURRENT + c.NEW + c.AGAIN + c.GIVE_UP,
     1, []),
    # The keys after the 64th character stay queued for the next prompt.
    ("a 64-character password ends its entry without Enter",
     ["K" * 63 + "Z" + "New-64", "New-64"],
     c.CURRENT + c.NEW + c.AGAIN + c.ACCEPTED_NEW, 0, c.session("K" * 63 + "Z", "New-64")[3:]),
]

for name, typed, stdout, status, calls in cases:
    r = h.run([h.CREDPRIME], keys=entries(*typed), script="")
    h.check_equal(r.status, status, name + ": exit status", r)
    h.check_equal(r.stdout, c.BANNER + stdout, name + ": standard output", r)
    h.check_equal(r.trace, c.STARTUP + calls, name + ": library calls", r)
    stars = b"*" * sum(len(t) for t in typed)
    if h.TERMINAL_SHOWS_BYTES:
        h.check_equal(r.terminal, stars, name + ": one star a character", r)
    else:
        # Wine's console draws the echo in its own time and, on a busy machine, may leave
        # an entry's last stars undrawn when the program ends: what it shows is stars only,
        # never more than one a character.
        h.check(stars.startswith(r.terminal),
                "%s: the echo shows %r, stars only and at most %d" % (name, r.terminal, len(stars)), r)
    c.shows_no_password(h, r, [t for t in typed if len(t) > 2], name)

h.done()
