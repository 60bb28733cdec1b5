"""Starts or stops Wine for the Wine tests: "start" makes the Wine prefix in the build
folder when it is missing and keeps one Wine server running for the whole suite (Wine
starts slowly); "stop" ends that server, so that nothing is left running.

Environment: WINEPREFIX, WINEDEBUG."""
import os
import shutil
import subprocess
import sys

from skip import skip

if shutil.which("wine") is None or shutil.which("wineserver") is None:
    skip("Wine (wine64) is not installed, so the Windows build cannot be run here")

if sys.argv[1] == "start":
    if not os.path.exists(os.path.join(os.environ["WINEPREFIX"], "system.reg")):
        subprocess.run(["wineboot", "-i"], check=True, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=240)
        subprocess.run(["wineserver", "-w"], timeout=60)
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
    print("Wine server stopped")
