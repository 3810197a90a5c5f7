// One buffer through the whole conversion of every report version: both
// report objects, clean-up, tail depth, BATHY message and CRC, inflection
// points and the NODC text.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Conversion.h"
#include "jjvv_3.h"

namespace {

template <class Report>
void Convert(RetMess* data)
{
    // The other products of a decoded report.
    Report r;
    r.DecodeBinMess(data);
    r.ComputeInflectionPoints();
    r.BuildJJVVMess(2);
    bool flag;
    r.ComputeMessCRC(&flag);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    if (size > 1 << 16) return 0;
    std::vector<char> copy(bytes, bytes + size);
    RetMess data{static_cast<int>(size), copy.data()};
    Conversion conversion;
    ConvertReport(&data, ConversionRequest(), &conversion);
    Convert<JJVV>(&data);
    Convert<JJVV_2>(&data);
    Convert<JJVV_3>(&data);
    return 0;
}
