// Reading report files and writing outputs so that an unattended run never
// blocks on a special file, never reads more than a report can hold and
// never leaves a half-written or emptied output behind.
#ifndef QUORVEX_FILEIO_H
#define QUORVEX_FILEIO_H

#include <cstddef>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#ifdef _WIN32
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif

// Bytes of the leading header of a real-time file.
constexpr size_t kRealTimeHeaderBytes = 137;

// The longest report the three versions can describe: the fixed fields of
// version 3 (the longest), a profile of as many groups as its 16-bit count
// can name, each as wide as an inflection point (14-bit depth and 12-bit
// temperature), and the rider blocks of four 6-bit counters, five
// characters each.
constexpr size_t kMaxFixedFieldBits = 891;
constexpr size_t kMaxProfileGroups = 65535;
constexpr size_t kMaxGroupBits = 14 + 12;
constexpr size_t kMaxRiderBlocks = 4 * 63;
constexpr size_t kRiderBlockBits = 5 * 8;
constexpr size_t kMaxReportBytes =
    (kMaxFixedFieldBits + kMaxProfileGroups * kMaxGroupBits + kMaxRiderBlocks * kRiderBlockBits + 7) / 8;
// No input file longer than this is read: a report with a real-time header.
constexpr size_t kMaxInputFileBytes = kRealTimeHeaderBytes + kMaxReportBytes;

enum class ReadOutcome {
    kRead,        // *report holds the bytes after the skipped header
    kNotRegular,  // a directory, FIFO, device or socket: passed over
    kTooLarge,    // longer than kMaxInputFileBytes: passed over unread
    kTooShort,    // shorter than the header plus `minReport` bytes
    kFailed,      // could not be opened or read; *reason says why
};

// Reads the file at `path` into *report, leaving out its first `skip` bytes.
// Never blocks on a FIFO or device and never reads a file longer than
// kMaxInputFileBytes. `accept` looks at the first bytes of the report
// (at least `minReport` of them) before the rest is read; when it returns
// false the read stops there with kRead and *report holds only those bytes.
// *fileSize gets the file's length in bytes.
ReadOutcome ReadInputFile(const std::string& path, size_t skip, size_t minReport,
                          bool (*accept)(const char* bytes, size_t size), std::vector<char>* report,
                          size_t* fileSize, std::string* reason);

// A directory that outputs go into, shared by everyone who writes there
// while one holds it. On Linux it is held open by a descriptor, and every
// output is created, renamed and removed relative to it: the outputs of a
// run stay together, and no temporary file is left behind, even when the
// directory is renamed or moved while the run lasts.
class OutputDirectory;

// The directory `path` held for outputs while the result lives (one that
// cannot be opened gives its error to each output written into it).
std::shared_ptr<const OutputDirectory> HoldOutputDirectory(const std::string& path);

// An output on its way to its final name: written completely into a new
// temporary file in the same directory first, then renamed over the final
// name, so that an existing file there is replaced whole or left untouched,
// and a symbolic link there is replaced rather than followed. A file that
// is never committed is removed.
class PendingFile {
public:
    PendingFile() = default;
    PendingFile(PendingFile&& other) noexcept;
    PendingFile& operator=(PendingFile&& other) noexcept;
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;
    ~PendingFile() { Discard(); }

    // Writes `size` bytes for `path`; false with *reason, leaving nothing
    // behind, when they could not all be written.
    bool Write(const std::string& path, const char* bytes, size_t size, std::string* reason);
    // Makes the temporary file for `path`, empty, for a writer that opens
    // it by name (a library): *place names it. False with *reason when it
    // cannot be made. Once written, it is committed like any other.
    bool Reserve(const std::string& path, std::string* place, std::string* reason);
    // Puts the written file in its place; false with *reason otherwise.
    bool Commit(std::string* reason);
    // Removes a written file that is not to be committed; takes no memory.
    void Discard();
    const std::string& Path() const { return final_; }

private:
    // Makes the temporary file for `path`, under a shared hold of the lock
    // that writing takes: its descriptor, open for writing, and its name in
    // *name; -1 with the system error number in *err.
    int Create(const std::string& path, std::string* name, int* err);

    std::string final_;
    unsigned temporary_ = 0;  // the number of its temporary file; 0: none
};

// Removes every temporary file still on its way and lets no new one be
// made: for a run that is to end at once, while its threads still work.
void AbandonTemporaryFiles();

// Removes from the directory `dir` the temporary files that earlier runs
// left there (killed, or unable to remove them), never those of a run that
// still writes: how many it removed.
size_t RemoveLeftoverTemporaries(const std::string& dir);

// Writes a line to `err` for each temporary file that could not be removed
// since the last call ("quorvex: cannot remove the temporary file PATH:
// REASON"); takes no memory.
void WriteUnremovedTemporaries(std::ostream& err);

// Writes `size` bytes to `path` through a PendingFile.
bool WriteFileAtomically(const std::string& path, const char* bytes, size_t size, std::string* reason);

// The directory part of `path` (up to its last separator, without it); "."
// when it has none.
std::string DirectoryOf(const std::string& path);

// True when the paths `a` and `b` name one directory (on Windows: when
// they are spelled alike but for the case of their letters).
bool SameDirectory(const std::string& a, const std::string& b);

// True when `path` names an existing directory.
bool IsDirectory(const std::string& path);

// True when the run may create files in the directory `dir`; false with
// the reason in *why (on Windows it is always true: a failed write names
// its own reason there).
bool CanWriteInto(const std::string& dir, std::string* why);

// The text of a system error number; safe on any thread.
std::string SystemErrorText(int err);

// A text as it is written on standard output and standard error: every
// control byte (below 0x20, and 0x7F) escaped, a line feed, carriage
// return and tab as "\n", "\r" and "\t", the others as "\x" and two
// lower-case hexadecimal digits, so that no name a file may have breaks a
// line, forges one or reaches the terminal as a command. Every other byte,
// the backslash included, goes out as it is: a text without control bytes
// comes out unchanged. Writing one takes no memory.
struct Printable {
    explicit Printable(const std::string& text) : bytes(text.data()), size(text.size()) {}
    explicit Printable(const char* text) : bytes(text), size(std::char_traits<char>::length(text)) {}
    const char* bytes;
    size_t size;
};
std::ostream& operator<<(std::ostream& out, Printable text);

// Announces `dir` on standard output ("Source Directory is DIR"), appends
// the full paths of the report files in it to `files` in the order the
// system lists them, and returns how many `files` holds afterwards.
// On Linux every entry whose name contains ".bin" (with `RT`: ".in")
// anywhere is taken, whatever its type; on Windows the system's wildcard
// search for "*.bin" ("*.in") decides and subdirectories are left out.
// A directory that cannot be opened gives 0 and is named on standard
// error with the reason (on Linux also "Error(N) opening DIR" on standard
// output); a Windows search that finds no name says nothing.
int DirListBin(std::string dir, bool RT, std::vector<std::string>* files);

#endif
