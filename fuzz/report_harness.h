// What the report harnesses share: the whole conversion of one buffer with
// every product asked for, the other products of a decoded report, and
// checks of what comes out (a BUFR message must hold together, a plot must
// be well-formed XML, what the encoder writes the decoder must read whole).
#ifndef QUORVEX_FUZZ_REPORT_HARNESS_H
#define QUORVEX_FUZZ_REPORT_HARNESS_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "run/Conversion.h"
#include "drop/RunDrops.h"
#include "page/DropsPage.h"
#include "core/jjvv_3.h"
#include "checks.h"

namespace quorvex_fuzz {

// Longest buffer a report harness takes: above the longest report there
// is (version 3 with 65,535 inflection points and every rider block,
// 214,341 bytes), which the run with long inputs reaches (-max_len).
constexpr size_t kMaxReportBytes = 1 << 18;

// The most groups of a profile the count field holds.
constexpr int kMostCountedGroups = 65534;

[[noreturn]] inline void Fail(const char* what, const std::string& detail = std::string())
{
    fprintf(stderr, "\n*** report harness: %s%s%s\n", what, detail.empty() ? "" : ": ", detail.c_str());
    abort();
}

// The products of one conversion, as the driver would ask for them all.
inline void CheckConversion(const Conversion& c)
{
    if (c.bufr.empty()) {
        if (c.noBufrReason.empty()) Fail("no BUFR message and no reason");
    } else {
        std::string fault = BufrFault(c.bufr);
        if (!fault.empty()) Fail("the BUFR message does not hold together", fault);
    }
    if (c.svg.empty()) Fail("no plot");
    std::string fault = XmlFault(c.svg);
    if (!fault.empty()) Fail("the plot is no well-formed XML", fault);
}

// An encoded report in a buffer that lives as long as `hold`.
inline RetMess Encode(JJVV& r, int type, OwnedMess*)
{
    return r.BuildBinMess(type);
}

inline RetMess Encode(JJVV_3& r, int type, OwnedMess* hold)
{
    *hold = r.BuildBinMess(type);
    return hold->View();
}

// The products a decoded report gives besides the conversion: inflection
// points, the BATHY message of one-metre values, the CRC of the report as
// transmitted (which encodes it at full resolution); then the report encoded
// as one-metre values or as inflection points (`type` 2 or 3), which must
// decode to its end. More groups than the count field holds (65,534) are
// sent with the count missing: the decoder then reads groups to the end of
// the message (a version-3 report's rider blocks among them) and takes the
// message as cut inside the profile.
template <class Report>
void OtherProducts(RetMess* data, int type)
{
    Report r;
    r.DecodeBinMess(data);
    r.ComputeInflectionPoints();
    r.BuildJJVVMess(2);
    bool flag;
    r.ComputeMessCRC(&flag);

    Report back;
    OwnedMess hold;
    RetMess m = Encode(r, type, &hold);
    if (m.size == 0) return;
    std::vector<char> copy(m.Mess, m.Mess + m.size);
    RetMess again{m.size, copy.data()};
    const bool whole = back.DecodeBinMess(&again);
    const int groups = type == 2 ? r.GetLastOMDepth() / 2 : r.GetNumInflectPts();
    const int read = type == 2 ? back.GetLastOMDepth() / 2 : back.GetNumInflectPts();
    if (groups > kMostCountedGroups ? read < groups || back.GetDecodeEnd() != JJVV::kCutInProfile : !whole)
        Fail("an encoded report does not decode whole",
             "data type " + std::to_string(type) + ", stopped " + DecodeEndText(back.GetDecodeEnd()));
}

// One buffer as a report of `version` (1, 2 or 3) of the report class
// `Report`: the header bytes 9 and 10 are set to name that version, so that
// every input reaches its decoder.
template <class Report>
int RunVersion(int version, const uint8_t* bytes, size_t size)
{
    if (size < static_cast<size_t>(kRecognitionBytes) || size > kMaxReportBytes) return -1;
    std::vector<char> copy(bytes, bytes + size);
    copy[9] = static_cast<char>(0xFC | (version >> 8));
    copy[10] = static_cast<char>(version & 0xFF);
    RetMess data{static_cast<int>(size), copy.data()};

    ConversionRequest request;
    request.bufr = true;
    request.plot = true;
    Conversion conversion;
    if (!ConvertReport(&data, request, &conversion)) Fail("a report of a known version is not converted");
    if (conversion.version != version) Fail("converted as another version");
    CheckConversion(conversion);
    RunDrops drops;
    drops.Add("drop", RecordOf(Drop(conversion.drop)));
    DropsPage(drops);
    DropsTable(drops);

    // One of the two encodings per input, chosen by its last byte, keeps
    // the runs fast; the mutations reach both.
    OtherProducts<Report>(&data, 2 + (bytes[size - 1] & 1));
    return 0;
}

}  // namespace quorvex_fuzz

#endif
