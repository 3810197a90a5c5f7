// In-memory work per report: both decodes, the processing, the BATHY message
// with its CRC and the NODC text, over reports read from a directory.
//   bench_convert DIR [benchmark options]
#include <benchmark/benchmark.h>

#include <dirent.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Conversion.h"

namespace {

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

void ConvertInMemory(benchmark::State& state)
{
    size_t next = 0;
    size_t bytes = 0;
    for (auto _ : state) {
        std::vector<char>& r = gReports[next++ % gReports.size()];
        RetMess data{static_cast<int>(r.size()), r.data()};
        Conversion conversion;
        ConvertReport(&data, ConversionRequest(), &conversion);
        const std::string& text = conversion.nodcText;
        bytes += text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.counters["ndc_bytes"] = benchmark::Counter(static_cast<double>(bytes) / static_cast<double>(state.iterations()));
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (argc < 2) {
        fprintf(stderr, "usage: bench_convert DIR [benchmark options]\n");
        return 2;
    }
    LoadReports(argv[1], 2000);
    if (gReports.empty()) {
        fprintf(stderr, "bench_convert: no reports in %s\n", argv[1]);
        return 1;
    }
    benchmark::RegisterBenchmark("ConvertInMemory", ConvertInMemory)->Unit(benchmark::kMicrosecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
