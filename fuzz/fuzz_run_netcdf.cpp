// The netCDF file of a run's drops: a buffer cut into reports (each behind
// a two-byte length, most significant byte first), each converted and its
// drop put in the file; some replace earlier drops of the same NODC file,
// and the levels beyond a few kilobytes go through the store file. The file
// must then be written, or have no drop.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "products/NetCdfRun.h"
#include "run/Conversion.h"
#include "run/FileIO.h"

namespace {

[[noreturn]] void Fail(const std::string& what)
{
    fprintf(stderr, "\n*** run file harness: %s\n", what.c_str());
    abort();
}

// A scratch directory of this process for the store and the file.
const std::string& Scratch()
{
    static const std::string dir = [] {
        char name[] = "/tmp/quorvex-fuzz-run-XXXXXX";
        if (mkdtemp(name) == nullptr) Fail("no scratch directory");
        return std::string(name);
    }();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    if (size > 1 << 18) return 0;
    static const bool started = [] {
        std::string why;
        return StartNetCdfLibrary(&why);
    }();
    if (!started) Fail("the library does not start");
    const std::string store = Scratch() + "/store.tmp", file = Scratch() + "/run.nc";
    if (FILE* f = fopen(store.c_str(), "wb")) fclose(f);
    bool kept = false;
    {
        NetCdfRunFile run(store, SystemErrorText, 4096);
        RunDrops drops;
        size_t at = 0;
        for (int n = 0; n < 8 && at + 2 <= size; ++n) {
            size_t length = std::min<size_t>(size - at - 2, bytes[at] << 8 | bytes[at + 1]);
            std::vector<char> report(bytes + at + 2, bytes + at + 2 + length);
            at += 2 + length;
            if (report.size() < static_cast<size_t>(kRecognitionBytes)) continue;
            RetMess data{static_cast<int>(report.size()), report.data()};
            ConversionRequest request;
            Conversion c;
            if (!ConvertReport(&data, request, &c)) continue;
            auto drop = std::make_unique<NetCdfRunDrop>();
            std::string why;
            // Three NODC names: later drops replace earlier ones.
            const std::string nodc = "ZZ99_" + std::to_string(n % 3) + ".ndc";
            if (!drop->Read(c.drop, &why)) drop.reset();
            kept = kept || drop != nullptr;
            DropRecord record = RecordOf(std::move(c.drop));
            record.inputFile = std::to_string(n) + ".bin";
            record.nodcFile = nodc;
            size_t replaced = RunDrops::kNone;
            const size_t number = drops.Add(nodc, std::move(record), &replaced);
            run.Settle(number, replaced, std::move(drop));
        }
        NetCdfContext context;
        context.id = "quorvex-drops";
        std::string why;
        std::vector<NetCdfRunFile::SameDrop> same;
        switch (run.Write(drops, file, context, [] { return false; }, &same, &why)) {
        case NetCdfRunOutcome::kWritten:
            if (!kept) Fail("a file without a drop");
            break;
        case NetCdfRunOutcome::kNoDrop:
            break;
        case NetCdfRunOutcome::kFailed:
            Fail("not written: " + why);
        case NetCdfRunOutcome::kStopped:
            Fail("stopped unasked");
        }
    }
    remove(store.c_str());
    remove(file.c_str());
    return 0;
}
