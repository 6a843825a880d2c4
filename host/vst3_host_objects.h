// What a VST 3 host hands to a plug-in: its application object (the context
// of initialize), a component handler and byte streams for state. Each counts
// its references so that a caller can see that the plug-in gave back every
// one it took; each starts with the one reference of its owner, and none
// deletes itself.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "vst3/edit_controller.h"
#include "vst3/host_application.h"
#include "vst3/stream.h"

namespace host {

template <class Interface>
class HostObject : public Interface {
public:
    vst3::tresult PLUGIN_API queryInterface(const vst3::TUID iid, void** obj) override
    {
        if (!obj) return vst3::kInvalidArgument;
        if (vst3::FUnknown::iid.is(iid) || Interface::iid.is(iid)) {
            *obj = static_cast<Interface*>(this);
            addRef();
            return vst3::kResultOk;
        }
        *obj = nullptr;
        return vst3::kNoInterface;
    }
    vst3::uint32 PLUGIN_API addRef() override { return ++references_; }
    vst3::uint32 PLUGIN_API release() override { return --references_; }

    // 1 when nobody but the owner holds the object.
    vst3::uint32 references() const { return references_; }

private:
    std::atomic<vst3::uint32> references_{1};
};

class HostApplication final : public HostObject<vst3::IHostApplication> {
public:
    vst3::tresult PLUGIN_API getName(vst3::String128 name) override
    {
        static const char kName[] = "wirevoice";
        for (std::size_t i = 0; i < sizeof kName; ++i) name[i] = vst3::char16(kName[i]);
        return vst3::kResultOk;
    }
    vst3::tresult PLUGIN_API createInstance(vst3::TUID, vst3::TUID, void** obj) override
    {
        if (obj) *obj = nullptr;
        return vst3::kNoInterface;
    }
};

class ComponentHandler final : public HostObject<vst3::IComponentHandler> {
public:
    vst3::tresult PLUGIN_API beginEdit(vst3::ParamID) override { return vst3::kResultOk; }
    vst3::tresult PLUGIN_API performEdit(vst3::ParamID, vst3::ParamValue) override { return vst3::kResultOk; }
    vst3::tresult PLUGIN_API endEdit(vst3::ParamID) override { return vst3::kResultOk; }
    vst3::tresult PLUGIN_API restartComponent(vst3::int32) override { return vst3::kResultOk; }
};

// A stream over bytes in memory. readLimit caps what one read gives, as a
// host's stream may give fewer bytes than asked.
class MemoryStream final : public HostObject<vst3::IBStream> {
public:
    MemoryStream() = default;
    explicit MemoryStream(std::vector<char> bytes) : bytes_(std::move(bytes)) {}

    vst3::tresult PLUGIN_API read(void* buffer, vst3::int32 numBytes, vst3::int32* numBytesRead) override
    {
        vst3::int64 n = numBytes < 0 ? 0 : numBytes;
        n = std::min<vst3::int64>({n, vst3::int64(bytes_.size()) - position_, readLimit});
        if (n < 0) n = 0;
        if (n > 0) std::memcpy(buffer, bytes_.data() + position_, std::size_t(n));
        position_ += n;
        if (numBytesRead) *numBytesRead = vst3::int32(n);
        return vst3::kResultOk;
    }
    vst3::tresult PLUGIN_API write(void* buffer, vst3::int32 numBytes, vst3::int32* numBytesWritten) override
    {
        const vst3::int64 n = numBytes < 0 ? 0 : numBytes;
        if (vst3::int64(bytes_.size()) < position_ + n) bytes_.resize(std::size_t(position_ + n));
        if (n > 0) std::memcpy(bytes_.data() + position_, buffer, std::size_t(n));
        position_ += n;
        if (numBytesWritten) *numBytesWritten = vst3::int32(n);
        return vst3::kResultOk;
    }
    vst3::tresult PLUGIN_API seek(vst3::int64 pos, vst3::int32 mode, vst3::int64* result) override
    {
        const vst3::int64 base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? position_ : vst3::int64(bytes_.size());
        if (mode < kIBSeekSet || mode > kIBSeekEnd || base + pos < 0) return vst3::kInvalidArgument;
        position_ = base + pos;
        if (result) *result = position_;
        return vst3::kResultOk;
    }
    vst3::tresult PLUGIN_API tell(vst3::int64* pos) override
    {
        if (!pos) return vst3::kInvalidArgument;
        *pos = position_;
        return vst3::kResultOk;
    }

    const std::vector<char>& bytes() const { return bytes_; }
    vst3::int64 readLimit = vst3::int64(1) << 40;

private:
    std::vector<char> bytes_;
    vst3::int64 position_ = 0;
};

}  // namespace host
