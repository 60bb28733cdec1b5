"""Checks the list of what was not tried that scripts/test ends with (skipped.py), over the
results CTest itself writes for a small project: a script's skip and a GoogleTest case's
skip are listed with the reasons they printed, a skip that printed none says so, a test
that passed is not listed (whatever it printed), a run whose results are missing is left
out, and the totals count every run; a run with nothing skipped says so."""
import os
import shutil
import subprocess
import sys
import tempfile

import harness as h

SKIPPED_PY = os.path.join(os.path.dirname(os.path.abspath(h.__file__)), "skipped.py")
PROJECT = r"""cmake_minimum_required(VERSION 3.25)
project(listed NONE)
enable_testing()
add_test(NAME script.skip COMMAND sh -c "echo starting; echo 'SKIPPED: needs root'; exit 77")
add_test(NAME case.skip COMMAND sh -c "printf '[ RUN      ] Suite.Case\nx.cpp:3: Skipped\nneeds two users\n\n[  SKIPPED ] Suite.Case (0 ms)\n'")
add_test(NAME silent.skip COMMAND sh -c "exit 77")
add_test(NAME passed COMMAND sh -c "echo 'SKIPPED: not really'")
set_tests_properties(script.skip silent.skip PROPERTIES SKIP_RETURN_CODE 77)
set_tests_properties(case.skip PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
add_test(NAME only.pass COMMAND true)
set_tests_properties(only.pass PROPERTIES LABELS clean)
"""


def ctest(build, results, *args):
    subprocess.run(["ctest", "--test-dir", build, "--output-junit", results] + list(args),
                   stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT, timeout=h.HANG_LIMIT)


def listed(*args):
    done = subprocess.run([sys.executable, SKIPPED_PY] + list(args), stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, timeout=h.HANG_LIMIT)
    h.check_equal(done.returncode, 0, "skipped.py ends with status 0 (%r)" % done.stdout)
    return done.stdout.decode()


work = tempfile.mkdtemp(prefix="credprime-skipped-")
try:
    with open(os.path.join(work, "CMakeLists.txt"), "w") as f:
        f.write(PROJECT)
    build = os.path.join(work, "build")
    subprocess.run(["cmake", "-S", work, "-B", build], stdout=subprocess.DEVNULL, check=True,
                   timeout=h.HANG_LIMIT)
    ctest(build, "all.xml")
    ctest(build, "clean.xml", "-L", "clean")

    h.check_equal(listed("--step=bench/run: the strace figures: not root",
                         "mixed=" + os.path.join(build, "all.xml"),
                         "never=" + os.path.join(build, "missing.xml"),
                         "clean=" + os.path.join(build, "clean.xml")),
                  "scripts/test: not tried:\n"
                  "  mixed: script.skip: needs root\n"
                  "  mixed: case.skip: needs two users\n"
                  "  mixed: silent.skip: (it printed no reason)\n"
                  "  bench/run: the strace figures: not root\n"
                  "scripts/test: 3 of 6 tests skipped (mixed 3 of 5, clean 0 of 1); "
                  "1 step left out\n",
                  "the skipped tests and the step left out, with their reasons, and the totals")
    h.check_equal(listed("clean=" + os.path.join(build, "clean.xml")),
                  "scripts/test: none of 1 tests skipped (clean 0 of 1)\n",
                  "a run with nothing skipped says so")
finally:
    shutil.rmtree(work, ignore_errors=True)
h.done()
