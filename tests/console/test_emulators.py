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
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import harness as h

PROBE = os.environ.get("CONSOLE_PROBE", "")
BUILD_DIR = os.environ.get("BUILD_DIR", "")
DEADLINE = 90.0  # seconds for any one condition; a loaded machine is slow, not broken

# Chosen so that any one editing key lost, or taken for its opposite (Left for Right,
# Delete for Backspace), gives another line.
KEYS = ["a", "b", "c", "d", "e", "f", "Left", "Left", "Left", "Delete", "Insert", "x", "Right",
        "BackSpace", "Home", "End", "F1", "Up", "KP_Home", "KP_End", "KP_Left", "KP_Left",
        "KP_Delete", "y", "KP_Insert", "z", "KP_Left", "KP_Left", "KP_Right", "w",
        # With Shift the same keys; with Ctrl or Alt keys to ignore, and Alt+x no x.
        "ctrl+Left", "alt+Left", "shift+Left", "shift+Delete", "ctrl+Delete", "alt+x",
        "shift+Right", "ctrl+Right", "q", "Return"]
LINE = "abyfq"

# Each emulator: its name, its program, how it runs a command (argv of the command), and the
# display it needs: "x11" (Xvfb), "wayland" (weston on Xvfb) or "dbus" (Xvfb and a D-Bus
# session bus whose server the test starts itself).
EMULATORS = [
    ("xterm", "xterm", lambda c: ["xterm", "-e"] + c, "x11"),
    ("rxvt-unicode", "urxvt", lambda c: ["urxvt", "-e"] + c, "x11"),
    ("st", "stterm", lambda c: ["stterm", "-e"] + c, "x11"),
    ("Konsole", "konsole", lambda c: ["konsole", "--separate", "-e"] + c, "x11"),
    ("kitty", "kitty", lambda c: ["kitty"] + c, "x11"),
    ("Alacritty", "alacritty", lambda c: ["alacritty", "-e"] + c, "x11"),
    ("foot", "foot", lambda c: ["foot"] + c, "wayland"),
    ("pterm", "pterm", lambda c: ["pterm", "-e"] + c, "x11"),
    ("xfce4-terminal", "xfce4-terminal",
     lambda c: ["xfce4-terminal", "--disable-server", "-x"] + c, "x11"),  # F1: see OWN_KEYS
    ("sakura", "sakura", lambda c: ["sakura", "-x", shlex.join(c)], "x11"),
    ("LXTerminal", "lxterminal", lambda c: ["lxterminal", "--no-remote", "-e", shlex.join(c)],
     "x11"),
    ("GNOME Terminal", "gnome-terminal", None, "dbus"),
    ("mlterm", "mlterm", lambda c: ["mlterm", "-e"] + c, "x11"),
]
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
GNOME_TERMINAL_SERVER = "/usr/libexec/gnome-terminal-server"
APP_ID = "org.example.CredprimeTrial"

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


class Failed(Exception):
    pass


def wait_for(condition, what, timeout=DEADLINE, watched=None):
    """Waits until condition() holds; fails after timeout seconds, or at once when the
    process watched has ended."""
    deadline = time.monotonic() + timeout
    while not condition():
        if watched is not None and watched.poll() is not None:
            raise Failed("%s ended (status %s) before %s" % (watched.args[0], watched.returncode, what))
        if time.monotonic() > deadline:
            raise Failed("timed out after %.0f s waiting for %s" % (timeout, what))
        time.sleep(0.05)


def start(argv, log, env, **options):
    """Starts argv in a session of its own (so that it and whatever it starts can be stopped
    by its process group), standard error and output to the file log."""
    with open(log, "ab") as f:
        return subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=f, stderr=f,
                                start_new_session=True, **options)


def stop(process):
    """Stops a process started by start() and everything left in its process group: the
    group is signalled while its leader, unreaped, still holds the group's id."""
    if process is None or process.returncode is not None:
        return
    for sig, wait in ((signal.SIGTERM, 5.0), (signal.SIGKILL, 30.0)):
        try:
            os.killpg(process.pid, sig)
        except ProcessLookupError:
            pass
        deadline = time.monotonic() + wait
        while time.monotonic() < deadline:
            if os.waitid(os.P_PID, process.pid, os.WEXITED | os.WNOHANG | os.WNOWAIT):
                break
            time.sleep(0.02)
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    process.wait()


def start_xvfb(log):
    read_display, write_display = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_display), "-nolisten", "tcp",
                             "-screen", "0", "1024x768x24"], pass_fds=(write_display,),
                            stdout=open(log, "ab"), stderr=subprocess.STDOUT,
                            start_new_session=True)
    os.close(write_display)
    display = b""
    deadline = time.monotonic() + DEADLINE
    while not display.endswith(b"\n") and time.monotonic() < deadline:
        chunk = os.read(read_display, 32)
        if not chunk:
            break
        display += chunk
    os.close(read_display)
    if not display.strip():
        stop(xvfb)
        raise Failed("Xvfb gave no display")
    return xvfb, ":" + display.decode().strip()


def xdotool(env, *args, timeout=DEADLINE):
    return subprocess.run(["xdotool"] + list(args), env=env, capture_output=True, text=True,
                          timeout=timeout)


def visible_windows(env):
    """The emulator's top-level window: the named one, or one with a class (weston's)."""
    for by in ("--name", "--class"):
        found = xdotool(env, "search", "--onlyvisible", by, ".").stdout.split()
        if found:
            return found
    return []


def trial(name, program, command, display_kind, work, runner):
    """Runs the keys in one emulator; returns None when the line is right, or what went
    wrong."""
    out = os.path.join(work, name.replace(" ", "-"))
    os.mkdir(out)
    home = os.path.join(out, "home")
    runtime = os.path.join(out, "runtime")
    os.mkdir(home, 0o700)
    os.mkdir(runtime, 0o700)
    log = os.path.join(out, "emulator.log")
    started = []
    stage = ["starting"]
    emulator = None
    display = None
    try:
        xvfb, display = start_xvfb(os.path.join(out, "xvfb.log"))
        started.append(xvfb)
        env = {key: value for key, value in os.environ.items()
               if not key.startswith(("DBUS_", "WAYLAND_", "XDG_", "DISPLAY"))}
        env.update(DISPLAY=display, HOME=home, XDG_RUNTIME_DIR=runtime,
                   XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   XDG_CACHE_HOME=os.path.join(home, ".cache"),
                   XDG_DATA_HOME=os.path.join(home, ".local/share"),
                   XDG_STATE_HOME=os.path.join(home, ".local/state"),
                   LC_ALL="C.UTF-8", LANG="C.UTF-8", TERM="dumb",
                   # LXTerminal runs its command through SHELL, or else the user's login
                   # shell, which for a system user such as nobody is nologin.
                   SHELL="/bin/sh",
                   LIBGL_ALWAYS_SOFTWARE="1",  # Mesa's software OpenGL (kitty, Alacritty)
                   NO_AT_BRIDGE="1", GSETTINGS_BACKEND="memory")
        # No session bus unless the test starts one: nothing may start one of its own.
        env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + os.path.join(runtime, "no-bus")
        if display_kind == "wayland":
            stage[0] = "starting weston"
            weston = start(["weston", "--no-config", "--backend=x11-backend.so",
                            "--shell=kiosk-shell.so", "--socket=wayland-trial",
                            "--width=800", "--height=600"], log, env)
            started.append(weston)
            wait_for(lambda: os.path.exists(os.path.join(runtime, "wayland-trial")),
                     "weston's socket")
            env["WAYLAND_DISPLAY"] = "wayland-trial"
        if display_kind == "dbus":
            stage[0] = "starting the session bus"
            read_address, write_address = os.pipe()
            bus = start(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                         "--print-address=%d" % write_address], log, env,
                        pass_fds=(write_address,))
            started.append(bus)
            os.close(write_address)
            address = os.read(read_address, 512).decode().strip()
            os.close(read_address)
            if not address:
                raise Failed("dbus-daemon gave no address")
            env["DBUS_SESSION_BUS_ADDRESS"] = address
            stage[0] = "starting gnome-terminal-server"
            server = start([GNOME_TERMINAL_SERVER, "--app-id", APP_ID], log, env)
            started.append(server)

            def server_on_bus():
                done = subprocess.run(
                    ["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
                     "--object-path", "/org/freedesktop/DBus",
                     "--method", "org.freedesktop.DBus.NameHasOwner", APP_ID],
                    env=env, capture_output=True, text=True, timeout=h.HANG_LIMIT)
                return "true" in done.stdout
            wait_for(server_on_bus, "gnome-terminal-server on the session bus", watched=server)
            run = [sys.executable, runner, out, PROBE, "1"]
            argv = ["gnome-terminal", "--app-id", APP_ID, "--"] + run
        else:
            argv = command([sys.executable, runner, out, PROBE, "1"])
        stage[0] = "starting the emulator"
        emulator = start(argv, log, env)
        started.append(emulator)
        # gnome-terminal only asks its server for the window, and ends
        watched = server if display_kind == "dbus" else emulator

        stage[0] = "the emulator running the command"
        wait_for(lambda: os.path.exists(os.path.join(out, "started")), name + " to run the command", watched=watched)
        stage[0] = "the emulator's window"
        windows = []

        def window_shown():
            windows[:] = visible_windows(env)
            return bool(windows)
        wait_for(window_shown, name + "'s window to show", watched=watched)
        stage[0] = "keys reaching the terminal"

        def canary_arrived():
            if os.path.exists(os.path.join(out, "typed")):
                return True
            xdotool(env, "windowfocus", "--sync", windows[0], timeout=h.HANG_LIMIT)
            xdotool(env, "type", "--delay", "20", "canary\n", timeout=h.HANG_LIMIT)
            return os.path.exists(os.path.join(out, "typed"))
        wait_for(canary_arrived, "a line typed in " + name + " to arrive", watched=watched)
        xdotool(env, "type", "--delay", "20", "synced\n", timeout=h.HANG_LIMIT)
        wait_for(lambda: os.path.exists(os.path.join(out, "synced")),
                 "the keys typed in " + name + " before the entry to arrive", watched=watched)
        open(os.path.join(out, "go"), "w").close()
        stage[0] = "the entry"
        wait_for(lambda: os.path.exists(os.path.join(out, "ready")), name + " to open the entry", watched=watched)
        stage[0] = "the keys"
        xdotool(env, "key", "--delay", "30",
                *[key for key in KEYS if key not in OWN_KEYS.get(name, [])])
        wait_for(lambda: os.path.exists(os.path.join(out, "status")), "the probe to end", watched=watched)
        with open(os.path.join(out, "stdout"), "rb") as f:
            printed = f.read()
        line = LINES.get(name, LINE)
        expected = b"Password:\n[%d] %s\n" % (len(line), line.encode())
        if printed == expected:
            return None
        raise Failed("the line the keys edited: %r, not %r" % (printed, expected))
    except (Failed, subprocess.TimeoutExpired, OSError) as error:
        return describe_failure(name, error, stage[0], out, emulator, display)
    finally:
        for process in reversed(started):
            stop(process)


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
            print("skipped: not installed: " + program)
            sys.exit(77)
    chosen = os.environ.get("EMULATORS", "")
    work = tempfile.mkdtemp(prefix="console-emulators-")
    runner = os.path.join(work, "runner.py")
    with open(runner, "w") as f:
        f.write(RUNNER)
    results = []
    try:
        for name, program, command, display_kind in EMULATORS:
            if chosen and name not in chosen.split(","):
                continue
            needs = [program] + {"wayland": ["weston"],
                                 "dbus": ["dbus-daemon", GNOME_TERMINAL_SERVER]}.get(
                                     display_kind, [])
            missing = [need for need in needs if shutil.which(need) is None]
            if missing:
                results.append((name, "skipped: not installed: " + " ".join(missing)))
                continue
            begun = time.monotonic()
            failure = trial(name, program, command, display_kind, work, runner)
            took = time.monotonic() - begun
            results.append((name, "passed (%.1f s)" % took if failure is None else "FAILED"))
            h.check(failure is None, failure or "")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for name, result in results:
        print("%-16s %s" % (name, result))
    if not any(result.startswith(("passed", "FAILED")) for _, result in results):
        print("skipped: no emulator is installed")
        sys.exit(77)
    h.done()


main()
