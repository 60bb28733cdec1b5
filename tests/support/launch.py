"""Runs in the pseudo-terminal and starts the console probe the way a test needs it.

Before the probe starts, it gives the terminal settings that differ from a new terminal's
(input flow control on, Ctrl+X as the interrupt key, control characters echoed plainly),
so that "put back exactly as it was" cannot pass by chance, and writes those settings, as
termios.tcgetattr lists them, to STATE_FILE as JSON.

  launch.py STATE_FILE [options] -- PROBE [ARGS...]
    --read-only-stdin      standard input is the terminal opened for reading only
    --stdout-terminal      standard output is the terminal too
    --stdin-file PATH      standard input is the file PATH (no terminal)
    --ignore NAME          the probe starts with signal NAME ignored, as under nohup
    --own-group PID_FILE   the probe runs in a process group of its own in the foreground,
                           with this launcher as its parent, so that stop signals stop it
                           (a session leader's own group is orphaned, and there they do not);
                           the probe's process id goes to PID_FILE
"""
import json
import os
import resource
import signal
import sys
import termios


def main():
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))  # SIGQUIT and the like leave no core
    # Python starts with these ignored, and an exec keeps that; a shell leaves them default.
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    signal.signal(signal.SIGXFSZ, signal.SIG_DFL)
    state_file = sys.argv[1]
    options = sys.argv[2:sys.argv.index("--")]
    probe = sys.argv[sys.argv.index("--") + 1:]

    for i, option in enumerate(options):
        if option == "--ignore":
            signal.signal(getattr(signal, options[i + 1]), signal.SIG_IGN)
    if "--stdin-file" in options:
        fd = os.open(options[options.index("--stdin-file") + 1], os.O_RDONLY)
        os.dup2(fd, 0)
        os.close(fd)
    elif os.isatty(0):
        attrs = termios.tcgetattr(0)
        attrs[0] |= termios.IXOFF
        attrs[3] &= ~termios.ECHOCTL
        attrs[6][termios.VINTR] = b"\x18"
        termios.tcsetattr(0, termios.TCSANOW, attrs)
    if "--stdout-terminal" in options:
        os.dup2(0, 1)
    if "--read-only-stdin" in options:
        fd = os.open(os.ttyname(0), os.O_RDONLY | os.O_NOCTTY)
        os.dup2(fd, 0)
        os.close(fd)
    with open(state_file + ".tmp", "w") as f:
        json.dump(termios.tcgetattr(0) if os.isatty(0) else None, f, default=list)
    os.rename(state_file + ".tmp", state_file)

    if "--own-group" not in options:
        os.execv(probe[0], probe)
    pid_file = options[options.index("--own-group") + 1]
    child = os.fork()
    if child == 0:
        os.setpgid(0, 0)
        signal.signal(signal.SIGTTOU, signal.SIG_IGN)  # taking the foreground from behind
        os.tcsetpgrp(0, os.getpgrp())
        signal.signal(signal.SIGTTOU, signal.SIG_DFL)
        os.execv(probe[0], probe)
    with open(pid_file + ".tmp", "w") as f:
        f.write(str(child))
    os.rename(pid_file + ".tmp", pid_file)
    _, status = os.waitpid(child, 0)
    sys.stdout.flush()
    if os.WIFSIGNALED(status):
        signal.signal(os.WTERMSIG(status), signal.SIG_DFL)
        os.kill(os.getpid(), os.WTERMSIG(status))
    sys.exit(os.WEXITSTATUS(status))


main()
