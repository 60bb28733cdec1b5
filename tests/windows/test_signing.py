"""Signed Windows binaries: with a throw-away code-signing key and certificate, made by
openssl in a temporary folder, the Windows build is configured again in a folder of its
own (-DCREDPRIME_SIGNING_KEY, -DCREDPRIME_SIGNING_CERT) and the zip and the MSI are made
there. credprime.exe, vkradm.exe and VKRAPI64.dll in the zip and in the MSI, and the MSI,
must each carry an Authenticode signature (SHA-256) that `osslsigncode verify` accepts
against that certificate and no other (for the binaries of the MSI, msiextract unpacks
them); a binary with one byte changed after signing must fail the check. The key must
appear in no file of that build folder nor in anything the build printed. The normal build, without a key, signs nothing.

Environment: BUILD_DIR (the Windows build, unsigned), SOURCE_DIR, TOOLCHAIN."""
import glob
import os
import re
import shutil
import subprocess
import tempfile
import zipfile

import harness as h

BUILD_DIR = os.environ["BUILD_DIR"]
BINARIES = ["credprime.exe", "vkradm.exe", "VKRAPI64.dll"]

for tool in ("osslsigncode", "openssl", "cmake", "cpack"):
    if shutil.which(tool) is None:
        h.skip("%s is not installed (scripts/setup installs osslsigncode)" % tool)


def run(*argv, cwd=None):
    done = subprocess.run(list(argv), cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, timeout=1500)
    return done.returncode, done.stdout.decode(errors="replace")


def verify(path, cert):
    return run("osslsigncode", "verify", "-CAfile", cert, "-in", path)[0] == 0


work = tempfile.mkdtemp(prefix="credprime-signing-")
try:
    keys = os.path.join(work, "keys")
    os.mkdir(keys, 0o700)
    key, cert = os.path.join(keys, "key.pem"), os.path.join(keys, "cert.pem")
    other_key, other = os.path.join(keys, "other-key.pem"), os.path.join(keys, "other.pem")
    for k, c in ((key, cert), (other_key, other)):
        status, out = run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes",
                          "-keyout", k, "-out", c, "-days", "2", "-subj", "/CN=credprime test signer",
                          "-addext", "extendedKeyUsage=codeSigning",
                          "-addext", "keyUsage=digitalSignature")
        h.check_equal(status, 0, "openssl makes a throw-away code-signing certificate (%s)" % out)
    with open(key) as f:
        body = "".join(line.strip() for line in f if not line.startswith("-----"))

    build = os.path.join(work, "build")
    printed = ""
    steps = [["cmake", "-S", os.environ["SOURCE_DIR"], "-B", build, "-G", "Ninja",
              "-DCMAKE_TOOLCHAIN_FILE=" + os.environ["TOOLCHAIN"], "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
              "-DCREDPRIME_TESTS=OFF", "-DCREDPRIME_SIGNING_KEY=" + key,
              "-DCREDPRIME_SIGNING_CERT=" + cert],
             ["cmake", "--build", build],
             ["cpack", "-G", "ZIP"]]
    if shutil.which("wixl") and shutil.which("msibuild"):
        steps.append(["cmake", "--build", build, "--target", "msi"])
    for step in steps:
        status, out = run(*step, cwd=build if step[0] == "cpack" else None)
        printed += out
        if not h.check_equal(status, 0, "%s (%s)" % (" ".join(step[:3]), out)):
            h.done()

    archives = glob.glob(os.path.join(build, "credprime-*-win64.zip"))
    h.check_equal(len(archives), 1, "the signed build makes its zip")
    unpacked = os.path.join(work, "unpacked")
    with zipfile.ZipFile(archives[0]) as z:
        z.extractall(unpacked)
    signed = [os.path.join(unpacked, "credprime", b) for b in BINARIES]
    msis = glob.glob(os.path.join(build, "credprime-*-win64.msi"))
    signed += msis
    if msis and shutil.which("msiextract"):
        # The binaries inside the MSI, as msiexec would install them.
        inside = os.path.join(work, "from-msi")
        status, out = run("msiextract", "-C", inside, msis[0])
        h.check_equal(status, 0, "msiextract unpacks the MSI (%s)" % out)
        found = {f: os.path.join(d, f) for d, _, files in os.walk(inside) for f in files}
        for b in BINARIES:
            h.check(b in found and verify(found[b], cert),
                    "the MSI's %s is signed (%s)" % (b, sorted(found)))
    h.check_equal(len(signed), len(BINARIES) + (len(steps) - 3), "the zip's binaries and the MSI")
    for path in signed:
        name = os.path.basename(path)
        h.check(verify(path, cert), name + ": its signature verifies against the certificate")
        h.check(not verify(path, other), name + ": and not against another certificate")
        out = run("osslsigncode", "verify", "-CAfile", cert, "-in", path)[1]
        h.check(re.search(r"^Message digest algorithm\s*: SHA256\s*$", out, re.M) is not None,
                name + ": the signature is SHA-256")

    # A file changed after signing: one byte of the program's code.
    changed = os.path.join(work, "changed.exe")
    shutil.copy(signed[0], changed)
    with open(changed, "r+b") as f:
        f.seek(0x600)
        byte = f.read(1)
        f.seek(0x600)
        f.write(bytes([byte[0] ^ 0xFF]))
    h.check(not verify(changed, cert), "credprime.exe with one byte changed fails the check")

    # The key's bytes are nowhere in the build folder and nowhere in what the build printed.
    pieces = [body[i:i + 40] for i in range(0, len(body) - 40, 40)]
    h.check(not any(p in printed for p in pieces), "the build printed nothing of the key")
    leaked = []
    for folder, _, files in os.walk(build):
        for f in files:
            with open(os.path.join(folder, f), "rb") as data:
                content = data.read().decode("latin-1")
            if any(p in content for p in pieces):
                leaked.append(os.path.relpath(os.path.join(folder, f), build))
    h.check_equal(leaked, [], "no file of the build folder holds any of the key")

    # Without a key nothing is signed: the normal build's installed programs.
    plain = os.path.join(work, "plain")
    status, out = run("cmake", "--install", BUILD_DIR, "--prefix", plain, "--strip")
    h.check_equal(status, 0, "cmake --install of the unsigned build (%s)" % out)
    h.check_equal([b for b in BINARIES if run("osslsigncode", "extract-signature", "-in",
                                              os.path.join(plain, b), "-out",
                                              os.path.join(work, b + ".sig"))[0] == 0], [],
                  "the build without a key signs nothing")
finally:
    shutil.rmtree(work, ignore_errors=True)
h.done()
