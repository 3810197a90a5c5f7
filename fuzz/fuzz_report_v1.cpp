// One buffer as a version-1 report through the whole conversion with every
// product asked for (NODC text, GTS CRC, BUFR message, plot), then the other
// products of the decoded report and its encoding read back.
#include "report_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    return quorvex_fuzz::RunVersion<JJVV>(1, bytes, size);
}
