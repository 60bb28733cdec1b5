"""Checks bench/run's reader of callgrind's output on a small file in callgrind's format:
the instructions go to the object whose code ran, named where callgrind first names it,
which for the program itself may be a cob= line (the target of a call into it) before
its own ob= line gives the number alone; a call's inclusive cost is not counted again."""
import os
import tempfile
import types

import harness as h

ROOT = os.path.realpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
BENCH = os.path.join(ROOT, "bench", "run")
bench = types.ModuleType("bench_run")  # not __main__: its main() does not run
bench.__file__ = BENCH
with open(BENCH) as f:
    exec(compile(f.read(), BENCH, "exec"), bench.__dict__)

OUTPUT = """version: 1
creator: callgrind-3.19.0
pid: 4242
cmd:  /build/credprime
part: 1

positions: line
events: Ir
summary: 1500

ob=(1) /lib/libc.so.6
fl=(1) ???
fn=(1) __libc_start_call_main
5 100
cob=(2) /build/credprime
cfi=(2) ???
cfn=(2) main
calls=1 0
5 900
fn=(3) exit
6 600

ob=(2)
fl=(2)
fn=(2)
7 400
cob=(1)
cfi=(1)
cfn=(3)
calls=1 0
8 500

totals: 1500
"""

with tempfile.NamedTemporaryFile("w", suffix=".callgrind") as f:
    f.write(OUTPUT)
    f.flush()
    by_object = bench.instructions_by_object(f.name)
h.check_equal(by_object, {"/lib/libc.so.6": 700, "/build/credprime": 400},
              "instructions by object, the program named first in a cob= line")
h.done()
