"""Starts or stops Wine for the Wine tests: "start" refuses a Wine without its preloader
(preloader_missing), makes the Wine prefix in the build folder when it is not wholly made
(is_made) and keeps one Wine server running for the whole suite (Wine starts slowly);
"stop" ends that server, so that nothing is left running, and removes the folder the server
kept in the temporary folder (remove_server_folder).

Environment: WINEPREFIX, WINEDEBUG."""
import glob
import os
import shutil
import subprocess
import sys
import tempfile

from skip import skip


# The file that make_prefix leaves in a prefix once wineboot has made all of it.
MADE = ".prefix-made"
# The names of Wine's preloader, which Wine's loader runs from its own folder (beside the
# server) to reserve the addresses that Wine needs at fixed places before anything else is
# mapped there.
PRELOADERS = ("wine64-preloader", "wine-preloader")


def preloader_missing():
    """Returns None, or why Wine cannot be relied on here: it has no preloader. Without one
    the loader's heap starts at a random address in a 1 GiB range that holds the page Wine
    maps at 0x7ffe0000, and about one Wine start in a thousand then ends with status 1
    before the program runs, saying why only on Wine's error channel (which WINEDEBUG=-all
    silences)."""
    folder = os.path.dirname(os.path.realpath(shutil.which("wineserver")))
    if any(os.path.isfile(os.path.join(folder, name)) for name in PRELOADERS):
        return None
    return ("Wine has no preloader (%s) in %s (Debian: the package wine64-preloader), so now "
            "and then a Wine program would end with status 1 before it runs"
            % (" or ".join(PRELOADERS), folder))


def is_made(prefix):
    """Whether make_prefix made the whole of prefix."""
    return os.path.isfile(os.path.join(prefix, MADE))


def make_prefix(prefix, timeout):
    """Makes the Wine prefix prefix (wineboot -i), waits for its server to end and marks it
    made (MADE); returns None, or why the prefix could not be made: wineboot's status and
    the end of what it printed. Whatever an earlier try left in the folder goes first: a
    wineboot stopped part way leaves the registry saved but the system folder without
    kernel32.dll, and in such a prefix every Wine program, wineboot -i too, ends at once
    with status 53 (STATUS_DLL_NOT_FOUND). Wine's .NET and HTML engines are left out:
    nothing here uses them, and their installers want a display."""
    env = dict(os.environ, WINEPREFIX=prefix)
    if os.path.isdir(prefix) and os.listdir(prefix):
        subprocess.run(["wineserver", "-k"], env=env, stderr=subprocess.DEVNULL)
        subprocess.run(["wineserver", "-w"], env=env, timeout=timeout)
        remove_server_folder(prefix)
        shutil.rmtree(prefix)
        os.mkdir(prefix, 0o700)
    try:
        done = subprocess.run(["wineboot", "-i"], stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              timeout=timeout, env=dict(env, WINEDLLOVERRIDES="mscoree,mshtml="))
        status, said = done.returncode, done.stdout
    except subprocess.TimeoutExpired as expired:
        # What wineboot started goes with it; the prefix is left unmarked.
        subprocess.run(["wineserver", "-k"], env=env, stderr=subprocess.DEVNULL)
        status, said = None, expired.output or b""
    subprocess.run(["wineserver", "-w"], env=env, timeout=timeout)
    if status == 0:
        open(os.path.join(prefix, MADE), "w").close()
        return None
    said = said.decode(errors="replace").strip().splitlines()[-20:]
    return "wineboot -i could not make the Wine prefix %s (%s)%s" % (
        prefix, "status %d" % status if status is not None else "not done in %d s" % timeout,
        ":\n  " + "\n  ".join(said) if said else ", saying nothing")


def remove_server_folder(prefix):
    """Removes the folder that the server of prefix made in the temporary folder
    (wine-XXXXXX/server-DEVICE-INODE, named by the prefix's device and inode), which the
    server leaves behind when it ends; call it once the server has ended."""
    try:
        found = os.stat(prefix)
    except OSError:
        return
    name = "server-%x-%x" % (found.st_dev, found.st_ino)
    for folder in glob.glob(os.path.join(tempfile.gettempdir(), "wine-*", name)):
        shutil.rmtree(folder, ignore_errors=True)
        try:
            os.rmdir(os.path.dirname(folder))  # only when no other prefix's server is there
        except OSError:
            pass


if __name__ == "__main__":
    if shutil.which("wine") is None or shutil.which("wineserver") is None:
        skip("Wine (wine64) is not installed, so the Windows build cannot be run here")

    if sys.argv[1] == "start":
        why = preloader_missing()
        if why:
            print(why)
            sys.exit(1)
        if not is_made(os.environ["WINEPREFIX"]):
            why = make_prefix(os.environ["WINEPREFIX"], 240)
            if why:
                print(why)
                sys.exit(1)
        # A server of this prefix left by an interrupted run goes first: only one can serve it.
        subprocess.run(["wineserver", "-k"], stderr=subprocess.DEVNULL)
        subprocess.run(["wineserver", "-w"], timeout=60)
        # Persistent: the server stays up between the tests' runs until "stop".
        # Its output goes nowhere: the daemon would otherwise hold the test's output open.
        subprocess.run(["wineserver", "-p"], check=True, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        print("Wine is ready")
    else:
        subprocess.run(["wineserver", "-k"])
        subprocess.run(["wineserver", "-w"], timeout=30)
        remove_server_folder(os.environ["WINEPREFIX"])
        print("Wine server stopped")
