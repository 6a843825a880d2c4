#include "factory.h"

#include <atomic>
#include <cstring>
#include <new>

#include "class_info.h"
#include "effect.h"

namespace wirevoice_vst3 {

namespace {

using namespace vst3;

// Copies at most size - 1 characters and ends them with a zero.
template <std::size_t size>
void copyText(char8 (&to)[size], const char* from)
{
    const std::size_t length = strnlen(from, size - 1);
    std::memcpy(to, from, length);
    to[length] = '\0';
}

// Any thread, any time, also while instances run: every answer is made from
// constants. The object lives as long as the module; its count is kept only
// so that what it answers adds up.
class Factory final : public IPluginFactory2 {
public:
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        if (!obj) return kInvalidArgument;
        if (FUnknown::iid.is(iid) || IPluginFactory::iid.is(iid) || IPluginFactory2::iid.is(iid)) {
            *obj = static_cast<IPluginFactory2*>(this);
            addRef();
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return references_.fetch_add(1, std::memory_order_relaxed) + 1; }
    uint32 PLUGIN_API release() override
    {
        uint32 count = references_.load(std::memory_order_relaxed);
        while (count > 0 && !references_.compare_exchange_weak(count, count - 1, std::memory_order_relaxed)) {
        }
        return count > 0 ? count - 1 : 0;
    }

    tresult PLUGIN_API getFactoryInfo(PFactoryInfo* info) override
    {
        if (!info) return kInvalidArgument;
        *info = PFactoryInfo{};
        copyText(info->vendor, class_info::kVendor);
        copyText(info->url, class_info::kUrl);
        copyText(info->email, class_info::kEmail);
        info->flags = PFactoryInfo::kNoFlags;
        return kResultOk;
    }
    int32 PLUGIN_API countClasses() override { return 1; }
    tresult PLUGIN_API getClassInfo(int32 index, PClassInfo* info) override
    {
        if (index != 0 || !info) return kInvalidArgument;
        describe(*info);
        return kResultOk;
    }
    tresult PLUGIN_API getClassInfo2(int32 index, PClassInfo2* info) override
    {
        if (index != 0 || !info) return kInvalidArgument;
        describe(*info);
        info->classFlags = 0;
        copyText(info->subCategories, class_info::kSubCategories);
        copyText(info->vendor, class_info::kVendor);
        copyText(info->version, class_info::kVersion);
        copyText(info->sdkVersion, class_info::kSdkVersion);
        return kResultOk;
    }
    tresult PLUGIN_API createInstance(FIDString cid, FIDString iid, void** obj) override
    {
        if (!obj) return kInvalidArgument;
        *obj = nullptr;
        if (!class_info::kClassId.is(cid) || !iid) return kNoInterface;
        Effect* effect = new (std::nothrow) Effect;
        if (!effect) return kOutOfMemory;
        // The caller's reference comes from queryInterface; the one the object
        // was made with goes, which destroys it again if the IID is unknown.
        const tresult result = effect->queryInterface(iid, obj);
        effect->release();
        return result;
    }

private:
    // The fields both class structures begin with, the rest zeroed.
    template <class Info>
    static void describe(Info& info)
    {
        info = Info{};
        std::memcpy(info.cid, class_info::kClassId.data(), sizeof info.cid);
        info.cardinality = kManyInstances;
        copyText(info.category, class_info::kCategory);
        copyText(info.name, class_info::kName);
    }

    std::atomic<uint32> references_{0};
};

Factory theFactory;

}  // namespace

IPluginFactory* factory()
{
    theFactory.addRef();
    return &theFactory;
}

}  // namespace wirevoice_vst3
