// Test helpers: files and scratch directories, and the quorvex program run
// as a process in a scratch directory.
#ifndef QUORVEX_TESTS_PROCESS_H
#define QUORVEX_TESTS_PROCESS_H

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// The usage message of quorvex, for a command line it does not take.
inline const char kUsage[] = "Usage: quorvex -r -d Directory \r\n       -r indicates real time binary files\r\n\r\n";

// A scratch directory /tmp/quorvex-WHAT-XXXXXX, removed with all in it
// when the object goes unless it is kept; Path() is empty when none could
// be made.
class ScratchDir {
public:
    explicit ScratchDir(const std::string& what)
    {
        std::string tmpl = "/tmp/quorvex-" + what + "-XXXXXX";
        if (mkdtemp(&tmpl[0])) path_ = tmpl;
    }
    ~ScratchDir()
    {
        if (path_.empty() || keep_) return;
        std::error_code ec;
        // A test may have taken the owner's rights away.
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const fs::path& Path() const { return path_; }
    // Leaves the directory for a person to look at.
    void Keep() { keep_ = true; }

private:
    fs::path path_;
    bool keep_ = false;
};

inline std::string ReadFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Writes `bytes` to `p` behind `header` bytes of a real-time header.
inline void WriteFile(const fs::path& p, const std::vector<char>& bytes, size_t header = 0)
{
    std::ofstream out(p, std::ios::binary);
    std::string lead(header, 'H');
    out.write(lead.data(), static_cast<std::streamsize>(lead.size()));
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The lines of a text, without their line feeds.
inline std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// How many lines of `text` contain `part`.
inline int LinesWith(const std::string& text, const std::string& part)
{
    int n = 0;
    for (const std::string& line : Lines(text)) n += line.find(part) != std::string::npos;
    return n;
}

// Names under `root` that look like temporary outputs.
inline std::vector<std::string> LeftoverTemporaries(const fs::path& root)
{
    std::vector<std::string> left;
    for (auto& e : fs::recursive_directory_iterator(root))
        if (e.path().filename().string().rfind(".quorvex-", 0) == 0) left.push_back(e.path().string());
    return left;
}

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

// A scratch directory for one test, removed afterwards.
class Cli : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(dir.empty()); }

    // Runs quorvex with `args` in the working directory `cwd`; `prefix` goes
    // in front of the command (a shell setting, another user).
    Outcome Quorvex(const std::string& args, const fs::path& cwd = fs::path(), const std::string& prefix = "")
    {
        fs::path out = dir.parent_path() / (dir.filename().string() + ".stdout");
        fs::path err = dir.parent_path() / (dir.filename().string() + ".stderr");
        std::string cmd = "cd '" + (cwd.empty() ? dir : cwd).string() + "' && " + prefix + " '" QUORVEX_BIN "' " +
                          args + " >'" + out.string() + "' 2>'" + err.string() + "'";
        int rc = std::system(cmd.c_str());
        Outcome r{WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, ReadFile(out), ReadFile(err)};
        fs::remove(out);
        fs::remove(err);
        return r;
    }

    ScratchDir scratch_{"cli"};
    const fs::path dir = scratch_.Path();
};

#endif
