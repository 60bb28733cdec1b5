"""Real terminal emulators for the console's trial (tests/console/test_emulators.py): the
table of emulators, how each runs a command and which display it needs, and the launchers
of those displays, each on an Xvfb of its own.

A display kind is "x11" (Xvfb alone), "wayland" (weston drawing on the Xvfb, for foot) or
"dbus" (a D-Bus session bus and gnome-terminal-server, started here, so that nothing starts
one of its own). Every process is started in a session of its own and stopped with its
whole process group, so that nothing is left running. Every wait is on a condition with a
generous deadline: a loaded machine makes the trial slower, not failed."""
import os
import shlex
import signal
import subprocess
import time

import harness as h

DEADLINE = 90.0  # seconds for any one condition; a loaded machine is slow, not broken
GNOME_TERMINAL_SERVER = "/usr/libexec/gnome-terminal-server"
APP_ID = "org.example.CredprimeTrial"

# Each emulator: its name, its program, how it runs a command (argv of the command), and
# the display it needs.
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
     lambda c: ["xfce4-terminal", "--disable-server", "-x"] + c, "x11"),  # F1: its own
    ("sakura", "sakura", lambda c: ["sakura", "-x", shlex.join(c)], "x11"),
    ("LXTerminal", "lxterminal", lambda c: ["lxterminal", "--no-remote", "-e", shlex.join(c)],
     "x11"),
    # It only asks its server, started with the display, for the window, and ends.
    ("GNOME Terminal", "gnome-terminal",
     lambda c: ["gnome-terminal", "--app-id", APP_ID, "--"] + c, "dbus"),
    ("mlterm", "mlterm", lambda c: ["mlterm", "-e"] + c, "x11"),
]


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
    """Starts an Xvfb of its own; returns it and its display's name."""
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


def fresh_environment(display, home, runtime):
    """The environment of an emulator as it comes: display, a fresh home folder and runtime
    folder, no session bus of the user's, the C.UTF-8 locale."""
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
    # No session bus unless the trial starts one: nothing may start one of its own.
    env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + os.path.join(runtime, "no-bus")
    return env


def _on_x11(env, log, started, stage):
    return None


def _on_wayland(env, log, started, stage):
    stage[0] = "starting weston"
    weston = start(["weston", "--no-config", "--backend=x11-backend.so",
                    "--shell=kiosk-shell.so", "--socket=wayland-trial",
                    "--width=800", "--height=600"], log, env)
    started.append(weston)
    wait_for(lambda: os.path.exists(os.path.join(env["XDG_RUNTIME_DIR"], "wayland-trial")),
             "weston's socket")
    env["WAYLAND_DISPLAY"] = "wayland-trial"
    return None


def _on_session_bus(env, log, started, stage):
    stage[0] = "starting the session bus"
    read_address, write_address = os.pipe()
    bus = start(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                 "--print-address=%d" % write_address], log, env, pass_fds=(write_address,))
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
    return server


# Each display kind: the programs it needs beside the emulator's, and its launcher, which
# starts it on the Xvfb whose env it is given (adding what it starts to started, naming
# its stage in stage[0], completing env) and returns the process whose end means that the
# emulator has gone, when that is not the emulator itself.
DISPLAYS = {
    "x11": ([], _on_x11),
    "wayland": (["weston"], _on_wayland),
    "dbus": (["dbus-daemon", GNOME_TERMINAL_SERVER], _on_session_bus),
}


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
