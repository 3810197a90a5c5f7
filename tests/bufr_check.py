#!/usr/bin/env python3
"""Decodes BUFR messages with ecCodes and compares them with expected values.

Usage: bufr_check.py DIR

DIR holds pairs NAME.bufr and NAME.json. The JSON object has
  "keys":   ecCodes key -> expected value (number, string, or null = missing)
  "arrays": ecCodes key -> list of the expected values of every occurrence
            of the key, in message order (null = missing)
Numbers must agree within half a unit of the element's scale; text must agree
once the blanks that fill the field are dropped. Each file holds one message.
Exit status 0 when everything agrees, 1 on a difference, 77 when the Python
ecCodes bindings are missing.
"""

import glob
import json
import os
import sys

try:
    import eccodes as ec
except ImportError:
    print("bufr_check: the Python ecCodes bindings are missing")
    sys.exit(77)


def tolerance(h, key):
    """Half a unit of the last decimal the element carries."""
    try:
        scale = ec.codes_get(h, key + "->scale")
    except ec.CodesInternalError:
        scale = 0
    return 0.5 * 10.0 ** (-scale) + 1e-9


def is_missing_number(v):
    return v == ec.CODES_MISSING_LONG or v == ec.CODES_MISSING_DOUBLE


def same(expected, got, tol, missing):
    if expected is None:
        return missing
    if missing:
        return False
    if isinstance(expected, str):
        return isinstance(got, str) and got.rstrip(" ") == expected
    return abs(float(got) - float(expected)) <= tol


def check_file(path, expect):
    problems = []
    with open(path, "rb") as f:
        h = ec.codes_bufr_new_from_file(f)
        if h is None:
            return ["no message"]
        if ec.codes_bufr_new_from_file(f) is not None:
            problems.append("more than one message")
    try:
        ec.codes_set(h, "unpack", 1)
        for key, want in expect.get("keys", {}).items():
            if isinstance(want, str):
                got = ec.codes_get_string(h, key)
                missing = bool(ec.codes_is_missing(h, key))
            else:
                got = ec.codes_get(h, key)
                missing = is_missing_number(got) if not isinstance(got, str) else bool(ec.codes_is_missing(h, key))
            if not same(want, got, tolerance(h, key), missing):
                problems.append("%s: expected %r, decoded %r%s" % (key, want, got, " (missing)" if missing else ""))
        for key, wants in expect.get("arrays", {}).items():
            textual = ec.codes_get_native_type(h, "#1#" + key) is str
            got = ec.codes_get_string_array(h, key) if textual else ec.codes_get_array(h, key)
            if len(got) != len(wants):
                problems.append("%s: %d occurrences expected, %d decoded" % (key, len(wants), len(got)))
                continue
            tol = tolerance(h, "#1#" + key)
            bad = 0
            for i, (want, value) in enumerate(zip(wants, got)):
                if textual:
                    missing = bool(ec.codes_is_missing(h, "#%d#%s" % (i + 1, key)))
                else:
                    missing = is_missing_number(value)
                    value = float(value)
                if not same(want, value, tol, missing):
                    bad += 1
                    if bad <= 5:
                        problems.append("%s[%d]: expected %r, decoded %r%s" % (key, i, want, value, " (missing)" if missing else ""))
            if bad > 5:
                problems.append("%s: %d values differ in all" % (key, bad))
    finally:
        ec.codes_release(h)
    return problems


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    failed = 0
    names = sorted(glob.glob(os.path.join(sys.argv[1], "*.json")))
    if not names:
        print("bufr_check: no expected values in %s" % sys.argv[1])
        return 1
    for name in names:
        with open(name) as f:
            expect = json.load(f)
        path = name[: -len(".json")] + ".bufr"
        problems = check_file(path, expect)
        for p in problems:
            print("%s: %s" % (os.path.basename(path), p))
        failed += bool(problems)
    print("bufr_check: %d of %d messages agree" % (len(names) - failed, len(names)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
