// The platform code of FileIO: the listing of a directory, the text of a
// system error, names as they are written, and outputs on their way.
#include <cerrno>
#include <cstdio>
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

TEST_F(Listing, ControlBytesInTheDirectoryAreEscaped)
{
    const std::string d = dir.string() + "/d\x1b[2J\n";
    fs::create_directory(d);
    std::ofstream(d + "/a.bin") << "x";
    std::vector<std::string> files;
    Captured io;
    EXPECT_EQ(DirListBin(d, false, &files), 1);
    EXPECT_EQ(files, (std::vector<std::string>{d + "/a.bin"}));  // the path itself is kept
    EXPECT_EQ(io.Out(), "Source Directory is " + dir.string() + "/d\\x1b[2J\\n\n");
    std::vector<std::string> none;
    EXPECT_EQ(DirListBin(d + "\t", false, &none), 0);
    EXPECT_EQ(LinesWith(io.Out(), "Error(2) opening " + dir.string() + "/d\\x1b[2J\\n\\t"), 1) << io.Out();
    EXPECT_EQ(io.Err(),
              "quorvex: " + dir.string() + "/d\\x1b[2J\\n\\t: cannot open directory: No such file or directory\n");
}

TEST(Printable, EscapesControlBytesOnly)
{
    struct Case {
        std::string text;
        std::string written;
    } cases[] = {
        {"data/x.bin", "data/x.bin"},
        {"C:\\data\\new.bin", "C:\\data\\new.bin"},  // a backslash stays as it is
        {"back\\nslash n", "back\\nslash n"},
        {"caf\xc3\xa9 \xff.bin", "caf\xc3\xa9 \xff.bin"},  // bytes above ASCII stay
        {"a\nb\rc\td", "a\\nb\\rc\\td"},
        {"\x1b[31mred", "\\x1b[31mred"},
        {std::string("nul\0.bin", 8), "nul\\x00.bin"},
        {"\x01\x1f\x7f ~", "\\x01\\x1f\\x7f ~"},
        {"\n", "\\n"},
        {"", ""},
    };
    for (const Case& c : cases) {
        std::ostringstream out;
        out << Printable(c.text);
        EXPECT_EQ(out.str(), c.written) << c.written;
    }
}

// Names under `root` of temporary outputs (not the lock the run holds
// beside them).
std::vector<std::string> Temporaries(const fs::path& root)
{
    std::vector<std::string> found;
    for (auto& e : fs::recursive_directory_iterator(root))
        if (e.path().filename().string().rfind(".quorvex-", 0) == 0 && e.path().extension() == ".tmp")
            found.push_back(e.path().string());
    return found;
}

// Outputs into a directory that is renamed while they are on their way:
// their temporary files follow it, and so do the outputs.
using Pending = Cli;

TEST_F(Pending, OutputsFollowTheirDirectoryWhenItIsRenamed)
{
    fs::create_directory(dir / "a");
    PendingFile kept, dropped, cut;
    std::string why;
    ASSERT_TRUE(kept.Write((dir / "a" / "kept.ndc").string(), "kept", 4, &why)) << why;
    ASSERT_TRUE(dropped.Write((dir / "a" / "dropped.ndc").string(), "dropped", 7, &why)) << why;
    ASSERT_TRUE(cut.Write((dir / "a" / "cut.ndc").string(), "cut", 3, &why)) << why;
    EXPECT_EQ(Temporaries(dir).size(), 3u);
    fs::rename(dir / "a", dir / "b");
    EXPECT_TRUE(kept.Commit(&why)) << why;
    dropped.Discard();
    { PendingFile gone = std::move(cut); }  // never committed
    EXPECT_EQ(ReadFile(dir / "b" / "kept.ndc"), "kept");
    EXPECT_FALSE(fs::exists(dir / "b" / "dropped.ndc"));
    EXPECT_TRUE(Temporaries(dir).empty());
    EXPECT_EQ(kept.Path(), (dir / "a" / "kept.ndc").string());  // named as it was asked for

    // A directory held for a run stays the one opened, however often it
    // is renamed while files are written into it on several threads.
    std::shared_ptr<const OutputDirectory> held = HoldOutputDirectory((dir / "b").string());
    const std::string asked = (dir / "b").string();
    std::vector<std::thread> writers;
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                PendingFile file;
                std::string reason;
                std::string name = asked + "/" + std::to_string(t) + "-" + std::to_string(i) + ".ndc";
                bool ok = file.Write(name, "x", 1, &reason);
                if (ok && i % 3 == 0) continue;  // discarded
                ok = ok && file.Commit(&reason);
                failures[t] += !ok;
            }
        });
    }
    fs::path now = dir / "b";
    for (int r = 0; r < 50; ++r) {
        fs::path next = dir / ("r" + std::to_string(r));
        fs::rename(now, next);
        now = next;
    }
    for (std::thread& t : writers) t.join();
    EXPECT_EQ(failures, std::vector<int>(4, 0));
    EXPECT_TRUE(Temporaries(dir).empty());
    size_t outputs = 0;
    for (auto& e : fs::directory_iterator(now)) outputs += e.path().extension() == ".ndc";
    EXPECT_EQ(outputs, 1u + 4 * (200 - 67));
}

// Abandons two outputs on their way into `dir`; true when both are gone,
// none is committed and no new one can be written.
bool AbandonedOutputsAreGone(const fs::path& dir)
{
    PendingFile first;
    PendingFile second;
    std::string why;
    bool written = first.Write((dir / "1.ndc").string(), "1", 1, &why) &&
                   second.Write((dir / "2.ndc").string(), "2", 1, &why);
    AbandonTemporaryFiles();
    PendingFile third;
    bool refused = !third.Write((dir / "3.ndc").string(), "3", 1, &why);
    bool notCommitted = !first.Commit(&why);
    return written && refused && notCommitted && Temporaries(dir).empty() && fs::is_empty(dir);
}

TEST_F(Pending, AbandonedFilesAreTakenAwayAndNoNewOneIsMade)
{
    // In a process of its own, which writes nothing after it abandons,
    // started afresh so that no thread of this one is missing in it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(AbandonedOutputsAreGone(dir) ? 0 : 1), ::testing::ExitedWithCode(0), "");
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
