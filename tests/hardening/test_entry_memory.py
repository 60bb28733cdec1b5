"""While credprime waits in an entry, as an attacker with the machine's own means would look
at it: its core-file limit is 0, soft and hard, so that no signal can leave a core file
with the passwords in it; and every copy of the passwords typed so far, the current one and
half a new one, that its memory holds lies in pages it has locked (a mapping marked "lo" in
/proc/PID/smaps), so that none of them can be written to swap. Reading the memory of a
process that has made itself unreadable needs root (CAP_SYS_PTRACE): elsewhere the test
says so and is skipped."""
import os
import resource
import subprocess

import harness as h

CURRENT = b"Cur-secret-1"
HALF_NEW = b"New-sec"

if os.geteuid() != 0:
    h.skip("reading the memory of a process that others may not read needs root")
memlock = resource.getrlimit(resource.RLIMIT_MEMLOCK)[0]
# Under AddressSanitizer a function's locals may live in its fake stack, on the heap, which
# the program does not lock: the locked pages are the shipped build's to show.
sanitized = any(b"__asan_init" in subprocess.run(["nm"] + options + [h.CREDPRIME],
                                                 stdout=subprocess.PIPE,
                                                 stderr=subprocess.DEVNULL).stdout
                for options in ([], ["-D"]))


def mappings(pid):
    """The process's mappings from /proc/PID/smaps: (start, end, name, flags)."""
    found = []
    with open("/proc/%d/smaps" % pid) as f:
        for line in f:
            fields = line.split()
            if "-" in fields[0] and len(fields) >= 5 and ":" not in fields[0]:
                start, end = (int(part, 16) for part in fields[0].split("-"))
                found.append([start, end, fields[5] if len(fields) > 5 else "", []])
            elif fields[0] == "VmFlags:":
                found[-1][3] = fields[1:]
    return found


def copies(pid, secret):
    """Every address in the process's writable memory that holds secret."""
    found = []
    with open("/proc/%d/mem" % pid, "rb", buffering=0) as mem:
        for start, end, _, flags in mappings(pid):
            if "wr" not in flags or "rd" not in flags:
                continue
            try:
                mem.seek(start)
                data = mem.read(end - start)
            except OSError:
                continue
            at = data.find(secret)
            while at >= 0:
                found.append(start + at)
                at = data.find(secret, at + 1)
    return found


t = h.Terminal([h.CREDPRIME], script="")
with h.scenario(t):
    t.wait_raw(timeout=h.HANG_LIMIT)
    t.send(CURRENT + b"\r")
    t.wait_terminal(b"*" * len(CURRENT), timeout=h.HANG_LIMIT)
    t.wait_raw(timeout=h.HANG_LIMIT)
    t.send(HALF_NEW)
    t.wait_terminal(b"*" * (len(CURRENT) + len(HALF_NEW)), timeout=h.HANG_LIMIT)
    pid = t.proc.pid

    with open("/proc/%d/limits" % pid) as f:
        core = [line.split()[4:6] for line in f if line.startswith("Max core file size")]
    h.check_equal(core, [["0", "0"]], "credprime in an entry: core-file limit 0, soft and hard")

    if sanitized:
        print("not checked: the locked pages, in a build with AddressSanitizer")
    elif memlock != resource.RLIM_INFINITY and memlock < 256 * 1024:
        print("not checked: the limit on locked memory (%d bytes) is too low to lock the "
              "entries" % memlock)
    else:
        with open("/proc/%d/status" % pid) as f:
            locked = [int(line.split()[1]) for line in f if line.startswith("VmLck:")]
        h.check(locked and locked[0] >= 64, "credprime has at least 64 kB locked (VmLck %r)"
                % locked)
        spans = mappings(pid)
        for secret in (CURRENT, HALF_NEW):
            where = copies(pid, secret)
            print("%r: %d copies, at %s" % (secret, len(where), " ".join("%#x" % a for a in where)))
            h.check(len(where) > 0, "credprime's memory holds %r (else this proves nothing)"
                    % secret)
            for address in where:
                span = next(s for s in spans if s[0] <= address < s[1])
                h.check("lo" in span[3], "the copy of %r at %#x lies in a locked mapping "
                        "(%#x-%#x %s, flags %s)" % (secret, address, span[0], span[1],
                                                    span[2], " ".join(span[3])))
    t.send(b"ret-2\r")
    t.wait_raw(timeout=h.HANG_LIMIT)
    t.send(b"New-secret-2\r")
    run = t.wait_exit(timeout=h.HANG_LIMIT)
    h.check_equal(run.status, 0, "credprime goes on to change the password", run)
h.done()
