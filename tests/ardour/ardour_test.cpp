// Each Linux edition rendered through a real host: Ardour, headless, on its
// Dummy backend with one DSP thread (render.lua), in a home, configuration
// and cache of the test's own. The exported file must hold exactly what the
// VST 2 edition renders here once the host's own processing is modelled:
// Our render is `wirevoice render`, with the host's habits copied by its
// options:
//  - Ardour runs its process threads with flush-to-zero and
//    denormals-are-zero set, so our render runs under them too (--ftz);
//  - Ardour runs the plug-in on silence before the file starts: real-time
//    cycles while the session is loaded and the export is set up, then the
//    export's pre-roll. The noise sequence advances by one draw per frame of
//    it, so our render first runs as many frames of silence through the
//    same instance (--preroll). How many depends on how long Ardour took to get going:
//    whole cycles around what Ardour reports (its real-time cycles and its
//    pre-roll) are tried, and exactly one count must match;
//  - the master bus adds the track into a cleared buffer, which turns the
//    plug-in's negative zeros into positive ones (-0 + 0 = +0).
// Nothing else remains: with these three the match is bit for bit. Without
// them 99.8 % of this signal's samples are identical (99.95 % of the varied
// part's). The rest: differences of at most one quantiser step (1/64)
// through the low-pass where a sample lies within a noise draw of a step and
// another draw decides it, which the silence first removes; tails below the
// smallest normal float (up to 1.2e-38), which flush-to-zero removes; and a
// few negative zeros, which the bus removes.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "audio_files.h"
#include "plugin_host.h"
#include "run_program.h"
#include "scratch_folder.h"
#include "support.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRateHz = 48000;
constexpr std::size_t kBlockFrames = 1024;  // the Dummy backend's cycle
constexpr const char* kHostSeconds = "60";  // at most, for each run of an Ardour program
// How many cycles either side of Ardour's own figure the count of silent
// cycles is looked for.
constexpr long kSearchCycles = 64;

struct Edition {
    const char* name;
    const char* ardourType;  // the host's name of the plug-in format
    std::string artefact;    // what this build made
    const char* ardourName;  // what the host finds the plug-in by
    std::string scanner;     // the host's scanner for the format; LV2 needs none
    const char* searchPath;  // the variable of the format's search path
    const char* cacheSuffix; // of the scanner's cache files
};

std::ostream& operator<<(std::ostream& out, const Edition& e) { return out << e.name; }

const Edition kEditions[] = {
    {"Vst2", "LXVST", WIREVOICE_PLUGIN_PATH, "Wirevoice", ARDOUR_VST_SCANNER, "LXVST_PATH", ".v2i"},
    {"Vst3", "VST3", WIREVOICE_VST3_BUNDLE, "Wirevoice", ARDOUR_VST3_SCANNER, "VST3_PATH", ".v3i"},
    {"Lv2", "LV2", WIREVOICE_LV2_BUNDLE_DIR, WIREVOICE_LV2_URI, "", "LV2_PATH", ""},
};

// White noise on every other frame and exact zeros between, where the noise
// draw is all of the input: a draw decides a quantiser step about five times
// a second, so that a wrong count of silent frames before it shows within a
// fraction of a second. Then the tests' varied signal.
test::Stereo testSignal()
{
    const std::size_t revealing = 6 * kRateHz;
    const test::Stereo varied = test::variedSignal(8 * kRateHz, kRateHz);
    test::Stereo s(revealing + varied.frames());
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> white(-0.9f, 0.9f);
    for (std::size_t i = 1; i < revealing; i += 2) {
        s.left[i] = white(rng);
        s.right[i] = white(rng);
    }
    std::copy(varied.left.begin(), varied.left.end(), s.left.begin() + long(revealing));
    std::copy(varied.right.begin(), varied.right.end(), s.right.begin() + long(revealing));
    return s;
}

// The host's environment: nothing of the caller's, every place it writes in
// the scratch folder, and only the plug-in under test on its search paths.
std::vector<std::string> hostEnvironment(const test::ScratchFolder& folder)
{
    std::vector<std::string> env = {"PATH=/usr/bin:/bin", "LD_LIBRARY_PATH=" ARDOUR_LIBRARY_DIR};
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "TMPDIR",
                             "LXVST_PATH", "VST3_PATH", "LV2_PATH"}) {
        const std::string path = folder / name;
        fs::create_directories(path);
        env.push_back(std::string(name) + "=" + path);
    }
    return env;
}

// Runs one of the host's programs in that environment, stopped if it takes
// longer than kHostSeconds.
test::RunResult runHost(const std::vector<std::string>& env, const std::string& program,
                        const std::vector<std::string>& args)
{
    std::vector<std::string> all = {"-k", "5", kHostSeconds, "env", "-i"};
    all.insert(all.end(), env.begin(), env.end());
    all.push_back(program);
    all.insert(all.end(), args.begin(), args.end());
    return test::runProgram(TIMEOUT_PROGRAM, all);
}

std::string describe(const test::RunResult& run)
{
    std::ostringstream out;
    if (run.status == 124 || run.status == 137) out << "stopped after " << kHostSeconds << " s; ";
    if (run.signal != 0) out << "died by signal " << run.signal << " (" << strsignal(run.signal) << "); ";
    out << "status " << run.status << "\n" << run.out << run.err;
    return out.str();
}

// Whether a line of text starts with tag and a space.
bool printed(const std::string& text, const std::string& tag)
{
    return text.rfind(tag + " ", 0) == 0 || text.find("\n" + tag + " ") != std::string::npos;
}

// Whether every frame of the export is on disk: its data chunk holds them
// all, whether or not Ardour lived to write their count into the header.
bool exportWritten(const std::string& path, std::size_t frames)
{
    const std::string d = test::slurp(path);
    for (std::size_t at = 12; at + 8 <= d.size();) {
        std::uint32_t size = 0;
        for (int i = 3; i >= 0; --i) size = size << 8 | std::uint8_t(d[at + 4 + std::size_t(i)]);
        if (d.compare(at, 4, "data") == 0) return d.size() - (at + 8) >= frames * 2 * sizeof(float);
        at += 8 + std::size_t(size) + size % 2;
    }
    return false;
}

// Ardour 7.3 corrupts its heap now and then, and aborts then or later: when
// it closes a session, at its exit, at the end of an export, with its own
// plug-ins as often as with ours (docs/ardour-host.md). render.lua closes no
// session: it creates the session in one run of Ardour and exports it in
// another, each left by exit() once its work is done, printing every line as
// it goes. So where a crash hit shows whose it can be:
//  - after a run's last line ("SAVED", "RENDERED"): everything the case needs
//    is there; the crash is noted and the case goes on;
//  - once every frame of the export is on disk but before "RENDERED": our
//    plug-in has done its work, but the case lacks what Ardour would have
//    printed; Ardour runs again, kHostTries times in all at most;
//  - anywhere else, and every other failure (a failed load, a crash before or
//    during the export, a missing or short export): the case fails.
constexpr int kHostTries = 3;

struct HostRender {
    bool rendered = false;  // everything the case needs was printed
    bool tryAgain = false;  // a crash of Ardour's own after the export
    test::RunResult run;    // the export step's, or the create step's if it failed
    std::string notes;      // what crashed where, each ending in "; "
};

HostRender renderOnce(const std::vector<std::string>& env, const Edition& edition, const std::string& inPath,
                      const std::string& outPath, std::size_t frames, const std::string& session)
{
    HostRender r;
    for (const auto [step, lastTag] : {std::pair("create", "SAVED"), std::pair("export", "RENDERED")}) {
        fs::remove(outPath);
        r.run = runHost(env, ARDOUR_LUA,
                        {ARDOUR_RENDER_SCRIPT, step, edition.ardourType, edition.ardourName,
                         std::to_string(kBlockFrames), inPath, outPath, session});
        const bool done = printed(r.run.out, lastTag);
        const std::string crash = r.run.signal == 0
                                      ? ""
                                      : "Ardour died by signal " + std::to_string(r.run.signal) + " (" +
                                            strsignal(r.run.signal) + ") in the " + step + " step, ";
        if (done && r.run.signal != 0) r.notes += crash + "after its last line, which counts; ";
        if (done && (r.run.status == 0 || r.run.signal != 0)) continue;
        r.tryAgain = r.run.signal != 0 && std::string(step) == "export" && exportWritten(outPath, frames);
        if (r.tryAgain) r.notes += crash + "after every frame of the export was written; ";
        return r;
    }
    r.rendered = true;
    return r;
}

// Renders the file in Ardour, once more after a crash of its own after the
// export; each try's outcome is printed.
HostRender renderInArdour(const std::vector<std::string>& env, const Edition& edition, const std::string& inPath,
                          const std::string& outPath, std::size_t frames, const fs::path& folder)
{
    HostRender r;
    for (int attempt = 1; attempt <= kHostTries; ++attempt) {
        r = renderOnce(env, edition, inPath, outPath, frames, folder / ("session-" + std::to_string(attempt)));
        std::printf("%s, try %d of %d: %s%s\n", edition.name, attempt, kHostTries, r.notes.c_str(),
                    r.rendered ? "rendered"
                    : !r.tryAgain ? "failed"
                    : attempt < kHostTries ? "Ardour runs again" : "no tries left");
        if (!r.tryAgain) break;
    }
    return r;
}

// The value after "key=" in the line that starts with tag.
std::optional<std::string> field(const std::string& text, const std::string& tag, const std::string& key)
{
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(tag + " ", 0) != 0) continue;
        std::istringstream words(line.substr(tag.size()));
        for (std::string word; words >> word;)
            if (word.rfind(key + "=", 0) == 0) return word.substr(key.size() + 1);
    }
    return std::nullopt;
}

// Ardour trusts a cached scan only if the module is older than the cache, in
// whole seconds, and keys the cache by the module's path: a module scanned
// in the second it was built, or scanned at another path, is not found.
void ageFiles(const fs::path& path)
{
    const auto past = fs::file_time_type::clock::now() - std::chrono::seconds(10);
    fs::last_write_time(path, past);
    if (fs::is_directory(path))
        for (const auto& entry : fs::recursive_directory_iterator(path))
            fs::last_write_time(entry.path(), past);
}

// Puts a copy of the edition on its search path; VST 2 and VST 3 plug-ins
// are then found only through the scanner's cache, in the cache folder.
// Answers what failed, if anything.
std::string install(const Edition& edition, const fs::path& installed, const fs::path& cache,
                    const std::vector<std::string>& env)
{
    fs::create_directories(installed.parent_path());
    fs::copy(edition.artefact, installed, fs::copy_options::recursive);
    if (edition.scanner.empty()) return "";
    if (!fs::exists(edition.scanner)) return "no scanner " + edition.scanner;
    ageFiles(installed);
    const test::RunResult scan = runHost(env, edition.scanner, {"-f", "-q", installed.string()});
    if (fs::exists(cache))
        for (const auto& entry : fs::directory_iterator(cache))
            if (entry.path().extension() == edition.cacheSuffix) return "";
    return "the scanner cached nothing for " + installed.string() + ": " + describe(scan);
}

// Our render as Ardour runs the plug-in: `wirevoice render` with its
// process threads' flush-to-zero and denormals-are-zero (--ftz) and
// silenceFrames of silence first (--preroll), in its cycles, each output then
// added to a cleared bus, which writes -0 as +0. Stops comparing at the
// first frame that differs from host, if given; answers how many frames
// matched.
std::size_t renderLikeArdour(const std::string& inPath, const std::string& outPath, std::size_t silenceFrames,
                             const test::Stereo* host, test::Stereo& out)
{
    const test::RunResult run =
        test::runProgram(WIREVOICE_PROGRAM, {"render", "--quiet", "--float", "--ftz", "--block",
                                             std::to_string(kBlockFrames), "--preroll", std::to_string(silenceFrames),
                                             inPath, outPath});
    EXPECT_EQ(run.status, 0) << run.err;
    out = test::toStereo(test::readAudio(outPath));
    for (std::vector<float>* channel : {&out.left, &out.right})
        for (float& sample : *channel)
            if (sample == 0.0f) sample = 0.0f;  // -0 + +0 = +0
    if (!host) return 0;
    for (std::size_t i = 0; i < out.frames(); ++i)
        if (test::bits(out.left[i]) != test::bits(host->left[i]) ||
            test::bits(out.right[i]) != test::bits(host->right[i]))
            return i;
    return out.frames();
}

// The counts of silent cycles, within kSearchCycles of guess, after which
// our render gives host.
std::vector<long> silentCyclesGiving(const std::string& inPath, const std::string& outPath, const test::Stereo& host,
                                     long guess)
{
    std::vector<long> matching;
    test::Stereo ours;
    for (long cycles = std::max(guess - kSearchCycles, 0L); cycles <= guess + kSearchCycles; ++cycles)
        if (renderLikeArdour(inPath, outPath, std::size_t(cycles) * kBlockFrames, &host, ours) == host.frames())
            matching.push_back(cycles);
    return matching;
}

// The plain render: flush-to-zero off, no silence first.
test::Stereo plainRender(const std::string& inPath, const std::string& outPath)
{
    const test::RunResult run = test::runProgram(
        WIREVOICE_PROGRAM, {"render", "--quiet", "--float", "--block", std::to_string(kBlockFrames), inPath, outPath});
    EXPECT_EQ(run.status, 0) << run.err;
    return test::toStereo(test::readAudio(outPath));
}

std::string closeness(const test::Stereo& a, const test::Stereo& b)
{
    std::size_t same = 0;
    double largest = 0;
    for (const auto [x, y] : {std::pair(&a.left, &b.left), std::pair(&a.right, &b.right)})
        for (std::size_t i = 0; i < x->size(); ++i) {
            same += test::bits((*x)[i]) == test::bits((*y)[i]);
            largest = std::max(largest, std::fabs(double((*x)[i]) - double((*y)[i])));
        }
    char text[128];
    std::snprintf(text, sizeof text, "%.3f %% of the samples identical, the largest difference %.3g",
                  100.0 * double(same) / double(2 * a.frames()), largest);
    return text;
}

class ArdourRender : public testing::TestWithParam<Edition> {};

TEST_P(ArdourRender, RendersAsOurOwnRenderUnderTheHostsSettings)
{
    const Edition& edition = GetParam();
    if (std::string(ARDOUR_LUA).empty() || !fs::exists(ARDOUR_LUA))
        GTEST_SKIP() << "Ardour's ardour7-lua is not installed (Debian: ardour)";
    if (!fs::exists(edition.artefact))
        GTEST_SKIP() << "this build has no " << edition.name << " edition at " << edition.artefact;
    ASSERT_TRUE(test::plugin().loaded()) << test::plugin().error();

    test::ScratchFolder folder;
    const std::vector<std::string> env = hostEnvironment(folder);
    const std::string inPath = folder / "in.wav";
    const test::Stereo in = testSignal();
    test::writeAudio(inPath, test::fromStereo(in, SF_FORMAT_WAV | SF_FORMAT_FLOAT, kRateHz));

    const fs::path installed = fs::path(folder / edition.searchPath) / fs::path(edition.artefact).filename();
    const std::string installing =
        install(edition, installed, fs::path(folder / "XDG_CACHE_HOME") / "ardour7" / "vst", env);
    ASSERT_TRUE(installing.empty()) << installing;

    const std::string outPath = folder / "out.wav";
    const HostRender rendered = renderInArdour(env, edition, inPath, outPath, in.frames(), folder / "sessions");
    const test::RunResult& run = rendered.run;
    ASSERT_TRUE(rendered.rendered) << describe(run);
    const test::Audio exported = test::readAudio(outPath);
    ASSERT_EQ(exported.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    ASSERT_EQ(exported.sampleRateHz, kRateHz);
    ASSERT_EQ(exported.channels, 2);
    ASSERT_EQ(exported.frames(), in.frames());
    const test::Stereo host = test::toStereo(exported);

    // Loaded as that format, with its stereo ports, and it processed.
    EXPECT_EQ(field(run.out, "PLUGIN", "type"), edition.ardourType) << run.out;
    EXPECT_EQ(field(run.out, "PLUGIN", "name"), "Wirevoice") << run.out;
    EXPECT_EQ(field(run.out, "PLUGIN", "inputs"), "2") << run.out;
    EXPECT_EQ(field(run.out, "PLUGIN", "outputs"), "2") << run.out;
    EXPECT_EQ(field(run.out, "PLUGIN", "active"), "true") << run.out;
    EXPECT_EQ(field(run.out, "PLUGIN", "processed"), "true") << run.out;
    // The copy in the scratch folder, not one installed elsewhere (LV2 hosts
    // read only the bundles in LV2_PATH).
    if (!edition.scanner.empty())
        EXPECT_EQ(field(run.out, "PLUGIN", "path").value_or("").rfind(installed.string(), 0), 0u) << run.out;

    // Whole cycles of silence around Ardour's own figure: exactly one count
    // must give its render.
    const auto realtime = field(run.out, "ENGINE", "realtime"), preroll = field(run.out, "ENGINE", "preroll");
    ASSERT_TRUE(realtime && preroll) << run.out;
    const long prerollCycles = (std::stol(*preroll) + long(kBlockFrames) - 1) / long(kBlockFrames);
    const long guess = std::stol(*realtime) / long(kBlockFrames) + prerollCycles;
    const std::string oursPath = folder / "ours.wav";
    const std::vector<long> matching = silentCyclesGiving(inPath, oursPath, host, guess);
    if (matching.size() != 1) {
        test::Stereo ours;
        std::ostringstream found;
        for (long cycles : matching) found << " " << cycles;
        renderLikeArdour(inPath, oursPath, std::size_t(guess) * kBlockFrames, nullptr, ours);
        FAIL() << "not one count of silent cycles within " << kSearchCycles << " of " << guess
               << " gives Ardour's render but " << matching.size() << ":" << found.str() << "; with " << guess
               << ": " << closeness(ours, host);
    }
    std::printf("%s: Ardour ran %ld cycles of silence first (%+ld from its figure); the plain render: %s\n",
                edition.name, matching[0], matching[0] - guess, closeness(plainRender(inPath, oursPath), host).c_str());
}

INSTANTIATE_TEST_SUITE_P(Editions, ArdourRender, testing::ValuesIn(kEditions),
                         [](const testing::TestParamInfo<Edition>& info) {
                             return std::string(info.param.name);
                         });

// The control, run by hand (docs/ardour-host.md): this harness's tries,
// WIREVOICE_ARDOUR_CONTROL_RUNS of them (30 unless set; 4 side by side) with
// Ardour's own stereo compressor, then with our LV2 edition, counting how
// each ended. Ardour crashing as often with its own plug-in, and in the same
// places, shows the crashes to be its own.
TEST(ArdourControl, DISABLED_CrashesAsOftenWithArdoursOwnPlugin)
{
    if (std::string(ARDOUR_LUA).empty() || !fs::exists(ARDOUR_LUA))
        GTEST_SKIP() << "Ardour's ardour7-lua is not installed (Debian: ardour)";
    const Edition ardoursOwn = {"a-comp", "LV2", "/usr/lib/lv2/a-comp.lv2", "urn:ardour:a-comp#stereo", "",
                                "LV2_PATH", ""};
    if (!fs::exists(ardoursOwn.artefact)) GTEST_SKIP() << "no " << ardoursOwn.artefact << " (Debian: ardour)";
    const char* wanted = std::getenv("WIREVOICE_ARDOUR_CONTROL_RUNS");
    const int runs = wanted ? std::max(1, std::atoi(wanted)) : 30;
    constexpr int kSideBySide = 4;

    const test::Stereo in = testSignal();
    for (const Edition& edition : {ardoursOwn, kEditions[2]}) {
        std::map<std::string, int> counts;
        for (int first = 0; first < runs; first += kSideBySide) {
            std::vector<std::future<HostRender>> batch;
            for (int i = first; i < std::min(runs, first + kSideBySide); ++i)
                batch.push_back(std::async(std::launch::async, [&] {
                    test::ScratchFolder folder;
                    const std::vector<std::string> env = hostEnvironment(folder);
                    const std::string inPath = folder / "in.wav";
                    test::writeAudio(inPath, test::fromStereo(in, SF_FORMAT_WAV | SF_FORMAT_FLOAT, kRateHz));
                    install(edition, fs::path(folder / edition.searchPath) / fs::path(edition.artefact).filename(),
                            "", env);
                    return renderOnce(env, edition, inPath, folder / "out.wav", in.frames(), folder / "session");
                }));
            for (auto& result : batch) {
                const HostRender r = result.get();
                if (!r.notes.empty()) std::printf("%s: %s\n", edition.name, r.notes.c_str());
                if (r.rendered) ++counts[r.notes.empty() ? "rendered" : "rendered, Ardour crashing after"];
                else if (r.tryAgain) ++counts["to try again: Ardour crashed after the export"];
                else {
                    ++counts[r.run.signal ? "failed: Ardour crashed before the export was written"
                                          : "failed without a crash"];
                    std::printf("%s: failed: %s\n", edition.name, describe(r.run).c_str());
                }
            }
        }
        std::printf("%s, %d tries:", edition.name, runs);
        for (const auto& [outcome, count] : counts) std::printf(" %s %d;", outcome.c_str(), count);
        std::printf("\n");
        EXPECT_EQ(counts["failed without a crash"], 0) << edition.name;
    }
}

}  // namespace
