"""A trial in real terminal emulators, where they are installed (xterm, rxvt-unicode and st
under Xvfb, keys pressed through xdotool): each key reaches the editor as that emulator
sends it, set up as it comes, and the line comes out as the key table says. Left, Right,
Insert, Delete and Backspace edit, from the main keys and from the keypad (Num Lock off);
Home, End, F1 and Up are ignored whole; Shift+Left and Shift+Delete are Left and
Delete, while Ctrl+Left, Alt+Left, Ctrl+Delete and Alt+x are ignored. Skipped (status 77) where a program is missing; the
unit table of the decoder is the test that always runs. Xvfb is stopped again."""
import os
import shutil
import subprocess
import sys
import tempfile
import time

import harness as h

PROBE = os.environ.get("CONSOLE_PROBE", "")
EMULATORS = [("xterm", ["xterm", "-T"]), ("rxvt-unicode", ["urxvt", "-title"]),
             ("st", ["stterm", "-t"])]
KEYS = ["a", "b", "c", "Left", "Left", "Delete", "Insert", "x", "Right", "BackSpace", "Home",
        "End", "F1", "Up", "KP_Left", "KP_Delete", "y", "z",
        # With Shift the same keys; with Ctrl or Alt ignored, Alt+x too.
        "shift+Left", "shift+Delete", "ctrl+Left", "alt+Left", "alt+x", "shift+Left",
        "ctrl+Delete", "w", "Return"]
LINE = "awy"

# Runs in the emulator: starts the probe with its output to a file, and says when its entry
# is open (the terminal raw), so that no key is pressed before the probe reads.
RUNNER = r"""
import os, subprocess, sys, termios, time
out, probe = sys.argv[1], sys.argv[2:]
child = subprocess.Popen(probe, stdout=open(os.path.join(out, "stdout"), "wb"),
                         stderr=subprocess.STDOUT)
while child.poll() is None:
    if not termios.tcgetattr(0)[3] & (termios.ECHO | termios.ICANON):
        open(os.path.join(out, "ready"), "w").close()
        break
    time.sleep(0.01)
child.wait()
open(os.path.join(out, "status"), "w").write(str(child.returncode))
"""

needed = ["Xvfb", "xdotool"] + [argv[0] for _, argv in EMULATORS]
missing = [program for program in needed if shutil.which(program) is None]
if missing:
    print("skipped: not installed: " + " ".join(missing))
    sys.exit(77)


def wait_for(path, timeout, what):
    deadline = time.monotonic() + timeout
    while not os.path.exists(path):
        if time.monotonic() > deadline:
            raise h.Timeout("timed out waiting for " + what)
        time.sleep(0.02)


work = tempfile.mkdtemp(prefix="console-emulators-")
runner = os.path.join(work, "runner.py")
with open(runner, "w") as f:
    f.write(RUNNER)
read_display, write_display = os.pipe()
xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_display), "-nolisten", "tcp",
                         "-screen", "0", "800x600x24"], pass_fds=(write_display,),
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
os.close(write_display)
try:
    display = os.read(read_display, 32).decode().strip()
    os.close(read_display)
    env = dict(os.environ, DISPLAY=":" + display, LC_ALL="C")
    for name, argv in EMULATORS:
        out = os.path.join(work, name)
        os.mkdir(out)
        title = "credprime-trial-" + name
        emulator = subprocess.Popen(argv + [title, "-e", sys.executable, runner, out, PROBE, "1"],
                                    env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            wait_for(os.path.join(out, "ready"), 30.0, name + " to open the entry")
            window = subprocess.run(["xdotool", "search", "--sync", "--name", title], env=env,
                                    capture_output=True, text=True, timeout=10).stdout.split()
            h.check(len(window) > 0, name + ": the window is found")
            if not window:
                continue
            subprocess.run(["xdotool", "windowfocus", "--sync", window[0]], env=env, timeout=10)
            subprocess.run(["xdotool", "key", "--delay", "20"] + KEYS, env=env, timeout=20)
            wait_for(os.path.join(out, "status"), 30.0, name + ": the probe to end")
            with open(os.path.join(out, "stdout"), "rb") as f:
                printed = f.read()
            h.check_equal(printed, b"Password:\n[%d] %s\n" % (len(LINE), LINE.encode()),
                          name + ": the line the keys edited")
        except (h.Timeout, subprocess.TimeoutExpired) as error:
            h.check(False, "%s: %s" % (name, error))
        finally:
            if emulator.poll() is None:
                emulator.kill()
            emulator.wait()
finally:
    xvfb.terminate()
    try:
        xvfb.wait(timeout=5)
    except subprocess.TimeoutExpired:
        xvfb.kill()
        xvfb.wait()
    shutil.rmtree(work, ignore_errors=True)
h.done()
