"""Every test that SECURITY.md names as the one that shows a defence is a test: each row of
its table names at least one, and each name is one that CTest lists for this build (a name
ending in * at least one test under it), or, for the tests of the windows and fuzz presets,
which this build does not list, one that the tests' CMakeLists.txt files register."""
import glob
import os
import re
import subprocess

import harness as h

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "../.."))
OTHER_PRESETS = ("windows.", "console.fuzz_", "vkrapi.fuzz_")  # not in this build's list


def table_tests(text):
    """The test names of each row of the threat table (the third cell), in order."""
    section = text[text.index("| threat | defence | test that shows it |"):]
    rows = []
    for line in section.splitlines()[2:]:
        if not line.startswith("|"):
            break
        cells = [cell.strip() for cell in line.strip().strip("|").split("|")]
        names = re.findall(r"`((?:windows|console|e2e|hardening|install|scripts|vkrapi)\."
                           r"[^`\s]+)`", cells[-1])
        rows.append((cells[0], names))
    return rows


with open(os.path.join(ROOT, "SECURITY.md")) as f:
    rows = table_tests(f.read())
h.check(len(rows) >= 10, "SECURITY.md has its table of threats: %r" % rows)
for threat, names in rows:
    h.check(names, "SECURITY.md names a test for %r" % threat)

listed = subprocess.run([os.environ.get("CTEST", "ctest"), "--test-dir", os.environ["BUILD_DIR"],
                         "-N"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                        timeout=h.HANG_LIMIT)
h.check_equal(listed.returncode, 0, "ctest -N lists the tests: %s" % listed.stderr)
tests = set(re.findall(r"^\s*Test\s+#\d+: (\S+)$", listed.stdout, re.M))
h.check(len(tests) > 50, "ctest -N lists this build's tests (%d)" % len(tests))
registered = ""
for path in glob.glob(os.path.join(ROOT, "tests", "**", "CMakeLists.txt"), recursive=True):
    with open(path) as f:
        registered += f.read()

for threat, names in rows:
    for name in names:
        if name.startswith(OTHER_PRESETS):
            found = re.search(r"[(\s]%s[\s)]" % re.escape(name), registered) is not None
        elif name.endswith("*"):
            found = any(test.startswith(name[:-1]) for test in tests)
        else:
            found = name in tests
        h.check(found, "SECURITY.md's test %s (for %r) is a test" % (name, threat))
h.done()
