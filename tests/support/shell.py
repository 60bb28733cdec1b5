"""Stands in for the user's interactive shell in the pseudo-terminal: it runs a program as
a job in a process group of its own in the terminal's foreground, and whenever the job
ends or stops, takes the foreground back as a shell does and records what a shell would
meet there: the terminal's settings, and every byte left unread in its input queue (which
the shell would echo and read as its own input).

  shell.py STATE_DIR [--ignore-ttou] -- PROGRAM [ARGS...]

With --ignore-ttou the job starts with SIGTTOU ignored, so that it may change the terminal
from the background. When STATE_DIR/take appears while the job runs, the shell takes the
foreground from it, as a shell's parent or a terminal multiplexer may, and writes
STATE_DIR/taken.

STATE_DIR/before.json gets the settings before the job starts, STATE_DIR/pid its process
id, and STATE_DIR/event.N.json the Nth time the job stopped or ended: {"status": "exit N",
"signal N" or "stopped N", "settings": ..., "left": bytes as a list of ints}. After a stop
it waits for STATE_DIR/resume.N to appear, then gives the job the foreground again and
continues it, as "fg" does; or, when the file says "bg", continues it in the background,
keeping the foreground for itself, as "bg" does.
"""
import json
import os
import signal
import sys
import termios
import time


def write_json(path, value):
    with open(path + ".tmp", "w") as f:
        json.dump(value, f, default=list)
    os.rename(path + ".tmp", path)


def take_foreground(group):
    old = signal.signal(signal.SIGTTOU, signal.SIG_IGN)  # tcsetpgrp from the background
    os.tcsetpgrp(0, group)
    signal.signal(signal.SIGTTOU, old)


def unread_input():
    """Returns what waits in the terminal's input queue, leaving its settings as they are."""
    settings = termios.tcgetattr(0)
    reading = termios.tcgetattr(0)
    reading[3] &= ~termios.ICANON
    reading[6][termios.VMIN] = 0
    reading[6][termios.VTIME] = 0
    termios.tcsetattr(0, termios.TCSANOW, reading)
    left = b""
    while True:
        chunk = os.read(0, 4096)
        if not chunk:
            break
        left += chunk
    termios.tcsetattr(0, termios.TCSANOW, settings)
    return left


def main():
    state_dir = sys.argv[1]
    ignore_ttou = "--ignore-ttou" in sys.argv[2:sys.argv.index("--")]
    program = sys.argv[sys.argv.index("--") + 1:]
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)  # as a shell leaves them for its jobs
    signal.signal(signal.SIGXFSZ, signal.SIG_DFL)
    write_json(os.path.join(state_dir, "before.json"), termios.tcgetattr(0))
    job = os.fork()
    if job == 0:
        os.setpgid(0, 0)
        take_foreground(os.getpgrp())
        if ignore_ttou:
            signal.signal(signal.SIGTTOU, signal.SIG_IGN)
        os.execv(program[0], program)
    try:
        os.setpgid(job, job)  # as the child does too, whichever runs first
    except PermissionError:
        pass  # the child has run it and gone on to exec already
    with open(os.path.join(state_dir, "pid.tmp"), "w") as f:
        f.write(str(job))
    os.rename(os.path.join(state_dir, "pid.tmp"), os.path.join(state_dir, "pid"))
    events = 0
    taken = False
    while True:
        ended, status = os.waitpid(job, os.WUNTRACED | os.WNOHANG)
        if ended == 0:
            if not taken and os.path.exists(os.path.join(state_dir, "take")):
                take_foreground(os.getpgrp())
                taken = True
                write_json(os.path.join(state_dir, "taken"), True)
            time.sleep(0.005)
            continue
        take_foreground(os.getpgrp())
        if os.WIFSTOPPED(status):
            described = "stopped %d" % os.WSTOPSIG(status)
        elif os.WIFSIGNALED(status):
            described = "signal %d" % os.WTERMSIG(status)
        else:
            described = "exit %d" % os.WEXITSTATUS(status)
        settings = termios.tcgetattr(0)
        left = unread_input()
        events += 1
        write_json(os.path.join(state_dir, "event.%d.json" % events),
                   {"status": described, "settings": settings, "left": list(left)})
        if not os.WIFSTOPPED(status):
            return
        resume = os.path.join(state_dir, "resume.%d" % events)
        while not os.path.exists(resume):
            time.sleep(0.005)
        with open(resume) as f:
            if f.read() != "bg":
                take_foreground(job)
        os.killpg(job, signal.SIGCONT)


main()
