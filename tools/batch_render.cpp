/*
 * Renders many inputs into one output folder with several workers at a time. The inputs are first
 * expanded into a flat list of items, each pairing an input with its output, and the list is
 * checked for clashing outputs before any folder is made or render started. Workers then take
 * items by a shared counter, store the results in the items and publish their progress through
 * atomics, which the calling thread sums for the bar. Only after the workers are joined does the
 * calling thread read those results, to print notes and failures and to choose the exit status.
 */
#include "batch_render.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include "audio_file.h"
#include "failure.h"

namespace cli {

namespace fs = std::filesystem;

namespace {

// One render, before and after: the paths are set while collecting, the other fields by the one
// thread that renders it. An empty failure means the render succeeded, and the remaining results
// count only then.
struct BatchItem {
    BatchItem(std::string in, std::string out) : input(std::move(in)), output(std::move(out)) {}
    std::string input;
    std::string output;
    // Filled in by the render.
    std::string failure;
    std::string note;
    long long clippedSamples = 0;
    std::string cutShort;
};

bool isHidden(const fs::path& path)
{
    const std::string name = path.filename().string();
    return !name.empty() && name[0] == '.';
}

// Judges by the extension alone; the content is not looked at. Files named directly as inputs skip
// this test.
bool isAudioName(const fs::path& path) { return formatForExtension(extensionOf(path.string())) != 0; }

// Only the last extension is replaced and folders are kept: "sub/take.v2.wav" with "flac" gives
// "sub/take.v2.flac". An empty formatName keeps the input's own extension.
std::string outputName(const fs::path& relative, const std::string& formatName)
{
    fs::path name = relative;
    if (!formatName.empty()) name.replace_extension(formatName);
    return name.string();
}

// Every file to render with the name it gets under outDir, in a fixed order.
std::vector<BatchItem> collectItems(const BatchRequest& request)
{
    std::vector<BatchItem> items;
    const fs::path outDir(request.outDir);
    for (const std::string& input : request.inputs) {
        if (input == "-") throw usageError("standard input cannot be part of a batch; name the files");
        std::error_code error;
        if (!fs::is_directory(input, error)) {
            // A path that does not exist also comes here, since is_directory is then false, so its
            // failure is charged to this item instead of ending the batch. Only the file name is
            // kept: "a/x.wav" and "b/x.wav" both map to "x.wav" under outDir, which
            // refuseCollisions rejects.
            items.emplace_back(input, (outDir / outputName(fs::path(input).filename(), request.job.formatName)).string());
            continue;
        }
        // A folder: its audio files (and with --recursive those of its
        // subfolders), hidden ones left out, as they would be in a listing.
        std::vector<fs::path> found;
        // An entry whose type cannot be read counts as not regular and is left out without a
        // message.
        auto consider = [&](const fs::directory_entry& entry) {
            if (entry.is_regular_file(error) && isAudioName(entry.path()) && !isHidden(entry.path()))
                found.push_back(entry.path());
        };
        // The iterators throw when a folder cannot be opened or read; that ends the whole batch
        // before any rendering.
        try {
            if (request.recursive) {
                for (auto it = fs::recursive_directory_iterator(input); it != fs::recursive_directory_iterator(); ++it) {
                    // The output folder may lie within: its renders are no input.
                    const bool skip = isHidden(it->path()) || fs::equivalent(it->path(), outDir, error);
                    // Stops the descent into a hidden folder or outDir. Everything else goes to
                    // consider, which drops folders and hidden files itself. outDir may not exist
                    // yet, hence the equivalent overload that takes an error code instead of
                    // throwing.
                    if (it->is_directory(error) && skip) it.disable_recursion_pending();
                    else consider(*it);
                }
            } else {
                for (const fs::directory_entry& entry : fs::directory_iterator(input)) consider(entry);
            }
        } catch (const fs::filesystem_error& e) {
            throw Failure("cannot read the folder " + input + ": " + e.code().message());
        }
        // Directory iteration has no specified order; sorting makes the order of renders and
        // messages repeatable.
        std::sort(found.begin(), found.end());
        for (const fs::path& file : found)
            items.emplace_back(file.string(),
                               (outDir / outputName(file.lexically_relative(input), request.job.formatName)).string());
    }
    return items;
}

// Compares normalised paths, so "out/./a.wav" and "out/a.wav" clash. The same file given twice
// clashes with itself. The map points into items, which must not change meanwhile.
void refuseCollisions(const std::vector<BatchItem>& items)
{
    std::map<std::string, const BatchItem*> byOutput;
    for (const BatchItem& item : items) {
        const std::string key = fs::path(item.output).lexically_normal().string();
        const auto [at, inserted] = byOutput.emplace(key, &item);
        if (!inserted)
            throw Failure(at->second->input + " and " + item.input + " would both be written to " + item.output +
                          "; nothing was rendered");
    }
}

int processorCount()
{
    cpu_set_t set;
    // The affinity mask counts only the processors this process may run on. hardware_concurrency
    // may return 0, hence the floor of 1.
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

// How far one running file has got, for the overall bar.
class ShareWatcher : public RenderWatcher {
public:
    explicit ShareWatcher(std::atomic<double>& share) : share_(share) {}
    void started(std::int64_t totalFrames, int) override { totalFrames_ = totalFrames; }
    void advanced(std::int64_t framesDone) override
    {
        // With an unknown total the share stays at 0 until the file is done. The cap covers a file
        // that yields more frames than announced.
        if (totalFrames_ > 0) share_ = std::min(1.0, double(framesDone) / double(totalFrames_));
    }

private:
    std::atomic<double>& share_;
    std::int64_t totalFrames_ = 0;
};

std::string clockTime(double seconds)
{
    // Rounds to the nearest second before splitting: 59.6 becomes 60 and prints as "1:00".
    const long long s = (long long)(seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
    return text;
}

// One bar for the whole batch on standard error, when that is a terminal:
// files done, and the time left from the share of the work done so far.
class BatchBar {
public:
    BatchBar(bool wanted, std::size_t files) : enabled_(wanted && isatty(STDERR_FILENO)), files_(files) {}

    void draw(std::size_t done, double share)
    {
        if (!enabled_) return;
        constexpr int kWidth = 30;
        const double elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
        if (elapsed < 1.0 && !shown_) return;  // short batches show no bar
        // The cap keeps filled within kWidth, so that the count of dots below cannot go negative.
        const int filled = int(std::min(1.0, share) * kWidth);
        std::string line = "\rwirevoice: [" + std::string(std::size_t(filled), '#') +
                           std::string(std::size_t(kWidth - filled), '.') + "] " + std::to_string(done) + "/" +
                           std::to_string(files_) + " files";
        // The trailing blanks cover what a longer earlier line left behind, as "\r" does not
        // erase. The time left assumes a steady pace: 30 s elapsed at a share of 0.25 gives 30 *
        // 0.75 / 0.25 = 90 s, "1:30 left".
        if (done == files_) line += " in " + clockTime(elapsed) + "      ";
        else if (share > 0.0) line += ", " + clockTime(elapsed * (1.0 - share) / share) + " left  ";
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
        shown_ = true;
    }
    void finish(std::size_t done)
    {
        if (!shown_) return;
        draw(done, double(done) / double(files_));
        std::fputc('\n', stderr);
    }

private:
    using Clock = std::chrono::steady_clock;
    bool enabled_;
    bool shown_ = false;
    std::size_t files_;
    Clock::time_point start_ = Clock::now();
};

// Runs on a thread of its own, where an escaping exception would terminate the program; it is
// therefore kept as the item's failure and the other files go on.
void renderOne(const RenderJob& common, BatchItem& item, std::atomic<double>& share)
{
    try {
        const fs::path folder = fs::path(item.output).parent_path();
        std::error_code error;
        if (!folder.empty()) fs::create_directories(folder, error);
        if (error) throw Failure("cannot make the folder " + folder.string() + ": " + error.message());
        // A copy, because common is shared by all the workers.
        RenderJob job = common;
        job.input = item.input;
        job.output = item.output;
        ShareWatcher watcher(share);
        const RenderOutcome outcome = renderFile(job, watcher);
        item.note = outcome.note;
        item.clippedSamples = outcome.clippedSamples;
        item.cutShort = outcome.cutShort;
    } catch (const std::exception& e) {
        item.failure = e.what();
    }
}

// Notes alike are told once, with the number of files they concern.
void printNotes(const std::vector<BatchItem>& items)
{
    std::map<std::string, std::vector<const BatchItem*>> byNote;
    for (const BatchItem& item : items)
        if (item.failure.empty() && !item.note.empty()) byNote[item.note].push_back(&item);
    for (const auto& [note, alike] : byNote) {
        if (alike.size() == 1) std::fprintf(stderr, "wirevoice: note: %s: %s\n", alike[0]->output.c_str(), note.c_str());
        else std::fprintf(stderr, "wirevoice: note: %zu files %s\n", alike.size(), note.c_str());
    }
    for (const BatchItem& item : items)
        if (item.failure.empty() && item.clippedSamples > 0)
            std::fprintf(stderr, "wirevoice: note: %s: %lld samples were beyond full scale and were clipped\n",
                         item.output.c_str(), item.clippedSamples);
}

}  // namespace

int batchRender(const BatchRequest& request)
{
    if (!request.job.formatName.empty() && !formatForExtension(extensionOf("out." + request.job.formatName)))
        throw usageError("--format " + request.job.formatName + " is no format this program knows");
    std::vector<BatchItem> items = collectItems(request);
    if (items.empty()) throw Failure("found no audio files to render");
    refuseCollisions(items);
    std::error_code error;
    fs::create_directories(request.outDir, error);
    if (error || !fs::is_directory(request.outDir))
        throw Failure("cannot make the folder " + request.outDir + ": " +
                      (error ? error.message() : std::string("something else has that name")));

    // No more workers than items, and at least one, as items is not empty here.
    const std::size_t jobs =
        std::min(items.size(), std::size_t(request.jobs > 0 ? request.jobs : processorCount()));
    // One slot per worker, not per file. Atomics cannot be moved, so the vector gets its final
    // size at once.
    std::vector<std::atomic<double>> shares(jobs);
    std::atomic<std::size_t> next{0}, done{0};
    std::mutex mutex;
    std::condition_variable changed;
    auto worker = [&](std::size_t slot) {
        for (;;) {
            // The atomic increment hands each index to one worker only; an index past the end
            // tells the worker to stop.
            const std::size_t i = next++;
            if (i >= items.size()) break;
            shares[slot] = 0.0;
            // The plug-in's noise sequence belongs to the thread that runs
            // it: a fresh thread for each file starts it afresh, so that each
            // output equals its single render.
            std::thread([&] { renderOne(request.job, items[i], shares[slot]); }).join();
            {
                // The count and the share change together under the lock, or the bar could count a
                // finished file twice, once in done and once as a share of 1.0.
                std::lock_guard<std::mutex> lock(mutex);
                ++done;
                shares[slot] = 0.0;
            }
            changed.notify_one();
        }
    };
    std::vector<std::thread> workers;
    for (std::size_t slot = 0; slot < jobs; ++slot) workers.emplace_back(worker, slot);

    BatchBar bar(!request.quiet, items.size());
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            // Wakes for a finished file or after 200 ms, which keeps the bar moving during long
            // files and also covers a notification sent before the wait began.
            changed.wait_for(lock, std::chrono::milliseconds(200));
            if (done == items.size()) break;
            // With 4 files, 1 done and two running at 0.5 each, the sum is 2.0 and the overall
            // share 0.5.
            double share = double(done);
            for (const std::atomic<double>& s : shares) share += s;
            bar.draw(done, share / double(items.size()));
        }
    }
    // The items' results may be read only after this join.
    for (std::thread& t : workers) t.join();
    bar.finish(done);

    // quiet silences the bar and the notes, but not the lines about failed or incomplete files.
    if (!request.quiet) printNotes(items);
    std::size_t failed = 0;
    for (const BatchItem& item : items)
        if (!item.failure.empty()) {
            ++failed;
            std::fprintf(stderr, "wirevoice: failed: %s: %s\n", item.input.c_str(), item.failure.c_str());
        }
    std::size_t cutShort = 0;
    for (const BatchItem& item : items)
        if (item.failure.empty() && !item.cutShort.empty()) {
            ++cutShort;
            std::fprintf(stderr, "wirevoice: incomplete: %s\n", item.cutShort.c_str());
        }
    if (cutShort > 0)
        std::fprintf(stderr, "wirevoice: %zu of %zu files ended early; their outputs hold what could be read\n",
                     cutShort, items.size());
    // A failure outranks a shortened file: with one of each, the status is kExitFailure.
    if (failed > 0) {
        std::fprintf(stderr, "wirevoice: %zu of %zu files failed\n", failed, items.size());
        return kExitFailure;
    }
    return cutShort > 0 ? kExitCutShort : 0;
}

}  // namespace cli
