// The quorvex program run as a process: command line, listing, conversion.
#include <set>

#include "process.h"
#include "reports.h"

namespace {

TEST_F(Cli, UsageForAnythingElse)
{
    // One bad word is enough wherever it stands: an unknown switch before or after a valid one,
    // letters run together as in "-rx", or a stray word after a complete "-d .". The usage text
    // then replaces the run, and the status is still 0.
    for (const char* args : {"-x", "-r -x", "-x -r", "-Z", "-rx", "-d . extra"}) {
        Outcome r = Quorvex(args);
        EXPECT_EQ(r.status, 0) << args;
        EXPECT_EQ(r.out, kUsage) << args;
    }
}

// The whole of standard error for a run that finds no input, so the tests below compare with it
// exactly or append it to the one message they expect.
const char kNothingConverted[] = "quorvex: 0 converted, 0 skipped, 0 failed\n";

TEST_F(Cli, DirectoryArguments)
{
    // A directory that cannot be opened: the line on standard output, the
    // reason in words and the summary on standard error.
    Outcome missing = Quorvex("-d nowhere");
    // 255 goes with a file count of 0, whether the directory is missing or merely holds no match.
    // Files that are found but skipped leave the status at 0, as
    // UnrecognisedAndShortReportsAreDropped checks.
    EXPECT_EQ(missing.status, 255);
    EXPECT_EQ(missing.out, "Source Directory is nowhere\nError(2) opening nowhere\nNumber of files is 0\n");
    EXPECT_EQ(missing.err,
              std::string("quorvex: nowhere: cannot open directory: No such file or directory\n") + kNothingConverted);

    Outcome empty = Quorvex("");
    EXPECT_EQ(empty.status, 255);
    EXPECT_EQ(empty.out, "Source Directory is .\nNumber of files is 0\n");
    EXPECT_EQ(empty.err, kNothingConverted);

    // "-d" at the end keeps the directory it had, and says so.
    Outcome last = Quorvex("-d");
    EXPECT_EQ(last.status, 255);
    EXPECT_EQ(last.out, "Source Directory is .\nNumber of files is 0\n");
    EXPECT_EQ(last.err, std::string("quorvex: -d without a directory: converting .\n") + kNothingConverted);
    fs::create_directory(dir / "sub");
    // The first -d sets "sub" and the bare one at the end must not reset it to ".". The directory
    // has to exist, or an "Error(2) opening" line would join the output.
    Outcome again = Quorvex("-d sub -d");
    EXPECT_EQ(again.out, "Source Directory is sub\nNumber of files is 0\n");
    EXPECT_EQ(again.err, std::string("quorvex: -d without a directory: converting sub\n") + kNothingConverted);

    Outcome dashR = Quorvex("-d -r");  // the directory is "-r"; real-time stays off
    EXPECT_EQ(dashR.out, "Source Directory is -r\nError(2) opening -r\nNumber of files is 0\n");

    fs::create_directory(dir / "in");
    // The 137 puts that many bytes ahead of the report, the length of the real-time header that -r
    // skips.
    WriteFile(dir / "in" / "a.in", EncodeV1(ReportFields()), 137);
    // A repeated -r is harmless: the second one does not switch real-time mode off again, so a.in
    // is still found.
    Outcome rt = Quorvex("-r -d in -r");
    EXPECT_EQ(rt.status, 0);
    EXPECT_EQ(rt.out, "Source Directory is in\nNumber of files is 1\nin/a.in\n");

    // Directory and file name are joined with "/" and not tidied, so "in/" is listed as
    // "in//a.in". The doubled slash still names the same file.
    Outcome slash = Quorvex("-r -d in/");
    EXPECT_EQ(slash.out, "Source Directory is in/\nNumber of files is 1\nin//a.in\n");
    EXPECT_TRUE(fs::exists(dir / "in" / "ZZ99_a.ndc"));
}

TEST_F(Cli, ListingAndConversionNames)
{
    fs::create_directory(dir / "data");
    std::vector<char> report = EncodeV1(ReportFields());
    // Selection goes by a case-sensitive ".bin" or ".in" anywhere in the name, not by the
    // extension: y.bin.bak and z.binary count as binary, v.inf and a.index as real-time, and X.BIN
    // as neither. The dot keeps the two groups apart, since "x.bin" does not contain ".in".
    for (const char* name : {"x.bin", "y.bin.bak", "z.binary", "X.BIN", "w.in", "v.inf", "a.index", "notes.txt"})
        WriteFile(dir / "data" / name, report);
    // A directory with a matching name is listed and counted, which makes the total 4 with three
    // files. It is only turned away at conversion.
    fs::create_directory(dir / "data" / "old.bin");

    Outcome bin = Quorvex("-d data");
    EXPECT_EQ(bin.status, 0);
    std::istringstream lines(bin.out);
    std::string line;
    // Directory order is not fixed, so the listed names are compared as a set and the count line
    // is checked on its own.
    std::set<std::string> listed;
    std::getline(lines, line);
    EXPECT_EQ(line, "Source Directory is data");
    std::getline(lines, line);
    EXPECT_EQ(line, "Number of files is 4");
    while (std::getline(lines, line)) listed.insert(line);
    EXPECT_EQ(listed, (std::set<std::string>{"data/x.bin", "data/y.bin.bak", "data/z.binary", "data/old.bin"}));
    EXPECT_TRUE(fs::exists(dir / "data" / "ZZ99_x.ndc"));
    // Only the ".bin" inside the name is exchanged for ".ndc" and what follows it stays:
    // "y.bin.bak" gives "y.ndc.bak" and "z.binary" gives "z.ndcary".
    EXPECT_TRUE(fs::exists(dir / "data" / "ZZ99_y.ndc.bak"));
    EXPECT_TRUE(fs::exists(dir / "data" / "ZZ99_z.ndcary"));
    EXPECT_FALSE(fs::exists(dir / "data" / "ZZ99_old.ndc"));
    // The directory is passed over with a word; the three files hold one drop.
    EXPECT_EQ(LinesWith(bin.err, "quorvex: data/old.bin: a directory; skipped"), 1) << bin.err;
    // All three files hold the same bytes, so the first stands as the drop and the other two are
    // reported as repeats of it. Repeats are still converted, hence 3 converted in the summary.
    EXPECT_EQ(LinesWith(bin.err, ": the same drop as "), 2) << bin.err;
    EXPECT_EQ(LinesWith(bin.err, "quorvex: 3 converted, 1 skipped, 0 failed"), 1) << bin.err;

    Outcome rt = Quorvex("-r -d data");
    std::istringstream rtLines(rt.out);
    std::set<std::string> rtListed;
    std::getline(rtLines, line);
    std::getline(rtLines, line);
    EXPECT_EQ(line, "Number of files is 3");
    while (std::getline(rtLines, line)) rtListed.insert(line);
    EXPECT_EQ(rtListed, (std::set<std::string>{"data/w.in", "data/v.inf", "data/a.index"}));
    // In real-time mode the first 137 bytes are a header: these files hold
    // plain reports, so what follows is no report and nothing is written.
    EXPECT_FALSE(fs::exists(dir / "data" / "ZZ99_w.ndc"));
}

TEST_F(Cli, ConvertsAReportExactly)
{
    ReportFields f;
    f.dataType = 0;  // metadata only
    WriteFile(dir / "a.bin", EncodeV1(f));
    Outcome r = Quorvex("-d .");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Source Directory is .\nNumber of files is 1\n./a.bin\n");
    std::string expected =
        " TULM Version:  7.00\r\n Ship Name: MV OCEAN TEST\r\n Call Sign: ZZ99\r\n Lloyds Number:  9123456\r\n"
        " Date/Time(dd/mm/yyyy): 14/12/2026 16:45 GMT\r\n Latitude(ddd.ddd): 012.346 S\r\n"
        " Longitude(ddd.ddd): 045.679 E\r\n Probe Type: Sippican Deep Blue\r\n Probe Code:  52\r\n"
        " Probe Serial No: 0001234\r\n Recorder Type: Sippican MK-21\r\n Recorder Code:  6\r\n"
        " Dry Bulb Temp:  25.4\r\n Wind Instr Type: Missing\r\n Wind Speed:  -1.0\r\n Wind Dir:    -1\r\n"
        " Current Measurement Method: GEK Geomagnetic ElectroKinetograph\r\n Current Speed:  1.94\r\n"
        " Current Dir:   355\r\n Bottom Depth: 4500 M\r\n GTS CRC: 468F40CF\r\n TULM ID:   1A2B3C\r\n";
    // Comparing the whole file pins line order, padding and the CR LF endings. Any change to the
    // output format has to be made in this text too.
    EXPECT_EQ(ReadFile(dir / "ZZ99_a.ndc"), expected);

    // An existing output is replaced.
    WriteFile(dir / "ZZ99_a.ndc", std::vector<char>(5000, 'x'));
    // The 5000 bytes are longer than the expected text, so a writer that did not truncate the old
    // file would leave a tail of x's.
    Quorvex("-d .");
    EXPECT_EQ(ReadFile(dir / "ZZ99_a.ndc"), expected);
}

TEST_F(Cli, RealTimeHeaderIsSkipped)
{
    std::vector<char> report = EncodeV1(ReportFields());
    WriteFile(dir / "a.in", report, 137);
    WriteFile(dir / "b.bin", report);
    Quorvex("-d .");
    Quorvex("-r -d .");
    // The same report went in with and without the header, so equal outputs show that nothing of
    // the header reaches the text.
    EXPECT_EQ(ReadFile(dir / "ZZ99_a.ndc"), ReadFile(dir / "ZZ99_b.ndc"));
}

TEST_F(Cli, UnrecognisedAndShortReportsAreDropped)
{
    std::vector<char> report = EncodeV1(ReportFields());
    std::vector<char> v257 = report, oldType = report, v4 = report;
    // Bytes 9 and 10 both bear on the version that is read: changing byte 9 gives 257 here and no
    // version at all in the next line, and setting byte 10 to 4 gives version 4.
    v257[9] = static_cast<char>(0xFD);  // type 257
    oldType[9] = static_cast<char>(0xFB);
    v4[10] = 4;
    WriteFile(dir / "a.bin", v257);
    WriteFile(dir / "b.bin", oldType);
    WriteFile(dir / "c.bin", v4);
    // Ten bytes are too few for a report header and get the same reason as an empty file. The
    // 30-byte cut further down has its header whole, and so converts.
    WriteFile(dir / "d.bin", std::vector<char>(report.begin(), report.begin() + 10));
    WriteFile(dir / "e.bin", std::vector<char>());
    WriteFile(dir / "f.in", std::vector<char>(100, 'x'));
    Outcome r = Quorvex("-d .");
    EXPECT_EQ(r.status, 0);
    Outcome rt = Quorvex("-r -d .");
    EXPECT_EQ(rt.status, 0);
    // Each is passed over with its reason; the status stays 0.
    for (const char* line : {"quorvex: ./a.bin: not a report (unknown report version 257); skipped",
                             "quorvex: ./b.bin: not a report (no report version in its header); skipped",
                             "quorvex: ./c.bin: not a report (unknown report version 4); skipped",
                             "quorvex: ./d.bin: not a report (too short for a report header); skipped",
                             "quorvex: ./e.bin: not a report (too short for a report header); skipped",
                             "quorvex: 0 converted, 5 skipped, 0 failed"})
        EXPECT_EQ(LinesWith(r.err, line), 1) << line << "\n" << r.err;
    EXPECT_EQ(rt.err,
              "quorvex: ./f.in: not a report (shorter than the 137-byte real-time header); skipped\n"
              "quorvex: 0 converted, 1 skipped, 0 failed\n");
    // This has to come before g.bin and h.bin are written, because those two do produce .ndc
    // files.
    for (auto& e : fs::directory_iterator(dir)) EXPECT_NE(e.path().extension(), ".ndc") << e.path();

    // Version 3, and a truncated report that still converts.
    std::vector<char> v3 = EncodeV3(ReportFields());
    WriteFile(dir / "g.bin", v3);
    WriteFile(dir / "h.bin", std::vector<char>(report.begin(), report.begin() + 30));
    Quorvex("-d .");
    EXPECT_TRUE(fs::exists(dir / "ZZ99_g.ndc"));
    EXPECT_TRUE(fs::exists(dir / "ZZ99_h.ndc"));  // cut inside the ship name
}

TEST_F(Cli, CallSignsInFileNames)
{
    ReportFields f;
    f.dataType = 0;
    f.callSign = "ZZ/9";
    WriteFile(dir / "a.bin", EncodeV1(f));
    f.callSign = "";
    WriteFile(dir / "b.bin", EncodeV1(f));
    // Seven characters here cannot stay in the file name and each becomes "_", while the two dots
    // are kept. With the "_" that joins call sign and name, that makes the eight underscores
    // expected below.
    f.callSign = "..\\<>:|?*";
    WriteFile(dir / "c.bin", EncodeV1(f));
    Outcome r = Quorvex("-d .");
    EXPECT_EQ(r.status, 0);
    std::string text = ReadFile(dir / "ZZ_9_a.ndc");
    EXPECT_NE(text.find(" Call Sign: ZZ/9\r\n"), std::string::npos);  // the text keeps it
    // This report differs from the one in ConvertsAReportExactly only in its call sign, yet the
    // CRC is another one: the call sign is part of what the CRC covers.
    EXPECT_NE(text.find(" GTS CRC: 5E249F0D\r\n"), std::string::npos);
    EXPECT_TRUE(fs::exists(dir / "_b.ndc"));
    EXPECT_TRUE(fs::exists(dir / "..________c.ndc"));
}

TEST_F(Cli, FailuresToReadOrWrite)
{
    std::vector<char> report = EncodeV1(ReportFields());
    WriteFile(dir / "a.bin", report);
    fs::create_directory(dir / "ZZ99_a.ndc");  // the output cannot be opened
    // A link to a missing target is still listed by name but cannot be opened, which gives a read
    // failure beside the write failure of a.bin.
    fs::create_symlink(dir / "gone", dir / "b.bin");
    WriteFile(dir / "c.bin", report);
    Outcome r = Quorvex("-d .");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("ZZ99_a.ndc"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("b.bin"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::is_regular_file(dir / "ZZ99_c.ndc"));  // the run goes on
    EXPECT_EQ(r.out.find("quorvex:"), std::string::npos);
}

// True when `text` holds no control byte but its line feeds.
bool OnlyLineFeeds(const std::string& text)
{
    for (char c : text) {
        // Where char is signed, bytes from 0x80 up are negative and would pass for control bytes
        // below 0x20 without this cast.
        unsigned char u = static_cast<unsigned char>(c);
        if ((u < 0x20 && c != '\n') || u == 0x7F) return false;
    }
    return true;
}

TEST_F(Cli, ControlBytesInNamesAreEscaped)
{
    // A name that would forge a summary line, one that would colour the
    // terminal, and one with a backslash and no control byte.
    const std::string forged = "a\nquorvex: 0 converted, 0 skipped, 0 failed\nx.bin";
    WriteFile(dir / forged, EncodeV1(ReportFields()));
    const std::vector<char> noReport(20, '\x11');
    WriteFile(dir / "b\x1b[31m\t\x7f.bin", noReport);
    // This name holds a real backslash followed by "n". It is printed unchanged, because
    // backslashes are not doubled.
    WriteFile(dir / "back\\nslash.bin", noReport);
    Outcome r = Quorvex("-d .");
    EXPECT_EQ(r.status, 0);
    std::vector<std::string> out = Lines(r.out);
    const std::string forgedLine = "./a\\nquorvex: 0 converted, 0 skipped, 0 failed\\nx.bin";
    const std::string colour = "./b\\x1b[31m\\t\\x7f.bin";
    const std::string backslash = "./back\\nslash.bin";
    EXPECT_EQ(std::set<std::string>(out.begin(), out.end()),
              (std::set<std::string>{"Source Directory is .", "Number of files is 3", forgedLine, colour, backslash}))
        << r.out;
    for (const std::string& name : {colour, backslash})
        EXPECT_EQ(LinesWith(r.err, "quorvex: " + name + ": not a report (no report version in its header); skipped"), 1)
            << r.err;
    // The forged name contains " converted, " as well, so a second match would mean that its line
    // feeds got through.
    EXPECT_EQ(LinesWith(r.err, " converted, "), 1) << r.err;
    EXPECT_EQ(LinesWith(r.err, "quorvex: 1 converted, 2 skipped, 0 failed"), 1) << r.err;
    EXPECT_TRUE(OnlyLineFeeds(r.out)) << r.out;
    EXPECT_TRUE(OnlyLineFeeds(r.err)) << r.err;
    // The output file keeps the name as it is.
    EXPECT_TRUE(fs::is_regular_file(dir / ("ZZ99_" + forged.substr(0, forged.size() - 4) + ".ndc")));

    // The directory, in every line that names it.
    fs::create_directory(dir / "d\tir");
    WriteFile(dir / "d\tir" / "c.bin", noReport);
    Outcome d = Quorvex("-d 'd\tir'");
    EXPECT_EQ(d.out, "Source Directory is d\\tir\nNumber of files is 1\nd\\tir/c.bin\n");
    EXPECT_EQ(d.err, "quorvex: d\\tir/c.bin: not a report (no report version in its header); skipped\n"
                     "quorvex: 0 converted, 1 skipped, 0 failed\n");
    // The -o line is all of standard error: a bad output directory ends the run before the missing
    // source directory is reported, and no summary follows.
    Outcome missing = Quorvex("-d 'no\nwhere' -o '\x1b'");
    EXPECT_EQ(missing.err, "quorvex: -o \\x1b: not an existing directory\n");
}

TEST_F(Cli, APageThatCannotBeWrittenIsNoFailedInput)
{
    fs::create_directory(dir / "one");
    fs::create_directory(dir / "o");
    fs::create_directory(dir / "o" / "quorvex-drops.html");
    WriteFile(dir / "one" / "a.bin", EncodeV1(ReportFields()));
    Outcome r = Quorvex("-p -o o -d one");
    // The page failure alone raises the status to 1. The summary counts inputs, so it still says 0
    // failed, and the drawing of the drop is written all the same.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Source Directory is one\nNumber of files is 1\none/a.bin\n");
    EXPECT_EQ(r.err, "quorvex: cannot write o/quorvex-drops.html: Is a directory\n"
                     "quorvex: 1 converted, 0 skipped, 0 failed; verdicts: 0 good, 0 cut, 0 rejected, 1 not checked\n");
    EXPECT_TRUE(fs::is_regular_file(dir / "o" / "ZZ99_a.svg"));
}

TEST_F(Cli, GoldenSamples)
{
    // Outputs land beside their inputs, so the run works on a copy and leaves the stored samples
    // untouched.
    fs::copy(QUORVEX_SAMPLES, dir / "s");
    Outcome bin = Quorvex("-d s");
    Outcome rt = Quorvex("-r -d s");
    EXPECT_EQ(bin.status, 0);
    EXPECT_EQ(rt.status, 0);
    int compared = 0;
    for (auto& e : fs::directory_iterator(QUORVEX_GOLDEN)) {
        if (e.path().extension() != ".ndc") continue;  // the README
        EXPECT_EQ(ReadFile(dir / "s" / e.path().filename()), ReadFile(e.path())) << e.path().filename();
        ++compared;
    }
    // Without this, a golden directory with no .ndc file would let the loop pass with nothing
    // compared.
    EXPECT_GT(compared, 0);
}

TEST_F(Cli, BulkReportsAreDropsOfTheirOwn)
{
    // More reports than a year of months, days, hours and minutes taken
    // in step can tell apart (840).
    fs::create_directory(dir / "bulk");
    // If the times came round again after 840 reports, the last 10 of these 850 would be flagged
    // as the same drop.
    std::string cmd = "'" MKREPORT_BIN "' bulk '" + (dir / "bulk").string() + "' 850";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    Outcome r = Quorvex("-d bulk");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(LinesWith(r.err, ": the same drop as "), 0) << r.err.substr(0, 2000);
    EXPECT_EQ(LinesWith(r.err, "quorvex: 850 converted, 0 skipped, 0 failed"), 1) << r.err.substr(0, 2000);
}

TEST_F(Cli, SamplesAreWhatTheEncoderWrites)
{
    fs::create_directory(dir / "s");
    std::string cmd = "'" MKREPORT_BIN "' samples '" + (dir / "s").string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    // The stored samples must match the generator byte for byte, so a change to what it writes
    // means storing new samples.
    for (auto& e : fs::directory_iterator(QUORVEX_SAMPLES))
        EXPECT_EQ(ReadFile(dir / "s" / e.path().filename()), ReadFile(e.path())) << e.path().filename();
}

}  // namespace
