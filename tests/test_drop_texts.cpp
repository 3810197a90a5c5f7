// One drop, one text: the GTS CRC and the probe serial number read the same
// in every product the program writes itself, so that one search finds a
// drop in all of them.
#include <cstdio>

#include "run/Conversion.h"
#include "convert.h"
#include "process.h"
#include "reports.h"

namespace {

// The text after `label` up to the end of its line in a NODC text.
std::string NodcValue(const std::string& nodc, const std::string& label)
{
    size_t at = nodc.find(label);
    if (at == std::string::npos) return "";
    at += label.size();
    return nodc.substr(at, nodc.find("\r\n", at) - at);
}

// Whether `text` stands in `bytes` at any bit offset (the characters of a
// BUFR message lie wherever its earlier fields end).
bool HoldsTextAtAnyBit(const std::vector<unsigned char>& bytes, const std::string& text)
{
    for (int shift = 0; shift < 8; ++shift) {
        std::string shifted;
        for (size_t i = 0; i + 1 < bytes.size(); ++i)
            shifted += static_cast<char>(((bytes[i] << shift) | (bytes[i + 1] >> (8 - shift))) & 0xFF);
        if (shifted.find(text) != std::string::npos) return true;
    }
    return false;
}

TEST(DropTexts, TheBufrSerialNumberIsTheNodcFilesText)
{
    for (int64_t serial : {1234, 123456, 999999, 0}) {
        ReportFields f;
        f.temps = RealisticTemps(300);
        f.serial = serial;
        Conversion c = Converted(EncodeV1(f), BufrRequest());
        std::string text = NodcValue(c.nodcText, " Probe Serial No: ");
        ASSERT_EQ(text.size(), 7u) << serial;
        EXPECT_TRUE(HoldsTextAtAnyBit(c.bufr, text)) << serial << ": no \"" << text << "\" in the BUFR message";
    }
}

TEST_F(Cli, ACrcOfALeadingZeroAndTheLineOfARepeatedDrop)
{
    // A drop whose GTS CRC begins with a zero digit.
    ReportFields f;
    Conversion c;
    for (int i = 0; i < 1000; ++i) {
        f.temps = RealisticTemps(200 + i);
        c = Converted(EncodeV1(f), BufrRequest());
        if (c.crc < 0x10000000ul) break;
    }
    ASSERT_LT(c.crc, 0x10000000ul);
    // The NODC line keeps its own width of eight, blank-filled.
    char nodc[16];
    snprintf(nodc, sizeof nodc, "%8X", static_cast<unsigned>(c.crc));
    EXPECT_EQ(NodcValue(c.nodcText, " GTS CRC: "), nodc);

    WriteFile(dir / "a.bin", EncodeV1(f));
    WriteFile(dir / "b.bin", EncodeV1(f));
    Outcome r = Quorvex("-d .");
    EXPECT_EQ(r.status, 0) << r.err;
    // The run names the repeated drop by its UUID.
    EXPECT_EQ(LinesWith(r.err, "quorvex: ./b.bin: the same drop as ./a.bin (UUID " + c.drop.uuid + ")"), 1) << r.err;
}

}  // namespace
