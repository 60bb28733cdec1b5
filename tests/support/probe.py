"""Shared by the console's pseudo-terminal tests: starts the console probe through
launch.py and reads back what it printed and what the terminal's settings were."""
import atexit
import json
import os
import re
import shutil
import sys
import tempfile
import termios

import harness as h

PROBE = os.environ.get("CONSOLE_PROBE", "")
LAUNCH = os.path.join(os.path.dirname(os.path.abspath(__file__)), "launch.py")


class Probe:
    """The probe in a pseudo-terminal: the harness's Terminal and launch.py's state file."""

    def __init__(self, entries=1, options=(), stdin="tty", pipe_input=b"", unheld=False):
        state_dir = tempfile.mkdtemp(prefix="console-probe-")
        atexit.register(shutil.rmtree, state_dir, True)
        self.state_file = os.path.join(state_dir, "settings")
        self.pid_file = os.path.join(state_dir, "pid")
        argv = [sys.executable, LAUNCH, self.state_file]
        for option in options:
            argv.append(option)
            if option == "--own-group":
                argv.append(self.pid_file)
        argv += ["--", PROBE, str(entries)] + (["unheld"] if unheld else [])
        self.term = h.Terminal(argv, stdin=stdin, pipe_input=pipe_input)

    def settings_before(self, timeout=h.HANG_LIMIT):
        """Returns the terminal's settings as they were before the probe started."""
        return json.loads(h.read_written(self.state_file, "launch.py wrote no settings", timeout))

    def settings(self):
        """Returns the terminal's settings now, in the form settings_before has."""
        return comparable(self.term.attrs())

    def probe_pid(self, timeout=h.HANG_LIMIT):
        """Returns the process id of a probe started with --own-group."""
        return int(h.read_written(self.pid_file, "launch.py wrote no process id", timeout))


def comparable(attrs):
    """Returns termios attributes with the control characters as lists of ints."""
    return json.loads(json.dumps(attrs, default=list))


def lines(run):
    """Returns the entries the probe printed, as (length, line) pairs."""
    return [(int(length), line.decode("latin-1"))
            for length, line in re.findall(rb"\[(\d+)\] ([^\n]*)\n", run.stdout)]


def describe_settings(attrs):
    """Returns the terminal flags that matter here, by name, for failure messages."""
    names = {0: ["ICRNL", "INLCR", "IGNCR", "IXON", "IXOFF"], 1: ["OPOST", "ONLCR"],
             3: ["ECHO", "ECHONL", "ICANON", "ISIG", "IEXTEN"]}
    on = [name for field, group in names.items() for name in group
          if attrs[field] & getattr(termios, name)]
    return " ".join(on)
