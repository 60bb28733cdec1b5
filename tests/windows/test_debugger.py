"""Checks that credprime.exe and every vkradm.exe command refuse to run under a debugger
(IsDebuggerPresent, CheckRemoteDebuggerPresent): one line on standard output and exit
status 1, before any call to the library. Windows does not say whether a debugger could
read the process anyway, so every debugger is refused. The debugger is
tests/windows/debugger.cpp, run under Wine; credprime.exe runs beside the double, which
records every call."""
import os

import harness as h

DEBUGGER = os.environ["DEBUGGER"]
VKRADM = os.environ["VKRADM"]
REFUSED = (b"*** Run refused: it is traced by a debugger, which could watch and steer the "
           b"password entry.\n")
VKRADM_REFUSED = b"*** vkradm refused: it is traced by a debugger, which could watch and steer it.\n"

run = h.run([DEBUGGER, h.program_path(h.DOUBLE_PROGRAM)], script="", timeout=h.HANG_LIMIT)
h.check_equal((run.status, run.stdout, run.trace), (1, REFUSED, []),
              "credprime.exe under a debugger: refused with one line, no library call", run)

env = {"VKR_CONFIG": h.program_path(os.path.join(os.path.dirname(DEBUGGER), "no-kpl.sys"))}
for command in (["register", "OSTRELDA1"], ["signon"], ["status", "OSTRELDA1"]):
    run = h.run([DEBUGGER, h.program_path(VKRADM)] + command, env=env, timeout=h.HANG_LIMIT)
    h.check_equal((run.status, run.stdout), (1, VKRADM_REFUSED),
                  "vkradm.exe %s under a debugger: refused with one line" % command[0], run)
h.done()
