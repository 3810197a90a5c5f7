// End-to-end conversion of a directory, next to an I/O floor measured in the
// same run. The floor is the least any converter must do: list the
// directory, then for each input open it, read it whole and close it, and
// create an output file of the size the converter wrote for it, write it and
// close it. Every output is created fresh, as in a first conversion, in a
// directory of its own, so that no output is ever listed as an input.
//   bench_e2e QUORVEX DIR
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Best of this many runs of every measurement.
constexpr int kRuns = 3;

std::vector<std::string> Names(const std::string& dir, const char* part)
{
    std::vector<std::string> out;
    DIR* d = opendir(dir.c_str());
    if (!d) return out;
    while (struct dirent* e = readdir(d))
        if (strstr(e->d_name, part)) out.push_back(e->d_name);
    closedir(d);
    std::sort(out.begin(), out.end());
    return out;
}

double Seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

bool Run(const std::string& cmd)
{
    if (std::system(cmd.c_str()) == 0) return true;
    fprintf(stderr, "bench_e2e: %s failed\n", cmd.c_str());
    return false;
}

// An empty directory at `dir`: whatever was there is removed first.
bool Fresh(const std::string& dir)
{
    return Run("rm -rf '" + dir + "' && mkdir -p '" + dir + "'");
}

// One run of the converter on `in` with `switches`, its outputs in `out`
// (emptied first), in seconds; negative when it failed.
double Convert(const std::string& quorvex, const std::string& switches, const std::string& in, const std::string& out)
{
    if (!Fresh(out)) return -1;
    std::string cmd = "'" + quorvex + "' " + switches + " -o '" + out + "' -d '" + in + "' >/dev/null 2>&1";
    Clock::time_point t0 = Clock::now();
    if (!Run(cmd)) return -1;
    return Seconds(t0, Clock::now());
}

// One run of the I/O floor, in seconds; negative when a file failed.
double Floor(const std::string& in, const std::vector<size_t>& sizes, const std::string& out)
{
    std::vector<char> buffer(1 << 20);
    std::string text(*std::max_element(sizes.begin(), sizes.end()), 'x');
    if (!Fresh(out)) return -1;
    Clock::time_point t0 = Clock::now();
    std::vector<std::string> inputs;
    DIR* d = opendir(in.c_str());
    if (!d) return -1;
    while (struct dirent* e = readdir(d))
        if (strstr(e->d_name, ".bin")) inputs.push_back(e->d_name);
    closedir(d);
    if (inputs.size() != sizes.size()) return -1;
    for (size_t i = 0; i < inputs.size(); ++i) {
        int fd = open((in + "/" + inputs[i]).c_str(), O_RDONLY);
        if (fd < 0) return -1;
        // One read gives a whole report: each is far below the buffer.
        ssize_t got = read(fd, buffer.data(), buffer.size());
        close(fd);
        if (got < 0) return -1;
        char name[32];
        snprintf(name, sizeof name, "/out%06zu.ndc", i);
        fd = open((out + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) return -1;
        ssize_t put = write(fd, text.data(), sizes[i]);
        close(fd);
        if (put != static_cast<ssize_t>(sizes[i])) return -1;
    }
    return Seconds(t0, Clock::now());
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: bench_e2e QUORVEX DIR\n");
        return 2;
    }
    std::string quorvex = argv[1], dir = argv[2];
    std::vector<std::string> inputs = Names(dir, ".bin");
    if (inputs.empty()) {
        fprintf(stderr, "bench_e2e: no reports in %s\n", dir.c_str());
        return 1;
    }
    std::string outDir = dir + "/../bench-out";
    std::string floorDir = dir + "/../bench-floor";
    unsigned cores = std::max(1u, std::thread::hardware_concurrency());

    // Sizes of the NODC files the plain conversion writes: one per input.
    if (Convert(quorvex, "-j 1", dir, outDir) < 0) {
        fprintf(stderr, "bench_e2e: the conversion failed\n");
        return 1;
    }
    std::vector<std::string> outputs = Names(outDir, ".ndc");
    std::vector<size_t> sizes;
    for (const std::string& n : outputs) {
        struct stat st;
        sizes.push_back(stat((outDir + "/" + n).c_str(), &st) == 0 ? static_cast<size_t>(st.st_size) : 0);
    }
    if (sizes.size() != inputs.size()) {
        fprintf(stderr, "bench_e2e: %zu inputs but %zu outputs\n", inputs.size(), sizes.size());
        return 1;
    }
    // The measures taken in turn, run after run, and the best of each kept:
    // a slow spell of a shared machine falls on all of them alike.
    const std::string all = "-j " + std::to_string(cores);
    const char* const kMeasures[] = {"floor", "-j 1", "all", "-j 1 -b", "-j 1 -p"};
    std::map<std::string, double> best;
    for (int run = 0; run < kRuns; ++run) {
        for (const char* m : kMeasures) {
            const std::string name = m;
            double t = name == "floor" ? Floor(dir, sizes, floorDir) : Convert(quorvex, name == "all" ? all : name, dir, outDir);
            if (t < 0) {
                fprintf(stderr, "bench_e2e: a measurement failed (%s)\n", m);
                return 1;
            }
            if (!best.count(name) || t < best[name]) best[name] = t;
        }
    }
    if (!Run("rm -rf '" + outDir + "' '" + floorDir + "'")) return 1;
    double floor = best["floor"], one = best["-j 1"], many = best["all"], bufr = best["-j 1 -b"], plot = best["-j 1 -p"];

    double n = static_cast<double>(inputs.size());
    auto us = [n](double s) { return s / n * 1e6; };
    printf("\nEnd to end, %zu reports, best of %d runs each:\n", inputs.size(), kRuns);
    printf("  I/O floor, one thread:  %7.3f s  %6.1f us/report\n", floor, us(floor));
    printf("  conversion -j 1:        %7.3f s  %6.1f us/report  %5.2f x the floor\n", one, us(one), one / floor);
    printf("  conversion -j %-2u        %7.3f s  %6.1f us/report  %5.2f x the floor, %4.2f x the throughput of -j 1\n",
           cores, many, us(many), many / floor, one / many);
    printf("  conversion -j 1 -b:     %7.3f s  %6.1f us/report  %+5.1f %% over -j 1\n", bufr, us(bufr),
           (bufr / one - 1) * 100);
    printf("  conversion -j 1 -p:     %7.3f s  %6.1f us/report  %+5.1f %% over -j 1\n", plot, us(plot),
           (plot / one - 1) * 100);
    return 0;
}
