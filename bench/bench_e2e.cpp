// End-to-end conversion of a directory, next to an I/O floor measured in the
// same run: a plain loop that reads every input and writes a file of the
// same size as its output.
//   bench_e2e QUORVEX DIR
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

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

void RemoveOutputs(const std::string& dir)
{
    for (const std::string& n : Names(dir, ".ndc")) remove((dir + "/" + n).c_str());
}

double Seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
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

    // The converter, best of three runs.
    double convert = 1e30;
    std::string cmd = "'" + quorvex + "' -d '" + dir + "' >/dev/null";
    for (int run = 0; run < 3; ++run) {
        RemoveOutputs(dir);
        Clock::time_point t0 = Clock::now();
        if (std::system(cmd.c_str()) != 0) {
            fprintf(stderr, "bench_e2e: %s failed\n", cmd.c_str());
            return 1;
        }
        convert = std::min(convert, Seconds(t0, Clock::now()));
    }

    // Sizes of the files it wrote, in the order of the inputs.
    std::vector<std::string> outputs = Names(dir, ".ndc");
    std::vector<size_t> sizes;
    for (const std::string& n : outputs) {
        struct stat st;
        sizes.push_back(stat((dir + "/" + n).c_str(), &st) == 0 ? static_cast<size_t>(st.st_size) : 0);
    }
    if (sizes.size() != inputs.size()) {
        fprintf(stderr, "bench_e2e: %zu inputs but %zu outputs\n", inputs.size(), sizes.size());
        return 1;
    }

    // The floor: read each input whole, write a file of its output's size.
    std::string floorDir = dir + "/../bench-floor";
    mkdir(floorDir.c_str(), 0755);
    double floor = 1e30;
    std::vector<char> buffer;
    for (int run = 0; run < 3; ++run) {
        Clock::time_point t0 = Clock::now();
        for (size_t i = 0; i < inputs.size(); ++i) {
            std::ifstream in(dir + "/" + inputs[i], std::ios::binary | std::ios::ate);
            std::streamoff len = in.tellg();
            buffer.resize(static_cast<size_t>(len));
            in.seekg(0);
            in.read(buffer.data(), len);
            in.close();
            std::string text(sizes[i], 'x');
            std::ofstream out(floorDir + "/" + inputs[i] + ".ndc", std::ios::binary | std::ios::trunc);
            out.write(text.data(), static_cast<std::streamsize>(text.size()));
        }
        floor = std::min(floor, Seconds(t0, Clock::now()));
    }
    std::string clean = "rm -rf '" + floorDir + "'";
    if (std::system(clean.c_str()) != 0) return 1;

    double n = static_cast<double>(inputs.size());
    printf("reports:            %zu\n", inputs.size());
    printf("conversion:         %.3f s, %.0f reports/s\n", convert, n / convert);
    printf("I/O floor:          %.3f s, %.0f reports/s\n", floor, n / floor);
    printf("conversion / floor: %.2f\n", convert / floor);
    return 0;
}
