// Reading report files and writing outputs safely, on Linux and Windows.
//
// The divisions of this file, in order:
//   System calls         the few calls that differ between Linux and
//                        Windows: opening, reading at an offset, writing,
//                        the process number
//   Paths and texts      separators, names, system error texts, Printable
//   Directories          DirectoryOf, IsDirectory, SameDirectory,
//                        CanWriteInto
//   Reading              ReadInputFile: regular files only, never blocking,
//                        never more than a report can hold
//   Temporary files      their names (.quorvex-PID-N.tmp), the run's lock
//                        beside them (.quorvex-PID.lock), the ones that
//                        could not be removed
//   OutputDirectory      a directory held open for outputs: creating,
//                        renaming and removing through it, its lock, the
//                        leftovers of killed runs
//   Pending files        every temporary file on its way; PendingFile's
//                        write, reserve, commit and discard; abandoning
//                        them all when a run ends at once
//   Listing              DirListBin
#include "run/FileIO.h"

#include <fcntl.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <sys/file.h>
#endif
#include <sys/types.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <map>
#include <mutex>
#include <shared_mutex>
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
#else
typedef struct stat StatRecord;
// Non-blocking, so that opening a FIFO or a device never waits for a peer.
int OpenForReading(const char* path) { return open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); }
int StatOf(int fd, StatRecord* st) { return fstat(fd, st); }
bool IsRegular(const StatRecord& st) { return S_ISREG(st.st_mode); }
long long ReadAt(int fd, char* buf, size_t n, size_t offset) { return pread(fd, buf, n, static_cast<off_t>(offset)); }
long long WriteSome(int fd, const char* buf, size_t n) { return write(fd, buf, n); }
int CloseFile(int fd) { return close(fd); }
int ProcessId() { return static_cast<int>(getpid()); }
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

// The place of the last separator in `path`; npos when it has none.
size_t LastSeparator(const std::string& path)
{
#ifdef _WIN32
    return path.find_last_of("\\/");  // Windows takes either
#else
    return path.rfind(kPathSeparator);
#endif
}

// The part of `path` after its last separator.
std::string NameOf(const std::string& path)
{
    size_t sep = LastSeparator(path);
    return sep == std::string::npos ? path : path.substr(sep + 1);
}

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

std::ostream& operator<<(std::ostream& out, Printable text)
{
    static const char kHex[] = "0123456789abcdef";
    size_t plain = 0;  // the start of the bytes not yet written
    for (size_t i = 0; i < text.size; ++i) {
        unsigned char c = static_cast<unsigned char>(text.bytes[i]);
        if (c >= 0x20 && c != 0x7F) continue;
        out.write(text.bytes + plain, static_cast<std::streamsize>(i - plain));
        char escape[4] = {'\\', 'x', kHex[c >> 4], kHex[c & 0xF]};
        std::streamsize length = 4;
        const char* shortForm = c == '\n' ? "n" : c == '\r' ? "r" : c == '\t' ? "t" : nullptr;
        if (shortForm != nullptr) {
            escape[1] = *shortForm;
            length = 2;
        }
        out.write(escape, length);
        plain = i + 1;
    }
    return out.write(text.bytes + plain, static_cast<std::streamsize>(text.size - plain));
}

std::string DirectoryOf(const std::string& path)
{
    size_t sep = LastSeparator(path);
    if (sep == std::string::npos) return ".";
    return path.substr(0, sep);
}

bool IsDirectory(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == S_IFDIR;
}

bool SameDirectory(const std::string& a, const std::string& b)
{
#ifdef _WIN32
    return _stricmp(a.c_str(), b.c_str()) == 0;
#else
    struct stat sa, sb;
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
#endif
}

bool CanWriteInto(const std::string& dir, std::string* why)
{
#ifdef _WIN32
    (void)dir;
    (void)why;
    return true;
#else
    if (access(dir.c_str(), W_OK | X_OK) == 0) return true;
    *why = SystemErrorText(errno);
    return false;
#endif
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

namespace {

// The temporary files of a run are named ".quorvex-PID-N.tmp": hidden,
// and never named like a report or a real-time file, so no listing takes
// one for an input. On Linux a run also holds, in every directory it
// writes into, a lock on ".quorvex-PID.lock" for as long as its temporary
// files may be there: a temporary file whose run holds no such lock is
// left over from a run that was killed or could not remove it, and a later
// run removes it; one whose run still holds its lock is never touched.
const char kTemporaryPrefix[] = ".quorvex-";
const char kTemporarySuffix[] = ".tmp";
const char kLockSuffix[] = ".lock";

std::string TemporaryName(const std::string& process, unsigned long long number)
{
    return kTemporaryPrefix + process + "-" + std::to_string(number) + kTemporarySuffix;
}

#ifndef _WIN32
std::string LockName(const std::string& process) { return kTemporaryPrefix + process + kLockSuffix; }

// The process that made the temporary or lock file `name` of a run, as
// its decimal text; "" when the name is none of them.
std::string ProcessOfTemporary(const std::string& name)
{
    const size_t prefix = sizeof kTemporaryPrefix - 1;
    if (name.compare(0, prefix, kTemporaryPrefix) != 0) return std::string();
    size_t end = name.find_first_not_of("0123456789", prefix);
    if (end == prefix || end == std::string::npos) return std::string();
    const std::string rest = name.substr(end);
    bool temporary = rest.size() > 1 + sizeof kTemporarySuffix - 1 && rest[0] == '-' &&
                     rest.compare(rest.size() - (sizeof kTemporarySuffix - 1), std::string::npos, kTemporarySuffix) == 0 &&
                     rest.find_first_not_of("0123456789", 1) == rest.size() - (sizeof kTemporarySuffix - 1);
    if (!temporary && rest != kLockSuffix) return std::string();
    return name.substr(prefix, end - prefix);
}
#endif

// This process's number as it stands in the names of its temporary files.
const std::string& ThisProcess()
{
    static const std::string process = std::to_string(ProcessId());
    return process;
}

// The temporary files that could not be removed, as lines for the run to
// say; in a fixed store, so that noting one takes no memory.
std::mutex gUnremovedLock;
constexpr size_t kMostUnremoved = 64;
char gUnremoved[kMostUnremoved][512];
size_t gUnremovedCount = 0;

void NoteUnremoved(const std::string& where, const char* name, int err)
{
    char reason[256] = "";
#ifdef _WIN32
    const char* text = strerror_s(reason, sizeof reason, err) == 0 ? reason : "";
#else
    const char* text = ErrorTextOf(strerror_r(err, reason, sizeof reason), reason);
#endif
    std::lock_guard<std::mutex> hold(gUnremovedLock);
    if (gUnremovedCount == kMostUnremoved) return;
    snprintf(gUnremoved[gUnremovedCount++], sizeof gUnremoved[0], "cannot remove the temporary file %s%c%s: %s",
             where.c_str(), kPathSeparator, name, text ? text : "");
}

}  // namespace

// A directory that outputs go into: on Linux a descriptor of it, through
// which its files are named, and the lock of the run's temporary files
// there; on Windows its path, before theirs.
class OutputDirectory {
public:
    explicit OutputDirectory(const std::string& path)
#ifdef _WIN32
        : path_(path)
    {
    }
#else
        : path_(path)
    {
        // Opened only to name the files in it, which needs no right to read
        // it; "" is what stands before the separator of a path at the root.
        fd_ = open(path.empty() ? "/" : path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd_ < 0) error_ = errno;
    }
    ~OutputDirectory()
    {
        DropRunLock();
        if (lock_ >= 0) close(lock_);
        if (fd_ >= 0) close(fd_);
    }
#endif
    OutputDirectory(const OutputDirectory&) = delete;
    OutputDirectory& operator=(const OutputDirectory&) = delete;

    // The system error number of opening it; 0 when it is open.
    int Error() const { return error_; }
    const std::string& Path() const { return path_; }

#ifdef _WIN32
    // How the calls below name the file `name` in the directory.
    std::string Place(const std::string& name) const { return path_ + kPathSeparator + name; }
    // A new file at `place`, opened for writing; -1 with errno otherwise.
    int Create(const char* place) const
    {
        return _open(place, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    }
    // Renames `from` over `to`; 0, or the system error number.
    int Replace(const char* from, const char* to) const
    {
        if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING)) return 0;
        DWORD e = GetLastError();
        return e == ERROR_ACCESS_DENIED ? EACCES : e == ERROR_PATH_NOT_FOUND ? ENOENT : EIO;
    }
    // Removes `place`; 0, or the system error number.
    int Remove(const char* place) const { return remove(place) == 0 || errno == ENOENT ? 0 : errno; }
    // How a library that opens files by name reaches the file `name` of
    // the directory at `path`.
    std::string Reach(const std::string&, const std::string& name) const { return Place(name); }
    // Removes the temporary files of runs that ended without removing
    // them: on Windows none is known to be left over.
    size_t RemoveLeftovers() const { return 0; }
    void DropRunLock() const {}
#else
    std::string Place(const std::string& name) const { return name; }
    int Create(const char* place) const
    {
        return openat(fd_, place, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    }
    int Replace(const char* from, const char* to) const { return renameat(fd_, from, fd_, to) == 0 ? 0 : errno; }
    int Remove(const char* place) const { return unlinkat(fd_, place, 0) == 0 || errno == ENOENT ? 0 : errno; }
    // Through the directory's descriptor where the system shows it in
    // /proc, so that the file is reached wherever the directory has moved;
    // else by the path.
    std::string Reach(const std::string& path, const std::string& name) const
    {
        struct stat st;
        const std::string viaDescriptor = "/proc/self/fd/" + std::to_string(fd_) + "/" + name;
        if (fd_ >= 0 && stat(viaDescriptor.c_str(), &st) == 0) return viaDescriptor;
        return path + kPathSeparator + name;
    }

    // The directory's device and inode: two paths that name one directory
    // give one OutputDirectory, and so one lock.
    bool Identity(dev_t* device, ino_t* inode) const
    {
        struct stat st;
        if (fd_ < 0 || fstat(fd_, &st) != 0) return false;
        *device = st.st_dev;
        *inode = st.st_ino;
        return true;
    }

    // Removes the temporary files and locks that runs which no longer hold
    // their lock left in the directory (a directory that cannot be read is
    // left as it is); how many temporary files it removed. One that cannot
    // be removed is noted like the run's own.
    size_t RemoveLeftovers() const
    {
        int listing = openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR* d = listing < 0 ? nullptr : fdopendir(listing);
        if (d == nullptr) {
            if (listing >= 0) close(listing);
            return 0;
        }
        std::vector<std::string> names;
        while (struct dirent* entry = readdir(d))
            if (!ProcessOfTemporary(entry->d_name).empty()) names.push_back(entry->d_name);
        closedir(d);
        // Each run once: the descriptor of its lock, now held (-1 when it
        // has no lock file), or -2 while the run is alive.
        std::map<std::string, int> runs;
        size_t removed = 0;
        for (const std::string& name : names) {
            const std::string process = ProcessOfTemporary(name);
            if (process == ThisProcess()) continue;
            auto run = runs.emplace(process, -1);
            if (run.second && !TakeLock(LockName(process), &run.first->second)) run.first->second = -2;
            if (run.first->second == -2) continue;  // its run is alive
            if (name == LockName(process)) continue;  // removed below, while held
            int err = Remove(name.c_str());
            if (err != 0) NoteUnremoved(path_, name.c_str(), err);
            else ++removed;
        }
        for (const auto& run : runs) {
            if (run.second == -2) continue;
            Remove(LockName(run.first).c_str());
            if (run.second >= 0) close(run.second);
        }
        return removed;
    }

    // Takes this run's lock in the directory. A later run that found the
    // file unlocked between its making and its locking may have removed
    // it: then it is made again. A directory where no file can be made
    // gets no temporary file either, and so needs no lock.
    void TakeRunLock()
    {
        const std::string name = LockName(ThisProcess());
        for (int attempt = 0; attempt < 10 && lock_ < 0; ++attempt) {
            int fd = openat(fd_, name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd < 0) return;
            struct stat held, named;
            if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &held) == 0 &&
                fstatat(fd_, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && held.st_ino == named.st_ino &&
                held.st_dev == named.st_dev) {
                lock_ = fd;
                lockName_ = name;
            } else {
                close(fd);
            }
        }
    }

    // Removes the lock file of this run (its temporary files are gone or
    // going): once the process ends, the lock ends with it.
    void DropRunLock() const
    {
        if (lock_ >= 0) unlinkat(fd_, lockName_.c_str(), 0);
    }
#endif

private:
#ifndef _WIN32
    // True when no run holds the lock `name` (its file is missing, or its
    // lock could be taken: then *held is its descriptor, else -1); false
    // while a run holds it.
    bool TakeLock(const std::string& name, int* held) const
    {
        *held = -1;
        int fd = openat(fd_, name.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return errno == ENOENT;
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            close(fd);
            return false;
        }
        *held = fd;
        return true;
    }
#endif

    std::string path_;
#ifndef _WIN32
    int fd_ = -1;
    int lock_ = -1;  // this run's lock in the directory
    std::string lockName_;
#endif
    int error_ = 0;
};

namespace {

// The directories held for outputs, by path, while anyone holds them.
std::mutex gDirectoriesLock;
std::map<std::string, std::weak_ptr<const OutputDirectory>> gDirectories;

// A temporary file on its way: its directory and its place there.
struct Temporary {
    std::shared_ptr<const OutputDirectory> directory;
    std::string place;
};

// Every temporary file on its way, by its number, so that a run that ends
// at once can take them all away. Files are made and written under a
// shared hold of gWritingLock; AbandonTemporaryFiles takes it whole.
std::shared_mutex gWritingLock;
bool gAbandoned = false;  // no more temporary files; under gWritingLock
std::mutex gTemporariesLock;
std::map<unsigned long long, Temporary> gTemporaries;
std::atomic<unsigned long long> gTemporaryCounter{1};

// Removes the temporary file `t`; one that cannot be removed is noted.
void RemoveTemporary(const Temporary& t)
{
    int err = t.directory->Remove(t.place.c_str());
    if (err == 0) return;
    size_t separator = LastSeparator(t.place);
    NoteUnremoved(t.directory->Path(), t.place.c_str() + (separator == std::string::npos ? 0 : separator + 1), err);
}

}  // namespace

std::shared_ptr<const OutputDirectory> HoldOutputDirectory(const std::string& path)
{
    std::lock_guard<std::mutex> hold(gDirectoriesLock);
    auto known = gDirectories.find(path);
    if (known != gDirectories.end()) {
        if (std::shared_ptr<const OutputDirectory> held = known->second.lock()) return held;
    }
    auto directory = std::make_shared<OutputDirectory>(path);
    for (auto it = gDirectories.begin(); it != gDirectories.end();)
        it = it->second.expired() ? gDirectories.erase(it) : std::next(it);
    if (directory->Error() != 0) return directory;
#ifndef _WIN32
    // Another path to a directory held already gives that one.
    dev_t device;
    ino_t inode;
    if (directory->Identity(&device, &inode)) {
        for (const auto& other : gDirectories) {
            std::shared_ptr<const OutputDirectory> held = other.second.lock();
            dev_t d;
            ino_t i;
            if (held && held->Identity(&d, &i) && d == device && i == inode) {
                gDirectories[path] = held;
                return held;
            }
        }
    }
    directory->TakeRunLock();
#endif
    gDirectories[path] = directory;
    return directory;
}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : final_(std::move(other.final_)), temporary_(other.temporary_)
{
    other.temporary_ = 0;
}

PendingFile& PendingFile::operator=(PendingFile&& other) noexcept
{
    if (this != &other) {
        Discard();
        final_ = std::move(other.final_);
        temporary_ = other.temporary_;
        other.temporary_ = 0;
    }
    return *this;
}

void PendingFile::Discard()
{
    if (temporary_ == 0) return;
    std::lock_guard<std::mutex> hold(gTemporariesLock);
    auto found = gTemporaries.find(temporary_);
    if (found != gTemporaries.end()) {
        RemoveTemporary(found->second);
        gTemporaries.erase(found);
    }
    temporary_ = 0;
}

int PendingFile::Create(const std::string& path, std::string* name, int* err)
{
    Discard();
    final_ = path;
    std::shared_ptr<const OutputDirectory> directory = HoldOutputDirectory(DirectoryOf(path));
    *err = gAbandoned ? ECANCELED : directory->Error();
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0 && *err == 0; ++attempt) {
        unsigned long long number = gTemporaryCounter.fetch_add(1);
        *name = TemporaryName(ThisProcess(), number);
        Temporary temporary{directory, directory->Place(*name)};
        std::lock_guard<std::mutex> hold(gTemporariesLock);
        // Known before it exists, so that no way out misses it.
        auto entry = gTemporaries.emplace(number, std::move(temporary)).first;
        fd = directory->Create(entry->second.place.c_str());
        if (fd < 0) {
            *err = errno == EEXIST && attempt + 1 < 100 ? 0 : errno;
            gTemporaries.erase(entry);
        } else {
            temporary_ = number;
        }
    }
    return fd;
}

bool PendingFile::Reserve(const std::string& path, std::string* place, std::string* reason)
{
    std::shared_lock<std::shared_mutex> writing(gWritingLock);
    std::string name;
    int err = 0;
    int fd = Create(path, &name, &err);
    if (fd >= 0 && CloseFile(fd) != 0) err = errno;
    if (fd < 0 || err != 0) {
        Discard();
        *reason = SystemErrorText(err);
        return false;
    }
    std::lock_guard<std::mutex> hold(gTemporariesLock);
    *place = gTemporaries.at(temporary_).directory->Reach(DirectoryOf(path), name);
    return true;
}

bool PendingFile::Write(const std::string& path, const char* bytes, size_t size, std::string* reason)
{
    std::shared_lock<std::shared_mutex> writing(gWritingLock);
    std::string name;
    int err = 0;
    int fd = Create(path, &name, &err);
    if (fd < 0) {
        *reason = SystemErrorText(err);
        return false;
    }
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
        Discard();
        *reason = SystemErrorText(err);
        return false;
    }
    return true;
}

bool PendingFile::Commit(std::string* reason)
{
    if (temporary_ == 0) {
        *reason = "nothing written";
        return false;
    }
    int err = ECANCELED;  // taken away when the run was abandoned
    {
        std::lock_guard<std::mutex> hold(gTemporariesLock);
        auto found = gTemporaries.find(temporary_);
        if (found != gTemporaries.end()) {
            const Temporary& t = found->second;
            err = t.directory->Replace(t.place.c_str(), t.directory->Place(NameOf(final_)).c_str());
            if (err != 0) RemoveTemporary(t);
            gTemporaries.erase(found);
        }
    }
    temporary_ = 0;
    if (err != 0) {
        *reason = SystemErrorText(err);
        return false;
    }
    return true;
}

void AbandonTemporaryFiles()
{
    std::unique_lock<std::shared_mutex> writing(gWritingLock);
    gAbandoned = true;
    std::lock_guard<std::mutex> hold(gTemporariesLock);
    for (const auto& t : gTemporaries) RemoveTemporary(t.second);
    gTemporaries.clear();
    // The process ends now, and its locks with it: their files go too.
    std::lock_guard<std::mutex> holdDirectories(gDirectoriesLock);
    for (const auto& d : gDirectories)
        if (std::shared_ptr<const OutputDirectory> held = d.second.lock()) held->DropRunLock();
}

size_t RemoveLeftoverTemporaries(const std::string& dir)
{
    std::shared_ptr<const OutputDirectory> directory = HoldOutputDirectory(dir);
    return directory->Error() == 0 ? directory->RemoveLeftovers() : 0;
}

void WriteUnremovedTemporaries(std::ostream& err)
{
    std::lock_guard<std::mutex> hold(gUnremovedLock);
    for (size_t i = 0; i < gUnremovedCount; ++i) err << "quorvex: " << Printable(gUnremoved[i]) << "\n";
    gUnremovedCount = 0;
}

bool WriteFileAtomically(const std::string& path, const char* bytes, size_t size, std::string* reason)
{
    PendingFile file;
    return file.Write(path, bytes, size, reason) && file.Commit(reason);
}

int DirListBin(std::string dir, bool RT, std::vector<std::string>* files)
{
    std::cout << "Source Directory is " << Printable(dir) << "\n" << std::flush;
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
            std::cerr << "quorvex: " << Printable(dir) << ": cannot open directory: " << Printable(reason) << "\n"
                      << std::flush;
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
        std::cout << "Error(" << err << ") opening " << Printable(dir) << "\n" << std::flush;
        std::cerr << "quorvex: " << Printable(dir) << ": cannot open directory: " << Printable(SystemErrorText(err))
                  << "\n" << std::flush;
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
