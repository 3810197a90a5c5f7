// One buffer, whatever its version bytes say, through the whole conversion
// with every product asked for, twice (the products must not change), and
// through the decoder of every report version with its other products: a
// version-1 message read by the version-2 and version-3 decoders, a message
// of no known version read by all three.
#include "report_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    using namespace quorvex_fuzz;
    if (size > kMaxReportBytes) return -1;
    std::vector<char> copy(bytes, bytes + size);
    RetMess data{static_cast<int>(size), copy.data()};

    ConversionRequest request;
    request.bufr = true;
    request.plot = true;
    request.netcdf = true;
    Conversion first;
    if (size >= static_cast<size_t>(kRecognitionBytes) && ConvertReport(&data, request, &first)) {
        CheckConversion(first);
        Conversion second;
        ConvertReport(&data, request, &second);
        if (second.nodcText != first.nodcText || second.crc != first.crc || second.bufr != first.bufr ||
            second.svg != first.svg || second.netcdf != first.netcdf || second.callSign != first.callSign)
            Fail("the same report converts to other products the second time");
    }

    int type = size > 0 && (bytes[size - 1] & 1) ? 3 : 2;
    OtherProducts<JJVV>(&data, type);
    OtherProducts<JJVV_2>(&data, type);
    OtherProducts<JJVV_3>(&data, type);
    return 0;
}
