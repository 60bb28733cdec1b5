"""Runs a test script again as an unprivileged user, for the tests whose point is what a
process of the same, ordinary user can do. Run as such a user, the script goes on as it is;
run as root (as CI runs), it runs again as nobody through setpriv, which drops every
capability; where neither can be done, the test is skipped with a message (status 77).

The checkout may be in a folder that nobody cannot enter (a home folder, or one that
mktemp -d made, of mode 0700), so nobody runs copies: the script and the modules it imports,
the programs and libraries it runs (CREDPRIME, vkradm and the stand-in from BUILD_DIR, the
double in DOUBLE_DIR), in a fresh folder that nobody may read, removed again afterwards."""
import glob
import os
import pwd
import shutil
import subprocess
import sys
import tempfile

from skip import skip

def _copy(names, folder):
    """Copies the files names into folder (links as links); returns folder."""
    os.makedirs(folder, exist_ok=True)
    for name in names:
        shutil.copy2(name, folder, follow_symlinks=False)
    return folder


def _copies(top):
    """Copies what the script needs under top; returns the environment to run it with."""
    env = dict(os.environ, UNPRIVILEGED_RUN="1")
    script = os.path.abspath(sys.argv[0])
    paths = [os.path.dirname(script)] + [p for p in env.get("PYTHONPATH", "").split(":") if p]
    modules = []
    for number, path in enumerate(paths):
        modules.append(_copy(glob.glob(os.path.join(path, "*.py")),
                             os.path.join(top, "python", str(number))))
    env["PYTHONPATH"] = ":".join(modules[1:])
    build = env.get("BUILD_DIR", "")
    if build:
        copied = _copy([os.path.join(build, name) for name in ("credprime", "vkradm")
                        if os.path.exists(os.path.join(build, name))] +
                       glob.glob(os.path.join(build, "libvkrapi.so*")), os.path.join(top, "build"))
        for name in ("BUILD_DIR", "STANDIN_DIR"):
            if env.get(name) == build:
                env[name] = copied
        if env.get("CREDPRIME") == os.path.join(build, "credprime"):
            env["CREDPRIME"] = os.path.join(copied, "credprime")
    if env.get("DOUBLE_DIR"):
        env["DOUBLE_DIR"] = _copy(glob.glob(os.path.join(env["DOUBLE_DIR"], "libvkrapi.so*")),
                                  os.path.join(top, "double"))
    # Readable by nobody whatever the umask that the checkout and the build were made under.
    for dirpath, _, filenames in os.walk(top):
        os.chmod(dirpath, 0o755)
        for name in filenames:
            path = os.path.join(dirpath, name)
            if not os.path.islink(path):
                os.chmod(path, 0o755 if os.stat(path).st_mode & 0o111 else 0o644)
    return env, os.path.join(modules[0], os.path.basename(script))


def become_unprivileged():
    """Returns in a process of an ordinary user, or ends this one with the other's status."""
    if os.geteuid() != 0:
        return
    if os.environ.get("UNPRIVILEGED_RUN") == "1":
        skip("still root after setpriv")
    setpriv = shutil.which("setpriv")
    if setpriv is None:
        skip("run as root and setpriv (util-linux) is missing, so no ordinary user can be had")
    try:
        pwd.getpwnam("nobody")
    except KeyError:
        skip("run as root and there is no user nobody to run as")
    top = tempfile.mkdtemp(prefix="credprime-unprivileged-")
    try:
        env, script = _copies(top)
        done = subprocess.run([setpriv, "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                               "--inh-caps=-all", sys.executable, script] + sys.argv[1:],
                              env=env, cwd=top)
    finally:
        shutil.rmtree(top, ignore_errors=True)
    sys.exit(done.returncode)
