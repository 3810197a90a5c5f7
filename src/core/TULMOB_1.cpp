// The observation header of every report (call sign, message types,
// position, date and time) with the report's element list, and the CRC-32
// engine: the general table-driven one and the standard CRC-32 as a stream.
#include "core/TULMOB_1.h"

#include <array>
#include <cstdio>
#include <cstring>

// Builds the header's element list, converts between callers' units and the raw values the
// elements hold, and computes CRCs. Derived reports extend the same list, so its order is the
// transmission order and its length in bits must be summed again after a change. The CRC side
// takes its model from the object's parameters: CalcCRC32 derives mask, table and start values
// from them, then runs either the eight-byte stream for the standard model or the byte-wise table
// loop for others. The parameters start at zero and must be set before a CRC is asked for.
TULMOB::TULMOB()
    : order(0), polynom(0), direct(0), crcinit(0), crcxor(0), refin(0), refout(0),
      crcmask(0), crchighbit(0), crcinit_direct(0), crcinit_nondirect(0),
      TULMOBSize(0), No_TULMOBS_Elements(0), OBGenSize(0), MessSize(0)
{
    memset(crctab, 0, sizeof crctab);
    TULM_Elem = {&WMO_ID, &Old_Mess_Type, &New_Mess_Type, &Lat, &Lon,
                 &Year, &Month, &Day, &Hour, &Minute};
    // Taken before a derived constructor adds its elements, so it keeps marking where the header
    // ends; version-2 decoding reads up to here first to learn the message type.
    No_TULMOBS_Elements = static_cast<int>(TULM_Elem.size());
    TULMOBSize = ComputeMessSize();
}

// ---------------------------------------------------------------------------
// CRC engine

namespace {

// The standard CRC-32: polynomial 0x04C11DB7, reflected in and out, all-ones
// start and final XOR.
constexpr int kCrc32Order = 32;
constexpr uint32_t kCrc32Polynom = 0x04C11DB7u;
constexpr uint32_t kCrc32Reflected = 0xEDB88320u;  // the polynomial bit-reversed
constexpr uint32_t kCrc32AllOnes = 0xFFFFFFFFu;

// Tables of the standard CRC-32 for eight bytes a step: table[k][b] is the
// CRC of byte b followed by k zero bytes.
struct SlicingTables {
    std::array<std::array<uint32_t, 256>, 8> t;
    SlicingTables()
    {
        for (uint32_t b = 0; b < 256; ++b) {
            uint32_t c = b;
            for (int bit = 0; bit < 8; ++bit) c = (c >> 1) ^ ((c & 1u) ? kCrc32Reflected : 0u);
            t[0][b] = c;
        }
        // One more zero byte behind b is one more byte step on the previous table's entry, so each
        // table follows from the one before it.
        for (size_t k = 1; k < t.size(); ++k)
            for (size_t b = 0; b < 256; ++b) t[k][b] = (t[k - 1][b] >> 8) ^ t[0][t[k - 1][b] & 0xFFu];
    }
};

const SlicingTables& Slicing()
{
    // Built on first use; the language makes this initialisation happen once even when several
    // threads arrive together.
    static const SlicingTables tables;
    return tables;
}

}  // namespace

void Crc32Stream::Add(char c)
{
    const SlicingTables& s = Slicing();
    state_ = (state_ >> 8) ^ s.t[0][(state_ ^ static_cast<unsigned char>(c)) & 0xFFu];
}

void Crc32Stream::Add(const char* bytes, size_t len)
{
    const auto& t = Slicing().t;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes);
    uint32_t c = state_;
    for (; len >= 8; len -= 8, p += 8) {
        // The first four bytes, little end first, meet the running CRC.
        uint32_t lo = c ^ (static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
        // The first byte still has seven bytes behind it in this step and so uses table 7, the
        // last has none and uses table 0. XOR joins the eight lookups because the CRC is linear.
        c = t[7][lo & 0xFFu] ^ t[6][(lo >> 8) & 0xFFu] ^ t[5][(lo >> 16) & 0xFFu] ^ t[4][lo >> 24] ^
            t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
    }
    while (len--) c = (c >> 8) ^ t[0][(c ^ *p++) & 0xFFu];
    state_ = c;
}

bool TULMOB::IsStandardCrc32() const
{
    return order == kCrc32Order && polynom == kCrc32Polynom && direct == 1 && crcinit == kCrc32AllOnes &&
           crcxor == kCrc32AllOnes && refin == 1 && refout == 1;
}

unsigned long TULMOB::reflect(unsigned long crc, int bitnum) const
{
    unsigned long crcout = 0;
    unsigned long j = 1;
    // Walks down from the top bit while j walks up: 0x06 over 8 bits becomes 0x60. Bits above
    // bitnum are dropped.
    for (unsigned long i = 1ul << (bitnum - 1); i; i >>= 1) {
        if (crc & i) crcout |= j;
        j <<= 1;
    }
    return crcout;
}

// Needs crchighbit and crcmask set beforehand, and an order from 8 to 32, since the index byte is
// shifted up by order - 8. For orders below 32, bits pushed past the top stay in the word until
// the final mask removes them.
void TULMOB::generate_crc_table()
{
    for (int i = 0; i < 256; ++i) {
        uint32_t crc = static_cast<uint32_t>(i);
        if (refin) crc = static_cast<uint32_t>(reflect(crc, 8));
        crc <<= order - 8;
        for (int j = 0; j < 8; ++j) {
            uint32_t bit = crc & crchighbit;
            crc <<= 1;
            if (bit) crc ^= polynom;
        }
        if (refin) crc = static_cast<uint32_t>(reflect(crc, order));
        crctab[i] = crc & crcmask;
    }
}

unsigned long TULMOB::crctablefast(const unsigned char* p, unsigned long len) const
{
    uint32_t crc = crcinit_direct;
    if (refin) crc = static_cast<uint32_t>(reflect(crc, order));
    // With reflected input the register is held mirrored, so bytes enter at its low end and it
    // shifts right; otherwise they enter at the top of the order bits.
    if (!refin) {
        while (len--) crc = (crc << 8) ^ crctab[((crc >> (order - 8)) & 0xFF) ^ *p++];
    } else {
        while (len--) crc = (crc >> 8) ^ crctab[(crc ^ *p++) & 0xFF];
    }
    // The register is already mirrored when refin is set, so it is turned only when input and
    // output conventions differ.
    if (refout ^ refin) crc = static_cast<uint32_t>(reflect(crc, order));
    crc ^= crcxor;
    crc &= crcmask;
    return crc;
}

std::string CrcText(unsigned long crc)
{
    char text[12];
    snprintf(text, sizeof text, "%08X", static_cast<unsigned>(crc & 0xFFFFFFFFul));
    return text;
}

unsigned long TULMOB::CalcCRC32(const char* string, int len)
{
    crchighbit = static_cast<uint32_t>(1ul << (order - 1));
    // Builds the mask in two steps because shifting 1 by 32 is undefined where long has 32 bits;
    // order 32 gives 0xFFFFFFFF.
    crcmask = ((crchighbit - 1) << 1) | 1;
    // The table depends on order, polynom and refin only: the last one made
    // on this thread is reused when they are the same.
    thread_local struct {
        bool made = false;
        int order, refin;
        uint32_t polynom;
        uint32_t table[256];
    } last;
    if (last.made && last.order == order && last.refin == refin && last.polynom == polynom) {
        // The table is copied into the object because crctablefast reads the member, not the
        // thread's cache.
        memcpy(crctab, last.table, sizeof crctab);
    } else {
        generate_crc_table();
        last.made = true;
        last.order = order;
        last.refin = refin;
        last.polynom = polynom;
        memcpy(last.table, crctab, sizeof crctab);
    }

    if (direct) {
        crcinit_direct = crcinit;
        // Steps the register back through order zero bits, the reverse of the loop in the other
        // branch. It relies on an odd polynomial: the lowest bit then tells whether the polynomial
        // was applied.
        uint32_t crc = crcinit;
        for (int i = 0; i < order; ++i) {
            uint32_t bit = crc & 1;
            if (bit) crc ^= polynom;
            crc >>= 1;
            if (bit) crc |= crchighbit;
        }
        crcinit_nondirect = crc;
    } else {
        crcinit_nondirect = crcinit;
        // A non-direct start value is pushed through order zero bits to get the value the table
        // loop can start from.
        uint32_t crc = crcinit;
        for (int i = 0; i < order; ++i) {
            uint32_t bit = crc & crchighbit;
            crc <<= 1;
            if (bit) crc ^= polynom;
        }
        crc &= crcmask;
        crcinit_direct = crc;
    }
    // Empty or null input yields the CRC of no bytes, which is 0 for the standard model: all ones
    // XORed with all ones.
    if (len <= 0 || string == nullptr) return crctablefast(nullptr, 0);
    if (IsStandardCrc32()) {
        Crc32Stream crc;
        crc.Add(string, static_cast<size_t>(len));
        return crc.Value();
    }
    return crctablefast(reinterpret_cast<const unsigned char*>(string), static_cast<unsigned long>(len));
}

// ---------------------------------------------------------------------------
// Header

void TULMOB::SetMessType(int type)
{
    New_Mess_Type.SetValue(type);
}

int TULMOB::ComputeMessSize()
{
    OBGenSize = 0;
    for (FM94Elem* e : TULM_Elem) OBGenSize += e->GetMaxBits();
    MessSize = OBGenSize;
    return MessSize;
}

void TULMOB::SetWMO_ID(const char* ID)
{
    WMO_ID.SetValue(ID);
}

void TULMOB::SetLat(double L)
{
    // The raw value is the scaled degrees less the offset: with scale 2 and offset -9000, 12.5
    // would become 1250 + 9000 = 10250.
    StoreTruncated(Lat, L * Pow10(Lat.GetScale()) - Lat.GetOffset());
}

void TULMOB::SetLon(double L)
{
    StoreTruncated(Lon, L * Pow10(Lon.GetScale()) - Lon.GetOffset());
}

void TULMOB::SetObtime(struct tm obtime)
{
    // struct tm counts years from 1900 and months from 0, so 124 and 11 are stored as 2024 and 12.
    // Seconds are not carried.
    Year.SetValue(obtime.tm_year + 1900);
    Month.SetValue(obtime.tm_mon + 1);
    Day.SetValue(obtime.tm_mday);
    Hour.SetValue(obtime.tm_hour);
    Minute.SetValue(obtime.tm_min);
}

std::string TULMOB::GetWMO_ID() const
{
    FM94Value v = WMO_ID.GetValue();
    // A call sign may fill the whole field with no terminating NUL, so the search is bounded by
    // the field's width in characters.
    size_t n = strnlen(v.StrVal, static_cast<size_t>(WMO_ID.GetMaxBits() / 8));
    if (n == 0 || static_cast<unsigned char>(v.StrVal[0]) == 0xFF) return std::string();
    return std::string(v.StrVal, n);
}

double TULMOB::GetLat() const
{
    if (!Lat.IsValid() || Lat.GetRaw() == FM94Elem::kMissingRaw) return kNoPosition;
    return ElemPhysical(Lat);
}

double TULMOB::GetLon() const
{
    if (!Lon.IsValid() || Lon.GetRaw() == FM94Elem::kMissingRaw) return kNoPosition;
    return ElemPhysical(Lon);
}

int TULMOB::GetQuadrant() const
{
    double lat = GetLat();
    double lon = GetLon();
    // Exact comparison works here because the getters return this very constant.
    if (lat == kNoPosition || lon == kNoPosition) return -1;
    // The equator counts as north. Longitude 0 goes with the west in the north (7) and with the
    // east in the south (3).
    if (lat >= 0) return lon <= 0 ? 7 : 1;
    return lon >= 0 ? 3 : 5;
}

struct tm TULMOB::GetObTime() const
{
    struct tm t;
    memset(&t, 0, sizeof t);
    // Each missing field becomes -1 on its own, so check the fields before passing the result to
    // mktime, which would take month -1 as the December before.
    t.tm_year = Year.IsValid() ? Year.GetRawInt() - 1900 : -1;
    t.tm_mon = Month.IsValid() ? Month.GetRawInt() - 1 : -1;
    t.tm_mday = Day.IsValid() ? Day.GetRawInt() : -1;
    t.tm_hour = Hour.IsValid() ? Hour.GetRawInt() : -1;
    t.tm_min = Minute.IsValid() ? Minute.GetRawInt() : -1;
    t.tm_sec = 0;
    t.tm_wday = -1;
    t.tm_yday = -1;
    t.tm_isdst = -1;
    return t;
}

int TULMOB::GetMessType() const
{
    return New_Mess_Type.GetRawInt();
}
