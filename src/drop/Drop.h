// One drop as data: what the report says of the drop, its levels as
// observed with the automatic quality control of each, and the results of
// the conversion (GTS CRC, tail depth). Built once per report from the two
// report objects and the quality control, and read by every product, the
// page and the run. Every field that a report may lack says so itself
// (std::optional); no sentinel value of the report classes leaves here.
#ifndef QUORVEX_DROP_H
#define QUORVEX_DROP_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qc/Qc.h"
#include "qc/Review.h"
#include "qc/Verdict.h"

class JJVV;

// A calendar date that may be known only in part (manufacture dates).
struct PartDate {
    std::optional<int> year, month, day;
    bool Any() const { return year || month || day; }
};

// One inflection point as the report object holds it.
struct DropPoint {
    std::optional<float> depth;  // metres
    std::optional<float> temp;   // degrees Celsius
};

struct Drop {
    // --- The report ---------------------------------------------------------
    int version = 0;                  // report version, 1 to 3
    std::optional<int> dataType;      // 1 full resolution, 2 two-metre, 3 inflection points
    std::optional<std::string> dataTypeName;  // its name in the code table ("Full Resolution")
    std::optional<std::string> callSign;
    // The ship's name without the blanks that pad it at the end; empty
    // text for a name of blanks alone, absent when the report has none.
    std::optional<std::string> shipName;
    std::optional<int> lloyds;             // IMO (Lloyd's) number
    std::optional<int> software;           // recording software version
    // SOOP line without its trailing blanks; absent when the report marks it
    // missing or it is blank (version 2 and 3).
    std::optional<std::string> soopLine;
    std::optional<int> transect;       // SOOP transect number
    std::optional<int> sequence;       // drop number within the transect

    // Observation time as decoded, each field on its own.
    std::optional<int> year, month, day, hour, minute;
    bool HasTime() const { return year && month && day && hour && minute; }

    // Position in degrees, north and east positive: each coordinate as the
    // report gives it, and the two together when it gives both.
    std::optional<double> latitude, longitude;
    struct Position {
        double lat, lon;
    };
    std::optional<Position> position;

    // Probe (WMO instrument code, common code table C-3) and recorder.
    std::optional<int> probeCode;
    std::optional<std::string> probeName;   // the code's name, when the table has one
    std::optional<int> recorderCode;
    std::optional<std::string> recorderName;
    struct FallRate {
        double a, b;  // z = a t + b t^2, metres and seconds
    };
    std::optional<FallRate> fallRate;
    std::optional<int> probeSerial;
    std::optional<std::string> recorderSerial;  // version 3
    PartDate probeMade, recorderMade;           // version 3
    std::optional<int> launcherCode;            // version 3
    std::optional<std::string> launcherName;
    std::optional<int> agencyCode;              // version 3
    std::optional<std::string> agencyName;
    std::optional<int> reportQuality;           // the report's own data-quality code

    // Observations at the surface, in the report's own units.
    std::optional<int> windInstrument;           // code table of the wind instrument
    std::optional<std::string> windInstrumentName;
    std::optional<int> windSpeedTenths;          // 0.1 m/s
    std::optional<int> windDirection;            // degrees
    std::optional<float> airTemp;                // dry bulb, degrees Celsius
    std::optional<int> currentMethod;
    std::optional<std::string> currentMethodName;
    std::optional<int> currentDirection;         // degrees
    std::optional<int> currentSpeedHundredths;   // 0.01 m/s
    std::optional<int> waterDepth;               // metres
    std::optional<int> shipSpeedHundredths;      // 0.01 m/s (version 2 and 3)
    std::optional<int> shipDirection;            // degrees (version 2 and 3)
    std::optional<float> launchHeight;           // metres (version 2 and 3)

    // --- The conversion -------------------------------------------------------
    std::optional<unsigned long> crc;        // GTS CRC of the BATHY message
    std::optional<unsigned long> uniqueTag;
    // Metres, of the cleaned profile; only a profile of samples or of
    // two-metre values (data types 1 and 2) ends at a tail depth.
    std::optional<int> tailDepth;
    std::optional<int> deepest;              // metres, the deepest depth of the profile
    std::vector<DropPoint> inflections;      // as the report object holds them
    // Full resolution: how many of the decoded samples (fields) the
    // clean-up keeps. It only cuts the profile's end, so they are the first.
    size_t cleanedSamples = 0;
    // The one-metre profile of the cleaned report object as sea-temperature
    // fields (value k at k + 1 metres; a missing value is all ones).
    std::vector<uint32_t> oneMetre;
    // The drop's identity: the version-5 UUID (URL namespace) of
    // "CALLSIGN|TIME|LAT|LON|CRC|TAG", each field empty where the report
    // lacks it (TIME "YYYY-MM-DDThh:mm:00Z", LAT and LON with 5 decimals,
    // CRC and TAG in hexadecimal). It does not depend on file names, and
    // it is the profile_id of the drop's netCDF files.
    std::string uuid;

    // --- The levels as observed and their quality control --------------------
    std::vector<DropLevel> levels;  // every decoded sample, the two-metre values, or the points
    QcResult qc;                    // flag and checks per level, in the order of levels, by the
                                    // checks of the levels and of the drop's own fields
    // The sea-temperature field of each level as the report codes it, for
    // full-resolution and two-metre data (none for inflection points); a
    // missing value is all ones.
    std::vector<uint32_t> fields;
    Verdict verdict;                // usable, and down to what depth

    // --- A data manager's review ------------------------------------------------
    // The decisions naming the drop (ApplyDecisions), in the file's order;
    // none when it was not reviewed. A reviewed drop's qc.flag holds the
    // flags after the decisions (qc.checks keeps what the checks found),
    // verdict the reviewed verdict, and automaticVerdict the checks' own.
    std::vector<Decision> decisions;
    Verdict automaticVerdict;
    // The range a review of the drop starts from (FirstCutRange).
    std::optional<DepthRange> firstCut;
    bool Reviewed() const { return !decisions.empty(); }
    // The operators of the decisions, each once in the file's order,
    // joined by ", ".
    std::string Reviewers() const;
    // The codes of the decisions, bit i for code i of the table.
    uint32_t DecisionCodes() const;

    // The flag a product gives level i: the level's QC flag, or the flag of
    // the report's own data-quality code when that is higher; 9 stays 9.
    unsigned char LevelFlag(size_t i) const;
    // The same for a level of QC flag `q` in a report whose own code gives
    // the flag `report` (ReportFlagOf), for a pass over every level.
    static unsigned char LevelFlag(unsigned char q, unsigned char report)
    {
        return q == kFlagMissing || report < q ? q : report;
    }
};

// The GTSPP flag of the report's own data-quality code (ReportQualityFlag),
// 0 when the report gives none.
unsigned char ReportFlagOf(const Drop& drop);

// The drop described by `nodc` (the report object with the profile as
// decoded and its inflection points) and `bathy` (the cleaned one, with its
// tail depth and one-metre profile, which it hands over), whose levels as
// observed are `levels` (moved from), checked here with the drop's own
// fields; `crc` is the GTS CRC, kNoCrc for none.
// One overload per report version reads the fields that version adds.
class JJVV_2;
class JJVV_3;
Drop DescribeDrop(JJVV& bathy, JJVV& nodc, DropLevels&& levels, unsigned long crc);
Drop DescribeDrop(JJVV_2& bathy, JJVV_2& nodc, DropLevels&& levels, unsigned long crc);
Drop DescribeDrop(JJVV_3& bathy, JJVV_3& nodc, DropLevels&& levels, unsigned long crc);

// Applies the decisions of `book` that name `drop` (by its UUID) to its
// flags and verdict; a drop that none names is left as it is.
void ApplyDecisions(const DecisionBook& book, Drop* drop);

#endif
