// WMO BUFR edition 4 messages of template 3 15 004 (XBT temperature
// profile), one per report.
//
// The message has one subset, not compressed. Section 4 holds the values of
// the template's expansion in order, each with the width, scale and
// reference value of its table B entry. One table row for each position of
// the expansion gives its descriptor and the value that fills it; the rows
// become data elements (FM94Elem) once.
#include "products/Bufr.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>

#include "drop/Drop.h"
#include "text/TextKit.h"
#include "core/NumberText.h"
#include "core/TimeAndUuid.h"
#include "core/jjvv_1.h"

namespace {

// ---------------------------------------------------------------------------
// The expansion of 3 15 004.

// The values of the report that fill the fixed part of the message, up to
// the replication factor of the levels. The names are in no order: the
// table below places them.
enum HeadField {
    kProfileId, kCallSign, kImoNumber, kPlatformId, kShipName, kSoopLine, kTransect, kAgency, kShipSpeed,
    kShipDirection, kYear, kMonth, kDay, kHour, kMinute, kLatitude, kLongitude,
    kWindDeckHeight, kWindWaterHeight, kWindInstrument, kWindSpeed, kWindDirection,
    kAirDeckHeight, kAirWaterHeight, kAirTemperature, kDewPoint, kEndDeckHeight, kEndWaterHeight,
    kWaveDirection, kWavePeriod, kWaveHeight,
    kCurrentDuration, kCurrentMethod, kCurrentDirection, kCurrentSpeed,
    kWaterDepth, kWaterDepthQual, kWaterDepthFlag,
    kLauncher, kLauncherHeight, kInstrument, kProbeDateMeaning, kProbeYear, kProbeMonth, kProbeDay,
    kRecorder, kSoftware, kEndMeaning, kEndQualifier, kProbeSerial,
    kSurfaceMethod, kSurfaceDepth, kSurfaceTemp, kSurfaceSerial,
    kDigitization, kLevelCount,
    kHeadFields
};

// One position of the fixed part: its descriptor as written and the value
// that fills it.
struct HeadRow {
    BufrDescriptor d;
    HeadField field;
};

// Whether a descriptor holds text (CCITT IA5) or a number.
constexpr bool kIa5 = true;
constexpr bool kNumeric = false;

// The fixed part in the order of the message (3 01 011, 3 01 012, 3 01 021,
// 3 02 021 and 3 02 090 expanded in place). Widths, scales and reference
// values are those of WMO table B, master table 0.
constexpr HeadRow kHead[] = {
    {{1079, 64, 0, 0, kIa5}, kProfileId},           // unique identifier for the profile
    {{1011, 72, 0, 0, kIa5}, kCallSign},            // ship or mobile land station identifier
    {{1103, 24, 0, 0, kNumeric}, kImoNumber},         // IMO number
    {{1087, 23, 0, 0, kNumeric}, kPlatformId},        // WMO marine observing platform identifier
    {{1019, 256, 0, 0, kIa5}, kShipName},           // long station or site name
    {{1080, 32, 0, 0, kIa5}, kSoopLine},            // ship line number according to SOOP
    {{5036, 7, 0, 0, kNumeric}, kTransect},           // ship transect number according to SOOP
    {{1036, 20, 0, 0, kNumeric}, kAgency},            // agency in charge of operating the platform
    {{1013, 10, 0, 0, kNumeric}, kShipSpeed},         // speed of motion, m/s
    {{1012, 9, 0, 0, kNumeric}, kShipDirection},      // direction of motion, degree true
    {{4001, 12, 0, 0, kNumeric}, kYear},
    {{4002, 4, 0, 0, kNumeric}, kMonth},
    {{4003, 6, 0, 0, kNumeric}, kDay},
    {{4004, 5, 0, 0, kNumeric}, kHour},
    {{4005, 6, 0, 0, kNumeric}, kMinute},
    {{5001, 25, 5, -9000000, kNumeric}, kLatitude},   // degree, high accuracy
    {{6001, 26, 5, -18000000, kNumeric}, kLongitude}, // degree, high accuracy
    {{7032, 16, 2, 0, kNumeric}, kWindDeckHeight},    // height of sensor above deck, m
    {{7033, 12, 1, 0, kNumeric}, kWindWaterHeight},   // height of sensor above water, m
    {{2002, 4, 0, 0, kNumeric}, kWindInstrument},     // flag table
    {{11002, 12, 1, 0, kNumeric}, kWindSpeed},        // m/s
    {{11001, 9, 0, 0, kNumeric}, kWindDirection},     // degree true
    {{7032, 16, 2, 0, kNumeric}, kAirDeckHeight},
    {{7033, 12, 1, 0, kNumeric}, kAirWaterHeight},
    {{12101, 16, 2, 0, kNumeric}, kAirTemperature},   // K
    {{12103, 16, 2, 0, kNumeric}, kDewPoint},         // K
    {{7032, 16, 2, 0, kNumeric}, kEndDeckHeight},     // cancels the heights
    {{7033, 12, 1, 0, kNumeric}, kEndWaterHeight},
    {{22001, 9, 0, 0, kNumeric}, kWaveDirection},     // degree true
    {{22011, 6, 0, 0, kNumeric}, kWavePeriod},        // s
    {{22021, 10, 1, 0, kNumeric}, kWaveHeight},       // m
    {{2031, 5, 0, 0, kNumeric}, kCurrentDuration},    // code table
    {{2030, 3, 0, 0, kNumeric}, kCurrentMethod},      // code table
    {{22005, 9, 0, 0, kNumeric}, kCurrentDirection},  // degree true
    {{22032, 13, 2, 0, kNumeric}, kCurrentSpeed},     // m/s
    {{22063, 14, 0, 0, kNumeric}, kWaterDepth},       // m
    {{8080, 6, 0, 0, kNumeric}, kWaterDepthQual},     // GTSPP qualifier
    {{33050, 4, 0, 0, kNumeric}, kWaterDepthFlag},    // GTSPP flag
    {{22178, 8, 0, 0, kNumeric}, kLauncher},          // code table
    {{22177, 6, 0, 0, kNumeric}, kLauncherHeight},    // m
    {{22067, 10, 0, 0, kNumeric}, kInstrument},       // code table
    {{8041, 5, 0, 0, kNumeric}, kProbeDateMeaning},   // data significance
    {{26021, 12, 0, 0, kNumeric}, kProbeYear},
    {{26022, 4, 0, 0, kNumeric}, kProbeMonth},
    {{26023, 6, 0, 0, kNumeric}, kProbeDay},
    {{22068, 7, 0, 0, kNumeric}, kRecorder},          // code table
    {{25061, 96, 0, 0, kIa5}, kSoftware},           // software identification and version
    {{8041, 5, 0, 0, kNumeric}, kEndMeaning},         // cancels the significance
    {{8080, 6, 0, 0, kNumeric}, kEndQualifier},       // cancels the qualifier
    {{2171, 64, 0, 0, kIa5}, kProbeSerial},         // instrument serial number
    {{2038, 4, 0, 0, kNumeric}, kSurfaceMethod},      // code table
    {{7063, 20, 2, 0, kNumeric}, kSurfaceDepth},      // m
    {{22045, 19, 3, 0, kNumeric}, kSurfaceTemp},      // K
    {{2171, 64, 0, 0, kIa5}, kSurfaceSerial},
    {{2032, 2, 0, 0, kNumeric}, kDigitization},       // code table
    {{31002, 16, 0, 0, kNumeric}, kLevelCount},       // extended delayed replication factor
};
constexpr int kHeadRows = static_cast<int>(sizeof kHead / sizeof kHead[0]);

// True when every field fills exactly one row.
constexpr bool EachFieldOnce()
{
    for (int f = 0; f < kHeadFields; ++f) {
        int rows = 0;
        for (const HeadRow& row : kHead) rows += row.field == f ? 1 : 0;
        if (rows != 1) return false;
    }
    return kHeadRows == kHeadFields;
}
static_assert(EachFieldOnce(), "every field of the fixed part fills exactly one row");
// The levels follow their number directly.
static_assert(kHead[kHeadRows - 1].field == kLevelCount, "the level count ends the fixed part");

// One level, in the order of the message.
enum LevelField { kLevelDepth, kDepthQualifier, kDepthFlag, kLevelTemp, kTempQualifier, kTempFlag, kLevelFields };
constexpr BufrDescriptor kLevel[kLevelFields] = {
    {7063, 20, 2, 0, kNumeric},   // depth below sea/water surface, m
    {8080, 6, 0, 0, kNumeric},    // GTSPP qualifier: 13, water depth at a level
    {33050, 4, 0, 0, kNumeric},   // GTSPP flag of the depth
    {22043, 15, 2, 0, kNumeric},  // sea/water temperature, K
    {8080, 6, 0, 0, kNumeric},    // GTSPP qualifier: 11, water temperature at a level
    {33050, 4, 0, 0, kNumeric},   // GTSPP flag of the temperature
};

// A sample's temperature field: 0.01 degC with reference -400 (-4.00 degC),
// at most 4094 (36.94 degC).
const int kSampleReference = -400;
const uint32_t kSampleMost = 4094;

// GTSPP qualifiers and flags.
const int kQualifierDepth = 13;
const int kQualifierTemperature = 11;
const int kQualifierWaterDepth = 4;
const int kFlagUnqualified = 0;
const int kBufrFlagMissing = 15;
// An IMO number has seven digits.
const int kMostImoNumber = 9999999;
// Data significance 13: date of manufacture of the probe.
const int kSignificanceManufacture = 13;

// The descriptors of the message as elements, built once: those of the
// fixed part by the field that fills them, with the bit at which each
// begins in section 4, and those of one level in order.
struct Catalogue {
    FM94Elem head[kHeadFields];
    long at[kHeadFields] = {};
    FM94Elem level[kLevelFields];
    long headBits = 0;
    int levelBits = 0;

    Catalogue()
    {
        for (const HeadRow& row : kHead) {
            at[row.field] = headBits;
            headBits += Define(&head[row.field], row.d);
        }
        for (int i = 0; i < kLevelFields; ++i) levelBits += Define(&level[i], kLevel[i]);
    }

    // The element of a descriptor: reference as offset, raw values from 0 to
    // all ones less one (all ones is missing).
    static int Define(FM94Elem* e, const BufrDescriptor& d)
    {
        int most = d.width >= 31 ? 0x7FFFFFFE : static_cast<int>((1u << d.width) - 2u);
        e->Init(d.fxy, 1, d.reference, 0, d.width, most, d.scale, "", d.text ? "CCITT IA5" : "NUMERIC");
        return d.width;
    }
};

const Catalogue& Descriptors()
{
    static const Catalogue catalogue;
    return catalogue;
}

// ---------------------------------------------------------------------------
// Values and bits.

// The value of one descriptor: missing, a number in units of 10^-scale (the
// raw value before the reference is taken off), or text.
struct Value {
    enum Kind { kMissing, kNumber, kText } kind = kMissing;
    int64_t scaled = 0;
    std::string text;

    void Number(int64_t v)
    {
        kind = kNumber;
        scaled = v;
    }
    // A number the drop may lack.
    void Given(const std::optional<int>& v)
    {
        if (v) Number(*v);
    }
    void Text(const std::string& t)
    {
        kind = kText;
        text = t;
    }
};

// Writes bit fields most significant bit first into a buffer sized in advance.
class BitSink {
public:
    explicit BitSink(unsigned char* at) : p_(at) {}

    // The low `width` bits of v, width at most 32.
    void Put(uint32_t v, int width)
    {
        acc_ = (acc_ << width) | (v & LowBits(width));
        held_ += width;
        if (held_ >= 32) {
            held_ -= 32;
            uint32_t w = static_cast<uint32_t>(acc_ >> held_);
            p_[0] = static_cast<unsigned char>(w >> 24);
            p_[1] = static_cast<unsigned char>(w >> 16);
            p_[2] = static_cast<unsigned char>(w >> 8);
            p_[3] = static_cast<unsigned char>(w);
            p_ += 4;
        }
    }

    // Writes what is held, padded with zero bits to a whole octet.
    void Finish()
    {
        while (held_ > 0) {
            int take = held_ >= 8 ? 8 : held_;
            uint32_t byte = static_cast<uint32_t>(acc_ >> (held_ - take)) & LowBits(take);
            *p_++ = static_cast<unsigned char>(byte << (8 - take));
            held_ -= take;
        }
    }

    static uint32_t LowBits(int width) { return width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1u; }

private:
    unsigned char* p_;
    uint64_t acc_ = 0;
    int held_ = 0;
};

// The raw field of a numeric value: all ones when missing or outside what
// the descriptor can carry.
uint32_t RawField(const FM94Elem& e, const Value& v)
{
    uint32_t missing = BitSink::LowBits(e.GetMaxBits());
    if (v.kind != Value::kNumber) return missing;
    int64_t raw = v.scaled - e.GetOffset();
    if (raw < e.GetMinimum() || raw > e.GetMaximum()) return missing;
    return static_cast<uint32_t>(raw);
}

// Puts `width` bits of v at bit `at` of p over what is there.
void PutBitsAt(unsigned char* p, long at, uint32_t v, int width)
{
    for (int i = 0; i < width; ++i) {
        long bit = at + i;
        unsigned char mask = static_cast<unsigned char>(0x80u >> (bit & 7));
        if ((v >> (width - 1 - i)) & 1u)
            p[bit >> 3] |= mask;
        else
            p[bit >> 3] &= static_cast<unsigned char>(~mask);
    }
}

void PutValue(BitSink* sink, const FM94Elem& e, const Value& v)
{
    int width = e.GetMaxBits();
    if (!e.IsText()) {
        sink->Put(RawField(e, v), width);
        return;
    }
    int chars = width / 8;
    if (v.kind != Value::kText) {
        for (int i = 0; i < chars; ++i) sink->Put(0xFF, 8);
        return;
    }
    // Left-justified, blank-filled; longer text is cut to the field.
    for (int i = 0; i < chars; ++i) {
        unsigned char c = i < static_cast<int>(v.text.size()) ? static_cast<unsigned char>(v.text[static_cast<size_t>(i)]) : ' ';
        sink->Put(c, 8);
    }
}

// ---------------------------------------------------------------------------
// Levels.

// Writes the levels: 0 07 063 depth, 0 08 080 qualifier 13, 0 33 050 flag;
// 0 22 043 temperature, 0 08 080 qualifier 11, 0 33 050 flag. The three
// fields after each value go with it in one piece.
//
// The flags come from the quality control of the drop, level by level: the
// depth's is 4 where the depths were found out of order, 1 elsewhere; the
// temperature's is the flag the drop gives the level, 15 for a missing
// value.
struct LevelFlags {
    uint32_t temp;   // of a temperature that is there
    uint32_t depth;  // 1 or 4
};

// The flags of level k of the drop. A level the quality control does not
// hold, or holds as missing, keeps the report's own flag; neither has a
// temperature in the message, whose cleaned samples are the first of those
// decoded.
LevelFlags FlagsOfLevel(const Drop& drop, size_t k)
{
    const QcResult& qc = drop.qc;
    LevelFlags f{ReportFlagOf(drop), kFlagGood};
    if (k < qc.flag.size() && qc.flag[k] != kFlagMissing) f.temp = drop.LevelFlag(k);
    if (k < qc.checks.size() && (qc.checks[k] & (1u << kQcDepthOrder))) f.depth = kFlagBad;
    return f;
}

class LevelWriter {
public:
    explicit LevelWriter(const Catalogue& c)
        : depthMissing_(BitSink::LowBits(c.level[kLevelDepth].GetMaxBits())),
          depthMost_(c.level[kLevelDepth].GetMaximum()),
          tempMissing_(BitSink::LowBits(c.level[kLevelTemp].GetMaxBits())),
          depthShift_(c.level[kDepthQualifier].GetMaxBits() + c.level[kDepthFlag].GetMaxBits()),
          tempShift_(c.level[kTempQualifier].GetMaxBits() + c.level[kTempFlag].GetMaxBits()),
          depthTail_(static_cast<uint32_t>(kQualifierDepth << c.level[kDepthFlag].GetMaxBits())),
          tempTail_(static_cast<uint32_t>(kQualifierTemperature << c.level[kTempFlag].GetMaxBits())),
          depthWidth_(c.level[kLevelDepth].GetMaxBits() + depthShift_),
          tempWidth_(c.level[kLevelTemp].GetMaxBits() + tempShift_)
    {
    }

    // A depth in metres (negative or beyond the field: missing) and a
    // sample's raw temperature field (0.01 degC above -4.00 degC, 0 to 4094;
    // anything else is the missing sample), both without a conversion
    // through degrees Celsius.
    void PutSample(BitSink* sink, float metres, uint32_t raw, const LevelFlags& flags) const
    {
        // Rounded half up to the centimetre; depths are positive until far
        // beyond the turning point of the fall-rate equation.
        double cm = static_cast<double>(metres) * 100.0 + 0.5;
        uint32_t depth = cm >= 0.0 && cm < static_cast<double>(depthMost_) + 1.0 ? static_cast<uint32_t>(cm) : depthMissing_;
        bool known = raw <= kSampleMost;
        PutPair(sink, depth, known ? raw + (27315 + kSampleReference) : tempMissing_, known ? flags.temp : kBufrFlagMissing,
                flags.depth);
    }

    // A depth in whole metres and a temperature in degrees Celsius, each
    // missing when absent.
    void PutWhole(BitSink* sink, std::optional<int64_t> metres, std::optional<float> celsius, const LevelFlags& flags) const
    {
        uint32_t depth = metres && *metres >= 0 && *metres * 100 <= depthMost_ ? static_cast<uint32_t>(*metres * 100) : depthMissing_;
        // The report holds temperatures to 0.01 degC from -4.00 to 36.94:
        // in kelvin they are whole hundredths, rounded half up here. Anything
        // else is the missing sample (its cleared value reads 42949668 degC).
        const double hundredths = celsius ? static_cast<double>(*celsius) * 100.0 : 0.0;
        if (celsius && hundredths >= -400.5 && hundredths < 3694.5) {
            // Shifted to stay positive, where truncation is the floor.
            PutPair(sink, depth, static_cast<uint32_t>(hundredths + (27315.0 + 0.5)), flags.temp, flags.depth);
        } else {
            PutPair(sink, depth, tempMissing_, kBufrFlagMissing, flags.depth);
        }
    }

    void PutPair(BitSink* sink, uint32_t depth, uint32_t temp, uint32_t flag, uint32_t depthFlag) const
    {
        sink->Put(depth << depthShift_ | depthTail_ | depthFlag, depthWidth_);
        sink->Put(temp << tempShift_ | tempTail_ | flag, tempWidth_);
    }

    uint32_t depthMissing_;
    int64_t depthMost_;
    uint32_t tempMissing_;
    int depthShift_;  // the qualifier and flag behind the value
    int tempShift_;
    uint32_t depthTail_;
    uint32_t tempTail_;
    int depthWidth_;
    int tempWidth_;
};

// The levels of the drop. Their number precedes them in the message, so
// the message is sized for the most there can be and the number is put in
// once they are written.
class Profile {
public:
    explicit Profile(const Drop& drop) : drop_(drop), type_(drop.dataType.value_or(-1))
    {
        switch (type_) {
        case 1:
            // The cleaned samples (the first of the decoded ones), with the
            // fall-rate equation as the profile processing uses it; no
            // levels without a tail depth.
            // Samples past the deepest point of the equation have no depth
            // and are not carried.
            if (!drop.tailDepth || !drop.fallRate) break;
            tail_ = *drop.tailDepth;
            A_ = drop.fallRate->a;
            b_ = drop.fallRate->b;
            most_ = static_cast<int>(JJVV::SamplesWithDepth(A_, b_, drop.cleanedSamples));
            break;
        case 2:
            most_ = static_cast<int>(drop.levels.size());
            break;
        case 3:
            most_ = static_cast<int>(drop.inflections.size());
            break;
        default:
            break;
        }
    }

    // The number of levels there can be.
    int Most() const { return most_; }
    // 0 02 032: 0 for full-resolution and two-metre data, 1 for inflection
    // points, missing for any other data type.
    std::optional<int> Digitization() const
    {
        if (type_ == 1 || type_ == 2) return 0;
        if (type_ == 3) return 1;
        return std::nullopt;
    }

    // Writes the levels; returns how many.
    int Write(BitSink* sink, const LevelWriter& w) const
    {
        int count = 0;
        switch (type_) {
        case 1:
        {
            // The samples with a depth at most the tail depth, each at the
            // depth the profile processing gives it.
            for (int j = 0; j < most_; ++j) {
                float z = JJVV::DepthOfSample(A_, b_, j);
                if (static_cast<double>(z) <= tail_) {
                    w.PutSample(sink, z, drop_.fields[static_cast<size_t>(j)], FlagsOfLevel(drop_, static_cast<size_t>(j)));
                    ++count;
                }
            }
            break;
        }
        case 2:
            // The values sit at 2k + 2 metres.
            for (int k = 0; k < most_; ++k) {
                const DropLevel& level = drop_.levels[static_cast<size_t>(k)];
                w.PutWhole(sink, 2LL * (k + 1), level.hasTemp ? std::optional<float>(level.temp) : std::nullopt,
                           FlagsOfLevel(drop_, static_cast<size_t>(k)));
            }
            count = most_;
            break;
        case 3:
            for (int i = 0; i < most_; ++i) {
                const DropPoint& p = drop_.inflections[static_cast<size_t>(i)];
                std::optional<int64_t> depth;
                if (p.depth) depth = static_cast<int64_t>(*p.depth);
                w.PutWhole(sink, depth, p.temp, FlagsOfLevel(drop_, static_cast<size_t>(i)));
            }
            count = most_;
            break;
        default:
            break;
        }
        return count;
    }

private:
    const Drop& drop_;
    int type_;
    int most_ = 0;
    double A_ = 0.0;
    double b_ = 0.0;
    double tail_ = 0.0;
};

// ---------------------------------------------------------------------------
// The fields of the drop.

// Whole units of a value held in hundredths (at least 0), rounded half up.
int WholeOfHundredths(int hundredths) { return (hundredths + 50) / 100; }

// The serial number as the NODC file writes it: seven digits at least,
// zero-filled.
std::string SerialText(int serial)
{
    std::string text;
    AppendPadded(text, serial, 7);
    return text;
}

void FieldsOfDrop(const Drop& d, Value* v)
{
    if (d.uniqueTag) v[kProfileId].Text(CrcText(*d.uniqueTag));
    if (d.callSign) v[kCallSign].Text(*d.callSign);
    if (d.lloyds && *d.lloyds <= kMostImoNumber) v[kImoNumber].Number(*d.lloyds);
    if (d.shipName) v[kShipName].Text(*d.shipName);
    // The message's line field holds four characters; a longer line is
    // left out, not cut.
    if (d.soopLine && d.soopLine->size() <= 4) v[kSoopLine].Text(*d.soopLine);
    v[kTransect].Given(d.transect);
    v[kAgency].Given(d.agencyCode);
    if (d.shipSpeedHundredths) v[kShipSpeed].Number(WholeOfHundredths(*d.shipSpeedHundredths));
    v[kShipDirection].Given(d.shipDirection);

    v[kYear].Given(d.year);
    v[kMonth].Given(d.month);
    v[kDay].Given(d.day);
    v[kHour].Given(d.hour);
    v[kMinute].Given(d.minute);
    // The report holds the position to 1e-5 degree, as the descriptors do.
    if (d.position) {
        v[kLatitude].Number(std::llround(d.position->lat * 1e5));
        v[kLongitude].Number(std::llround(d.position->lon * 1e5));
    }

    // Wind instrument code: 0/1 m/s, 2/3 knots, 4/5 km/h, odd = certified.
    if (d.windInstrument && *d.windInstrument <= 5) {
        int wind = *d.windInstrument;
        v[kWindInstrument].Number((wind & 1 ? 8 : 0) | (wind / 2 == 1 ? 4 : 0) | (wind / 2 == 2 ? 2 : 0));
    }
    v[kWindSpeed].Given(d.windSpeedTenths);
    v[kWindDirection].Given(d.windDirection);

    // The dry-bulb field is in 0.1 K; the report's Celsius value adds 273.1
    // back, and the air temperature is that value + 273.15.
    if (d.airTemp) {
        long long raw = std::llround((static_cast<double>(*d.airTemp) + 273.1) * 10.0);
        v[kAirTemperature].Number(raw * 10 + 5);
    }

    v[kCurrentMethod].Given(d.currentMethod);
    v[kCurrentDirection].Given(d.currentDirection);
    v[kCurrentSpeed].Given(d.currentSpeedHundredths);
    if (d.waterDepth) {
        v[kWaterDepth].Number(*d.waterDepth);
        v[kWaterDepthQual].Number(kQualifierWaterDepth);
        v[kWaterDepthFlag].Number(kFlagUnqualified);
    }

    v[kLauncher].Given(d.launcherCode);
    if (d.launchHeight) v[kLauncherHeight].Number(WholeOfHundredths(static_cast<int>(std::lround(*d.launchHeight * 100.0))));
    v[kInstrument].Given(d.probeCode);
    if (d.probeMade.Any()) {
        v[kProbeDateMeaning].Number(kSignificanceManufacture);
        v[kProbeYear].Given(d.probeMade.year);
        v[kProbeMonth].Given(d.probeMade.month);
        v[kProbeDay].Given(d.probeMade.day);
    }
    v[kRecorder].Given(d.recorderCode);
    if (d.software) v[kSoftware].Text(IntText(*d.software));
    if (d.probeSerial) v[kProbeSerial].Text(SerialText(*d.probeSerial));
}

// ---------------------------------------------------------------------------
// The message.

void Put24(unsigned char* p, unsigned long v)
{
    p[0] = static_cast<unsigned char>(v >> 16);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v);
}

void Put16(unsigned char* p, unsigned v)
{
    p[0] = static_cast<unsigned char>(v >> 8);
    p[1] = static_cast<unsigned char>(v);
}

const int kSection0 = 8;
const int kSection1 = 22;
const int kSection3 = 9;  // one descriptor
const int kSection5 = 4;
// Edition 4 allows no more than 2^24 - 1 octets in all.
const long kMostOctets = 0xFFFFFF;

}  // namespace

bool BuildBufrMessage(const Drop& drop, const BufrOrigin& origin, std::vector<unsigned char>* out, std::string* why)
{
    out->clear();
    // A message without the ship, the place or the time is of no use.
    if (!drop.callSign) {
        *why = "no ship call sign";
        return false;
    }
    if (!drop.position) {
        *why = "no position";
        return false;
    }
    if (!drop.HasTime()) {
        *why = "incomplete observation date and time";
        return false;
    }
    // Nor is a drop on no day of the calendar or off the globe: the date
    // and position checks of the quality control reject it.
    if (!ValidDate(*drop.year, *drop.month, *drop.day)) {
        *why = "impossible date ";
        AppendDate(*why, *drop.year, *drop.month, *drop.day);
        return false;
    }
    if (!ValidPosition(drop.position->lat, drop.position->lon)) {
        *why = "impossible position ";
        AppendFixed(*why, drop.position->lat, 5);
        *why += ", ";
        AppendFixed(*why, drop.position->lon, 5);
        return false;
    }

    const Catalogue& c = Descriptors();
    Value v[kHeadFields];
    FieldsOfDrop(drop, v);

    // Sized for every level there can be; cut to the levels written.
    Profile profile(drop);
    v[kDigitization].Given(profile.Digitization());
    v[kLevelCount].Number(0);
    long mostBits = c.headBits + static_cast<long>(profile.Most()) * c.levelBits;
    long mostTotal = kSection0 + kSection1 + kSection3 + 4 + (mostBits + 7) / 8 + kSection5;
    out->resize(static_cast<size_t>(mostTotal));
    unsigned char* p = out->data();
    // Section 0 (the total length once it is known)
    memcpy(p, "BUFR", 4);
    p[7] = 4;  // edition
    p += kSection0;

    // Section 1: master table 0; oceanographic data (31), bathythermal
    // observation (3); master table version 33, no local tables; the
    // observation time as the typical time.
    Put24(p, kSection1);
    p[3] = 0;
    Put16(p + 4, static_cast<unsigned>(origin.centre) & 0xFFFFu);
    Put16(p + 6, static_cast<unsigned>(origin.subCentre) & 0xFFFFu);
    p[8] = 0;   // update sequence number
    p[9] = 0;   // no optional section
    p[10] = 31;
    p[11] = 3;
    p[12] = 0;
    p[13] = 33;
    p[14] = 0;
    Put16(p + 15, static_cast<unsigned>(*drop.year));
    p[17] = static_cast<unsigned char>(*drop.month);
    p[18] = static_cast<unsigned char>(*drop.day);
    p[19] = static_cast<unsigned char>(*drop.hour);
    p[20] = static_cast<unsigned char>(*drop.minute);
    p[21] = 0;
    p += kSection1;

    // Section 3: one subset of observed, uncompressed data; 3 15 004.
    Put24(p, kSection3);
    p[3] = 0;
    Put16(p + 4, 1);
    p[6] = 0x80;
    p[7] = 3 << 6 | 15;
    p[8] = 4;
    p += kSection3;

    // Section 4: the fixed fields with the level count 0, the levels, then
    // their number in place of the 0.
    unsigned char* data = p + 4;
    BitSink sink(data);
    for (const HeadRow& row : kHead) PutValue(&sink, c.head[row.field], v[row.field]);
    int count = profile.Write(&sink, LevelWriter(c));
    sink.Finish();
    if (count > c.head[kLevelCount].GetMaximum()) {
        out->clear();
        *why = "more levels than one message can carry";
        return false;
    }
    PutBitsAt(data, c.at[kLevelCount], static_cast<uint32_t>(count), c.head[kLevelCount].GetMaxBits());
    long section4 = 4 + (c.headBits + static_cast<long>(count) * c.levelBits + 7) / 8;
    long total = kSection0 + kSection1 + kSection3 + section4 + kSection5;
    if (total > kMostOctets) {
        out->clear();
        *why = "more levels than one message can carry";
        return false;
    }
    Put24(p, static_cast<unsigned long>(section4));
    p[3] = 0;
    memcpy(p + section4, "7777", 4);
    Put24(out->data() + 4, static_cast<unsigned long>(total));
    out->resize(static_cast<size_t>(total));
    why->clear();
    return true;
}

namespace {

// ---------------------------------------------------------------------------
// Reading a message back.

unsigned long Get24(const unsigned char* p) { return static_cast<unsigned long>(p[0]) << 16 | p[1] << 8 | p[2]; }

// `width` bits (at most 32) from bit `at` of `p`, most significant first.
uint32_t GetBits(const unsigned char* p, long at, int width)
{
    uint64_t v = 0;
    for (int i = 0; i < width; ++i) {
        long bit = at + i;
        v = v << 1 | ((p[bit >> 3] >> (7 - (bit & 7))) & 1u);
    }
    return static_cast<uint32_t>(v);
}

bool Refuse(std::string* why, const char* reason)
{
    *why = reason;
    return false;
}

}  // namespace

bool ReadBufrSummary(const unsigned char* bytes, size_t size, BufrSummary* out, std::string* why)
{
    if (size < static_cast<size_t>(kSection0 + kSection1 + kSection3 + 4 + kSection5))
        return Refuse(why, "too short for a BUFR message");
    if (memcmp(bytes, "BUFR", 4) != 0) return Refuse(why, "does not start with BUFR");
    if (bytes[7] != 4) return Refuse(why, "not BUFR edition 4");
    if (Get24(bytes + 4) != size) return Refuse(why, "its length is not that of the message it holds");
    const unsigned char* end = bytes + size;
    const unsigned char* p = bytes + kSection0;

    auto section = [&](unsigned long least, unsigned long* length) {
        if (end - p < 3) return false;
        *length = Get24(p);
        return *length >= least && *length <= static_cast<unsigned long>(end - p);
    };
    unsigned long length = 0;
    if (!section(kSection1, &length)) return Refuse(why, "section 1 does not fit");
    if (p[3] != 0) return Refuse(why, "not master table 0");
    bool optional = (p[9] & 0x80) != 0;
    p += length;
    if (optional) {
        if (!section(4, &length)) return Refuse(why, "section 2 does not fit");
        p += length;
    }
    if (!section(kSection3, &length)) return Refuse(why, "section 3 does not fit");
    if (length != kSection3 || p[4] != 0 || p[5] != 1) return Refuse(why, "not one subset of one descriptor");
    if (p[6] & 0x40) return Refuse(why, "compressed data");
    if (p[7] != (3 << 6 | 15) || p[8] != 4) return Refuse(why, "not template 3 15 004");
    p += length;
    if (!section(4, &length)) return Refuse(why, "section 4 does not fit");
    if (static_cast<unsigned long>(end - p) != length + kSection5 || memcmp(end - kSection5, "7777", 4) != 0)
        return Refuse(why, "section 5 (7777) does not follow section 4");

    // The fixed part of the subset has the same width in every message, and
    // each of its fields the same place.
    const Catalogue& c = Descriptors();
    const unsigned char* data = p + 4;
    long bits = static_cast<long>(length - 4) * 8;
    if (bits < c.headBits) return Refuse(why, "section 4 ends inside the fixed fields");
    int countWidth = c.head[kLevelCount].GetMaxBits();
    int digitWidth = c.head[kDigitization].GetMaxBits();
    uint32_t count = GetBits(data, c.at[kLevelCount], countWidth);
    uint32_t digitization = GetBits(data, c.at[kDigitization], digitWidth);
    if (count == BitSink::LowBits(countWidth)) return Refuse(why, "the level count is missing");
    if (c.headBits + static_cast<long>(count) * c.levelBits > bits) return Refuse(why, "section 4 ends inside the levels");
    out->levels = static_cast<int>(count);
    out->digitization = digitization == BitSink::LowBits(digitWidth) ? -1 : static_cast<int>(digitization);
    why->clear();
    return true;
}

std::vector<BufrDescriptor> BufrFixedDescriptors()
{
    std::vector<BufrDescriptor> out;
    for (const HeadRow& row : kHead) out.push_back(row.d);
    return out;
}

std::vector<BufrDescriptor> BufrLevelDescriptors()
{
    return std::vector<BufrDescriptor>(std::begin(kLevel), std::end(kLevel));
}
