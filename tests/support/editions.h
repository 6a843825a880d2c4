// The editions as the suites that hold them to one another see them: one row
// per edition, each driving its instances as that edition's hosts do. A new
// edition is one more class here and one more entry in editions().
//
// The VST 2, VST 3 and CLAP rows are in every build; the LV2 row where the
// build makes the LV2 edition (WIREVOICE_TEST_LV2).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "clap_support.h"
#include "plugin_host.h"
#include "support.h"
#include "vst3_support.h"
#ifdef WIREVOICE_TEST_LV2
#include "lv2_host.h"
#endif

namespace test {

// One instance, made for a host's rate and switched on.
class Running {
public:
    virtual ~Running() = default;
    // One block; an output may be on an input's buffer.
    virtual void process(float* const* inputs, float* const* outputs, std::int32_t frames) = 0;
    // Switched off and on again, as a host does to start over.
    virtual void restart() = 0;
    // Every shape of call that the edition's hosts make on their audio thread,
    // over these buffers: ordinary blocks, in place, calls without frames, and
    // what else the edition's hosts may send there.
    virtual void audioThreadCalls(Stereo& in, Stereo& out) = 0;
    // What a host may call from its own thread between audio blocks while the
    // effect runs, round by round: VST 2 hosts set a new rate.
    virtual void hostThreadCalls(int /*round*/) {}
};

// An instance's whole life in three steps, for the check that only the first
// allocates and only the last frees.
class Lifecycle {
public:
    virtual ~Lifecycle() = default;
    // Makes the instance (the one allocation).
    virtual void make() = 0;
    virtual bool made() const = 0;
    // Everything a host may ask between making and ending, with these blocks.
    virtual void live(std::vector<Stereo>& blocks, Stereo& out) = 0;
    // Ends it (the one free).
    virtual void end() = 0;
};

class Edition {
public:
    virtual ~Edition() = default;
    virtual const char* name() const = 0;
    // Why the edition cannot be driven here, or empty.
    virtual std::string missing() const = 0;
    // A new instance for the host's rate, switched on; null if it failed.
    virtual std::unique_ptr<Running> start(double rateHz) const = 0;
    virtual std::unique_ptr<Lifecycle> lifecycle() const = 0;
    // Whether a restart clears the filters' histories (VST 3 and LV2 ask for
    // it; a VST 2 effect keeps them across a switch-off).
    virtual bool restartForgetsThePast() const = 0;
    // Whether a rate that no design can be made for is refused (a CLAP
    // activation may fail), where the others keep the default design.
    virtual bool refusesRatesWithoutADesign() const { return false; }
};

// Block sizes that change with every call, cycled, as the renders below use.
inline const std::vector<std::int32_t>& changingBlocks() { return kChangingBlocks; }

// A fresh instance's render on the calling thread; empty if it failed.
inline Stereo renderThrough(const Edition& edition, const Stereo& in, double rateHz,
                            const std::vector<std::int32_t>& blocks, bool inPlace = false)
{
    const std::unique_ptr<Running> running = edition.start(rateHz);
    if (!running) return Stereo();
    return processThrough(*running, in, blocks, inPlace);
}

// A new R for the rate, or null if it could not be made and switched on.
template <class R>
std::unique_ptr<Running> startedOrNull(double rateHz)
{
    auto running = std::make_unique<R>(rateHz);
    if (!running->made()) return nullptr;
    return running;
}

// ---------------------------------------------------------------------------
// VST 2: the record from main, driven through its dispatcher
// ---------------------------------------------------------------------------

class Vst2Running final : public Running {
public:
    // A VST 2 host gives the rate as a float.
    explicit Vst2Running(double rateHz) : effect_(plugin().entry(), quietHost)
    {
        if (!effect_.effect) return;
        effect_.setSampleRate(float(rateHz));
        effect_.dispatch(effSetBlockSize, 0, 4096);
        effect_.switchOn();
    }
    bool made() const { return effect_.effect != nullptr; }
    void process(float* const* inputs, float* const* outputs, std::int32_t frames) override
    {
        AEffect* e = effect_.effect;
        e->processReplacing(e, const_cast<float**>(inputs), const_cast<float**>(outputs), frames);
    }
    void restart() override
    {
        effect_.switchOff();
        effect_.switchOn();
    }
    void audioThreadCalls(Stereo& in, Stereo& out) override
    {
        AEffect* e = effect_.effect;
        float* inputs[2] = {in.left.data(), in.right.data()};
        float* outputs[2] = {out.left.data(), out.right.data()};
        const auto frames = VstInt32(in.frames());
        e->processReplacing(e, inputs, outputs, frames);
        e->processReplacing(e, inputs, inputs, frames);
        for (VstInt32 none : {0, -1, std::numeric_limits<VstInt32>::min()}) e->processReplacing(e, inputs, outputs, none);
    }
    // A rate set while on: the next block designs for it, under the watch.
    void hostThreadCalls(int round) override { effect_.setSampleRate(round % 2 ? 44100.0f : 96000.0f); }

private:
    Instance effect_;
};

class Vst2Lifecycle final : public Lifecycle {
public:
    void make() override { effect_ = plugin().entry()(quietHost); }
    bool made() const override { return effect_ != nullptr; }
    void live(std::vector<Stereo>& blocks, Stereo& out) override
    {
        AEffect* e = effect_;
        alignas(16) char buffer[256];
        alignas(16) char second[256];
        auto dispatch = [&](VstInt32 op, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
            return e->dispatcher(e, op, index, value, ptr, opt);
        };
        dispatch(effOpen, 0, 0, nullptr, 0.0f);
        dispatch(effSetSampleRate, 0, 0, nullptr, 96000.0f);
        dispatch(effSetBlockSize, 0, 512, nullptr, 0.0f);
        dispatch(effMainsChanged, 0, 1, nullptr, 0.0f);
        // Every code a host may send, with a text of its own, and again with
        // no buffer; effClose is the end step's.
        for (VstInt32 op = -5; op <= 90; ++op) {
            if (op == effClose) continue;
            std::memset(buffer, 0, sizeof buffer);
            std::strcpy(buffer, "a text of the host's");
            const VstIntPtr value = op == effSetSpeakerArrangement || op == effGetSpeakerArrangement
                                        ? reinterpret_cast<VstIntPtr>(second)
                                        : (op == effMainsChanged ? 1 : 0);
            dispatch(op, 0, value, buffer, op == effSetSampleRate ? 44100.0f : 0.0f);
            dispatch(op, -1, value, nullptr, 0.0f);
        }
        for (float rate : {8000.0f, 0.0f, std::numeric_limits<float>::quiet_NaN(), 192000.0f}) {
            dispatch(effSetSampleRate, 0, 0, nullptr, rate);
            dispatch(effMainsChanged, 0, 1, nullptr, 0.0f);
            for (Stereo& block : blocks) {
                float* inputs[2] = {block.left.data(), block.right.data()};
                float* outputs[2] = {out.left.data(), out.right.data()};
                e->processReplacing(e, inputs, outputs, VstInt32(block.frames()));
                e->processReplacing(e, inputs, inputs, VstInt32(block.frames()));
                for (VstInt32 none : {0, -1, std::numeric_limits<VstInt32>::min()})
                    e->processReplacing(e, inputs, outputs, none);
            }
        }
        e->setParameter(e, 0, 0.5f);
        e->setParameter(e, 7, std::numeric_limits<float>::quiet_NaN());
        e->getParameter(e, -1);
        float* inputs[2] = {blocks[0].left.data(), blocks[0].right.data()};
        float* outputs[2] = {out.left.data(), out.right.data()};
        e->process(e, inputs, outputs, VstInt32(blocks[0].frames()));
        dispatch(effMainsChanged, 0, 0, nullptr, 0.0f);
    }
    void end() override { effect_->dispatcher(effect_, effClose, 0, 0, nullptr, 0.0f); }

private:
    AEffect* effect_ = nullptr;
};

class Vst2Edition final : public Edition {
public:
    const char* name() const override { return "Vst2"; }
    std::string missing() const override
    {
        if (!plugin().loaded()) return plugin().error();
        return plugin().entry() ? "" : "the library has no entry";
    }
    std::unique_ptr<Running> start(double rateHz) const override { return startedOrNull<Vst2Running>(rateHz); }
    std::unique_ptr<Lifecycle> lifecycle() const override { return std::make_unique<Vst2Lifecycle>(); }
    bool restartForgetsThePast() const override { return false; }
};

// ---------------------------------------------------------------------------
// VST 3: the factory's class, driven through its interfaces
// ---------------------------------------------------------------------------

// Every shape of process call over one stereo bus each way: frames and none,
// separate buffers and in place, a bus without a stereo pair, no buses.
inline void vst3ProcessCalls(vst3::IAudioProcessor& processor, Stereo& in, Stereo& out)
{
    using namespace vst3;
    float* ins[2] = {in.left.data(), in.right.data()};
    float* outs[2] = {out.left.data(), out.right.data()};
    AudioBusBuffers inBus{}, outBus{}, placeBus{};
    inBus.numChannels = outBus.numChannels = placeBus.numChannels = 2;
    inBus.channelBuffers32 = placeBus.channelBuffers32 = ins;
    outBus.channelBuffers32 = outs;
    ProcessData data{};
    data.symbolicSampleSize = kSample32;
    data.numInputs = data.numOutputs = 1;
    data.inputs = &inBus;
    const auto frames = int32(in.frames());
    for (int32 n : {frames, 0, -1, std::numeric_limits<int32>::min(), 1}) {
        data.numSamples = n;
        data.outputs = &outBus;
        processor.process(data);
        data.outputs = &placeBus;
        processor.process(data);
    }
    data.numSamples = frames;
    data.outputs = &outBus;
    inBus.numChannels = 1;
    processor.process(data);
    inBus.numChannels = 2;
    data.numInputs = data.numOutputs = 0;
    processor.process(data);
}

class Vst3Running final : public Running {
public:
    explicit Vst3Running(double rateHz) : effect_(factory()), rateHz_(rateHz)
    {
        made_ = effect_.configure(rateHz, 4096) && effect_.start();
    }
    bool made() const { return made_; }
    void process(float* const* inputs, float* const* outputs, std::int32_t frames) override
    {
        effect_.process(inputs, outputs, frames);
    }
    // Set up again while off, as hosts do before they switch on again.
    void restart() override
    {
        effect_.stop();
        effect_.configure(rateHz_, 512);
        effect_.start();
    }
    // setProcessing and setActive too, which some hosts send on the audio thread.
    void audioThreadCalls(Stereo& in, Stereo& out) override
    {
        vst3ProcessCalls(*effect_.processor(), in, out);
        effect_.processor()->setProcessing(0);
        effect_.component()->setActive(0);
        effect_.component()->setActive(1);
        effect_.processor()->setProcessing(1);
        vst3ProcessCalls(*effect_.processor(), in, out);
    }

private:
    host::Vst3Effect effect_;
    double rateHz_;
    bool made_ = false;
};

class Vst3Lifecycle final : public Lifecycle {
public:
    void make() override
    {
        using namespace vst3;
        PClassInfo info{};
        if (factory()->getClassInfo(0, &info) != kResultOk) return;
        void* object = nullptr;
        factory()->createInstance(info.cid, IComponent::iid.data(), &object);
        component_ = static_cast<IComponent*>(object);
    }
    bool made() const override { return component_ != nullptr; }
    void live(std::vector<Stereo>& blocks, Stereo& out) override
    {
        using namespace vst3;
        void* face = nullptr;
        component_->queryInterface(IAudioProcessor::iid.data(), &face);
        auto* processor = static_cast<IAudioProcessor*>(face);
        component_->queryInterface(IEditController::iid.data(), &face);
        auto* controller = static_cast<IEditController*>(face);
        component_->initialize(&application_);
        controller->initialize(&application_);
        controller->setComponentHandler(&handler_);
        component_->setState(&stream_);
        controller->setComponentState(&stream_);
        component_->getState(&stream_);
        SpeakerArrangement stereo = kArrangementStereo;
        processor->setBusArrangements(&stereo, 1, &stereo, 1);
        for (double rate : {96000.0, 8000.0, 0.0, std::numeric_limits<double>::quiet_NaN(), 1e300}) {
            ProcessSetup setup{kRealtime, kSample32, 4096, rate};
            processor->setupProcessing(setup);
            component_->setActive(1);
            for (Stereo& block : blocks) vst3ProcessCalls(*processor, block, out);
            component_->setActive(0);
        }
        controller->setComponentHandler(nullptr);
        controller->terminate();
        component_->terminate();
        processor->release();
        controller->release();
    }
    void end() override { component_->release(); }

private:
    vst3::IComponent* component_ = nullptr;
    host::HostApplication application_;
    host::ComponentHandler handler_;
    host::MemoryStream stream_{std::vector<char>(16, 'x')};
};

class Vst3Edition final : public Edition {
public:
    const char* name() const override { return "Vst3"; }
    std::string missing() const override { return factory() ? "" : vst3Module().error(); }
    std::unique_ptr<Running> start(double rateHz) const override { return startedOrNull<Vst3Running>(rateHz); }
    std::unique_ptr<Lifecycle> lifecycle() const override { return std::make_unique<Vst3Lifecycle>(); }
    bool restartForgetsThePast() const override { return true; }
};

// ---------------------------------------------------------------------------
// CLAP: the factory's plug-in, driven through its table
// ---------------------------------------------------------------------------

// Every shape of call a CLAP host makes on its audio thread: frames and none,
// separate buffers and in place, a mono input, no buffers, and stopping,
// starting and resetting in between.
inline void clapAudioThreadCalls(const clap_plugin* p, Stereo& in, Stereo& out)
{
    const auto frames = std::uint32_t(in.frames());
    for (std::uint32_t n : {frames, 0u, 1u}) {
        host::ClapStereoCall separate(in.left.data(), in.right.data(), out.left.data(), out.right.data(), n);
        p->process(p, &separate.process);
        host::ClapStereoCall inPlace(in.left.data(), in.right.data(), in.left.data(), in.right.data(), n);
        p->process(p, &inPlace.process);
    }
    host::ClapStereoCall odd(in.left.data(), in.right.data(), out.left.data(), out.right.data(), frames);
    odd.inBuffer.channel_count = 1;
    p->process(p, &odd.process);
    odd.process.audio_inputs_count = odd.process.audio_outputs_count = 0;
    p->process(p, &odd.process);
    p->stop_processing(p);
    p->start_processing(p);
    p->reset(p);
    host::ClapStereoCall again(in.left.data(), in.right.data(), out.left.data(), out.right.data(), frames);
    p->process(p, &again.process);
}

class ClapRunning final : public Running {
public:
    explicit ClapRunning(double rateHz) : effect_(clapFactory()), rateHz_(rateHz)
    {
        made_ = effect_.ready() && effect_.start(rateHz, 4096);
    }
    bool made() const { return made_; }
    void process(float* const* inputs, float* const* outputs, std::int32_t frames) override
    {
        effect_.process(inputs, outputs, std::uint32_t(frames));
    }
    // Deactivated and activated again, as hosts start over.
    void restart() override
    {
        effect_.stop();
        effect_.start(rateHz_, 512);
    }
    void audioThreadCalls(Stereo& in, Stereo& out) override { clapAudioThreadCalls(effect_.plugin(), in, out); }

private:
    host::ClapEffect effect_;
    double rateHz_;
    bool made_ = false;
};

class ClapLifecycle final : public Lifecycle {
public:
    void make() override
    {
        const clap_plugin_factory& f = *clapFactory();
        const clap_plugin_descriptor* d = f.get_plugin_descriptor(&f, 0);
        plugin_ = d ? f.create_plugin(&f, &host_.table, d->id) : nullptr;
    }
    bool made() const override { return plugin_ != nullptr; }
    void live(std::vector<Stereo>& blocks, Stereo& out) override
    {
        const clap_plugin* p = plugin_;
        p->init(p);
        const auto* ports = static_cast<const clap_plugin_audio_ports*>(p->get_extension(p, "clap.audio-ports"));
        clap_audio_port_info info;
        ports->get(p, 0, true, &info);
        ports->get(p, 0, false, &info);
        for (double rate : {96000.0, 8000.0, 0.0, std::numeric_limits<double>::quiet_NaN(), 1e300}) {
            p->activate(p, rate, 1, 4096);
            p->start_processing(p);
            for (Stereo& block : blocks) clapAudioThreadCalls(p, block, out);
            p->deactivate(p);  // without stopping first, as Qtractor does
        }
    }
    void end() override { plugin_->destroy(plugin_); }

private:
    host::ClapHost host_;
    const clap_plugin* plugin_ = nullptr;
};

class ClapEdition final : public Edition {
public:
    const char* name() const override { return "Clap"; }
    std::string missing() const override { return clapFactory() ? "" : clapModule().error(); }
    std::unique_ptr<Running> start(double rateHz) const override { return startedOrNull<ClapRunning>(rateHz); }
    std::unique_ptr<Lifecycle> lifecycle() const override { return std::make_unique<ClapLifecycle>(); }
    bool restartForgetsThePast() const override { return true; }
    bool refusesRatesWithoutADesign() const override { return true; }
};

// ---------------------------------------------------------------------------
// LV2: the descriptor's callbacks
// ---------------------------------------------------------------------------

#ifdef WIREVOICE_TEST_LV2
class Lv2Running final : public Running {
public:
    explicit Lv2Running(double rateHz) : plugin_(rateHz)
    {
        if (plugin_.handle) plugin_.activate();
    }
    bool made() const { return plugin_.handle != nullptr; }
    // Connected anew for every block, as hosts do when their buffers move.
    void process(float* const* inputs, float* const* outputs, std::int32_t frames) override
    {
        plugin_.runOver(inputs[0], inputs[1], outputs[0], outputs[1], 0, std::size_t(frames));
    }
    void restart() override
    {
        plugin_.deactivate();
        plugin_.activate();
    }
    void audioThreadCalls(Stereo& in, Stereo& out) override
    {
        const std::size_t frames = in.frames();
        plugin_.runOver(in.left.data(), in.right.data(), out.left.data(), out.right.data(), 0, frames);
        plugin_.runOver(in.left.data(), in.right.data(), in.left.data(), in.right.data(), 0, frames);
        plugin_.runOver(in.left.data(), in.right.data(), in.right.data(), in.left.data(), 0, frames);
        plugin_.run(0);
    }

private:
    Lv2Instance plugin_;
};

class Lv2Lifecycle final : public Lifecycle {
public:
    void make() override
    {
        const LV2_Descriptor* d = lv2Descriptor();
        handle_ = d ? d->instantiate(d, 44100.0, kLv2BundlePath, noFeatures) : nullptr;
    }
    bool made() const override { return handle_ != nullptr; }
    void live(std::vector<Stereo>& blocks, Stereo& out) override
    {
        const LV2_Descriptor* d = lv2Descriptor();
        d->extension_data("http://lv2plug.in/ns/ext/state#interface");
        for (int round = 0; round < 2; ++round) {
            d->activate(handle_);
            for (Stereo& block : blocks) {
                d->connect_port(handle_, 0, block.left.data());
                d->connect_port(handle_, 1, block.right.data());
                d->connect_port(handle_, 2, out.left.data());
                d->connect_port(handle_, 3, out.right.data());
                d->connect_port(handle_, 4, out.right.data());  // no such port: ignored
                d->run(handle_, std::uint32_t(block.frames()));
                d->run(handle_, 0);
            }
            d->deactivate(handle_);
        }
    }
    void end() override { lv2Descriptor()->cleanup(handle_); }

private:
    static constexpr const LV2_Feature* noFeatures[] = {nullptr};
    LV2_Handle handle_ = nullptr;
};

class Lv2Edition final : public Edition {
public:
    const char* name() const override { return "Lv2"; }
    std::string missing() const override
    {
        if (!lv2Library().loaded()) return lv2Library().error();
        return lv2Descriptor() ? "" : "the library has no lv2_descriptor";
    }
    std::unique_ptr<Running> start(double rateHz) const override { return startedOrNull<Lv2Running>(rateHz); }
    std::unique_ptr<Lifecycle> lifecycle() const override { return std::make_unique<Lv2Lifecycle>(); }
    bool restartForgetsThePast() const override { return true; }
};
#endif

// ---------------------------------------------------------------------------
// The table
// ---------------------------------------------------------------------------

inline const std::vector<const Edition*>& editions()
{
    static const Vst2Edition vst2;
    static const Vst3Edition vst3;
    static const ClapEdition clap;
#ifdef WIREVOICE_TEST_LV2
    static const Lv2Edition lv2;
    static const std::vector<const Edition*> all = {&vst2, &vst3, &clap, &lv2};
#else
    static const std::vector<const Edition*> all = {&vst2, &vst3, &clap};
#endif
    return all;
}

// The editions but the VST 2 one, which the others are held to.
inline std::vector<const Edition*> editionsBesideVst2()
{
    return {editions().begin() + 1, editions().end()};
}

inline const Edition& vst2Edition() { return *editions().front(); }

// For GoogleTest's messages: the edition's name, not its address.
inline void PrintTo(const Edition* edition, std::ostream* out) { *out << edition->name(); }

// For INSTANTIATE_TEST_SUITE_P's names.
struct EditionName {
    std::string operator()(const ::testing::TestParamInfo<const Edition*>& info) const
    {
        return info.param->name();
    }
};

}  // namespace test
