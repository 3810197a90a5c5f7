// The conversion of a listed directory, file after file or on several
// threads: reading, conversion, outputs, and what the run tells its user.
#include "Batch.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <thread>
#include <unordered_map>
#include <utility>

#include "Conversion.h"
#include "FileIO.h"
#include "PerThread.h"

// Turns each listed input into its NODC file and, as the settings ask, a BUFR message, a plot and
// a netCDF file, named after the input and the call sign. The turn of one file reads, converts and
// writes pending files, and carries its messages along without touching the ledger. The ledger
// settles the turns in listing order on the calling thread, which alone commits outputs, prints
// and counts. With several jobs, worker threads fill a bounded ring of turns that the caller
// empties in order.
std::string FileNameSafe(std::string id)
{
    for (char& c : id) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u >= 0x7F || strchr("/\\<>:\"|?*", c)) c = '_';
    }
    return id;
}

// For in/x.bin, call sign ZZ99 and extension .ndc the name becomes in/x.ndc, then in/ZZ99_x.ndc.
// An outDir of out keeps only the part from `at` on and gives out/ZZ99_x.ndc; without one the
// output lands beside its input.
std::string OutputPath(const std::string& input, bool realTime, const std::string& callSign,
                       const std::string& outDir, const char* extension)
{
    // x.bin becomes ZZ99_x.ndc; x.binary becomes ZZ99_x.ndcary.
    constexpr size_t kReplaced = 4;
    std::string name = input;
    size_t ext = name.rfind(realTime ? ".in" : ".bin");
    // A name without the suffix keeps all its characters and gets the extension appended: x.dat
    // gives x.dat.ndc.
    if (ext == std::string::npos) ext = name.size();
    name.replace(ext, std::min(kReplaced, name.size() - ext), extension);
    size_t slash = name.rfind(kPathSeparator);
    size_t at = slash == std::string::npos ? 0 : slash + 1;
    name.insert(at, FileNameSafe(callSign) + "_");
    if (outDir.empty()) return name;
    return outDir + kPathSeparator + name.substr(at);
}

namespace {

// The part of `path` after its last separator.
std::string BaseName(const std::string& path)
{
    size_t slash = path.rfind(kPathSeparator);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Hex(unsigned long value)
{
    char text[16];
    snprintf(text, sizeof text, "%X", static_cast<unsigned>(value));
    return text;
}

// Everything the turn of one file hands to the place where the run's
// results are put in order.
struct FileTurn {
    enum Outcome { kConverted, kSkipped, kFailed };
    Outcome outcome = kSkipped;
    std::vector<std::string> messages;  // diagnostics, without "quorvex: "
    std::string nodcPath;
    std::vector<PendingFile> outputs;   // NODC file first
    // All ones marks a value the file did not give; the ledger does not compare it.
    unsigned long crc = 0xFFFFFFFFul;
    unsigned long uniqueTag = 0xFFFFFFFFul;
    bool hasDrop = false;
    DropSummary drop;
};

bool NamesAReport(const char* bytes, size_t size)
{
    return ReportVersion(bytes, size) != 0;
}

// Reads, converts and writes the outputs of one file to temporary files.
// `report` is the thread's buffer, reused from file to file.
void TurnOf(const std::string& path, const RunSettings& settings, std::vector<char>* report, FileTurn* turn)
{
    size_t skip = settings.realTime ? kRealTimeHeaderBytes : 0;
    size_t fileSize = 0;
    std::string reason;
    ReadOutcome read =
        ReadInputFile(path, skip, kRecognitionBytes, NamesAReport, report, &fileSize, &reason);
    switch (read) {
    // Only a read failure counts against the exit status; the cases below leave the turn skipped,
    // which does not.
    case ReadOutcome::kFailed:
        turn->outcome = FileTurn::kFailed;
        turn->messages.push_back("cannot read " + path + ": " + reason);
        return;
    case ReadOutcome::kNotRegular:
        turn->messages.push_back(path + ": " + (IsDirectory(path) ? "a directory" : "not a regular file") +
                                 "; skipped");
        return;
    case ReadOutcome::kTooLarge:
        turn->messages.push_back(path + ": " + std::to_string(fileSize) + " bytes, more than a report can hold (" +
                                 std::to_string(kMaxInputFileBytes) + "); skipped");
        return;
    case ReadOutcome::kTooShort:
        if (settings.realTime && fileSize < kRealTimeHeaderBytes)
            reason = "shorter than the " + std::to_string(kRealTimeHeaderBytes) + "-byte real-time header";
        else
            reason = "too short for a report header";
        turn->messages.push_back(path + ": not a report (" + reason + "); skipped");
        return;
    case ReadOutcome::kRead:
        break;
    }

    RetMess data{static_cast<int>(report->size()), report->data()};
    ConversionRequest request;
    request.bufr = settings.bufr;
    request.origin = settings.origin;
    request.plot = settings.plot;
    request.netcdf = settings.netcdf;
    request.created = settings.created;
    // The id is the output's name without directory or extension, such as ZZ99_x for x.bin. It is
    // a callback because the call sign comes out of the conversion itself.
    request.netcdfId = [&](const std::string& callSign) {
        return BaseName(OutputPath(path, settings.realTime, callSign, std::string(), ""));
    };
    Conversion conversion;
    if (!ConvertReport(&data, request, &conversion)) {
        turn->messages.push_back(path + ": not a report (" + NoVersionReason(report->data(), report->size()) + "); skipped");
        return;
    }
    turn->crc = conversion.crc;
    turn->uniqueTag = conversion.uniqueTag;
    // A cut report still counts as converted: its outputs are written, and only this message tells
    // of the cut.
    if (conversion.decodeEnd != JJVV::kDecodedWhole)
        turn->messages.push_back(path + ": report incomplete, its " + std::to_string(report->size()) +
                                 " bytes end " + DecodeEndText(conversion.decodeEnd));

    // Set before the writes, since a failed write changes it to kFailed and a later assignment
    // would hide that.
    turn->outcome = FileTurn::kConverted;
    turn->nodcPath = OutputPath(path, settings.realTime, conversion.callSign, settings.outDir, ".ndc");
    // Leaves a pending file for the ledger to commit. A failure marks the turn but does not end
    // it, so the remaining products are still tried, and `outputs` may then start with something
    // other than the NODC file.
    auto write = [&](const std::string& out, const char* bytes, size_t size) {
        PendingFile file;
        std::string why;
        if (file.Write(out, bytes, size, &why)) {
            turn->outputs.push_back(std::move(file));
        } else {
            turn->outcome = FileTurn::kFailed;
            turn->messages.push_back("cannot write " + out + ": " + why);
        }
    };
    write(turn->nodcPath, conversion.nodcText.data(), conversion.nodcText.size());
    if (settings.bufr) {
        std::string bufrPath = OutputPath(path, settings.realTime, conversion.callSign, settings.outDir, ".bufr");
        if (conversion.bufr.empty())
            turn->messages.push_back(path + ": no BUFR message: " + conversion.noBufrReason);
        else
            write(bufrPath, reinterpret_cast<const char*>(conversion.bufr.data()), conversion.bufr.size());
    }
    if (settings.plot) {
        std::string svgPath = OutputPath(path, settings.realTime, conversion.callSign, settings.outDir, ".svg");
        write(svgPath, conversion.svg.data(), conversion.svg.size());
        turn->hasDrop = true;
        // Moves the drop out of the conversion, so nothing below may read conversion.drop.
        turn->drop = std::move(conversion.drop);
        turn->drop.plotFile = BaseName(svgPath);
        turn->drop.nodcFile = BaseName(turn->nodcPath);
    }
    if (settings.netcdf) {
        std::string ncPath = OutputPath(path, settings.realTime, conversion.callSign, settings.outDir, ".nc");
        if (conversion.netcdf.empty())
            turn->messages.push_back(path + ": no netCDF file: " + conversion.noNetcdfReason);
        else
            write(ncPath, reinterpret_cast<const char*>(conversion.netcdf.data()), conversion.netcdf.size());
    }
}

// The turn of one file, never throwing: a file whose conversion runs out
// of memory is reported and the run goes on.
FileTurn SafeTurnOf(const std::string& path, const RunSettings& settings, std::vector<char>* report)
{
    FileTurn turn;
    try {
        TurnOf(path, settings, report, &turn);
    } catch (const std::bad_alloc&) {
        // A fresh turn discards the outputs and messages gathered so far, so a half-done file
        // commits nothing.
        turn = FileTurn();
        turn.outcome = FileTurn::kFailed;
        turn.messages.push_back(path + ": out of memory; skipped");
        report->clear();
        report->shrink_to_fit();
    } catch (const std::exception& e) {
        turn = FileTurn();
        turn.outcome = FileTurn::kFailed;
        turn.messages.push_back(path + ": " + e.what() + "; skipped");
    }
    return turn;
}

// Puts the turns of a run in place in listing order: progress lines,
// diagnostics, outputs renamed into their final names (so that of two
// inputs with one output name the later one's stays), repeated drops and
// replaced outputs named, and the counts.
class Ledger {
public:
    Ledger(const std::vector<std::string>& files, std::ostream& out, std::ostream& err)
        : files_(files), out_(out), err_(err)
    {
    }

    // Call once per file, in ascending index order and from one thread: there is no lock, and the
    // messages that name an earlier file depend on the order.
    void Settle(size_t index, FileTurn& turn)
    {
        const std::string& path = files_[index];
        out_ << path << "\n";
        for (const std::string& m : turn.messages) Say(m);

        bool nodcWritten = false;
        for (size_t k = 0; k < turn.outputs.size(); ++k) {
            PendingFile& file = turn.outputs[k];
            std::string why;
            // The path is compared too, because after a failed NODC write the first output is
            // another product.
            if (k == 0 && file.Path() == turn.nodcPath) NoteReplacement(index, file.Path());
            if (file.Commit(&why)) {
                if (k == 0 && file.Path() == turn.nodcPath) nodcWritten = true;
            } else {
                turn.outcome = FileTurn::kFailed;
                Say("cannot write " + file.Path() + ": " + why);
            }
        }
        // Recorded only after a commit, and overwritten by each later one: if files 0, 1 and 2
        // share an output, the message for 2 names 1.
        if (nodcWritten) written_[turn.nodcPath] = index;
        // A turn that failed while writing still carries its CRC and tag, so it takes part; an
        // unread file holds all ones and matches nothing.
        if (turn.outcome != FileTurn::kSkipped) NoteRepeatedDrop(index, turn);
        if (turn.hasDrop && nodcWritten) drops_.push_back(std::move(turn.drop));

        // Counted last, because a failed commit above turns a converted file into a failed one.
        switch (turn.outcome) {
        case FileTurn::kConverted:
            ++converted_;
            break;
        case FileTurn::kSkipped:
            ++skipped_;
            break;
        case FileTurn::kFailed:
            ++failed_;
            break;
        }
    }

    // One line on standard error.
    void Say(const std::string& message)
    {
        // Flushing the progress lines first keeps the two streams in order when both go to one
        // terminal.
        out_.flush();
        err_ << "quorvex: " << message << "\n";
        err_.flush();
    }

    int Finish()
    {
        out_.flush();
        Say(std::to_string(converted_) + " converted, " + std::to_string(skipped_) + " skipped, " +
            std::to_string(failed_) + " failed");
        // A replaced output changes the status as a failure does, though it is not in the counts;
        // skipped files leave the status alone.
        return failed_ > 0 || replaced_ ? kStatusFailures : kStatusDone;
    }

    std::vector<DropSummary>& Drops() { return drops_; }
    // For a failure that belongs to no single file: three converted files and an unwritten page
    // give 3 converted, 0 skipped, 1 failed.
    void CountFailure() { ++failed_; }

private:
    void NoteReplacement(size_t index, const std::string& output)
    {
        auto earlier = written_.find(output);
        if (earlier == written_.end()) return;
        replaced_ = true;
        Say(output + ": written for " + files_[earlier->second] + ", now replaced by the output of " +
            files_[index]);
    }

    void NoteRepeatedDrop(size_t index, const FileTurn& turn)
    {
        std::string shared;
        size_t first = index;
        if (turn.crc != 0xFFFFFFFFul) {
            auto seen = byCrc_.emplace(turn.crc, index);
            if (!seen.second) {
                first = seen.first->second;
                shared = "GTS CRC " + Hex(turn.crc);
            }
        }
        if (turn.uniqueTag != 0xFFFFFFFFul) {
            auto seen = byTag_.emplace(turn.uniqueTag, index);
            // The tag is named only when the CRC matched nothing or both point to the same earlier
            // file. If file 2 shares its CRC with file 0 and its tag with file 1, only the CRC and
            // file 0 are named.
            if (!seen.second && (shared.empty() || seen.first->second == first)) {
                first = seen.first->second;
                shared += (shared.empty() ? "" : " and ") + std::string("unique tag ") + Hex(turn.uniqueTag);
            }
        }
        if (!shared.empty()) Say(files_[index] + ": the same drop as " + files_[first] + " (same " + shared + ")");
    }

    const std::vector<std::string>& files_;
    std::ostream& out_;
    std::ostream& err_;
    std::unordered_map<std::string, size_t> written_;
    std::unordered_map<unsigned long, size_t> byCrc_;
    std::unordered_map<unsigned long, size_t> byTag_;
    std::vector<DropSummary> drops_;
    int converted_ = 0;
    int skipped_ = 0;
    int failed_ = 0;
    bool replaced_ = false;
};

// Files in flight per thread: enough to keep every thread busy while the
// turns are put in order, few enough that memory does not grow with the
// directory.
constexpr size_t kWindowPerThread = 4;

// Converts on `threads` worker threads; the calling thread settles the
// turns in listing order.
void ConvertInParallel(const std::vector<std::string>& files, const RunSettings& settings, unsigned threads,
                       Ledger* ledger)
{
    // File i uses slot i % window. Files in flight lie between `settled` and settled + window - 1,
    // so no two share a slot: with 3 threads the window is 12, and file 12, which reuses slot 0,
    // is not handed out until file 0 has left it.
    const size_t window = kWindowPerThread * threads;
    std::vector<FileTurn> slots(window);
    // vector<bool> packs its flags together, so even different slots may be touched only under
    // `lock`.
    std::vector<bool> ready(window, false);
    std::mutex lock;
    std::condition_variable turnDone;
    std::condition_variable slotFree;
    size_t next = 0;     // the next file to hand out
    size_t settled = 0;  // files settled so far

    auto worker = [&]() {
        std::vector<char> report;
        for (;;) {
            size_t index;
            {
                std::unique_lock<std::mutex> hold(lock);
                // The first condition lets waiting workers leave once all files are handed out;
                // the second holds them back while the window is full.
                slotFree.wait(hold, [&] { return next >= files.size() || next < settled + window; });
                if (next >= files.size()) break;
                index = next++;
            }
            FileTurn turn = SafeTurnOf(files[index], settings, &report);
            {
                std::lock_guard<std::mutex> hold(lock);
                slots[index % window] = std::move(turn);
                ready[index % window] = true;
            }
            // One wake-up is enough: only the calling thread waits on this, and it checks its own
            // index again each time.
            turnDone.notify_one();
        }
        ReleasePerThread();
    };

    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) pool.emplace_back(worker);
    for (size_t index = 0; index < files.size(); ++index) {
        FileTurn turn;
        {
            std::unique_lock<std::mutex> hold(lock);
            turnDone.wait(hold, [&] { return ready[index % window]; });
            turn = std::move(slots[index % window]);
            slots[index % window] = FileTurn();
            ready[index % window] = false;
            ++settled;
        }
        // All workers are woken, as each must either take a file or see that none is left.
        slotFree.notify_all();
        // Outside the lock, so workers go on while outputs are renamed and messages printed.
        ledger->Settle(index, turn);
    }
    // The workers hold references to the locals above, so they must end before this returns.
    for (std::thread& t : pool) t.join();
}

}  // namespace

int ConvertFiles(const std::vector<std::string>& files, const RunSettings& settings, std::ostream& out,
                 std::ostream& err)
{
    Ledger ledger(files, out, err);
    // No more threads than files: 8 jobs and 3 files give 3 threads. Zero jobs counts as one, and
    // an empty list takes the sequential path, whose loop does nothing.
    unsigned threads = static_cast<unsigned>(std::min<size_t>(settings.jobs == 0 ? 1 : settings.jobs, files.size()));
    if (threads <= 1) {
        std::vector<char> report;
        for (size_t index = 0; index < files.size(); ++index) {
            FileTurn turn = SafeTurnOf(files[index], settings, &report);
            ledger.Settle(index, turn);
        }
    } else {
        ConvertInParallel(files, settings, threads, &ledger);
    }

    // Comes after the last settle, when the drops are complete and in listing order, and before
    // Finish, so that a failure here reaches the counts and the status.
    if (settings.plot) {
        std::string page = settings.pageDir + kPathSeparator + kDropsPageName;
        std::string text = DropsPage(ledger.Drops());
        std::string why;
        if (!WriteFileAtomically(page, text.data(), text.size(), &why)) {
            ledger.Say("cannot write " + page + ": " + why);
            ledger.CountFailure();
        }
    }
    return ledger.Finish();
}
