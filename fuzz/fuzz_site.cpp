// The site attributes of -a: any text through their parser; what it takes
// goes into the netCDF file of a drop, which must then be written.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "products/NetCdf.h"
#include "run/Conversion.h"
#include "../tests/reports.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    if (size > 1 << 16) return 0;
    static const bool started = [] {
        std::string why;
        return StartNetCdfLibrary(&why);
    }();
    if (!started) abort();
    std::vector<SiteAttribute> site;
    std::string why;
    if (!ParseSiteAttributes(std::string(reinterpret_cast<const char*>(bytes), size), &site, &why)) {
        if (why.empty()) {
            fprintf(stderr, "\n*** site harness: refused without a reason\n");
            abort();
        }
        return 0;
    }
    // A drop that has its file, with the attributes taken.
    static const std::vector<char> report = [] {
        ReportFields f;
        f.temps = RealisticTemps(50);
        return EncodeV1(f);
    }();
    std::vector<char> copy = report;
    RetMess data{static_cast<int>(copy.size()), copy.data()};
    ConversionRequest request;
    request.netcdf = true;
    request.site = &site;
    Conversion c;
    if (!ConvertReport(&data, request, &c) || c.netcdf.empty()) {
        fprintf(stderr, "\n*** site harness: no netCDF file with attributes the parser took: %s\n",
                c.noNetcdfReason.c_str());
        abort();
    }
    return 0;
}
