"""The texts of the Windows zip and MSI say Windows things: the manual pages, made as the
Windows build makes them (render_text.cmake), and README.txt name no file, variable, tool or
rule that only Linux has, and name the Windows options file and library instead; the same
pages formatted for Linux still name the Linux ones."""
import os
import re
import shutil
import subprocess
import tempfile

import harness as h

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "../.."))
PAGES = ["credprime.1", "vkradm.8", "kpl.sys.5"]
# What a Windows operator has not got: Linux's folders, its library and its variables, the
# tracer rules, the commands that fix modes, the package tools, a root shell's prompt.
LINUX_ONLY = [r"/etc/", r"/var/lib", r"/usr/", r"/proc\b", r"/tmp\b", r"libvkrapi\.so",
              r"LD_LIBRARY_PATH", r"\bstrace\b", r"CAP_SYS_PTRACE", r"\bexport\b", r"\bsudo\b",
              r"\bchmod\b", r"\bchown\b", r"\bldconfig\b", r"\bdpkg\b", r"\brpm\b",
              r"\bmode 0[0-7]{3}\b", r"^\s*# ", r"\bsymbolic link"]
WINDOWS_OPTIONS = r"C:\ProgramData\vkr\kpl.sys"

groff = shutil.which("groff")
if groff is None:
    h.skip("groff is not installed (Debian's groff-base)")


def linux_only(text):
    """The Linux-only names in text, each with its line."""
    found = []
    for line in text.splitlines():
        for pattern in LINUX_ONLY:
            if re.search(pattern, line):
                found.append("%s in %r" % (pattern, line.strip()))
    return found


folder = tempfile.mkdtemp(prefix="credprime-windows-texts-")
try:
    for page in PAGES:
        output = os.path.join(folder, page + ".txt")
        done = subprocess.run([os.environ.get("CMAKE", "cmake"), "-DOUTPUT=" + output,
                               "-DPAGE=" + os.path.join(ROOT, "man", page), "-DGROFF=" + groff,
                               "-P", os.path.join(ROOT, "cmake", "render_text.cmake")],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              timeout=h.HANG_LIMIT)
        h.check_equal(done.returncode, 0, "%s is made for Windows: %s" % (page, done.stdout))
        with open(output, "rb") as f:
            text = f.read().decode()
        h.check_equal(linux_only(text), [], "%s.txt names nothing only Linux has" % page)
        h.check(WINDOWS_OPTIONS in text and "VKRAPI64.dll" in text,
                "%s.txt names the Windows options file and library" % page)
        linux = subprocess.run([groff, "-t", "-man", "-Tascii", "-P-cbou", "-rHY=0",
                                os.path.join(ROOT, "man", page)], stdout=subprocess.PIPE,
                               timeout=h.HANG_LIMIT).stdout.decode()
        h.check("/etc/vkr/kpl.sys" in linux and "libvkrapi.so.5" in linux and
                WINDOWS_OPTIONS not in re.sub(r"ON WINDOWS.*?\n(?=[A-Z])", "", linux, flags=re.S),
                "%s for Linux names the Linux options file and library" % page)
    with open(os.path.join(ROOT, "packaging", "windows", "README.txt.in")) as f:
        h.check_equal(linux_only(f.read()), [], "README.txt names nothing only Linux has")
finally:
    shutil.rmtree(folder, ignore_errors=True)
h.done()
