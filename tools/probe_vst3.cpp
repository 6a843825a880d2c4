/*
 * Prints a VST 3 plug-in's answers in two passes. The first asks the factory about itself and its
 * classes, which needs no instance. The second asks the host's one instance, through its
 * component, processor and controller, about buses, speaker arrangements, sample sizes, latency,
 * tail and parameters. The order of the second pass matters, because some questions are requests
 * that change the processor's state. Texts from the plug-in go through the text() helpers, which
 * bound their length and leave the escaping to quoted().
 */
#include "probe_vst3.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "vst3_foreign_ids.h"

namespace cli {

namespace {

using namespace vst3;

// strnlen stops at the first zero or at size, so a fixed field filled to its last byte without a
// closing zero is not read beyond its end.
std::string text(const char* chars, std::size_t size) { return quoted(std::string(chars, strnlen(chars, size))); }

// Each UTF-16 unit outside ASCII becomes one '?', so a character stored as a surrogate pair shows
// as two. Control characters are kept here and escaped later by quoted().
std::string text(const char16* chars, std::size_t size)
{
    std::string narrow;
    for (std::size_t i = 0; i < size && chars[i]; ++i) narrow += chars[i] < 0x80 ? char(chars[i]) : '?';
    return text(narrow.c_str(), narrow.size());
}

// A successful queryInterface adds a reference for the caller. Only the yes or no is wanted, so
// that reference is given back at once; keeping it would hold the object alive.
bool has(FUnknown* object, const Uid& iid)
{
    void* face = nullptr;
    if (object->queryInterface(iid.data(), &face) != kResultOk || !face) return false;
    static_cast<FUnknown*>(face)->release();
    return true;
}

const char* yesNo(bool yes) { return yes ? "yes" : "no"; }

// The count is printed as the component gives it, but at most 16 buses are described. A bus that
// cannot be described is listed with its result code, and the loop goes on to the next.
void printBuses(IComponent& component, MediaType type, BusDirection dir, const char* what)
{
    const int32 count = component.getBusCount(type, dir);
    // The label and its colon are padded to 18 columns, so the number lines up with the values of
    // the other report lines.
    std::printf("%-18s%d\n", (std::string(what) + ":").c_str(), int(count));
    for (int32 i = 0; i < count && i < 16; ++i) {
        // Cleared for each bus, so a field the component leaves alone reads as zero rather than as
        // the previous bus's value.
        BusInfo bus{};
        const tresult result = component.getBusInfo(type, dir, i, bus);
        if (result != kResultOk) {
            std::printf("  bus %d: getBusInfo answered %s\n", int(i), host::resultName(result).c_str());
            continue;
        }
        std::printf("  bus %d: %s, %d channels, %s, flags %u%s\n", int(i), text(bus.name, 128).c_str(),
                    int(bus.channelCount), bus.busType == kMain ? "main" : "aux", unsigned(bus.flags),
                    bus.flags & BusInfo::kDefaultActive ? " (default active)" : "");
    }
}

}  // namespace

void probeVst3(EffectHost& host)
{
    // The factory is borrowed from the module and is not released here, unlike the factory2 face,
    // which this function asks for itself.
    IPluginFactory* factory = host.vst3Module().factory();
    std::printf("plug-in:          %s\n", host.path().c_str());
    std::printf("module:           %s\n", host.vst3Module().modulePath().c_str());
    std::printf("entry:            GetPluginFactory\n");

    PFactoryInfo info{};
    if (factory->getFactoryInfo(&info) == kResultOk) {
        std::printf("factory vendor:   %s\n", text(info.vendor, sizeof info.vendor).c_str());
        std::printf("factory url:      %s\n", text(info.url, sizeof info.url).c_str());
        std::printf("factory e-mail:   %s\n", text(info.email, sizeof info.email).c_str());
        std::printf("factory flags:    %d\n", int(info.flags));
    }
    std::printf("factory 2, 3:     %s, %s\n", yesNo(has(factory, IPluginFactory2::iid)),
                yesNo(has(factory, host::kPluginFactory3Iid)));
    // IPluginFactory2 is optional. Where it is absent factory2 stays null, and the lines on
    // sub-categories, vendor and versions are left out of each class.
    void* face = nullptr;
    auto* factory2 = factory->queryInterface(IPluginFactory2::iid.data(), &face) == kResultOk
                         ? static_cast<IPluginFactory2*>(face)
                         : nullptr;
    const int32 classes = factory->countClasses();
    std::printf("classes:          %d\n", int(classes));
    // At most 64 classes are listed, though the line above shows the full count. A class whose
    // information is refused is passed over, which leaves a gap in the printed numbers.
    for (int32 i = 0; i < classes && i < 64; ++i) {
        PClassInfo one{};
        if (factory->getClassInfo(i, &one) != kResultOk) continue;
        std::printf("class %d:\n", int(i));
        std::printf("  cid:            %s\n", host::idText(one.cid).c_str());
        std::printf("  category:       %s\n", text(one.category, sizeof one.category).c_str());
        std::printf("  name:           %s\n", text(one.name, sizeof one.name).c_str());
        std::printf("  cardinality:    %d\n", int(one.cardinality));
        PClassInfo2 two{};
        if (factory2 && factory2->getClassInfo2(i, &two) == kResultOk) {
            std::printf("  sub-categories: %s\n", text(two.subCategories, sizeof two.subCategories).c_str());
            std::printf("  vendor:         %s\n", text(two.vendor, sizeof two.vendor).c_str());
            std::printf("  version:        %s\n", text(two.version, sizeof two.version).c_str());
            std::printf("  SDK version:    %s\n", text(two.sdkVersion, sizeof two.sdkVersion).c_str());
            std::printf("  class flags:    %u\n", unsigned(two.classFlags));
        }
    }
    // Gives back the reference from queryInterface, after the loop's last use of it.
    if (factory2) factory2->release();

    host::Vst3Effect& effect = host.vst3Effect();
    IComponent& component = *effect.component();
    IAudioProcessor& processor = *effect.processor();
    IEditController& controller = *effect.controller();
    std::printf("instance of:      %s\n", text(effect.classInfo().name, sizeof effect.classInfo().name).c_str());
    // A component that answers for IEditController as well is processor and controller in one
    // object; otherwise the controller comes from a separate class.
    std::printf("controller:       %s\n", has(&component, IEditController::iid)
                                              ? "the component itself (single component)"
                                              : "a class of its own");
    std::printf("connection point: %s\n", yesNo(has(&component, host::kConnectionPointIid)));
    printBuses(component, kAudio, kInput, "audio inputs");
    printBuses(component, kAudio, kOutput, "audio outputs");
    printBuses(component, kEvent, kInput, "event inputs");
    printBuses(component, kEvent, kOutput, "event outputs");
    // Only the first bus in each direction is asked. A plug-in without such a bus shows its result
    // code instead of an arrangement.
    for (BusDirection dir : {kInput, kOutput}) {
        SpeakerArrangement arrangement = 0;
        const tresult result = processor.getBusArrangement(dir, 0, arrangement);
        std::printf("%-18s", dir == kInput ? "input speakers:" : "output speakers:");
        if (result == kResultOk)
            std::printf("0x%llX%s\n", static_cast<unsigned long long>(arrangement),
                        arrangement == kArrangementStereo ? " (stereo)" : "");
        else
            std::printf("getBusArrangement answered %s\n", host::resultName(result).c_str());
    }
    // This is a request, not a plain question: a processor that accepts it takes on the mono
    // arrangement. It therefore comes after the speaker lines, which show the arrangement found
    // before it.
    SpeakerArrangement mono = kArrangementMono;
    std::printf("mono accepted:    %s\n", processor.setBusArrangements(&mono, 1, &mono, 1) == kResultTrue ? "yes" : "no");
    std::printf("32-bit samples:   %s\n", processor.canProcessSampleSize(kSample32) == kResultTrue ? "yes" : "no");
    std::printf("64-bit samples:   %s\n", processor.canProcessSampleSize(kSample64) == kResultTrue ? "yes" : "no");
    // Latency and tail can depend on the sample rate and block size, so the processor is set up
    // before they are asked for. The tail is counted in frames at this rate: 22050 would be half a
    // second.
    ProcessSetup setup{kRealtime, kSample32, 512, 44100.0};
    processor.setupProcessing(setup);
    std::printf("latency:          %u\n", unsigned(processor.getLatencySamples()));
    std::printf("tail at 44100 Hz: %u frames\n", unsigned(processor.getTailSamples()));
    std::printf("parameters:       %d\n", int(controller.getParameterCount()));
    std::printf("editor:           %s\n", controller.createView("editor") ? "yes" : "none");
}

}  // namespace cli
