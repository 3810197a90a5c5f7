// Reading report files and writing outputs safely, on Linux and Windows.
#include "run/FileIO.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <utility>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <dirent.h>
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
typedef struct _stati64 StatRecord;
int OpenForReading(const char* path) { return _open(path, _O_RDONLY | _O_BINARY); }
int OpenNew(const char* path) { return _open(path, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE); }
int StatOf(int fd, StatRecord* st) { return _fstati64(fd, st); }
bool IsRegular(const StatRecord& st) { return (st.st_mode & _S_IFMT) == _S_IFREG; }
// Reads up to `n` bytes at `offset`.
long long ReadAt(int fd, char* buf, size_t n, size_t offset)
{
    if (_lseeki64(fd, static_cast<long long>(offset), SEEK_SET) < 0) return -1;
    return _read(fd, buf, static_cast<unsigned>(n));
}
long long WriteSome(int fd, const char* buf, size_t n) { return _write(fd, buf, static_cast<unsigned>(n)); }
int CloseFile(int fd) { return _close(fd); }
int ProcessId() { return _getpid(); }
bool ReplaceFile(const char* from, const char* to, int* err)
{
    if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING)) return true;
    DWORD e = GetLastError();
    *err = e == ERROR_ACCESS_DENIED ? EACCES : e == ERROR_PATH_NOT_FOUND ? ENOENT : EIO;
    return false;
}
#else
typedef struct stat StatRecord;
// Non-blocking, so that opening a FIFO or a device never waits for a peer.
int OpenForReading(const char* path) { return open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); }
int OpenNew(const char* path) { return open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666); }
int StatOf(int fd, StatRecord* st) { return fstat(fd, st); }
bool IsRegular(const StatRecord& st) { return S_ISREG(st.st_mode); }
long long ReadAt(int fd, char* buf, size_t n, size_t offset) { return pread(fd, buf, n, static_cast<off_t>(offset)); }
long long WriteSome(int fd, const char* buf, size_t n) { return write(fd, buf, n); }
int CloseFile(int fd) { return close(fd); }
int ProcessId() { return static_cast<int>(getpid()); }
bool ReplaceFile(const char* from, const char* to, int* err)
{
    if (rename(from, to) == 0) return true;
    *err = errno;
    return false;
}
#endif

// Reads up to `n` bytes at `offset` into `buf`; the number read (less at
// the end of the file), or -1 with errno set.
long long ReadFully(int fd, char* buf, size_t n, size_t offset)
{
    size_t done = 0;
    while (done < n) {
        long long got = ReadAt(fd, buf + done, n - done, offset + done);
        if (got < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (got == 0) break;
        done += static_cast<size_t>(got);
    }
    return static_cast<long long>(done);
}

// Reports that are read in one go: all but the largest.
constexpr size_t kFirstReadBytes = 64 * 1024;

std::atomic<unsigned> gTemporaryCounter{0};

#ifndef _WIN32
// strerror_r comes in two forms: the XSI one returns 0 and fills the
// buffer, the GNU one returns the text, in the buffer or elsewhere. Each
// overload takes the result of one of them; the other is never called.
[[maybe_unused]] const char* ErrorTextOf(int result, const char* buffer) { return result == 0 ? buffer : nullptr; }
[[maybe_unused]] const char* ErrorTextOf(const char* result, const char*) { return result; }
#endif

}  // namespace

std::string SystemErrorText(int err)
{
    char buffer[256] = "";
#ifdef _WIN32
    const char* text = strerror_s(buffer, sizeof buffer, err) == 0 ? buffer : nullptr;
#else
    const char* text = ErrorTextOf(strerror_r(err, buffer, sizeof buffer), buffer);
#endif
    if (text == nullptr || *text == '\0') return "error " + std::to_string(err);
    return text;
}

std::string DirectoryOf(const std::string& path)
{
#ifdef _WIN32
    size_t sep = path.find_last_of("\\/");  // Windows takes either
#else
    size_t sep = path.rfind(kPathSeparator);
#endif
    if (sep == std::string::npos) return ".";
    return path.substr(0, sep);
}

bool IsDirectory(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == S_IFDIR;
}

ReadOutcome ReadInputFile(const std::string& path, size_t skip, size_t minReport,
                          bool (*accept)(const char* bytes, size_t size), std::vector<char>* report,
                          size_t* fileSize, std::string* reason)
{
    report->clear();
    *fileSize = 0;
    int fd = OpenForReading(path.c_str());
    if (fd < 0) {
        int err = errno;
        // Some special files cannot be opened at all (a socket, a device
        // without its driver): they are passed over like the others.
        struct stat st;
        if (stat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) != S_IFREG) return ReadOutcome::kNotRegular;
        *reason = SystemErrorText(err);
        return ReadOutcome::kFailed;
    }
    StatRecord st;
    if (StatOf(fd, &st) != 0) {
        *reason = SystemErrorText(errno);
        CloseFile(fd);
        return ReadOutcome::kFailed;
    }
    if (!IsRegular(st)) {
        CloseFile(fd);
        return ReadOutcome::kNotRegular;
    }
    if (st.st_size < 0 || static_cast<unsigned long long>(st.st_size) > kMaxInputFileBytes) {
        *fileSize = static_cast<size_t>(st.st_size < 0 ? 0 : st.st_size);
        CloseFile(fd);
        return ReadOutcome::kTooLarge;
    }
    size_t length = static_cast<size_t>(st.st_size);
    *fileSize = length;
    if (length < skip + minReport) {
        CloseFile(fd);
        return ReadOutcome::kTooShort;
    }

    // The recognition bytes come with the first read; the rest of a long
    // file is read only when they name a report.
    size_t want = length - skip;
    size_t first = want < kFirstReadBytes ? want : kFirstReadBytes;
    report->resize(first);
    long long got = ReadFully(fd, report->data(), first, skip);
    if (got >= 0 && static_cast<size_t>(got) == first && want > first &&
        (accept == nullptr || accept(report->data(), first))) {
        report->resize(want);
        long long more = ReadFully(fd, report->data() + first, want - first, skip + first);
        got = more < 0 ? more : got + more;
    }
    int err = errno;
    CloseFile(fd);
    if (got < 0) {
        report->clear();
        *reason = SystemErrorText(err);
        return ReadOutcome::kFailed;
    }
    // A file that shrank while it was read holds what was there.
    if (static_cast<size_t>(got) < report->size()) report->resize(static_cast<size_t>(got));
    if (report->size() < minReport) {
        report->clear();
        return ReadOutcome::kTooShort;
    }
    return ReadOutcome::kRead;
}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : final_(std::move(other.final_)), temporary_(std::move(other.temporary_))
{
    other.temporary_.clear();
}

PendingFile& PendingFile::operator=(PendingFile&& other) noexcept
{
    if (this != &other) {
        Discard();
        final_ = std::move(other.final_);
        temporary_ = std::move(other.temporary_);
        other.temporary_.clear();
    }
    return *this;
}

void PendingFile::Discard()
{
    if (!temporary_.empty()) remove(temporary_.c_str());
    temporary_.clear();
}

bool PendingFile::Write(const std::string& path, const char* bytes, size_t size, std::string* reason)
{
    Discard();
    final_ = path;
    // ".quorvex-PID-N.tmp": hidden, and never named like a report or a
    // real-time file, so no listing takes it for an input.
    static const std::string process = std::to_string(ProcessId());
    std::string prefix = DirectoryOf(path) + kPathSeparator + ".quorvex-" + process + "-";
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = prefix + std::to_string(gTemporaryCounter.fetch_add(1)) + ".tmp";
        fd = OpenNew(temporary.c_str());
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        *reason = SystemErrorText(errno);
        return false;
    }

    int err = 0;
    size_t done = 0;
    while (done < size) {
        long long put = WriteSome(fd, bytes + done, size - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            err = put < 0 ? errno : ENOSPC;
            break;
        }
        done += static_cast<size_t>(put);
    }
    if (CloseFile(fd) != 0 && err == 0) err = errno;
    if (err != 0) {
        remove(temporary.c_str());
        *reason = SystemErrorText(err);
        return false;
    }
    temporary_ = temporary;
    return true;
}

bool PendingFile::Commit(std::string* reason)
{
    if (temporary_.empty()) {
        *reason = "nothing written";
        return false;
    }
    int err = 0;
    if (!ReplaceFile(temporary_.c_str(), final_.c_str(), &err)) {
        *reason = SystemErrorText(err);
        Discard();
        return false;
    }
    temporary_.clear();
    return true;
}

bool WriteFileAtomically(const std::string& path, const char* bytes, size_t size, std::string* reason)
{
    PendingFile file;
    return file.Write(path, bytes, size, reason) && file.Commit(reason);
}

int DirListBin(std::string dir, bool RT, std::vector<std::string>* files)
{
    std::cout << "Source Directory is " << dir << "\n" << std::flush;
#ifdef _WIN32
    std::string pattern = dir + (RT ? "\\*.in" : "\\*.bin");
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA(pattern.c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) {
        // No matching name is an empty listing; anything else is named.
        DWORD err = GetLastError();
        if (err != ERROR_FILE_NOT_FOUND) {
            char text[256] = "";
            FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, err, 0, text,
                           sizeof text, nullptr);
            std::string reason = text;
            while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == '.'))
                reason.pop_back();
            std::cerr << "quorvex: " << dir << ": cannot open directory: " << reason << "\n" << std::flush;
        }
        return 0;
    }
    do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        files->push_back(dir + "\\" + found.cFileName);
    } while (FindNextFileA(h, &found));
    FindClose(h);
#else
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) {
        int err = errno;
        std::cout << "Error(" << err << ") opening " << dir << "\n" << std::flush;
        std::cerr << "quorvex: " << dir << ": cannot open directory: " << SystemErrorText(err) << "\n" << std::flush;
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
