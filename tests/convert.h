// Test helper: one report converted as a run converts it.
#ifndef QUORVEX_TESTS_CONVERT_H
#define QUORVEX_TESTS_CONVERT_H

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "bitpack.h"
#include "run/Conversion.h"

// The products of `report`, a report of a known version, as the conversion
// makes them for `request`.
inline Conversion Converted(std::vector<char> report, const ConversionRequest& request)
{
    Message m(std::move(report));
    Conversion out;
    EXPECT_TRUE(ConvertReport(m.get(), request, &out));
    return out;
}

// What -b asks for: the BUFR message, from the originating centre `origin`.
inline ConversionRequest BufrRequest(const BufrOrigin& origin = BufrOrigin())
{
    ConversionRequest request;
    request.bufr = true;
    request.origin = origin;
    return request;
}

// What -p asks for: the plot and the drop's line of the page, drawn in
// `work` when one is given.
inline ConversionRequest PlotRequest(PlotWorkspace* work = nullptr)
{
    ConversionRequest request;
    request.plot = true;
    request.plotWork = work;
    return request;
}

#endif
