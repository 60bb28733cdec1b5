"""A trial in real terminal emulators, each one that is installed, run as it comes (its
default settings, a fresh home folder), under an Xvfb display of its own (foot in weston,
whose X11 backend draws on that Xvfb), with keys pressed through xdotool: each key reaches
the editor as that emulator sends it, and the line comes out as the key table says. Left,
Right, Insert, Delete and Backspace edit, from the main keys and from the keypad (Num Lock
off); Home, End, F1, Up and the keypad's Home and End are ignored whole; with Shift, Left,
Right and Delete are the same keys, while Ctrl+Left, Alt+Left, Ctrl+Right, Ctrl+Delete and
Alt+x are ignored.

Every wait is on a condition with a generous deadline, so that a loaded machine only makes
it slower: the entry is open (the terminal raw) and a first line typed through the window
has arrived before the keys are pressed. When an emulator fails, the test prints what it
said on standard error, its exit status, how far the run got, and where the screenshot of
its window was kept. Emulators that are not installed are named as skipped; the unit table
of the decoder is the test that always runs. Status 77 when none can run. Every process the
test starts (Xvfb, D-Bus, weston, the emulators) is stopped again."""
import os
import shutil
import subprocess
import sys
import tempfile
import time

import emulators as e
import harness as h

PROBE = os.environ.get("CONSOLE_PROBE", "")
BUILD_DIR = os.environ.get("BUILD_DIR", "")

# Chosen so that any one editing key lost, or taken for its opposite (Left for Right,
# Delete for Backspace), gives another line.
KEYS = ["a", "b", "c", "d", "e", "f", "Left", "Left", "Left", "Delete", "Insert", "x", "Right",
        "BackSpace", "Home", "End", "F1", "Up", "KP_Home", "KP_End", "KP_Left", "KP_Left",
        "KP_Delete", "y", "KP_Insert", "z", "KP_Left", "KP_Left", "KP_Right", "w",
        # With Shift the same keys; with Ctrl or Alt keys to ignore, and Alt+x no x.
        "ctrl+Left", "alt+Left", "shift+Left", "shift+Delete", "ctrl+Delete", "alt+x",
        "shift+Right", "ctrl+Right", "q", "Return"]
LINE = "abyfq"

# Keys an emulator keeps for itself in its default settings, which never reach the program:
# they are left out of its trial.
OWN_KEYS = {"xfce4-terminal": ["F1"]}  # its Help, which opens a window of its own
# Where an emulator, as it comes, sends nothing for a key, the line it gives: no byte
# reaches the program, so nothing the decoder could do would change it.
LINES = {
    "mlterm": "abyxq",   # its keypad's Del (Num Lock off) sends nothing
    "Konsole": "abywq",  # its Shift+Left and Shift+Right change tabs and send nothing
    # Its Ctrl+Left and Ctrl+Right send ESC O D and ESC O C, the arrows of application cursor
    # mode, and its Ctrl+Delete sends DEL, the Backspace key's byte: they are those keys.
    "pterm": "awfq",
}

# Runs in the emulator. First a line in the terminal's own cooked mode, typed through the
# window until it arrives, shows that keys reach this terminal; then a second line, typed
# once, shows that every key typed before it has arrived (keys arrive in order), so that
# no late copy of the first line can reach the probe; once the test says so ("go" file),
# the input is flushed and the probe starts with its output to a file; "ready" says when
# its entry is open (the terminal raw).
RUNNER = r"""
import os, subprocess, sys, termios, time
out, probe = sys.argv[1], sys.argv[2:]
sys.stderr = open(os.path.join(out, "runner.log"), "w")
def mark(name, text=""):
    with open(os.path.join(out, name + ".tmp"), "w") as f:
        f.write(text)
    os.rename(os.path.join(out, name + ".tmp"), os.path.join(out, name))
mark("started")
while "canary" not in sys.stdin.readline():
    pass
mark("typed")
while "synced" not in sys.stdin.readline():
    pass
mark("synced")
while not os.path.exists(os.path.join(out, "go")):
    time.sleep(0.02)
termios.tcflush(0, termios.TCIFLUSH)
child = subprocess.Popen(probe, stdout=open(os.path.join(out, "stdout"), "wb"),
                         stderr=subprocess.STDOUT)
while child.poll() is None:
    if not termios.tcgetattr(0)[3] & (termios.ECHO | termios.ICANON):
        mark("ready")
        break
    time.sleep(0.01)
child.wait()
mark("status", str(child.returncode))
time.sleep(600)  # the window stays open until the test has looked at it, and closes it
"""


def trial(name, command, display_kind, work, runner):
    """Runs the keys in one emulator; returns None when the line is right, or what went
    wrong."""
    out = os.path.join(work, name.replace(" ", "-"))
    home = os.path.join(out, "home")
    runtime = os.path.join(out, "runtime")
    os.mkdir(out)
    os.mkdir(home, 0o700)
    os.mkdir(runtime, 0o700)
    log = os.path.join(out, "emulator.log")
    started = []
    stage = ["starting"]
    emulator = None
    display = None

    def arrived(mark):
        return os.path.exists(os.path.join(out, mark))
    try:
        xvfb, display = e.start_xvfb(os.path.join(out, "xvfb.log"))
        started.append(xvfb)
        env = e.fresh_environment(display, home, runtime)
        watched = e.DISPLAYS[display_kind][1](env, log, started, stage)
        stage[0] = "starting the emulator"
        emulator = e.start(command([sys.executable, runner, out, PROBE, "1"]), log, env)
        started.append(emulator)
        watched = watched or emulator

        stage[0] = "the emulator running the command"
        e.wait_for(lambda: arrived("started"), name + " to run the command", watched=watched)
        stage[0] = "the emulator's window"
        windows = []

        def window_shown():
            windows[:] = e.visible_windows(env)
            return bool(windows)
        e.wait_for(window_shown, name + "'s window to show", watched=watched)
        stage[0] = "keys reaching the terminal"

        def canary_arrived():
            if arrived("typed"):
                return True
            e.xdotool(env, "windowfocus", "--sync", windows[0], timeout=h.HANG_LIMIT)
            e.xdotool(env, "type", "--delay", "20", "canary\n", timeout=h.HANG_LIMIT)
            return arrived("typed")
        e.wait_for(canary_arrived, "a line typed in " + name + " to arrive", watched=watched)
        e.xdotool(env, "type", "--delay", "20", "synced\n", timeout=h.HANG_LIMIT)
        e.wait_for(lambda: arrived("synced"),
                   "the keys typed in " + name + " before the entry to arrive", watched=watched)
        open(os.path.join(out, "go"), "w").close()
        stage[0] = "the entry"
        e.wait_for(lambda: arrived("ready"), name + " to open the entry", watched=watched)
        stage[0] = "the keys"
        e.xdotool(env, "key", "--delay", "30",
                  *[key for key in KEYS if key not in OWN_KEYS.get(name, [])])
        e.wait_for(lambda: arrived("status"), "the probe to end", watched=watched)
        with open(os.path.join(out, "stdout"), "rb") as f:
            printed = f.read()
        line = LINES.get(name, LINE)
        expected = b"Password:\n[%d] %s\n" % (len(line), line.encode())
        if printed == expected:
            return None
        raise e.Failed("the line the keys edited: %r, not %r" % (printed, expected))
    except (e.Failed, subprocess.TimeoutExpired, OSError) as error:
        return describe_failure(name, error, stage[0], out, emulator, display)
    finally:
        for process in reversed(started):
            e.stop(process)


def describe_failure(name, error, stage, out, emulator, display):
    lines = ["%s: %s (at: %s)" % (name, error, stage)]
    if emulator is not None:
        status = emulator.poll()
        lines.append("  exit status: %s" % ("still running" if status is None else status))
    for log in ("emulator.log", "runner.log", "stdout", "xvfb.log"):
        path = os.path.join(out, log)
        if os.path.exists(path):
            with open(path, "rb") as f:
                text = f.read()[-3000:].decode("utf-8", "replace")
            lines.append("  %s:\n    %s" % (log, text.strip().replace("\n", "\n    ")))
    if display and BUILD_DIR and shutil.which("xwd"):
        kept = os.path.join(BUILD_DIR, "emulator-trial")
        os.makedirs(kept, exist_ok=True)
        shot = os.path.join(kept, name.replace(" ", "-") + ".xwd")
        done = subprocess.run(["xwd", "-root", "-silent", "-out", shot],
                              env=dict(os.environ, DISPLAY=display), capture_output=True,
                              timeout=h.HANG_LIMIT)
        if done.returncode == 0:
            lines.append("  what the screen showed: %s (xwud -in FILE shows it)" % shot)
    return "\n".join(lines)


def main():
    for program in ("Xvfb", "xdotool"):
        if shutil.which(program) is None:
            h.skip("not installed: " + program)
    chosen = os.environ.get("EMULATORS", "")
    work = tempfile.mkdtemp(prefix="console-emulators-")
    runner = os.path.join(work, "runner.py")
    with open(runner, "w") as f:
        f.write(RUNNER)
    results = []
    try:
        for name, program, command, display_kind in e.EMULATORS:
            if chosen and name not in chosen.split(","):
                continue
            needs = [program] + e.DISPLAYS[display_kind][0]
            missing = [need for need in needs if shutil.which(need) is None]
            if missing:
                results.append((name, "skipped: not installed: " + " ".join(missing)))
                continue
            begun = time.monotonic()
            failure = trial(name, command, display_kind, work, runner)
            took = time.monotonic() - begun
            results.append((name, "passed (%.1f s)" % took if failure is None else "FAILED"))
            h.check(failure is None, failure or "")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for name, result in results:
        print("%-16s %s" % (name, result))
    if not any(result.startswith(("passed", "FAILED")) for _, result in results):
        h.skip("no emulator is installed")
    h.done()


main()
