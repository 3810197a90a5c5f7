// The converter run as a process in the hostile conditions of an unattended
// run: special files, huge files, planted links, full disks, colliding
// outputs, cut reports; several threads; outputs elsewhere; repeated drops.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <chrono>
#include <csignal>

#include <map>
#include <set>
#include <tuple>

#include "convert.h"
#include "process.h"
#include "reports.h"

namespace {

// Every regular file under `root` (names relative to it) and its bytes.
std::map<std::string, std::string> FilesUnder(const fs::path& root)
{
    std::map<std::string, std::string> files;
    for (auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file() && !e.is_symlink()) files[fs::relative(e.path(), root).string()] = ReadFile(e.path());
    return files;
}

ReportFields Profile(int samples)
{
    ReportFields f;
    f.temps = RealisticTemps(samples);
    return f;
}

// The prefix that runs a command as an unprivileged user; empty when the
// tests run as one already, "-" when there is no way to.
std::string AsUnprivileged()
{
    if (geteuid() != 0) return "";
    if (std::system("command -v setpriv >/dev/null 2>&1") != 0) return "-";
    return "setpriv --reuid=65534 --regid=65534 --clear-groups";
}

// Makes a UNIX socket at `path`; false when it cannot.
bool MakeSocket(const fs::path& path)
{
    struct sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (path.string().size() >= sizeof address.sun_path) return false;
    strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    int s = socket(AF_UNIX, SOCK_STREAM, 0);
    if (s < 0) return false;
    bool made = bind(s, reinterpret_cast<struct sockaddr*>(&address), sizeof address) == 0;
    close(s);  // the socket file stays
    return made;
}

TEST_F(Cli, SpecialFilesArePassedOverWithoutBlocking)
{
    WriteFile(dir / "a.bin", EncodeV1(Profile(300)));
    ASSERT_EQ(mkfifo((dir / "x.bin").c_str(), 0600), 0);
    fs::create_symlink("x.bin", dir / "y.bin");
    ASSERT_TRUE(MakeSocket(dir / "sock.bin"));  // cannot even be opened
    // A run that blocked in open would be stopped by the timeout (status 124).
    Outcome r = Quorvex("-d .", fs::path(), "timeout 60");
    EXPECT_EQ(r.status, 0) << r.err;
    for (const char* name : {"x.bin", "y.bin", "sock.bin"})
        EXPECT_EQ(LinesWith(r.err, std::string("quorvex: ./") + name + ": not a regular file; skipped"), 1) << r.err;
    EXPECT_EQ(LinesWith(r.err, "quorvex: 1 converted, 3 skipped, 0 failed"), 1) << r.err;
    EXPECT_TRUE(fs::is_regular_file(dir / "ZZ99_a.ndc"));
}

TEST_F(Cli, HugeFilesAreNotRead)
{
    WriteFile(dir / "a.bin", EncodeV1(Profile(300)));
    // A sparse file of 2 GB, read under a memory limit far below its size.
    // A sanitizer's shadow memory cannot be reserved under such a limit:
    // there the message and the outputs tell that the file was not read.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const char* limit = "timeout 60";
#else
    const char* limit = "ulimit -v 1000000; timeout 60";
#endif
    WriteFile(dir / "big.bin", EncodeV1(Profile(300)));
    ASSERT_EQ(truncate((dir / "big.bin").c_str(), 2000000000), 0);
    Outcome r = Quorvex("-d .", fs::path(), limit);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(LinesWith(r.err, "quorvex: ./big.bin: 2000000000 bytes, more than a report can hold"), 1) << r.err;
    EXPECT_TRUE(fs::is_regular_file(dir / "ZZ99_a.ndc"));
    EXPECT_FALSE(fs::exists(dir / "ZZ99_big.ndc"));
}

TEST_F(Cli, LinksAtOutputPathsAreReplacedNotFollowed)
{
    fs::create_directory(dir / "d");
    fs::create_directory(dir / "outside");
    WriteFile(dir / "d" / "a.bin", EncodeV1(Profile(300)));
    WriteFile(dir / "d" / "b.bin", EncodeV1(Profile(400)));
    WriteFile(dir / "outside" / "kept", std::vector<char>{'k', 'e', 'e', 'p'});
    // One link to a file that exists, one to a file that does not.
    fs::create_symlink("../outside/kept", dir / "d" / "ZZ99_a.ndc");
    fs::create_symlink("../outside/created", dir / "d" / "ZZ99_b.ndc");
    Outcome r = Quorvex("-j 1 -d d");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(dir / "outside" / "kept"), "keep");
    EXPECT_FALSE(fs::exists(dir / "outside" / "created"));
    for (const char* out : {"ZZ99_a.ndc", "ZZ99_b.ndc"}) {
        EXPECT_FALSE(fs::is_symlink(dir / "d" / out)) << out;
        EXPECT_NE(ReadFile(dir / "d" / out).find(" Call Sign: ZZ99\r\n"), std::string::npos) << out;
    }
}

TEST_F(Cli, OutputsThatCannotBeWrittenLeaveTheOldOnesWhole)
{
    ReportFields f = Profile(2000);
    WriteFile(dir / "a.bin", EncodeV1(f));
    ASSERT_EQ(Quorvex("-d .").status, 0);
    std::string good = ReadFile(dir / "ZZ99_a.ndc");
    ASSERT_GT(good.size(), 4096u);

    // The same drop with another ship name, on a disk that takes 2 KB per
    // file: the new output cannot be written completely.
    f.ship = "MV OTHER TEST";
    WriteFile(dir / "a.bin", EncodeV1(f));
    Outcome r = Quorvex("-d .", fs::path(), "trap '' XFSZ; ulimit -f 4;");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(LinesWith(r.err, "quorvex: cannot write ./ZZ99_a.ndc: File too large"), 1) << r.err;
    EXPECT_EQ(LinesWith(r.err, "quorvex: 0 converted, 0 skipped, 1 failed"), 1) << r.err;
    EXPECT_EQ(ReadFile(dir / "ZZ99_a.ndc"), good);
    EXPECT_TRUE(LeftoverTemporaries(dir).empty());

    // Where the directory cannot be written at all, nothing is left either.
    std::string user = AsUnprivileged();
    if (user == "-") GTEST_SKIP() << "no way to run as an unprivileged user here";
    fs::permissions(dir, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(dir / "a.bin", fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    Outcome denied = Quorvex("-d .", fs::path(), user);
    EXPECT_EQ(denied.status, 1);
    EXPECT_EQ(LinesWith(denied.err, "quorvex: cannot write ./ZZ99_a.ndc: Permission denied"), 1) << denied.err;
    EXPECT_EQ(ReadFile(dir / "ZZ99_a.ndc"), good);
    EXPECT_TRUE(LeftoverTemporaries(dir).empty());
}

TEST_F(Cli, OutputsReplacedWithinARunAreNamed)
{
    // "A/B" writes A_B_c.ndc for c.bin, and so does "A" for B_c.bin.
    ReportFields f = Profile(300);
    f.callSign = "A/B";
    WriteFile(dir / "c.bin", EncodeV1(f));
    f.callSign = "A";
    WriteFile(dir / "B_c.bin", EncodeV1(f));
    Outcome r = Quorvex("-d .");
    EXPECT_EQ(r.status, 1);
    std::vector<std::string> out = Lines(r.out);
    ASSERT_EQ(out.size(), 4u);
    const std::string& first = out[2];
    const std::string& later = out[3];
    EXPECT_EQ(LinesWith(r.err, "quorvex: ./A_B_c.ndc: written for " + first + ", now replaced by the output of " +
                                   later),
              1)
        << r.err;
    // The later input in listing order wins, as in a run of one file at a time.
    std::string sign = later == "./c.bin" ? "A/B" : "A";
    EXPECT_NE(ReadFile(dir / "A_B_c.ndc").find(" Call Sign: " + sign + "\r\n"), std::string::npos);

    // Every product of the later input replaces the earlier one's, each is
    // named, and the page lists the drop whose outputs stand, once.
    Outcome all = Quorvex("-b -p -d .");
    EXPECT_EQ(all.status, 1);
    std::vector<std::string> allOut = Lines(all.out);
    ASSERT_EQ(allOut.size(), 4u);
    EXPECT_EQ(LinesWith(all.err, "quorvex: ./A_B_c.ndc, ./A_B_c.bufr, ./A_B_c.svg: written for " + allOut[2] +
                                     ", now replaced by the output of " + allOut[3]),
              1)
        << all.err;
    EXPECT_EQ(LinesWith(all.err, "now replaced"), 1) << all.err;
    std::string page = ReadFile(dir / "quorvex-drops.html");
    sign = allOut[3] == "./c.bin" ? "A/B" : "A";
    std::string other = sign == "A" ? "A/B" : "A";
    EXPECT_NE(page.find("<p class=\"summary\">1 drop:"), std::string::npos) << page;
    EXPECT_NE(page.find("<td>" + sign + "</td>"), std::string::npos) << page;
    EXPECT_EQ(page.find("<td>" + other + "</td>"), std::string::npos) << page;
    fs::remove(dir / "quorvex-drops.html");

    // Real-time files of one ship: drop.in1 and drop.in2 both give ZZ99_drop.ndc.
    WriteFile(dir / "drop.in1", EncodeV1(Profile(300)), 137);
    WriteFile(dir / "drop.in2", EncodeV1(Profile(400)), 137);
    Outcome rt = Quorvex("-r -d .");
    EXPECT_EQ(rt.status, 1);
    EXPECT_EQ(LinesWith(rt.err, "quorvex: ./ZZ99_drop.ndc: written for ./drop.in"), 1) << rt.err;
}

// The page's table as CSV goes beside the page whenever the page is
// written, by the same rules: replaced whole by a later run, and reported
// when it cannot be written, without keeping the other from being written.
TEST_F(Cli, TheTableGoesBesideThePage)
{
    fs::create_directory(dir / "out");
    WriteFile(dir / "a.bin", EncodeV1(Profile(300)));
    Outcome r = Quorvex("-p -n -o out -d .");
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string first = ReadFile(dir / "out" / "quorvex-drops.csv");
    EXPECT_EQ(first.rfind("number,uuid,call_sign,", 0), 0u) << first;
    EXPECT_NE(first.find(",ZZ99_a.ndc,,ZZ99_a.svg,ZZ99_a.nc\r\n"), std::string::npos) << first;
    EXPECT_TRUE(fs::is_regular_file(dir / "out" / "quorvex-drops.html"));

    // A later run with two drops replaces both files; without -p neither is
    // touched.
    WriteFile(dir / "b.bin", EncodeV1(Profile(400)));
    r = Quorvex("-p -o out -d .");
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string second = ReadFile(dir / "out" / "quorvex-drops.csv");
    EXPECT_NE(second.find("\r\n2,"), std::string::npos) << second;
    EXPECT_EQ(second.find(".nc\r\n"), std::string::npos) << "no netCDF file in this run";
    r = Quorvex("-o out -d .");
    EXPECT_EQ(ReadFile(dir / "out" / "quorvex-drops.csv"), second);
    EXPECT_TRUE(LeftoverTemporaries(dir).empty());

    // Where one of them cannot be written (a directory stands in its
    // place), it alone is named and the run fails, though no input did;
    // the other is written.
    for (const char* blocked : {"quorvex-drops.csv", "quorvex-drops.html"}) {
        SCOPED_TRACE(blocked);
        fs::remove_all(dir / "out");
        fs::create_directories(dir / "out" / blocked);
        r = Quorvex("-p -o out -d .");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(LinesWith(r.err, "quorvex: cannot write out/"), 1) << r.err;
        EXPECT_EQ(LinesWith(r.err, std::string("quorvex: cannot write out/") + blocked + ": "), 1) << r.err;
        EXPECT_EQ(LinesWith(r.err, "quorvex: 2 converted, 0 skipped, 0 failed"), 1) << r.err;
        const char* other = std::string(blocked) == "quorvex-drops.csv" ? "quorvex-drops.html" : "quorvex-drops.csv";
        EXPECT_TRUE(fs::is_regular_file(dir / "out" / other)) << other;
        EXPECT_TRUE(LeftoverTemporaries(dir).empty());
    }
}

TEST_F(Cli, CutReportsAreConvertedAndNamed)
{
    ReportFields riders = Profile(100);
    riders.nameBlocks = 2;
    riders.blocks = {"ZARA ", "ZED  "};
    struct Case {
        const char* name;
        std::vector<char> report;
        size_t keep;  // bytes kept; 0: all but `drop`
        size_t drop;
        const char* where;
    } cases[] = {
        {"v1head.bin", EncodeV1(Profile(100)), 30, 0, "inside the fixed fields"},
        {"v1prof.bin", EncodeV1(Profile(100)), 0, 50, "inside the profile"},
        {"v2head.bin", EncodeV2(Profile(100)), 40, 0, "inside the fixed fields"},
        {"v2prof.bin", EncodeV2(Profile(100)), 0, 50, "inside the profile"},
        {"v3head.bin", EncodeV3(Profile(100)), 60, 0, "inside the fixed fields"},
        {"v3prof.bin", EncodeV3(riders), 0, 60, "inside the profile"},
        {"v3riders.bin", EncodeV3(riders), 0, 4, "inside the rider blocks"},
        {"whole.bin", EncodeV3(riders), 0, 0, nullptr},
    };
    for (Case& c : cases) {
        size_t keep = c.keep ? c.keep : c.report.size() - c.drop;
        WriteFile(dir / c.name, std::vector<char>(c.report.begin(), c.report.begin() + static_cast<long>(keep)));
    }
    Outcome r = Quorvex("-d .");
    EXPECT_EQ(r.status, 0) << r.err;
    for (const Case& c : cases) {
        std::string line = std::string("quorvex: ./") + c.name + ": report incomplete";
        if (c.where == nullptr) {
            EXPECT_EQ(LinesWith(r.err, line), 0) << c.name << "\n" << r.err;
            continue;
        }
        size_t keep = c.keep ? c.keep : c.report.size() - c.drop;
        EXPECT_EQ(LinesWith(r.err, line + ", its " + std::to_string(keep) + " bytes end " + c.where), 1)
            << c.name << "\n" << r.err;
        std::string stem = std::string(c.name).substr(0, std::string(c.name).size() - 4);
        EXPECT_TRUE(fs::is_regular_file(dir / ("ZZ99_" + stem + ".ndc"))) << c.name;
    }
}

// A directory of every kind of input the converter meets.
void WriteMixedDirectory(const fs::path& d)
{
    fs::create_directory(d);
    for (auto& e : fs::directory_iterator(QUORVEX_SAMPLES)) fs::copy(e.path(), d / e.path().filename());
    for (int i = 0; i < 12; ++i) {
        ReportFields f = Profile(200 + 150 * i);
        f.tag = 0x100 + i;
        f.lat = 7765440 + 1000 * i;
        std::string n = std::to_string(i);
        WriteFile(d / ("v1-" + n + ".bin"), EncodeV1(f));
        f.dataType = 2;
        WriteFile(d / ("v2-" + n + ".bin"), EncodeV2(f));
        f.dataType = 1;
        WriteFile(d / ("v3-" + n + ".bin"), EncodeV3(f));
        WriteFile(d / ("rt-" + n + ".in"), EncodeV3(f), 137);
    }
    std::vector<char> report = EncodeV1(Profile(500));
    WriteFile(d / "cut.bin", std::vector<char>(report.begin(), report.end() - 100));
    WriteFile(d / "copy.bin", report);
    WriteFile(d / "noise.bin", std::vector<char>(500, '\x11'));
    fs::create_directory(d / "old.bin");
    ReportFields f = Profile(300);
    f.callSign = "A/B";
    WriteFile(d / "c.bin", EncodeV1(f));
    f.callSign = "A";
    WriteFile(d / "B_c.bin", EncodeV1(f));
}

TEST_F(Cli, ThreadsChangeNothingButTheTime)
{
    WriteMixedDirectory(dir / "m");
    std::map<std::string, std::string> inputs = FilesUnder(dir / "m");
    std::map<std::string, Outcome> runs;
    std::map<std::string, std::map<std::string, std::string>> written;
    for (const char* jobs : {"1", "4", "2"}) {
        // Outputs of the run before go, so each run writes afresh.
        for (auto& e : fs::directory_iterator(dir / "m"))
            if (e.is_regular_file() && !inputs.count(e.path().filename().string())) fs::remove(e.path());
        std::string args = std::string("-j ") + jobs + " -b -p -d m";
        Outcome bin = Quorvex(args);
        Outcome rt = Quorvex("-r " + args);
        runs[jobs] = Outcome{bin.status * 10 + rt.status, bin.out + rt.out, bin.err + rt.err};
        written[jobs] = FilesUnder(dir / "m");
    }
    EXPECT_EQ(runs["1"].status, 10);  // the colliding pair makes it 1; real-time files are fine
    for (const char* jobs : {"4", "2"}) {
        EXPECT_EQ(runs[jobs].status, runs["1"].status) << jobs;
        EXPECT_EQ(runs[jobs].out, runs["1"].out) << jobs;
        EXPECT_EQ(runs[jobs].err, runs["1"].err) << jobs;
        EXPECT_TRUE(written[jobs] == written["1"]) << jobs;
    }
    EXPECT_GT(written["1"].size(), inputs.size() + 50);
}

TEST_F(Cli, CommandLineValues)
{
    WriteFile(dir / "a.bin", EncodeV1(Profile(300)));
    fs::create_directory(dir / "out");
    struct Case {
        const char* args;
        int status;
    } cases[] = {
        {"-j 0 -d .", 2},         {"-j -1 -d .", 2},       {"-j x -d .", 2},     {"-j 1.5 -d .", 2},
        {"-d . -j", 2},           {"-j '' -d .", 2},       {"-c 65536 -d .", 2}, {"-c 1, -d .", 2},
        {"-c 1,65536 -d .", 2},   {"-c x -d .", 2},        {"-c 1,x -d .", 2},
        {"-c ,1 -d .", 2},        {"-c 1,2,3 -d .", 2},    {"-c -1 -d .", 2},    {"-d . -c", 2},
        {"-o nowhere -d .", 2},   {"-o a.bin -d .", 2},    {"-d . -o", 2},       {"-j 1 -d .", 0},
        {"-j 99999999999999999999 -d .", 0}, {"-c 0 -d .", 0}, {"-c 65535,65535 -d .", 0}, {"-o out -d .", 0},
    };
    for (const Case& c : cases) {
        Outcome r = Quorvex(c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
        if (c.status == 2) {
            EXPECT_EQ(r.out, "") << c.args;
            std::vector<std::string> err = Lines(r.err);
            ASSERT_EQ(err.size(), 1u) << c.args << "\n" << r.err;
            EXPECT_EQ(err[0].rfind("quorvex: ", 0), 0u) << c.args;
            EXPECT_FALSE(fs::exists(dir / "ZZ99_a.ndc")) << c.args;
        }
    }

    Outcome version = Quorvex("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("quorvex ", 0), 0u);
    EXPECT_EQ(Lines(version.out).size(), 1u);

    Outcome help = Quorvex("--help");
    EXPECT_EQ(help.status, 0);
    ASSERT_EQ(help.out.rfind(kUsage, 0), 0u);
    std::string switches = help.out.substr(sizeof kUsage - 1);
    for (const char* sw : {"-d", "-r", "-o", "-j", "-b", "-c", "-p", "--version", "--help"})
        EXPECT_EQ(LinesWith(switches, "       " + std::string(sw) + " "), 1) << sw;
    EXPECT_EQ(LinesWith(switches, "       -d Directory  the directory to convert (default: the current directory"), 1)
        << switches;
}

TEST_F(Cli, OutputsIntoAnotherDirectory)
{
    fs::copy(QUORVEX_SAMPLES, dir / "s");
    ASSERT_EQ(Quorvex("-d s").status, 0);
    ASSERT_EQ(Quorvex("-r -d s").status, 0);
    std::map<std::string, std::string> beside = FilesUnder(dir / "s");

    // Into an empty directory: the same files by name and bytes, none beside
    // the inputs; standard output names the inputs as before.
    fs::remove_all(dir / "s");
    fs::copy(QUORVEX_SAMPLES, dir / "s");
    fs::create_directory(dir / "out");
    Outcome bin = Quorvex("-d s -o out");
    Outcome rt = Quorvex("-o out -r -d s");
    EXPECT_EQ(bin.status, 0);
    EXPECT_EQ(rt.status, 0);
    EXPECT_EQ(Lines(bin.out)[2].rfind("s/", 0), 0u);
    std::map<std::string, std::string> inputs = FilesUnder(dir / "s");
    std::map<std::string, std::string> outputs = FilesUnder(dir / "out");
    std::map<std::string, std::string> together = inputs;
    together.insert(outputs.begin(), outputs.end());
    EXPECT_TRUE(together == beside);
    EXPECT_EQ(inputs.size(), FilesUnder(QUORVEX_SAMPLES).size());

    // Into the input directory itself: as without -o.
    Quorvex("-d s -o s");
    Quorvex("-r -d s -o s");
    EXPECT_TRUE(FilesUnder(dir / "s") == beside);
}

TEST_F(Cli, ReadOnlyArchivesConvertIntoAnotherDirectory)
{
    std::string user = AsUnprivileged();
    if (user == "-") GTEST_SKIP() << "no way to run as an unprivileged user here";
    fs::copy(QUORVEX_SAMPLES, dir / "s");
    fs::create_directory(dir / "out");
    fs::permissions(dir, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(dir / "s", fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    for (auto& e : fs::directory_iterator(dir / "s"))
        fs::permissions(e.path(), fs::perms::owner_read | fs::perms::others_read);
    ASSERT_EQ(chown((dir / "out").c_str(), 65534, 65534), 0);

    Outcome beside = Quorvex("-d s", fs::path(), user);
    EXPECT_EQ(beside.status, 1);  // nothing can be written beside the inputs
    Outcome bin = Quorvex("-d s -o out", fs::path(), user);
    Outcome rt = Quorvex("-r -d s -o out", fs::path(), user);
    EXPECT_EQ(bin.status, 0) << bin.err;
    EXPECT_EQ(rt.status, 0) << rt.err;
    std::map<std::string, std::string> golden = FilesUnder(QUORVEX_GOLDEN);
    for (auto& g : golden) {
        if (fs::path(g.first).extension() == ".ndc") {
            EXPECT_EQ(ReadFile(dir / "out" / g.first), g.second) << g.first;
        }
    }
}

TEST_F(Cli, RepeatedDropsAreNamed)
{
    ReportFields f = Profile(300);
    WriteFile(dir / "a.bin", EncodeV1(f));
    WriteFile(dir / "a-again.bin", EncodeV1(f));
    WriteFile(dir / "a.in", EncodeV1(f), 137);
    WriteFile(dir / "a-resent.in", EncodeV1(f), 137);
    ReportFields other = Profile(400);
    other.tag = 0x777;
    other.lat = 7000000;
    WriteFile(dir / "b.bin", EncodeV1(other));
    // Without a position there is no BATHY message and so no GTS CRC, and
    // without a tag; the drop still has its UUID.
    ReportFields bare = Profile(300);
    bare.lat = -1;
    bare.tag = -1;
    WriteFile(dir / "n.bin", EncodeV1(bare));
    WriteFile(dir / "n-again.bin", EncodeV1(bare));
    // Drops with the profile, call sign and tag of a.bin, but another time
    // or position: other drops (their GTS CRC is a.bin's).
    ReportFields later = f;
    later.minute = f.minute + 1;
    WriteFile(dir / "a-later.bin", EncodeV1(later));
    ReportFields elsewhere = f;
    elsewhere.lon = f.lon + 1;
    WriteFile(dir / "a-elsewhere.bin", EncodeV1(elsewhere));

    auto uuidOf = [](const ReportFields& r) { return Converted(EncodeV1(r), ConversionRequest()).drop.uuid; };
    ASSERT_EQ(Converted(EncodeV1(later), ConversionRequest()).drop.crc, Converted(EncodeV1(f), ConversionRequest()).drop.crc);
    Outcome bin = Quorvex("-d .");
    EXPECT_EQ(bin.status, 0) << bin.err;
    EXPECT_EQ(LinesWith(bin.err, ": the same drop as "), 2) << bin.err;
    // One line for each pair, whichever of the two is listed first.
    for (const auto& [one, again, uuid] : {std::make_tuple("./a.bin", "./a-again.bin", uuidOf(f)),
                                           std::make_tuple("./n.bin", "./n-again.bin", uuidOf(bare))}) {
        const std::string tail = " (UUID " + uuid + ")";
        EXPECT_EQ(LinesWith(bin.err, std::string("quorvex: ") + one + ": the same drop as " + again + tail) +
                      LinesWith(bin.err, std::string("quorvex: ") + again + ": the same drop as " + one + tail),
                  1)
            << bin.err;
    }

    Outcome rt = Quorvex("-r -d .");
    EXPECT_EQ(rt.status, 0);
    EXPECT_EQ(LinesWith(rt.err, ": the same drop as "), 1) << rt.err;
    EXPECT_EQ(LinesWith(rt.err, "a-resent.in"), 1) << rt.err;
}

// Reports of distinct drops, r00.bin to rNN.bin, in `d`.
void WriteDistinctDrops(const fs::path& d, int count, int samples)
{
    for (int i = 0; i < count; ++i) {
        ReportFields f = Profile(samples);
        f.tag = 0x200 + i;
        f.lat = 7000000 + 1000 * i;
        char name[16];
        snprintf(name, sizeof name, "r%02d.bin", i);
        WriteFile(d / name, EncodeV1(f));
    }
}

TEST_F(Cli, AThreadLimitLeavesTheRunWhole)
{
    // Under a per-user limit of processes most of the 40 threads cannot
    // start (all of them, when the user runs other processes already): the
    // run goes on with those that did, or on its main thread.
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer needs threads of its own, which the limit may not allow";
#endif
    std::string user = AsUnprivileged();
    if (user == "-") GTEST_SKIP() << "no way to run as an unprivileged user here, and a limit binds no root";
#if defined(__SANITIZE_ADDRESS__)
    // The leak check at the end starts a task of its own.
    user = "ASAN_OPTIONS=detect_leaks=0 " + user;
#endif
    const int kReports = 44;
    WriteDistinctDrops(dir, kReports, 200);
    fs::permissions(dir, fs::perms::all);
    std::string limited;
    if (std::system("command -v prlimit >/dev/null 2>&1") == 0)
        limited = user + " prlimit --nproc=4";
    else if (std::system("command -v bash >/dev/null 2>&1") == 0)
        limited = user + " bash -c 'ulimit -u 4 && exec \"$0\" \"$@\"'";
    else
        GTEST_SKIP() << "neither prlimit nor bash to set a limit of processes";
    Outcome r = Quorvex("-j 40 -b -p -d .", fs::path(), limited);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Lines(r.out).size(), 2u + kReports) << r.out;
    EXPECT_EQ(LinesWith(r.err, "quorvex: " + std::to_string(kReports) + " converted, 0 skipped, 0 failed"), 1)
        << r.err;
    std::string missing;
    for (int i = 0; i < kReports; ++i) {
        char stem[16];
        snprintf(stem, sizeof stem, "ZZ99_r%02d", i);
        for (const char* ext : {".ndc", ".bufr", ".svg"})
            if (!fs::is_regular_file(dir / (stem + std::string(ext)))) missing += " " + (stem + std::string(ext));
    }
    EXPECT_EQ(missing, "");
    EXPECT_TRUE(fs::is_regular_file(dir / "quorvex-drops.html"));
    EXPECT_TRUE(LeftoverTemporaries(dir).empty());
}

// Starts quorvex with `args` in `cwd`, its standard output into a pipe of
// `pipeSize` bytes (0: the system's size) whose reading end goes to
// *output, its standard error to /dev/null; returns the process id.
pid_t StartQuorvex(const fs::path& cwd, std::vector<const char*> args, int* output, int pipeSize = 0)
{
    int fds[2];
    if (pipe(fds) != 0) return -1;
    if (pipeSize > 0) fcntl(fds[1], F_SETPIPE_SZ, pipeSize);
    args.insert(args.begin(), QUORVEX_BIN);
    args.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        close(fds[0]);
        close(fds[1]);
        if (chdir(cwd.c_str()) == 0) execv(QUORVEX_BIN, const_cast<char* const*>(args.data()));
        _exit(127);
    }
    close(fds[1]);
    *output = fds[0];
    return pid;
}

// Reads the standard output of a process from StartQuorvex to its end and
// waits for the process; its status as waitpid gives it.
int FinishQuorvex(pid_t pid, int output)
{
    char buffer[4096];
    while (read(output, buffer, sizeof buffer) > 0) {
    }
    close(output);
    int status = 0;
    return waitpid(pid, &status, 0) == pid ? status : -1;
}

TEST_F(Cli, AStoppedRunLeavesNoTemporaryFile)
{
    // Standard output is a pipe that nobody reads yet: once it is full the
    // run waits to write a path, with the outputs of the next files on
    // their way in temporary files. Then it is asked to terminate. With
    // -N the levels of the run's netCDF file wait in a temporary file too.
    const std::string sub(150, 'd');  // long paths fill the pipe sooner
    fs::create_directory(dir / sub);
    WriteDistinctDrops(dir / sub, 500, 100);
    for (bool runFile : {false, true}) {
        SCOPED_TRACE(runFile ? "-N" : "without -N");
        int output = -1;
        std::vector<const char*> args = {"-j", "2", "-b", "-p", "-d", sub.c_str()};
        if (runFile) args.push_back("-N");
        pid_t pid = StartQuorvex(dir, args, &output, 4096);
        ASSERT_GT(pid, 0);
        // Outputs on their way beyond the store of the run's file.
        bool inFlight = false;
        for (int i = 0; i < 3000 && !inFlight; ++i) {
            inFlight = LeftoverTemporaries(dir).size() > (runFile ? 1u : 0u);
            if (!inFlight) usleep(10000);
        }
        kill(pid, SIGTERM);
        int status = FinishQuorvex(pid, output);
        ASSERT_TRUE(inFlight) << "no output was ever on its way";
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
        EXPECT_TRUE(LeftoverTemporaries(dir).empty());
    }
}

TEST_F(Cli, ASignalEndsTheRunWithinASecondHoweverLongTheReports)
{
    // Reports of as many samples as a report can count, in a folder of a
    // long name: standard output, a pipe that nobody reads after its first
    // line, is full after a few paths, so the run is still going, with long
    // reports in hand, when it is asked to stop. It does not wait for them.
    const std::string sub(150, 'd');
    fs::create_directory(dir / sub);
    WriteDistinctDrops(dir / sub, 40, 65534);
    for (int signal : {SIGTERM, SIGINT}) {
        for (const char* jobs : {"1", "2"}) {
            int output = -1;
            pid_t pid = StartQuorvex(dir, {"-j", jobs, "-b", "-p", "-n", "-d", sub.c_str()}, &output, 4096);
            ASSERT_GT(pid, 0);
            // The directory is announced at once; then the files are read
            // and converted.
            char c = 0;
            while (read(output, &c, 1) == 1 && c != '\n') {
            }
            usleep(200000);
            auto asked = std::chrono::steady_clock::now();
            kill(pid, signal);
            int status = FinishQuorvex(pid, output);
            auto took = std::chrono::steady_clock::now() - asked;
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal)
                << "signal " << signal << ", -j " << jobs << ": status " << status;
            EXPECT_LT(took, std::chrono::seconds(1)) << "signal " << signal << ", -j " << jobs;
            EXPECT_EQ(LeftoverTemporaries(dir), std::vector<std::string>()) << "signal " << signal << ", -j " << jobs;
        }
    }
}

TEST_F(Cli, AnOutputDirectoryMovedDuringTheRunGetsEveryOutput)
{
    fs::create_directory(dir / "in");
    fs::create_directory(dir / "out");
    const int kReports = 300;
    WriteDistinctDrops(dir / "in", kReports, 300);
    int output = -1;
    pid_t pid = StartQuorvex(dir, {"-j", "2", "-b", "-p", "-N", "-o", "out", "-d", "in"}, &output);
    ASSERT_GT(pid, 0);
    // Moved as soon as the first output is there (or the run is over).
    bool started = false;
    for (int i = 0; i < 10000 && !started; ++i) {
        siginfo_t ended = {};
        int looked = waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOHANG | WNOWAIT);
        bool over = looked == 0 && ended.si_pid == pid;
        started = over || !fs::is_empty(dir / "out");
        if (!started) usleep(1000);
    }
    fs::rename(dir / "out", dir / "moved");
    int status = FinishQuorvex(pid, output);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(LeftoverTemporaries(dir), std::vector<std::string>());
    int outputs = 0;
    for (auto& e : fs::directory_iterator(dir / "moved")) outputs += e.path().extension() == ".ndc";
    EXPECT_EQ(outputs, kReports);
    EXPECT_TRUE(fs::is_regular_file(dir / "moved" / "quorvex-drops.html"));
    EXPECT_TRUE(fs::is_regular_file(dir / "moved" / "quorvex-drops.nc"));
    EXPECT_FALSE(fs::exists(dir / "out"));
}

// The names of the temporary files of the process `pid` under `root`.
std::vector<std::string> TemporariesOf(const fs::path& root, pid_t pid)
{
    const std::string prefix = ".quorvex-" + std::to_string(pid) + "-";
    std::vector<std::string> found;
    for (const std::string& path : LeftoverTemporaries(root))
        if (fs::path(path).filename().string().rfind(prefix, 0) == 0) found.push_back(path);
    return found;
}

// Waits (up to 30 s) until the process `pid` has temporary files under
// `root`; false when it never has.
bool WaitForTemporaries(const fs::path& root, pid_t pid)
{
    for (int i = 0; i < 3000; ++i) {
        if (!TemporariesOf(root, pid).empty()) return true;
        usleep(10000);
    }
    return false;
}

TEST_F(Cli, LeftoversOfAKilledRunGoButNeverThoseOfARunningOne)
{
    // Each run stalls on a pipe that nobody reads, its outputs on their way
    // in temporary files (with -N also the store of the run's file).
    const std::string sub(150, 'd');
    fs::create_directory(dir / sub);
    WriteDistinctDrops(dir / sub, 300, 100);
    const std::vector<const char*> args = {"-j", "2", "-b", "-p", "-N", "-d", sub.c_str()};
    int killedOutput = -1;
    pid_t killed = StartQuorvex(dir, args, &killedOutput, 4096);
    ASSERT_GT(killed, 0);
    ASSERT_TRUE(WaitForTemporaries(dir, killed));
    kill(killed, SIGKILL);
    FinishQuorvex(killed, killedOutput);
    const size_t left = TemporariesOf(dir, killed).size();
    ASSERT_GT(left, 0u);

    // A run that is still writing keeps its files while another run on the
    // same directory removes what the killed run left.
    int runningOutput = -1;
    pid_t running = StartQuorvex(dir, args, &runningOutput, 4096);
    ASSERT_GT(running, 0);
    ASSERT_TRUE(WaitForTemporaries(dir, running));
    Outcome later = Quorvex("-j 2 -b -p -N -d " + sub);
    EXPECT_EQ(later.status, 0) << later.err;
    EXPECT_EQ(TemporariesOf(dir, killed), std::vector<std::string>());
    EXPECT_FALSE(TemporariesOf(dir, running).empty());
    EXPECT_FALSE(fs::exists(dir / sub / (".quorvex-" + std::to_string(killed) + ".lock")));
    // Said once, by the first run that found them (the one still running,
    // or the later one).
    const int said = LinesWith(later.err, "temporary file");
    EXPECT_LE(said, 1) << later.err;

    int status = FinishQuorvex(running, runningOutput);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(LeftoverTemporaries(dir), std::vector<std::string>());
    EXPECT_TRUE(fs::is_regular_file(dir / sub / "quorvex-drops.nc"));

    // What a killed run leaves, a later run says it removed.
    pid_t again = StartQuorvex(dir, args, &killedOutput, 4096);
    ASSERT_TRUE(WaitForTemporaries(dir, again));
    kill(again, SIGKILL);
    FinishQuorvex(again, killedOutput);
    Outcome after = Quorvex("-j 2 -d " + sub);
    EXPECT_EQ(LinesWith(after.err, "quorvex: " + sub + ": removed "), 1) << after.err;
    EXPECT_EQ(LeftoverTemporaries(dir), std::vector<std::string>());
}

TEST_F(Cli, NoOutputReplacesAnInputOfTheRun)
{
    // An input whose name is the output name of another input, for each
    // product; beside the inputs and in the same directory named otherwise
    // with -o.
    const struct {
        const char* flags;
        const char* victim;
    } cases[] = {
        {"", "ZZ99_r.bin.ndc"},      {"-b", "ZZ99_r.bin.bufr"}, {"-p", "ZZ99_r.bin.svg"},
        {"-n", "ZZ99_r.bin.nc"},     {"-o ./in", "ZZ99_r.bin.ndc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.flags) + " " + c.victim);
        fs::remove_all(dir / "in");
        fs::create_directory(dir / "in");
        WriteFile(dir / "in" / "r.bin.bin", EncodeV1(Profile(300)));
        const std::string kept = "an input that is no report\n";
        WriteFile(dir / "in" / c.victim, std::vector<char>(kept.begin(), kept.end()));
        Outcome r = Quorvex(std::string("-j 1 ") + c.flags + " -d in");
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(ReadFile(dir / "in" / c.victim), kept);
        const std::string victim = std::string(c.flags) == "-o ./in" ? "./in/" + std::string(c.victim) : "in/" + std::string(c.victim);
        EXPECT_EQ(LinesWith(r.err, "quorvex: in/r.bin.bin: its output " + victim + " is an input of this run; not written"), 1)
            << r.err;
        EXPECT_EQ(LinesWith(r.err, "0 converted, 1 skipped, 1 failed"), 1) << r.err;
    }
}

TEST_F(Cli, StandardOutputThatCannotBeWritten)
{
    WriteFile(dir / "a.bin", EncodeV1(ReportFields()));
    for (const char* args : {"-d .", "--help", "--version", "-x", "-d empty"}) {
        fs::create_directory(dir / "empty");
        const fs::path err = dir / "stderr";
        std::string cmd = "cd '" + dir.string() + "' && '" QUORVEX_BIN "' " + args + " >/dev/full 2>'" + err.string() + "'";
        int rc = std::system(cmd.c_str());
        ASSERT_TRUE(WIFEXITED(rc)) << args;
        EXPECT_EQ(WEXITSTATUS(rc), 1) << args;
        EXPECT_EQ(LinesWith(ReadFile(err), "quorvex: cannot write standard output"), 1) << args << ReadFile(err);
        fs::remove(err);
    }
}

TEST_F(Cli, ASignalWhileThePageIsBuiltEndsTheRunWithinASecond)
{
    // Once every path is out, only the page is left to build; the signal
    // ends the run then too, with its own status.
    const int kReports = 1500;
    WriteDistinctDrops(dir, kReports, 20);
    for (int signal : {SIGTERM, SIGINT}) {
        int output = -1;
        pid_t pid = StartQuorvex(dir, {"-j", "2", "-p", "-d", "."}, &output);
        ASSERT_GT(pid, 0);
        size_t lines = 0;
        char c = 0;
        while (lines < 2 + kReports && read(output, &c, 1) == 1) lines += c == '\n';
        auto asked = std::chrono::steady_clock::now();
        kill(pid, signal);
        int status = FinishQuorvex(pid, output);
        auto took = std::chrono::steady_clock::now() - asked;
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "signal " << signal << ": status " << status;
        EXPECT_LT(took, std::chrono::seconds(1)) << "signal " << signal;
        EXPECT_EQ(LeftoverTemporaries(dir), std::vector<std::string>());
    }
}

TEST_F(Cli, SwitchesThatChangeNothingAndDirectoriesThatTakeNothingAreSaidOnce)
{
    WriteFile(dir / "a.bin", EncodeV1(ReportFields()));
    WriteFile(dir / "b.bin", EncodeV1(ReportFields()));
    WriteFile(dir / "site.txt", std::vector<char>{'\n'});
    const struct {
        const char* args;
        const char* line;  // said once; "" for none of them
    } cases[] = {
        {"-b -d .", "quorvex: -b without -c: the BUFR messages name no originating centre (65535, missing); give yours with -c CENTRE[,SUBCENTRE]"},
        {"-c 74 -d .", "quorvex: -c without -b: -c ignored"},
        {"-a site.txt -d .", "quorvex: -a site.txt without -n or -N: no netCDF file is written; -a ignored"},
        {"-b -c 74 -a site.txt -n -d .", ""},
        {"-a site.txt -N -d .", ""},
    };
    for (const auto& c : cases) {
        Outcome r = Quorvex(c.args);
        EXPECT_EQ(r.status, 0) << c.args << "\n" << r.err;
        if (*c.line) {
            EXPECT_EQ(LinesWith(r.err, c.line), 1) << c.args << "\n" << r.err;
        }
        EXPECT_EQ(LinesWith(r.err, "without -"), *c.line ? 1 : 0) << c.args << "\n" << r.err;
    }

    // A directory that cannot be written: said once before converting,
    // naming -o; the lines of each file stay as they are.
    std::string user = AsUnprivileged();
    if (user == "-") GTEST_SKIP() << "no way to run as an unprivileged user here";
    fs::permissions(dir, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    Outcome readOnly = Quorvex("-b -c 74 -p -d .", fs::path(), user);
    EXPECT_EQ(readOnly.status, 1);
    EXPECT_EQ(LinesWith(readOnly.err, "quorvex: .: cannot write into it (Permission denied); -o Directory writes the outputs elsewhere"), 1)
        << readOnly.err;
    EXPECT_EQ(Lines(readOnly.err).front().rfind("quorvex: .: cannot write into it", 0), 0u) << readOnly.err;
}

TEST_F(Cli, ThePageLinksTheNetCdfFilesAndTheSummaryCountsTheVerdicts)
{
    ReportFields dated;
    dated.temps = RealisticTemps(300);
    ReportFields february30 = dated;
    february30.day = 30;
    february30.month = 2;
    WriteFile(dir / "a.bin", EncodeV1(dated));
    WriteFile(dir / "b.bin", EncodeV1(february30));
    Outcome r = Quorvex("-j 1 -p -n -d .");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(LinesWith(r.err, "quorvex: 2 converted, 0 skipped, 0 failed; verdicts: 1 good, 0 cut, 1 rejected, 0 not checked"), 1)
        << r.err;
    const std::string page = ReadFile(dir / "quorvex-drops.html");
    EXPECT_NE(page.find("<th>netCDF</th>"), std::string::npos);
    EXPECT_NE(page.find("<a href=\"ZZ99_a.nc\">netCDF</a>"), std::string::npos);
    // The drop of 30 February has no file: its cell says so.
    EXPECT_EQ(page.find("ZZ99_b.nc"), std::string::npos);
    Quorvex("-j 1 -p -d .");
    EXPECT_EQ(ReadFile(dir / "quorvex-drops.html").find("netCDF"), std::string::npos);
}

}  // namespace
