// The version-1 XBT report: bit codec, decoding of its element layout, the
// processing of its temperature profile, the BATHY message with its GTS CRC,
// the NODC text, the encoder and the decoding of BATHY text.
//
// The divisions of this file, in order:
//   Helpers              the profile's thresholds and the sample rate,
//                        splitting text, reading bit fields, truncation
//   Construction         the CRC model and the version-1 element list
//   Bit codec            CheckBit, SetBit, decoding one element or a run
//   Decoding             DecodeBinMess and the replicated section: samples,
//                        two-metre values or inflection points
//   Accessors and setters  speeds in knots, dry-bulb temperature, unique tag
//   Profile containers   the sea-temperature element, adding and reading
//                        samples, one-metre values and points
//   Fall-rate equation   the probe's coefficients, the depth of a sample and
//                        whether it has one, the sample position of a depth,
//                        look-ups by depth
//   Profile processing   clean-up, median filter, one-metre values, sharing
//                        with the uncleaned object, tail depth, inflection
//                        points
//   Products             format; the BATHY message with its GTS CRC; the
//                        NODC text (zero-padded numbers written by the
//                        AppendPadded of NumberText, as in every product)
//   Encoding             the binary report and its CRC
//   BATHY text decoding  BATHY text, and the compact binary report
#include "core/jjvv_1.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/PerThread.h"
#include "core/NumberText.h"

// ---------------------------------------------------------------------------
// Helpers

namespace {

// The ends of a plausible sea temperature.
constexpr float kHot = JJVV::kHottestSea;
constexpr float kCold = JJVV::kColdestSea;
// Samples between the two ends of a run stuck at an impossible temperature:
// 20 samples, 2 s of fall at ten samples a second.
constexpr int kStuckRun = 20;
// The recorder samples the thermistor ten times a second; sample j (from 0)
// is taken (j + 1) / 10 s after the probe enters the water.
constexpr double kSamplesPerSecond = 10.0;
// The instrument table gives the quadratic fall-rate coefficient B in
// 10^-3 m/s^2; the equation takes b = B * 0.001 in m/s^2.
constexpr double kBcoeffToMetresPerSecond2 = 0.001;

// Calls word(start, length) for each non-empty run between delimiter bytes.
template <class Word>
void ForEachWord(const std::string& text, const char* delims, Word word)
{
    bool isDelim[256] = {};
    for (const char* d = delims; *d; ++d) isDelim[static_cast<unsigned char>(*d)] = true;
    auto delim = [&](char c) { return isDelim[static_cast<unsigned char>(c)]; };
    size_t i = 0, n = text.size();
    while (i < n) {
        while (i < n && delim(text[i])) ++i;
        size_t start = i;
        while (i < n && !delim(text[i])) ++i;
        if (i > start) word(start, i - start);
    }
}

// Splits text into the non-empty runs between any of the delimiter bytes.
std::vector<std::string> Split(const std::string& text, const char* delims)
{
    std::vector<std::string> out;
    ForEachWord(text, delims, [&](size_t start, size_t len) { out.emplace_back(text, start, len); });
    return out;
}

// A field of w bits (1 <= w <= 32) with every bit set.
uint32_t AllOnes(int w)
{
    return w == 32 ? UINT32_MAX : (1u << w) - 1;
}

// Bits p+1 .. p+w of a message (1 <= w <= 32) as an unsigned number, most
// significant bit first; the caller has checked that they lie inside it.
uint32_t ReadBits(const unsigned char* m, int p, int w)
{
    uint64_t acc = 0;
    int last = (p + w - 1) / 8;
    for (int i = p / 8; i <= last; ++i) acc = (acc << 8) | m[i];
    return static_cast<uint32_t>(acc >> ((last + 1) * 8 - (p + w))) & AllOnes(w);
}

// Truncation toward zero; a value no int can hold (or NaN) gives the int
// minimum, without the undefined conversion.
int TruncInt(double x)
{
    if (!(x > -2147483649.0 && x < 2147483648.0)) return INT32_MIN;
    return static_cast<int>(x);
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction

JJVV::JJVV()
    : SetBitPos(0), BitPos(0), BinaryMess(nullptr), TailsRem(false), OneMeterComputed(false),
      InflectComp(false), Smoothed(false), TailDepth(-1), SmoothCurrent(false), SmoothByDepthA(0), SmoothByDepthB(0)
{
    // The standard CRC-32 (reflected, all-ones start and final XOR).
    order = 32;
    polynom = 0x04C11DB7u;
    direct = 1;
    crcinit = 0xFFFFFFFFu;
    crcxor = 0xFFFFFFFFu;
    refin = 1;
    refout = 1;

    SetMessType(1);
    FM94Elem* v1[] = {&ShipName, &Lloyds, &UniqueTag, &TULMVersion, &ProbeSerial, &ThisDataIs,
                      &DataQual, &InstType, &RecorderType, &TypeWindInst, &WindDir, &WindSpeed,
                      &DryBulbTemp, &CurrMeasMeth, &CurrentDir, &CurrentSpeed, &TotalWaterDepth,
                      &NoRepFields, &TimesReplicated};
    TULM_Elem.insert(TULM_Elem.end(), std::begin(v1), std::end(v1));
    ComputeMessSize();
}

JJVV::~JJVV()
{
    delete[] BinaryMess;
}

// ---------------------------------------------------------------------------
// Bit codec

bool JJVV::CheckBit(int bitno, const char* InVal) const
{
    int ByteOff = bitno / 8;
    int BitMask = 1 << (8 - bitno % 8);
    if (bitno % 8 == 0) {
        ByteOff = bitno / 8 - 1;
        BitMask = 1;
    }
    return (static_cast<unsigned char>(InVal[ByteOff]) & BitMask) != 0;
}

void JJVV::SetBit(int bitno, char value, char* InVal) const
{
    int ByteOff = bitno / 8;
    int BitMask = 1 << (8 - bitno % 8);
    if (bitno % 8 == 0) {
        ByteOff = bitno / 8 - 1;
        BitMask = 1;
    }
    unsigned char keep = static_cast<unsigned char>((value * BitMask) | ~BitMask);
    InVal[ByteOff] = static_cast<char>(static_cast<unsigned char>(InVal[ByteOff]) & keep);
}

bool JJVV::DecodeElements(RetMess* InMess, int* bitPos, FM94Elem* y)
{
    int w = y->GetMaxBits();
    int p = *bitPos;
    if (w < 0 || w > 8 * static_cast<int>(sizeof(FM94Value))) return false;
    if (static_cast<long long>(p) + w > 8LL * InMess->size) return false;

    if (w == 0) return true;
    if (w <= 32 && !y->IsText()) {
        uint32_t raw = ReadBits(reinterpret_cast<const unsigned char*>(InMess->Mess), p, w);
        // A field of all ones is BUFR's missing value: the element keeps its value.
        if (raw != AllOnes(w)) y->SetValue(static_cast<unsigned long>(raw));
        *bitPos = p + w;
        return true;
    }

    FM94Value z;
    memset(&z, 0xFF, sizeof z);
    for (int j = 1; j <= w; ++j) SetBit(j, CheckBit(p + j, InMess->Mess) ? 1 : 0, z.StrVal);

    if (y->IsText()) {
        y->SetValue(static_cast<const char*>(z.StrVal));
    } else {
        const unsigned char* b = reinterpret_cast<const unsigned char*>(z.StrVal);
        uint32_t word = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
        // A field of all ones is BUFR's missing value: the element keeps its value.
        if (word != FM94Elem::kMissingRaw) {
            uint32_t raw = w < 32 ? word >> (32 - w) : word;
            y->SetValue(static_cast<unsigned long>(raw));
        }
    }
    *bitPos = p + w;
    return true;
}

bool JJVV::DecodeElements(int start, int No_To_Decode, RetMess* InMess, int* bitPos)
{
    for (int i = start; i < start + No_To_Decode; ++i) {
        if (i < 0 || i >= static_cast<int>(TULM_Elem.size())) return false;
        if (!DecodeElements(InMess, bitPos, TULM_Elem[static_cast<size_t>(i)])) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Decoding

void JJVV::ResetProfile()
{
    TailsRem = false;
    OneMeterComputed = false;
    InflectComp = false;
    TailDepth = -1;
    Inflection.clear();
    MySeaTemp.clear();
    SmoothCurrent = false;
    OneMeter.clear();
    RawSeaTemp.clear();
    OneMeterFromSmoothPts = false;
    ForgetInflectionSearch();
}

bool JJVV::DecodeBinMess(RetMess* InMess)
{
    BitPos = 0;
    delete[] BinaryMess;
    BinaryMess = nullptr;
    ResetProfile();

    DecodeStop = kCutInFixedFields;
    if (!DecodeElements(0, No_TULMOBS_Elements, InMess, &BitPos)) return false;
    int rest = static_cast<int>(TULM_Elem.size()) - No_TULMOBS_Elements;
    if (!DecodeElements(No_TULMOBS_Elements, rest, InMess, &BitPos)) return false;
    DecodeStop = kCutInProfile;
    if (!DecodeReplicated(InMess, &BitPos)) return false;
    DecodeStop = kDecodedWhole;
    return true;
}

namespace {

// A working element of the replicated section, reduced to what decoding
// changes in it: its raw value. A field of all ones leaves the value as it
// is; any other field is stored when the element's range admits it and
// rejected otherwise, exactly as the element's unsigned store does.
class WorkingField {
public:
    explicit WorkingField(const FM94Elem& e)
        : raw(e.GetRaw()), bits_(e.GetMaxBits()), min_(static_cast<uint32_t>(e.GetMinimum())),
          max_(static_cast<uint32_t>(e.GetMaximum())), ones_(AllOnes(bits_))
    {
    }
    // Reads the field after the first *pos bits; false, reading nothing,
    // when the message ends first.
    bool Decode(const RetMess* m, int* pos)
    {
        if (static_cast<long long>(*pos) + bits_ > 8LL * m->size) return false;
        uint32_t field = ReadBits(reinterpret_cast<const unsigned char*>(m->Mess), *pos, bits_);
        if (field != ones_) raw = field < min_ || field > max_ ? FM94Elem::kMissingRaw : field;
        *pos += bits_;
        return true;
    }
    int Bits() const { return bits_; }
    // Takes a field read elsewhere, as Decode does.
    void Take(uint32_t field)
    {
        uint32_t stored = field < min_ || field > max_ ? FM94Elem::kMissingRaw : field;
        raw = field != ones_ ? stored : raw;
    }

    uint32_t raw;

private:
    int bits_;
    uint32_t min_, max_, ones_;
};

}  // namespace

namespace {

// Width of a transmitted sea temperature: 12 bits, hundredths of a degree.
constexpr int kTempFieldBits = 12;

}  // namespace

bool JJVV::DecodeReplicated(RetMess* InMess, int* pos)
{
    // Working elements reused for every group: a missing field repeats the
    // value of the group before it.
    WorkingField depth{FXY7062S()};
    WorkingField temp{FXY22042S()};
    uint32_t n = TimesReplicated.GetRaw();
    int type = ThisDataIs.GetRawInt();

    long long bitsLeft = 8LL * InMess->size - *pos;
    int groupBits = type == 3 ? depth.Bits() + temp.Bits() : temp.Bits();
    size_t fits = bitsLeft > 0 ? static_cast<size_t>(bitsLeft / groupBits) : 0;
    size_t expect = std::min<size_t>(n, fits);

    switch (type) {
    case 1: {
        // The groups that fit, then the first one that does not (if any).
        MySeaTemp.resize(expect);
        uint32_t* out = MySeaTemp.data();
        size_t i = 0;
        if (temp.Bits() == kTempFieldBits) {
            // Four 12-bit fields at a time from the eight bytes that hold
            // them (48 bits that begin at most 7 bits into the first byte),
            // as long as all eight bytes lie inside the message.
            const unsigned char* m = reinterpret_cast<const unsigned char*>(InMess->Mess);
            long long p = *pos;
            while (i + 4 <= expect && (p >> 3) + 8 <= InMess->size) {
                const unsigned char* at = m + (p >> 3);
                uint64_t window = 0;
                for (int k = 0; k < 8; ++k) window = (window << 8) | at[k];
                int skip = static_cast<int>(p & 7);
                for (int q = 0; q < 4; ++q) {
                    int shift = 64 - skip - kTempFieldBits * (q + 1);
                    temp.Take(static_cast<uint32_t>(window >> shift) & ((1u << kTempFieldBits) - 1));
                    out[i + static_cast<size_t>(q)] = temp.raw;
                }
                i += 4;
                p += 4 * kTempFieldBits;
            }
            *pos = static_cast<int>(p);
        }
        for (; i < expect; ++i) {
            temp.Decode(InMess, pos);
            out[i] = temp.raw;
        }
        RawSeaTemp.AssignDecoded(MySeaTemp.data(), MySeaTemp.size());
        if (expect < n) return false;
        break;
    }
    case 2:
        OneMeter.reserve(2 * expect);
        for (uint64_t i = 0; i < n; ++i) {
            if (!temp.Decode(InMess, pos)) return false;
            OneMeterComputed = true;
            OneMeter.push_back(temp.raw);
            OneMeter.push_back(temp.raw);
        }
        break;
    case 3:
        Inflection.reserve(expect);
        for (uint64_t i = 0; i < n; ++i) {
            if (!depth.Decode(InMess, pos) || !temp.Decode(InMess, pos)) return false;
            Inflection.push_back(DepTemp{static_cast<int>(depth.raw), TempOfRaw(temp.raw)});
        }
        break;
    default:
        break;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Accessors and setters

std::string JJVV::GetShipName() const
{
    FM94Value v = ShipName.GetValue();
    size_t n = strnlen(v.StrVal, static_cast<size_t>(ShipName.GetMaxBits() / 8));
    if (n == 0 || static_cast<unsigned char>(v.StrVal[0]) == 0xFF) return std::string();
    return std::string(v.StrVal, n);
}

float JJVV::RawToKnots(const FM94Elem& e)
{
    if (e.GetRaw() == FM94Elem::kMissingRaw) return -1.0f;
    int s = e.GetScale();
    double k = 1852.0 / (3600.0 * (1.0 / Pow10(s)));
    float x = static_cast<float>(e.GetRaw() / k);
    return static_cast<float>(std::trunc(x * Pow10(s) + 0.5) / Pow10(s));
}

void JJVV::KnotsToRaw(FM94Elem& e, float v)
{
    int s = e.GetScale();
    float x = static_cast<float>(v * 1852.0 / (3600.0 * (1.0 / Pow10(s))));
    StoreTruncated(e, std::trunc(x + 0.5));
}

float JJVV::GetWindSpeed() const
{
    return RawToKnots(WindSpeed);
}

float JJVV::GetCurrentSpeed() const
{
    return RawToKnots(CurrentSpeed);
}

void JJVV::SetWindSpeed(float WS)
{
    KnotsToRaw(WindSpeed, WS);
}

void JJVV::SetCurrentSpeed(float CS)
{
    KnotsToRaw(CurrentSpeed, CS);
}

namespace {

// The dry-bulb field is in kelvin. Reading it, the report's own offset of
// 273.1 turns it into degrees Celsius; setting it, the physical 0 C of
// 273.15 K turns degrees into kelvin. The two differ on purpose: with the
// truncation of the store, a tenth of a degree that is set reads back the
// same (20.0 C is raw 2931, and raw 2931 reads 20.0 C).
constexpr double kDryBulbFieldOffset = 273.1;  // kelvin, the report field's
constexpr double kZeroCelsius = 273.15;        // kelvin, the physical one

}  // namespace

float JJVV::GetDryBulbTemp() const
{
    if (DryBulbTemp.GetRaw() == FM94Elem::kMissingRaw) return kNoTemperature;
    double kelvin = (static_cast<double>(DryBulbTemp.GetRaw()) + DryBulbTemp.GetOffset()) *
                    (1.0 / Pow10(DryBulbTemp.GetScale()));
    return static_cast<float>(kelvin - kDryBulbFieldOffset);
}

void JJVV::SetDryBulbTemp(float DBT)
{
    double sign = std::signbit(DBT) ? -1.0 : 1.0;
    float y = static_cast<float>(std::trunc((std::fabs(DBT) + 0.05) * 10) / 10);
    double kelvin = sign * y + kZeroCelsius;
    StoreTruncated(DryBulbTemp, std::trunc(kelvin * Pow10(DryBulbTemp.GetScale())) - DryBulbTemp.GetOffset());
}

void JJVV::SetUniqueTag(time_t X, time_t Y)
{
    // Seconds since 31 December 2029, 00:00 UTC, modulo 2^32.
    uint64_t v = static_cast<uint64_t>(X) + static_cast<uint64_t>(Y) - 1893369600ull;
    UniqueTag.SetValue(static_cast<unsigned long>(static_cast<uint32_t>(v)));
}

// ---------------------------------------------------------------------------
// Profile containers

namespace {

// The parameters of the element that every profile temperature is.
struct TempParameters {
    double offset, divisor, minimum, maximum;
};

TempParameters TempOfElement()
{
    FXY22042S e;
    return TempParameters{static_cast<double>(e.GetOffset()), Pow10(e.GetScale()),
                          static_cast<double>(e.GetMinimum()), static_cast<double>(e.GetMaximum())};
}

const TempParameters kTemp = TempOfElement();

}  // namespace

double RawTemperatures::operator[](size_t i) const
{
    if (i < decoded_.size()) return JJVV::TempOfRaw(decoded_[i]);
    return added_[i - decoded_.size()];
}

float JJVV::TempOfRaw(uint32_t raw)
{
    return static_cast<float>((static_cast<double>(raw) + kTemp.offset) / kTemp.divisor);
}

uint32_t JJVV::RawOfHundredths(double hundredths)
{
    // The signed store of the element: raw = value - reference, in range.
    double raw = hundredths - kTemp.offset;
    if (!(raw >= kTemp.minimum && raw <= kTemp.maximum)) return FM94Elem::kMissingRaw;
    return static_cast<uint32_t>(raw);
}

uint32_t JJVV::RawHalfAway(float temp)
{
    double x = static_cast<double>(temp) * kTemp.divisor;
    return RawOfHundredths(x >= 0 ? std::trunc(x + 0.5) : std::trunc(x - 0.5));
}

void JJVV::AddNewTemp(float k)
{
    MySeaTemp.push_back(RawOfHundredths(std::trunc(static_cast<double>(k) * kTemp.divisor + 0.5)));
    SmoothCurrent = false;
    ForgetInflectionSearch();
    RawSeaTemp.Add(k);
}

void JJVV::OneMeterAdd(float temp)
{
    OneMeter.push_back(RawHalfAway(temp));
    OneMeterComputed = true;
    OneMeterFromSmoothPts = false;
    ForgetInflectionSearch();
}

void JJVV::OneMeterClear()
{
    OneMeter.clear();
    OneMeterComputed = false;
    OneMeterFromSmoothPts = false;
    ForgetInflectionSearch();
}

void JJVV::RemoveNumOfRTPoints()
{
    MySeaTemp.clear();
    SmoothCurrent = false;
    RawSeaTemp.clear();
    ForgetInflectionSearch();
}

float JJVV::GetTempAtPos(int k) const
{
    if (k < 0 || k >= GetNoOfPoints()) return kNoTemperature;
    return TempOfRaw(MySeaTemp[static_cast<size_t>(k)]);
}

float JJVV::GetRawTempAt(int k) const
{
    if (k < 0 || k >= static_cast<int>(RawSeaTemp.size())) return -99.0f;
    return static_cast<float>(RawSeaTemp[static_cast<size_t>(k)]);
}

float JJVV::GetOneMeterValueAt(int om) const
{
    if (OneMeter.empty() || om <= 0 || om > GetLastOMDepth()) return kNoTemperature;
    return TempOfRaw(OneMeter[static_cast<size_t>(om - 1)]);
}

DepTemp JJVV::GetInfPointAt(int pos) const
{
    if (pos < 0 || pos >= GetNumInflectPts()) return DepTemp{0, 0.0f};
    return Inflection[static_cast<size_t>(pos)];
}

FDepTemp JJVV::GetSmoothPointAt(int x) const
{
    if (x < 0 || x >= GetNumOfSmoothPoints()) return FDepTemp{kNoDepth, kNoTemperature};
    return FDepTemp{GetDepthAtPos(x), SmoothPts[static_cast<size_t>(x)]};
}

// ---------------------------------------------------------------------------
// Fall-rate equation

bool JJVV::FallRate(double* A, double* b) const
{
    SingleCoeff c = InstType.GetCoeff();
    if (c.InstrNo == -1 || c.Acoeff == -1.0 || c.Bcoeff == -1.0) return false;
    *A = c.Acoeff;
    *b = c.Bcoeff * kBcoeffToMetresPerSecond2;
    return true;
}

float JJVV::GetDepthAtPos(int pos) const
{
    double A, b;
    if (!FallRate(&A, &b)) return kNoDepth;
    return DepthOfSample(A, b, pos);
}

namespace {

// Seconds from the probe's entry into the water to sample `pos` (from 0),
// in single precision.
float SampleTime(int pos)
{
    return static_cast<float>((static_cast<double>(pos) + 1) / kSamplesPerSecond);
}

// The fall-rate equation: metres after t seconds, A in m/s, b in m/s^2.
double FallDepth(double A, double b, float t)
{
    return A * t + b * t * t;
}

}  // namespace

int JJVV::DepthOfLastSample(double A, double b, int n)
{
    return TruncInt(FallDepth(A, b, SampleTime(n - 1)) + 0.5);
}

float JJVV::DepthOfSample(double A, double b, int pos)
{
    return static_cast<float>(FallDepth(A, b, SampleTime(pos)));
}

bool JJVV::SampleHasDepth(double A, double b, int pos)
{
    return !(b < 0.0) || static_cast<double>(SampleTime(pos)) <= -A / (2.0 * b);
}

size_t JJVV::SamplesWithDepth(double A, double b, size_t count)
{
    // The samples' times never decrease: those with a depth come first.
    size_t with = 0, without = count;  // the first without one lies in with .. without
    while (with < without) {
        const size_t mid = with + (without - with) / 2;
        if (SampleHasDepth(A, b, static_cast<int>(mid))) with = mid + 1;
        else without = mid;
    }
    return with;
}

// The depths are kept per thread for the few probes a run meets: the drops
// of a cruise, all of one probe, take them from the first. For example,
// 3,000 samples of one probe are 3,000 fall-rate equations worked out once
// per run instead of once per drop. Worked out for every drop, the
// conversion took about 50,000 more instructions per report (callgrind, 300
// generated reports of about 3,000 samples: about 4 %).
JJVV::SharedDepths JJVV::DepthsOfSamples(double A, double b, size_t count)
{
    struct Depths {
        double A, b;
        std::shared_ptr<std::vector<float>> depth;
    };
    constexpr size_t kProbesKept = 8;
    std::vector<Depths>& known = PerThread<std::vector<Depths>>([] {});
    Depths* these = nullptr;
    for (Depths& k : known)
        if (k.A == A && k.b == b) these = &k;
    if (!these) {
        Depths made{A, b, std::make_shared<std::vector<float>>()};
        if (known.size() == kProbesKept) known.erase(known.begin());
        known.push_back(std::move(made));
        these = &known.back();
    }
    std::shared_ptr<std::vector<float>>& depth = these->depth;
    if (depth->size() < count) {
        // Depths a caller still holds are not changed: more go to a copy.
        if (depth.use_count() > 1) depth = std::make_shared<std::vector<float>>(*depth);
        for (size_t k = depth->size(); k < count; ++k) depth->push_back(DepthOfSample(A, b, static_cast<int>(k)));
    }
    return depth;
}

int JJVV::ComputeLastDepth() const
{
    double A, b;
    if (!FallRate(&A, &b)) return -1;
    return DepthOfLastSample(A, b, GetNoOfPoints());
}

int JJVV::ComputeLastSmoothDepth() const
{
    double A, b;
    if (!FallRate(&A, &b)) return -1;
    return DepthOfLastSample(A, b, GetNumOfSmoothPoints());
}

bool JJVV::DepthPosition(double A, double b, int Depth, int* ip, double* f)
{
    double disc = A * A + 4 * b * Depth;
    if (b == 0.0 || disc < 0.0) return false;  // no elapsed time reaches this depth
    double t = (std::sqrt(disc) - A) / (2 * b);
    double p = kSamplesPerSecond * t;  // samples
    // The sample before the position must exist: p below 1 has none.
    if (!std::isfinite(p) || p < 1.0 || p >= 2147483647.0) return false;
    *ip = static_cast<int>(p);
    *f = p - *ip;
    return true;
}

float JJVV::GetSmoothTempAtDepth(int Depth) const
{
    double A, b;
    if (!FallRate(&A, &b)) return kNoTemperature;
    return SmoothTempAt(A, b, Depth);
}

float JJVV::RememberSmoothTemp(double A, double b, int Depth)
{
    if (A != SmoothByDepthA || b != SmoothByDepthB) {
        SmoothByDepth.clear();
        OneMeterFromSmoothPts = false;
        SmoothByDepthA = A;
        SmoothByDepthB = b;
    }
    if (Depth < 0) return SmoothTempAt(A, b, Depth);
    while (static_cast<int>(SmoothByDepth.size()) <= Depth)
        SmoothByDepth.push_back(SmoothTempAt(A, b, static_cast<int>(SmoothByDepth.size())));
    return SmoothByDepth[static_cast<size_t>(Depth)];
}

float JJVV::SmoothTempAt(double A, double b, int Depth) const
{
    int ip;
    double f;
    if (Depth <= 0 || !DepthPosition(A, b, Depth, &ip, &f)) return kNoTemperature;
    if (ip > GetNumOfSmoothPoints() - 1) return kNoTemperature;
    double v0 = SmoothPts[static_cast<size_t>(ip - 1)];
    double v1 = SmoothPts[static_cast<size_t>(ip)];
    return static_cast<float>(v0 + f * (v1 - v0));
}

float JJVV::GetTempAtDepth(int Depth) const
{
    int ip;
    double f;
    double A, b;
    if (!FallRate(&A, &b) || Depth <= 0 || !DepthPosition(A, b, Depth, &ip, &f)) return kNoTemperature;
    if (ip > GetNoOfPoints() - 1) return kNoTemperature;
    // Hundredths of a degree (raw value plus the element's reference), the
    // interpolated value rounded to them, then degrees.
    double c0 = static_cast<double>(MySeaTemp[static_cast<size_t>(ip - 1)]) + kTemp.offset;
    double c1 = static_cast<double>(MySeaTemp[static_cast<size_t>(ip)]) + kTemp.offset;
    return static_cast<float>(std::trunc(c0 + f * (c1 - c0) + 0.5) / kTemp.divisor);
}

// ---------------------------------------------------------------------------
// Profile processing

namespace {

// The median of the n values at v: the value that index n / 2 would hold if
// they were sorted. The values are reordered.
float MedianInPlace(float* v, size_t n)
{
    std::nth_element(v, v + n / 2, v + n);
    return v[n / 2];
}

// The filter sorts 12-bit keys instead of temperatures: a valid raw value
// is its own key and the missing raw value, whose temperature is above every
// other, is the key just above them. Keys sort as the temperatures do.
constexpr int kKeyCount = 4096;
constexpr int16_t kMissingKey = kKeyCount - 1;

// Temperatures of the keys; empty when the element's range leaves no key for
// the missing value (never for the sea-temperature element).
const std::vector<float>& TempOfKey()
{
    static const std::vector<float> table = [] {
        std::vector<float> t;
        if (kTemp.minimum < 0 || kTemp.maximum >= kMissingKey) return t;
        t.resize(kKeyCount);
        for (int k = 0; k < kKeyCount; ++k)
            t[static_cast<size_t>(k)] = JJVV::TempOfRaw(k == kMissingKey ? FM94Elem::kMissingRaw : static_cast<uint32_t>(k));
        return t;
    }();
    return table;
}

// The lowest raw value whose temperature is at least `t`. The temperature
// grows with the raw value, so every raw value from this one on reads at
// least `t`.
uint32_t FirstRawAtLeast(float t)
{
    uint32_t lo = 0, hi = FM94Elem::kMissingRaw;  // the highest raw value there is
    if (!(JJVV::TempOfRaw(hi) >= t)) return hi;  // none, not even the missing value
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        if (JJVV::TempOfRaw(mid) >= t) hi = mid;
        else lo = mid + 1;
    }
    return lo;
}

}  // namespace

void JJVV::CleanUpRawData()
{
    int n = GetNoOfPoints();
    if (n == 0) return;
    ThisDataIs.SetValue(1);
    SmoothCurrent = false;
    ForgetInflectionSearch();

    // Forward scan for a run stuck at an impossible temperature. The bound
    // is an unsigned count: for fewer than 21 samples it wraps, and the scan
    // ends at the latest at i = n, where everything past the end reads -9999.
    // Samples are compared by raw value: hot from rawHot on, cold below rawCold.
    static const uint32_t rawHot = FirstRawAtLeast(kHot);
    static const uint32_t rawCold = FirstRawAtLeast(kCold);
    // Past the last sample the temperature reads -9999: cold.
    auto hot = [&](int k) { return k < GetNoOfPoints() && MySeaTemp[static_cast<size_t>(k)] >= rawHot; };
    auto cold = [&](int k) { return k >= GetNoOfPoints() || MySeaTemp[static_cast<size_t>(k)] < rawCold; };
    uint32_t bound = static_cast<uint32_t>(n - (kStuckRun + 1));
    for (uint32_t i = 0; i < bound; ++i) {
        int k = static_cast<int>(i);
        if ((hot(k) && hot(k + kStuckRun)) || (cold(k) && cold(k + kStuckRun))) {
            if (k < n) MySeaTemp.erase(MySeaTemp.begin() + k, MySeaTemp.end());
            break;
        }
    }

    // Backward trim of impossible samples at the bottom; sample 0 stays.
    for (int k = GetNoOfPoints() - 1; k >= 1; --k) {
        if (!(hot(k) || cold(k))) break;
        MySeaTemp.erase(MySeaTemp.begin() + k);
    }
}

namespace {

// The smoothing window: 11 samples, 5 on either side of the centre; it
// shrinks symmetrically near both ends of the profile.
constexpr int kMedianHalfWidth = 5;
constexpr int kMedianPoints = 2 * kMedianHalfWidth + 1;

// Keys of raw[0 .. n-1] into `key`; false when a raw value has none (only a
// profile filled by hand can hold one).
bool KeysOf(const uint32_t* raw, size_t n, int16_t* key, size_t keyed)
{
    uint32_t outside = 0;
    for (size_t i = 0; i < n; ++i) {
        uint32_t r = raw[i];
        bool missing = r == FM94Elem::kMissingRaw;
        outside |= static_cast<uint32_t>(!missing && r >= keyed);
        key[i] = static_cast<int16_t>(missing ? kMissingKey : static_cast<int16_t>(r & 0x7FFF));
    }
    return outside == 0;
}

// The middle of 2h + 1 keys (h < 5), by insertion sort.
int16_t SmallMedian(const int16_t* k, int h)
{
    int16_t w[kMedianPoints];
    int len = 2 * h + 1;
    for (int i = 0; i < len; ++i) {
        int16_t v = k[i];
        int j = i;
        for (; j > 0 && w[j - 1] > v; --j) w[j] = w[j - 1];
        w[j] = v;
    }
    return w[h];
}

// The keys of a full window (11 samples), kept in ascending order while the
// window slides one sample at a time. Slots 1 to 11 hold the keys; slot 0
// holds the lowest possible key and slot 12 the highest, so that every key
// has a neighbour on either side. Removing one key and inserting another
// are then the same minimum and maximum steps for every slot, whatever the
// values, without searching for the place.
class SlidingWindow {
public:
    void Fill(const int16_t* k)
    {
        for (int i = 0; i < kLanes + 2; ++i) w_[i] = INT16_MAX;
        w_[0] = INT16_MIN;
        for (int i = 0; i < kMedianPoints; ++i) {
            int16_t v = k[i];
            int j = i + 1;
            for (; j > 1 && w_[j - 1] > v; --j) w_[j] = w_[j - 1];
            w_[j] = v;
        }
    }
    // Drops one key equal to `out` (it is in the window) and inserts `in`.
    void Slide(int16_t out, int16_t in)
    {
        int16_t r[kLanes + 1];
        r[0] = INT16_MIN;
        for (int l = 0; l < kLanes; ++l) r[l + 1] = w_[l + 1] < out ? w_[l + 1] : w_[l + 2];
        for (int l = 0; l < kLanes; ++l) w_[l + 1] = std::max(r[l], std::min(r[l + 1], in));
    }
    int16_t Median() const { return w_[1 + kMedianHalfWidth]; }

private:
    // The keys of the window, with one more slot on either side.
    static constexpr int kLanes = kMedianPoints;
    int16_t w_[kLanes + 2];
};

}  // namespace

void JJVV::FilterRange(int first, int end)
{
    int n = GetNoOfPoints();
    if (first >= end) return;
    // Smoothed value j is the median of the window centred on sample j + 1,
    // so the values first to end - 1 read samples first - 4 to end + 5 at most.
    int lo = std::max(0, first + 1 - kMedianHalfWidth);
    int hi = std::min(n, end + kMedianHalfWidth + 1);
    std::vector<int16_t> keys(static_cast<size_t>(hi - lo));
    const std::vector<float>& tempOfKey = TempOfKey();
    if (tempOfKey.empty() ||
        !KeysOf(MySeaTemp.data() + lo, static_cast<size_t>(hi - lo), keys.data(), static_cast<size_t>(kMissingKey))) {
        // No keys: the median of the temperatures themselves, window by window.
        for (int j = first; j < end; ++j) {
            int i = j + 1;
            int h = std::min(kMedianHalfWidth, std::min(i, n - 1 - i));
            float window[kMedianPoints];
            for (int k = 0; k < 2 * h + 1; ++k) window[k] = GetTempAtPos(i - h + k);
            SmoothPts[static_cast<size_t>(j)] = MedianInPlace(window, static_cast<size_t>(2 * h + 1));
        }
        return;
    }
    const int16_t* key = keys.data() - lo;  // key[i] is the key of sample i
    SlidingWindow window;
    bool sliding = false;  // the window holds samples i - 6 .. i + 4
    for (int j = first; j < end; ++j) {
        int i = j + 1;
        int h = std::min(kMedianHalfWidth, std::min(i, n - 1 - i));
        int16_t median;
        if (h < kMedianHalfWidth) {
            median = SmallMedian(key + (i - h), h);
            sliding = false;
        } else {
            if (sliding) window.Slide(key[i - kMedianHalfWidth - 1], key[i + kMedianHalfWidth]);
            else window.Fill(key + (i - kMedianHalfWidth));
            sliding = true;
            median = window.Median();
        }
        SmoothPts[static_cast<size_t>(j)] = tempOfKey[static_cast<size_t>(median)];
    }
}

namespace {

// Size of a smoothed profile once its hot end is stripped; the first two
// smoothed values always stay.
size_t WithoutHotEnd(const FloatVect& smooth)
{
    size_t m = smooth.size();
    while (m > 2 && smooth[m - 1] >= kHot) --m;
    return m;
}

}  // namespace

void JJVV::ApplyMedianFilter()
{
    if (SmoothCurrent) {
        Smoothed = true;
        return;
    }
    SmoothByDepth.clear();
    OneMeterFromSmoothPts = false;
    ForgetInflectionSearch();
    int n = GetNoOfPoints();
    int count = std::max(0, n - 2);  // one value for each sample but the first and the last
    SmoothPts.resize(static_cast<size_t>(count));
    FilterRange(0, count);
    SmoothPts.resize(WithoutHotEnd(SmoothPts));
    Smoothed = true;
    SmoothCurrent = true;
}

float JJVV::GetMedian(const FloatVect* pts)
{
    if (pts == nullptr || pts->empty()) return kNoTemperature;
    FloatVect copy(*pts);
    return MedianInPlace(copy.data(), copy.size());
}

namespace {

// The sample position of a depth as DepthPosition gives it; ip -1 where
// there is none.
struct SamplePosition {
    int ip;
    double f;
};

// Sample positions of the depths 0, 1, 2, ... metres for one probe's
// coefficients. One array, so that memory running out while it grows
// leaves every depth it holds with its whole position.
struct DepthPositions {
    double A = 0, b = 0;
    bool used = false;
    std::vector<SamplePosition> byDepth;
};

// Deepest depth whose position is kept: well below any probe's rated depth.
constexpr int kMostKeptDepth = 1 << 16;

// The positions of the depths below `last` for A and b, kept per thread for
// the few probes a run meets (a slot for each, reused in turn). For example,
// a drop to 1,800 m needs 1,800 positions, each with a square root; the
// next drop of the same probe finds them made. Made for every drop, they
// took about 123,000 more instructions per report (callgrind, 300 generated
// reports: about 10 % of the conversion).
const DepthPositions& PositionsFor(double A, double b, int last, bool (*position)(double, double, int, int*, double*))
{
    constexpr size_t kProbesKept = 8;
    std::array<DepthPositions, kProbesKept>& kept = PerThread<std::array<DepthPositions, kProbesKept>>([] {});
    thread_local size_t nextSlot = 0;
    DepthPositions* p = nullptr;
    for (DepthPositions& k : kept)
        if (k.used && k.A == A && k.b == b) p = &k;
    if (p == nullptr) {
        p = &kept[nextSlot];
        nextSlot = (nextSlot + 1) % kProbesKept;
        p->A = A;
        p->b = b;
        p->used = true;
        p->byDepth.clear();
    }
    size_t want = static_cast<size_t>(std::min(last, kMostKeptDepth));
    for (size_t d = p->byDepth.size(); d < want; ++d) {
        int ip = -1;
        double f = 0;
        if (d == 0 || !position(A, b, static_cast<int>(d), &ip, &f)) ip = -1;
        p->byDepth.push_back(SamplePosition{ip, f});
    }
    return *p;
}

}  // namespace

template <class Shared>
void JJVV::OneMeterFromSmooth(double A, double b, int last, const JJVV* from, Shared shared)
{
    const DepthPositions& pos = PositionsFor(A, b, last, &JJVV::DepthPosition);
    int kept = static_cast<int>(pos.byDepth.size());
    SmoothByDepthA = A;
    SmoothByDepthB = b;
    SmoothByDepth.resize(static_cast<size_t>(last));
    OneMeter.resize(static_cast<size_t>(last));
    const float* smooth = SmoothPts.data();
    int lastSmooth = GetNumOfSmoothPoints() - 1;
    size_t metres = 0;     // one-metre values so far
    bool ended = false;    // a depth without value was met
    SmoothByDepth[0] = kNoTemperature;
    for (int d = 1; d < last; ++d) {
        size_t at = static_cast<size_t>(d);
        float t;
        int ip;
        double f;
        if (d < kept) {
            ip = pos.byDepth[at].ip;
            f = pos.byDepth[at].f;
        } else if (!DepthPosition(A, b, d, &ip, &f)) {
            ip = -1;
        }
        bool same = false;
        if (ip < 0 || ip > lastSmooth) {
            t = kNoTemperature;
        } else if ((same = shared(ip, d))) {
            t = from->SmoothByDepth[at];
        } else {
            double v0 = smooth[ip - 1];
            double v1 = smooth[ip];
            t = static_cast<float>(v0 + f * (v1 - v0));
        }
        SmoothByDepth[at] = t;
        if (ended || t == kNoTemperature) {
            ended = true;
            continue;
        }
        OneMeter[metres] = same && metres < from->OneMeter.size() ? from->OneMeter[metres] : RawHalfAway(t);
        ++metres;
    }
    OneMeter.resize(metres);
}

bool JJVV::CompOneMeterValues()
{
    OneMeter.clear();
    ForgetInflectionSearch();
    ApplyMedianFilter();
    OneMeterFromSmoothPts = false;
    if (GetNoOfPoints() <= 1) return false;

    double A, b;
    int last = ComputeLastSmoothDepth();
    if (FallRate(&A, &b)) {
        if (last > 1) OneMeterFromSmooth(A, b, last, nullptr, [](int, int) { return false; });
        OneMeterFromSmoothPts = last > 1;
    }
    OneMeterComputed = true;
    return true;
}

void JJVV::ComputeTailAndInflectionsLike(const JJVV& uncleaned)
{
    const JJVV& u = uncleaned;
    int m = GetNoOfPoints();
    double A = 0, b = 0;
    bool share = !OneMeterComputed && !SmoothCurrent && m >= 2 && u.OneMeterFromSmoothPts && u.SmoothCurrent &&
                 m <= u.GetNoOfPoints() && FallRate(&A, &b) && A == u.SmoothByDepthA && b == u.SmoothByDepthB &&
                 std::equal(MySeaTemp.begin(), MySeaTemp.end(), u.MySeaTemp.begin());
    if (share) {
        // CompOneMeterValues, with the values of `u` where they are the same.
        // A smoothed value is the same where its window is: the clean-up
        // only shortened the profile, so only the windows that reach the new
        // end are narrower.
        OneMeter.clear();
        ForgetInflectionSearch();
        SmoothByDepth.clear();
        int count = m - 2;
        auto narrower = [m](int j) { return m - 2 - j < std::min(kMedianHalfWidth, j + 1); };
        int same = std::max(0, std::min(count, m - 2 * kMedianPoints));
        while (same > 0 && narrower(same - 1)) --same;
        while (same < count && !narrower(same)) ++same;
        if (m == u.GetNoOfPoints()) same = count;  // nothing was cut
        same = std::min(same, u.GetNumOfSmoothPoints());
        SmoothPts.assign(u.SmoothPts.begin(), u.SmoothPts.begin() + same);
        SmoothPts.resize(static_cast<size_t>(count));
        FilterRange(same, count);
        SmoothPts.resize(WithoutHotEnd(SmoothPts));
        Smoothed = true;
        SmoothCurrent = true;

        // A one-metre value is the same where both smoothed values it is
        // drawn from are.
        int last = ComputeLastSmoothDepth();
        int theirs = static_cast<int>(u.SmoothByDepth.size());
        if (last > 1)
            OneMeterFromSmooth(A, b, last, &u, [same, theirs](int ip, int d) { return ip < same && d < theirs; });
        OneMeterFromSmoothPts = last > 1;
        OneMeterComputed = true;
    }
    ComputeTailDepth();
    if (GetDataType() == 1 && !InflectComp && !(share && TakeInflectionSearch(u, TailDepth))) ComputeInflectionPoints();
}

bool JJVV::TakeInflectionSearch(const JJVV& other, int td)
{
    double A, b;
    if (!other.InflectSearched || !OneMeterComputed || ComputeLastDepth() <= 4 || !FallRate(&A, &b)) return false;
    if (A != other.InflectSearchA || b != other.InflectSearchB || td != other.InflectSearchTail) return false;
    // The search reads the smoothed profile at 2 .. td metres (3 at least).
    size_t top = static_cast<size_t>(std::max(td, 3));
    if (top >= SmoothByDepth.size() || top >= other.SmoothByDepth.size()) return false;
    if (SmoothByDepthA != A || SmoothByDepthB != b || other.SmoothByDepthA != A || other.SmoothByDepthB != b) return false;
    if (memcmp(&SmoothByDepth[2], &other.SmoothByDepth[2], (top - 1) * sizeof(float)) != 0) return false;
    Inflection = other.Inflection;
    InflectComp = other.InflectAccepted;
    InflectSearched = true;
    InflectAccepted = other.InflectAccepted;
    InflectSearchTail = td;
    InflectSearchA = A;
    InflectSearchB = b;
    TailDepth = td;
    return true;
}

int JJVV::ComputeTailDepth()
{
    TailDepth = -1;
    if (!OneMeterComputed) CompOneMeterValues();

    int m = GetLastOMDepth();
    TailDepth = m;
    if (m <= 0) return m;

    // From the bottom up: the first metre step that changes smoothly ends the
    // tail. Degrees Celsius per metre, both bounds excluded: a profile may
    // cool faster with depth than it may warm.
    constexpr double kSmoothStepLow = -0.2;
    constexpr double kSmoothStepHigh = 0.1;
    for (int k = m; k >= 1; --k) {
        float above = GetOneMeterValueAt(k - 1);
        if (above == kHot) continue;
        double deltaT = static_cast<double>(GetOneMeterValueAt(k)) - static_cast<double>(above);
        if (kSmoothStepLow < deltaT && deltaT < kSmoothStepHigh) {
            TailDepth = k;
            TailsRem = true;
            return k;
        }
    }
    return m;
}

bool JJVV::ComputeInflectionPoints()
{
    InflectComp = false;
    if (ComputeLastDepth() <= 4) return false;
    double A = 0, b = 0;
    FallRate(&A, &b);  // usable: the last depth above needed them

    // The same search again would give what the last one gave, tail depth
    // included (one-metre values unchanged, so the tail is found again).
    if (InflectSearched && InflectSearchA == A && InflectSearchB == b) {
        TailDepth = InflectSearchTail;
        InflectComp = InflectAccepted;
        return InflectAccepted;
    }

    if (!Smoothed) ApplyMedianFilter();
    int td = ComputeTailDepth();
    // The smoothed profile at 0 .. max(td, 3) metres, all remembered.
    SmoothTempRemembered(A, b, std::max(td, 3));
    const float* smooth = SmoothByDepth.data();
    auto ST = [smooth](int d) { return smooth[d]; };

    // Straight lines through the smoothed profile, broken wherever the
    // profile leaves the cone of slopes that keeps every metre within q
    // degrees. A selection of kMostPoints or more is too long: the tolerance
    // grows by a tenth and the selection starts again, at most kPasses times.
    constexpr float kFirstTolerance = 0.15f;  // degrees Celsius, single precision
    constexpr double kToleranceGrowth = 1.1;
    constexpr int kPasses = 28;
    constexpr size_t kMostPoints = 30;
    float q = kFirstTolerance;
    bool accepted = false;
    for (int pass = 0; pass < kPasses && !accepted; ++pass) {
        if (pass > 0) q = static_cast<float>(q * kToleranceGrowth);
        // A selection that is already too long is lost, unless it is the
        // last one, whose points stay when every selection fails.
        size_t giveUpAt = pass + 1 < kPasses ? kMostPoints : SIZE_MAX;

        Inflection.clear();
        float t1 = ST(2);
        Inflection.push_back(DepTemp{2, t1});
        float d1 = 2;
        float t3 = ST(3);

        if (td > 4) {
            float lsr = static_cast<float>(q + (static_cast<double>(t3) - t1));
            float lsl = static_cast<float>((static_cast<double>(t3) - t1) - q);
            bool newLimits = false;
            for (int d = 4; d < td; ++d) {
                float t2 = ST(d);
                double deltat = static_cast<double>(t2) - t1;
                double deltad = static_cast<double>(d) - d1;
                if (newLimits) {
                    lsr = static_cast<float>((q + deltat) / deltad);
                    lsl = static_cast<float>((deltat - q) / deltad);
                }
                double slope = deltat / deltad;
                if (slope > lsr || slope < lsl) {
                    Inflection.push_back(DepTemp{d, t2});
                    t1 = t2;
                    d1 = static_cast<float>(d);
                    newLimits = true;
                    if (Inflection.size() >= giveUpAt) break;
                } else {
                    lsr = std::min(lsr, static_cast<float>((q + deltat) / deltad));
                    lsl = std::max(lsl, static_cast<float>((deltat - q) / deltad));
                    newLimits = false;
                }
            }
        }
        accepted = Inflection.size() < kMostPoints;
    }
    if (accepted) {
        InflectComp = true;
        Inflection.push_back(DepTemp{td, ST(td)});
        ThinInflectionPoints();
    }
    // The search is remembered only when a one-metre profile exists: without
    // one, the next tail depth would compute the profile first.
    InflectSearched = OneMeterComputed;
    InflectAccepted = accepted;
    InflectSearchTail = td;
    InflectSearchA = A;
    InflectSearchB = b;
    return accepted;
}

void JJVV::ThinInflectionPoints()
{
    // One forward pass over repeated depths.
    for (size_t i = 0; i + 1 < Inflection.size(); ++i)
        if (Inflection[i].Depth == Inflection[i + 1].Depth) Inflection.erase(Inflection.begin() + static_cast<long>(i) + 1);

    // Flat runs: of three points in the same tenth of a degree (the
    // temperature plus 0.05 C, truncated to tenths) the middle goes.
    auto tenth = [](float x) { return std::trunc((static_cast<double>(x) + 0.05) * 10); };
    long n = static_cast<long>(Inflection.size());
    for (long j = 0; j + 2 <= n - 1; ++j) {
        double a = tenth(Inflection[static_cast<size_t>(j)].Temp);
        while (j + 2 <= n - 1 && a == tenth(Inflection[static_cast<size_t>(j + 1)].Temp) &&
               a == tenth(Inflection[static_cast<size_t>(j + 2)].Temp)) {
            Inflection.erase(Inflection.begin() + j + 1);
            --n;
        }
    }
}

// ---------------------------------------------------------------------------
// Products

std::string JJVV::format(const char* fmt, ...)
{
    if (fmt == nullptr) return std::string();
    va_list ap;
    va_start(ap, fmt);
    va_list ap2;
    va_copy(ap2, ap);
    int n = vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    std::string out;
    if (n > 0) {
        out.resize(static_cast<size_t>(n) + 1);
        vsnprintf(&out[0], out.size(), fmt, ap2);
        out.resize(static_cast<size_t>(n));
    }
    va_end(ap2);
    return out;
}

namespace {

// A BATHY temperature in tenths: negative values carry 500 plus their
// magnitude. Kept in 64 bits, since no report value overflows it there.
long long BathyTenths(double tenths)
{
    long long t = std::isfinite(tenths) && std::fabs(tenths) < 1e18 ? static_cast<long long>(tenths) : 0;
    return t < 0 ? 500 - t : t;
}

// The marker group "999hh" of a new hundred metres.
void AppendHundreds(std::string& out, int hundreds)
{
    out += "999";
    AppendPadded(out, hundreds, 2);
}

// The temperature group "zzTTT" of a level: metres within the hundred, tenths.
void AppendLevel(std::string& out, int depth, long long tenths)
{
    int zz = depth % 100;
    if (zz >= 0 && tenths >= 0 && tenths <= 999) {
        char group[5] = {static_cast<char>('0' + zz / 10), static_cast<char>('0' + zz % 10),
                         static_cast<char>('0' + tenths / 100), static_cast<char>('0' + tenths / 10 % 10),
                         static_cast<char>('0' + tenths % 10)};
        out.append(group, sizeof group);
        return;
    }
    AppendPadded(out, zz, 2);
    AppendPadded(out, tenths, 3);
}

}  // namespace

// The BATHY text as it is written: groups separated by one blank, by a line
// end after every tenth group, the last group followed by its separator too.
// Once started, the GTS CRC follows the text: each group preceded by one
// blank, line ends read as that blank.
class BathyWriter {
public:
    explicit BathyWriter(std::string& out) : out_(out), groupStart_(out.size()) {}
    // Appends to the group being written.
    void Put(char c) { out_ += c; }
    void Put(const char* s) { out_ += s; }
    void Put(const std::string& s) { out_ += s; }
    // Text that may hold blanks: each blank ends a group, a run of them one.
    void PutWords(const std::string& s)
    {
        for (char c : s) {
            if (c == ' ') End();
            else out_ += c;
        }
    }
    // Ends the group being written; nothing when it is empty.
    void End()
    {
        size_t len = out_.size() - groupStart_;
        if (len == 0) return;
        if (!crcOn_ && out_.compare(groupStart_, 4, "8888") == 0) ++groups8888_;
        if (++groups_ % 10 == 0) {
            if (crcOn_) {
                crc_.Add(out_.data() + fedTo_, out_.size() - fedTo_);
                crc_.Add(' ');
            }
            out_ += "\r\n";
            fedTo_ = out_.size();
        } else {
            out_ += ' ';
        }
        groupStart_ = out_.size();
    }
    // The groups from here on are checksummed (called between groups).
    void StartCrc()
    {
        crcOn_ = true;
        crc_.Add(' ');
        fedTo_ = out_.size();
    }
    // Whole groups of five characters (no blank among them), each with its
    // separator, written straight into the text.
    void Groups5(const std::vector<std::array<char, 5>>& groups)
    {
        if (groups.empty()) return;
        size_t at = out_.size();
        out_.resize(at + groups.size() * 7);
        char* base = &out_[0];
        char* p = base + at;
        for (const std::array<char, 5>& g : groups) {
            memcpy(p, g.data(), 5);
            if (!crcOn_ && memcmp(p, "8888", 4) == 0) ++groups8888_;
            p += 5;
            if (++groups_ % 10 == 0) {
                if (crcOn_) {
                    crc_.Add(base + fedTo_, static_cast<size_t>(p - base) - fedTo_);
                    crc_.Add(' ');
                }
                *p++ = '\r';
                *p++ = '\n';
                fedTo_ = static_cast<size_t>(p - base);
            } else {
                *p++ = ' ';
            }
        }
        out_.resize(static_cast<size_t>(p - base));
        groupStart_ = out_.size();
    }
    // Ends the last group, whose separator is not checksummed.
    void Finish()
    {
        if (crcOn_) crc_.Add(out_.data() + fedTo_, out_.size() - fedTo_);
        crcOn_ = false;
        End();
    }
    uint32_t Crc() const { return crc_.Value(); }
    // Groups before the checksummed ones that begin with 8888.
    int Groups8888() const { return groups8888_; }

private:
    std::string& out_;
    size_t groupStart_;
    size_t groups_ = 0;
    bool crcOn_ = false;
    size_t fedTo_ = 0;  // the CRC has read the text up to here
    int groups8888_ = 0;
    Crc32Stream crc_;
};

namespace {

// The TTT of a temperature group for every valid raw sea-temperature value:
// tenths of a degree rounded half away from zero, 500 plus the magnitude when
// negative. Empty when a value does not fit three digits (never for the
// sea-temperature element).
const std::vector<std::array<char, 3>>& BathyTttOfRaw()
{
    static const std::vector<std::array<char, 3>> table = [] {
        FXY22042S e;
        std::vector<std::array<char, 3>> t(static_cast<size_t>(e.GetMaximum()) + 1);
        for (size_t r = 0; r < t.size(); ++r) {
            double temp = JJVV::TempOfRaw(static_cast<uint32_t>(r));
            long long v = BathyTenths(temp >= 0 ? std::trunc(10 * temp + 0.5) : std::trunc(10 * temp - 0.5));
            if (v < 0 || v > 999) return std::vector<std::array<char, 3>>();
            t[r] = {static_cast<char>('0' + v / 100), static_cast<char>('0' + v / 10 % 10), static_cast<char>('0' + v % 10)};
        }
        return t;
    }();
    return table;
}

// A call sign that the CRC reads as one word: not empty, and no blank, tab,
// line end or "=" in it.
bool OneCrcWord(const std::string& callSign)
{
    return !callSign.empty() && callSign.find_first_of(" \t\n\r=") == std::string::npos;
}

}  // namespace

void JJVV::PrepareJJVVMess(int Type)
{
    // Nothing is written without a quadrant, and nothing is made for it.
    if (GetQuadrant() == -1) return;
    // Full-resolution data: the inflection points, whose search also settles
    // the tail depth down to which the one-metre values are listed.
    if (GetDataType() == 1 && !InflectComp) ComputeInflectionPoints();
    // Two-metre data: the decoded values are the one-metre profile.
    if (Type == 1 && GetDataType() == 2 && !OneMeterComputed) {
        OneMeterComputed = true;
        ForgetInflectionSearch();
    }
}

std::string JJVV::BuildJJVVMess(int Type)
{
    PrepareJJVVMess(Type);
    std::string message;
    WriteJJVVMess(Type, &message, nullptr);
    return message;
}

bool JJVV::BuildJJVVMessAndCrc(int Type, std::string* message, unsigned long* crc)
{
    PrepareJJVVMess(Type);
    message->clear();
    uint32_t streamed = 0;
    if (WriteJJVVMess(Type, message, &streamed)) {
        *crc = streamed;
        return true;
    }
    return CalcJJVVCrc(message, crc);
}

bool JJVV::WriteBathyIdentification(BathyWriter& w) const
{
    w.Put("JJVV");
    w.End();

    // Date and time.
    w.Put(format("%2.2d%2.2d%1.1d", Day.GetRawInt(), Month.GetRawInt(), static_cast<int>(Year.GetRaw() % 10)));
    w.End();
    w.Put(format("%2.2d%2.2d/", Hour.GetRawInt(), Minute.GetRawInt()));
    w.End();

    // Quadrant and position in thousandths of a degree.
    int quadrant = GetQuadrant();
    if (quadrant == -1) return false;
    w.Put(format("%1.1d%5.5d", quadrant, TruncInt((std::fabs(GetLat() * 10000) + 5) / 10)));
    w.End();
    w.Put(format("%6.6d", TruncInt((std::fabs(GetLon() * 10000) + 5) / 10)));
    w.End();

    // Wind.
    int windInst = GetTypeWindInst();
    int windDir = GetWindDir();
    float windSpeed = GetWindSpeed();
    if (!(windInst == -1 && windDir == -1 && windSpeed == -1.0f)) {
        char iu = '3';
        if (windInst == 0) iu = '2';
        else if (windInst == 1) iu = '0';
        else if (windInst == 3) iu = '1';
        w.Put(iu);
        w.Put(windDir == -1 ? std::string("//") : format("%2.2d", windDir / 10));
        w.Put(TruncInt(windSpeed) == -1 ? std::string("//") : format("%2.2d", TruncInt(windSpeed + 0.5)));
        w.End();
    }

    // Dry-bulb temperature.
    float dry = GetDryBulbTemp();
    if (dry != kNoTemperature) {
        int negative = dry < 0 ? 1 : 0;
        int value = negative ? TruncInt(0.5 - 10.0 * dry) : TruncInt(10.0 * dry + 0.5);
        w.Put(format("4%1.1d%3.3d", negative, value));
        w.End();
    }
    return true;
}

void JJVV::WriteBathyOneMetreLevels(std::string& text, BathyWriter& w) const
{
    if (!OneMeterComp()) return;
    int cutoff = 0;
    if (GetDataType() == 1) cutoff = GetTailDepth();
    else if (GetDataType() == 2) cutoff = GetLastOMDepth() - 1;
    else return;
    // Groups of five characters are collected and written together. A
    // longer group (the marker of the 100th hundred metres or more, or a
    // temperature of more than three digits) is written alone.
    const std::vector<std::array<char, 3>>& ttt = BathyTttOfRaw();
    std::vector<std::array<char, 5>> pending;
    pending.reserve(static_cast<size_t>(std::max(0, cutoff)) / 2 + static_cast<size_t>(std::max(0, cutoff)) / 100 + 1);
    auto digit = [](int v) { return static_cast<char>('0' + v); };
    for (int m = 2; m <= cutoff; m += 2) {
        if (m % 100 == 0) {
            int hundreds = m / 100;
            if (hundreds < 100) {
                pending.push_back({'9', '9', '9', digit(hundreds / 10), digit(hundreds % 10)});
            } else {
                w.Groups5(pending);
                pending.clear();
                AppendHundreds(text, hundreds);
                w.End();
            }
        }
        uint32_t raw = m <= GetLastOMDepth() ? OneMeter[static_cast<size_t>(m - 1)] : FM94Elem::kMissingRaw;
        if (raw < ttt.size()) {
            int zz = m % 100;
            const std::array<char, 3>& t = ttt[raw];
            pending.push_back({digit(zz / 10), digit(zz % 10), t[0], t[1], t[2]});
        } else {
            w.Groups5(pending);
            pending.clear();
            double t = GetOneMeterValueAt(m);
            double tenths = t >= 0 ? std::trunc(10 * t + 0.5) : std::trunc(10 * t - 0.5);
            AppendLevel(text, m, BathyTenths(tenths));
            w.End();
        }
    }
    w.Groups5(pending);
}

void JJVV::WriteBathyInflectionLevels(std::string& text, BathyWriter& w) const
{
    int hundreds = 0;
    for (const DepTemp& pt : Inflection) {
        int hund = pt.Depth / 100;
        if (hund != hundreds) {
            AppendHundreds(text, hund);
            w.End();
        }
        hundreds = hund;
        AppendLevel(text, pt.Depth, BathyTenths(10 * std::trunc(pt.Temp)));
        w.End();
    }
}

void JJVV::WriteBathySectionSix(BathyWriter& w) const
{
    bool sixSet = false;
    if (GetTotalWaterDepth() != -1) {
        w.Put("66666");
        w.End();
        w.Put(format("1%4.4d", GetTotalWaterDepth()));
        w.End();
        sixSet = true;
    }
    std::string hold;
    int method = GetCurrMeasMeth();
    hold += (method == -1 || method == 0 || method == 6) ? std::string("/") : format("%1.1d", method);
    hold += GetCurrentDir() == -1 ? std::string("//") : format("%2.2d", TruncInt(GetCurrentDir() / 10.0 + 0.5));
    float speed = GetCurrentSpeed();
    hold += (speed == -1.0f || speed >= 10) ? std::string("//") : format("%2.2d", TruncInt(10 * static_cast<double>(speed)));
    if (hold != "/////") {
        if (!sixSet) {
            w.Put("66666");
            w.End();
            w.Put("1////");
            w.End();
        }
        w.Put(hold);
        w.End();
    }
}

bool JJVV::WriteJJVVMess(int Type, std::string* message, uint32_t* crc) const
{
    std::string& text = *message;
    BathyWriter w(text);
    text.reserve(text.size() + 128 + (Type == 1 ? static_cast<size_t>(std::max(0, TailDepth)) * 3 : Inflection.size() * 12));
    if (!WriteBathyIdentification(w)) {
        text.clear();
        return false;
    }

    // The digitisation indicator: 7 for values at selected depths (Type 1,
    // the one-metre profile at every second metre), 8 for significant depths
    // (Type 2, the inflection points). Any other Type writes none, and the
    // instrument group then runs on behind 8888.
    w.Put("8888");
    if (Type == 1 || Type == 2) {
        w.Put(Type == 1 ? '7' : '8');
        w.End();
    }
    // The CRC reads from the instrument group on.
    bool streamed = crc != nullptr && (Type == 1 || Type == 2) && w.Groups8888() == 1 && IsStandardCrc32();
    if (streamed) w.StartCrc();

    w.Put(GetInstType() == -1 ? std::string("///") : format("%3.3d", GetInstType()));
    w.Put(GetRecorderType() == -1 ? std::string("//") : format("%2.2d", GetRecorderType()));
    w.End();

    if (Type == 1) WriteBathyOneMetreLevels(text, w);
    else if (Type == 2) WriteBathyInflectionLevels(text, w);

    // Section 6: water depth and surface current.
    WriteBathySectionSix(w);

    // The call sign and "=". The CRC stream reads it as the checksum does
    // only when it is one word; otherwise the text is checksummed afterwards.
    std::string callSign = GetWMO_ID();
    streamed = streamed && OneCrcWord(callSign);
    w.PutWords(callSign);
    w.Put('=');
    w.Finish();
    if (streamed) *crc = w.Crc();
    return streamed;
}

bool JJVV::CalcJJVVCrc(std::string* mess, unsigned long* thiscrc)
{
    std::string sub;
    sub.reserve(mess->size() + 2);
    ForEachWord(*mess, " \t\n\r=", [&](size_t start, size_t len) {
        sub += ' ';
        sub.append(*mess, start, len);
    });
    sub += '=';

    size_t at = sub.find(" 8888");
    if (at == std::string::npos) return false;
    std::string rest = sub.substr(std::min(at + 6, sub.size()));
    size_t eq = rest.find('=');
    if (eq != std::string::npos) rest.resize(eq + 1);
    *thiscrc = CalcCRC32(rest.data(), static_cast<int>(rest.size()));
    return true;
}

std::string JJVV::NODCform(unsigned long* CRC)
{
    // *CRC is only read: the GTS CRC line shows it, or is left out when it
    // is kNoCrc.
    std::string out = NODCformMETA_1(CRC);
    AppendNODCformProfile(&out);
    return out;
}

std::string JJVV::NODCformMETA_1(unsigned long* CRC)
{
    int version = GetTULMVersion();
    if (version == -1) version = 612;
    std::string ship = GetShipName();
    if (ship.empty()) ship = "Not Available";
    struct tm obs = GetObTime();
    double lat = GetLat();
    double lon = GetLon();

    // The element whose description names the probe serial number.
    int serial = -2;
    for (FM94Elem* e : TULM_Elem) {
        if (strstr(e->GetDesc(), "PROBE SERIAL NUMBER")) {
            serial = e->GetRawInt();
            break;
        }
    }

    std::string out = format(
        " TULM Version: %5.2f\r\n Ship Name: %s\r\n Call Sign: %s\r\n Lloyds Number: %8d\r\n"
        " Date/Time(dd/mm/yyyy): %02d/%02d/%04d %02d:%02d GMT\r\n"
        " Latitude(ddd.ddd): %07.3f %c\r\n Longitude(ddd.ddd): %07.3f %c\r\n"
        " Probe Type: %s\r\n Probe Code: %3d\r\n Probe Serial No: %07d\r\n"
        " Recorder Type: %s\r\n Recorder Code: %2d\r\n",
        version / 100.0, ship.c_str(), GetWMO_ID().c_str(), GetLloyds(),
        obs.tm_mday, obs.tm_mon + 1, obs.tm_year + 1900, obs.tm_hour, obs.tm_min,
        std::fabs(lat), lat < 0 ? 'S' : 'N', std::fabs(lon), lon < 0 ? 'W' : 'E',
        GetInstInfo(GetInstType()).Instrument, GetInstType(), serial,
        GetRecorderInfo(GetRecorderType()).Definition, GetRecorderType());

    out += format(" Dry Bulb Temp: %5.1f\r\n", static_cast<double>(GetDryBulbTemp()));
    const char* windInst = GetTypeWindInstInfo(GetTypeWindInst()).Definition;
    out += format(" Wind Instr Type: %s\r\n", windInst[0] ? windInst : "Missing");
    out += format(" Wind Speed: %5.1f\r\n", static_cast<double>(GetWindSpeed()));
    out += format(" Wind Dir: %5d\r\n", GetWindDir());
    const char* method = GetCurrMeasMethInfo(GetCurrMeasMeth()).Definition;
    out += format(" Current Measurement Method: %s\r\n", method[0] ? method : "Missing");
    out += format(" Current Speed: %5.2f\r\n", static_cast<double>(GetCurrentSpeed()));
    out += format(" Current Dir: %5d\r\n", GetCurrentDir());

    int bottom = GetTotalWaterDepth();
    if (bottom == -1) bottom = 9999;
    unsigned int tag = static_cast<unsigned int>(GetUniqueTag());
    if (*CRC != kNoCrc)
        out += format(" Bottom Depth: %4d M\r\n GTS CRC: %8X\r\n TULM ID: %8X\r\n", bottom,
                      static_cast<unsigned int>(*CRC), tag);
    else
        out += format(" Bottom Depth: %4d M\r\n TULM ID: %8X\r\n", bottom, tag);
    return out;
}

namespace {

// Temperature in whole hundredths, truncated toward zero, as the profile
// sections print it; a product no int can hold prints as the int minimum.
int Hundredths(float t)
{
    return TruncInt(static_cast<double>(t) * 100.0);
}

// printf("%*d", width, v) into `w`: right-aligned in `width` characters.
// Returns the end of what it wrote, at most 20 + width characters.
char* WritePadded(char* w, long long v, int width)
{
    if (width == 5 && v >= 0 && v <= 99999) {
        // The common field of the profile sections, in 32-bit arithmetic.
        uint32_t u = static_cast<uint32_t>(v);
        char* end = w + 5;
        char* p = end;
        memcpy(w, "     ", 5);
        do {
            *--p = static_cast<char>('0' + u % 10);
            u /= 10;
        } while (u);
        return end;
    }
    char digits[24];
    int n = 0;
    unsigned long long u = v < 0 ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    do {
        digits[n++] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u);
    if (v < 0) digits[n++] = '-';
    for (int pad = width - n; pad > 0; --pad) *w++ = ' ';
    while (n) *w++ = digits[--n];
    return w;
}

// Entries of a profile section: a line end after every full line, and a
// final one unless the count plus one fills a line. An entry writes at most
// `widest` characters. The entries are written into a scratch buffer of the
// thread that keeps its capacity from report to report: `widest` allows for
// any int, so that 3,000 samples ask for 72,000 bytes where they write
// 12,300. A buffer made and cleared for every section took about 81,000
// more instructions per report (callgrind, 300 generated reports: about
// 6 % of the conversion).
template <class Entry>
void AppendEntries(std::string& out, int count, int perLine, size_t widest, Entry entry)
{
    size_t lines = static_cast<size_t>(count / perLine) + 1;
    std::vector<char>& scratch = PerThread<std::vector<char>>([] {});
    size_t most = static_cast<size_t>(count) * widest + 2 * lines;
    if (scratch.size() < most) scratch.resize(most);
    char* w = scratch.data();
    int left = perLine;  // entries still to come on this line
    for (int i = 0; i < count; ++i) {
        w = entry(w, i);
        if (--left == 0) {
            *w++ = '\r';
            *w++ = '\n';
            left = perLine;
        }
    }
    if ((count + 1) % perLine != 0) {
        *w++ = '\r';
        *w++ = '\n';
    }
    out.append(scratch.data(), static_cast<size_t>(w - scratch.data()));
}

// A "%*d" field of every valid raw sea-temperature value in hundredths of a
// degree, made once: `width` characters each. Empty when a value does not
// fit (never for the sea-temperature element at widths 4 and 5).
template <int width>
const std::vector<std::array<char, width>>& HundredthsOfRaw()
{
    static const std::vector<std::array<char, width>> table = [] {
        FXY22042S e;
        std::vector<std::array<char, width>> t(static_cast<size_t>(e.GetMaximum()) + 1);
        for (size_t r = 0; r < t.size(); ++r) {
            char field[48];
            char* end = WritePadded(field, Hundredths(JJVV::TempOfRaw(static_cast<uint32_t>(r))), width);
            if (end - field != width) return std::vector<std::array<char, width>>();
            std::copy(field, end, t[r].begin());
        }
        return t;
    }();
    return table;
}

// The "%*d" field of a raw sea-temperature value in hundredths of a degree;
// valid values from the table, others (missing) formatted on the spot.
template <int width>
char* WriteRawHundredths(char* w, uint32_t raw)
{
    const std::vector<std::array<char, width>>& table = HundredthsOfRaw<width>();
    if (raw < table.size()) {
        memcpy(w, table[raw].data(), width);
        return w + width;
    }
    return WritePadded(w, Hundredths(JJVV::TempOfRaw(raw)), width);
}

// Widest entries: a "%5d%5d" pair, and a "%4d" value, of any int.
constexpr size_t kPairWidth = 2 * 25;
constexpr size_t kXbtWidth = 24;

// A depth in tenths of a metre and a temperature in hundredths: "%5d%5d".
char* WritePair(char* w, long long tenthsOfMetre, float temp)
{
    return WritePadded(WritePadded(w, tenthsOfMetre, 5), Hundredths(temp), 5);
}

}  // namespace

std::string JJVV::NODCformProfile()
{
    std::string out;
    AppendNODCformProfile(&out);
    return out;
}

void JJVV::AppendNODCformProfile(std::string* out)
{
    std::string& text = *out;
    auto infPair = [this](char* w, int i) {
        DepTemp p = GetInfPointAt(i);
        return WritePair(w, p.Depth * 10LL, p.Temp);
    };
    auto twoMetrePair = [this](char* w, int i) {
        int m = 2 * (i + 1);
        w = WritePadded(w, m * 10LL, 5);
        if (m > GetLastOMDepth()) return WritePadded(w, Hundredths(kNoTemperature), 5);
        return WriteRawHundredths<5>(w, OneMeter[static_cast<size_t>(m - 1)]);
    };

    // Room for every section, so that the text grows once: a pair writes
    // 10 characters and a sample 4, with a line end after every eighth pair
    // and every twentieth sample.
    const size_t pairs = static_cast<size_t>(GetNumInflectPts() + std::max(0, std::max(GetTailDepth(), GetLastOMDepth())) / 2);
    text.reserve(text.size() + 128 + 11 * pairs + 5 * static_cast<size_t>(GetNoOfPoints()));
    switch (GetDataType()) {
    case 1: {
        if (GetNumInflectPts() > 0) {
            text += format("\r\n\r\nINFPTS:%3d\r\n", GetNumInflectPts());
            AppendEntries(text, GetNumInflectPts(), 8, kPairWidth, infPair);
        }
        int last = GetTailDepth();
        if (last <= 0) last = GetLastOMDepth();
        if (GetLastOMDepth() > 0) {
            text += format("\r\n\r\nTWOMETER:%5d\r\n", last / 2);
            AppendEntries(text, last / 2, 8, kPairWidth, twoMetrePair);
        }
        int n = GetNoOfPoints();
        text += format("\r\n\r\nXBT:%5d\r\n", n);
        AppendEntries(text, n, 20, kXbtWidth,
                      [this](char* w, int i) { return WriteRawHundredths<4>(w, MySeaTemp[static_cast<size_t>(i)]); });
        break;
    }
    case 2: {
        int last = GetLastOMDepth();
        text += format("\r\n\r\nTWOMETER:%5d\r\n", last / 2);
        // Depths 2, 4, ... below the deepest decoded value.
        AppendEntries(text, (last - 1) / 2, 8, kPairWidth, twoMetrePair);
        break;
    }
    case 3: {
        bool everySecondMetre = true;
        for (int i = 0; i < GetNumInflectPts(); ++i)
            if (Inflection[static_cast<size_t>(i)].Depth != 2 * (i + 1)) everySecondMetre = false;
        if (everySecondMetre)
            text += format("\r\n\r\nTWOMETER:%5d\r\n", GetNumInflectPts());
        else
            text += format("\r\n\r\nINFPTS:%3d\r\n", GetNumInflectPts());
        AppendEntries(text, GetNumInflectPts(), 8, kPairWidth, infPair);
        break;
    }
    default:
        break;
    }
}

// ---------------------------------------------------------------------------
// Encoding

bool JJVV::EnoughToXmit() const
{
    return WMO_ID.IsValid() && Lat.IsValid() && Lon.IsValid() && Year.IsValid() && Month.IsValid() &&
           Day.IsValid() && Hour.IsValid() && Minute.IsValid();
}

void JJVV::AppendBits(FM94Elem* e, char* buf, int* bitpos)
{
    const char* z = e->GetBufrVal();
    int w = e->GetMaxBits();
    for (int j = 1; j <= w; ++j) SetBit(*bitpos + j, CheckBit(j, z) ? 1 : 0, buf);
    *bitpos += w;
}

RetMess JJVV::BuildBinMess(int DataType)
{
    SetBitPos = 0;
    delete[] BinaryMess;
    BinaryMess = nullptr;
    if (!EnoughToXmit() || DataType < 1 || DataType > 3) return RetMess{0, nullptr};

    long long groups;
    long long width = MessSize;
    if (DataType == 1) {
        groups = static_cast<long long>(MySeaTemp.size());
        NoRepFields.SetValue(1);
        width += SeaTemp.GetMaxBits() * groups;
    } else if (DataType == 2) {
        groups = static_cast<long long>(OneMeter.size() / 2);
        NoRepFields.SetValue(1);
        width += SeaTemp.GetMaxBits() * groups;
    } else {
        groups = static_cast<long long>(Inflection.size());
        NoRepFields.SetValue(2);
        width += (SeaTemp.GetMaxBits() + SeaDepth.GetMaxBits()) * groups;
    }
    StoreTruncated(TimesReplicated, static_cast<double>(groups));
    long long bytes = (width + 7) / 8;
    if (bytes > 0x7FFFFFFFLL) return RetMess{0, nullptr};

    int dataType = ThisDataIs.GetRawInt();
    ThisDataIs.SetValue(DataType);

    int size = static_cast<int>(bytes);
    BinaryMess = new char[static_cast<size_t>(size)];
    memset(BinaryMess, 0xFF, static_cast<size_t>(size));
    for (FM94Elem* e : TULM_Elem) AppendBits(e, BinaryMess, &SetBitPos);

    if (DataType == 1) {
        FXY22042S e;
        for (uint32_t raw : MySeaTemp) {
            e.SetValue(static_cast<unsigned long>(raw));
            AppendBits(&e, BinaryMess, &SetBitPos);
        }
    } else if (DataType == 2) {
        FXY22042S e;
        for (long long i = 0; i < groups; ++i) {
            e.SetValue(static_cast<unsigned long>(OneMeter[static_cast<size_t>(2 * i + 1)]));
            AppendBits(&e, BinaryMess, &SetBitPos);
        }
    } else {
        for (const DepTemp& pt : Inflection) {
            SeaDepth.SetValue(pt.Depth);
            StoreTruncated(SeaTemp, std::trunc(static_cast<double>(pt.Temp) * Pow10(SeaTemp.GetScale()) + 0.5) -
                                        SeaTemp.GetOffset());
            AppendBits(&SeaDepth, BinaryMess, &SetBitPos);
            AppendBits(&SeaTemp, BinaryMess, &SetBitPos);
        }
    }

    ThisDataIs.SetValue(dataType);
    return RetMess{size, BinaryMess};
}

unsigned long JJVV::ComputeMessCRC(bool* x)
{
    *x = true;
    if (GetDataType() != 1) return 0;
    // All ones lies above the tag's maximum: the tag is sent missing.
    SetUniqueTag(static_cast<unsigned long>(FM94Elem::kMissingRaw));
    ComputeInflectionPoints();
    RetMess m = BuildBinMess(1);
    return CalcCRC32(m.Mess, m.size);
}

// ---------------------------------------------------------------------------
// BATHY text decoding

namespace {

bool HasCapital(const std::string& w)
{
    for (char c : w)
        if (c >= 'A' && c <= 'Z') return true;
    return false;
}

bool StartsWith(const std::string& w, const char* prefix)
{
    return w.compare(0, strlen(prefix), prefix) == 0;
}

// n decimal digits at `pos` of `w`, all of them digits.
bool Digits(const std::string& w, size_t pos, size_t n, int* out)
{
    if (pos + n > w.size()) return false;
    int v = 0;
    for (size_t i = pos; i < pos + n; ++i) {
        if (w[i] < '0' || w[i] > '9') return false;
        v = v * 10 + (w[i] - '0');
    }
    *out = v;
    return true;
}

}  // namespace

bool JJVV::DecodeJJVV(std::string Ob)
{
    time_t now = time(nullptr);
    struct tm utc;
#if defined(_WIN32)
    gmtime_s(&utc, &now);
#else
    gmtime_r(&now, &utc);
#endif
    int thisYear = utc.tm_year + 1900;

    Inflection.clear();
    InflectComp = false;
    ForgetInflectionSearch();
    Tokens.clear();

    size_t at = Ob.find("JJVV");
    if (at == std::string::npos) return false;
    Tokens = Split(Ob.substr(at), " \t\n\r");

    // Section 1: YYMMJ GGgg/ QLaLaLaLaLa LoLoLoLoLoLo.
    int day, month, yearDigit, hour, minute, quadrant, lat, lon;
    if (Tokens.size() < 5) return false;
    const std::string& date = Tokens[1];
    const std::string& clock = Tokens[2];
    const std::string& qlat = Tokens[3];
    const std::string& qlon = Tokens[4];
    if (!Digits(date, 0, 2, &day) || !Digits(date, 2, 2, &month) || !Digits(date, 4, 1, &yearDigit)) return false;
    if (!Digits(clock, 0, 2, &hour) || !Digits(clock, 2, 2, &minute)) return false;
    if (!Digits(qlat, 0, 1, &quadrant) || !Digits(qlat, 1, 5, &lat) || !Digits(qlon, 0, 6, &lon)) return false;
    if (quadrant != 1 && quadrant != 3 && quadrant != 5 && quadrant != 7) return false;

    // The most recent year ending in the digit, not after this year.
    int year = thisYear - (((thisYear - yearDigit) % 10) + 10) % 10;
    struct tm obs;
    memset(&obs, 0, sizeof obs);
    obs.tm_year = year - 1900;
    obs.tm_mon = month - 1;
    obs.tm_mday = day;
    obs.tm_hour = hour;
    obs.tm_min = minute;
    SetObtime(obs);
    SetLat((quadrant == 3 || quadrant == 5 ? -lat : lat) / 1000.0);
    SetLon((quadrant == 5 || quadrant == 7 ? -lon : lon) / 1000.0);

    size_t idx = 5;
    // Optional wind group iuddff.
    if (idx < Tokens.size() && Tokens[idx].size() == 5 && Tokens[idx][0] >= '0' && Tokens[idx][0] <= '3') {
        const std::string& w = Tokens[idx];
        static const int kInstOfIndicator[] = {1, 3, 0, 2};
        SetTypeWindInst(kInstOfIndicator[w[0] - '0']);
        int v;
        if (Digits(w, 1, 2, &v)) SetWindDir(v * 10);
        if (Digits(w, 3, 2, &v)) SetWindSpeed(static_cast<float>(v));
        ++idx;
    }
    // Optional dry-bulb group 4snTTT.
    if (idx < Tokens.size() && Tokens[idx].size() == 5 && Tokens[idx][0] == '4') {
        int sign, tenths;
        if (Digits(Tokens[idx], 1, 1, &sign) && Digits(Tokens[idx], 2, 3, &tenths))
            SetDryBulbTemp(static_cast<float>((sign == 1 ? -tenths : tenths) / 10.0));
        ++idx;
    }

    // Only this message names the ship.
    WMO_ID.Reset();

    int next = static_cast<int>(idx);
    if (idx < Tokens.size() && StartsWith(Tokens[idx], "8888")) {
        char k1 = ' ';
        next = Proc8Group(static_cast<int>(idx), &k1, &Tokens);
    }
    if (next >= 0 && next < static_cast<int>(Tokens.size()) && StartsWith(Tokens[static_cast<size_t>(next)], "66666"))
        Proc6Group(next, &Tokens);

    if (GetWMO_ID().empty() && Tokens.size() > 5) {
        std::string last = Tokens.back();
        if (!last.empty() && last.back() == '=') last.pop_back();
        SetWMO_ID(last.c_str());
    }
    return true;
}

int JJVV::Proc8Group(int start, char* k1, StringVect* tok)
{
    if (tok == nullptr || start < 0 || start >= static_cast<int>(tok->size())) return start;
    const StringVect& words = *tok;
    if (words[static_cast<size_t>(start)].size() < 5) return start;

    char c = words[static_cast<size_t>(start)][4];
    if (c == '7' || c == '8') *k1 = c;

    int a, b;
    if (start + 1 < static_cast<int>(words.size()) &&
        sscanf(words[static_cast<size_t>(start) + 1].c_str(), "%3d%2d", &a, &b) == 2) {
        SetInstType(a);
        SetRecorderType(b);
    }
    SetDataType(3);
    ForgetInflectionSearch();

    int hundreds = 0;
    for (size_t i = static_cast<size_t>(start) + 2; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (StartsWith(w, "999") && sscanf(w.c_str(), "%3d%2d", &a, &b) == 2) {
            hundreds = b * 100;
            continue;
        }
        if (StartsWith(w, "66666") || HasCapital(w)) return static_cast<int>(i);
        int d;
        float x;
        if (sscanf(w.c_str(), "%2d%3f", &d, &x) == 2) {
            float t = x / 10;
            if (t > 50) t = -(t - 50);
            Inflection.push_back(DepTemp{d + hundreds, t});
        }
    }
    return static_cast<int>(words.size());
}

void JJVV::Proc6Group(int TokPos, StringVect* groups)
{
    if (groups == nullptr || TokPos < 0 || TokPos >= static_cast<int>(groups->size())) return;
    size_t pos = static_cast<size_t>(TokPos);
    const StringVect& words = *groups;

    if (pos + 1 < words.size()) {
        const std::string& w = words[pos + 1];
        int a, b;
        if (!w.empty() && w[0] == '1') {
            if (sscanf(w.c_str(), "%1d%4d", &a, &b) == 2) SetTotalWaterDepth(b);
            else SetTotalWaterDepth(-1);
        } else if (HasCapital(w)) {
            SetWMO_ID(w.c_str());
            return;
        }
    }
    // The current group follows; the call sign closes the section.
    if (pos + 3 < words.size()) {
        std::string id = words[pos + 3];
        if (!id.empty() && id.back() == '=') id.pop_back();
        SetWMO_ID(id.c_str());
    }
}

bool JJVV::DecodeTULMIVJJ(RetMess* InMess, int /*mon*/, int /*day*/, int /*year*/)
{
    ResetProfile();
    SetMessType(1);
    if (InMess == nullptr || InMess->size <= 17) return false;

    char id[10];
    memcpy(id, InMess->Mess, 9);
    id[9] = '\0';
    for (int k = 8; k >= 1 && id[k] == ' '; --k) id[k] = '\0';
    WMO_ID.SetValue(static_cast<const char*>(id));

    long long bitsInMess = 8LL * InMess->size;
    int bit = 78;  // bits consumed so far: call sign and the unused six bits
    auto read = [&](int width, uint32_t* v) {
        if (bit + width > bitsInMess) return false;
        uint32_t r = 0;
        for (int j = 1; j <= width; ++j) r = (r << 1) | (CheckBit(bit + j, InMess->Mess) ? 1u : 0u);
        bit += width;
        *v = r;
        return true;
    };

    uint32_t v;
    if (!read(16, &v) || v > 44640) return false;  // minute of the month
    if (!read(15, &v) || v == 32767) return false;
    SetLat((static_cast<double>(v) - 9000) / 100);
    if (!read(16, &v) || v == 65535) return false;
    SetLon((static_cast<double>(v) - 18000) / 100);
    if (!read(10, &v) || v == 1023) return false;
    SetInstType(static_cast<int>(v));
    if (!read(7, &v) || v == 127) return false;
    SetRecorderType(static_cast<int>(v));
    uint32_t points;
    if (!read(5, &points) || points > 29) return false;

    if (points > 0 && InMess->size <= 20) return false;
    for (uint32_t l = 0; l < points; ++l) {
        if (l >= 1 && (168 + 20 * static_cast<long long>(l)) / 8 > InMess->size) return false;
        uint32_t depthBits, tempBits;
        if (!read(11, &depthBits) || !read(9, &tempBits)) return false;
    }
    return true;
}
