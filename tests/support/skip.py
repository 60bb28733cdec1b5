"""How a test script says that it cannot run here (a tool missing, not root, no Wine): it
prints why and ends with the status that CTest counts as a skip. tests/CMakeLists.txt gives
every script test the same number as its SKIP_RETURN_CODE."""
import sys

SKIPPED = 77  # the exit status of a skipped script


def skip(why):
    """Prints why the script cannot run here and ends it as skipped."""
    print("SKIPPED: " + why)
    sys.stdout.flush()
    sys.exit(SKIPPED)
