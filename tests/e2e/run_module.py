"""Runs the cases of one end-to-end module as one CTest entry.

    run_module.py MODULE [--apart NEEDS ...]   the cases, less those whose
                                               tools have entries of their own
    run_module.py MODULE --only NEEDS          the cases that need exactly
                                               these tools

NEEDS is a tool, or tools joined by '+', as marked with harness.needs.
Exits 0 when every case passed, 1 on a failure, and 77 (skipped) when no
case ran that was not skipped, after a line naming why ("skipped: needs
faketime"). A selection without a case is a fault of the entry: exit 1.
"""

import argparse
import os
import sys
import unittest

SKIPPED = 77


def flatten(suite):
    for item in suite:
        if isinstance(item, unittest.TestSuite):
            yield from flatten(item)
        else:
            yield item


def need_set(text):
    return frozenset(text.split("+"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("module")
    group = parser.add_mutually_exclusive_group()
    group.add_argument("--only", type=need_set)
    group.add_argument("--apart", type=need_set, nargs="*", default=[])
    opts = parser.parse_args()

    here = os.path.dirname(os.path.abspath(__file__))
    sys.path.insert(0, here)
    import harness

    name = "test_" + opts.module
    cases = list(flatten(unittest.defaultTestLoader.loadTestsFromName(name)))
    if opts.only is not None:
        chosen = [c for c in cases if harness.case_needs(c) == opts.only]
    else:
        chosen = [c for c in cases if harness.case_needs(c) not in opts.apart]
    if not chosen:
        print("%s: no case selected" % name)
        return 1
    result = unittest.TextTestRunner(verbosity=2).run(
        unittest.TestSuite(chosen))
    if not result.wasSuccessful():
        return 1
    if len(result.skipped) == result.testsRun:
        reasons = sorted({reason for _, reason in result.skipped})
        print("skipped: " + "; ".join(reasons))
        return SKIPPED
    return 0


if __name__ == "__main__":
    sys.exit(main())
