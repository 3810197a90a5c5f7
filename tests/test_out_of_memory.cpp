// The batch when memory runs out in the conversion of a file and stays
// short: the file is named as out of memory, the run goes on to the end
// and writes its summary, without taking memory for either.
//
// The test program's operator new can be made to fail: from the first
// request of at least a given size on, every request fails, on every
// thread, until the fault is cleared.
#include <atomic>
#include <cstdlib>
#include <new>
#include <ostream>
#include <sstream>
#include <streambuf>

#include "process.h"
#include "reports.h"
#include "run/Batch.h"

namespace {

// The size from which requests fail; 0: none fails.
std::atomic<size_t> gFailFrom{0};
// A request has failed since the fault was set; every later one fails.
std::atomic<bool> gFailing{false};

void* Allocate(size_t size)
{
    size_t from = gFailFrom.load();
    if (from != 0 && (size >= from || gFailing.load())) {
        gFailing.store(true);
        return nullptr;
    }
    return std::malloc(size == 0 ? 1 : size);
}

void* AllocateOrThrow(size_t size)
{
    void* p = Allocate(size);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

}  // namespace

void* operator new(size_t size) { return AllocateOrThrow(size); }
void* operator new[](size_t size) { return AllocateOrThrow(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

// Memory short from the first request of `from` bytes on, while it lives.
class MemoryFault {
public:
    explicit MemoryFault(size_t from) { gFailFrom.store(from); }
    MemoryFault(const MemoryFault&) = delete;
    MemoryFault& operator=(const MemoryFault&) = delete;
    ~MemoryFault() { Clear(); }
    void Clear() { gFailFrom.store(0); }
    static bool Struck() { return gFailing.load(); }
    static void Reset() { gFailing.store(false); }
};

// The text of a stream, kept in a fixed buffer: writing takes no memory.
class FixedText : public std::streambuf {
public:
    FixedText() { setp(text_, text_ + sizeof text_); }
    std::string Text() const { return std::string(pbase(), pptr()); }

private:
    char text_[4096];
};

TEST_F(Cli, AFileThatRunsOutOfMemoryIsNamedAndTheRunEnds)
{
    // Full-resolution reports of 20,000 samples, 30 kB each: their
    // conversion needs blocks of more than 40 kB.
    ReportFields fields;
    fields.temps = RealisticTemps(20000);
    std::vector<std::string> files = {(dir / "a.bin").string(), (dir / "b.bin").string()};
    for (const std::string& file : files) WriteFile(file, EncodeV1(fields));
    RunSettings settings;
    settings.bufr = true;
    settings.jobs = 1;
    std::ostringstream warm;
    warm << 12345;  // the number formats of the stream's locale, made once

    // Memory runs out while the report is read, or in its conversion.
    for (size_t from : {4096, 40000}) {
        FixedText outText, errText;
        std::ostream out(&outText);
        std::ostream err(&errText);
        MemoryFault::Reset();
        MemoryFault fault(from);
        int status = ConvertFiles(files, settings, out, err);
        fault.Clear();
        EXPECT_TRUE(MemoryFault::Struck()) << from;
        EXPECT_EQ(status, kStatusFailures) << from;
        EXPECT_EQ(outText.Text(), files[0] + "\n" + files[1] + "\n") << from;
        EXPECT_EQ(errText.Text(), "quorvex: " + files[0] + ": out of memory; skipped\nquorvex: " + files[1] +
                                      ": out of memory; skipped\nquorvex: 0 converted, 0 skipped, 2 failed\n")
            << from;
        EXPECT_FALSE(fs::exists(dir / "ZZ99_a.ndc")) << from;
        for (auto& e : fs::directory_iterator(dir))
            EXPECT_NE(e.path().filename().string().rfind(".quorvex-", 0), 0u) << e.path();
    }
}

}  // namespace
