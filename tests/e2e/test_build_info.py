"""Checks that the build's identification dates come from SOURCE_DATE_EPOCH when it is set,
in the layouts of the date command (day padded with a space) and of ISO 8601 with an
hour-only offset, so two builds of one commit print the same report."""
import os
import subprocess
import tempfile

import harness as h

source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
cases = [
    (1797670628, "Sat Dec 19 08:57:08 UTC 2026", "2026-12-19T08:57:08+00"),
    (1796112000, "Tue Dec  1 08:00:00 UTC 2026", "2026-12-01T08:00:00+00"),
    (1775088000, "Thu Apr  2 00:00:00 UTC 2026", "2026-04-02T00:00:00+00"),
]
for epoch, date, stamp in cases:
    with tempfile.TemporaryDirectory() as tmp:
        output = os.path.join(tmp, "build_info.h")
        env = dict(os.environ, SOURCE_DATE_EPOCH=str(epoch))
        subprocess.run(["cmake", "-DTEMPLATE=" + os.path.join(source, "source", "build_info.h.in"),
                        "-DOUTPUT=" + output, "-DBI_PRODUCT=P", "-DBI_VERSION=1.0.R1",
                        "-DBI_BUILD_NUMBER=B001", "-DBI_HOST=host", "-DBI_OS=Linux 6",
                        "-P", os.path.join(source, "cmake", "build_info.cmake")],
                       env=env, check=True)
        text = open(output).read()
        h.check('"%s",' % date in text, "epoch %d gives the date %r:\n%s" % (epoch, date, text))
        h.check('"%s",' % stamp in text, "epoch %d gives the timestamp %r" % (epoch, stamp))

h.done()
