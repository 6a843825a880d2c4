/*
 * Opens one plug-in and drives it through one set of calls, whichever of three interfaces it
 * speaks. The constructor picks the interface from the path, or from the exported symbols when the
 * path does not tell, and leaves one of effect_, vst3Effect_ or clapEffect_ set; the later methods
 * branch on that choice. A render calls start, then process for its blocks, then stop, and close
 * ends the effect. VST 2 effects can also call back into hostCallback, which answers from
 * thread-local values that announce sets.
 */
#include "effect_host.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "failure.h"

namespace cli {

namespace {

// The host's answers. Each thread drives one effect at a time and the effect
// calls back on the thread that called it, so values of the thread serve;
// the callback may be called before main returns a record.
thread_local float hostSampleRateHz = 44100.0f;
thread_local VstInt32 hostBlockFrames = 512;

// The result is an integer, so a fractional rate loses its fraction here: 44100.5 is answered as
// 44100. The exact float reaches the effect through effSetSampleRate in start. Opcodes not listed
// get 0, the usual answer for a request the host does not support.
VstIntPtr VSTCALLBACK hostCallback(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
{
    switch (opcode) {
    case audioMasterVersion: return kHostVstVersion;
    case audioMasterGetSampleRate: return VstIntPtr(hostSampleRateHz);
    case audioMasterGetBlockSize: return hostBlockFrames;
    default: return 0;
    }
}

std::string programFolder()
{
    // readlink does not terminate what it writes, so the string below is built from the returned
    // length.
    std::vector<char> buffer(PATH_MAX + 1);
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n <= 0) return "";
    std::string self(buffer.data(), std::size_t(n));
    const auto slash = self.rfind('/');
    // Cuts at the last slash: "/opt/bin/wirevoice" gives "/opt/bin".
    return slash == std::string::npos ? "." : self.substr(0, slash);
}

bool isFile(const std::string& path)
{
    struct stat st;
    // stat follows symbolic links, so a link to a regular file counts as a file, while a folder of
    // that name does not.
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::string defaultPluginPath()
{
    const std::string folder = programFolder();
    // The order is the preference, as the first existing file wins. An absolute
    // WIREVOICE_INSTALLED_PLUGIN is used as it stands; a relative one is resolved from the
    // program's folder, not from the current directory.
    const std::string candidates[] = {
        folder + "/Wirevoice.so",
        folder + "/../vst2/Wirevoice.so",  // the build tree: build/tools, build/vst2
        std::string(WIREVOICE_INSTALLED_PLUGIN).front() == '/'
            ? std::string(WIREVOICE_INSTALLED_PLUGIN)
            : folder + "/" + WIREVOICE_INSTALLED_PLUGIN,
    };
    std::string looked;
    for (const std::string& candidate : candidates) {
        if (isFile(candidate)) return candidate;
        looked += (looked.empty() ? "" : ", ") + candidate;
    }
    throw Failure("found no Wirevoice.so beside this program (looked at " + looked +
                  "); name one with --plugin PATH");
}

// A throw from a constructor skips ~EffectHost and destroys just the members, and destroying
// effect_ as a plain pointer sends no effClose. Any check added after effect_ is accepted must
// therefore close the effect itself before throwing.
EffectHost::EffectHost(const std::string& libraryPath) : path_(libraryPath)
{
    struct stat st;
    // Checked before loading so that a missing file is reported with the system's own reason; st
    // also serves the folder checks below.
    if (stat(libraryPath.c_str(), &st) != 0)
        throw Failure("plug-in " + libraryPath + ": " + std::strerror(errno));
    // A name without a slash would send dlopen searching the system's
    // library folders instead of opening this file.
    const std::string openPath = libraryPath.find('/') == std::string::npos ? "./" + libraryPath : libraryPath;
    // This comes before the folder checks because a VST 3 bundle is itself a folder.
    if (host::isVst3Path(libraryPath)) {
        openVst3(openPath);
        return;
    }
    if (host::isClapPath(libraryPath)) {
        if (S_ISDIR(st.st_mode)) throw Failure("plug-in " + libraryPath + " is a folder, not a CLAP module");
        openClap(openPath);
        return;
    }
    if (S_ISDIR(st.st_mode)) throw Failure("plug-in " + libraryPath + " is a folder, not a library");

    library_ = host::PluginLibrary(openPath);
    if (!library_.loaded())
        throw Failure("plug-in " + libraryPath + " is not a loadable library: " + library_.error());

    host::PluginEntry entry = library_.entry();
    // A VST 3 module by another name (the one inside a bundle, Name.so).
    if (!entry && library_.symbol("GetPluginFactory")) {
        // Lets go of the library opened as VST 2 before openVst3 opens the same file through
        // Vst3Module.
        library_ = host::PluginLibrary();
        openVst3(openPath);
        return;
    }
    if (!entry) throw Failure("plug-in " + libraryPath + " exports no VST 2 entry (VSTPluginMain or main)");
    entryName_ = library_.symbol("VSTPluginMain") ? "VSTPluginMain" : "main";

    // The entry may call hostCallback before it returns, while effect_ is still null. That is why
    // the callback takes its answers from thread values and not from this object.
    effect_ = entry(hostCallback);
    if (!effect_) throw Failure("plug-in " + libraryPath + ": its entry gave no effect record");
    if (effect_->magic != kEffectMagic) {
        // Not a record this host can trust with a close call: leave it alone.
        effect_ = nullptr;
        throw Failure("plug-in " + libraryPath + " is not a VST 2 plug-in: its record lacks the VST magic");
    }
    if (!effect_->dispatcher) {
        effect_ = nullptr;
        throw Failure("plug-in " + libraryPath + " is not a VST 2 plug-in: its record has no dispatcher");
    }
}

// The module comes first because the effect is created from its factory, and it has to outlive the
// effect.
void EffectHost::openVst3(const std::string& openPath)
{
    vst3Module_ = std::make_unique<host::Vst3Module>(openPath);
    if (!vst3Module_->factory())
        throw Failure("plug-in " + path_ + " is not a loadable VST 3 module: " + vst3Module_->error());
    entryName_ = "GetPluginFactory";
    vst3Effect_ = std::make_unique<host::Vst3Effect>(vst3Module_->factory());
    if (!vst3Effect_->ready()) {
        // Copies the reason before the reset destroys the object that gave it. With vst3Effect_
        // empty again, isVst3 does not report an effect that failed.
        const std::string why = vst3Effect_->error();
        vst3Effect_.reset();
        throw Failure("plug-in " + path_ + ": " + why);
    }
}

void EffectHost::openClap(const std::string& openPath)
{
    clapModule_ = std::make_unique<host::ClapModule>(openPath);
    if (!clapModule_->factory())
        throw Failure("plug-in " + path_ + " is not a usable CLAP module: " + clapModule_->error());
    entryName_ = clap_abi::kEntrySymbol;
    clapEffect_ = std::make_unique<host::ClapEffect>(clapModule_->factory());
    if (!clapEffect_->ready()) {
        const std::string why = clapEffect_->error();
        clapEffect_.reset();
        throw Failure("plug-in " + path_ + ": " + why);
    }
}

EffectHost::~EffectHost() { close(); }

// Effects go before the modules whose factories made them, and effClose runs while library_ still
// holds the dispatcher's code. Clearing effect_ makes a second call harmless, which matters
// because the destructor calls this again after an explicit close.
void EffectHost::close()
{
    if (effect_) dispatch(effClose);
    effect_ = nullptr;
    vst3Effect_.reset();
    vst3Module_.reset();
    clapEffect_.reset();
    clapModule_.reset();
}

// VST 3 and CLAP effects are driven as stereo; just the VST 2 record supplies its own count, so
// effect_ must still be open in that case.
int EffectHost::inputCount() const { return isVst3() || isClap() ? 2 : effect_->numInputs; }

int EffectHost::outputCount() const { return isVst3() || isClap() ? 2 : effect_->numOutputs; }

bool EffectHost::canProcessReplacing() const
{
    // Both the flag and the pointer are required, because process calls processReplacing without
    // testing it.
    return isVst3() || isClap() || ((effect_->flags & effFlagsCanReplacing) && effect_->processReplacing);
}

void EffectHost::start(float sampleRateHz, VstInt32 blockFrames)
{
    if (isVst3()) {
        // An offline render, as a host's export is.
        if (!vst3Effect_->configure(double(sampleRateHz), blockFrames, vst3::kOffline) || !vst3Effect_->start())
            throw Failure("plug-in " + path_ + ": " + vst3Effect_->error());
        return;
    }
    if (isClap()) {
        if (!clapEffect_->start(double(sampleRateHz), std::uint32_t(blockFrames)))
            throw Failure("plug-in " + path_ + ": " + clapEffect_->error());
        return;
    }
    // The answers are set before effOpen, since an effect may ask for rate and block size while
    // opening. Both are then sent while the effect is switched off, ahead of effMainsChanged with
    // 1. The rate travels in the float argument and the block size in the integer value.
    announce(sampleRateHz, blockFrames);
    dispatch(effOpen);
    dispatch(effSetSampleRate, 0, 0, nullptr, sampleRateHz);
    dispatch(effSetBlockSize, 0, blockFrames);
    dispatch(effMainsChanged, 0, 1);
    dispatch(effStartProcess);
}

void EffectHost::process(float** inputs, float** outputs, VstInt32 frames)
{
    if (isVst3()) {
        if (vst3Effect_->process(inputs, outputs, frames) != vst3::kResultOk)
            throw Failure("plug-in " + path_ + ": a process call failed");
        return;
    }
    if (isClap()) {
        const clap_process_status status = clapEffect_->process(inputs, outputs, std::uint32_t(frames));
        if (!host::processSucceeded(status))
            throw Failure("plug-in " + path_ + ": a process call failed (" + host::statusName(status) + ")");
        return;
    }
    // VST 2 processing returns no status, so unlike the two branches above a failed block cannot
    // be noticed here. frames must stay within the block size given to start.
    effect_->processReplacing(effect_, inputs, outputs, frames);
}

void EffectHost::stop()
{
    if (isVst3()) {
        vst3Effect_->stop();
        return;
    }
    if (isClap()) {
        clapEffect_->stop();
        return;
    }
    // Undoes the last two steps of start in reverse. The VST 2 effect stays open until close.
    dispatch(effStopProcess);
    dispatch(effMainsChanged, 0, 0);
}

VstIntPtr EffectHost::dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    // Needs an open VST 2 effect: effect_ is null for the other two interfaces and after close.
    return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
}

std::string EffectHost::text(VstInt32 opcode, VstInt32 index, int limit)
{
    // Effects are known to write past the interface's limits; a roomy buffer
    // keeps that from harming the host, and only the allowed part is shown.
    char buffer[1024] = {};
    // An effect that ignores the opcode leaves the zeroed buffer as it was, which reads as an
    // empty text. The terminator set afterwards bounds the read even if the effect filled the
    // whole buffer.
    dispatch(opcode, index, 0, buffer);
    buffer[sizeof buffer - 1] = '\0';
    return std::string(buffer, strnlen(buffer, std::size_t(limit - 1)));
}

void EffectHost::announce(float sampleRateHz, VstInt32 blockFrames)
{
    // Changes the answers for the calling thread alone. An effect driven from another thread would
    // still be told 44100 Hz and 512 frames, and two hosts on one thread share the latest values.
    hostSampleRateHz = sampleRateHz;
    hostBlockFrames = blockFrames;
}

}  // namespace cli
