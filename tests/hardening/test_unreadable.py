"""Checks that no other process of the same ordinary user can read credprime or vkradm
while they wait for a password: ptrace cannot attach, /proc/PID/mem cannot be opened, and
process_vm_readv is refused, while the same three work against an ordinary process of that
user (so that it is the programs that refuse, not the system's ptrace policy). Also checks
that the run still ends normally, and that pages of the stack are locked in memory."""
import ctypes
import errno
import os
import resource
import subprocess
import sys

import unprivileged

unprivileged.become_unprivileged()

import harness as h  # noqa: E402
import standin as s  # noqa: E402

libc = ctypes.CDLL(None, use_errno=True)
PTRACE_ATTACH = 16
PTRACE_DETACH = 17


class IoVec(ctypes.Structure):
    _fields_ = [("base", ctypes.c_void_p), ("length", ctypes.c_size_t)]


def ptrace_attach(pid):
    """Returns 0 when attaching worked (and detaches again), else the errno."""
    if libc.ptrace(PTRACE_ATTACH, pid, None, None) != 0:
        return ctypes.get_errno()
    os.waitpid(pid, 0)
    libc.ptrace(PTRACE_DETACH, pid, None, None)
    return 0


def read_mem_file(pid, address):
    """Returns 0 when /proc/PID/mem gave bytes at address, else the errno."""
    try:
        with open("/proc/%d/mem" % pid, "rb", buffering=0) as f:
            f.seek(address)
            f.read(16)
        return 0
    except OSError as error:
        return error.errno


def vm_read(pid, address):
    """Returns 0 when process_vm_readv copied bytes from address, else the errno."""
    local_buffer = ctypes.create_string_buffer(16)
    local = IoVec(ctypes.cast(local_buffer, ctypes.c_void_p), 16)
    remote = IoVec(address, 16)
    if libc.process_vm_readv(pid, ctypes.byref(local), 1, ctypes.byref(remote), 1, 0) < 0:
        return ctypes.get_errno()
    return 0


def attempts(pid, address):
    return {"ptrace": ptrace_attach(pid), "/proc/PID/mem": read_mem_file(pid, address),
            "process_vm_readv": vm_read(pid, address)}


def first_readable_address(pid):
    with open("/proc/%d/maps" % pid) as f:
        for line in f:
            if line.split()[1].startswith("r"):
                return int(line.split("-")[0], 16)
    return 0


def locked_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmLck:"):
                return int(line.split()[1])
    return -1


print("running as uid %d" % os.getuid())

# The control: an ordinary process of the same user can be read in all three ways.
control = subprocess.Popen(["sleep", "60"])
try:
    works = attempts(control.pid, first_readable_address(control.pid))
finally:
    control.kill()
    control.wait()
if works != {"ptrace": 0, "/proc/PID/mem": 0, "process_vm_readv": 0}:
    unprivileged.skip("this system refuses to let a user read its own ordinary processes "
                      "(%r), so a refusal would prove nothing" % works)
h.check(True, "the control process of the same user can be attached to and read")

REFUSED = {"ptrace": errno.EPERM, "/proc/PID/mem": errno.EACCES,
           "process_vm_readv": errno.EPERM}
memlock = resource.getrlimit(resource.RLIMIT_MEMLOCK)[0]
can_lock = memlock == resource.RLIM_INFINITY or memlock >= 256 * 1024

# credprime waiting in the new-password entry, with a current password and half a new one.
t = h.Terminal([h.CREDPRIME], script="")
t.wait_raw()
t.send(b"Cur-secret-1\r")
t.wait_terminal(b"*" * 12)
t.wait_raw()
t.send(b"New-sec")
t.wait_terminal(b"*" * 19)
seen = attempts(t.proc.pid, 0x10000)
h.check_equal(seen, REFUSED, "credprime in an entry refuses every way of reading it")
if can_lock:
    kb = locked_kb(t.proc.pid)
    h.check(kb >= 64, "credprime has at least 64 kB locked in memory (VmLck %d kB)" % kb)
else:
    print("not checked: the limit on locked memory (%d bytes) is too low to lock anything" % memlock)
t.send(b"ret-2\rNew-secret-2\r")
r = t.wait_exit()
h.check_equal((r.status, r.trace[-3:]),
              (0, ['vkrChangePassword(7, "Cur-secret-1", "New-secret-2")', "vkrSignOff(7)",
                   "vkrCleanUp(1)"]),
              "credprime goes on to change the password", r)

# vkradm waiting for a new node's initial password.
site = s.make_site(s.NODE.lower(), heading=s.TEST_HEADING)
t = h.Terminal([s.VKRADM] + s.register_args(), env=site.env)
t.wait_terminal(b"Initial password for node OSTRELDA1: ")
t.send(b"Init-sec")
seen = attempts(t.proc.pid, 0x10000)
h.check_equal(seen, REFUSED, "vkradm at its password prompt refuses every way of reading it")
if can_lock:
    kb = locked_kb(t.proc.pid)
    h.check(kb >= 64, "vkradm has at least 64 kB locked in memory (VmLck %d kB)" % kb)
t.send(b"ret-1\n")
t.wait_terminal(b"Type it again: ")
t.send(b"Init-secret-1\n")
r = t.wait_exit()
h.check_equal(r.status, 0, "vkradm goes on to register the node", r)
site.close()

h.done()
