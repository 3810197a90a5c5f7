// The version-3 report: its element list, the rider blocks after the
// profile (decoded and built), manufacture dates and the equipment block of
// the NODC text.
#include "core/jjvv_3.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {

// One rider comment block: five characters, 40 bits.
constexpr size_t kBlockChars = 5;
constexpr long long kBlockBits = 8 * kBlockChars;

// A date from its year, month and day elements, in the form of
// JJVV_3::GetXBTManufDate.
struct tm DateOf(const FM94Elem& year, const FM94Elem& month, const FM94Elem& day)
{
    struct tm t;
    memset(&t, 0, sizeof t);
    t.tm_year = year.IsValid() ? year.GetRawInt() - 1900 : -1;
    t.tm_mon = month.IsValid() ? month.GetRawInt() - 1 : -1;
    t.tm_mday = day.IsValid() ? day.GetRawInt() : -1;
    t.tm_sec = 0;
    t.tm_min = -1;
    t.tm_hour = -1;
    t.tm_wday = -1;
    t.tm_yday = -1;
    t.tm_isdst = -1;
    return t;
}

// Stores the year, month and day of a date, each range-checked.
void SetDate(FM94Elem& year, FM94Elem& month, FM94Elem& day, const struct tm& date)
{
    year.SetValue(date.tm_year + 1900);
    month.SetValue(date.tm_mon + 1);
    day.SetValue(date.tm_mday);
}

// Number of blocks a counter announces; a missing counter announces none.
int BlockCount(const FM94Elem& counter)
{
    return counter.GetRaw() == FM94Elem::kMissingRaw ? 0 : counter.GetRawInt();
}

// The NODC line of a manufacture date, month first; a date without a valid
// year prints as the first day of 1970.
std::string ManufactureDateLine(const char* label, const struct tm& date)
{
    if (date.tm_year == -1) return JJVV::format(" %s: 01/01/1970\r\n", label);
    return JJVV::format(" %s: %.2d/%.2d/%.4d\r\n", label, date.tm_mon + 1, date.tm_mday, date.tm_year + 1900);
}

}  // namespace

const JJVV_3::RiderField JJVV_3::kRiderFields[4] = {
    {&JJVV_3::No_RiderBlocks, &JJVV_3::RiderName},
    {&JJVV_3::No_RiderEmailBlocks, &JJVV_3::RiderEmail},
    {&JJVV_3::No_RiderInstBlocks, &JJVV_3::RiderInst},
    {&JJVV_3::No_RiderPhoneBlocks, &JJVV_3::RiderPhoneNo},
};

JJVV_3::JJVV_3() : NoRiderCommentBlocks(0)
{
    SetMessType(3);
    No_RiderBlocks.SetValue(0);
    No_RiderEmailBlocks.SetValue(0);
    No_RiderPhoneBlocks.SetValue(0);
    No_RiderInstBlocks.SetValue(0);

    // The replication counts (NoRepFields, TimesReplicated) move behind the
    // version-3 fields.
    TULM_Elem.resize(TULM_Elem.size() - 2);
    FM94Elem* v3[] = {&AgencyOwner, &XBTLauncherType, &XBTRecorderSerial,
                      &XBT_Rec_Manuf_Year, &XBT_Rec_Manuf_Month, &XBT_Rec_Manuf_Day,
                      &XBT_Probe_Manuf_Year, &XBT_Probe_Manuf_Month, &XBT_Probe_Manuf_Day,
                      &No_RiderBlocks, &No_RiderInstBlocks, &No_RiderEmailBlocks, &No_RiderPhoneBlocks,
                      &NoRepFields, &TimesReplicated};
    TULM_Elem.insert(TULM_Elem.end(), std::begin(v3), std::end(v3));
    ComputeMessSize();
}

void JJVV_3::ComputeNoCommentBlocks()
{
    NoRiderCommentBlocks = BlockCount(No_RiderBlocks) + BlockCount(No_RiderEmailBlocks) +
                           BlockCount(No_RiderPhoneBlocks) + BlockCount(No_RiderInstBlocks);
}

bool JJVV_3::DecodeBinMess(RetMess* data)
{
    bool ok = JJVV::DecodeBinMess(data);
    ComputeMessSize();
    ComputeNoCommentBlocks();

    // The comment blocks follow the profile. One block element, at the end
    // of the element list for the length of this decode only, reads them in
    // turn; a block the message ends before keeps the text of a new element.
    size_t first = TULM_Elem.size();
    FXY205030A block;
    TULM_Elem.push_back(&block);
    std::vector<std::string> blocks(static_cast<size_t>(std::max(0, NoRiderCommentBlocks)));
    bool blocksOk = true;
    for (std::string& text : blocks) {
        block.Reset();
        if (blocksOk) blocksOk = JJVV_2::DecodeElements(static_cast<int>(first), 1, data, &BitPos);
        text = block.GetBufrVal();
    }
    TULM_Elem.resize(first);

    size_t next = 0;
    for (const RiderField& field : kRiderFields) {
        std::string text;
        for (int f = (this->*field.counter).GetRawInt(); f > 0 && next < blocks.size(); --f) text += blocks[next++];
        this->*field.text = text;
    }

    if (ok && !blocksOk) DecodeStop = kCutInRiderBlocks;
    return ok && blocksOk;
}

void JJVV_3::SetRiderText(std::string* text, FM94Elem* counter, const char* value)
{
    *text = value ? value : "";
    StoreTruncated(*counter, static_cast<double>((text->size() + kBlockChars - 1) / kBlockChars));
}

bool JJVV_3::SetAgencyOwner(int code)
{
    if (!AgencyOwner.ValidValue(code)) return false;
    AgencyOwner.SetValue(code);
    return true;
}

bool JJVV_3::SetXBTLauncherType(int code)
{
    if (!XBTLauncherType.ValidValue(code)) return false;
    XBTLauncherType.SetValue(code);
    return true;
}

struct tm JJVV_3::GetXBTRecorderManufDate() const
{
    return DateOf(XBT_Rec_Manuf_Year, XBT_Rec_Manuf_Month, XBT_Rec_Manuf_Day);
}

struct tm JJVV_3::GetXBTManufDate() const
{
    return DateOf(XBT_Probe_Manuf_Year, XBT_Probe_Manuf_Month, XBT_Probe_Manuf_Day);
}

void JJVV_3::SetXBTRecorderManufDate(struct tm ManufDate)
{
    SetDate(XBT_Rec_Manuf_Year, XBT_Rec_Manuf_Month, XBT_Rec_Manuf_Day, ManufDate);
}

void JJVV_3::SetXBTManufDate(struct tm ManufDate)
{
    SetDate(XBT_Probe_Manuf_Year, XBT_Probe_Manuf_Month, XBT_Probe_Manuf_Day, ManufDate);
}

OwnedMess JJVV_3::BuildBinMess(int type)
{
    ComputeNoCommentBlocks();
    RetMess base = JJVV::BuildBinMess(type);
    int p = SetBitPos;
    if (base.size == 0) return OwnedMess();

    long long bits = p + kBlockBits * NoRiderCommentBlocks;
    OwnedMess out;
    out.size = static_cast<int>((bits + 7) / 8);
    out.bytes.reset(new char[static_cast<size_t>(out.size)]);
    // Bits after the last block stay ones.
    memset(out.bytes.get(), 0xFF, static_cast<size_t>(out.size));
    memcpy(out.bytes.get(), base.Mess, static_cast<size_t>(base.size));

    // As many blocks as each counter announces, cut from its text and padded
    // with NUL bytes where the text is shorter: the counter decides.
    FXY205030A block;
    for (const RiderField& field : kRiderFields) {
        const std::string& text = this->*field.text;
        int count = BlockCount(this->*field.counter);
        for (int b = 0; b < count; ++b) {
            size_t from = static_cast<size_t>(b) * kBlockChars;
            std::string piece = from < text.size() ? text.substr(from, kBlockChars) : std::string();
            block.SetValue(piece.c_str());
            AppendBits(&block, out.bytes.get(), &p);
        }
    }
    return out;
}

unsigned long JJVV_3::ComputeMessCRC(bool* x)
{
    *x = true;
    if (GetDataType() != 1) return 0;
    // All ones lies above the tag's maximum: the tag is sent missing.
    SetUniqueTag(static_cast<unsigned long>(FM94Elem::kMissingRaw));
    ComputeInflectionPoints();
    OwnedMess m = BuildBinMess(1);
    return CalcCRC32(m.bytes.get(), m.size);
}

std::string JJVV_3::NODCform(unsigned long* CRC)
{
    std::string out = NODCformMETA_1(CRC);
    out += NODCformMETA_2();
    out += NODCformMETA_3();
    AppendNODCformProfile(&out);
    return out;
}

std::string JJVV_3::NODCformMETA_3()
{
    std::string out;
    out += format(" XBT Launcher Type: %s\r\n", GetXBTLauncherType().Definition);
    out += format(" XBT Recorder Serial Number: %s\r\n", GetRecorderSerialNo().c_str());

    out += ManufactureDateLine("XBT Recorder Manufacture Date", GetXBTRecorderManufDate());
    out += ManufactureDateLine("Probe Manufacture Date", GetXBTManufDate());

    out += format(" Agency in charge of Operation: %s\r\n", AgencyOwner.GetTableElem(AgencyOwner.GetRawInt()).Definition);
    out += format(" Ship Rider: %s\r\n", GetRiderName().c_str());
    out += format(" Ship Rider Institution: %s\r\n", GetRiderInst().c_str());
    out += format(" Ship Rider Email: %s\r\n", GetRiderEmail().c_str());
    out += format(" Ship Rider Telephone Number: %s\r\n", GetRiderPhoneNo().c_str());
    return out;
}
