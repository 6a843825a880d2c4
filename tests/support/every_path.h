// Every way through the voice chain under every floating-point setting: the
// table that the differential tests run over, and the fixture that skips,
// with the reason, what a processor cannot run.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "dsp_support.h"
#include "floating_point_settings.h"
#include "voice_chain_paths.h"

namespace test {

using Process = void (*)(dsp::VoiceChain&, const float* const*, float* const*, std::int32_t);

// Each path on its own, as processVoiceChain runs it.
template <dsp::FramesPath path>
void withRecovery(dsp::VoiceChain& chain, const float* const* in, float* const* out, std::int32_t n)
{
    if (n > 0) path(chain, in, out, n);
    dsp::recoverNonFiniteChannels(chain);
}

struct Path {
    const char* name;
    Process process;
    bool (*available)();
};

inline bool always() { return true; }

// Every way through the chain that a build has, and processVoiceChain, which
// chooses among them and also takes outputs that overlap inputs otherwise.
inline const Path kPaths[] = {
    {"processVoiceChain", dsp::processVoiceChain, always},
    {"portable", withRecovery<dsp::processFramesPortable>, always},
#if defined(__SSE2__)
    {"sse2", withRecovery<dsp::processFramesSse2>, always},
    {"avx2", withRecovery<dsp::processFramesAvx2>, dsp::hasAvx2},
#endif
};

// What the test listings show of a parameter: its name, not its bytes.
inline void PrintTo(const Path& p, std::ostream* os) { *os << p.name; }
inline void PrintTo(const FloatingPointSetting& s, std::ostream* os) { *os << s.name; }

// One path under one floating-point setting, which the fixture sets for the
// test's time and checks was left as it was.
class PathAndSetting : public ::testing::TestWithParam<std::tuple<Path, FloatingPointSetting>> {
protected:
    void SetUp() override
    {
        if (!path().available()) GTEST_SKIP() << "this processor does not run the " << path().name << " path";
        set_ = std::make_unique<ScopedFloatingPointSetting>(setting());
        if (!set_->unavailable().empty()) GTEST_SKIP() << set_->unavailable();
    }
    void TearDown() override
    {
        if (set_ && set_->unavailable().empty())
            EXPECT_TRUE(set_->unchanged()) << "the floating-point settings changed";
        set_.reset();
    }
    const Path& path() const { return std::get<0>(GetParam()); }
    const FloatingPointSetting& setting() const { return std::get<1>(GetParam()); }

private:
    std::unique_ptr<ScopedFloatingPointSetting> set_;
};

// Every path under every setting, but one kind of pair: under
// denormals-are-zero alone the pipelines would store a subnormal output as
// zero, so processVoiceChain never runs them there (it runs the definition,
// which its own row under that setting checks).
inline bool isRun(const Path& path, const FloatingPointSetting& setting)
{
    return path.process == dsp::processVoiceChain || !setting.denormalsAreZero || setting.flushToZero;
}

inline auto everyPathAndSetting()
{
    std::vector<std::tuple<Path, FloatingPointSetting>> pairs;
    for (const Path& path : kPaths)
        for (const FloatingPointSetting& setting : kFloatingPointSettings)
            if (isRun(path, setting)) pairs.emplace_back(path, setting);
    return ::testing::ValuesIn(pairs);
}

inline std::string pathAndSettingName(const ::testing::TestParamInfo<PathAndSetting::ParamType>& info)
{
    return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
}

}  // namespace test
