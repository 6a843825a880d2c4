// wirevoice probe: the plug-in as a host sees it, straight from its record
// and its answers.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "commands.h"
#include "effect_host.h"
#include "failure.h"
#include "options.h"
#include "probe_clap.h"
#include "probe_vst3.h"

namespace cli {

const char* const kProbeUsage =
    "usage: wirevoice probe [--plugin PATH]\n"
    "Loads the plug-in through its entry, as a host does, and prints what a\n"
    "host sees: the record's counts, flags and identifier, the program name\n"
    "and the parameter texts.\n"
    "\n"
    "  --plugin PATH   another VST 2 plug-in library, a VST 3 bundle or module\n"
    "                  (PATH.vst3) or a CLAP module (PATH.clap), whose factory,\n"
    "                  classes or descriptor, buses or ports and answers are\n"
    "                  shown (default: the Wirevoice.so that belongs to this\n"
    "                  program)\n"
    "  --help          this text\n";

// A text as a host would print it: in quotes, with quotes, backslashes and
// bytes outside printable ASCII escaped.
std::string quoted(const std::string& text)
{
    std::string out = "\"";
    // Going through unsigned char matters: where char is signed, bytes from 0x80 up would be
    // negative and print as more than two hex digits. A tab comes out as \x09 and byte 0xE9 as
    // \xE9, four characters that fit the buffer with their terminator.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", c);
            out += escape;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

namespace {

// Limits how many parameters are queried and printed, so a record that claims a huge numParams
// still ends quickly.
constexpr VstInt32 kMaxParametersShown = 1000;

std::string flagNames(VstInt32 flags)
{
    static const struct {
        VstInt32 bit;
        const char* name;
    } kFlags[] = {{effFlagsHasEditor, "effFlagsHasEditor"},         {effFlagsCanMono, "effFlagsCanMono"},
                  {effFlagsCanReplacing, "effFlagsCanReplacing"},   {effFlagsProgramChunks, "effFlagsProgramChunks"},
                  {effFlagsIsSynth, "effFlagsIsSynth"},             {effFlagsNoSoundInStop, "effFlagsNoSoundInStop"}};
    std::string names;
    // Starts with every bit and loses each one that gets a name, so what remains is what the table
    // does not know. It is printed as one hex number: effFlagsCanReplacing together with an
    // unlisted 0x1000 gives "effFlagsCanReplacing | 0x1000".
    VstInt32 rest = flags;
    for (const auto& f : kFlags) {
        if (!(flags & f.bit)) continue;
        names += (names.empty() ? "" : " | ") + std::string(f.name);
        rest &= ~f.bit;
    }
    if (rest) {
        char text[32];
        std::snprintf(text, sizeof text, "0x%X", unsigned(rest));
        names += (names.empty() ? "" : " | ") + std::string(text);
    }
    return names.empty() ? "none" : names;
}

// The identifier's four bytes as text, read from the lowest byte up (how
// Wirevoice packs "Wv07") and from the highest down (the usual packing).
std::string identifierTexts(VstInt32 id)
{
    // Unsigned, so the shifts bring in zeros even when the identifier is negative as a VstInt32.
    const auto u = std::uint32_t(id);
    std::string low, high;
    // For 0x37307657 the lowest byte is 0x57, 'W', followed by 0x76, 0x30 and 0x37, so low becomes
    // "Wv07" and high "70vW".
    for (int i = 0; i < 4; ++i) {
        low += char((u >> (8 * i)) & 0xFF);
        high += char((u >> (8 * (3 - i))) & 0xFF);
    }
    return quoted(low) + " from the lowest byte up, " + quoted(high) + " from the highest down";
}

}  // namespace

// Help is answered before anything is loaded, and command-line mistakes are thrown as usage errors
// before the plug-in is touched. Loading problems surface as a Failure from the EffectHost
// constructor or defaultPluginPath, so a return from here means success.
int probeCommand(const Args& args)
{
    const ParsedOptions options = parseOptions(args, {{"plugin", true}, {"help", false}});
    if (options.has("help")) {
        std::fputs(kProbeUsage, stdout);
        return 0;
    }
    if (!options.operands.empty()) throw usageError("probe takes no operand: " + options.operands[0]);
    // Catches "--plugin=" with nothing after it, which would otherwise reach EffectHost as an
    // empty path.
    if (options.has("plugin") && options.value("plugin").empty()) throw usageError("--plugin needs a path");

    EffectHost host(options.has("plugin") ? options.value("plugin") : defaultPluginPath());
    // Both other interfaces must leave here, because everything below reads the VST 2 record,
    // which does not exist for them.
    if (host.isClap()) {
        probeClap(host);
        host.close();
        return 0;
    }
    if (host.isVst3()) {
        probeVst3(host);
        host.close();
        return 0;
    }
    // Opens the effect without EffectHost::start: the probe asks questions and processes no audio,
    // so no rate or block size is sent and the effect is never switched on. The close at the end
    // sends the matching effClose.
    host.dispatch(effOpen);
    const AEffect& e = host.effect();
    std::printf("plug-in:          %s\n", host.path().c_str());
    std::printf("entry:            %s\n", host.entryName());
    std::printf("uniqueID:         0x%08X (%d), %s\n", unsigned(e.uniqueID), int(e.uniqueID),
                identifierTexts(e.uniqueID).c_str());
    std::printf("version:          %d\n", int(e.version));
    std::printf("VST version:      %ld\n", long(host.dispatch(effGetVstVersion)));
    std::printf("programs:         %d\n", int(e.numPrograms));
    std::printf("parameters:       %d\n", int(e.numParams));
    std::printf("inputs:           %d\n", int(e.numInputs));
    std::printf("outputs:          %d\n", int(e.numOutputs));
    std::printf("flags:            %d (%s)\n", int(e.flags), flagNames(e.flags).c_str());
    std::printf("initial delay:    %d\n", int(e.initialDelay));
    // Reports whether the function pointers are filled in, independently of the
    // effFlagsCanReplacing bit in the flags line above, so a mismatch between the two shows.
    std::printf("process entries:  processReplacing %s, process %s\n", e.processReplacing ? "yes" : "no",
                e.process ? "yes" : "no");
    // The limits passed to text include the terminator, so a name is cut to one character less
    // than its constant.
    std::printf("effect name:      %s\n", quoted(host.text(effGetEffectName, 0, kVstMaxEffectNameLen)).c_str());
    std::printf("vendor:           %s\n", quoted(host.text(effGetVendorString, 0, kVstMaxVendorStrLen)).c_str());
    std::printf("product:          %s\n", quoted(host.text(effGetProductString, 0, kVstMaxProductStrLen)).c_str());
    std::printf("category:         %ld\n", long(host.dispatch(effGetPlugCategory)));
    std::printf("program name:     %s\n", quoted(host.text(effGetProgramName, 0, kVstMaxProgNameLen)).c_str());
    // With 1200 parameters, 1000 are shown and the line after the loop reports 200 more. A
    // negative count makes shown equally negative, so the loop does not run and no remainder is
    // printed.
    const VstInt32 shown = std::min(e.numParams, kMaxParametersShown);
    for (VstInt32 i = 0; i < shown; ++i) {
        const std::string name = host.text(effGetParamName, i, kVstMaxParamStrLen);
        const std::string display = host.text(effGetParamDisplay, i, kVstMaxParamStrLen);
        const std::string label = host.text(effGetParamLabel, i, kVstMaxParamStrLen);
        // The value comes through its own function pointer and not the dispatcher. A record
        // without that pointer prints 0, so a 0 here need not be an answer from the effect. The
        // call goes through host.effect() because e is const and getParameter takes a mutable
        // record.
        const float value = e.getParameter ? e.getParameter(&host.effect(), i) : 0.0f;
        std::printf("parameter %-6d  name %s, display %s, label %s, value %g\n", int(i), quoted(name).c_str(),
                    quoted(display).c_str(), quoted(label).c_str(), double(value));
    }
    if (e.numParams > shown) std::printf("(%d more parameters not shown)\n", int(e.numParams - shown));
    host.close();
    return 0;
}

}  // namespace cli
