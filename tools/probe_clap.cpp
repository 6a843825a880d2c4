/*
 * Prints what a CLAP module says about itself, then what one live instance of it offers. probeClap
 * works from the outside in: the entry and the factory's descriptors first, then the audio ports
 * and extensions of the instance EffectHost already created, and last a short start to read the
 * tail. The helpers turn pointers, lists and flag bits into printable text, with separate words
 * for a null pointer and an empty list. Loops over counts supplied by the plug-in are capped, so a
 * wild count cannot flood the output.
 */
#include "probe_clap.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "probe_vst3.h"  // quoted

namespace cli {

namespace {

// Null prints as a bare word, which keeps it apart from a text that really reads "null", since
// that one appears in quotes.
std::string text(const char* chars) { return chars ? quoted(chars) : "null"; }

void append(std::string& list, const std::string& word, const char* separator = " ")
{
    if (!list.empty()) list += separator;
    list += word;
}

// The list is an array of pointers ended by a null one. At most 64 entries are shown, which bounds
// the output for a list that lacks its end mark. A null list gives "null", an empty one "none".
std::string features(const char* const* list)
{
    if (!list) return "null";
    std::string all;
    for (int i = 0; list[i] && i < 64; ++i) append(all, quoted(list[i]));
    return all.empty() ? "none" : all;
}

std::string portFlags(std::uint32_t flags)
{
    static const struct {
        std::uint32_t bit;
        const char* name;
    } kFlags[] = {{clap_abi::kAudioPortIsMain, "main"},
                  {clap_abi::kAudioPortSupports64Bits, "64-bit"},
                  {clap_abi::kAudioPortPrefers64Bits, "prefers 64-bit"},
                  {clap_abi::kAudioPortRequiresCommonSampleSize, "common sample size"}};
    std::string names;
    // Bits without a name here are skipped, but printPorts also prints the raw number, so they
    // stay visible. The separator is a comma because some names contain spaces.
    for (const auto& f : kFlags)
        if (flags & f.bit) append(names, f.name, ", ");
    return names.empty() ? "none" : names;
}

void printPorts(const clap_plugin* plugin, const clap_plugin_audio_ports& ports, bool isInput)
{
    const std::uint32_t count = ports.count(plugin, isInput);
    // The full count is printed even when it exceeds the 16 ports listed below.
    std::printf("%-18s%u\n", isInput ? "audio inputs:" : "audio outputs:", unsigned(count));
    for (std::uint32_t i = 0; i < count && i < 16; ++i) {
        clap_audio_port_info info;
        // Zeroed first, so a field the plug-in leaves unfilled prints as zero or null and not as
        // stack contents.
        std::memset(&info, 0, sizeof info);
        if (!ports.get(plugin, i, isInput, &info)) {
            std::printf("  port %u: get refused\n", unsigned(i));
            continue;
        }
        // Forces an end onto the name, because quoted takes it as a terminated string and a
        // plug-in may have filled the whole array.
        info.name[sizeof info.name - 1] = '\0';
        const std::string pair =
            info.in_place_pair == clap_abi::kInvalidId ? "none" : std::to_string(info.in_place_pair);
        std::printf("  port %u: id %u, %s, %u channels, type %s, flags %u (%s), in-place pair %s\n", unsigned(i),
                    unsigned(info.id), quoted(info.name).c_str(), unsigned(info.channel_count),
                    text(info.port_type).c_str(), unsigned(info.flags), portFlags(info.flags).c_str(), pair.c_str());
    }
}

}  // namespace

// The host must hold a CLAP effect (isClap), as the module and effect are dereferenced without a
// check.
void probeClap(EffectHost& host)
{
    host::ClapModule& module = host.clapModule();
    const clap_plugin_factory* factory = module.factory();
    std::printf("plug-in:          %s\n", host.path().c_str());
    std::printf("entry:            clap_entry, CLAP %s\n", host::versionText(module.entry()->clap_version).c_str());
    const std::uint32_t count = factory->get_plugin_count(factory);
    std::printf("plug-ins:         %u\n", unsigned(count));
    // Covers the descriptors the factory lists, up to 64, while everything after this loop
    // concerns the single instance that EffectHost made.
    for (std::uint32_t i = 0; i < count && i < 64; ++i) {
        const clap_plugin_descriptor* d = factory->get_plugin_descriptor(factory, i);
        std::printf("plug-in %u:\n", unsigned(i));
        if (!d) {
            std::printf("  no descriptor\n");
            continue;
        }
        std::printf("  CLAP version:   %s\n", host::versionText(d->clap_version).c_str());
        std::printf("  id:             %s\n", text(d->id).c_str());
        std::printf("  name:           %s\n", text(d->name).c_str());
        std::printf("  vendor:         %s\n", text(d->vendor).c_str());
        std::printf("  url:            %s\n", text(d->url).c_str());
        std::printf("  manual url:     %s\n", text(d->manual_url).c_str());
        std::printf("  support url:    %s\n", text(d->support_url).c_str());
        std::printf("  version:        %s\n", text(d->version).c_str());
        std::printf("  description:    %s\n", text(d->description).c_str());
        std::printf("  features:       %s\n", features(d->features).c_str());
    }

    host::ClapEffect& effect = host.clapEffect();
    const clap_plugin* plugin = effect.plugin();
    std::printf("instance of:      %s\n", text(effect.descriptor()->id).c_str());
    if (const clap_plugin_audio_ports* ports = effect.audioPorts()) {
        printPorts(plugin, *ports, true);
        printPorts(plugin, *ports, false);
    } else {
        std::printf("audio ports:      none (no %s extension)\n", clap_abi::kAudioPortsId);
    }
    // What hosts ask for, in the order they commonly do.
    const char* const kAsked[] = {clap_abi::kAudioPortsId,   clap_abi::kNotePortsId,       clap_abi::kParamsId,
                                  clap_abi::kGuiId,          clap_abi::kStateId,           clap_abi::kLatencyId,
                                  clap_abi::kTailId,         clap_abi::kRenderId,          clap_abi::kTimerSupportId,
                                  clap_abi::kPosixFdSupportId, clap_abi::kNoteNameId};
    std::string found, missing;
    for (const char* id : kAsked) {
        // A non-null answer means the extension is offered. The pointer is just tested, and both
        // lists keep the order of kAsked.
        append(plugin->get_extension(plugin, id) ? found : missing, id);
    }
    std::printf("extensions:       %s\n", found.empty() ? "none" : found.c_str());
    std::printf("not offered:      %s\n", missing.empty() ? "none" : missing.c_str());
    if (const auto* tail = static_cast<const clap_plugin_tail*>(plugin->get_extension(plugin, clap_abi::kTailId))) {
        // The tail is read while the effect is started, and the stop pairs with a start that
        // succeeded. If the start is refused, the line is left out and the probe goes on.
        if (effect.start(44100.0, 512)) {
            std::printf("tail at 44100 Hz: %u frames\n", unsigned(tail->get(plugin)));
            effect.stop();
        }
    }
    std::string asked;
    // Read last, so that requests recorded during creation, the queries above and the start are
    // all included.
    for (const std::string& id : effect.host.extensionsAsked) append(asked, id);
    std::printf("host extensions asked for: %s\n", asked.empty() ? "none" : asked.c_str());
}

}  // namespace cli
