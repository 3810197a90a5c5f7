// quorvex: converts a directory of binary XBT reports into NODC text files.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#endif

#include "Conversion.h"

namespace {

#ifdef _WIN32
const char kSeparator = '\\';
#else
const char kSeparator = '/';
#endif

// Bytes of the leading header of a real-time file.
const std::streamoff kRealTimeHeader = 137;

const char kUsage[] = "Usage: quorvex -r -d Directory \r\n       -r indicates real time binary files\r\n\r\n";

}  // namespace

// Announces `dir`, appends the full paths of the report files in it to
// `files` in listing order and returns how many `files` holds.
int DirListBin(std::string dir, bool RT, std::vector<std::string>* files)
{
    std::cout << "Source Directory is " << dir << "\n" << std::flush;
#ifdef _WIN32
    std::string pattern = dir + (RT ? "\\*.in" : "\\*.bin");
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA(pattern.c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return 0;
    do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        files->push_back(dir + "\\" + found.cFileName);
    } while (FindNextFileA(h, &found));
    FindClose(h);
#else
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) {
        int err = errno;
        std::cout << "Error(" << err << ") opening " << dir << "\n";
        return 0;
    }
    const char* marker = RT ? ".in" : ".bin";
    while (struct dirent* entry = readdir(d)) {
        if (strstr(entry->d_name, marker)) files->push_back(dir + "/" + entry->d_name);
    }
    closedir(d);
#endif
    return static_cast<int>(files->size());
}

namespace {

RetMess data = {0, nullptr};
std::ifstream infile;
std::ofstream ofile;

void ReportFailure(const std::string& what, const std::string& path)
{
    std::string reason = strerror(errno);
    std::cerr << "quorvex: cannot " << what << " " << path << ": " << reason << "\n";
}

// Call sign as it may stand in a file name: separators, control bytes,
// bytes above ASCII and the characters no file system accepts become '_'.
std::string FileNameSafe(std::string id)
{
    for (char& c : id) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u >= 0x7F || strchr("/\\<>:\"|?*", c)) c = '_';
    }
    return id;
}

// Reads the report of one file into `data`. False with nothing allocated
// when the file is to be dropped; *failed tells a read error from a file
// that simply holds no report.
bool ReadReport(const std::string& path, bool RT, bool* failed)
{
    *failed = false;
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) return false;

    infile.open(path, std::ios::in | std::ios::binary | std::ios::ate);
    if (!infile.is_open()) {
        *failed = true;
        ReportFailure("read", path);
        return false;
    }
    infile.clear();
    std::streamoff length = infile.tellg();
    std::streamoff skip = RT ? kRealTimeHeader : 0;
    if (length < skip + 11 || length - skip > 0x7FFFFFFF) {
        infile.close();
        return false;
    }
    data.size = static_cast<int>(length - skip);
    data.Mess = new char[static_cast<size_t>(data.size)];
    infile.seekg(skip);
    infile.read(data.Mess, data.size);
    bool ok = static_cast<bool>(infile);
    infile.close();
    if (!ok) {
        *failed = true;
        ReportFailure("read", path);
        delete[] data.Mess;
        data.Mess = nullptr;
        data.size = 0;
    }
    return ok;
}

// Converts one listed file; false when it could not be read or written.
bool ConvertFile(const std::string& path, bool RT)
{
    std::cout << path << "\n";
    bool failed = false;
    if (!ReadReport(path, RT, &failed)) return !failed;

    Conversion conversion;
    bool recognised = ConvertReport(&data, ConversionRequest(), &conversion);
    const std::string& NODCFile = conversion.nodcText;
    const std::string& callSign = conversion.callSign;
    delete[] data.Mess;
    data.Mess = nullptr;
    data.size = 0;
    if (!recognised) return true;

    // x.bin becomes ZZ99_x.ndc beside it.
    std::string OFileName = path;
    size_t ext = OFileName.rfind(RT ? ".in" : ".bin");
    if (ext == std::string::npos) ext = OFileName.size();
    OFileName.replace(ext, std::min<size_t>(4, OFileName.size() - ext), ".ndc");
    size_t slash = OFileName.rfind(kSeparator);
    size_t at = slash == std::string::npos ? 0 : slash + 1;
    OFileName.insert(at, FileNameSafe(callSign) + "_");

    ofile.open(OFileName, std::ios::out | std::ios::binary | std::ios::trunc);
    if (!ofile.is_open()) {
        ReportFailure("write", OFileName);
        ofile.clear();
        return false;
    }
    ofile.write(NODCFile.data(), static_cast<std::streamsize>(NODCFile.size()));
    ofile.close();
    if (!ofile) {
        ReportFailure("write", OFileName);
        ofile.clear();
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    bool RT = false;
    std::string dir = ".";
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "-r") {
            RT = true;
        } else if (arg == "-d") {
            if (i + 1 < argc) dir = argv[++i];
        } else {
            std::cout << kUsage << std::flush;
            return 0;
        }
    }

    std::vector<std::string> files;
    int NumFiles = DirListBin(dir, RT, &files);
    std::cout << "Number of files is " << NumFiles << "\n";
    if (NumFiles == 0) return -1;

    bool allWritten = true;
    for (const std::string& path : files) {
        if (!ConvertFile(path, RT)) allWritten = false;
    }
    std::cout << std::flush;
    return allWritten ? 0 : 1;
}
