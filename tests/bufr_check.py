#!/usr/bin/env python3
"""Decodes BUFR messages with ecCodes and compares them with expected values.

Usage: bufr_check.py DIR

DIR holds pairs NAME.bufr and NAME.json. The JSON object has
  "keys":   ecCodes key -> expected value (number, string, or null = missing)
  "arrays": ecCodes key -> list of the expected values of every occurrence
            of the key, in message order (null = missing)
Numbers must agree within half a unit of the element's scale; text must agree
once the blanks that fill the field are dropped. Each file holds one message.

Each message is also written again by ecCodes from the values it decoded
(text blank-filled to its field, as FM 94 has it): the bytes must be the same,
so the sections, the order of the values and their packing are those that
ecCodes itself writes.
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


HEADER_KEYS = [
    "edition", "masterTableNumber", "bufrHeaderCentre", "bufrHeaderSubCentre", "updateSequenceNumber",
    "dataCategory", "internationalDataSubCategory", "dataSubCategory", "masterTablesVersionNumber",
    "localTablesVersionNumber", "typicalYear", "typicalMonth", "typicalDay", "typicalHour", "typicalMinute",
    "typicalSecond", "numberOfSubsets", "observedData", "compressedData",
]
REPLICATION = "extendedDelayedDescriptorReplicationFactor"


def data_keys(h):
    """The element names of the data section, each once, in message order."""
    names = []
    it = ec.codes_bufr_keys_iterator_new(h)
    try:
        while ec.codes_bufr_keys_iterator_next(it):
            key = ec.codes_bufr_keys_iterator_get_name(it)
            if key.startswith("#") and "->" not in key:
                name = key.split("#", 2)[2]
                if name != REPLICATION and name not in names:
                    names.append(name)
    finally:
        ec.codes_bufr_keys_iterator_delete(it)
    return names


def written_again(h):
    """The message that ecCodes writes for the values decoded from h."""
    g = ec.codes_bufr_new_from_samples("BUFR4")
    try:
        for key in HEADER_KEYS:
            ec.codes_set(g, key, ec.codes_get(h, key))
        ec.codes_set_array(g, "inputExtendedDelayedDescriptorReplicationFactor", [ec.codes_get(h, REPLICATION)])
        ec.codes_set(g, "unexpandedDescriptors", ec.codes_get(h, "unexpandedDescriptors"))
        for name in data_keys(h):
            if ec.codes_get_native_type(h, "#1#" + name) is str:
                chars = ec.codes_get(h, "#1#" + name + "->width") // 8
                for i, text in enumerate(ec.codes_get_string_array(h, name)):
                    key = "#%d#%s" % (i + 1, name)
                    if not ec.codes_is_missing(h, key):
                        ec.codes_set(g, key, text.ljust(chars))
            else:
                ec.codes_set_array(g, name, ec.codes_get_array(h, name))
        ec.codes_set(g, "pack", 1)
        return ec.codes_get_message(g)
    finally:
        ec.codes_release(g)


def first_difference(a, b):
    for i, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return i
    return min(len(a), len(b))


def check_file(path, expect):
    problems = []
    with open(path, "rb") as f:
        message = f.read()
        f.seek(0)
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
        again = written_again(h)
        if again != message:
            problems.append("ecCodes writes the same values as %d octets, differing from octet %d on"
                            % (len(again), first_difference(again, message)))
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
