// The README against the manual page where both state the same thing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::vector<std::string> LinesOf(const fs::path& p)
{
    std::ifstream in(p);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// The rows "| status | when |" of the README's exit-status table.
std::map<std::string, std::string> ReadmeStatuses(const std::vector<std::string>& readme)
{
    std::map<std::string, std::string> rows;
    bool inSection = false;
    for (const std::string& line : readme) {
        if (line.rfind("#", 0) == 0) inSection = line == "### Exit status";
        if (!inSection || line.rfind("| ", 0) != 0) continue;
        size_t bar = line.find(" | ", 2);
        if (bar == std::string::npos) continue;
        std::string status = line.substr(2, bar - 2);
        if (status.find_first_not_of("0123456789") != std::string::npos) continue;  // the head
        rows[status] = line.substr(bar + 3);
    }
    return rows;
}

// The tagged paragraphs of the manual's EXIT STATUS section: the status
// and its text.
std::map<std::string, std::string> ManualStatuses(const std::vector<std::string>& page)
{
    std::map<std::string, std::string> entries;
    bool inSection = false;
    std::string current;
    for (size_t i = 0; i < page.size(); ++i) {
        const std::string& line = page[i];
        if (line.rfind(".SH", 0) == 0) {
            inSection = line == ".SH EXIT STATUS";
            current.clear();
            continue;
        }
        if (!inSection) continue;
        if (line == ".TP" && i + 1 < page.size() && page[i + 1].rfind(".B ", 0) == 0) {
            current = page[++i].substr(3);
            entries[current];
            continue;
        }
        if (line == ".PP") current.clear();
        if (!current.empty()) entries[current] += line + " ";
    }
    return entries;
}

TEST(Readme, StatesTheExitStatusesAsTheManualDoes)
{
    std::map<std::string, std::string> readme =
        ReadmeStatuses(LinesOf(fs::path(QUORVEX_SOURCE_DIR) / "README.md"));
    std::map<std::string, std::string> manual =
        ManualStatuses(LinesOf(fs::path(QUORVEX_SOURCE_DIR) / "docs" / "quorvex.1"));
    ASSERT_FALSE(readme.empty());
    ASSERT_FALSE(manual.empty());
    for (const auto& m : manual) EXPECT_EQ(readme.count(m.first), 1u) << "status " << m.first << " not in README";
    for (const auto& r : readme) EXPECT_EQ(manual.count(r.first), 1u) << "status " << r.first << " not in the manual";
    // An unknown switch prints the usage and ends with 0, not with the
    // status of a bad value: both say so where they list 0.
    EXPECT_NE(readme["0"].find("usage"), std::string::npos) << readme["0"];
    EXPECT_NE(manual["0"].find("usage"), std::string::npos) << manual["0"];
}

}  // namespace
