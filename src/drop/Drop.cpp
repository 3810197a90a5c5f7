// One drop as data, read once from the report objects.
#include "drop/Drop.h"

#include <algorithm>
#include <utility>

#include "core/NumberText.h"
#include "core/TimeAndUuid.h"
#include "core/jjvv_3.h"

namespace {

// The tail depth the verdict weighs: only a full-resolution profile is cut
// at one.
std::optional<int> VerdictTail(const Drop& d) { return d.dataType == 1 ? d.tailDepth : std::nullopt; }

// A raw field of the report: absent when the report marks it missing (any
// value below 0).
std::optional<int> Field(int raw)
{
    return raw >= 0 ? std::optional<int>(raw) : std::nullopt;
}

// A text of the report without the blanks that pad it at the end; absent
// when nothing is left.
std::optional<std::string> Text(const std::string& s)
{
    size_t end = s.find_last_not_of(' ');
    if (end == std::string::npos) return std::nullopt;
    return s.substr(0, end + 1);
}

// The name a code table gives a code; absent for a code it does not name.
std::optional<std::string> Name(bool named, const char* definition)
{
    if (!named || !definition || !*definition) return std::nullopt;
    return std::string(definition);
}

// The text whose version-5 UUID names the drop (Drop::uuid). The time is
// written from its fields, so that a valid one reads as IsoTime gives it.
std::string UuidName(const Drop& d)
{
    std::string name = d.callSign.value_or(std::string()) + "|";
    if (d.HasTime()) {
        AppendDate(name, *d.year, *d.month, *d.day);
        name += 'T';
        AppendPadded(name, *d.hour, 2);
        name += ':';
        AppendPadded(name, *d.minute, 2);
        name += ":00Z";
    }
    name += '|';
    if (d.latitude) AppendFixed(name, *d.latitude, 5);
    name += '|';
    if (d.longitude) AppendFixed(name, *d.longitude, 5);
    name += '|';
    if (d.crc) name += CrcText(*d.crc);
    name += '|';
    if (d.uniqueTag) name += CrcText(*d.uniqueTag);
    return name;
}

// What every version carries.
template <class Report>
void DescribeCommon(Report& bathy, Report& nodc, DropLevels&& levels, unsigned long crc, Drop* d)
{
    d->version = nodc.GetMessType();
    d->dataType = Field(nodc.GetDataType());
    if (d->dataType) {
        CodeTable type = nodc.GetDataTypeInfo(*d->dataType);
        d->dataTypeName = Name(type.Code >= 0, type.Definition);
    }
    std::string call = nodc.GetWMO_ID();
    if (!call.empty()) d->callSign = call;
    std::string ship = nodc.GetShipName();
    if (!ship.empty()) d->shipName = Text(ship).value_or(std::string());
    d->lloyds = Field(nodc.GetLloyds());
    d->software = Field(nodc.GetTULMVersion());

    TULMOB::ObTimeFields t = nodc.GetObTimeFields();
    d->year = Field(t.Year);
    d->month = Field(t.Month);
    d->day = Field(t.Day);
    d->hour = Field(t.Hour);
    d->minute = Field(t.Minute);
    const double lat = nodc.GetLat(), lon = nodc.GetLon();
    if (lat != kNoPosition) d->latitude = lat;
    if (lon != kNoPosition) d->longitude = lon;
    if (d->latitude && d->longitude) d->position = Drop::Position{lat, lon};

    d->probeCode = Field(nodc.GetInstType());
    if (d->probeCode) {
        Profiler p = nodc.GetInstInfo(*d->probeCode);
        d->probeName = Name(p.InstrNo != -1, p.Instrument);
    }
    d->recorderCode = Field(nodc.GetRecorderType());
    if (d->recorderCode) {
        CodeTable r = nodc.GetRecorderInfo(*d->recorderCode);
        d->recorderName = Name(r.Code != -1, r.Definition);
    }
    double a = 0, b = 0;
    if (nodc.FallRate(&a, &b)) d->fallRate = Drop::FallRate{a, b};
    d->probeSerial = Field(nodc.GetProbeSerial());
    d->reportQuality = Field(nodc.GetDataQual());

    d->windInstrument = Field(nodc.GetTypeWindInst());
    if (d->windInstrument) {
        CodeTable w = nodc.GetTypeWindInstInfo(*d->windInstrument);
        d->windInstrumentName = Name(w.Code >= 0, w.Definition);
    }
    d->windSpeedTenths = Field(nodc.GetWindSpeedRaw());
    d->windDirection = Field(nodc.GetWindDir());
    float air = nodc.GetDryBulbTemp();
    if (air != kNoTemperature) d->airTemp = air;
    d->currentMethod = Field(nodc.GetCurrMeasMeth());
    if (d->currentMethod) {
        CodeTable m = nodc.GetCurrMeasMethInfo(*d->currentMethod);
        d->currentMethodName = Name(m.Code >= 0, m.Definition);
    }
    d->currentDirection = Field(nodc.GetCurrentDir());
    d->currentSpeedHundredths = Field(nodc.GetCurrentSpeedRaw());
    d->waterDepth = Field(nodc.GetTotalWaterDepth());

    if (crc != kNoCrc) d->crc = crc;
    unsigned long tag = nodc.GetUniqueTag();
    if (tag != kNoCrc) d->uniqueTag = tag;
    d->uuid = UuidV5Url(UuidName(*d));
    if ((d->dataType == 1 || d->dataType == 2) && bathy.GetTailDepth() > 0) d->tailDepth = bathy.GetTailDepth();
    d->inflections.reserve(static_cast<size_t>(nodc.GetNumInflectPts()));
    for (int i = 0; i < nodc.GetNumInflectPts(); ++i) {
        DepTemp p = nodc.GetInfPointAt(i);
        DropPoint point;
        if (p.Depth >= 0) point.depth = static_cast<float>(p.Depth);
        if (p.Temp != kNoTemperature) point.temp = p.Temp;
        d->inflections.push_back(point);
    }

    // The deepest depth of the profile: of the cleaned samples, of the
    // two-metre values, or of the points with a depth and a temperature.
    if (d->dataType == 1) {
        const size_t points = static_cast<size_t>(bathy.GetNoOfPoints());
        if (d->fallRate && points > 0) {
            // Samples past the deepest point of the fall-rate equation have
            // no depth: the deepest sample is then the last one that has.
            const size_t placed = JJVV::SamplesWithDepth(d->fallRate->a, d->fallRate->b, points);
            if (placed > 0) d->deepest = JJVV::DepthOfLastSample(d->fallRate->a, d->fallRate->b, static_cast<int>(placed));
        }
    } else if (d->dataType == 2) {
        if (nodc.GetLastOMDepth() >= 2) d->deepest = nodc.GetLastOMDepth();
    } else if (d->dataType == 3) {
        for (const DropPoint& p : d->inflections)
            if (p.depth && p.temp) d->deepest = std::max(d->deepest.value_or(-1), static_cast<int>(*p.depth));
    }

    if (d->dataType == 1) {
        d->fields = nodc.GetRawSeaTempFields();
        d->cleanedSamples = std::min(static_cast<size_t>(bathy.GetNoOfPoints()), d->fields.size());
    } else if (d->dataType == 2) {
        // Each two-metre value is held at both metres it stands for.
        const Temps& metres = nodc.GetRawOneMeterFields();
        d->fields.reserve(metres.size() / 2);
        for (size_t k = 1; k < metres.size(); k += 2) d->fields.push_back(metres[k]);
    }
    d->oneMetre = bathy.TakeOneMeterFields();
    // The checks of the drop as a whole read its own fields.
    levels.instrument = d->probeCode;
    levels.year = d->year;
    levels.month = d->month;
    levels.day = d->day;
    levels.lat = d->latitude;
    levels.lon = d->longitude;
    d->qc = CheckDrop(levels);
    d->levels = std::move(levels.levels);
    // Only a full-resolution profile is cut at a tail depth.
    d->verdict = JudgeDrop(d->levels, d->qc, VerdictTail(*d));
    d->firstCut = FirstCutRange(d->levels, d->qc);
}

// What versions 2 and 3 add.
void DescribeVersion2(JJVV_2& nodc, Drop* d)
{
    d->soopLine = Text(nodc.GetSOOPLine());
    if (d->soopLine == "Missing") d->soopLine.reset();
    d->transect = Field(nodc.GetTransectNo());
    d->sequence = Field(nodc.GetSeqNo());
    d->shipSpeedHundredths = Field(nodc.GetShipSpeedRaw());
    d->shipDirection = Field(nodc.GetShipDir());
    float height = nodc.GetLaunchHeight();
    if (height >= 0.0f) d->launchHeight = height;
}

// What version 3 adds.
void DescribeVersion3(JJVV_3& nodc, Drop* d)
{
    std::string serial = nodc.GetRecorderSerialNo();
    if (serial != "Missing") d->recorderSerial = serial;
    int y, m, day;
    nodc.GetXBTManufFields(&y, &m, &day);
    d->probeMade = PartDate{Field(y), Field(m), Field(day)};
    struct tm rec = nodc.GetXBTRecorderManufDate();
    // A field that is not valid reads -1 (so a year field reads tm_year -1).
    if (rec.tm_year != -1) d->recorderMade.year = rec.tm_year + 1900;
    if (rec.tm_mon >= 0) d->recorderMade.month = rec.tm_mon + 1;
    if (rec.tm_mday >= 0) d->recorderMade.day = rec.tm_mday;
    d->launcherCode = Field(nodc.GetXBTLauncherCode());
    if (d->launcherCode) d->launcherName = Name(true, nodc.GetXBTLauncherType().Definition);
    d->agencyCode = Field(nodc.GetAgencyOwnerCode());
    if (d->agencyCode) d->agencyName = Name(true, nodc.GetAgencyOwner(*d->agencyCode).Definition);
}

}  // namespace

unsigned char Drop::LevelFlag(size_t i) const { return LevelFlag(qc.flag[i], ReportFlagOf(*this)); }

unsigned char ReportFlagOf(const Drop& drop)
{
    return drop.reportQuality ? ReportQualityFlag(*drop.reportQuality) : kFlagNotChecked;
}

Drop DescribeDrop(JJVV& bathy, JJVV& nodc, DropLevels&& levels, unsigned long crc)
{
    Drop d;
    DescribeCommon(bathy, nodc, std::move(levels), crc, &d);
    return d;
}

Drop DescribeDrop(JJVV_2& bathy, JJVV_2& nodc, DropLevels&& levels, unsigned long crc)
{
    Drop d;
    DescribeCommon(bathy, nodc, std::move(levels), crc, &d);
    DescribeVersion2(nodc, &d);
    return d;
}

Drop DescribeDrop(JJVV_3& bathy, JJVV_3& nodc, DropLevels&& levels, unsigned long crc)
{
    Drop d;
    DescribeCommon(bathy, nodc, std::move(levels), crc, &d);
    DescribeVersion2(nodc, &d);
    DescribeVersion3(nodc, &d);
    return d;
}

std::string Drop::Reviewers() const
{
    std::string s;
    for (size_t i = 0; i < decisions.size(); ++i) {
        const std::string& who = decisions[i].who;
        bool before = false;
        for (size_t j = 0; j < i && !before; ++j) before = decisions[j].who == who;
        if (before) continue;
        if (!s.empty()) s += ", ";
        s += who;
    }
    return s;
}

uint32_t Drop::DecisionCodes() const
{
    uint32_t codes = 0;
    for (const Decision& d : decisions) codes |= 1u << d.code;
    return codes;
}

void ApplyDecisions(const DecisionBook& book, Drop* drop)
{
    const std::vector<const Decision*>* named = book.Of(drop->uuid);
    if (!named) return;
    Review review = ReviewDrop(drop->levels, drop->qc, VerdictTail(*drop), *named);
    drop->automaticVerdict = drop->verdict;
    drop->verdict = review.verdict;
    drop->qc.flag = std::move(review.flag);
    drop->qc.highest = review.highest;
    drop->qc.flagged3 = review.flagged3;
    drop->qc.flagged4 = review.flagged4;
    drop->decisions.reserve(named->size());
    for (const Decision* d : *named) drop->decisions.push_back(*d);
}
