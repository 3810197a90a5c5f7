#!/usr/bin/env python3
"""Reads the netCDF file of all drops of a run (quorvex -N) back and compares it
with the drops' own files and the page's table.

Usage: check_netcdf_run.py DIR SOURCE_DATE_EPOCH

DIR holds the outputs of one run with -p -n -N: the drops' own netCDF files,
the page's table as CSV and quorvex-drops.nc. Read with netCDF4-python, the
file must be a contiguous ragged array whose rowSize values sum to the
length of obs; hold exactly the drops that have a file of their own, in the
page's order (the CSV's rows that name a netCDF file), so in time order;
give each level the values of the drop's own file (depth, temperature,
flag, checks, depth by the newer equation) and each drop what its own file
and the table say of it (UUID, time, place, ship, probe, fall-rate
coefficients, CRC, tag, verdict, usable depth); and describe the run in its
global attributes. xarray must open it with CF decoding.

Exit status 0 when everything agrees, 1 on a difference, 77 when
netCDF4-python or xarray is missing.
"""

import csv
import datetime
import math
import os
import sys

try:
    import netCDF4
    import numpy as np
    import xarray as xr
except ImportError as e:
    print("check_netcdf_run: %s" % e)
    sys.exit(77)

VERDICTS = {"not checked": 0, "good": 1, "cut": 2, "rejected": 3}


def iso(seconds):
    return datetime.datetime.fromtimestamp(seconds, datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")


def texts(var):
    """The texts of a char variable over (profile, length), without their padding."""
    return ["".join(c.decode("latin-1") for c in row if c != b"").rstrip("\0") for row in var[:].data]


def att(var, name):
    return var.getncattr(name) if name in var.ncattrs() else None


def same(a, b):
    """Two arrays of the same values, masked where the other is."""
    a, b = np.ma.asarray(a), np.ma.asarray(b)
    if a.shape != b.shape or not np.array_equal(np.ma.getmaskarray(a), np.ma.getmaskarray(b)):
        return False
    return np.array_equal(a.filled(0), b.filled(0))


def check(directory, epoch):
    bad = []
    path = os.path.join(directory, "quorvex-drops.nc")
    with open(path, "rb") as f:
        if f.read(4) != b"CDF\x02":
            bad.append("not the 64-bit offset format (CDF-2)")
    run = netCDF4.Dataset(path)
    n, levels = len(run.dimensions["profile"]), len(run.dimensions["obs"])
    rows = run["rowSize"][:]
    if int(rows.sum()) != levels:
        bad.append("rowSize sums to %d, obs has %d" % (rows.sum(), levels))
    if att(run["rowSize"], "sample_dimension") != "obs" or run.featureType != "profile":
        bad.append("not a ragged array of profiles")

    # The drops: those with a file of their own, in the page's order.
    with open(os.path.join(directory, "quorvex-drops.csv"), newline="", encoding="utf-8") as f:
        table = [r for r in csv.DictReader(f) if r["netcdf_file"]]
    nodc = texts(run["nodc_file"])
    if nodc != [r["nodc_file"] for r in table]:
        bad.append("drops %s, the page's %s" % (nodc, [r["nodc_file"] for r in table]))
        return bad
    own_files = sorted(f for f in os.listdir(directory) if f.endswith(".nc") and f != "quorvex-drops.nc")
    if sorted(r["netcdf_file"] for r in table) != own_files:
        bad.append("the drops' own files %s are not those of the file" % own_files)
    times = run["time"][:]
    if any(times[i] > times[i + 1] for i in range(n - 1)):
        bad.append("the drops are not in time order")

    ids, calls, ships = texts(run["profile_id"]), texts(run["call_sign"]), texts(run["ship_name"])
    crcs, tags, soop = texts(run["gts_crc"]), texts(run["unique_tag"]), texts(run["soop_line"])
    probe_names, inputs = texts(run["probe_name"]), texts(run["input_file"])
    end = np.cumsum(rows)
    start = end - rows
    for p, row in enumerate(table):
        name = row["netcdf_file"]
        own = netCDF4.Dataset(os.path.join(directory, name))
        problems = []
        cut = slice(int(start[p]), int(end[p]))
        if len(own.dimensions["z"]) != rows[p]:
            problems.append("rowSize %d, its own file %d levels" % (rows[p], len(own.dimensions["z"])))
        else:
            for var in ("z", "temp", "temp_qc", "temp_qc_tests", "temp_uncertainty", "z_uncertainty"):
                mine = own[var][:]
                if mine.ndim == 2:
                    mine = mine[0]
                if not same(run[var][cut], mine):
                    problems.append("%s differs from its own file's" % var)
            h95 = run["z_h95"][cut]
            if "z_h95" in own.variables:
                if not same(h95, own["z_h95"][:]):
                    problems.append("z_h95 differs from its own file's")
            elif not np.ma.getmaskarray(h95).all():
                problems.append("z_h95 where its own file has none")
        for var in ("time", "lat", "lon"):
            if run[var][p] != own[var][0]:
                problems.append("%s %r, its own file %r" % (var, run[var][p], own[var][0]))
        for what, value, expected in (
                ("profile_id", ids[p], own.uuid),
                ("the table's uuid", row["uuid"], own.uuid),
                ("call_sign", calls[p], att(own["platform"], "call_sign") or ""),
                ("ship_name", ships[p], att(own["platform"], "ship_name") or ""),
                ("gts_crc", crcs[p], att(own, "gts_crc") or ""),
                ("unique_tag", tags[p], att(own, "unique_tag") or ""),
                ("soop_line", soop[p], att(own, "soop_line") or ""),
                ("probe_name", probe_names[p], att(own["instrument"], "make_model") or "")):
            if value != expected:
                problems.append("%s %r, its own file %r" % (what, value, expected))
        code = int(att(own["instrument"], "wmo_instrument_code"))
        if int(run["probe_code"][:].filled(netCDF4.default_fillvals["i4"])[p]) != code:
            problems.append("probe_code %r, its own file %d" % (run["probe_code"][p], code))
        a = att(own["z"], "fallrate_equation_coefficient_a")
        if (a is None) != bool(np.ma.is_masked(run["fallrate_equation_coefficient_a"][p])) or (
                a is not None and float(run["fallrate_equation_coefficient_a"][p]) != float(a)):
            problems.append("fall-rate coefficient a differs from its own file's")
        if not inputs[p] or not os.path.exists(os.path.join(directory, inputs[p])):
            problems.append("input_file %r is no input of the run" % inputs[p])
        words = row["verdict"]
        kind = next(v for k, v in VERDICTS.items() if words.startswith(k))
        if int(run["verdict"][p]) != kind:
            problems.append("verdict %d, the table's %r" % (run["verdict"][p], words))
        usable = run["usable_depth"][p]
        if (row["usable_depth_m"] == "") != bool(np.ma.is_masked(usable)) or (
                row["usable_depth_m"] and int(row["usable_depth_m"]) != math.floor(float(usable))):
            problems.append("usable_depth %r, the table's %r" % (usable, row["usable_depth_m"]))
        own.close()
        bad.extend("%s: %s" % (name, t) for t in problems[:6])

    # The run in its global attributes.
    lat, lon, z = run["lat"][:], run["lon"][:], run["z"][:]
    # The smallest span of longitude that holds every drop: the globe less
    # the widest gap between neighbouring longitudes (across 180 only when
    # strictly wider than every other).
    order = sorted(float(x) for x in lon)
    gaps = [(order[0] + 360 - order[-1], -1)] + [(order[i + 1] - order[i], i) for i in range(len(order) - 1)]
    widest = max(g for g, _ in gaps)
    cut = next(i for g, i in gaps if g == widest)
    west, east = (order[0], order[-1]) if cut == -1 else (order[cut + 1], order[cut])
    for key, value in (("time_coverage_start", iso(times.min())), ("time_coverage_end", iso(times.max())),
                       ("date_created", iso(epoch)), ("id", "quorvex-drops"), ("featureType", "profile"),
                       ("geospatial_bounds_crs", "EPSG:4326")):
        if att(run, key) != value:
            bad.append("global %s %r, expected %r" % (key, att(run, key), value))
    for key, value in (("geospatial_lat_min", lat.min()), ("geospatial_lat_max", lat.max()),
                       ("geospatial_lon_min", west), ("geospatial_lon_max", east),
                       ("geospatial_vertical_min", z.min()), ("geospatial_vertical_max", z.max())):
        if float(att(run, key)) != float(value):
            bad.append("global %s %r, expected %r" % (key, att(run, key), value))
    for call in set(calls) - {""}:
        if call not in att(run["platform"], "comment"):
            bad.append("platform:comment %r does not name %s" % (att(run["platform"], "comment"), call))
    run.close()

    try:
        x = xr.open_dataset(path, decode_cf=True)
        if str(x["time"].values[0])[:19] != iso(times[0])[:19]:
            bad.append("xarray decodes the first time %s, expected %s" % (x["time"].values[0], iso(times[0])))
        if x["temp"].dims != ("obs",) or x["profile_id"].dims != ("profile",):
            bad.append("xarray's dimensions %s, %s" % (x["temp"].dims, x["profile_id"].dims))
        x.close()
    except Exception as e:  # noqa: BLE001 - any failure to open is the finding
        bad.append("xarray cannot open it: %s" % e)
    print("check_netcdf_run: %s: %d drops, %d levels%s" % (directory, n, levels, "" if bad else ", all agree"))
    return bad


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    bad = check(sys.argv[1], int(sys.argv[2]))
    for b in bad[:30]:
        print(b)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
