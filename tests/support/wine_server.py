"""Starts or stops Wine for the Wine tests: "start" makes the Wine prefix in the build
folder when it is missing and keeps one Wine server running for the whole suite (Wine
starts slowly); "stop" ends that server, so that nothing is left running, and removes the
folder the server kept in the temporary folder (remove_server_folder).

Environment: WINEPREFIX, WINEDEBUG."""
import glob
import os
import shutil
import subprocess
import sys
import tempfile

from skip import skip


def make_prefix(prefix, timeout):
    """Makes the Wine prefix prefix (wineboot -i) and waits for its server to end; returns
    None, or why the prefix could not be made: wineboot's status and the end of what it
    printed. Wine's .NET and HTML engines are left out: nothing here uses them, and their
    installers want a display."""
    done = subprocess.run(["wineboot", "-i"], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, timeout=timeout,
                          env=dict(os.environ, WINEPREFIX=prefix,
                                   WINEDLLOVERRIDES="mscoree,mshtml="))
    subprocess.run(["wineserver", "-w"], env=dict(os.environ, WINEPREFIX=prefix),
                   timeout=timeout)
    if done.returncode == 0:
        return None
    said = done.stdout.decode(errors="replace").strip().splitlines()[-20:]
    return "wineboot -i could not make the Wine prefix %s (status %d)%s" % (
        prefix, done.returncode, ":\n  " + "\n  ".join(said) if said else ", saying nothing")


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
        if not os.path.exists(os.path.join(os.environ["WINEPREFIX"], "system.reg")):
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
