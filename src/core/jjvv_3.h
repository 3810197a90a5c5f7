// The version-3 XBT report: agency, launcher, recorder serial number,
// manufacture dates and the ship rider's texts in five-character blocks.
#ifndef QUORVEX_JJVV_3_H
#define QUORVEX_JJVV_3_H

#include <ctime>
#include <memory>
#include <string>

#include "core/jjvv_2.h"

// A message buffer that belongs to whoever holds it: `size` bytes at
// `bytes`, released with the holder.
struct OwnedMess {
    int size = 0;
    std::unique_ptr<char[]> bytes;

    // The bytes as a message for the decoders; valid while this holder lives.
    RetMess View() const { return RetMess{size, bytes.get()}; }
};

// Version 3 appends to the version-2 list the agency, launcher type,
// recorder serial number, the manufacture dates of recorder and probe and
// the counters of the rider's comment blocks, before the replicated section.
// The comment blocks follow the profile.
class JJVV_3 : public JJVV_2 {
protected:
    FXY1036 AgencyOwner;
    FXY22178 XBTLauncherType;
    FXY2171 XBTRecorderSerial;
    FXY4001 XBT_Rec_Manuf_Year;
    FXY4002 XBT_Rec_Manuf_Month;
    FXY4003 XBT_Rec_Manuf_Day;
    FXY4001 XBT_Probe_Manuf_Year;
    FXY4002 XBT_Probe_Manuf_Month;
    FXY4003 XBT_Probe_Manuf_Day;
    FXY31001B No_RiderBlocks;
    FXY31001B No_RiderEmailBlocks;
    FXY31001B No_RiderPhoneBlocks;
    FXY31001B No_RiderInstBlocks;
    // Blocks announced by the four counters together.
    int NoRiderCommentBlocks;
    std::string RiderName;
    std::string RiderEmail;
    std::string RiderInst;
    std::string RiderPhoneNo;

    // A rider text with the counter of its blocks.
    struct RiderField {
        FXY31001B JJVV_3::*counter;
        std::string JJVV_3::*text;
    };
    // The rider texts in the order their blocks follow the profile: name,
    // e-mail, institution, phone. The counters stand in another order in the
    // element list (name, institution, e-mail, phone).
    static const RiderField kRiderFields[4];

    // Stores a rider text and sets its block counter.
    void SetRiderText(std::string* text, FM94Elem* counter, const char* value);

public:
    JJVV_3();

    // Decodes a version-3 report with its rider blocks; false when the
    // message ends first (GetDecodeEnd tells where).
    bool DecodeBinMess(RetMess* data);
    // Sums the four block counters into NoRiderCommentBlocks; a missing
    // counter counts none.
    void ComputeNoCommentBlocks();

    std::string GetRiderName() const { return RiderName; }
    std::string GetRiderEmail() const { return RiderEmail; }
    std::string GetRiderInst() const { return RiderInst; }
    std::string GetRiderPhoneNo() const { return RiderPhoneNo; }
    // Each setter stores the text and sets its counter to the number of
    // five-character blocks it needs; past 310 characters (62 blocks, the
    // counter's maximum) the counter is rejected.
    void SetRiderName(const char* name) { SetRiderText(&RiderName, &No_RiderBlocks, name); }
    void SetRiderEmail(const char* name) { SetRiderText(&RiderEmail, &No_RiderEmailBlocks, name); }
    void SetRiderInst(const char* name) { SetRiderText(&RiderInst, &No_RiderInstBlocks, name); }
    void SetRiderPhoneNo(const char* name) { SetRiderText(&RiderPhoneNo, &No_RiderPhoneBlocks, name); }

    // The agency table's row of the code `Elem` (not of the decoded value).
    AgencyTable GetAgencyOwner(int Elem) const { return AgencyOwner.GetTableElem(Elem); }
    // Stores the code when the table lists it; false and unchanged otherwise.
    bool SetAgencyOwner(int code);
    // The launcher table's row of the decoded launcher type.
    CodeTable GetXBTLauncherType() const { return XBTLauncherType.GetTableElem(XBTLauncherType.GetRawInt()); }
    // Stores the code when the table lists it; false and unchanged otherwise.
    bool SetXBTLauncherType(int code);
    // The decoded agency and launcher codes as raw field values (a missing
    // or rejected field reads -1).
    int GetAgencyOwnerCode() const { return AgencyOwner.GetRawInt(); }
    int GetXBTLauncherCode() const { return XBTLauncherType.GetRawInt(); }
    // The probe's manufacture year, month and day as raw field values (-1
    // each when missing).
    void GetXBTManufFields(int* year, int* month, int* day) const
    {
        *year = XBT_Probe_Manuf_Year.GetRawInt();
        *month = XBT_Probe_Manuf_Month.GetRawInt();
        *day = XBT_Probe_Manuf_Day.GetRawInt();
    }
    // The recorder serial number text, or "Missing".
    std::string GetRecorderSerialNo() { return TextOrMissing(XBTRecorderSerial); }
    void SetRecorderSerialNo(const char* SerialNo) { XBTRecorderSerial.SetValue(SerialNo); }
    // A manufacture date: tm_year, tm_mon and tm_mday from the fields (-1
    // for a field not valid), tm_sec 0; minute, hour, weekday, day of the
    // year and the DST flag -1.
    struct tm GetXBTRecorderManufDate() const;
    struct tm GetXBTManufDate() const;
    // Stores year, month and day of the date; a field out of range is rejected.
    void SetXBTRecorderManufDate(struct tm ManufDate);
    void SetXBTManufDate(struct tm ManufDate);

    // The report followed by the rider blocks, as many as the counters
    // announce, cut from the texts. The buffer belongs to the caller; size 0
    // and no buffer when the report lacks a call sign, position or time.
    // BinaryMess keeps the report without the blocks.
    OwnedMess BuildBinMess(int type);
    // The CRC-32 of the full-resolution report with its blocks, built with
    // the unique tag missing (which it stays) and the inflection points
    // recomputed; 0 for a report of another data type. *x is always set to
    // true.
    unsigned long ComputeMessCRC(bool* x);

    // The whole NODC text: general, launch and equipment blocks, then the
    // profile sections. *CRC is the GTS CRC to print (kNoCrc: no CRC
    // line); it is only read.
    std::string NODCform(unsigned long* CRC);
    // The equipment block: launcher, recorder, manufacture dates, agency
    // and the ship rider's texts.
    std::string NODCformMETA_3();
};

#endif
