// BATHY text through the decoder and its section parsers, then the products.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/jjvv_1.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    if (size > 1 << 16) return 0;
    std::string text(reinterpret_cast<const char*>(bytes), size);
    JJVV r;
    r.DecodeJJVV(text);
    std::string m = r.BuildJJVVMess(2);
    unsigned long crc = 0xFFFFFFFFul;
    r.CalcJJVVCrc(&m, &crc);
    r.CalcJJVVCrc(&text, &crc);
    r.NODCform(&crc);
    RetMess built = r.BuildBinMess(3);
    if (built.size > 0) {
        JJVV back;
        back.DecodeBinMess(&built);
    }
    return 0;
}
