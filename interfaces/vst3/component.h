// The VST 3 binary interface: the component, its buses and their numbers.
#pragma once

#include "factory.h"
#include "stream.h"

namespace vst3 {

// Declares the component, the processing half of a plug-in, with the structures that describe its
// buses. A host initializes it, reads its buses with getBusCount and getBusInfo, activates those
// it wants and then calls setActive. Bus indexes count separately for each pair of media type and
// direction.
enum MediaTypes : MediaType { kAudio = 0, kEvent = 1 };
enum BusDirections : BusDirection { kInput = 0, kOutput = 1 };
enum BusTypes : BusType { kMain = 0, kAux = 1 };
enum IoModes : IoMode { kSimple = 0, kAdvanced = 1, kOfflineProcessing = 2 };

VST3_PACK_BEGIN

struct BusInfo {
    enum BusFlags : uint32 { kDefaultActive = 1, kIsControlVoltage = 2 };
    MediaType mediaType;
    BusDirection direction;
    int32 channelCount;
    String128 name;
    BusType busType;
    uint32 flags;
};

struct RoutingInfo {
    MediaType mediaType;
    int32 busIndex;
    int32 channel;  // -1: all
};

VST3_PACK_END

static_assert(sizeof(BusInfo) == 276 && offsetof(BusInfo, busType) == 268);
static_assert(sizeof(RoutingInfo) == 12);

class IComponent : public IPluginBase {
public:
    // The array parameter is really a char8 pointer: write exactly 16 bytes, and do not use sizeof
    // on it.
    virtual tresult PLUGIN_API getControllerClassId(TUID classId) = 0;
    // Comes before initialize, if the host calls it at all.
    virtual tresult PLUGIN_API setIoMode(IoMode mode) = 0;
    virtual int32 PLUGIN_API getBusCount(MediaType type, BusDirection dir) = 0;
    virtual tresult PLUGIN_API getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) = 0;
    virtual tresult PLUGIN_API getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) = 0;
    virtual tresult PLUGIN_API activateBus(MediaType type, BusDirection dir, int32 index, TBool state) = 0;
    virtual tresult PLUGIN_API setActive(TBool state) = 0;
    virtual tresult PLUGIN_API setState(IBStream* state) = 0;
    // The host can pass what this writes to the controller's setComponentState, so both must agree
    // on the format.
    virtual tresult PLUGIN_API getState(IBStream* state) = 0;

    static constexpr Uid iid = makeUid(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);

protected:
    ~IComponent() = default;
};

}  // namespace vst3
