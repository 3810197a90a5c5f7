// The observation header, its CRC-32 engine and the bit codec.
#include <gtest/gtest.h>

#include <cstring>

#include "reports.h"
#include "core/jjvv_1.h"

namespace {

// Opens the engine's parameters and the header's element list to the tests:
// the CRC model and the list layout are what is under test.
class Header : public JJVV {
public:
    using TULMOB::ComputeMessSize;
    using TULMOB::crcinit;
    using TULMOB::crcinit_direct;
    using TULMOB::crcinit_nondirect;
    using TULMOB::crctab;
    using TULMOB::direct;
    using TULMOB::order;
    using TULMOB::polynom;
    using TULMOB::refin;
    using TULMOB::refout;
    using TULMOB::crcxor;
    using TULMOB::reflect;
    using TULMOB::TULM_Elem;
    using TULMOB::No_TULMOBS_Elements;
    using TULMOB::TULMOBSize;
    using TULMOB::MessSize;
    using TULMOB::SetMessType;
};

// A header of the call sign ZZ99 with the raw position fields given.
std::vector<char> HeaderAt(uint64_t rawLat, uint64_t rawLon)
{
    // The widths add up to the 172 bits of the element list: nine characters (72 bits), then 6,
    // 10, 25, 26, 12, 4, 6, 5 and 6. No field is tagged, so a changed width or order here shifts
    // everything decoded after it.
    BitWriter w;
    w.Text("ZZ99", 9).Ones(6).Put(1, 10).Put(rawLat, 25).Put(rawLon, 26);
    w.Put(2026, 12).Put(12, 4).Put(14, 6).Put(16, 5).Put(45, 6);
    return w.Bytes();
}

unsigned long Crc(Header& h, const std::string& s)
{
    // The length is passed along with the pointer, so a zero byte counts as data. The one-byte
    // case in the check values depends on that.
    return h.CalcCRC32(s.data(), static_cast<int>(s.size()));
}

TEST(Crc32, CheckValues)
{
    Header h;
    // This is the usual check string for CRC models; the expected value is that of the common
    // reflected CRC-32 with all-ones initial value and final XOR.
    EXPECT_EQ(Crc(h, "123456789"), 0xCBF43926ul);
    // With no bytes the all-ones start value meets the all-ones final XOR, which gives zero.
    EXPECT_EQ(Crc(h, ""), 0x00000000ul);
    // A zero byte still changes the result because the register starts at all ones: 0x00FFFFFF ^
    // crctab[255] = 0x2DFD1072, and the final XOR turns that into 0xD202EF8D.
    EXPECT_EQ(Crc(h, std::string(1, '\0')), 0xD202EF8Dul);
    EXPECT_EQ(Crc(h, "abc"), 0x352441C2ul);
    EXPECT_EQ(Crc(h, "abc"), 0x352441C2ul);  // no state carried between calls
    EXPECT_EQ(h.crctab[1], 0x77073096u);
    // Index 128 has its single one bit shifted out at the eighth step, so the entry is the
    // reflected polynomial itself.
    EXPECT_EQ(h.crctab[128], 0xEDB88320u);
    EXPECT_EQ(h.crctab[255], 0x2D02EF8Du);
    EXPECT_EQ(h.crcinit_nondirect, 0x46AF6449u);
}

TEST(Crc32, ParameterVariants)
{
    Header nondirect;
    // The start value is given in its nondirect form, which the engine has to turn into the direct
    // one. The result must equal the default model's, and crcinit_direct shows the converted
    // value.
    nondirect.direct = 0;
    nondirect.crcinit = 0x46AF6449u;
    EXPECT_EQ(Crc(nondirect, "123456789"), 0xCBF43926ul);
    EXPECT_EQ(nondirect.crcinit_direct, 0xFFFFFFFFu);

    Header unreflected;
    unreflected.refin = 0;
    unreflected.refout = 0;
    EXPECT_EQ(Crc(unreflected, "123456789"), 0xFC891918ul);

    Header ccitt;
    // The parameters change after construction, so whatever the engine derives from them must be
    // worked out no earlier than the CalcCRC32 call. A table built for good in the constructor
    // would fail here.
    ccitt.order = 16;
    ccitt.polynom = 0x1021;
    ccitt.crcinit = 0xFFFF;
    ccitt.crcxor = 0;
    ccitt.refin = 0;
    ccitt.refout = 0;
    EXPECT_EQ(Crc(ccitt, "123456789"), 0x29B1ul);
}

TEST(Crc32, Reflect)
{
    Header h;
    EXPECT_EQ(h.reflect(0x1, 32), 0x80000000ul);
    EXPECT_EQ(h.reflect(0xF0, 8), 0x0Ful);
    // 0001 0010 0011 0100 read backwards is 0010 1100 0100 1000, that is 0x2C48.
    EXPECT_EQ(h.reflect(0x1234, 16), 0x2C48ul);
    // Bits above the given width are dropped: the ninth bit of 0x1FF does not reach the result.
    EXPECT_EQ(h.reflect(0x1FF, 8), 0xFFul);
}

TEST(ObservationHeader, FreshHeader)
{
    TULMOB t;
    EXPECT_EQ(t.GetTULM_OB_size(), 10);
    EXPECT_EQ(t.GetLat(), -9999);
    EXPECT_EQ(t.GetLon(), -9999);
    EXPECT_EQ(t.GetQuadrant(), -1);
    EXPECT_EQ(t.GetWMO_ID(), "");
    struct tm ob = t.GetObTime();
    EXPECT_EQ(ob.tm_year, -1);
    EXPECT_EQ(ob.tm_mon, -1);
    EXPECT_EQ(ob.tm_mday, -1);
    EXPECT_EQ(ob.tm_hour, -1);
    EXPECT_EQ(ob.tm_min, -1);
    // The element list ends with the minute, so seconds are zero even when the other time fields
    // are missing.
    EXPECT_EQ(ob.tm_sec, 0);
    EXPECT_EQ(t.GetMessType(), -1);
}

TEST(ObservationHeader, ElementListOfTheHeader)
{
    Header h;
    EXPECT_EQ(h.No_TULMOBS_Elements, 10);
    EXPECT_EQ(h.TULMOBSize, 172);
    // The order matters as much as the ids: the decoder takes the bits of a message in list order,
    // as HeaderAt writes them.
    const int ids[] = {1011, 48211, 48216, 5001, 6001, 4001, 4002, 4003, 4004, 4005};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(h.TULM_Elem[static_cast<size_t>(i)]->GetClassId(), ids[i]);
}

TEST(ObservationHeader, Positions)
{
    // Raw values in 1e-5 degrees from -90 and -180 degrees.
    struct Case {
        // A raw value is (degrees + 90) * 100000 for latitude and (degrees + 180) * 100000 for
        // longitude, so -12.3456 becomes 7765440. The 25 and 26 bits can hold more than the valid
        // range, which makes the last case possible.
        uint64_t rawLat, rawLon;
        double lat, lon;
    } cases[] = {
        {13500000, 18000000, 45.0, 0.0},
        {0, 36000000, -90.0, 180.0},
        {18000000, 0, 90.0, -180.0},
        {7765440, 22567890, -12.3456, 45.6789},
        {18000001, 36000001, -9999, -9999},  // out of range: missing
    };
    for (const Case& c : cases) {
        Message m(HeaderAt(c.rawLat, c.rawLon));
        JJVV h;
        int pos = 0;
        ASSERT_TRUE(h.DecodeElements(0, 10, m.get(), &pos));
        EXPECT_EQ(h.GetLat(), c.lat);
        EXPECT_EQ(h.GetLon(), c.lon);
    }
    JJVV h;
    // In raw units this is 13512345.6; the fraction is cut off, leaving 45.12345.
    h.SetLat(45.123456);
    EXPECT_EQ(h.GetLat(), 45.12345);  // truncated, not rounded
    h.SetLat(95.0);  // rejected: missing
    EXPECT_EQ(h.GetLat(), -9999);
    // Converting a double outside the range of an integer type is undefined in C++, so the range
    // has to be tested before the conversion.
    h.SetLat(1e300);  // far outside any int: rejected, not converted
    EXPECT_EQ(h.GetLat(), -9999);
}

TEST(ObservationHeader, Quadrant)
{
    struct Case {
        double lat, lon;
        int quadrant;
    } cases[] = {{0, 0, 7}, {-0.00001, 0, 3}, {10, 10, 1}, {-10, -10, 5}, {0, -0.5, 7}, {-10, 10, 3}};
    // Latitude zero counts as north. Longitude zero goes with the west in the north, where (0, 0)
    // gives 7, but with the east in the south, where (-0.00001, 0) gives 3.
    for (const Case& c : cases) {
        Header h;
        h.SetLat(c.lat);
        h.SetLon(c.lon);
        EXPECT_EQ(h.GetQuadrant(), c.quadrant) << c.lat << "," << c.lon;
    }
    Header missing;
    // The quadrant needs both coordinates; a longitude alone gives the missing value.
    missing.SetLon(10);
    EXPECT_EQ(missing.GetQuadrant(), -1);
}

TEST(ObservationHeader, TimeAndCallSign)
{
    Header h;
    struct tm in = When(2006, 3, 15, 12, 30);
    in.tm_sec = 45;
    h.SetObtime(in);
    struct tm out = h.GetObTime();
    EXPECT_EQ(out.tm_year, 106);
    EXPECT_EQ(out.tm_mon, 2);
    EXPECT_EQ(out.tm_mday, 15);
    EXPECT_EQ(out.tm_hour, 12);
    EXPECT_EQ(out.tm_min, 30);
    EXPECT_EQ(out.tm_sec, 0);
    h.SetObtime(When(2006, 13, 15, 12, 30));  // no thirteenth month
    out = h.GetObTime();
    // A rejected month replaces the earlier one with the missing value and leaves the other fields
    // usable. Decoding an all-ones field behaves differently: it keeps the earlier value.
    EXPECT_EQ(out.tm_mon, -1);
    EXPECT_EQ(out.tm_mday, 15);

    h.SetWMO_ID("ZZ99");
    EXPECT_EQ(h.GetWMO_ID(), "ZZ99");
    // Ten characters are cut to the nine that the field holds.
    h.SetWMO_ID("ABCDEFGHIJ");
    EXPECT_EQ(h.GetWMO_ID(), "ABCDEFGHI");
    h.SetWMO_ID("");
    EXPECT_EQ(h.GetWMO_ID(), "");
    // The literal is split because A, B and C are hex digits and would otherwise be read as part
    // of the escape. A call sign starting with this byte reads back as empty.
    h.SetWMO_ID("\xFF" "ABC");
    EXPECT_EQ(h.GetWMO_ID(), "");

    // 1023 is all ones in the 10-bit field, the pattern for a missing value.
    h.SetMessType(1023);
    EXPECT_EQ(h.GetMessType(), -1);
}

TEST(BitCodec, BitNumbering)
{
    Header h;
    char b80[] = {'\x80'};
    char b01[] = {'\x01'};
    char b0080[] = {'\x00', '\x80'};
    char b0001[] = {'\x00', '\x01'};
    // Bits are numbered from 1, starting at the most significant bit of the first byte: bit 8 is
    // the lowest of byte 0 and bit 9 the highest of byte 1.
    EXPECT_TRUE(h.CheckBit(1, b80));
    EXPECT_FALSE(h.CheckBit(2, b80));
    EXPECT_TRUE(h.CheckBit(8, b01));
    EXPECT_TRUE(h.CheckBit(9, b0080));
    EXPECT_TRUE(h.CheckBit(16, b0001));

    char ff[] = {'\xFF'};
    h.SetBit(3, 0, ff);
    EXPECT_EQ(static_cast<unsigned char>(ff[0]), 0xDF);
    char ff2[] = {'\xFF'};
    h.SetBit(3, 1, ff2);
    EXPECT_EQ(static_cast<unsigned char>(ff2[0]), 0xFF);
    char zero[] = {'\x00'};
    // SetBit can clear a bit but does not raise one, so writing 1 into a zero byte changes
    // nothing. A buffer written with it has to start as all ones.
    h.SetBit(3, 1, zero);
    EXPECT_EQ(static_cast<unsigned char>(zero[0]), 0x00);
}

TEST(BitCodec, SingleElementDecode)
{
    Header h;
    Message m({'\xA5', '\xF0'});
    FXY22042S t;
    int pos = 0;
    ASSERT_TRUE(h.DecodeElements(m.get(), &pos, &t));
    EXPECT_EQ(t.GetRaw(), 0xA5Fu);
    EXPECT_EQ(pos, 12);
    FXY22063 depth;  // 14 bits: one more than is left after 4
    pos = 4;
    FXY22042S t2;
    ASSERT_TRUE(h.DecodeElements(m.get(), &pos, &t2));
    EXPECT_EQ(t2.GetRaw(), 0x5F0u);
    EXPECT_EQ(pos, 16);
    // From here 13 of the 16 bits remain, one short of the 14 needed. A failed read must leave
    // both the position and the element as they were.
    pos = 3;
    EXPECT_FALSE(h.DecodeElements(m.get(), &pos, &depth));
    EXPECT_EQ(pos, 3);
    EXPECT_FALSE(depth.IsValid());
}

TEST(BitCodec, MissingAndRejectedFields)
{
    Header h;
    FXY4005 minute;  // 6 bits
    Message ones({'\xFC'});
    int pos = 0;
    ASSERT_TRUE(h.DecodeElements(ones.get(), &pos, &minute));
    EXPECT_EQ(pos, 6);
    EXPECT_FALSE(minute.IsValid());
    EXPECT_EQ(minute.GetRaw(), 0xFFFFFFFFu);

    // An all-ones field keeps the value that was there before.
    minute.SetValue(30);
    pos = 0;
    ASSERT_TRUE(h.DecodeElements(ones.get(), &pos, &minute));
    EXPECT_EQ(minute.GetRaw(), 30u);

    FXY4002 month;
    Message zero({'\x00'});
    pos = 0;
    // Success means only that the bits were there. Month 0 is read without error and still leaves
    // the element invalid, so callers have to ask IsValid as well.
    ASSERT_TRUE(h.DecodeElements(zero.get(), &pos, &month));
    EXPECT_FALSE(month.IsValid());

    FXY48302 tag;
    Message fe({'\xFF', '\xFF', '\xFF', '\xFE'});
    pos = 0;
    ASSERT_TRUE(h.DecodeElements(fe.get(), &pos, &tag));
    EXPECT_FALSE(tag.IsValid());
}

TEST(BitCodec, TextFields)
{
    Header h;
    FXY1011 call;
    Message abc({'A', 'B', 'C', 0, 0, 0, 0, 0, 0});
    int pos = 0;
    ASSERT_TRUE(h.DecodeElements(abc.get(), &pos, &call));
    EXPECT_STREQ(call.GetBufrVal(), "ABC");
    // All nine bytes are in use and none is a terminator, so the element has to supply the one
    // that GetBufrVal's string ends with.
    Message nine({'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I'});
    pos = 0;
    ASSERT_TRUE(h.DecodeElements(nine.get(), &pos, &call));
    EXPECT_STREQ(call.GetBufrVal(), "ABCDEFGHI");
}

TEST(BitCodec, WalkOverTheList)
{
    Header h;
    BitWriter w;
    w.Text("ZZ99", 9).Ones(6).Put(1, 10).Put(13500000, 25).Put(22567890, 26);
    w.Put(2026, 12).Put(12, 4).Put(14, 6).Put(16, 5).Put(45, 6);
    Message m(w.Bytes());
    int pos = 0;
    // An empty range succeeds and consumes nothing.
    EXPECT_TRUE(h.DecodeElements(0, 0, m.get(), &pos));
    EXPECT_EQ(pos, 0);
    ASSERT_TRUE(h.DecodeElements(0, 10, m.get(), &pos));
    EXPECT_EQ(pos, 172);
    EXPECT_EQ(h.GetWMO_ID(), "ZZ99");
    EXPECT_EQ(h.GetLat(), 45.0);
    EXPECT_EQ(h.GetObTime().tm_min, 45);

    // Cut inside the minute field: the walk stops there.
    Header cut;
    std::vector<char> bytes = w.Bytes();
    // The minute starts at bit 166 and needs 6 bits, but only 2 are left. The position stays at
    // the start of the field that failed, and the fields before it keep their decoded values.
    bytes.resize(21);  // 168 bits
    Message short_(bytes);
    pos = 0;
    EXPECT_FALSE(cut.DecodeElements(0, 10, short_.get(), &pos));
    EXPECT_EQ(pos, 166);
    EXPECT_EQ(cut.GetObTime().tm_hour, 16);
    EXPECT_EQ(cut.GetObTime().tm_min, -1);
}

}  // namespace
