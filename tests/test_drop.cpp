// The drop as every product reads it: its identity (the UUID) for every
// drop, the ship's name without its padding, the tail depth only where a
// profile has one. A full-resolution drop longer than
// its probe's fall runs past the deepest point of the fall-rate equation,
// where the equation's depths run back up: those samples have no depth,
// and no product carries or draws them. Each product's depths then never
// go back up, and the drop's deepest depth is that of its deepest sample
// that has one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <set>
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

namespace {

std::vector<char> SampleReport(const std::string& name)
{
    std::ifstream in(std::string(QUORVEX_SAMPLES) + "/" + name, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

// Every drop has a UUID, made from its call sign, time, position, GTS CRC
// and unique tag, each empty where the drop lacks it; drops that differ in
// any of them have different UUIDs; a drop with a netCDF file carries its
// UUID there as profile_id.
TEST(DropIdentity, EveryDropHasItsUuid)
{
    // The sample that docs/netcdf.md names by its UUID, from the text
    // "ZZ99|2026-12-14T16:45:00Z|-12.34560|45.67890|125DED2E|FA45960C".
    EXPECT_EQ(Converted(SampleReport("ZZ99-v1-full.bin"), ConversionRequest()).drop.uuid,
              "b0d8ba97-d23f-5060-9caf-e1701038fab9");
    // A drop of a call sign alone: "ZZ99|||||".
    ReportFields bare;
    bare.temps = RealisticTemps(100);
    bare.year = bare.month = bare.day = bare.hour = bare.minute = -1;
    bare.lat = bare.lon = -1;
    bare.tag = -1;
    EXPECT_EQ(Converted(EncodeV1(bare), ConversionRequest()).drop.uuid, "ac4cffc3-fa64-56f9-981d-8047fb082e1b");

    struct Case {
        const char* name;
        void (*change)(ReportFields&);
        bool netcdf;  // the drop gets a netCDF file
    };
    const Case cases[] = {
        {"every field", [](ReportFields&) {}, true},
        {"another minute", [](ReportFields& f) { f.minute = 46; }, true},
        {"another latitude", [](ReportFields& f) { f.lat += 1; }, true},
        {"another longitude", [](ReportFields& f) { f.lon += 1; }, true},
        {"another call sign", [](ReportFields& f) { f.callSign = "ZZ01"; }, true},
        {"another tag", [](ReportFields& f) { f.tag = 0x777; }, true},
        {"another profile", [](ReportFields& f) { f.temps = RealisticTemps(200); }, true},
        {"no tag", [](ReportFields& f) { f.tag = -1; }, true},
        {"no time", [](ReportFields& f) { f.year = f.month = f.day = f.hour = f.minute = -1; }, false},
        {"30 February", [](ReportFields& f) { f.month = 2, f.day = 30; }, false},
        {"no position", [](ReportFields& f) { f.lat = f.lon = -1; }, false},
        {"no latitude", [](ReportFields& f) { f.lat = -1; }, false},
        {"no call sign", [](ReportFields& f) { f.callSign = ""; }, true},
        {"nothing but the profile", [](ReportFields& f) { f.callSign = "", f.lat = f.lon = f.tag = f.year = -1; }, false},
    };
    ConversionRequest request;
    request.netcdf = true;
    std::set<std::string> seen;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReportFields f;
        f.temps = RealisticTemps(300);
        c.change(f);
        const Conversion out = Converted(EncodeV1(f), request);
        const std::string& uuid = out.drop.uuid;
        ASSERT_EQ(uuid.size(), 36u);
        EXPECT_EQ(uuid[14], '5') << uuid;
        EXPECT_TRUE(seen.insert(uuid).second) << "a UUID of another drop: " << uuid;
        ASSERT_EQ(out.netcdf.empty(), !c.netcdf) << out.noNetcdfReason;
        if (!c.netcdf) continue;
        ReadBack nc(out.netcdf);
        EXPECT_EQ(nc.Text(nullptr, "uuid"), uuid);
        EXPECT_EQ(nc.Texts("profile_id"), std::vector<std::string>{uuid});
    }
    // The same report, the same UUID.
    ReportFields f;
    f.temps = RealisticTemps(300);
    EXPECT_EQ(Converted(EncodeV1(f), ConversionRequest()).drop.uuid, Converted(EncodeV1(f), request).drop.uuid);
}

// The ship's name without the blanks that pad it; a name of blanks alone
// is an empty name, not a missing one.
TEST(DropFields, TheShipNameWithoutItsPadding)
{
    const struct {
        const char* report;
        std::optional<std::string> name;
    } cases[] = {
        {"MV OCEAN TEST", "MV OCEAN TEST"},
        {"MV OCEAN TEST     ", "MV OCEAN TEST"},
        {"  MV OCEAN", "  MV OCEAN"},
        {"     ", ""},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        ReportFields f;
        f.temps = RealisticTemps(50);
        f.ship = c.report;
        EXPECT_EQ(Converted(EncodeV2(f), ConversionRequest()).drop.shipName, c.name) << "\"" << c.report << "\"";
    }
}

// Only a profile of samples or of two-metre values has a tail depth.
TEST(DropFields, ATailDepthForSamplesAndTwoMetreValuesOnly)
{
    for (int type : {1, 2, 3}) {
        SCOPED_TRACE("data type " + std::to_string(type));
        ReportFields f = InflectionPointReport({{0, 2000}, {120, 1500}, {400, 900}});
        if (type != 3) {
            f = ReportFields();
            f.dataType = type;
            f.temps = RealisticTemps(2000);
        }
        const Drop drop = Converted(EncodeV2(f), ConversionRequest()).drop;
        EXPECT_EQ(drop.tailDepth.has_value(), type != 3);
    }
}

// The drop's own fields, each absent where the report lacks it, are what
// the checks of the drop as a whole read: a latitude without a longitude
// is no position, and a missing year is no date.
TEST(DropFields, TheChecksOfTheWholeDropReadItsFields)
{
    ReportFields f;
    f.temps = RealisticTemps(300);
    f.lon = 36000001;  // beyond 180 degrees: rejected, so missing
    f.year = -1;
    const Drop drop = Converted(EncodeV1(f), ConversionRequest()).drop;
    ASSERT_TRUE(drop.latitude);
    EXPECT_DOUBLE_EQ(*drop.latitude, -12.3456);
    EXPECT_FALSE(drop.longitude);
    EXPECT_FALSE(drop.position);
    EXPECT_FALSE(drop.year);
    EXPECT_EQ(drop.month, 12);
    EXPECT_EQ(drop.qc.fired & ((1u << kQcDate) | (1u << kQcPosition)), (1u << kQcDate) | (1u << kQcPosition));
    EXPECT_EQ(VerdictText(drop.verdict), "rejected: date, position");
}
