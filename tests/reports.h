// Test helper: hand-built binary reports of the three versions. A negative
// number stands for a field of all ones (missing).
#ifndef QUORVEX_TESTS_REPORTS_H
#define QUORVEX_TESTS_REPORTS_H

#include <cstring>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "../tools/utc_time.h"
#include "bitpack.h"

// Builds binary reports of three layouts from one set of raw field values, so that a test changes
// just the fields it is about. The values are those that go into the bits, already scaled and
// offset, and the defaults describe one complete drop without samples. The Put functions append
// groups of fields to a BitWriter in a fixed order; the layouts share these groups and add their
// own fields between them. Since nothing is aligned to bytes, a changed width or order shifts all
// that follows. The encoders end with the profile, and version 3 with its text blocks after it.
struct ReportFields {
    std::string callSign = "ZZ99";
    int64_t oldType = -1;
    int64_t msgType = 1;
    // Hundred-thousandths of a degree counted from 90 south: (-12.3456 + 90) * 100000 = 7765440.
    // The longitude counts from 180 west in the same way.
    int64_t lat = 7765440;   // -12.3456
    int64_t lon = 22567890;  // 45.6789
    int64_t year = 2026, month = 12, day = 14, hour = 16, minute = 45;
    std::string ship = "MV OCEAN TEST";
    int64_t lloyds = 9123456;
    int64_t tag = 0x1A2B3C;
    int64_t version = 700;
    int64_t serial = 1234;
    int64_t dataType = 1;
    int64_t quality = 0;
    int64_t inst = 52;
    int64_t recorder = 6;
    int64_t windInst = -1, windDir = -1, windSpeed = -1;
    // Tenths of a kelvin: 298.5 K is 25.35 C, which rounds to 25.4.
    int64_t dryBulb = 2985;  // 25.4 C
    int64_t currMethod = 2, currDir = 355, currSpeed = 100;
    int64_t waterDepth = 4500;
    int64_t repFields = 1;
    // A count other than -2 is written as it stands, so a report can claim more or fewer samples
    // than it holds; -1 writes the count as missing.
    int64_t n = -2;  // -2: the number of samples or points below
    std::vector<int64_t> temps;
    std::vector<std::pair<int64_t, int64_t>> points;  // depth, temperature
    // version 2
    std::string soop = "PX30";
    int64_t transect = 3, seq = 17;
    int64_t launchHeight = 1550, shipDir = 90, shipSpeed = 617;
    // version 3
    int64_t agency = 840001, launcher = 1;
    std::string recorderSerial = "A1234567";
    int64_t recYear = 2004, recMonth = 3, recDay = 2;
    int64_t probeYear = 2005, probeMonth = 7, probeDay = 14;
    // These counts are not taken from the blocks below; a test that adds blocks has to set both.
    int64_t nameBlocks = 0, instBlocks = 0, emailBlocks = 0, phoneBlocks = 0;
    std::vector<std::string> blocks;  // written after the profile, 5 characters each
};

// A report of inflection points (depth, temperature raw values).
inline ReportFields InflectionPointReport(std::vector<std::pair<int64_t, int64_t>> points)
{
    ReportFields r;
    r.dataType = 3;
    r.repFields = 2;
    r.points = std::move(points);
    return r;
}

inline void PutHeadStart(BitWriter& w, const ReportFields& r)
{
    w.Text(r.callSign, 9).Field(r.oldType, 6).Field(r.msgType, 10).Field(r.lat, 25).Field(r.lon, 26);
}

inline void PutDate(BitWriter& w, const ReportFields& r)
{
    w.Field(r.year, 12).Field(r.month, 4).Field(r.day, 6).Field(r.hour, 5).Field(r.minute, 6);
}

inline void PutWeather(BitWriter& w, const ReportFields& r)
{
    w.Field(r.inst, 10).Field(r.recorder, 7).Field(r.windInst, 4).Field(r.windDir, 9).Field(r.windSpeed, 12);
    w.Field(r.dryBulb, 12).Field(r.currMethod, 3).Field(r.currDir, 9).Field(r.currSpeed, 13).Field(r.waterDepth, 14);
}

// The count for the report's header. An inflection point counts once although it fills two fields,
// so three points give 3.
inline int64_t Count(const ReportFields& r)
{
    if (r.n != -2) return r.n;
    return r.dataType == 3 ? static_cast<int64_t>(r.points.size()) : static_cast<int64_t>(r.temps.size());
}

// The data type alone picks the list; the other list is ignored even when it is filled. A point
// takes 26 bits, a sample 12.
inline void PutProfile(BitWriter& w, const ReportFields& r)
{
    if (r.dataType == 3) {
        for (auto& p : r.points) w.Field(p.first, 14).Field(p.second, 12);
    } else {
        for (int64_t t : r.temps) w.Field(t, 12);
    }
}

// The general block of the NODC text of a report of the default fields,
// with `crc` on its GTS CRC line.
inline std::string NodcGeneralBlock(const char* crc)
{
    // The text follows from the defaults of ReportFields, so a changed default needs a change here
    // too. The latitude 12.3456 S, for one, shows as 012.346 S.
    return std::string(" TULM Version:  7.00\r\n"
                       " Ship Name: MV OCEAN TEST\r\n"
                       " Call Sign: ZZ99\r\n"
                       " Lloyds Number:  9123456\r\n"
                       " Date/Time(dd/mm/yyyy): 14/12/2026 16:45 GMT\r\n"
                       " Latitude(ddd.ddd): 012.346 S\r\n"
                       " Longitude(ddd.ddd): 045.679 E\r\n"
                       " Probe Type: Sippican Deep Blue\r\n"
                       " Probe Code:  52\r\n"
                       " Probe Serial No: 0001234\r\n"
                       " Recorder Type: Sippican MK-21\r\n"
                       " Recorder Code:  6\r\n"
                       " Dry Bulb Temp:  25.4\r\n"
                       " Wind Instr Type: Missing\r\n"
                       " Wind Speed:  -1.0\r\n"
                       " Wind Dir:    -1\r\n"
                       " Current Measurement Method: GEK Geomagnetic ElectroKinetograph\r\n"
                       " Current Speed:  1.94\r\n"
                       " Current Dir:   355\r\n"
                       " Bottom Depth: 4500 M\r\n"
                       " GTS CRC: ") +
           crc + "\r\n TULM ID:   1A2B3C\r\n";
}

// Returns the writer rather than the bytes, so that a caller can append more bits before Bytes()
// fills up the last byte. The profile starts at bit 621, in the middle of a byte.
inline BitWriter V1Writer(const ReportFields& r)
{
    BitWriter w;
    PutHeadStart(w, r);
    PutDate(w, r);
    w.Text(r.ship, 30).Field(r.lloyds, 24).Field(r.tag, 32).Field(r.version, 10).Field(r.serial, 20);
    w.Field(r.dataType, 3).Field(r.quality, 3);
    PutWeather(w, r);
    w.Field(r.repFields, 8).Field(Count(r), 16);
    PutProfile(w, r);
    return w;
}

inline std::vector<char> EncodeV1(const ReportFields& r)
{
    return V1Writer(r).Bytes();
}

// The part versions 2 and 3 have in common. It stops before the profile's header because version 3
// puts its own fields there. The serial number has 24 bits here, against 20 in version 1.
inline void PutV2Body(BitWriter& w, const ReportFields& r)
{
    PutHeadStart(w, r);
    w.Text(r.soop, 6).Field(r.transect, 7).Field(r.seq, 16);
    PutDate(w, r);
    w.Text(r.ship, 30).Field(r.lloyds, 24).Field(r.tag, 32).Field(r.version, 10).Field(r.serial, 24);
    w.Field(r.dataType, 3).Field(r.quality, 3);
    w.Field(r.launchHeight, 13).Field(r.shipDir, 9).Field(r.shipSpeed, 13);
    PutWeather(w, r);
}

inline std::vector<char> EncodeV2(ReportFields r)
{
    // The default type 1 becomes that of this version, while another value stays, so a test can
    // still write a type that does not match. The report is a copy, so the caller's fields keep
    // their values.
    if (r.msgType == 1) r.msgType = 2;
    BitWriter w;
    PutV2Body(w, r);
    w.Field(r.repFields, 8).Field(Count(r), 16);
    PutProfile(w, r);
    return w.Bytes();
}

inline std::vector<char> EncodeV3(ReportFields r)
{
    if (r.msgType == 1) r.msgType = 3;
    BitWriter w;
    PutV2Body(w, r);
    w.Field(r.agency, 20).Field(r.launcher, 8).Text(r.recorderSerial, 8);
    w.Field(r.recYear, 12).Field(r.recMonth, 4).Field(r.recDay, 6);
    w.Field(r.probeYear, 12).Field(r.probeMonth, 4).Field(r.probeDay, 6);
    w.Field(r.nameBlocks, 6).Field(r.instBlocks, 6).Field(r.emailBlocks, 6).Field(r.phoneBlocks, 6);
    w.Field(r.repFields, 8).Field(Count(r), 16);
    PutProfile(w, r);
    // Text() cuts a longer block to 5 characters and pads a shorter one with NULs, so a block
    // takes 40 bits.
    for (const std::string& b : r.blocks) w.Text(b, 5);
    return w.Bytes();
}

// A smooth realistic profile of n samples: mixed layer, thermocline, deep water.
inline std::vector<int64_t> RealisticTemps(int n)
{
    std::vector<int64_t> t;
    for (int i = 0; i < n; ++i) {
        double depth = 0.65 * i;
        // At 300 m the middle and the deep line both give 11.6 degrees.
        double temp = depth < 60 ? 26.0 - 0.002 * depth : (depth < 300 ? 26.0 - 0.06 * (depth - 60) : 11.6 - 0.008 * (depth - 300));
        // The deep line reaches 3 degrees at 1375 m; from there on the profile stays level.
        if (temp < 3.0) temp = 3.0;
        // Hundredths of a degree counted from -4 degrees, rounded by the extra 0.5: 26.0 gives
        // 3000 and 3.0 gives 700, both within the 12 bits of a sample.
        t.push_back(static_cast<int64_t>(temp * 100 + 400.5));
    }
    return t;
}

#endif
