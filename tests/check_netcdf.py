#!/usr/bin/env python3
"""Reads the netCDF files of quorvex -n back and compares them with the reports.

Usage: check_netcdf.py DIR REPORTS.jsonl SOURCE_DATE_EPOCH [STDERR]

DIR holds the outputs of one run with -b -n (NODC files, BUFR messages,
netCDF files). REPORTS.jsonl holds one line per input report as
`reportdump` prints it: the report as decoded. For every report the netCDF
file must hold, read with netCDF4-python: the time and position, the levels
of the profile in strictly increasing depth (depth within 0.001 m,
temperature exact to the float), in order, with every level of the report
that is left out counted in z:comment, the flags (equal to the BUFR
message's for the levels it carries, when the Python ecCodes bindings are
there), z_h95 for old-equation probes, and the attributes with their types,
none of them empty; xarray must open it with CF decoding. A report without
a level with a depth, without a valid time or without a valid position must
have no file; so must one whose every level is out of depth order, which
the quality control decides: STDERR, the run's standard error, says which.

Exit status 0 when everything agrees, 1 on a difference, 77 when
netCDF4-python or xarray is missing.
"""

import calendar
import datetime
import json
import os
import re
import sys
import uuid
import warnings

try:
    import netCDF4
    import numpy as np
    import xarray as xr
except ImportError as e:
    print("check_netcdf: %s" % e)
    sys.exit(77)

try:
    import eccodes
except ImportError:
    eccodes = None

MISSING_RAW = 4294967295
OLD_EQUATION = {1, 31, 41, 51, 201, 211, 221, 251}
DATA_TYPES = {1: "Full Resolution", 2: "2 Meter Resolution", 3: "Inflection Points"}
GTSPP_FLAGS = [0, 1, 2, 3, 4, 5, 8, 9]
CHECKS = ("date position surface wire_break global_range crude_range envelope depth_order stuck_value "
          "constant_profile spike gradient spike_and_step long_gradient constant_bottom").split()
F32 = np.float32
# Levels whose flag was compared with a BUFR message's.
COMPARED = [0]


def temp_of_raw(raw):
    """The decoded temperature of a raw sea-temperature field."""
    return F32((raw + -400.0) / 100.0)


def depth_of_sample(a, b, k):
    """z = a t + b t^2 at t = (k + 1) / 10 s, t and z in single precision."""
    t = float(F32((k + 1) / 10.0))
    return F32(a * t + b * t * t)


def h95_of_depth(a, b, z):
    """The Hanawa et al. (1995) depth of a level at depth z by z = a t + b t^2."""
    disc = a * a + 4 * b * z
    if disc < 0:
        return None
    t = 2 * z / (a + disc ** 0.5)
    return F32(6.691 * t + -0.00225 * t * t)


def iso(seconds):
    return datetime.datetime.fromtimestamp(seconds, datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")


def observation_seconds(r):
    """Seconds since 1970 of the report's date and time; None when missing or impossible."""
    y, m, d, hh, mm = r["year"], r["month"], r["day"], r["hour"], r["minute"]
    if None in (y, m, d, hh, mm) or y < 1700 or not 1 <= m <= 12:
        return None
    if not 1 <= d <= calendar.monthrange(y, m)[1]:
        return None
    return calendar.timegm((y, m, d, hh, mm, 0))


def printable(text):
    return "".join(c if " " <= c <= "~" else "?" for c in text)


def safe_name(call):
    return "".join("_" if c < " " or c > "~" or c in '/\\<>:"|?*' else c for c in call)


def has_depth(a, b, k):
    """Whether sample k lies before the deepest point of z = a t + b t^2."""
    return not b < 0 or float(F32((k + 1) / 10.0)) <= -a / (2.0 * b)


def expected_levels(r):
    """(depth, temperature or None, sample index) of every level with a depth; the file holds
    these in order, but for those out of depth order."""
    levels = []
    if r["dataType"] == 1 and r["coefficients"]:
        a, b = r["coefficients"]
        for k, raw in enumerate(r["samples"]):
            if has_depth(a, b, k):
                levels.append((depth_of_sample(a, b, k), None if raw == MISSING_RAW else temp_of_raw(raw), k))
    elif r["dataType"] == 2:
        om = r["onemetre"]
        for k in range(len(om) // 2):
            raw = om[2 * k + 1]
            levels.append((F32(2 * (k + 1)), None if raw == MISSING_RAW else temp_of_raw(raw), k))
    elif r["dataType"] == 3:
        for k, (depth, temp) in enumerate(r["points"]):
            if depth >= 0:
                levels.append((F32(depth), None if F32(temp) == temp_of_raw(MISSING_RAW) else F32(temp), k))
    return levels


def without_depth(r):
    """The report's levels without a depth: samples past the deepest point, points without one."""
    if r["dataType"] == 1 and r["coefficients"]:
        a, b = r["coefficients"]
        return sum(1 for k in range(len(r["samples"])) if not has_depth(a, b, k))
    if r["dataType"] == 3:
        return sum(1 for p in r["points"] if p[0] < 0)
    return 0


def counted(comment, what):
    """The number z:comment gives before `what` ("point", "level"), 0 when none."""
    m = re.search(r"; (\d+) %ss? " % what, comment)
    return int(m.group(1)) if m else 0


def valid_place(r):
    return r["lat"] is not None and r["lon"] is not None and -90 <= r["lat"] <= 90 and -180 <= r["lon"] <= 180


def nodc_crc(path):
    with open(path, "rb") as f:
        for line in f.read().decode("latin-1").split("\r\n"):
            if line.startswith(" GTS CRC: "):
                return "%08X" % int(line[len(" GTS CRC: "):], 16)
    return None


def bufr_levels(path):
    """(depth, temperature in degC, flag) of every level of a BUFR message; flag 9 where it writes 15."""
    with open(path, "rb") as f:
        h = eccodes.codes_bufr_new_from_file(f)
    try:
        eccodes.codes_set(h, "unpack", 1)
        depths = list(eccodes.codes_get_array(h, "depthBelowWaterSurface"))[1:]
        flags = list(eccodes.codes_get_array(h, "globalGtsppQualityFlag"))[1:]
        # The head's sea-surface temperature comes first under the same key.
        temps = list(eccodes.codes_get_array(h, "oceanographicWaterTemperature"))[1:]
    finally:
        eccodes.codes_release(h)
    out = []
    for i, depth in enumerate(depths):
        flag = flags[2 * i + 1]
        flag = 9 if flag in (15, eccodes.CODES_MISSING_LONG) else int(flag)
        missing = depth == eccodes.CODES_MISSING_DOUBLE or depth < -1e99
        t = temps[i]
        out.append((None if missing else depth, None if t is None or t == eccodes.CODES_MISSING_DOUBLE else t - 273.15, flag))
    return out


class Problems:
    def __init__(self, name):
        self.name = name
        self.list = []

    def __call__(self, text):
        if len(self.list) < 12:
            self.list.append("%s: %s" % (self.name, text))


def att(var, name):
    return var.getncattr(name) if name in var.ncattrs() else None


def check_typed(bad, var, name, dtype, value=None):
    v = att(var, name)
    if v is None:
        bad("%s:%s missing" % (var.name if hasattr(var, "name") else "global", name))
        return
    got = np.asarray(v).dtype
    if dtype is str:
        if not isinstance(v, str):
            bad("%s:%s is not text" % (var.name, name))
        elif value is not None and v != value:
            bad("%s:%s = %r, expected %r" % (var.name, name, v, value))
        return
    if got != np.dtype(dtype):
        bad("%s:%s of type %s, expected %s" % (var.name, name, got, np.dtype(dtype)))
    if value is not None and not np.array_equal(np.asarray(v, dtype=dtype), np.asarray(value, dtype=dtype)):
        bad("%s:%s = %r, expected %r" % (var.name, name, v, value))


def check_file(path, r, epoch, bufr_path, nodc_path):
    bad = Problems(os.path.basename(path))
    with open(path, "rb") as f:
        if f.read(4) != b"CDF\x01":
            bad("not the classic format (CDF-1)")
    ds = netCDF4.Dataset(path)
    try:
        check_dataset(ds, bad, path, r, epoch, bufr_path, nodc_path)
    finally:
        ds.close()
    try:
        with warnings.catch_warnings():
            # xarray's own note on casting the masked fill time
            warnings.simplefilter("ignore", RuntimeWarning)
            x = xr.open_dataset(path, decode_cf=True)
            x.load()
        seconds = observation_seconds(r)
        t = x["time"].values[0]
        if t != np.datetime64(iso(seconds)[:-1]):
            bad("xarray decodes time %s, expected %s" % (t, iso(seconds)))
        if x["temp"].dims != ("profile", "z"):
            bad("xarray dimensions of temp %s" % (x["temp"].dims,))
        x.close()
    except Exception as e:  # noqa: BLE001 - any failure to open is the finding
        bad("xarray cannot open it: %s" % e)
    return bad.list


def check_dataset(ds, bad, path, r, epoch, bufr_path, nodc_path):
    if ds.file_format != "NETCDF3_CLASSIC":
        bad("format %s" % ds.file_format)
    n = len(ds.dimensions["z"])
    if len(ds.dimensions["profile"]) != 1:
        bad("dimension profile %d, expected 1" % len(ds.dimensions["profile"]))
        return

    # Time and position.
    seconds = observation_seconds(r)
    time = ds["time"][:]
    if np.ma.is_masked(time[0]) or time[0] != seconds:
        bad("time %r, expected %d" % (time[0], seconds))
    for name in ("lat", "lon"):
        v = ds[name][:][0]
        if np.ma.is_masked(v) or v != r[name]:
            bad("%s %r, expected %r" % (name, v, r[name]))

    # Levels: in strictly increasing depth, each a level of the report in
    # order, the others counted in z:comment.
    z = ds["z"][:]
    temp = ds["temp"][:][0]
    flags = ds["temp_qc"][:][0]
    tests = ds["temp_qc_tests"][:][0]
    if any(not float(z[i]) > float(z[i - 1]) for i in range(1, n)):
        bad("z does not increase strictly")
    comment = att(ds["z"], "comment") or ""
    report = expected_levels(r)
    levels = []
    for level in report:
        if len(levels) < n:
            depth, t, _ = level
            i = len(levels)
            if abs(float(z[i]) - float(depth)) <= 0.001 and (t is None) == bool(np.ma.is_masked(temp[i])) and (
                    t is None or F32(temp[i]) == t):
                levels.append(level)
    if len(levels) != n:
        bad("only %d of the file's %d levels are levels of the report, in order" % (len(levels), n))
        return
    left_out = len(report) + without_depth(r) - n
    said = counted(comment, "point") + counted(comment, "sample") + counted(comment, "level")
    if left_out != said:
        bad("%d levels left out, z:comment counts %d: %r" % (left_out, said, comment))
    if r["dataType"] == 3 and counted(comment, "point") != without_depth(r):
        bad("z:comment counts %d points without a depth, the report has %d" % (counted(comment, "point"), without_depth(r)))
    report_flag = r["dataQuality"] + 1 if r["dataQuality"] is not None and 0 <= r["dataQuality"] <= 3 else 0
    wrong_temp = wrong_flag = 0
    for i, (depth, t, _) in enumerate(levels):
        if int(tests[i]) & (1 << CHECKS.index("depth_order")):
            bad("level %d at %r m is out of depth order" % (i, float(z[i])))
        if t is None:
            if not np.ma.is_masked(temp[i]) or flags[i] != 9:
                wrong_temp += 1
                bad("level %d: temperature %r flag %r, expected the fill value and 9" % (i, temp[i], flags[i]))
        else:
            if np.ma.is_masked(temp[i]) or F32(temp[i]) != t:
                wrong_temp += 1
                if wrong_temp <= 3:
                    bad("level %d: temperature %r, expected %r" % (i, temp[i], t))
            f = int(flags[i])
            if f not in (0, 1, 2, 3, 4) or f < report_flag or (int(tests[i]) != 0 and f < 3):
                wrong_flag += 1
                if wrong_flag <= 3:
                    bad("level %d: flag %d with checks %d, report's own flag %d" % (i, f, int(tests[i]), report_flag))
        if int(tests[i]) >> len(CHECKS):
            bad("level %d: checks %d beyond the %d checks" % (i, int(tests[i]), len(CHECKS)))
    for what, count in (("temperatures", wrong_temp), ("flags", wrong_flag)):
        if count > 3:
            bad("%d %s differ in all" % (count, what))

    # The flags of the levels the BUFR message carries.
    if eccodes is not None and bufr_path and os.path.exists(bufr_path):
        j = 0
        matched = 0
        for depth, t, flag in bufr_levels(bufr_path):
            if depth is None:
                continue
            at = j
            while at < n and not (abs(float(z[at]) - depth) < 0.006 and (t is None) == np.ma.is_masked(temp[at])
                                  and (t is None or abs(float(temp[at]) - t) < 0.006)):
                at += 1
            if at == n:
                # Only a level out of depth order (flagged bad) is left out.
                if flag != 4:
                    bad("BUFR level at %.2f m with flag %d has no level in the file" % (depth, flag))
                continue
            j = at
            if int(flags[j]) != flag:
                bad("level %d: flag %d, the BUFR message's %d" % (j, int(flags[j]), flag))
            matched += 1
            j += 1
        COMPARED[0] += matched

    # Depths by the newer fall-rate equation.
    old = r["instrument"] in OLD_EQUATION and r["coefficients"] is not None
    if old != ("z_h95" in ds.variables):
        bad("z_h95 %s for instrument %s" % ("present" if not old else "missing", r["instrument"]))
    if old and "z_h95" in ds.variables:
        h95 = ds["z_h95"][:]
        a, b = r["coefficients"]
        for i, (depth, _, k) in enumerate(levels):
            if r["dataType"] == 1:
                t = float(F32((k + 1) / 10.0))
                want = F32(6.691 * t + -0.00225 * t * t)
            else:
                want = h95_of_depth(a, b, float(depth))
            if want is None:
                if not np.ma.is_masked(h95[i]):
                    bad("z_h95[%d] %r, expected the fill value" % (i, h95[i]))
            elif np.ma.is_masked(h95[i]) or abs(float(h95[i]) - float(want)) > 0.001:
                bad("z_h95[%d] %r, expected %r" % (i, h95[i], want))
                break
        check_typed(bad, ds["z_h95"], "standard_name", str, "depth")
        check_typed(bad, ds["z_h95"], "_FillValue", np.float32)
        check_typed(bad, ds["z_h95"], "comment", str)

    # The uncertainties by the rule: by the probe's maker for an XBT
    # (codes 1 to 699 and 900), none for any other instrument.
    code = r["instrument"]
    xbt = code is not None and (1 <= code <= 699 or code == 900)
    name = att(ds["instrument"], "make_model") or ""
    per_maker = 0.10 if name.startswith("Sippican") else 0.15 if name.startswith("TSK") else 0.20
    dt, dz = ds["temp_uncertainty"][0, :], ds["z_uncertainty"][0, :]
    for i, depth in enumerate(z):
        want_z = (4.6 if depth <= 230 else 0.02 * float(depth)) if xbt else None
        want_t = per_maker if xbt and not np.ma.is_masked(temp[i]) else None
        for what, got, want in (("z_uncertainty", dz[i], want_z), ("temp_uncertainty", dt[i], want_t)):
            if (want is None) != bool(np.ma.is_masked(got)) or (
                    want is not None and abs(float(got) - want) > 1e-5):
                bad("%s[%d] %r at %r m, expected %r" % (what, i, got, float(depth), want))
                break

    # Variables' attributes and types.
    v = ds.variables
    types = {"profile_id": np.dtype("S1"), "time": np.float64, "lat": np.float64, "lon": np.float64, "z": np.float32,
             "temp": np.float32, "temp_qc": np.int8, "temp_qc_tests": np.int32, "crs": np.int32,
             "platform": np.int32, "instrument": np.int32}
    for name, dtype in types.items():
        if name not in v:
            bad("no variable %s" % name)
            return
        if v[name].dtype != np.dtype(dtype):
            bad("%s of type %s, expected %s" % (name, v[name].dtype, np.dtype(dtype)))
    check_typed(bad, v["profile_id"], "cf_role", str, "profile_id")
    if v["profile_id"].dimensions != ("profile", "uuid_length") or "".join(
            c.decode() for c in v["profile_id"][:].data[0]) != att(ds, "uuid"):
        bad("profile_id is not the UUID")
    check_typed(bad, v["time"], "units", str, "seconds since 1970-01-01 00:00:00 UTC")
    check_typed(bad, v["time"], "calendar", str, "standard")
    check_typed(bad, v["time"], "standard_name", str, "time")
    check_typed(bad, v["time"], "axis", str, "T")
    for name, unit, axis, most in (("lat", "degrees_north", "Y", 90.0), ("lon", "degrees_east", "X", 180.0)):
        check_typed(bad, v[name], "units", str, unit)
        check_typed(bad, v[name], "axis", str, axis)
        check_typed(bad, v[name], "valid_min", np.float64, -most)
        check_typed(bad, v[name], "valid_max", np.float64, most)
    check_typed(bad, v["z"], "standard_name", str, "depth")
    check_typed(bad, v["z"], "units", str, "m")
    check_typed(bad, v["z"], "positive", str, "down")
    check_typed(bad, v["z"], "axis", str, "Z")
    check_typed(bad, v["z"], "comment", str)
    check_typed(bad, v["z"], "valid_min", np.float32, float(z[0]))
    check_typed(bad, v["z"], "valid_max", np.float32, float(z[-1]))
    if r["coefficients"]:
        check_typed(bad, v["z"], "fallrate_equation_coefficient_a", np.float64, r["coefficients"][0])
        check_typed(bad, v["z"], "fallrate_equation_coefficient_b", np.float64, r["coefficients"][1])
    elif "fallrate_equation_coefficient_a" in v["z"].ncattrs():
        bad("fall-rate coefficients for a probe without them")
    code = "WMO instrument code %s" % (r["instrument"] if r["instrument"] is not None else "missing")
    if code not in (att(v["z"], "comment") or ""):
        bad("z:comment does not name %s" % code)
    if r["coefficients"] is None and "by the fall-rate equation" in comment:
        bad("z:comment credits a fall-rate equation the probe has not: %r" % comment)
    check_typed(bad, v["temp"], "standard_name", str, "sea_water_temperature")
    check_typed(bad, v["temp"], "units", str, "degree_Celsius")
    check_typed(bad, v["temp"], "_FillValue", np.float32)
    check_typed(bad, v["temp"], "valid_min", np.float32, -4.0)
    check_typed(bad, v["temp"], "valid_max", np.float32, 36.94)
    check_typed(bad, v["temp"], "coordinates", str, "time lat lon z profile_id")
    check_typed(bad, v["temp"], "ancillary_variables", str, "temp_qc temp_qc_tests temp_uncertainty")
    check_typed(bad, v["temp"], "platform", str, "platform")
    check_typed(bad, v["temp"], "instrument", str, "instrument")
    check_typed(bad, v["temp"], "grid_mapping", str, "crs")
    check_typed(bad, v["temp"], "coverage_content_type", str, "physicalMeasurement")
    check_typed(bad, v["temp_qc"], "standard_name", str, "sea_water_temperature status_flag")
    check_typed(bad, v["temp_qc"], "flag_values", np.int8, GTSPP_FLAGS)
    check_typed(bad, v["temp_qc"], "_FillValue", np.int8)
    meanings = att(v["temp_qc"], "flag_meanings")
    if not meanings or len(meanings.split()) != len(GTSPP_FLAGS):
        bad("temp_qc:flag_meanings %r" % meanings)
    check_typed(bad, v["temp_qc_tests"], "flag_masks", np.int32, [1 << c for c in range(len(CHECKS))])
    check_typed(bad, v["temp_qc_tests"], "flag_meanings", str, " ".join(CHECKS))
    check_typed(bad, v["crs"], "grid_mapping_name", str, "latitude_longitude")
    check_typed(bad, v["crs"], "epsg_code", str, "EPSG:4326")
    for name, attribute, value in (("platform", "call_sign", printable(r["callSign"]) or None),
                                   ("platform", "imo_code", None if r["lloyds"] is None else str(r["lloyds"])),
                                   ("platform", "wmo_code", None),
                                   ("instrument", "serial_number",
                                    None if r["probeSerial"] is None else "%07d" % r["probeSerial"])):
        if value is None:
            if attribute in v[name].ncattrs():
                bad("%s:%s without one in the report" % (name, attribute))
        else:
            check_typed(bad, v[name], attribute, str, value)
    if r["instrument"] is not None:
        check_typed(bad, v["instrument"], "wmo_instrument_code", np.int32, r["instrument"])
    for key, attribute in (("manufacture", "manufacture_date"), ("recorderManufacture", "recorder_manufacture_date")):
        ymd = r.get(key, [None, None, None])
        if ymd[0] is None:
            if attribute in v["instrument"].ncattrs():
                bad("instrument:%s without one in the report" % attribute)
            continue
        text = "%04d" % ymd[0]
        if ymd[1] is not None and 1 <= ymd[1] <= 12:
            text += "-%02d" % ymd[1] + ("-%02d" % ymd[2] if ymd[2] is not None and ymd[2] >= 1 else "")
        check_typed(bad, v["instrument"], attribute, str, text)
    for name, unit in (("wind_speed", "m s-1"), ("wind_from_direction", "degree"), ("air_temperature", "degree_Celsius"),
                       ("current_speed", "m s-1"), ("current_direction", "degree"), ("sea_floor_depth", "m")):
        if name not in v:
            bad("no variable %s" % name)
            continue
        check_typed(bad, v[name], "units", str, unit)
        check_typed(bad, v[name], "_FillValue", np.float32)
        check_typed(bad, v[name], "coverage_content_type", str, "physicalMeasurement")
        check_typed(bad, v[name], "coordinates", str, "time lat lon")
        check_typed(bad, v[name], "grid_mapping", str, "crs")
    for holder in [ds] + list(v.values()):
        for key in holder.ncattrs():
            if isinstance(holder.getncattr(key), str) and holder.getncattr(key) == "":
                bad("%s:%s is empty" % (getattr(holder, "name", ""), key))

    # Global attributes.
    g = ds
    stem = os.path.basename(path)[: -len(".nc")]
    when = iso(seconds)
    crc = nodc_crc(nodc_path) if nodc_path and os.path.exists(nodc_path) else None
    tag = "%08X" % r["uniqueTag"] if r["uniqueTag"] is not None else None
    lat = "%.5f" % r["lat"]
    lon = "%.5f" % r["lon"]
    name = "|".join([r["callSign"], when, lat, lon, crc or "", tag or ""])
    for key, value in (("Conventions", "CF-1.6, ACDD-1.3"), ("featureType", "profile"), ("cdm_data_type", "Profile"),
                       ("ncei_template_version", "NCEI_NetCDF_Profile_Orthogonal_Template_v2.0"), ("id", stem),
                       ("uuid", str(uuid.uuid5(uuid.NAMESPACE_URL, name))), ("date_created", iso(epoch)),
                       ("source", "binary XBT report, version %d, %s" % (r["version"], DATA_TYPES[r["dataType"]])),
                       ("keywords_vocabulary", "GCMD Science Keywords"), ("geospatial_vertical_units", "m"),
                       ("geospatial_vertical_positive", "down"), ("geospatial_bounds", "POINT (%s %s)" % (lat, lon)),
                       ("geospatial_bounds_crs", "EPSG:4326"), ("geospatial_bounds_vertical_crs", "EPSG:5831"),
                       ("time_coverage_start", when), ("time_coverage_end", when), ("time_coverage_duration", "PT0S")):
        check_typed(bad, g, key, str, value)
    for key in ("title", "summary", "history", "product_version", "keywords", "platform", "platform_vocabulary",
                "instrument", "instrument_vocabulary", "standard_name_vocabulary", "processing_level"):
        check_typed(bad, g, key, str)
    history = att(g, "history") or ""
    if not history.startswith(iso(epoch)) or "quorvex" not in history or "/" in history:
        bad("history %r" % history)
    check_typed(bad, g, "geospatial_vertical_min", np.float32, float(z[0]))
    check_typed(bad, g, "geospatial_vertical_max", np.float32, float(z[-1]))
    for key, value, unit in (("lat", r["lat"], "degrees_north"), ("lon", r["lon"], "degrees_east")):
        check_typed(bad, g, "geospatial_%s_min" % key, np.float64, value)
        check_typed(bad, g, "geospatial_%s_max" % key, np.float64, value)
        check_typed(bad, g, "geospatial_%s_units" % key, str, unit)
    for key, value in (("gts_crc", crc), ("unique_tag", tag)):
        if value is None:
            if key in g.ncattrs():
                bad("%s without one in the report" % key)
        else:
            check_typed(bad, g, key, str, value)


def main():
    if len(sys.argv) not in (4, 5):
        print(__doc__)
        return 2
    directory, reports, epoch = sys.argv[1], sys.argv[2], int(sys.argv[3])
    disorder = ""
    if len(sys.argv) == 5:
        with open(sys.argv[4], "rb") as f:
            disorder = f.read().decode("latin-1")
    failed = checked = absent = 0
    with open(reports) as f:
        lines = [json.loads(line) for line in f if line.strip()]
    for r in lines:
        if r["version"] == 0:
            continue
        base = os.path.basename(r["file"])
        stem = base[: base.rfind(".in")] if base.endswith(".in") else base[: base.rfind(".bin")]
        out = os.path.join(directory, safe_name(r["callSign"]) + "_" + stem)
        nc = out + ".nc"
        if not expected_levels(r) or observation_seconds(r) is None or not valid_place(r):
            if os.path.exists(nc):
                print("%s: written for a report without levels, time or position" % os.path.basename(nc))
                failed += 1
            absent += 1
            continue
        if not os.path.exists(nc) and "%s: no netCDF file: every level with a depth is out of depth order" % base in disorder:
            absent += 1
            continue
        if not os.path.exists(nc):
            print("%s: not written" % os.path.basename(nc))
            failed += 1
            continue
        problems = check_file(nc, r, epoch, out + ".bufr", out + ".ndc")
        for p in problems:
            print(p)
        failed += bool(problems)
        checked += 1
    if eccodes is not None and COMPARED[0] == 0:
        print("check_netcdf: no level's flag compared with a BUFR message")
        failed += 1
    print("check_netcdf: %d files read back, %d agree; %s; %d reports without levels, time or position and without a file"
          % (checked, checked - failed,
             "%d levels' flags equal to the BUFR messages'" % COMPARED[0] if eccodes else "no ecCodes: flags not compared with BUFR",
             absent))
    return 1 if failed or checked == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
