"""Checks the Windows console's hold and release under Wine, through a probe that holds the
console as credprime does: held, the console's echo is off and nothing else changes; an
entry gives the held state back; keys typed after the last entry are discarded when the
console is given back, and the input mode is then exactly the one found at the start."""
import os
import re
import time

import harness as h

PROBE = os.environ["CONSOLE_HOLD_PROBE"]
ECHO_INPUT = 0x4

t = h.Terminal([PROBE])


def wait_stdout(step, timeout=h.HANG_LIMIT):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        with open(t.stdout_path, "rb") as f:
            if re.search(rb"^" + step.encode() + rb" ", f.read(), re.M):
                return
        time.sleep(0.02)
    raise h.Timeout("the probe never reported " + step)


with h.scenario(t):
    t.wait_raw(timeout=h.HANG_LIMIT)
    wait_stdout("held")
    t.send(b"ab\r")
    wait_stdout("between")
    t.send(b"zz")
    r = t.wait_exit()
    steps = {m.group(1).decode(): (int(m.group(2), 16), int(m.group(3)))
             for m in re.finditer(rb"^(\w+) mode=([0-9a-f]+) events=(\d+)$", r.stdout, re.M)}
    h.check_equal(sorted(steps), ["between", "held", "released", "start", "typed"],
                  "the probe reported every step", r)
    if len(steps) == 5:
        start = steps["start"][0]
        h.check(start & ECHO_INPUT, "the console echoes at the start", r)
        h.check_equal(steps["held"][0], start & ~ECHO_INPUT, "held: echo off, nothing else", r)
        h.check_equal(steps["between"][0], steps["held"][0], "after an entry: held again", r)
        h.check(steps["typed"][1] > 0, "the keys typed after the entry are queued", r)
        h.check_equal(steps["released"], (start, 0),
                      "released: the mode found at the start, the unread keys discarded", r)
    h.check(b"\n[2] ab\n" in r.stdout, "the entry read what was typed", r)
    h.check_equal(r.status, 0, "exit status", r)

h.done()
