#include "noise.h"

#if defined(_WIN32)
// mingw-w64 reads the segment through a pointer to address 0x58 (or 0x2c),
// which GCC takes for an access beyond an array.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#include <intrin.h>
#pragma GCC diagnostic pop
#endif

namespace dsp {

#if defined(_WIN32)
// gcc emulates thread_local on Windows: a thread's first access allocates the
// variable with malloc. Instead the state goes into the module's own TLS
// template, which the system's loader copies for every thread, including the
// threads that were running when the host loaded the library, so a draw only
// reads the thread's TLS array. The C runtime's TLS directory says where the
// template starts and which slot of the array is this module's.
namespace {
struct TlsDirectory {
    std::uintptr_t rawDataStart, rawDataEnd, indexAddress, callbacks;
    std::uint32_t zeroFillBytes, characteristics;
};
// The linker sorts .tls$ sections by name and the template runs from .tls$AAA
// to .tls$ZZZ, so the name must sort between them (upper case).
__attribute__((section(".tls$WIREVOICE"))) std::uint32_t randomStateTemplate = 1;
}  // namespace
extern "C" const TlsDirectory _tls_used;
extern "C" unsigned long _tls_index;

std::uint32_t& threadRandomState()
{
    // The thread's ThreadLocalStoragePointer, in its TEB.
#if defined(_WIN64)
    char** const tlsArray = reinterpret_cast<char**>(__readgsqword(0x58));
#else
    char** const tlsArray = reinterpret_cast<char**>(__readfsdword(0x2c));
#endif
    const std::uintptr_t offset = reinterpret_cast<std::uintptr_t>(&randomStateTemplate) - _tls_used.rawDataStart;
    return *reinterpret_cast<std::uint32_t*>(tlsArray[_tls_index] + offset);
}
#else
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
#endif

}  // namespace dsp
