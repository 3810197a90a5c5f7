// The documents against the program: the manual page against the switches
// the program accepts, the NODC guide against the files the program writes.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/jjvv_1.h"
#include "process.h"

namespace {

fs::path ManualPage() { return fs::path(QUORVEX_SOURCE_DIR) / "docs" / "quorvex.1"; }
fs::path NodcGuide() { return fs::path(QUORVEX_SOURCE_DIR) / "docs" / "nodc-format.md"; }

// `text` split at `separator`; a separator at the very end gives no empty
// last piece.
std::vector<std::string> Split(const std::string& text, const std::string& separator)
{
    std::vector<std::string> pieces;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(separator, at);
        if (end == std::string::npos) end = text.size();
        pieces.push_back(text.substr(at, end - at));
        at = end + separator.size();
    }
    return pieces;
}

std::string Trim(const std::string& s)
{
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

struct ShellRun {
    int status;
    std::string out;
};

// Runs a shell command; its standard output and exit status.
ShellRun Shell(const std::string& command)
{
    ScratchDir s("docs");
    fs::path out = s.Path() / "stdout";
    int rc = std::system((command + " >'" + out.string() + "'").c_str());
    return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, ReadFile(out)};
}

// ---------------------------------------------------------------------
// The manual page.

// The switches `quorvex --help` describes: each line after the usage
// message whose first word is a switch, together with -r and -d, which the
// usage message itself names.
std::set<std::string> HelpSwitches(std::string* problem)
{
    ShellRun help = Shell("'" QUORVEX_BIN "' --help 2>/dev/null");
    std::set<std::string> switches = {"-r", "-d"};
    if (help.status != 0) *problem = "--help ends with status " + std::to_string(help.status);
    if (help.out.compare(0, sizeof kUsage - 1, kUsage) != 0) {
        *problem = "--help does not begin with the usage message";
        return switches;
    }
    size_t before = switches.size();
    for (const std::string& line : Split(help.out.substr(sizeof kUsage - 1), "\n")) {
        std::string word = Trim(line);
        word = word.substr(0, word.find_first_of(" \t\r"));
        if (word.size() > 1 && word[0] == '-') switches.insert(word);
    }
    if (switches.size() == before) *problem = "--help describes no switch beyond the usage message";
    return switches;
}

// roff text with its hyphen escapes and font changes taken out.
std::string PlainRoff(std::string s)
{
    std::string plain;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            char c = s[i + 1];
            if (c == '-' || c == '\\') {
                plain += c == '-' ? '-' : '\\';
                ++i;
                continue;
            }
            if (c == 'f' && i + 2 < s.size()) {  // \fB, \fI, \fR, \fP
                i += 2;
                continue;
            }
            if (c == '&') {
                ++i;
                continue;
            }
        }
        plain += s[i];
    }
    return plain;
}

// The switches that the OPTIONS section of the manual page defines: the
// first word of the tag line of each tagged paragraph (.TP), written as a
// roff option (\- for each hyphen).
std::set<std::string> ManualSwitches(const std::string& page)
{
    std::set<std::string> defined;
    std::vector<std::string> lines = Split(page, "\n");
    bool inOptions = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.rfind(".SH", 0) == 0) inOptions = Trim(line.substr(3)) == "OPTIONS";
        if (!inOptions || line != ".TP" || i + 1 >= lines.size()) continue;
        std::string tag = lines[i + 1];
        for (const char* macro : {".BI ", ".BR ", ".B ", ".IR ", ".I "}) {
            if (tag.rfind(macro, 0) == 0) {
                tag = tag.substr(std::string(macro).size());
                break;
            }
        }
        if (tag.rfind("\\fB\\-", 0) != 0 && tag.rfind("\\-", 0) != 0) continue;  // no roff option
        std::string word = PlainRoff(tag);
        word = word.substr(0, word.find_first_of(" \t\""));
        defined.insert(word);
    }
    return defined;
}

TEST(Docs, ManualPageDefinesEverySwitchOfTheHelp)
{
    std::string problem;
    std::set<std::string> accepted = HelpSwitches(&problem);
    EXPECT_EQ(problem, "");
    std::string page = ReadFile(ManualPage());
    ASSERT_FALSE(page.empty()) << ManualPage();
    std::set<std::string> documented = ManualSwitches(page);
    for (const std::string& s : accepted)
        EXPECT_EQ(documented.count(s), 1u) << s << " is not a tagged option of the manual page's OPTIONS";
    // Nor does the page describe a switch the program no longer has.
    for (const std::string& s : documented) EXPECT_EQ(accepted.count(s), 1u) << s << " is not in --help";
}

TEST(Docs, ManualSwitchesAreReadAsRoffOptions)
{
    // The reader of the manual page itself, on the forms it must take and
    // those it must leave alone.
    struct Case {
        const char* page;
        std::set<std::string> switches;
    } cases[] = {
        {".SH OPTIONS\n.TP\n.B \\-r\nreal time\n", {"-r"}},
        {".SH OPTIONS\n.TP\n.BI \\-d \" directory\"\ntext\n", {"-d"}},
        {".SH OPTIONS\n.TP\n\\fB\\-c\\fR \\fIcentre\\fR[\\fB,\\fIsub\\fR]\ntext\n", {"-c"}},
        {".SH OPTIONS\n.TP\n.B \\-\\-version\ntext\n", {"--version"}},
        {".SH OPTIONS\n.TP\n.B -r\nplain hyphen: not a roff option\n", {}},
        {".SH OPTIONS\nthe \\-x switch only mentioned\n", {}},
        {".SH EXIT STATUS\n.TP\n.B \\-j\nnot under OPTIONS\n", {}},
        {".SH OPTIONS\n.TP\n.B \\-p\n.SH FILES\n.TP\n.B \\-q\n", {"-p"}},
    };
    for (const Case& c : cases) EXPECT_EQ(ManualSwitches(c.page), c.switches) << c.page;
}

TEST(Docs, ManualPageFormatsWithoutWarnings)
{
    if (Shell("command -v groff >/dev/null 2>&1").status != 0) GTEST_SKIP() << "groff is not installed";
    ShellRun r = Shell("groff -man -ww -z -Tutf8 '" + ManualPage().string() + "' 2>&1");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "") << "groff warnings";
}

// ---------------------------------------------------------------------
// The NODC guide.

// Whether `line` is what the printf format `format` can produce, for the
// conversions the guide uses: %s, %c, %d with flag 0, width and precision,
// %f with width and precision, %X with width.
bool MatchesFormat(const std::string& format, const std::string& line)
{
    size_t f = 0, l = 0;
    while (f < format.size()) {
        if (format[f] != '%') {
            if (l >= line.size() || line[l] != format[f]) return false;
            ++f, ++l;
            continue;
        }
        ++f;
        bool zero = false;
        if (f < format.size() && format[f] == '0') zero = true, ++f;
        size_t width = 0, precision = 0;
        bool hasPrecision = false;
        while (f < format.size() && isdigit(static_cast<unsigned char>(format[f]))) width = width * 10 + (format[f++] - '0');
        if (f < format.size() && format[f] == '.') {
            hasPrecision = true;
            ++f;
            while (f < format.size() && isdigit(static_cast<unsigned char>(format[f])))
                precision = precision * 10 + (format[f++] - '0');
        }
        if (f >= format.size()) return false;
        char conv = format[f++];
        size_t start = l;
        if (conv == 's') {
            // Up to the next literal character of the format, or the end.
            if (f >= format.size()) {
                l = line.size();
            } else {
                size_t next = line.find(format[f], l);
                if (next == std::string::npos) return false;
                l = next;
            }
            continue;
        }
        if (conv == 'c') {
            if (l >= line.size()) return false;
            ++l;
            continue;
        }
        while (l < line.size() && line[l] == ' ') ++l;
        bool padded = l > start;
        if (l < line.size() && line[l] == '-') ++l;
        size_t digitsFrom = l;
        auto digit = [&](char c) {
            return conv == 'X' ? (isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F'))
                               : isdigit(static_cast<unsigned char>(c)) != 0;
        };
        while (l < line.size() && digit(line[l])) ++l;
        size_t digits = l - digitsFrom;
        if (digits == 0) return false;
        if (conv == 'f') {
            if (l >= line.size() || line[l] != '.') return false;
            ++l;
            size_t decimals = 0;
            while (l < line.size() && isdigit(static_cast<unsigned char>(line[l]))) ++l, ++decimals;
            if (decimals != (hasPrecision ? precision : 6)) return false;
        } else if (conv == 'd' || conv == 'X') {
            if (hasPrecision && digits < precision) return false;
            // More digits than needed: only the zeros of a zero-padded field.
            if (digits > 1 && line[digitsFrom] == '0' && !zero && !(hasPrecision && digits <= precision)) return false;
        } else {
            return false;
        }
        if (zero && padded) return false;
        if (l - start < width) return false;
    }
    return l == line.size();
}

TEST(Docs, FormatMatcher)
{
    // The matcher the guide is checked with, on lines it must accept and
    // lines it must refuse.
    struct Case {
        const char* format;
        const char* line;
        bool matches;
    } cases[] = {
        {" Probe Code: %3d", " Probe Code:  52", true},
        {" Probe Code: %3d", " Probe Code: 52", false},
        {" Probe Code: %3d", " Probe Code: 1022", true},
        {" Probe Code: %3d", " Probe Code:  -1", true},
        {" Probe Serial No: %07d", " Probe Serial No: 0123456", true},
        {" Probe Serial No: %07d", " Probe Serial No: -000001", true},
        {" Probe Serial No: %07d", " Probe Serial No:  123456", false},
        {" TULM Version: %5.2f", " TULM Version:  7.00", true},
        {" TULM Version: %5.2f", " TULM Version:  7.0", false},
        {" TULM Version: %5.2f", " TULM Version: 7.00", false},
        {" Latitude(ddd.ddd): %07.3f %c", " Latitude(ddd.ddd): 047.561 N", true},
        {" Latitude(ddd.ddd): %07.3f %c", " Latitude(ddd.ddd): 9999.000 S", true},
        {" Latitude(ddd.ddd): %07.3f %c", " Latitude(ddd.ddd):  47.561 N", false},
        {" GTS CRC: %8X", " GTS CRC: A9509A93", true},
        {" GTS CRC: %8X", " GTS CRC:   1A2B3C", true},
        {" GTS CRC: %8X", " GTS CRC: a9509a93", false},
        {" GTS CRC: %8X", " GTS CRC: 001A2B3C", false},
        {" Date: %0.2d/%0.2d/%0.4d", " Date: 07/14/2005", true},
        {" Date: %0.2d/%0.2d/%0.4d", " Date: 7/14/2005", false},
        {" Date: %0.2d/%0.2d/%0.4d", " Date: 00/-01/2005", true},
        {" Ship Name: %s", " Ship Name: ", true},
        {" Ship Name: %s", " Ship Name: RV EXAMPLE: TIDE", true},
        {" Ship Name: %s", " Ship name: X", false},
        {" Bottom Depth: %4d M", " Bottom Depth: 4500 M", true},
        {" Bottom Depth: %4d M", " Bottom Depth: 4500", false},
        {"XBT:%5d", "XBT: 1625", true},
        {"XBT:%5d", "XBT:1625", false},
    };
    for (const Case& c : cases) EXPECT_EQ(MatchesFormat(c.format, c.line), c.matches) << c.format << " | " << c.line;
}

// The label of a labelled line: the text before its first colon, without
// the blanks around it; empty for a line without one (profile data).
std::string LabelOf(const std::string& line)
{
    size_t colon = line.find(':');
    return colon == std::string::npos ? "" : Trim(line.substr(0, colon));
}

// The line formats the guide documents, in the order the guide gives them:
// the code span that opens a table row and holds a printf conversion.
std::vector<std::string> GuideFormats(const std::string& guide)
{
    std::vector<std::string> formats;
    for (const std::string& row : Split(guide, "\n")) {
        if (row.rfind("| `", 0) != 0) continue;
        size_t end = row.find('`', 3);
        if (end == std::string::npos) continue;
        std::string span = row.substr(3, end - 3);
        if (span.find('%') != std::string::npos && !LabelOf(span).empty()) formats.push_back(span);
    }
    return formats;
}

// The lines of a text whose lines end with CR LF.
std::vector<std::string> CrLfLines(const std::string& text) { return Split(text, "\r\n"); }

// What the guide does not say about `lines`: a labelled line without a
// documented format, a line that its documented format does not write, and
// a line that comes in another order than in the guide. Empty when the
// guide describes every line.
std::vector<std::string> Undocumented(const std::vector<std::string>& formats, const std::vector<std::string>& lines)
{
    std::vector<std::string> problems;
    std::map<std::string, size_t> byLabel;
    for (size_t i = 0; i < formats.size(); ++i) byLabel.emplace(LabelOf(formats[i]), i);
    size_t previous = 0;
    bool first = true;
    for (const std::string& line : lines) {
        std::string label = LabelOf(line);
        if (label.empty()) continue;
        auto found = byLabel.find(label);
        if (found == byLabel.end()) {
            problems.push_back("the label \"" + label + "\" is not documented: \"" + line + "\"");
            continue;
        }
        const std::string& format = formats[found->second];
        if (!MatchesFormat(format, line))
            problems.push_back("\"" + line + "\" is not what the documented \"" + format + "\" writes");
        if (!first && found->second <= previous)
            problems.push_back("\"" + label + "\" follows \"" + LabelOf(formats[previous]) +
                               "\" in the file but not in the guide");
        previous = found->second;
        first = false;
    }
    return problems;
}

std::string Joined(const std::vector<std::string>& problems)
{
    std::string text;
    for (const std::string& p : problems) text += "\n  " + p;
    return text;
}

TEST(Docs, GuideDocumentsEveryLineOfTheConvertedSamples)
{
    std::string guide = ReadFile(NodcGuide());
    ASSERT_FALSE(guide.empty()) << NodcGuide();
    std::vector<std::string> formats = GuideFormats(guide);
    ASSERT_FALSE(formats.empty()) << "no line formats in the guide";

    ScratchDir work("docs");
    ASSERT_FALSE(work.Path().empty());
    fs::path copy = work.Path() / "samples";
    fs::copy(QUORVEX_SAMPLES, copy, fs::copy_options::recursive);

    // Binary reports, then real-time files: each run must write files.
    std::set<fs::path> seen;
    for (const char* mode : {"", "-r "}) {
        Shell("'" QUORVEX_BIN "' " + std::string(mode) + "-d '" + copy.string() + "' 2>/dev/null");
        int written = 0;
        for (const auto& entry : fs::directory_iterator(copy)) {
            if (entry.path().extension() != ".ndc" || !seen.insert(entry.path()).second) continue;
            ++written;
            std::vector<std::string> problems = Undocumented(formats, CrLfLines(ReadFile(entry.path())));
            EXPECT_TRUE(problems.empty()) << entry.path().filename() << Joined(problems);
        }
        EXPECT_GT(written, 0) << "quorvex " << mode << "wrote no NODC file from the samples";
    }
}

TEST(Docs, GuideCheckRejectsWhatTheGuideDoesNotSay)
{
    // The comparison itself: undocumented labels, wrong widths and a
    // changed order must each fail.
    std::vector<std::string> formats = {" Ship Name: %s", " Call Sign: %s", " Probe Code: %3d", "XBT:%5d"};
    struct Case {
        std::vector<std::string> lines;
        bool documented;
    } cases[] = {
        {{" Ship Name: X", " Call Sign: ZZ1A", " Probe Code:  41", "", "XBT:   12", "12341235"}, true},
        {{" Ship Name: X", " Call Sign: ZZ1A"}, true},
        {{" Ship Name: X", " Hull Colour: red"}, false},
        {{" Probe Code: 41"}, false},
        {{" Call Sign: ZZ1A", " Ship Name: X"}, false},
        {{"XBT:  12"}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Undocumented(formats, c.lines).empty(), c.documented) << Joined(c.lines);
}

// The lines of the first fenced block of the guide whose first line
// begins with `start`; none when there is no such block.
std::vector<std::string> FencedBlock(const std::string& guide, const std::string& start)
{
    std::vector<std::string> block;
    bool inFence = false, firstLine = false, capturing = false;
    for (const std::string& line : Split(guide, "\n")) {
        if (line.rfind("```", 0) == 0) {
            if (inFence && capturing) return block;
            inFence = !inFence;
            firstLine = inFence;
            continue;
        }
        if (!inFence) continue;
        if (firstLine) capturing = line.rfind(start, 0) == 0;
        firstLine = false;
        if (capturing) block.push_back(line);
    }
    return {};
}

TEST(Docs, GuideExamplesAgreeWithTheProgram)
{
    std::string guide = ReadFile(NodcGuide());
    std::vector<std::string> example = FencedBlock(guide, " TULM Version:");
    ASSERT_FALSE(example.empty()) << "no example file in the guide";
    std::vector<std::string> problems = Undocumented(GuideFormats(guide), example);
    EXPECT_TRUE(problems.empty()) << "example file" << Joined(problems);

    // The example BATHY message gives the CRC of the example file, by the
    // program's own routine.
    std::vector<std::string> message = FencedBlock(guide, "JJVV ");
    ASSERT_FALSE(message.empty()) << "no example BATHY message in the guide";
    std::string text;
    for (const std::string& line : message) text += line + "\r\n";
    std::string printed;
    for (const std::string& line : example)
        if (LabelOf(line) == "GTS CRC") printed = Trim(line.substr(line.find(':') + 1));
    JJVV report;
    unsigned long crc = 0;
    ASSERT_TRUE(report.CalcJJVVCrc(&text, &crc));
    char hex[16];
    snprintf(hex, sizeof hex, "%X", static_cast<unsigned>(crc));
    EXPECT_EQ(printed, hex);
    EXPECT_NE(guide.find(std::string("` GTS CRC: ") + hex + "`"), std::string::npos)
        << "the CRC section names another CRC than " << hex;
}

}  // namespace
