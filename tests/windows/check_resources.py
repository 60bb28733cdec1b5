"""Reads back what Windows shows of the three binaries (Properties, Details) and what its
loader takes from their manifests, with pefile: each carries a VERSIONINFO resource whose
file and product versions are the version and build number that credprime.exe -version
prints, with its own file name and description and the build's company and copyright, and
a manifest that runs it as the invoking user (asInvoker), declares Windows 7 to 11 and is
long-path aware. The build's own numbers (1.0.R1, B001) have the build code's number and
the build number alike, so credprime.exe is built once more in a folder of its own, as
1.0.R7 build B042, whose fixed versions must be 1.0.7.42.

Environment: CREDPRIME_EXE, VKRADM_EXE, STANDIN_DLL, COMPANY, COPYRIGHT, SOURCE_DIR,
TOOLCHAIN, and Wine's."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

import harness as h

try:
    import pefile
except ImportError:
    print("FAIL: python3-pefile is not installed (scripts/setup installs it)")
    sys.exit(1)

RT_MANIFEST = 24
# The manifest's resource ID: a program's own (CREATEPROCESS_MANIFEST_RESOURCE_ID) or a
# DLL's (ISOLATIONAWARE_MANIFEST_RESOURCE_ID).
MANIFEST_ID = {".exe": 1, ".dll": 2}
VFT_APP, VFT_DLL = 1, 2
# The compatibility GUIDs of Windows 7, 8, 8.1 and of 10 and 11 (one GUID for both).
SUPPORTED_OS = {"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}", "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",
                "{1f676c76-80e1-4239-95bb-83d0f6d0da78}", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"}
ASM_V1 = "{urn:schemas-microsoft-com:asm.v1}"
ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"
COMPATIBILITY = "{urn:schemas-microsoft-com:compatibility.v1}"
WINDOWS_SETTINGS_2016 = "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}"

# What credprime.exe itself says it is.
r = h.run([os.environ["CREDPRIME_EXE"], "-version"], env={"LC_ALL": "C.UTF-8"}, stdin="pipe",
          timeout=h.HANG_LIMIT)
report = dict(re.findall(r"^([A-Za-z ]+):\t+(.*)$", r.stdout.decode(), re.M))
version, build_number = report.get("Build Version", ""), report.get("Build Number", "")
h.check(r.status == 0 and version and build_number,
        "credprime.exe -version names a version and a build number", r)
# The four numbers of the fixed version: the version's two numbers, the number in its build
# code, the build number's digits (1.0.R1 and B001 give 1.0.1.1).
parts = re.fullmatch(r"(\d+)\.(\d+)\.\D*(\d*)\D*", version)
digits = re.sub(r"\D", "", build_number)
h.check(parts is not None and digits, "the version %r and the build number %r have numbers"
        % (version, build_number))
numbers = [int(parts.group(1)), int(parts.group(2)), int(parts.group(3) or 0), int(digits or 0)]

EXPECTED = {
    os.environ["CREDPRIME_EXE"]: "Sets up the password with which backups sign on to the storage manager",
    os.environ["VKRADM_EXE"]: "Administers the stand-in storage manager server",
    os.environ["STANDIN_DLL"]: "Stand-in storage manager client library",
}



def check_fixed_versions(name, fixed, numbers):
    """Checks the four numbers of the fixed file and product versions."""
    for field in ("FileVersion", "ProductVersion"):
        shown = [getattr(fixed, field + "MS") >> 16, getattr(fixed, field + "MS") & 0xFFFF,
                 getattr(fixed, field + "LS") >> 16, getattr(fixed, field + "LS") & 0xFFFF]
        h.check_equal(shown, numbers, "%s: the fixed %s" % (name, field))


for path, description in EXPECTED.items():
    name = os.path.basename(path)
    kind = os.path.splitext(name)[1].lower()
    pe = pefile.PE(path)
    h.check(any(s.Name.rstrip(b"\0") == b".rsrc" for s in pe.sections), name + ": has a .rsrc section")

    fixed = getattr(pe, "VS_FIXEDFILEINFO", None)
    h.check(fixed, name + ": has a VERSIONINFO resource")
    if fixed:
        fixed = fixed[0]
        check_fixed_versions(name, fixed, numbers)
        h.check_equal(fixed.FileType, VFT_DLL if kind == ".dll" else VFT_APP, name + ": file type")
        h.check_equal(fixed.FileFlags & fixed.FileFlagsMask, 0,
                      name + ": no debug, pre-release or private-build flag")
    strings = {}
    for info in getattr(pe, "FileInfo", [[]])[0]:
        if info.Key == b"StringFileInfo":
            for table in info.StringTable:
                strings.update({k.decode(): v.decode() for k, v in table.entries.items()})
    h.check_equal({key: strings.get(key) for key in (
        "FileDescription", "FileVersion", "ProductVersion", "OriginalFilename", "InternalName",
        "CompanyName", "LegalCopyright", "ProductName")}, {
        "FileDescription": description,
        "FileVersion": "%s build %s" % (version, build_number),
        "ProductVersion": version,
        "OriginalFilename": name,
        "InternalName": os.path.splitext(name)[0],
        "CompanyName": os.environ["COMPANY"],
        "LegalCopyright": os.environ["COPYRIGHT"],
        "ProductName": "credprime",
    }, name + ": the version strings")

    manifests = {}
    for kind_entry in getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None).entries if hasattr(
            pe, "DIRECTORY_ENTRY_RESOURCE") else []:
        if kind_entry.id == RT_MANIFEST:
            for entry in kind_entry.directory.entries:
                data = entry.directory.entries[0].data.struct
                manifests[entry.id] = pe.get_data(data.OffsetToData, data.Size)
    h.check_equal(sorted(manifests), [MANIFEST_ID[kind]], name + ": one manifest, of the right ID")
    if MANIFEST_ID[kind] not in manifests:
        continue
    try:
        root = ElementTree.fromstring(manifests[MANIFEST_ID[kind]])
    except ElementTree.ParseError as error:
        h.check(False, "%s: the manifest is XML: %s" % (name, error))
        continue
    h.check_equal((root.tag, root.get("manifestVersion")), (ASM_V1 + "assembly", "1.0"),
                  name + ": the manifest is an assembly")
    levels = [(e.get("level"), e.get("uiAccess")) for e in root.iter(ASM_V3 + "requestedExecutionLevel")]
    h.check_equal(levels, [("asInvoker", "false")], name + ": runs as the invoking user")
    systems = {e.get("Id").lower() for e in root.iter(COMPATIBILITY + "supportedOS")}
    h.check_equal(systems, SUPPORTED_OS, name + ": declares Windows 7, 8, 8.1, 10 and 11")
    long_paths = [e.text for e in root.iter(WINDOWS_SETTINGS_2016 + "longPathAware")]
    h.check_equal(long_paths, ["true"], name + ": is long-path aware")

# A build whose build code's number and build number differ: each in its own place.
work = tempfile.mkdtemp(prefix="credprime-resources-")
try:
    build = os.path.join(work, "build")
    for step in (["cmake", "-S", os.environ["SOURCE_DIR"], "-B", build, "-G", "Ninja",
                  "-DCMAKE_TOOLCHAIN_FILE=" + os.environ["TOOLCHAIN"],
                  "-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DCREDPRIME_TESTS=OFF",
                  "-DCREDPRIME_VERSION=1.0.R7", "-DCREDPRIME_BUILD_NUMBER=B042"],
                 ["cmake", "--build", build, "--target", "credprime"]):
        done = subprocess.run(step, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT)
        if not h.check_equal(done.returncode, 0, "%s (%s)" % (" ".join(step[:3]),
                                                               done.stdout.decode(errors="replace"))):
            h.done()
    pe = pefile.PE(os.path.join(build, "credprime.exe"))
    fixed = getattr(pe, "VS_FIXEDFILEINFO", None)
    if h.check(fixed, "credprime.exe of 1.0.R7 build B042: has a VERSIONINFO resource"):
        check_fixed_versions("credprime.exe of 1.0.R7 build B042", fixed[0], [1, 0, 7, 42])
finally:
    shutil.rmtree(work)

h.done()
