// The version-2 XBT report: ship's transect and sequence identification,
// launch height, ship's course and speed, and a 24-bit probe serial number.
#ifndef QUORVEX_JJVV_2_H
#define QUORVEX_JJVV_2_H

#include <string>

#include "core/jjvv_1.h"

// Version 2 inserts the SOOP line, transect and sequence number behind the
// longitude and the launch height, ship's course and speed behind the data
// quality, and widens the probe serial number from 20 to 24 bits.
class JJVV_2 : public JJVV {
protected:
    FXY48300A ProbeSerial;
    FXY1012 ShipDir;
    FXY1013 ShipSpeed;
    FXY5036 TransectNo;
    FXY1080 SOOPLine;
    FXY48304 SeqNo;
    FXY48305 LaunchHeight;
    // The message being decoded is a version-1 report.
    bool DecodeType1;

public:
    JJVV_2();

    // Decodes a version-2 report, or a version-1 report (message type 1)
    // with the version-2 fields left missing; the object keeps its version-2
    // layout either way. False when the message ends before the report does.
    bool DecodeBinMess(RetMess* InMess);
    // Decodes the list positions start .. start + No_To_Decode - 1, skipping
    // those that ExcludeElement names; false when the message ends first.
    bool DecodeElements(int start, int No_To_Decode, RetMess* InMess, int* bitPos);
    // True for the positions of the version-2 fields while the message type
    // is 1: a version-1 message does not carry them.
    bool ExcludeElement(int Elno) const;
    // Back to the version-2 layout after a version-1 decode: message type 2
    // and the 24-bit probe serial number, holding the decoded number.
    void ResetProbeOnVect();

    int GetProbeSerial() const { return ProbeSerial.GetRawInt(); }
    int GetShipDir() const { return ShipDir.GetRawInt(); }
    int GetTransectNo() const { return TransectNo.GetRawInt(); }
    int GetSeqNo() const { return SeqNo.GetRawInt(); }
    // Ship's speed at launch in knots (transmitted in m/s); -1.0 when missing.
    float GetShipSpeed() const;
    // Raw ship speed field, 0.01 m/s; -1 when missing.
    int GetShipSpeedRaw() const { return ShipSpeed.GetRawInt(); }
    // Launch height above the sea in metres; -1.0 when missing.
    float GetLaunchHeight() const;
    // The SOOP line text, or "Missing".
    std::string GetSOOPLine();

    void SetProbeSerial(int SN) { ProbeSerial.SetValue(SN); }
    void SetSeqNo(int SN) { SeqNo.SetValue(SN); }
    void SetTransectNo(int trans) { TransectNo.SetValue(trans); }
    void SetShipDir(int SD) { ShipDir.SetValue(SD); }
    // Speed in knots, stored in m/s at the element's resolution.
    void SetShipSpeed(float SS);
    // Height in metres, rounded to the centimetre.
    void SetLaunchHeight(float hgt);
    void SetSOOPLine(const char* SOOP) { SOOPLine.SetValue(SOOP); }

    // The whole NODC text: the general block, the launch block and the
    // profile sections. *CRC is the GTS CRC to print (kNoCrc: no CRC
    // line); it is only read.
    std::string NODCform(unsigned long* CRC);
    // The launch block: ship's speed and course, sequence and transect
    // number, launch height and SOOP line.
    std::string NODCformMETA_2();
};

// Text of a character element as transmitted, up to the first NUL; "Missing"
// when the field was never set or arrived as all ones.
std::string TextOrMissing(FM94Elem& e);

#endif
