"""Runs one Windows test program under Wine and passes on its output and exit status;
without Wine it reports itself skipped. The output goes through a file: Wine's own helper
processes, which outlive the program, would hold a pipe open."""
import shutil
import subprocess
import sys
import tempfile

from skip import skip

if shutil.which("wine") is None:
    skip("Wine (wine64) is not installed, so the Windows build cannot be run here")
with tempfile.TemporaryFile() as output:
    status = subprocess.run(["wine"] + sys.argv[1:], stdin=subprocess.DEVNULL, stdout=output,
                            stderr=subprocess.STDOUT, timeout=100).returncode
    output.seek(0)
    sys.stdout.write(output.read().decode(errors="replace").replace("\r\n", "\n"))
sys.exit(status)
