// Compact binary reports through their decoder.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/jjvv_1.h"

// Runs one buffer, copied because the input bytes are const, through DecodeTULMIVJJ, then builds
// the NODC form of whatever was decoded.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    if (size > 1 << 16) return 0;
    std::vector<char> copy(bytes, bytes + size);
    RetMess data{static_cast<int>(size), copy.data()};
    JJVV r;
    r.DecodeTULMIVJJ(&data, 0, 0, 0);
    unsigned long crc = 0xFFFFFFFFul;
    r.NODCform(&crc);
    return 0;
}
