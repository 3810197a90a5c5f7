// Calendar dates and times, and the name-based UUIDs of drops.
#include "core/TimeAndUuid.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/NumberText.h"

namespace {

// ---------------------------------------------------------------------------
// The calendar.

constexpr long long kSecondsPerDay = 86400;
// 9999-12-31T23:59:59Z, the last time the ISO text can give.
constexpr long long kLastWritableTime = 253402300799LL;
// The first year a date may have.
constexpr int kFirstYear = 1700;

// Days from 1970-01-01 to the date, proleptic Gregorian calendar (eras of
// 400 years starting in March, so that the leap day ends the year).
long long DaysFromCivil(long long y, int m, int d)
{
    y -= m <= 2;
    // Division truncates toward zero, so a negative year is shifted first to round down: year -1
    // gives era -1 and year 399 of that era.
    long long era = (y >= 0 ? y : y - 399) / 400;
    long long yoe = y - era * 400;
    // Months count from March as 0, and (153 * m + 2) / 5 gives the days before each: 1 January is
    // month 10, so 306 days precede it.
    long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01, which
    // therefore gives 0.
    return era * 146097 + doe - 719468;
}

// The date of a day count from 1970-01-01 (the inverse of DaysFromCivil).
void CivilFromDays(long long z, int* year, int* month, int* day)
{
    z += 719468;
    long long era = (z >= 0 ? z : z - 146096) / 146097;
    long long doe = z - era * 146097;
    // Taking out the leap days lets 365 divide evenly. The last term matters on an era's final
    // day: 146096 - 100 + 4 - 1 = 145999 gives year 399, where 146000 would give 400.
    long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    long long mp = (5 * doy + 2) / 153;
    *day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    *month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    *year = static_cast<int>(yoe + era * 400 + (*month <= 2));
}

// The month indexes the table unchecked, so it must be 1 to 12. ValidDate tests it before calling.
int DaysInMonth(int year, int month)
{
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// ---------------------------------------------------------------------------
// SHA-1, for the version-5 UUID.

class Sha1 {
public:
    // Input may arrive in pieces of any size with the same digest. A block is compressed as soon
    // as it fills, so used_ is 0 to 63 between calls.
    void Add(const unsigned char* p, size_t n)
    {
        length_ += n;
        while (n > 0) {
            size_t take = std::min(n, sizeof block_ - used_);
            memcpy(block_ + used_, p, take);
            used_ += take;
            p += take;
            n -= take;
            if (used_ == sizeof block_) {
                Compress();
                used_ = 0;
            }
        }
    }

    // Pads through Add and so changes the state: an object gives one digest, and nothing may be
    // added afterwards.
    void Finish(unsigned char digest[20])
    {
        // Taken before the padding, because Add counts the padding bytes in length_ too.
        uint64_t bits = length_ * 8;
        unsigned char one = 0x80, zero = 0;
        // One 0x80 byte, then zeros until 8 bytes of the block are left. A message ending at byte
        // 60 runs over into another block, which Add compresses on the way.
        Add(&one, 1);
        while (used_ != 56) Add(&zero, 1);
        unsigned char tail[8];
        for (int i = 0; i < 8; ++i) tail[i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
        // These 8 bytes fill the block exactly, so Add runs the last Compress before h_ is read.
        Add(tail, 8);
        for (int i = 0; i < 5; ++i)
            for (int j = 0; j < 4; ++j) digest[4 * i + j] = static_cast<unsigned char>(h_[i] >> (24 - 8 * j));
    }

private:
    // n must be 1 to 31, since a shift by 32 is undefined.
    static uint32_t Rotate(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

    void Compress()
    {
        uint32_t w[80];
        for (int i = 0; i < 16; ++i)
            w[i] = static_cast<uint32_t>(block_[4 * i]) << 24 | static_cast<uint32_t>(block_[4 * i + 1]) << 16 |
                   static_cast<uint32_t>(block_[4 * i + 2]) << 8 | block_[4 * i + 3];
        for (int i = 16; i < 80; ++i) w[i] = Rotate(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
        uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3], e = h_[4];
        for (int i = 0; i < 80; ++i) {
            uint32_t f, k;
            if (i < 20) {
                f = (b & c) | (~b & d);
                k = 0x5A827999u;
            } else if (i < 40) {
                f = b ^ c ^ d;
                k = 0x6ED9EBA1u;
            } else if (i < 60) {
                f = (b & c) | (b & d) | (c & d);
                k = 0x8F1BBCDCu;
            } else {
                f = b ^ c ^ d;
                k = 0xCA62C1D6u;
            }
            uint32_t t = Rotate(a, 5) + f + e + k + w[i];
            e = d;
            d = c;
            c = Rotate(b, 30);
            b = a;
            a = t;
        }
        // The result is added to the earlier state, not stored over it, which chains each block to
        // those before.
        h_[0] += a;
        h_[1] += b;
        h_[2] += c;
        h_[3] += d;
        h_[4] += e;
    }

    uint32_t h_[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
    unsigned char block_[64] = {};
    size_t used_ = 0;
    uint64_t length_ = 0;
};

}  // namespace

long long CreationTime(const char* sourceDateEpoch, long long now, std::string* problem)
{
    if (sourceDateEpoch == nullptr || *sourceDateEpoch == '\0') return now;
    long long v = 0;
    const char* p = sourceDateEpoch;
    for (; *p >= '0' && *p <= '9'; ++p) {
        v = v * 10 + (*p - '0');
        // Stops before v can overflow and leaves p on a digit, so the test below rejects the
        // number as it does a sign, blank or letter.
        if (v > kLastWritableTime) break;
    }
    if (*p != '\0') {
        *problem = std::string("SOURCE_DATE_EPOCH ") + sourceDateEpoch +
                   ": not a number of seconds up to the year 9999; the time of the run is used";
        return now;
    }
    return v;
}

bool ValidDate(int year, int month, int day)
{
    // The month is tested before DaysInMonth uses it as an index.
    return year >= kFirstYear && month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(year, month);
}

bool ValidPosition(double lat, double lon)
{
    // A NaN fails every comparison and is rejected.
    return lat >= -90.0 && lat <= 90.0 && lon >= -180.0 && lon <= 180.0;
}

bool ObservationSeconds(int year, int month, int day, int hour, int minute, long long* seconds)
{
    if (!ValidDate(year, month, day) || hour < 0 || hour > 23 || minute < 0 || minute > 59) return false;
    *seconds = DaysFromCivil(year, month, day) * kSecondsPerDay + hour * 3600LL + minute * 60LL;
    return true;
}

std::string IsoTime(long long seconds)
{
    // Keeps the year within 0 to 9999, so times outside that range give its first or last second.
    seconds = std::max(std::min(seconds, kLastWritableTime), DaysFromCivil(0, 1, 1) * kSecondsPerDay);
    long long days = seconds / kSecondsPerDay, rest = seconds % kSecondsPerDay;
    // The remainder is negative before 1970: -1 gives day 0 and rest -1, corrected to day -1 and
    // 86399, which is 1969-12-31T23:59:59Z.
    if (rest < 0) {
        rest += kSecondsPerDay;
        --days;
    }
    int year, month, day;
    CivilFromDays(days, &year, &month, &day);
    std::string text;
    AppendDate(text, year, month, day);
    text += 'T';
    AppendPadded(text, rest / 3600, 2);
    text += ':';
    AppendPadded(text, rest / 60 % 60, 2);
    text += ':';
    AppendPadded(text, rest % 60, 2);
    text += 'Z';
    return text;
}

std::string UuidV5Url(const std::string& name)
{
    // The URL namespace, 6ba7b811-9dad-11d1-80b4-00c04fd430c8.
    static const unsigned char kUrlNamespace[16] = {0x6b, 0xa7, 0xb8, 0x11, 0x9d, 0xad, 0x11, 0xd1,
                                                    0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8};
    // The namespace bytes must go in before the name, as the order decides the digest.
    Sha1 sha;
    sha.Add(kUrlNamespace, sizeof kUrlNamespace);
    sha.Add(reinterpret_cast<const unsigned char*>(name.data()), name.size());
    unsigned char d[20];
    sha.Finish(d);
    // The high four bits become version 5, so 0xAB turns into 0x5B.
    d[6] = static_cast<unsigned char>((d[6] & 0x0F) | 0x50);
    // The top two bits become 10, the RFC 4122 variant, so the fourth group starts with 8, 9, a or
    // b.
    d[8] = static_cast<unsigned char>((d[8] & 0x3F) | 0x80);
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    // Only the first 16 of the 20 digest bytes enter the UUID.
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += kHex[d[i] >> 4];
        text += kHex[d[i] & 15];
    }
    return text;
}
