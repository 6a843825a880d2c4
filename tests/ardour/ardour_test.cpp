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

// Ardour 7.3 aborts now and then (heap corruption) while it closes a session
// or shuts down, with its own plug-ins as often as with ours
// (docs/ardour-host.md). render.lua prints where it is, line by line, so the
// place of a crash tells whose it can be.
enum class Crash {
    None,
    InFirstClose,  // after "CLOSING", before "LOADED": nothing exported yet
    AfterExport,   // after "RENDERED": the export is complete and checked
    Elsewhere,     // while our plug-in loads or runs, or the export is made
};

// Whether a line of text starts with tag and a space.
bool printed(const std::string& text, const std::string& tag)
{
    return text.rfind(tag + " ", 0) == 0 || text.find("\n" + tag + " ") != std::string::npos;
}

Crash whereArdourCrashed(const test::RunResult& run)
{
    if (run.signal == 0) return Crash::None;
    if (printed(run.out, "RENDERED")) return Crash::AfterExport;
    if (printed(run.out, "CLOSING") && !printed(run.out, "LOADED"))
        return Crash::InFirstClose;
    return Crash::Elsewhere;
}

// Whether the run did all render.lua asks of Ardour: a crash on its way out
// after that cannot show a fault of ours.
bool ranThrough(const test::RunResult& run)
{
    return printed(run.out, "RENDERED") &&
           (run.status == 0 || whereArdourCrashed(run) == Crash::AfterExport);
}

// render.lua for the edition, in a new session folder under sessions. A run
// that died in the first close is not used and Ardour runs again, at most
// kHostTries times in all; each such try, and a crash after the export, is
// printed with its reason. Anything else is the caller's to judge.
constexpr int kHostTries = 3;

test::RunResult renderInArdour(const std::vector<std::string>& env, const Edition& edition,
                               const std::string& inPath, const std::string& outPath, const fs::path& sessions)
{
    test::RunResult run;
    for (int attempt = 1; attempt <= kHostTries; ++attempt) {
        fs::remove(outPath);
        const std::string session = sessions / ("session-" + std::to_string(attempt));
        run = runHost(env, ARDOUR_LUA,
                      {ARDOUR_RENDER_SCRIPT, edition.ardourType, edition.ardourName, std::to_string(kBlockFrames),
                       inPath, outPath, session});
        const Crash crash = whereArdourCrashed(run);
        if (crash == Crash::AfterExport)
            std::printf("%s, try %d: Ardour died by signal %d (%s) on its way out, after the export was complete"
                        " and checked: its own crash; the run counts\n",
                        edition.name, attempt, run.signal, strsignal(run.signal));
        if (crash != Crash::InFirstClose) return run;
        std::printf("%s, try %d: Ardour died by signal %d (%s) closing the new session, before the export: its own"
                    " crash; %s\n",
                    edition.name, attempt, run.signal, strsignal(run.signal),
                    attempt < kHostTries ? "running it again" : "no tries left");
    }
    return run;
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
    const test::RunResult run = renderInArdour(env, edition, inPath, outPath, folder / "sessions");
    ASSERT_TRUE(ranThrough(run)) << describe(run);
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

// The control, run by hand (docs/ardour-host.md): this harness's run of
// Ardour, WIREVOICE_ARDOUR_CONTROL_RUNS times (30 unless set; 4 side by side)
// with Ardour's own stereo compressor, then with our LV2 edition, counting
// where Ardour crashed. Crashing as often with its own plug-in, and in the
// same places, shows the crashes to be Ardour's.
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
        std::map<Crash, int> counts;
        int failed = 0;
        for (int first = 0; first < runs; first += kSideBySide) {
            std::vector<std::future<test::RunResult>> batch;
            for (int i = first; i < std::min(runs, first + kSideBySide); ++i)
                batch.push_back(std::async(std::launch::async, [&] {
                    test::ScratchFolder folder;
                    const std::vector<std::string> env = hostEnvironment(folder);
                    const std::string inPath = folder / "in.wav";
                    test::writeAudio(inPath, test::fromStereo(in, SF_FORMAT_WAV | SF_FORMAT_FLOAT, kRateHz));
                    const fs::path installed =
                        fs::path(folder / edition.searchPath) / fs::path(edition.artefact).filename();
                    install(edition, installed, "", env);
                    return runHost(env, ARDOUR_LUA,
                                   {ARDOUR_RENDER_SCRIPT, edition.ardourType, edition.ardourName,
                                    std::to_string(kBlockFrames), inPath, folder / "out.wav", folder / "session"});
                }));
            for (auto& result : batch) {
                const test::RunResult run = result.get();
                const Crash crash = whereArdourCrashed(run);
                ++counts[crash];
                if (crash == Crash::None && !ranThrough(run)) {
                    ++failed;
                    std::printf("%s: a run failed without a crash: %s\n", edition.name, describe(run).c_str());
                }
                if (crash == Crash::Elsewhere)
                    std::printf("%s: a crash before the export was complete: %s\n", edition.name, describe(run).c_str());
            }
        }
        std::printf("%s, %d runs: %d ran through without a crash, %d failed without one; Ardour crashed %d times"
                    " in the first close, %d after the export, %d elsewhere\n",
                    edition.name, runs, counts[Crash::None] - failed, failed, counts[Crash::InFirstClose],
                    counts[Crash::AfterExport], counts[Crash::Elsewhere]);
        EXPECT_EQ(failed, 0) << edition.name;
    }
}

}  // namespace
