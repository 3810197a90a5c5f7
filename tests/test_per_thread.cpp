// Working storage kept per thread: one object per place and thread, made
// anew after a release, and nothing left behind by a thread that releases
// (the sanitizer build reports a leak otherwise).
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/PerThread.h"

namespace {

std::string& First() { return PerThread<std::string>([] {}); }
std::string& Second() { return PerThread<std::string>([] {}); }

}  // namespace

TEST(PerThread, EachPlaceHasItsOwnObjectUntilReleased)
{
    First() = "first";
    Second() = "second";
    EXPECT_EQ(First(), "first");  // kept from call to call
    EXPECT_EQ(Second(), "second");
    EXPECT_NE(&First(), &Second());

    ReleasePerThread();
    EXPECT_EQ(First(), "");  // a new, empty object
    ReleasePerThread();
}

TEST(PerThread, ThreadsHaveTheirOwnObjects)
{
    First() = "main";
    std::vector<std::string> seen(4);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < seen.size(); ++t) {
        threads.emplace_back([&seen, t] {
            seen[t] = First();  // empty: not the main thread's
            First() = std::string(1000, 'x');
            ReleasePerThread();
        });
    }
    for (std::thread& t : threads) t.join();
    for (const std::string& s : seen) EXPECT_EQ(s, "");
    EXPECT_EQ(First(), "main");
    ReleasePerThread();
}
