// The drop as every product reads it. A full-resolution drop longer than
// its probe's fall runs past the deepest point of the fall-rate equation,
// where the equation's depths run back up: those samples have no depth,
// and no product carries or draws them. Each product's depths then never
// go back up, and the drop's deepest depth is that of its deepest sample
// that has one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "run/Conversion.h"
#include "bufr_levels.h"
#include "convert.h"
#include "netcdf_read_back.h"
#include "plot_reader.h"
#include "reports.h"

TEST(DropDepths, SamplesPastTheDeepestPointOfTheFallRateEquationInEveryProduct)
{
    const struct {
        int probe;
        size_t withDepth;  // the samples up to the deepest point, at t = -A / (2 b)
    } cases[] = {
        {41, 14981},  // T-7 of the older equation: 4,848 m after 1,498 s
        {42, 14868},  // T-7: 4,974 m after 1,487 s
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("probe " + std::to_string(c.probe));
        ReportFields r;
        r.inst = c.probe;
        r.temps = RealisticTemps(26000);
        ConversionRequest request = BufrRequest();
        request.plot = true;
        request.netcdf = true;
        const Conversion out = Converted(EncodeV1(r), request);
        const Drop& drop = out.drop;

        // The drop: the samples with a depth come first, their depths never
        // decrease.
        ASSERT_EQ(drop.levels.size(), 26000u);
        for (size_t k = 0; k < drop.levels.size(); ++k) {
            ASSERT_EQ(drop.levels[k].hasDepth, k < c.withDepth) << k;
            if (k > 0 && k < c.withDepth) {
                ASSERT_GE(drop.levels[k].depth, drop.levels[k - 1].depth) << k;
            }
        }
        const float deepest = drop.levels[c.withDepth - 1].depth;
        ASSERT_TRUE(drop.tailDepth);

        // The page: the deepest depth is that of the deepest sample that
        // has one, not that of the last sample, on its way back up.
        ASSERT_TRUE(drop.deepest);
        EXPECT_EQ(*drop.deepest, static_cast<int>(deepest + 0.5f));
        EXPECT_EQ(out.row.deepest, *drop.deepest);

        // BUFR: the levels down to the tail depth, and nothing after them.
        ASSERT_FALSE(out.bufr.empty()) << out.noBufrReason;
        const std::vector<double> levels = LevelsOfMessage(out.bufr).depth;
        ASSERT_FALSE(levels.empty());
        for (size_t k = 1; k < levels.size(); ++k) ASSERT_GE(levels[k], levels[k - 1]) << "level " << k;
        EXPECT_LE(levels.back(), *drop.tailDepth);
        EXPECT_GT(levels.back(), *drop.tailDepth - 1.0);

        // netCDF: depths strictly increasing, the deepest no deeper than the
        // deepest point.
        ReadBack nc(out.netcdf);
        ASSERT_TRUE(nc.ok()) << out.noNetcdfReason;
        const std::vector<float> z = nc.Floats("z");
        ASSERT_GT(z.size(), c.withDepth - 20);
        ASSERT_LE(z.size(), c.withDepth);
        for (size_t k = 1; k < z.size(); ++k) ASSERT_GT(z[k], z[k - 1]) << "level " << k;
        EXPECT_LE(z.back(), deepest);

        // The plot: the dots of each kind follow the samples down and never
        // come back up; the deepest of them is the deepest sample.
        XmlNode svg;
        std::string error;
        ASSERT_TRUE(XmlReader::Read(out.svg, &svg, &error)) << error;
        const ReadAxis down = AxisOf(svg, "depth-axis", false);
        double lowest = -1;
        for (const char* cls : {"samples", "flagged3", "flagged4", "offscale"})
            for (const XmlNode* path : svg.WithClass(cls)) {
                const std::vector<std::pair<double, double>> dots = Dots(path->Attr("d"));
                for (size_t k = 1; k < dots.size(); ++k)
                    ASSERT_GE(dots[k].second, dots[k - 1].second - 0.01) << cls << " dot " << k << " drawn back up";
                for (const auto& dot : dots) lowest = std::max(lowest, dot.second);
            }
        EXPECT_NEAR(lowest, down.At(deepest), 0.11);
    }
}
