// The version-2 XBT report: ship's transect and sequence identification,
// launch height, ship's course and speed, and a 24-bit probe serial number.
#ifndef QUORVEX_JJVV_2_H
#define QUORVEX_JJVV_2_H

#include <string>

#include "jjvv_1.h"

class JJVV_2 : public JJVV {
protected:
    FXY48300A ProbeSerial;
    FXY1012 ShipDir;
    FXY1013 ShipSpeed;
    FXY5036 TransectNo;
    FXY1080 SOOPLine;
    FXY48304 SeqNo;
    FXY48305 LaunchHeight;
    bool DecodeType1;

public:
    JJVV_2();

    bool DecodeBinMess(RetMess* InMess);
    bool DecodeElements(int start, int No_To_Decode, RetMess* InMess, int* BitPos);
    bool ExcludeElement(int Elno) const;
    void ResetProbeOnVect();

    int GetProbeSerial() const { return ProbeSerial.GetRawInt(); }
    int GetShipDir() const { return ShipDir.GetRawInt(); }
    int GetTransectNo() const { return TransectNo.GetRawInt(); }
    int GetSeqNo() const { return SeqNo.GetRawInt(); }
    float GetShipSpeed() const;
    // Raw ship speed field, 0.01 m/s; -1 when missing.
    int GetShipSpeedRaw() const { return ShipSpeed.GetRawInt(); }
    float GetLaunchHeight() const;
    std::string GetSOOPLine();

    void SetProbeSerial(int SN) { ProbeSerial.SetValue(SN); }
    void SetSeqNo(int SN) { SeqNo.SetValue(SN); }
    void SetTransectNo(int trans) { TransectNo.SetValue(trans); }
    void SetShipDir(int SD) { ShipDir.SetValue(SD); }
    void SetShipSpeed(float SS);
    void SetLaunchHeight(float hgt);
    void SetSOOPLine(const char* SOOP) { SOOPLine.SetValue(SOOP); }

    std::string NODCform(unsigned long* CRC);
    std::string NODCformMETA_2();
};

// Text of a character element as transmitted, up to the first NUL; "Missing"
// when the field was never set or arrived as all ones.
std::string TextOrMissing(FM94Elem& e);

#endif
