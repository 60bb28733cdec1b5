"""Checks vkradm's hidden reads, which go through the program's console layer: the
initial password is read from the terminal with nothing echoed, keys typed ahead (the
second entry with the first) are kept for the second prompt, keys typed while vkradm
works after the reads are neither echoed nor left for the shell, a stop at a prompt and fg
draw the prompt again (also when the stop came with keys not yet read), Ctrl+C at a prompt ends vkradm with the terminal restored, and
while it waits no core file could be written."""
import os
import shutil
import signal

import harness as h
import jobs as j
import standin as s

VKRADM = os.path.join(h.BUILD_DIR, "vkradm")

folders = s.make_site(node="n1", prefix="vkradm-console-")
site, options = folders.root, folders.options
env = {"VKR_CONFIG": options}
PROMPT = b"Initial password for node N1: "
AGAIN = b"Type it again: "

# Both entries typed at once at the first prompt, then keys typed during the hashing.
job = j.Job([VKRADM, "register", "n1"], env=env)
with h.scenario(job, "register"):
    job.term.wait_terminal(PROMPT)
    pid = job.pid()
    with open("/proc/%d/limits" % pid) as f:
        core = [line for line in f if line.startswith("Max core file size")]
    h.check(core and core[0].split()[4:6] == ["0", "0"], "no core file: %r" % core)
    job.term.send(b"typed-ahead-1\rtyped-ahead-1\r")
    job.term.wait_terminal(AGAIN)
    job.term.send(b"Secret-typed\r")
    event = job.event(1, timeout=h.HANG_LIMIT)
    run = job.finish()
    j.check_given_back(job, event, "exit 0", "register", run)
    h.check_equal(run.terminal, PROMPT + b"\r\n" + AGAIN + b"\r\n",
                  "register: the prompts, nothing of the keys", run)
    h.check(run.stdout.startswith(b"Node N1 is registered"), "register: registered", run)

# Stopped at the prompt, then fg: the prompt again, and the keys typed before the stop kept.
job = j.Job([VKRADM, "register", "n3"], env=env)
with h.scenario(job, "stop at the prompt"):
    prompt = b"Initial password for node N3: "
    job.term.wait_terminal(prompt)
    job.term.wait_raw()
    # A stop discards the keys not yet read, so they are sent where the reads can be seen.
    before = b"before-" if job.term.send_read(b"before-", job.pid()) else b""
    os.kill(job.pid(), signal.SIGTSTP)
    j.check_given_back(job, job.event(1), "stopped %d" % signal.SIGTSTP, "stop at the prompt")
    job.resume(1)
    job.term.wait_terminal(prompt, count=2)
    job.term.send(b"before-"[len(before):] + b"stop1\rbefore-stop1\r")
    event = job.event(2, timeout=h.HANG_LIMIT)
    run = job.finish()
    j.check_given_back(job, event, "exit 0", "after the stop", run)
    h.check_equal(run.terminal, prompt + prompt + b"\r\n" + AGAIN + b"\r\n",
                  "after the stop: the prompt drawn again, nothing of the keys", run)

# Stopped while keys it has not read yet are in flight: the stop discards them, and the
# continued entry is drawn again all the same (it must not wait in a read for keys that are
# gone); Ctrl+C then ends it.
job = j.Job([VKRADM, "register", "n4"], env=env)
with h.scenario(job, "stop, keys in flight"):
    prompt = b"Initial password for node N4: "
    job.term.wait_terminal(prompt)
    job.term.wait_raw()
    job.term.send(b"in-flight")
    os.kill(job.pid(), signal.SIGTSTP)
    j.check_given_back(job, job.event(1), "stopped %d" % signal.SIGTSTP, "stop, keys in flight")
    job.resume(1)
    job.term.wait_terminal(prompt, count=2)
    job.term.send(b"\x03")
    j.check_given_back(job, job.event(2), "signal %d" % signal.SIGINT, "Ctrl+C after the stop",
                       job.finish())

# Ctrl+C at the prompt.
job = j.Job([VKRADM, "register", "n2"], env=env)
with h.scenario(job, "Ctrl+C"):
    job.term.wait_terminal(b"Initial password for node N2: ")
    job.term.send(b"half\x03")
    event = job.event(1)
    run = job.finish()
    j.check_given_back(job, event, "signal %d" % signal.SIGINT, "Ctrl+C at the prompt", run)
    h.check(b"half" not in run.terminal, "Ctrl+C at the prompt: nothing echoed", run)

shutil.rmtree(site, ignore_errors=True)
h.done()
