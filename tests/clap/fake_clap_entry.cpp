// A stand-in CLAP module for the host side's tests: its entry tells, through
// init's answer, whether a host kept the interface's rule that init and
// deinit never run at the same time as another call into the module. Its
// factory holds no plug-in, so a host that got that far says so.
#include <atomic>
#include <chrono>
#include <thread>

#include "clap/clap.h"

namespace {

std::atomic<int> inside{0};

// Long enough that hosts calling it from several threads at once overlap.
void dwell() { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }

bool WV_CLAP_CALL init(const char*)
{
    const bool alone = inside.fetch_add(1) == 0;
    dwell();
    inside.fetch_sub(1);
    return alone;
}

void WV_CLAP_CALL deinit()
{
    inside.fetch_add(1);
    dwell();
    inside.fetch_sub(1);
}

std::uint32_t WV_CLAP_CALL count(const clap_plugin_factory*) { return 0; }
const clap_plugin_descriptor* WV_CLAP_CALL descriptor(const clap_plugin_factory*, std::uint32_t) { return nullptr; }
const clap_plugin* WV_CLAP_CALL create(const clap_plugin_factory*, const clap_host*, const char*) { return nullptr; }
const clap_plugin_factory kFactory = {count, descriptor, create};

const void* WV_CLAP_CALL factory(const char*) { return &kFactory; }

}  // namespace

extern "C" {
__attribute__((visibility("default"))) extern const clap_plugin_entry clap_entry;
const clap_plugin_entry clap_entry = {clap_abi::kVersion, init, deinit, factory};
}
