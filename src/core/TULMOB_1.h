// The observation header every report starts with, the report's ordered
// element list, and the table-driven CRC-32 engine.
#ifndef QUORVEX_TULMOB_1_H
#define QUORVEX_TULMOB_1_H

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "core/FM94Elem.h"

// A GTS CRC or unique tag that is missing.
constexpr unsigned long kNoCrc = 0xFFFFFFFFul;

// A latitude or longitude (degrees) that is missing or out of range.
constexpr double kNoPosition = -9999.0;

// A GTS CRC or unique tag as the program's own products write it: eight
// upper-case hexadecimal digits, so that one search finds a drop in every
// product.
std::string CrcText(unsigned long crc);

// The report's elements in transmission order; the entries point at member
// elements of the report object and own nothing.
typedef std::vector<FM94Elem*> TULMElem;

// The standard CRC-32 (reflected polynomial 0x04C11DB7, all-ones start and
// final XOR), fed piece by piece as a text is written; eight bytes a step.
class Crc32Stream {
public:
    void Add(const char* bytes, size_t len);
    void Add(char c);
    uint32_t Value() const { return ~state_; }

private:
    uint32_t state_ = 0xFFFFFFFFu;
};

class TULMOB {
protected:
    // CRC model parameters and the fields derived from them.
    int order;
    uint32_t polynom;
    int direct;
    uint32_t crcinit;
    uint32_t crcxor;
    int refin;
    int refout;
    uint32_t crcmask;
    uint32_t crchighbit;
    uint32_t crcinit_direct;
    uint32_t crcinit_nondirect;
    uint32_t crctab[256];

    FXY1011 WMO_ID;
    FXY48211 Old_Mess_Type;
    FXY48216 New_Mess_Type;
    FXY5001 Lat;
    FXY6001 Lon;
    FXY4001 Year;
    FXY4002 Month;
    FXY4003 Day;
    FXY4004 Hour;
    FXY4005 Minute;

    int TULMOBSize;
    int No_TULMOBS_Elements;
    int OBGenSize;
    int MessSize;
    TULMElem TULM_Elem;

    unsigned long reflect(unsigned long crc, int bitnum) const;
    void generate_crc_table();
    unsigned long crctablefast(const unsigned char* p, unsigned long len) const;

    void SetMessType(int type);
    int ComputeMessSize();

public:
    TULMOB();
    ~TULMOB() = default;
    // The element list points into the object itself: a report is not copied.
    TULMOB(const TULMOB&) = delete;
    TULMOB& operator=(const TULMOB&) = delete;

    void SetWMO_ID(const char* ID);
    void SetLat(double L);
    void SetLon(double L);
    void SetObtime(struct tm obtime);

    std::string GetWMO_ID() const;
    double GetLat() const;
    double GetLon() const;
    struct tm GetObTime() const;
    int GetQuadrant() const;
    int GetMessType() const;
    // The date and time fields as decoded, each -1 when missing; unlike
    // GetObTime, any year the field can carry is kept as it is.
    struct ObTimeFields {
        int Year, Month, Day, Hour, Minute;
    };
    ObTimeFields GetObTimeFields() const
    {
        return {Year.GetRawInt(), Month.GetRawInt(), Day.GetRawInt(), Hour.GetRawInt(), Minute.GetRawInt()};
    }

    // The CRC of `len` bytes at `string` under the object's CRC parameters;
    // the derived fields (table, direct and non-direct start) are set anew.
    unsigned long CalcCRC32(const char* string, int len);
    // True when the CRC parameters are those of the standard CRC-32, the one
    // Crc32Stream computes.
    bool IsStandardCrc32() const;
    int GetTULM_OB_size() const { return No_TULMOBS_Elements; }
};

#endif
