// The CLAP binary interface, part 1: the conventions every other part uses.
// Written from the interface's published layout; plain C structs and function
// pointers, so a module built with any compiler of the platform can be loaded.
#pragma once

#include <cstddef>
#include <cstdint>

// 32-bit Windows hosts call with cdecl whatever a module's default is (/Gz
// or /Gr would change it), so every function pointer says so there.
#if defined(_WIN32) && !defined(_WIN64)
#define WV_CLAP_CALL __cdecl
#else
#define WV_CLAP_CALL
#endif

extern "C" {

typedef std::uint32_t clap_id;
typedef std::int32_t clap_process_status;

struct clap_version {
    std::uint32_t major;
    std::uint32_t minor;
    std::uint32_t revision;
};

}  // extern "C"

namespace clap_abi {

// The release this layer follows; reported by the entry and the descriptor.
inline constexpr clap_version kVersion = {1, 2, 10};

// Capacities of the host's character arrays, the terminating zero included.
inline constexpr std::size_t kNameSize = 256;
inline constexpr std::size_t kPathSize = 1024;
inline constexpr clap_id kInvalidId = 0xFFFFFFFFu;

// Hosts refuse the 0.x development releases.
constexpr bool isCompatible(const clap_version& v) { return v.major >= 1; }

}  // namespace clap_abi

// The layouts, checked where they were measured: 64-bit (x86-64 and aarch64
// Linux, Win64) and 32-bit Windows.
#if UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
#define WV_CLAP_LAYOUT_64 1
#elif defined(_WIN32) && UINTPTR_MAX == 0xFFFFFFFFu
#define WV_CLAP_LAYOUT_WIN32 1
#endif

static_assert(sizeof(bool) == 1, "the interface passes bool as one byte");
static_assert(sizeof(clap_version) == 12 && alignof(clap_version) == 4);
static_assert(offsetof(clap_version, minor) == 4 && offsetof(clap_version, revision) == 8);
