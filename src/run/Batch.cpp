// The conversion of a listed directory, file after file or on several
// threads: reading, conversion, outputs, and what the run tells its user.
#include "run/Batch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "drop/RunDrops.h"
#include "page/DropsPage.h"
#include "products/NetCdfRun.h"
#include "run/Conversion.h"
#include "run/FileIO.h"
#include "core/NumberText.h"
#include "core/PerThread.h"
#include "core/TULMOB_1.h"

std::string FileNameSafe(std::string id)
{
    for (char& c : id) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u >= 0x7F || strchr("/\\<>:\"|?*", c)) c = '_';
    }
    return id;
}

std::string OutputPath(const std::string& input, bool realTime, const std::string& callSign,
                       const std::string& outDir, const char* extension)
{
    // x.bin becomes ZZ99_x.ndc; x.binary becomes ZZ99_x.ndcary.
    constexpr size_t kReplaced = 4;
    std::string name = input;
    size_t ext = name.rfind(realTime ? ".in" : ".bin");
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

// Everything the turn of one file hands to the place where the run's
// results are put in order.
struct FileTurn {
    enum Outcome { kConverted, kSkipped, kFailed };
    Outcome outcome = kSkipped;
    bool outOfMemory = false;           // the conversion ran out of memory
    std::vector<std::string> messages;  // diagnostics, without "quorvex: "
    std::string nodcPath;
    std::vector<PendingFile> outputs;   // NODC file first
    // The drop, when the report was converted; held apart, so that the
    // turns waiting in the window stay small.
    std::unique_ptr<DropRecord> drop;
    std::unique_ptr<NetCdfRunDrop> runDrop;  // its levels in the run's netCDF file
};

// The names of the run's inputs in the directory its outputs go to (none
// when they go elsewhere): no output may take the place of one.
typedef std::unordered_set<std::string> InputNames;

bool NamesAReport(const char* bytes, size_t size)
{
    return ReportVersion(bytes, size) != 0;
}

// What a worker keeps from file to file: the report's bytes and the plot's
// working storage.
struct Workspace {
    std::vector<char> report;
    PlotWorkspace plot;
};

// Reads the report in `path` into the worker's storage; false, with the
// turn's outcome and its line, when the file is no report to convert.
bool ReadReport(const std::string& path, const RunSettings& settings, Workspace* work, FileTurn* turn)
{
    size_t skip = settings.realTime ? kRealTimeHeaderBytes : 0;
    size_t fileSize = 0;
    std::string reason;
    ReadOutcome read =
        ReadInputFile(path, skip, kRecognitionBytes, NamesAReport, &work->report, &fileSize, &reason);
    switch (read) {
    case ReadOutcome::kFailed:
        turn->outcome = FileTurn::kFailed;
        turn->messages.push_back("cannot read " + path + ": " + reason);
        return false;
    case ReadOutcome::kNotRegular:
        turn->messages.push_back(path + ": " + (IsDirectory(path) ? "a directory" : "not a regular file") +
                                 "; skipped");
        return false;
    case ReadOutcome::kTooLarge:
        turn->messages.push_back(path + ": " + std::to_string(fileSize) + " bytes, more than a report can hold (" +
                                 std::to_string(kMaxInputFileBytes) + "); skipped");
        return false;
    case ReadOutcome::kTooShort:
        if (settings.realTime && fileSize < kRealTimeHeaderBytes)
            reason = "shorter than the " + std::to_string(kRealTimeHeaderBytes) + "-byte real-time header";
        else
            reason = "too short for a report header";
        turn->messages.push_back(path + ": not a report (" + reason + "); skipped");
        return false;
    case ReadOutcome::kRead:
        break;
    }
    return true;
}

// What a product of the drop beside its NODC file came to in the
// conversion: its bytes, or why there are none.
struct ProductBytes {
    const char* bytes;
    size_t size;
    const std::string* noReason;  // why a product asked for has no bytes; null: it always has them
    const char* none;             // the line's words for a drop without it
    bool failed;                  // the library failed: a file that cannot be written
};

// A product of the drop beside its NODC file: the switch that asks for it,
// its extension, where the drop's record keeps its name, and its bytes.
struct Product {
    bool RunSettings::*wanted;
    const char* extension;
    std::string DropRecord::*file;
    ProductBytes (*of)(const Conversion& c);
};

// The products in the order their files are written and their lines said.
const Product kProducts[] = {
    {&RunSettings::bufr, ".bufr", &DropRecord::bufrFile,
     [](const Conversion& c) {
         return ProductBytes{reinterpret_cast<const char*>(c.bufr.data()), c.bufr.size(), &c.noBufrReason,
                             "no BUFR message", false};
     }},
    {&RunSettings::plot, ".svg", &DropRecord::plotFile,
     [](const Conversion& c) { return ProductBytes{c.svg.data(), c.svg.size(), nullptr, nullptr, false}; }},
    {&RunSettings::netcdf, ".nc", &DropRecord::netcdfFile,
     [](const Conversion& c) {
         return ProductBytes{reinterpret_cast<const char*>(c.netcdf.data()), c.netcdf.size(), &c.noNetcdfReason,
                             "no netCDF file", c.netcdfFailed};
     }},
};
constexpr size_t kProductCount = sizeof kProducts / sizeof kProducts[0];

// Reads, converts and writes the outputs of one file to temporary files,
// in the storage of the worker that takes it.
void TurnOf(const std::string& path, const RunSettings& settings, const InputNames& inputs, Workspace* work,
            FileTurn* turn)
{
    if (!ReadReport(path, settings, work, turn)) return;
    std::vector<char>* report = &work->report;
    RetMess data{static_cast<int>(report->size()), report->data()};
    ConversionRequest request;
    request.bufr = settings.bufr;
    request.origin = settings.origin;
    request.plot = settings.plot;
    request.plotWork = &work->plot;
    request.netcdf = settings.netcdf;
    request.created = settings.created;
    request.site = &settings.site;
    request.decisions = settings.decisions;
    request.netcdfId = [&](const std::string& callSign) {
        return BaseName(OutputPath(path, settings.realTime, callSign, std::string(), ""));
    };
    Conversion conversion;
    if (!ConvertReport(&data, request, &conversion)) {
        turn->messages.push_back(path + ": not a report (" + NoVersionReason(report->data(), report->size()) + "); skipped");
        return;
    }
    if (conversion.decodeEnd != JJVV::kDecodedWhole)
        turn->messages.push_back(path + ": report incomplete, its " + std::to_string(report->size()) +
                                 " bytes end " + DecodeEndText(conversion.decodeEnd));

    turn->outcome = FileTurn::kConverted;
    turn->nodcPath = OutputPath(path, settings.realTime, conversion.callSign, settings.outDir, ".ndc");
    auto write = [&](const std::string& out, const char* bytes, size_t size) {
        if (inputs.count(BaseName(out))) {
            turn->outcome = FileTurn::kFailed;
            turn->messages.push_back(path + ": its output " + out + " is an input of this run; not written");
            return;
        }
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
    std::string written[kProductCount];  // names of the products' files
    for (size_t i = 0; i < kProductCount; ++i) {
        const Product& product = kProducts[i];
        if (!(settings.*product.wanted)) continue;
        const ProductBytes b = product.of(conversion);
        const std::string out = OutputPath(path, settings.realTime, conversion.callSign, settings.outDir, product.extension);
        if (b.failed) {
            turn->outcome = FileTurn::kFailed;
            turn->messages.push_back("cannot write " + out + ": " + *b.noReason);
        } else if (b.noReason && b.size == 0) {
            turn->messages.push_back(path + ": " + b.none + ": " + *b.noReason);
        } else {
            write(out, b.bytes, b.size);
            written[i] = BaseName(out);
        }
    }
    if (settings.runNetcdf) {
        auto runDrop = std::make_unique<NetCdfRunDrop>();
        std::string why;
        if (runDrop->Read(conversion.drop, &why))
            turn->runDrop = std::move(runDrop);
        else if (!settings.netcdf)  // with -n, the same line is there already
            turn->messages.push_back(path + ": no netCDF file: " + why);
    }
    turn->drop = std::make_unique<DropRecord>(RecordOf(std::move(conversion.drop)));
    DropRecord& record = *turn->drop;
    record.inputFile = BaseName(path);
    record.nodcFile = BaseName(turn->nodcPath);
    for (size_t i = 0; i < kProductCount; ++i) record.*kProducts[i].file = std::move(written[i]);
}

// The turn of one file, never throwing: a file whose conversion runs out
// of memory is reported and the run goes on.
FileTurn SafeTurnOf(const std::string& path, const RunSettings& settings, const InputNames& inputs, Workspace* work)
{
    FileTurn turn;
    try {
        TurnOf(path, settings, inputs, work, &turn);
        return turn;
    } catch (const std::bad_alloc&) {
    } catch (const std::exception& e) {
        try {
            FileTurn failed;
            failed.outcome = FileTurn::kFailed;
            failed.messages.push_back(path + ": " + e.what() + "; skipped");
            return failed;
        } catch (const std::bad_alloc&) {
        }
    }
    // Out of memory, and memory may still be short: what the turn and the
    // worker hold is given back, and nothing from here to the line that
    // says so takes memory.
    turn = FileTurn();
    turn.outcome = FileTurn::kFailed;
    turn.outOfMemory = true;
    *work = Workspace();
    return turn;
}

// Puts the turns of a run in place in listing order: progress lines,
// diagnostics, outputs renamed into their final names (so that of two
// inputs with one output name the later one's stay), repeated drops and
// replaced outputs named, and the counts.
class Ledger {
public:
    Ledger(const std::vector<std::string>& files, std::ostream& out, std::ostream& err)
        : files_(files), out_(out), err_(err)
    {
    }

    void Settle(size_t index, FileTurn& turn)
    {
        const std::string& path = files_[index];
        out_ << Printable(path) << "\n";
        if (turn.outOfMemory) Say(path, ": out of memory; skipped");
        for (const std::string& m : turn.messages) Say(m);

        // The outputs this turn puts over those of earlier inputs, by the
        // earlier input, in the order the turn wrote them.
        std::map<size_t, std::vector<std::string>> replaced;
        bool nodcWritten = false;
        for (PendingFile& file : turn.outputs) {
            std::string why;
            if (!file.Commit(&why)) {
                turn.outcome = FileTurn::kFailed;
                Say("cannot write " + file.Path() + ": " + why);
                continue;
            }
            auto earlier = written_.emplace(file.Path(), index);
            if (!earlier.second) {
                replaced[earlier.first->second].push_back(file.Path());
                earlier.first->second = index;
            }
            if (file.Path() == turn.nodcPath) nodcWritten = true;
        }
        for (const auto& r : replaced) NoteReplacement(r.first, index, r.second);
        SayUnremoved();
        if (turn.drop) NoteRepeatedDrop(index, turn.drop->drop.uuid);
        if (turn.drop && nodcWritten) {
            size_t earlier = RunDrops::kNone;
            const size_t number = drops_.Add(turn.nodcPath, std::move(*turn.drop), &earlier);
            inputOf_.push_back(index);
            if (runFile_) runFile_->Settle(number, earlier, std::move(turn.runDrop));
        }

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

    // One line on standard error: the message and `more`, control bytes
    // escaped; takes no memory.
    // Whether a drop of the run has the UUID `uuid`.
    bool HasDrop(const std::string& uuid) const { return byUuid_.count(uuid) != 0; }

    void Say(const std::string& message, const char* more = "")
    {
        out_.flush();
        err_ << "quorvex: " << Printable(message) << more << "\n";
        err_.flush();
    }

    // The summary line, with the counts of the verdicts when `verdicts`
    // gives them; the exit status. Takes no memory.
    int Finish(const VerdictCounts* verdicts = nullptr)
    {
        SayUnremoved();
        out_.flush();
        WriteRunSummary(err_, converted_, skipped_, failed_, verdicts);
        err_.flush();
        return failed_ > 0 || replaced_ || outputFailed_ ? kStatusFailures : kStatusDone;
    }

    void Flush()
    {
        out_.flush();
        SayUnremoved();
        err_.flush();
    }

    // A line for each temporary file that could not be removed; takes no
    // memory.
    void SayUnremoved()
    {
        out_.flush();
        WriteUnremovedTemporaries(err_);
        err_.flush();
    }

    // The run's drops: of two inputs with one NODC file only the later
    // one's stands.
    const RunDrops& Drops() const { return drops_; }

    // The input of the run's drop numbered `number`.
    const std::string& InputOf(size_t number) const { return files_[inputOf_[number]]; }

    // The run's netCDF file, which takes the drops whose NODC files stand;
    // none when it is not written.
    void KeepRunFile(NetCdfRunFile* runFile) { runFile_ = runFile; }

    // Closes what the run's netCDF file holds open, so that its temporary
    // files can be taken away.
    void CloseRunStore()
    {
        if (runFile_) runFile_->CloseStore();
    }

    // An output of no one input (the page of drops) could not be written:
    // the status tells it, the counts of inputs do not.
    void NoteOutputFailure() { outputFailed_ = true; }

private:
    void NoteReplacement(size_t earlier, size_t index, const std::vector<std::string>& outputs)
    {
        replaced_ = true;
        std::string names;
        for (const std::string& output : outputs) names += (names.empty() ? "" : ", ") + output;
        Say(names + ": written for " + files_[earlier] + ", now replaced by the output of " + files_[index]);
    }

    // Two inputs are the same drop when their drops have one UUID.
    void NoteRepeatedDrop(size_t index, const std::string& uuid)
    {
        auto seen = byUuid_.emplace(uuid, index);
        if (!seen.second)
            Say(files_[index] + ": the same drop as " + files_[seen.first->second] + " (UUID " + uuid + ")");
    }

    const std::vector<std::string>& files_;
    std::ostream& out_;
    std::ostream& err_;
    std::unordered_map<std::string, size_t> written_;  // output path: the input it was last written for
    std::unordered_map<std::string, size_t> byUuid_;  // a drop's UUID: the first input of it
    RunDrops drops_;
    std::vector<size_t> inputOf_;  // the input of each of drops_
    NetCdfRunFile* runFile_ = nullptr;
    int converted_ = 0;
    int skipped_ = 0;
    int failed_ = 0;
    bool replaced_ = false;
    bool outputFailed_ = false;
};

// The signal that asked the run to stop; 0 while none has.
std::atomic<int> gStopSignal{0};

void AskToStop(int signal) { gStopSignal.store(signal); }

bool StopAsked() { return gStopSignal.load() != 0; }

// While it lives, a request to end the process (an interrupt, a hang-up,
// a termination request, a closed standard output) only asks the run to
// stop, so that the run can take its temporary files away first; a signal
// the process was told to ignore stays ignored.
class StopSignals {
public:
    StopSignals()
    {
        for (int s : kSignals) {
            Handler before = std::signal(s, AskToStop);
            if (before == SIG_IGN) std::signal(s, SIG_IGN);
        }
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;
    ~StopSignals()
    {
        for (int s : kSignals) {
            Handler now = std::signal(s, SIG_DFL);
            if (now == SIG_IGN) std::signal(s, SIG_IGN);
        }
    }

    // Ends the process by the signal that stopped the run, when one did.
    static void EndByTheSignal()
    {
        int s = gStopSignal.load();
        if (s == 0) return;
        std::signal(s, SIG_DFL);
        std::raise(s);
    }

private:
    typedef void (*Handler)(int);
#ifdef _WIN32
    static constexpr int kSignals[] = {SIGINT, SIGTERM};
#else
    static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
#endif
};

// Ends the process by the signal that stopped the run, at once, whatever
// the worker threads are doing: the lines so far go out, and every
// temporary file is taken away first. Returns only when the signal does
// not end the process.
void EndStoppedRun(Ledger* ledger)
{
    ledger->Flush();
    ledger->CloseRunStore();
    AbandonTemporaryFiles();
    ledger->SayUnremoved();
    StopSignals::EndByTheSignal();
}

// Files in flight per thread: enough to keep every thread busy while the
// turns are put in order, few enough that memory does not grow with the
// directory.
constexpr size_t kWindowPerThread = 4;

// How often a thread that waits for a turn looks whether the run is to stop.
constexpr std::chrono::milliseconds kStopPoll(100);

// Converts the files one after the other on the calling thread, when no
// worker thread can be started. A request to stop waits for the file in
// hand.
void ConvertOneByOne(const std::vector<std::string>& files, const RunSettings& settings, const InputNames& inputs,
                     Ledger* ledger)
{
    Workspace work;
    for (size_t index = 0; index < files.size() && !StopAsked(); ++index) {
        FileTurn turn = SafeTurnOf(files[index], settings, inputs, &work);
        ledger->Settle(index, turn);
    }
}

// The worker threads of a run. On every way out, an exception included,
// they are told to stop and joined before anything they use goes away.
class WorkerPool {
public:
    explicit WorkerPool(std::function<void()> stop) : stop_(std::move(stop)) {}
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;
    ~WorkerPool()
    {
        stop_();
        for (std::thread& t : threads_) t.join();
    }

    // Starts up to `count` threads running `work`, as many as the system
    // gives (a per-user limit of processes may allow fewer); how many run.
    size_t Start(unsigned count, const std::function<void()>& work)
    {
        threads_.reserve(count);
        for (unsigned t = 0; t < count; ++t) {
            try {
                threads_.emplace_back(work);
            } catch (const std::system_error&) {
                break;
            }
        }
        return threads_.size();
    }

private:
    std::function<void()> stop_;
    std::vector<std::thread> threads_;
};

// Converts on up to `threads` worker threads while the calling thread
// settles the turns in listing order and, within kStopPoll, ends the run
// when it is asked to stop, however long a file takes. False, with
// nothing converted, when not one worker could be started.
bool ConvertOnWorkers(const std::vector<std::string>& files, const RunSettings& settings, const InputNames& inputs,
                      unsigned threads, Ledger* ledger)
{
    std::mutex lock;
    std::condition_variable turnDone;
    std::condition_variable slotFree;
    std::vector<FileTurn> slots;  // turns done, not yet settled
    std::vector<bool> ready;
    size_t window = 0;   // files in flight at most; none until the workers are counted
    size_t next = 0;     // the next file to hand out
    size_t settled = 0;  // files settled so far
    bool stopping = false;

    auto worker = [&]() {
        Workspace work;
        for (;;) {
            size_t index;
            {
                std::unique_lock<std::mutex> hold(lock);
                slotFree.wait(hold, [&] { return stopping || next >= files.size() || next < settled + window; });
                if (stopping || next >= files.size() || StopAsked()) break;
                index = next++;
            }
            FileTurn turn = SafeTurnOf(files[index], settings, inputs, &work);
            {
                std::lock_guard<std::mutex> hold(lock);
                slots[index % window] = std::move(turn);
                ready[index % window] = true;
            }
            turnDone.notify_one();
        }
        ReleasePerThread();
    };

    WorkerPool pool([&] {
        {
            std::lock_guard<std::mutex> hold(lock);
            stopping = true;
        }
        slotFree.notify_all();
    });
    size_t started = pool.Start(threads, worker);
    if (started == 0) return false;
    {
        std::lock_guard<std::mutex> hold(lock);
        slots.resize(kWindowPerThread * started);
        ready.assign(slots.size(), false);
        window = slots.size();
    }
    slotFree.notify_all();

    for (size_t index = 0; index < files.size() && !StopAsked(); ++index) {
        FileTurn turn;
        {
            std::unique_lock<std::mutex> hold(lock);
            size_t slot = index % window;
            while (!ready[slot] && !StopAsked()) turnDone.wait_for(hold, kStopPoll);
            if (StopAsked()) break;
            turn = std::move(slots[slot]);
            slots[slot] = FileTurn();
            ready[slot] = false;
            ++settled;
        }
        slotFree.notify_all();
        ledger->Settle(index, turn);
    }
    if (StopAsked()) EndStoppedRun(ledger);
    return true;
}

// Does `work` on a thread of its own while the calling thread looks every
// kStopPoll whether the run is to stop; false as soon as it is, with the
// work left to end with the process. On the calling thread when no thread
// can be started. An exception of the work comes out here.
bool WorkUnlessStopped(const std::function<void()>& work)
{
    struct Shared {
        std::mutex lock;
        std::condition_variable done;
        bool finished = false;
        std::exception_ptr failure;
    };
    // Shared with a thread that may outlive the call when the run stops.
    auto shared = std::make_shared<Shared>();
    auto run = [shared, work] {
        try {
            work();
        } catch (...) {
            shared->failure = std::current_exception();
        }
        std::lock_guard<std::mutex> hold(shared->lock);
        shared->finished = true;
        shared->done.notify_one();
    };
    std::thread thread;
    try {
        thread = std::thread(run);
    } catch (const std::system_error&) {
        run();
    }
    {
        std::unique_lock<std::mutex> hold(shared->lock);
        while (!shared->finished && !StopAsked()) shared->done.wait_for(hold, kStopPoll);
    }
    if (!shared->finished) {
        thread.detach();
        return false;
    }
    if (thread.joinable()) thread.join();
    if (shared->failure) std::rethrow_exception(shared->failure);
    return !StopAsked();
}

// Writes the run's netCDF file at `path` from `runFile` through a temporary
// file, as every output; one that cannot be written (for `why` when there
// is no `runFile`) is named like the page.
void WriteRunNetCdf(NetCdfRunFile* runFile, std::string why, const std::string& path, const RunSettings& settings,
                    Ledger* ledger)
{
    NetCdfRunOutcome outcome = NetCdfRunOutcome::kFailed;
    PendingFile file;
    std::string place;
    std::vector<NetCdfRunFile::SameDrop> same;
    if (runFile && file.Reserve(path, &place, &why)) {
        const std::string name = kDropsNetCdfName;
        NetCdfContext context;
        context.id = name.substr(0, name.rfind(".nc"));
        context.created = settings.created;
        context.site = &settings.site;
        outcome = runFile->Write(ledger->Drops(), place, context, StopAsked, &same, &why);
    }
    switch (outcome) {
    case NetCdfRunOutcome::kWritten:
        if (!file.Commit(&why)) break;
        for (const NetCdfRunFile::SameDrop& s : same)
            ledger->Say(ledger->InputOf(s.left) + ": left out of " + path + ": the same drop as " +
                        ledger->InputOf(s.kept) + " (UUID " + ledger->Drops()[s.left].drop.uuid + ")");
        return;
    case NetCdfRunOutcome::kNoDrop:
        ledger->Say(path + ": not written: no drop has levels, a valid time and a valid position");
        return;
    case NetCdfRunOutcome::kStopped:
        return;
    case NetCdfRunOutcome::kFailed:
        break;
    }
    ledger->Say("cannot write " + path + ": " + why);
    ledger->NoteOutputFailure();
}

// Writes the page of the run's drops and its table, and counts their
// verdicts into *verdicts; false when the run is asked to stop meanwhile.
// Pages that memory is too short for are named, and the run goes on.
bool WritePages(const RunSettings& settings, Ledger* ledger, VerdictCounts* verdicts)
{
    std::pair<const char*, std::string> pages[] = {{kDropsPageName, std::string()}, {kDropsTableName, std::string()}};
    try {
        const RunDrops& drops = ledger->Drops();
        for (size_t n : drops.InOrder()) ++verdicts->of[static_cast<int>(drops[n].drop.verdict.kind)];
        // Built while the calling thread stays ready to end the run.
        if (!WorkUnlessStopped([&] {
                pages[0].second = DropsPage(drops);
                pages[1].second = DropsTable(drops);
            }))
            return false;
    } catch (const std::bad_alloc&) {
        for (auto& page : pages) page.second = std::string();
        for (const auto& page : pages) ledger->Say(settings.pageDir + kPathSeparator + page.first, ": not written: out of memory");
        ledger->NoteOutputFailure();
        return true;
    }
    for (const auto& [name, text] : pages) {
        std::string page = settings.pageDir + kPathSeparator + name;
        std::string why;
        if (!WriteFileAtomically(page, text.data(), text.size(), &why)) {
            ledger->Say("cannot write " + page + ": " + why);
            ledger->NoteOutputFailure();
        }
    }
    return !StopAsked();
}

// The run inside ConvertFiles; every temporary file is gone when it returns.
int ConvertAndSettle(const std::vector<std::string>& files, const RunSettings& settings, std::ostream& out,
                     std::ostream& err)
{
    // The directory of the outputs and the page stays the one opened now,
    // wherever it is moved during the run.
    std::shared_ptr<const OutputDirectory> target = HoldOutputDirectory(settings.pageDir);
    Ledger ledger(files, out, err);
    // The temporary files that killed runs left where the outputs go.
    // A run short of memory from its start leaves them to the next one.
    try {
        if (size_t removed = RemoveLeftoverTemporaries(settings.pageDir))
            ledger.Say(settings.pageDir + ": removed " + std::to_string(removed) + " temporary " +
                       (removed == 1 ? "file" : "files") + " that earlier runs left behind");
    } catch (const std::bad_alloc&) {
    }
    InputNames inputs;
    if (!files.empty() && (settings.outDir.empty() || SameDirectory(settings.outDir, DirectoryOf(files.front()))))
        for (const std::string& file : files) inputs.insert(BaseName(file));
    // The run's netCDF file keeps the levels of its drops in a temporary
    // file beside it until it is written.
    const std::string runPath = settings.pageDir + kPathSeparator + kDropsNetCdfName;
    PendingFile store;
    std::unique_ptr<NetCdfRunFile> runFile;
    std::string runFailure;
    if (settings.runNetcdf) {
        std::string place;
        if (store.Reserve(runPath, &place, &runFailure)) runFile = std::make_unique<NetCdfRunFile>(place, SystemErrorText);
        ledger.KeepRunFile(runFile.get());
    }
    // Even one file at a time is converted on a worker, so that the
    // calling thread can end the run at once when it is asked to stop.
    unsigned threads = static_cast<unsigned>(std::min<size_t>(settings.jobs == 0 ? 1 : settings.jobs, files.size()));
    if (threads == 0 || !ConvertOnWorkers(files, settings, inputs, threads, &ledger))
        ConvertOneByOne(files, settings, inputs, &ledger);
    if (StopAsked()) {
        EndStoppedRun(&ledger);
        return kStatusFailures;
    }

    VerdictCounts verdicts;
    if (settings.plot && !WritePages(settings, &ledger, &verdicts)) {
        EndStoppedRun(&ledger);
        return kStatusFailures;
    }
    if (settings.runNetcdf) {
        WriteRunNetCdf(runFile.get(), runFailure, runPath, settings, &ledger);
        runFile.reset();
        store.Discard();
        if (StopAsked()) {
            EndStoppedRun(&ledger);
            return kStatusFailures;
        }
    }
    if (settings.decisions) {
        const size_t elsewhere =
            settings.decisions->NamingNone([&](const std::string& uuid) { return ledger.HasDrop(uuid); });
        if (elsewhere)
            ledger.Say("-R " + settings.decisionsFile + ": " +
                       Plural(static_cast<long long>(elsewhere), "decision names", "decisions name") + " no drop of this run");
    }
    return ledger.Finish(settings.plot ? &verdicts : nullptr);
}

}  // namespace

void WriteRunSummary(std::ostream& err, int converted, int skipped, int failed, const VerdictCounts* verdicts)
{
    err << "quorvex: " << converted << " converted, " << skipped << " skipped, " << failed << " failed";
    if (verdicts) {
        const VerdictCounts& v = *verdicts;
        err << "; verdicts: " << v.of[static_cast<int>(VerdictKind::kGood)] << " good, "
            << v.of[static_cast<int>(VerdictKind::kCut)] << " cut, " << v.of[static_cast<int>(VerdictKind::kRejected)]
            << " rejected, " << v.of[static_cast<int>(VerdictKind::kNotChecked)] << " not checked";
    }
    err << "\n";
}

int ConvertFiles(const std::vector<std::string>& files, const RunSettings& settings, std::ostream& out,
                 std::ostream& err)
{
    StopSignals signals;
    return ConvertAndSettle(files, settings, out, err);
}
