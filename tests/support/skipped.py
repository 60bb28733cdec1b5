"""Lists what a run of the suite did not try, for scripts/test: every skipped test of each
CTest run, with the reason the test printed, read from the JUnit file CTest wrote (the test
presets' outputJUnitFile), then the totals.

    skipped.py [--step "WHAT: WHY"]... RUN=RESULTS.xml...

RUN names the run (a preset, or who ran it); a results file that is missing is a run that
did not happen and is left out. --step adds a step of the script that was left out. The
reason of a script is its "SKIPPED: " line (skip.py); that of a GoogleTest case, the line
after its "Skipped" mark."""
import argparse
import sys
import xml.etree.ElementTree as ElementTree


def reason(output):
    """The reason a skipped test printed, or a note that it gave none."""
    lines = output.splitlines()
    for number, line in enumerate(lines):
        if line.startswith("SKIPPED: "):
            return line[len("SKIPPED: "):].strip()
        if line.rstrip().endswith(": Skipped"):
            following = [rest.strip() for rest in lines[number + 1:] if rest.strip()]
            if following and not following[0].startswith("[  SKIPPED ]"):
                return following[0]
    return "(it printed no reason)"


def read_run(path):
    """The number of tests of a results file, and its skipped tests as (name, reason)."""
    cases = ElementTree.parse(path).getroot().iter("testcase")
    count, skipped = 0, []
    for case in cases:
        count += 1
        if case.get("status") == "notrun" or case.find("skipped") is not None:
            out = case.find("system-out")
            text = out.text if out is not None and out.text else ""
            skipped.append((case.get("name"), reason(text)))
    return count, skipped


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--step", action="append", default=[])
    parser.add_argument("runs", nargs="*")
    args = parser.parse_args()
    lines, totals = [], []
    all_tests = all_skipped = 0
    for run in args.runs:
        name, _, path = run.partition("=")
        try:
            count, skipped = read_run(path)
        except FileNotFoundError:
            continue
        except ElementTree.ParseError as error:
            lines.append("%s: its results (%s) cannot be read: %s" % (name, path, error))
            continue
        lines += ["%s: %s: %s" % (name, test, why) for test, why in skipped]
        totals.append("%s %d of %d" % (name, len(skipped), count))
        all_tests += count
        all_skipped += len(skipped)
    lines += args.step
    if lines:
        print("scripts/test: not tried:")
        for line in lines:
            print("  " + line)
    print("scripts/test: %s of %d tests skipped (%s)%s"
          % (all_skipped or "none", all_tests, ", ".join(totals) or "no test run",
             "; %d %s left out" % (len(args.step), "step" if len(args.step) == 1 else "steps")
             if args.step else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main())
