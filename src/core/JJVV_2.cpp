// The version-2 report: its element list, the decoding that also reads a
// version-1 message, the launch fields and their NODC lines.
#include "core/jjvv_2.h"

#include <cmath>
#include <cstring>
#include <iterator>

namespace {

// Where the version-2 fields stand in the element list. The SOOP line,
// transect and sequence number follow the longitude (position 4); launch
// height, ship's course and speed follow the data quality. Every position
// behind the first block moves by three, so the probe serial number of the
// version-1 list (position 14) stands at 17.
constexpr int kSoopBlockAt = 5;
constexpr int kLaunchBlockInVersion1List = 17;
constexpr int kLaunchBlockAt = kLaunchBlockInVersion1List + 3;
constexpr int kBlockLength = 3;
constexpr int kProbeSerialPos = 17;

bool InBlock(int pos, int first)
{
    return pos >= first && pos < first + kBlockLength;
}

}  // namespace

std::string TextOrMissing(FM94Elem& e)
{
    // A character element never set, or received as all ones, starts with
    // four 0xFF bytes: its first word reads as the missing raw value.
    if (e.GetRaw() == FM94Elem::kMissingRaw) return "Missing";
    return std::string(e.GetBufrVal());
}

JJVV_2::JJVV_2() : DecodeType1(false)
{
    SetMessType(2);

    for (size_t i = 0; i < TULM_Elem.size(); ++i) {
        if (strstr(TULM_Elem[i]->GetDesc(), "PROBE SERIAL NUMBER")) {
            TULM_Elem[i] = &ProbeSerial;
            break;
        }
    }
    FM94Elem* launch[kBlockLength] = {&LaunchHeight, &ShipDir, &ShipSpeed};
    TULM_Elem.insert(TULM_Elem.begin() + kLaunchBlockInVersion1List, std::begin(launch), std::end(launch));
    FM94Elem* soop[kBlockLength] = {&SOOPLine, &TransectNo, &SeqNo};
    TULM_Elem.insert(TULM_Elem.begin() + kSoopBlockAt, std::begin(soop), std::end(soop));
    ComputeMessSize();
}

bool JJVV_2::ExcludeElement(int Elno) const
{
    bool v2Only = InBlock(Elno, kSoopBlockAt) || InBlock(Elno, kLaunchBlockAt);
    return v2Only && GetMessType() == 1;
}

bool JJVV_2::DecodeElements(int start, int No_To_Decode, RetMess* InMess, int* bitPos)
{
    for (int i = start; i < start + No_To_Decode; ++i) {
        if (ExcludeElement(i)) continue;
        if (i < 0 || i >= static_cast<int>(TULM_Elem.size())) return false;
        if (!JJVV::DecodeElements(InMess, bitPos, TULM_Elem[static_cast<size_t>(i)])) return false;
    }
    return true;
}

void JJVV_2::ResetProbeOnVect()
{
    SetMessType(2);
    DecodeType1 = false;
    ProbeSerial.SetValue(JJVV::GetProbeSerial());
    TULM_Elem[kProbeSerialPos] = &ProbeSerial;
    ComputeMessSize();
}

bool JJVV_2::DecodeBinMess(RetMess* InMess)
{
    int pos = 0;
    BitPos = 0;
    delete[] BinaryMess;
    BinaryMess = nullptr;
    ResetProfile();

    DecodeStop = kCutInFixedFields;
    if (!DecodeElements(0, No_TULMOBS_Elements, InMess, &pos)) return false;

    // A version-1 message: its 20-bit probe serial number stands in the list
    // for the length of the decode, and the version-2 fields are skipped.
    if (GetMessType() == 1) {
        DecodeType1 = true;
        TULM_Elem[kProbeSerialPos] = &(JJVV::ProbeSerial);
        ComputeMessSize();
    }

    int rest = static_cast<int>(TULM_Elem.size()) - No_TULMOBS_Elements;
    bool ok = DecodeElements(No_TULMOBS_Elements, rest, InMess, &pos);
    if (ok) {
        DecodeStop = kCutInProfile;
        ok = DecodeReplicated(InMess, &pos);
    }
    if (ok) DecodeStop = kDecodedWhole;
    if (DecodeType1) ResetProbeOnVect();
    return ok;
}

float JJVV_2::GetShipSpeed() const
{
    return RawToKnots(ShipSpeed);
}

void JJVV_2::SetShipSpeed(float SS)
{
    KnotsToRaw(ShipSpeed, SS);
}

float JJVV_2::GetLaunchHeight() const
{
    if (LaunchHeight.GetRaw() == FM94Elem::kMissingRaw) return -1.0f;
    return static_cast<float>(LaunchHeight.GetRaw() * (1.0 / Pow10(LaunchHeight.GetScale())));
}

void JJVV_2::SetLaunchHeight(float hgt)
{
    StoreTruncated(LaunchHeight, std::trunc(static_cast<float>(hgt * Pow10(LaunchHeight.GetScale())) + 0.5));
}

std::string JJVV_2::GetSOOPLine()
{
    return TextOrMissing(SOOPLine);
}

std::string JJVV_2::NODCform(unsigned long* CRC)
{
    std::string out = NODCformMETA_1(CRC);
    out += NODCformMETA_2();
    AppendNODCformProfile(&out);
    return out;
}

std::string JJVV_2::NODCformMETA_2()
{
    std::string out;
    out += format(" Ship Speed at Launch (knots): %5.2f\r\n", static_cast<double>(GetShipSpeed()));
    out += format(" Ship Direction at Launch (Degrees): %4d\r\n", GetShipDir());
    out += format(" Sequence Number: %5d\r\n", GetSeqNo());
    out += format(" Transect Number: %4d\r\n", GetTransectNo());
    out += format(" Launch Height (Meters): %5.2f\r\n", static_cast<double>(GetLaunchHeight()));
    out += format(" SOOP Line: %s\r\n", GetSOOPLine().c_str());
    return out;
}
