#!/usr/bin/env python3
"""Sets the creation and last-saved times in an MSI's summary information to one time
(msi_dates.py MSI EPOCH): wixl stamps the time of its run, so that two builds would differ
in those two values alone. The summary information is a property set stream that wixl
writes whole into consecutive sectors; the two values are found by its format identifier
and its table of properties and rewritten in place, and the script fails, changing
nothing, where the stream does not read as a whole property set there."""
import struct
import sys

SUMMARY = bytes.fromhex("e0859ff2f94f6810ab9108002b27b3d9")  # FMTID_SummaryInformation
CREATED, SAVED = 12, 13  # PIDSI_CREATE_DTM, PIDSI_LASTSAVE_DTM
VT_FILETIME = 0x40
FILETIME_UNIX = 116444736000000000  # 1970-01-01 in 100 ns steps since 1601-01-01


def fail(why):
    sys.exit("msi_dates.py: %s: %s" % (sys.argv[1], why))


path, epoch = sys.argv[1], int(sys.argv[2])
with open(path, "rb") as f:
    data = bytearray(f.read())
# The stream: byte order FFFE, version, system, CLSID, one section: (FMTID, offset).
header = data.find(b"\xfe\xff\x00\x00")
while header >= 0 and data[header + 28:header + 44] != SUMMARY:
    header = data.find(b"\xfe\xff\x00\x00", header + 1)
if header < 0:
    fail("no summary information")
sections, = struct.unpack_from("<I", data, header + 24)
section = header + struct.unpack_from("<I", data, header + 44)[0]
if sections != 1 or section + 8 > len(data):
    fail("the summary information is not one section")
size, count = struct.unpack_from("<II", data, section)
if section + size > len(data) or 8 + 8 * count > size:
    fail("the summary information's section does not fit")
found = set()
stamp = struct.pack("<Q", FILETIME_UNIX + epoch * 10000000)
for number in range(count):
    pid, offset = struct.unpack_from("<II", data, section + 8 + 8 * number)
    if pid in (CREATED, SAVED):
        if offset + 12 > size or struct.unpack_from("<I", data, section + offset)[0] != VT_FILETIME:
            fail("property %d is not a time" % pid)
        data[section + offset + 4:section + offset + 12] = stamp
        found.add(pid)
if found != {CREATED, SAVED}:
    fail("the creation or last-saved time is missing")
with open(path, "r+b") as f:
    f.write(data)
