// The version-3 XBT report: agency, launcher, recorder serial number,
// manufacture dates and the ship rider's texts in five-character blocks.
#ifndef QUORVEX_JJVV_3_H
#define QUORVEX_JJVV_3_H

#include <ctime>
#include <string>

#include "jjvv_2.h"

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
    int NoRiderCommentBlocks;
    std::string RiderName;
    std::string RiderEmail;
    std::string RiderInst;
    std::string RiderPhoneNo;

    // Stores a rider text and sets its block counter.
    void SetRiderText(std::string* text, FM94Elem* counter, const char* value);

public:
    JJVV_3();

    bool DecodeBinMess(RetMess* data);
    void ComputeNoCommentBlocks();

    std::string GetRiderName() const { return RiderName; }
    std::string GetRiderEmail() const { return RiderEmail; }
    std::string GetRiderInst() const { return RiderInst; }
    std::string GetRiderPhoneNo() const { return RiderPhoneNo; }
    void SetRiderName(const char* name) { SetRiderText(&RiderName, &No_RiderBlocks, name); }
    void SetRiderEmail(const char* name) { SetRiderText(&RiderEmail, &No_RiderEmailBlocks, name); }
    void SetRiderInst(const char* name) { SetRiderText(&RiderInst, &No_RiderInstBlocks, name); }
    void SetRiderPhoneNo(const char* name) { SetRiderText(&RiderPhoneNo, &No_RiderPhoneBlocks, name); }

    AgencyTable GetAgencyOwner(int Elem) const { return AgencyOwner.GetTableElem(Elem); }
    bool SetAgencyOwner(int code);
    CodeTable GetXBTLauncherType() const { return XBTLauncherType.GetTableElem(XBTLauncherType.GetRawInt()); }
    bool SetXBTLauncherType(int code);
    std::string GetRecorderSerialNo() { return TextOrMissing(XBTRecorderSerial); }
    void SetRecorderSerialNo(const char* SerialNo) { XBTRecorderSerial.SetValue(SerialNo); }
    struct tm GetXBTRecorderManufDate() const;
    struct tm GetXBTManufDate() const;
    void SetXBTRecorderManufDate(struct tm ManufDate);
    void SetXBTManufDate(struct tm ManufDate);

    // The report with the rider blocks. The returned buffer is new and
    // belongs to the caller (delete[]); BinaryMess keeps the part without blocks.
    RetMess BuildBinMess(int type);
    unsigned long ComputeMessCRC(bool* x);

    std::string NODCform(unsigned long* CRC);
    std::string NODCformMETA_3();
};

#endif
