#include "noise.h"

namespace dsp {

namespace {
// Initial-exec keeps the state in the static TLS block that every thread gets
// when it starts, so the first draw on a host's audio thread allocates
// nothing, even in a library that the host loaded with dlopen.
#if defined(__ELF__)
__attribute__((tls_model("initial-exec")))
#endif
thread_local std::uint32_t randomState = 1;
}  // namespace

std::uint32_t& threadRandomState() { return randomState; }

}  // namespace dsp
