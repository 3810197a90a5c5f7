// In-memory work per report: both decodes, the processing, the BATHY message
// with its CRC and the NODC text, over reports read from a directory; then
// the same with the BUFR message (-b), with the profile plot (-p), whose
// cost is held to half of the conversion, with the netCDF file (-n), and
// with the drop taken into the run's netCDF file (-N), whose cost, the
// file written at the end included, is held to a third of the conversion
// (and the same with every drop's levels through the temporary file, as
// in a run of more levels than memory holds); the conversion with a data
// manager's decision on every drop (-R), held to a twentieth more than the
// conversion, and the reading of a decisions file of 100,000 rows, held to
// a second; and the quality control of the same drops alone (their levels
// and the checks). Last, the longest report a corrupt or hostile file may hold,
// 65,535 inflection points at pseudo-random depths, converted alone and
// with every product.
//   bench_convert DIR [benchmark options]
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "products/NetCdfRun.h"
#include "run/Conversion.h"
#include "run/FileIO.h"
#include "products/ProfilePlot.h"
#include "qc/Qc.h"
#include "qc/Review.h"
#include "core/jjvv_2.h"
#include "core/jjvv_3.h"
#include "../tools/long_reports.h"

namespace {

// Reports read: enough to mix probes and profile lengths.
constexpr size_t kMostReports = 2000;

std::vector<std::vector<char>> gReports;

void LoadReports(const std::string& dir, size_t most)
{
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    while (struct dirent* e = readdir(d)) {
        if (!strstr(e->d_name, ".bin")) continue;
        std::ifstream in(dir + "/" + e->d_name, std::ios::binary);
        gReports.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (gReports.size() >= most) break;
    }
    closedir(d);
}

void ConvertInMemory(benchmark::State& state, ConversionRequest request)
{
    size_t next = 0;
    size_t bytes = 0;
    for (auto _ : state) {
        std::vector<char>& r = gReports[next++ % gReports.size()];
        RetMess data{static_cast<int>(r.size()), r.data()};
        Conversion conversion;
        ConvertReport(&data, request, &conversion);
        const std::string& text = conversion.nodcText;
        bytes += text.size();
        benchmark::DoNotOptimize(text.data());
        benchmark::DoNotOptimize(conversion.bufr.data());
        benchmark::DoNotOptimize(conversion.svg.data());
        benchmark::DoNotOptimize(conversion.netcdf.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.counters["ndc_bytes"] = benchmark::Counter(static_cast<double>(bytes) / static_cast<double>(state.iterations()));
}

// The conversion with each drop taken into the run's netCDF file, as -N
// takes it: its levels held in memory up to `mostHeld` bytes, beyond that
// into the store file as it comes, and the file written at the last report
// of each turn, so that its cost is spread over the reports. A turn is one
// pass over the reports.
void ConvertIntoRunFile(benchmark::State& state, uint64_t mostHeld)
{
    char dir[] = "/tmp/bench-runfile-XXXXXX";
    if (!mkdtemp(dir)) {
        state.SkipWithError("no scratch directory");
        return;
    }
    const std::string store = std::string(dir) + "/levels", path = std::string(dir) + "/quorvex-drops.nc";
    NetCdfRunFile file(store, SystemErrorText, mostHeld);
    RunDrops drops;
    std::vector<NetCdfRunFile::SameDrop> same;
    NetCdfContext context;
    context.id = "quorvex-drops";
    size_t next = 0;
    std::string why;
    for (auto _ : state) {
        const size_t index = next++ % gReports.size();
        std::vector<char>& r = gReports[index];
        RetMess data{static_cast<int>(r.size()), r.data()};
        Conversion conversion;
        ConvertReport(&data, ConversionRequest(), &conversion);
        auto drop = std::make_unique<NetCdfRunDrop>();
        const std::string name = std::to_string(index) + ".ndc";
        if (!drop->Read(conversion.drop, &why)) drop.reset();
        DropRecord record = RecordOf(std::move(conversion.drop));
        record.inputFile = record.nodcFile = name;
        size_t replaced = RunDrops::kNone;
        const size_t number = drops.Add(name, std::move(record), &replaced);
        file.Settle(number, replaced, std::move(drop));
        if (next % gReports.size() == 0 && file.Write(drops, path, context, [] { return false; }, &same, &why) != NetCdfRunOutcome::kWritten)
            state.SkipWithError(why.c_str());
        benchmark::DoNotOptimize(conversion.nodcText.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    unlink(store.c_str());
    unlink(path.c_str());
    rmdir(dir);
}

// A decisions file: the header, then `rows` rows; row i names the drop
// uuids[i % uuids.size()] with a spike accepted over 100 to 120 m, or, for
// rows beyond the drops, drops of other runs.
std::string DecisionsText(const std::vector<std::string>& uuids, size_t rows)
{
    std::string text = std::string(kDecisionsHeader) + "\n";
    char other[64];
    for (size_t i = 0; i < rows; ++i) {
        std::string drop = uuids[i % uuids.size()];
        if (i >= uuids.size()) {
            snprintf(other, sizeof other, "00000000-0000-5000-8000-%012zx", i);
            drop = other;
        }
        text += drop + ",SPA,100,120,A. Tester,2026-12-01T10:00Z,\"a spike, real\"\n";
    }
    return text;
}

// Reads the decisions file `text` again and again.
void ReadDecisions(benchmark::State& state, const std::string& text)
{
    for (auto _ : state) {
        std::vector<Decision> decisions;
        std::string why;
        if (!ParseDecisions(text, "bench.csv", &decisions, &why)) state.SkipWithError(why.c_str());
        benchmark::DoNotOptimize(decisions.data());
    }
}

// The longest report, converted again and again.
std::vector<char> gLongest;

void ConvertLongest(benchmark::State& state, ConversionRequest request)
{
    for (auto _ : state) {
        RetMess data{static_cast<int>(gLongest.size()), gLongest.data()};
        Conversion conversion;
        ConvertReport(&data, request, &conversion);
        benchmark::DoNotOptimize(conversion.nodcText.data());
        benchmark::DoNotOptimize(conversion.bufr.data());
        benchmark::DoNotOptimize(conversion.svg.data());
        benchmark::DoNotOptimize(conversion.netcdf.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// The reports decoded once, as the conversion's NODC object holds them;
// each version is held (and destroyed) by its own class.
std::vector<std::unique_ptr<JJVV>> gVersion1;
std::vector<std::unique_ptr<JJVV_2>> gVersion2;
std::vector<std::unique_ptr<JJVV_3>> gVersion3;
std::vector<const JJVV*> gDecoded;

template <class Report>
void Decode(std::vector<char>& r, std::vector<std::unique_ptr<Report>>* held)
{
    RetMess data{static_cast<int>(r.size()), r.data()};
    held->emplace_back(new Report);
    held->back()->DecodeBinMess(&data);
    gDecoded.push_back(held->back().get());
}

void DecodeReports()
{
    for (std::vector<char>& r : gReports) {
        switch (ReportVersion(r.data(), r.size())) {
        case 1:
            Decode(r, &gVersion1);
            break;
        case 2:
            Decode(r, &gVersion2);
            break;
        case 3:
            Decode(r, &gVersion3);
            break;
        default:
            break;
        }
    }
}

// The quality control of a decoded drop: its levels, then the checks.
void CheckInMemory(benchmark::State& state)
{
    size_t next = 0;
    size_t flagged = 0;
    for (auto _ : state) {
        const JJVV& report = *gDecoded[next++ % gDecoded.size()];
        QcResult result = CheckDrop(LevelsOfDrop(report));
        flagged += static_cast<size_t>(result.flagged3 + result.flagged4);
        benchmark::DoNotOptimize(result.flag.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.counters["flagged"] = benchmark::Counter(static_cast<double>(flagged) / static_cast<double>(state.iterations()));
}

// The console report, with the least CPU time per report of each variant
// kept for the summary.
class Reporter : public benchmark::ConsoleReporter {
public:
    // Plain text: the output is read from logs as often as from a terminal.
    Reporter() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "min") cpu_[r.run_name.function_name] = r.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(runs);
    }
    double Cpu(const std::string& name) const
    {
        auto i = cpu_.find(name);
        return i == cpu_.end() ? 0 : i->second;
    }

private:
    std::map<std::string, double> cpu_;
};

}  // namespace

int main(int argc, char** argv)
{
    // Each variant is timed again and again in shuffled turns and its best
    // time taken, so that a slow spell of a shared machine falls on none of
    // them alone (options given on the command line come after these and
    // win).
    std::vector<char*> args(argv, argv + argc);
    char repetitions[] = "--benchmark_repetitions=9";
    char interleaving[] = "--benchmark_enable_random_interleaving=true";
    char aggregates[] = "--benchmark_display_aggregates_only=true";
    args.insert(args.begin() + 1, {repetitions, interleaving, aggregates});
    argc = static_cast<int>(args.size());
    argv = args.data();
    benchmark::Initialize(&argc, argv);
    if (argc < 2) {
        fprintf(stderr, "usage: bench_convert DIR [benchmark options]\n");
        return 2;
    }
    LoadReports(argv[1], kMostReports);
    if (gReports.empty()) {
        fprintf(stderr, "bench_convert: no reports in %s\n", argv[1]);
        return 1;
    }
    ConversionRequest plain, bufr, plot, netcdf;
    bufr.bufr = true;
    plot.plot = true;
    // The plot's storage kept from drop to drop, as each worker of a run
    // keeps it.
    PlotWorkspace plotWork;
    plot.plotWork = &plotWork;
    netcdf.netcdf = true;
    auto least = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
    // A decision on every drop: one decisions file naming each of them.
    std::vector<std::string> uuids;
    for (std::vector<char>& r : gReports) {
        RetMess data{static_cast<int>(r.size()), r.data()};
        Conversion conversion;
        if (ConvertReport(&data, plain, &conversion)) uuids.push_back(conversion.drop.uuid);
    }
    std::vector<Decision> decisions;
    std::string why;
    if (uuids.empty() || !ParseDecisions(DecisionsText(uuids, uuids.size()), "bench.csv", &decisions, &why)) {
        fprintf(stderr, "bench_convert: no decisions on the drops: %s\n", why.c_str());
        return 1;
    }
    const DecisionBook book(std::move(decisions));
    ConversionRequest reviewed = plain;
    reviewed.decisions = &book;
    const std::string manyRows = DecisionsText(uuids, 100000);
    benchmark::RegisterBenchmark("ConvertInMemory", ConvertInMemory, plain)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", least);
    benchmark::RegisterBenchmark("ConvertInMemory/bufr", ConvertInMemory, bufr)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", least);
    benchmark::RegisterBenchmark("ConvertInMemory/plot", ConvertInMemory, plot)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", least);
    benchmark::RegisterBenchmark("ConvertInMemory/netcdf", ConvertInMemory, netcdf)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", least);
    benchmark::RegisterBenchmark("ConvertInMemory/reviewed", ConvertInMemory, reviewed)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", least);
    benchmark::RegisterBenchmark("ReadDecisions/100000", ReadDecisions, manyRows)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", least);
    // A turn of every report, so that each timing ends with the file written.
    // The levels held in memory, as in a run of a few thousand drops, and
    // all through the store file, as beyond that.
    for (const auto& [name, mostHeld] : {std::make_pair("ConvertInMemory/runfile", NetCdfRunFile::kMostHeld),
                                         std::make_pair("ConvertInMemory/runfile_stored", uint64_t{0})})
        benchmark::RegisterBenchmark(name, ConvertIntoRunFile, mostHeld)
            ->Unit(benchmark::kMicrosecond)
            ->Iterations(static_cast<benchmark::IterationCount>(gReports.size()))
            ->ComputeStatistics("min", least);
    DecodeReports();
    if (!gDecoded.empty())
        benchmark::RegisterBenchmark("CheckInMemory", CheckInMemory)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", least);
    gLongest = long_reports::PointsAtRandomDepths<JJVV>(long_reports::kMostLevels, 1);
    ConversionRequest every = bufr;  // -b -p -n
    every.plot = true;
    every.plotWork = &plotWork;
    every.netcdf = true;
    benchmark::RegisterBenchmark("ConvertLongest", ConvertLongest, plain)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", least);
    benchmark::RegisterBenchmark("ConvertLongest/every", ConvertLongest, every)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", least);
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    double base = reporter.Cpu("ConvertInMemory");
    if (base > 0) {
        printf("\nIn memory, %zu reports in turn, CPU time per report (best of 9 turns):\n", gReports.size());
        printf("  conversion:     %6.1f us\n", base);
        for (const char* extra : {"bufr", "plot"}) {
            double t = reporter.Cpu(std::string("ConvertInMemory/") + extra);
            if (t > 0) printf("  with %-4s       %6.1f us  %+5.1f %% over the conversion\n", extra, t, (t / base - 1) * 100);
        }
        double nc = reporter.Cpu("ConvertInMemory/netcdf");
        if (nc > 0) printf("  with netcdf     %6.1f us  %+5.1f %% over the conversion\n", nc, (nc / base - 1) * 100);
        // The run's file may cost up to a third of the conversion.
        double run = reporter.Cpu("ConvertInMemory/runfile");
        if (run > 0)
            printf("  with runfile    %6.1f us  %+5.1f %% over the conversion, %s its bound of a third\n", run,
                   (run / base - 1) * 100, run - base <= base / 3 ? "within" : "OVER");
        double stored = reporter.Cpu("ConvertInMemory/runfile_stored");
        if (stored > 0)
            printf("    levels stored %6.1f us  %+5.1f %% over the conversion (runs of more levels than memory holds)\n",
                   stored, (stored / base - 1) * 100);
        // A plot may cost up to half of the conversion it pictures.
        double plotted = reporter.Cpu("ConvertInMemory/plot");
        if (plotted > 0)
            printf("  the plot:       %6.1f us, %s its bound of half the conversion\n", plotted - base,
                   plotted - base <= base / 2 ? "within" : "OVER");
        // A decision on every drop may cost a twentieth of the conversion.
        double review = reporter.Cpu("ConvertInMemory/reviewed");
        if (review > 0)
            printf("  with a decision %6.1f us  %+5.1f %% over the conversion, %s its bound of 5 %%\n", review,
                   (review / base - 1) * 100, review - base <= base / 20 ? "within" : "OVER");
        double qc = reporter.Cpu("CheckInMemory");
        if (qc > 0) printf("  quality control %6.1f us  %+5.1f %% of the conversion\n", qc, qc / base * 100);
    }
    // GetAdjustedCPUTime is in the benchmark's unit, milliseconds here.
    const double rows = reporter.Cpu("ReadDecisions/100000");
    if (rows > 0)
        printf("\nA decisions file of 100,000 rows read in %.0f ms, %s its bound of a second\n", rows,
               rows <= 1000 ? "within" : "OVER");
    const double alone = reporter.Cpu("ConvertLongest"), all = reporter.Cpu("ConvertLongest/every");
    const double thousands = long_reports::kMostLevels / 1000.0;
    if (alone > 0 || all > 0)
        printf("\nThe longest report, %d points at random depths (%zu bytes), CPU time:\n", long_reports::kMostLevels, gLongest.size());
    if (alone > 0) printf("  conversion:     %6.1f ms, %.2f ms per 1,000 levels\n", alone, alone / thousands);
    if (all > 0) printf("  with -b -p -n   %6.1f ms, %.2f ms per 1,000 levels\n", all, all / thousands);
    return 0;
}
