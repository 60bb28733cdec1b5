"""Checks vkradm's hidden reads, which go through the program's console layer: the
initial password is read from the terminal with nothing echoed, keys typed ahead (the
second entry with the first) are kept for the second prompt, keys typed while vkradm
works after the reads are neither echoed nor left for the shell, Ctrl+C at a prompt ends
vkradm with the terminal restored, and while it waits no core file could be written."""
import os
import shutil
import signal
import tempfile

import harness as h
import jobs as j

VKRADM = os.path.join(h.BUILD_DIR, "vkradm")

site = tempfile.mkdtemp(prefix="vkradm-console-")  # 0700
options = os.path.join(site, "kpl.sys")
with open(options, "w") as f:
    f.write("NodeName n1\nPasswordAccess generate\nServerDir %s/server\nPasswordDir %s/password\n"
            % (site, site))
os.chmod(options, 0o600)  # whatever the umask: others may not change it
env = {"VKR_CONFIG": options}
PROMPT = b"Initial password for node N1: "
AGAIN = b"Type it again: "

# Both entries typed at once at the first prompt, then keys typed during the hashing.
job = j.Job([VKRADM, "register", "n1"], env=env)
try:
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
except h.Timeout as error:
    job.term.abandon("register: %s" % error)

# Ctrl+C at the prompt.
job = j.Job([VKRADM, "register", "n2"], env=env)
try:
    job.term.wait_terminal(b"Initial password for node N2: ")
    job.term.send(b"half\x03")
    event = job.event(1)
    run = job.finish()
    j.check_given_back(job, event, "signal %d" % signal.SIGINT, "Ctrl+C at the prompt", run)
    h.check(b"half" not in run.terminal, "Ctrl+C at the prompt: nothing echoed", run)
except h.Timeout as error:
    job.term.abandon("Ctrl+C: %s" % error)

shutil.rmtree(site, ignore_errors=True)
h.done()
