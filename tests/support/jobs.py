"""A program run as a job under shell.py in the pseudo-terminal, for the tests of what a
shell meets when the program stops or ends: the terminal's settings and the keys left
unread. Shared by the end-to-end scripts about typed-ahead keys."""
import json
import os
import shutil
import sys
import tempfile
import termios

import harness as h

SHELL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "shell.py")


class Job:
    def __init__(self, argv, script=None, env=None, ignore_ttou=False):
        self.dir = tempfile.mkdtemp(prefix="credprime-job-")
        self.settings_before = None
        options = ["--ignore-ttou"] if ignore_ttou else []
        self.term = h.Terminal([sys.executable, SHELL, self.dir] + options + ["--"] + list(argv),
                               script=script, env=env)

    def _read(self, name, timeout):
        return h.read_written(os.path.join(self.dir, name), "shell.py wrote no " + name, timeout)

    def before(self, timeout=h.HANG_LIMIT):
        """Returns the terminal's settings before the job started."""
        if self.settings_before is None:
            self.settings_before = json.loads(self._read("before.json", timeout))
        return self.settings_before

    def pid(self, timeout=h.HANG_LIMIT):
        return int(self._read("pid", timeout))

    def event(self, number, timeout=h.HANG_LIMIT):
        """Returns the job's number-th stop or end: status, settings, the bytes left unread."""
        event = json.loads(self._read("event.%d.json" % number, timeout))
        event["left"] = bytes(event["left"])
        return event

    def take_foreground(self, timeout=h.HANG_LIMIT):
        """Has the shell take the terminal's foreground from the running job."""
        open(os.path.join(self.dir, "take"), "w").close()
        self._read("taken", timeout)

    def resume(self, number, background=False):
        """Continues the job after its number-th event, a stop: in the foreground, or in the
        background with the shell keeping the foreground."""
        path = os.path.join(self.dir, "resume.%d" % number)
        with open(path + ".tmp", "w") as f:
            f.write("bg" if background else "fg")
        os.rename(path + ".tmp", path)

    def echo_off(self):
        return not self.term.attrs()[3] & termios.ECHO

    def wait_echo_off(self, timeout=h.HANG_LIMIT):
        self.term._wait(self.echo_off, timeout, "the terminal's echo to go off")

    def finish(self, timeout=h.HANG_LIMIT):
        """Waits for the shell to end and returns its Run."""
        self.before()
        run = self.term.wait_exit(timeout)
        shutil.rmtree(self.dir, ignore_errors=True)
        return run


def check_given_back(job, event, status, what, run=None):
    """Checks that the job stopped or ended as status says, leaving the terminal's settings
    as they were before it and no key in its input queue."""
    h.check_equal(event["status"], status, what + ": how the job ended or stopped", run)
    h.check_equal(event["settings"], job.before(), what + ": the terminal's settings", run)
    h.check_equal(event["left"], b"", what + ": no key left for the shell", run)
