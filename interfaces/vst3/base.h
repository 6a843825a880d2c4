// The VST 3 binary interface, base part: the calling convention, the basic
// types, the result codes, identifiers and FUnknown. Written from the
// published numbers and layouts; only what one stereo effect and its host
// need is named.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Every interface method and the factory entry use the callee-pops convention
// on 32-bit Windows; elsewhere the platform's one convention.
#if defined(_WIN32) && !defined(_WIN64)
#define PLUGIN_API __stdcall
#else
#define PLUGIN_API
#endif

// The packing of the component, processor and controller structures: 8 on
// 32-bit Windows, 16 on 64-bit systems. Packing only lowers alignment, so on
// the platforms built here the layout is the natural one; static asserts
// beside each structure hold that.
#if defined(_WIN32) && !defined(_WIN64)
#define VST3_PACK_BEGIN _Pragma("pack(push, 8)")
#else
#define VST3_PACK_BEGIN _Pragma("pack(push, 16)")
#endif
#define VST3_PACK_END _Pragma("pack(pop)")

namespace vst3 {

// Fixed sizes throughout: C long differs between Win64 and Linux x64.
using int8 = std::int8_t;
using int16 = std::int16_t;
using int32 = std::int32_t;
using int64 = std::int64_t;
using uint8 = std::uint8_t;
using uint32 = std::uint32_t;
using uint64 = std::uint64_t;
using char8 = char;
using char16 = char16_t;
using tresult = int32;
using TBool = uint8;
using FIDString = const char8*;
using String128 = char16[128];
using TUID = char8[16];

using TSamples = int64;
using SampleRate = double;
using Sample32 = float;
using Sample64 = double;
using ParamID = uint32;
using ParamValue = double;
using SpeakerArrangement = uint64;
using MediaType = int32;
using BusDirection = int32;
using BusType = int32;
using IoMode = int32;
using UnitID = int32;

// Windows uses the COM numbers, the other systems small ones. Success is 0
// everywhere, and kResultTrue is the same value as kResultOk.
#if defined(_WIN32)
inline constexpr tresult kNoInterface = tresult(0x80004002u);
inline constexpr tresult kResultOk = 0;
inline constexpr tresult kResultFalse = 1;
inline constexpr tresult kInvalidArgument = tresult(0x80070057u);
inline constexpr tresult kNotImplemented = tresult(0x80004001u);
inline constexpr tresult kInternalError = tresult(0x80004005u);
inline constexpr tresult kNotInitialized = tresult(0x8000FFFFu);
inline constexpr tresult kOutOfMemory = tresult(0x8007000Eu);
#else
inline constexpr tresult kNoInterface = -1;
inline constexpr tresult kResultOk = 0;
inline constexpr tresult kResultFalse = 1;
inline constexpr tresult kInvalidArgument = 2;
inline constexpr tresult kNotImplemented = 3;
inline constexpr tresult kInternalError = 4;
inline constexpr tresult kNotInitialized = 5;
inline constexpr tresult kOutOfMemory = 6;
#endif
inline constexpr tresult kResultTrue = kResultOk;

// A 16-byte interface or class identifier. It is written as four 32-bit
// numbers; their bytes lie in COM GUID order on Windows and in plain
// big-endian order elsewhere, so an identifier is always made from the
// numbers on the system that uses it, never stored as bytes.
struct Uid {
    char8 bytes[16];

    const char8* data() const { return bytes; }
    bool operator==(const Uid& other) const { return std::memcmp(bytes, other.bytes, 16) == 0; }
    // Compares with 16 bytes a caller handed over, bytewise.
    bool is(const char8* other) const { return other && std::memcmp(bytes, other, 16) == 0; }
};

constexpr Uid makeUid(uint32 l1, uint32 l2, uint32 l3, uint32 l4)
{
    Uid id{};
    auto put = [&id](int at, uint32 value, bool littleEndian) {
        for (int i = 0; i < 4; ++i) {
            const int shift = littleEndian ? 8 * i : 8 * (3 - i);
            id.bytes[at + i] = char8((value >> shift) & 0xFFu);
        }
    };
#if defined(_WIN32)
    put(0, l1, true);
    // l2 is the GUID's two 16-bit fields, each little-endian.
    id.bytes[4] = char8((l2 >> 16) & 0xFFu);
    id.bytes[5] = char8((l2 >> 24) & 0xFFu);
    id.bytes[6] = char8(l2 & 0xFFu);
    id.bytes[7] = char8((l2 >> 8) & 0xFFu);
#else
    put(0, l1, false);
    put(4, l2, false);
#endif
    put(8, l3, false);
    put(12, l4, false);
    return id;
}

// An interface: pure virtual methods only, no data and no virtual destructor,
// so that every compiler lays out the vtable the same way. Objects are
// destroyed by their own release, never through an interface pointer.
class FUnknown {
public:
    // On success stores the interface pointer, counts a reference and answers
    // kResultOk; otherwise stores null and answers kNoInterface.
    virtual tresult PLUGIN_API queryInterface(const TUID iid, void** obj) = 0;
    virtual uint32 PLUGIN_API addRef() = 0;
    virtual uint32 PLUGIN_API release() = 0;

    static constexpr Uid iid = makeUid(0x00000000, 0x00000000, 0xC0000000, 0x00000046);

protected:
    ~FUnknown() = default;
};

}  // namespace vst3
