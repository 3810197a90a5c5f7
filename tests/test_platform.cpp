// The platform code of FileIO: the listing of a directory and the text of
// a system error.
#include <cerrno>
#include <iostream>
#include <set>
#include <thread>

#include "run/FileIO.h"
#include "process.h"

namespace {

// What a call wrote to standard output and standard error.
class Captured {
public:
    Captured() : out_(std::cout.rdbuf(outText_.rdbuf())), err_(std::cerr.rdbuf(errText_.rdbuf())) {}
    ~Captured()
    {
        std::cout.rdbuf(out_);
        std::cerr.rdbuf(err_);
    }
    std::string Out() const { return outText_.str(); }
    std::string Err() const { return errText_.str(); }

private:
    std::ostringstream outText_, errText_;
    std::streambuf* out_;
    std::streambuf* err_;
};

// A scratch directory to list.
class Listing : public Cli {
protected:
    void Touch(const std::string& name) { std::ofstream(dir / name) << "x"; }
};

TEST_F(Listing, TakesEveryNameContainingTheMarkOnLinux)
{
    for (const char* name : {"x.bin", "y.bin.bak", "z.binary", "X.BIN", "bin", "a.bi", "w.in", "v.inf", "a.index",
                             "u.in.old", "notes.txt", ".quorvex-1-0.tmp"})
        Touch(name);
    fs::create_directory(dir / "old.bin");  // any kind of entry: the name decides
    fs::create_directory(dir / "sub.in");
    const std::string d = dir.string();
    struct Case {
        bool realTime;
        std::set<std::string> names;
    } cases[] = {
        {false, {"x.bin", "y.bin.bak", "z.binary", "old.bin"}},
        {true, {"w.in", "v.inf", "a.index", "u.in.old", "sub.in"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> files;
        Captured io;
        int n = DirListBin(d, c.realTime, &files);
        std::set<std::string> expected;
        for (const std::string& name : c.names) expected.insert(d + "/" + name);
        EXPECT_EQ(std::set<std::string>(files.begin(), files.end()), expected) << c.realTime;
        EXPECT_EQ(n, static_cast<int>(c.names.size())) << c.realTime;
        EXPECT_EQ(io.Out(), "Source Directory is " + d + "\n") << c.realTime;
        EXPECT_EQ(io.Err(), "") << c.realTime;
    }
}

TEST_F(Listing, PathsAreTheDirectoryAsGiven)
{
    Touch("a.bin");
    // A separator at the end is kept, and the count is of the whole array.
    std::vector<std::string> files = {"earlier"};
    Captured io;
    EXPECT_EQ(DirListBin(dir.string() + "/", false, &files), 2);
    EXPECT_EQ(files, (std::vector<std::string>{"earlier", dir.string() + "//a.bin"}));
}

TEST_F(Listing, ADirectoryThatCannotBeOpenedIsNamed)
{
    const std::string missing = (dir / "nowhere").string();
    std::vector<std::string> files;
    Captured io;
    EXPECT_EQ(DirListBin(missing, false, &files), 0);
    EXPECT_TRUE(files.empty());
    EXPECT_EQ(io.Out(), "Source Directory is " + missing + "\nError(2) opening " + missing + "\n");
    EXPECT_EQ(io.Err(), "quorvex: " + missing + ": cannot open directory: No such file or directory\n");
}

TEST(SystemError, TextsOfKnownAndUnknownNumbers)
{
    // The same texts on many threads at once.
    std::vector<std::thread> threads;
    std::vector<std::string> seen(8 * 3);
    for (size_t t = 0; t < 8; ++t) {
        threads.emplace_back([&seen, t] {
            for (int k = 0; k < 200; ++k) {
                seen[3 * t] = SystemErrorText(ENOENT);
                seen[3 * t + 1] = SystemErrorText(EACCES);
                seen[3 * t + 2] = SystemErrorText(100000 + static_cast<int>(t));
            }
        });
    }
    for (std::thread& t : threads) t.join();
    for (size_t t = 0; t < 8; ++t) {
        EXPECT_EQ(seen[3 * t], "No such file or directory");
        EXPECT_EQ(seen[3 * t + 1], "Permission denied");
        EXPECT_NE(seen[3 * t + 2].find(std::to_string(100000 + t)), std::string::npos) << seen[3 * t + 2];
    }
}

TEST(SystemError, TheProgramTakesNoTextFromTheSharedBuffer)
{
    // strerror may hand every thread the same buffer: the converter, whose
    // workers name read and write failures, must not call it.
    if (std::system("command -v nm >/dev/null 2>&1") != 0) GTEST_SKIP() << "nm is not installed";
    char tmpl[] = "/tmp/quorvex-nm-XXXXXX";
    int fd = mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    close(fd);
    std::string command = "nm -D --undefined-only '" QUORVEX_BIN "' >'" + std::string(tmpl) + "' 2>/dev/null";
    int status = std::system(command.c_str());
    std::ifstream in(tmpl);
    std::string line, imported;
    bool any = false;
    while (std::getline(in, line)) {
        any = true;
        std::istringstream words(line);
        std::string word, last;
        while (words >> word) last = word;
        std::string name = last.substr(0, last.find('@'));
        if (name == "strerror") imported += line + "\n";
    }
    unlink(tmpl);
    if (status != 0 || !any) GTEST_SKIP() << "the program imports nothing nm can show (a static build)";
    EXPECT_EQ(imported, "");
}

}  // namespace
