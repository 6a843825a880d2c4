// The VST 3 module, loaded through its exports and driven only through the
// factory and the interfaces, as a host does. Audio is compared bit for bit
// with the VST 2 edition of the same build.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>

#include "design.h"
#include "dsp_support.h"
#include "vst3_foreign_ids.h"
#include "vst3_support.h"

using namespace vst3;
using test::Stereo;

namespace {

// A fatal failure in SetUp keeps the test body from running, so the tests built on this fixture
// use the factory without checking it again. The identifier test does without the fixture, as it
// needs no loaded module.
class Vst3Test : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(test::factory(), nullptr) << test::vst3Module().error(); }
};

// The length is bounded by the field's size, so a field without a terminator is not read past its
// end. With the 0x55 fill used below, such a field shows up as text with trailing U characters.
std::string text(const char* chars, std::size_t size) { return std::string(chars, strnlen(chars, size)); }

// A pointer that is returned carries its own reference, which the caller has to release; null
// means the interface was refused. The cast goes straight from void to the interface asked for,
// since the faces of one object can have different addresses.
template <class Interface>
Interface* query(FUnknown* object)
{
    void* face = nullptr;
    if (object->queryInterface(Interface::iid.data(), &face) != kResultOk) return nullptr;
    return static_cast<Interface*>(face);
}

// A bare instance straight from the factory: no host sequence at all.
struct Bare {
    // Holds the reference that createInstance handed out. The two pointers below hold one more
    // each, so a complete Bare accounts for three references to one object.
    IComponent* component = nullptr;
    IAudioProcessor* processor = nullptr;
    IEditController* controller = nullptr;

    Bare()
    {
        PClassInfo info{};
        test::factory()->getClassInfo(0, &info);
        void* object = nullptr;
        // After a failure all three pointers stay null. The destructor then releases nothing, and
        // the tests notice through their null checks.
        if (test::factory()->createInstance(info.cid, IComponent::iid.data(), &object) != kResultOk) return;
        component = static_cast<IComponent*>(object);
        processor = query<IAudioProcessor>(component);
        controller = query<IEditController>(component);
    }
    // Gives back each reference without calling terminate, so this also stands for a host that
    // just lets go. A test that releases the pointers itself must set them to null first, or they
    // would be released twice.
    ~Bare()
    {
        if (controller) controller->release();
        if (processor) processor->release();
        if (component) component->release();
    }
};

// One process call's data for a stereo pair each way, from frame at on.
struct Call : host::StereoProcessCall {
    // Moves each channel pointer on by the start frame, so a call for 333 frames at frame 513
    // covers frames 513 to 845. The pointers lead into the two signals, which must outlive the
    // call and keep their size.
    Call(Stereo& from, Stereo& to, std::size_t at, int32 frames)
        : StereoProcessCall(from.left.data() + at, from.right.data() + at, to.left.data() + at,
                            to.right.data() + at, frames)
    {
    }
};

}  // namespace

// ---- identifiers ------------------------------------------------------------

// IDs are made from their four numbers: COM GUID order on Windows, plain
// big-endian elsewhere; FUnknown is the same on both.
TEST(Vst3Ids, TheBytesOfAnIdOnThisSystem)
{
#if defined(_WIN32)
    // The text form begins E831FF31 F2D54301. Here the first group is stored backwards as 31 FF 31
    // E8, the next two pairs are swapped to D5 F2 and 01 43, and the last eight bytes keep the
    // order of the text.
    const unsigned char component[16] = {0x31, 0xFF, 0x31, 0xE8, 0xD5, 0xF2, 0x01, 0x43,
                                         0x92, 0x8E, 0xBB, 0xEE, 0x25, 0x69, 0x78, 0x02};
#else
    const unsigned char component[16] = {0xE8, 0x31, 0xFF, 0x31, 0xF2, 0xD5, 0x43, 0x01,
                                         0x92, 0x8E, 0xBB, 0xEE, 0x25, 0x69, 0x78, 0x02};
#endif
    // The part that Windows reorders is all zeros in this ID, so one table serves both systems.
    const unsigned char unknown[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
    EXPECT_EQ(std::memcmp(IComponent::iid.data(), component, 16), 0);
    EXPECT_EQ(std::memcmp(FUnknown::iid.data(), unknown, 16), 0);
    // The text is the same on each system although the bytes differ, so idText has to undo the
    // system's byte order.
    EXPECT_EQ(host::idText(IComponent::iid.data()), "E831FF31F2D54301928EBBEE25697802");
}

// ---- the factory and the class -------------------------------------------

TEST_F(Vst3Test, TheFactoryAndItsOneClass)
{
    IPluginFactory* factory = test::factory();
    PFactoryInfo info;
    // The structure is filled with a pattern first, so a field that the factory leaves unwritten
    // shows as nonsense and does not pass as a zero.
    std::memset(&info, 0x55, sizeof info);
    ASSERT_EQ(factory->getFactoryInfo(&info), kResultOk);
    EXPECT_EQ(text(info.vendor, sizeof info.vendor), "Wirevoice");
    EXPECT_EQ(factory->countClasses(), 1);

    PClassInfo one;
    std::memset(&one, 0x55, sizeof one);
    ASSERT_EQ(factory->getClassInfo(0, &one), kResultOk);
    EXPECT_EQ(text(one.category, sizeof one.category), "Audio Module Class");
    EXPECT_EQ(text(one.name, sizeof one.name), "Wirevoice");
    EXPECT_EQ(one.cardinality, 0x7FFFFFFF);

    // The query adds a reference to the factory, which is given back further down once the second
    // structure has been read.
    auto* factory2 = query<IPluginFactory2>(factory);
    ASSERT_NE(factory2, nullptr);
    PClassInfo2 two;
    std::memset(&two, 0x55, sizeof two);
    ASSERT_EQ(factory2->getClassInfo2(0, &two), kResultOk);
    // A host may read either structure, so both have to describe the same class with the same ID.
    EXPECT_EQ(std::memcmp(two.cid, one.cid, 16), 0);
    EXPECT_EQ(two.cardinality, one.cardinality);
    EXPECT_EQ(text(two.category, sizeof two.category), "Audio Module Class");
    EXPECT_EQ(text(two.name, sizeof two.name), "Wirevoice");
    EXPECT_EQ(text(two.subCategories, sizeof two.subCategories), "Fx|Filter");
    EXPECT_EQ(text(two.vendor, sizeof two.vendor), "Wirevoice");
    const std::string version = text(two.version, sizeof two.version);
    EXPECT_EQ(version, WIREVOICE_VERSION);
    // Finds the first character that is neither a digit nor a dot; npos means there is none, so a
    // suffix such as -beta would fail.
    EXPECT_EQ(version.find_first_not_of("0123456789."), std::string::npos) << version;
    // Searching backwards from position 0 can match at the very start and nowhere else, which
    // makes this a test for the prefix.
    EXPECT_EQ(text(two.sdkVersion, sizeof two.sdkVersion).rfind("VST 3", 0), 0u);
    EXPECT_EQ(two.classFlags, 0u);
    factory2->release();

    // Any index but 0, and null structures, fail.
    for (int32 index : {-1, 1, 1000}) {
        PClassInfo info1{};
        EXPECT_NE(factory->getClassInfo(index, &info1), kResultOk) << index;
    }
    // The index is valid here, so it is the null pointer alone that has to be refused.
    EXPECT_NE(factory->getClassInfo(0, nullptr), kResultOk);
    EXPECT_NE(factory->getFactoryInfo(nullptr), kResultOk);
}

TEST_F(Vst3Test, TheFactoryAnswersItsInterfacesWithOnePointerAndRefusesOthers)
{
    IPluginFactory* factory = test::factory();
    for (const Uid& iid : {FUnknown::iid, IPluginFactory::iid, IPluginFactory2::iid}) {
        void* face = nullptr;
        ASSERT_EQ(factory->queryInterface(iid.data(), &face), kResultOk);
        // All three IDs have to lead to one address, because hosts tell objects apart by comparing
        // pointers. The query in this line takes a reference of its own, hence two releases in
        // each round.
        EXPECT_EQ(face, static_cast<void*>(query<IPluginFactory2>(factory)));
        static_cast<FUnknown*>(face)->release();
        static_cast<FUnknown*>(face)->release();  // the query just above
    }
    // The pointer starts as its own address, which cannot be null, so a null afterwards proves
    // that the refusal cleared it.
    void* face = &face;
    EXPECT_EQ(factory->queryInterface(host::kPluginFactory3Iid.data(), &face), kNoInterface);
    EXPECT_EQ(face, nullptr);
    // Counted, and back where the module's own reference left it.
    const uint32 before = factory->addRef();
    // The value kept from addRef already includes the new reference, so the matching release has
    // to answer one less.
    EXPECT_EQ(factory->release(), before - 1);
}

TEST_F(Vst3Test, CreateInstanceRefusesUnknownClassesAndInterfaces)
{
    PClassInfo info{};
    ASSERT_EQ(test::factory()->getClassInfo(0, &info), kResultOk);
    const Uid otherClass = makeUid(0x12345678, 0x9ABCDEF0, 0x0FEDCBA9, 0x87654321);
    // This is a real interface ID, one that the object itself refuses too, so creation must fail
    // because of the interface although the class is right.
    const Uid unknownInterface = host::kEditController2Iid;
    struct Case {
        const char* what;
        const char* cid;
        const char* iid;
    } cases[] = {
        {"unknown class", otherClass.data(), IComponent::iid.data()},
        {"unknown interface", info.cid, unknownInterface.data()},
        {"null class", nullptr, IComponent::iid.data()},
        {"null interface", info.cid, nullptr},
    };
    for (const Case& c : cases) {
        // Set to something other than null beforehand, so that the null expected below must have
        // been written by createInstance.
        void* object = &object;
        EXPECT_EQ(test::factory()->createInstance(c.cid, c.iid, &object), kNoInterface) << c.what;
        EXPECT_EQ(object, nullptr) << c.what;
    }
    // Each of the object's own interfaces makes one.
    for (const Uid& iid : {FUnknown::iid, IComponent::iid, IAudioProcessor::iid, IEditController::iid}) {
        // A host may ask for any of these faces at creation. The release that answers 0 shows that
        // just one reference was handed out, with no extra one left from making the object.
        void* object = nullptr;
        ASSERT_EQ(test::factory()->createInstance(info.cid, iid.data(), &object), kResultOk);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(static_cast<FUnknown*>(object)->release(), 0u);
    }
}

TEST_F(Vst3Test, OneObjectWithOneIdentityAndBalancedCounts)
{
    Bare effect;
    ASSERT_NE(effect.component, nullptr);
    ASSERT_NE(effect.processor, nullptr);
    ASSERT_NE(effect.controller, nullptr);
    // FUnknown and IPluginBase lead to the same face from every interface.
    for (FUnknown* face : {static_cast<FUnknown*>(effect.component), static_cast<FUnknown*>(effect.processor),
                           static_cast<FUnknown*>(effect.controller)}) {
        // The object inherits FUnknown along more than one path, so it has to settle on one face
        // for it. Asked through the component, the processor or the controller, the answer is the
        // component's address.
        for (const Uid& iid : {FUnknown::iid, IPluginBase::iid}) {
            void* identity = nullptr;
            ASSERT_EQ(face->queryInterface(iid.data(), &identity), kResultOk);
            EXPECT_EQ(identity, static_cast<void*>(effect.component));
            // Gives back the reference that this query added, so that the counts further down
            // still start from three.
            static_cast<FUnknown*>(identity)->release();
        }
    }
    // Interfaces that hosts ask for and this effect does not have.
    const Uid refused[] = {
        host::kConnectionPointIid,
        host::kEditController2Iid,
        makeUid(0xC1271208, 0x70594098, 0xB9DD34B3, 0x6BB0195E),  // IEditControllerHostEditing
        makeUid(0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0),  // IProcessContextRequirements
        makeUid(0xC3B17BC0, 0x2C174494, 0x80293402, 0xFBC4BBF8),  // a vendor's extension
    };
    for (const Uid& iid : refused) {
        void* face = &face;
        EXPECT_EQ(effect.component->queryInterface(iid.data(), &face), kNoInterface);
        EXPECT_EQ(face, nullptr);
    }
    // Three references now (the component, the two queries); the last release
    // destroys the object.
    EXPECT_EQ(effect.component->addRef(), 4u);
    // Adding one gives 4 and this release returns to 3. The controller's release then leaves 2,
    // the processor's leaves 1, and the component's reaches 0.
    EXPECT_EQ(effect.component->release(), 3u);
    effect.controller->release();
    effect.processor->release();
    EXPECT_EQ(effect.component->release(), 0u);
    // The object is gone by now, and Bare's destructor would release it again through any pointer
    // that is not null.
    effect.component = nullptr;
    effect.processor = nullptr;
    effect.controller = nullptr;
}

// The expected entries are built mostly from what the loaded factory answers, so the file beside
// the module cannot drift away from the code without this test failing.
TEST_F(Vst3Test, TheModuleInfoMatchesTheFactory)
{
    std::ifstream file(std::string(WIREVOICE_VST3_BUNDLE) + "/Contents/Resources/moduleinfo.json");
    // Not each build writes the file, so its absence skips the test.
    if (!file) GTEST_SKIP() << "no moduleinfo.json in " << WIREVOICE_VST3_BUNDLE << " (the Linux build writes it)";
    std::stringstream content;
    content << file.rdbuf();
    const std::string json = content.str();
    PClassInfo2 info{};
    auto* factory2 = query<IPluginFactory2>(test::factory());
    ASSERT_NE(factory2, nullptr);
    ASSERT_EQ(factory2->getClassInfo2(0, &info), kResultOk);
    factory2->release();
    // The text form of the class ID; the IDs' bytes are checked in Vst3Ids.
    const std::string cid = host::idText(info.cid);
    // Two entries differ in form from the factory's answer: the sub-categories are a list where
    // the factory joins them with a bar, and the cardinality is the decimal form of 0x7FFFFFFF.
    const std::string expected[] = {
        "\"CID\": \"" + cid + "\"",
        "\"Category\": \"Audio Module Class\"",
        "\"Name\": \"" + text(info.name, sizeof info.name) + "\"",
        "\"Vendor\": \"" + text(info.vendor, sizeof info.vendor) + "\"",
        "\"Version\": \"" + text(info.version, sizeof info.version) + "\"",
        "\"SDKVersion\": \"" + text(info.sdkVersion, sizeof info.sdkVersion) + "\"",
        "\"Sub Categories\": [\"Fx\", \"Filter\"]",
        "\"Cardinality\": 2147483647",
        "\"Class Flags\": 0",
    };
    // This is a plain text search and no JSON parsing, so spacing such as the blank after each
    // colon has to match the file exactly.
    for (const std::string& entry : expected) EXPECT_NE(json.find(entry), std::string::npos) << entry << "\n" << json;
}

// ---- buses, arrangements, sample sizes -----------------------------------

TEST_F(Vst3Test, OneStereoMainBusEachWayAndNoEventBuses)
{
    Bare effect;
    ASSERT_NE(effect.component, nullptr);
    IComponent& c = *effect.component;
    EXPECT_EQ(c.getBusCount(kAudio, kInput), 1);
    EXPECT_EQ(c.getBusCount(kAudio, kOutput), 1);
    EXPECT_EQ(c.getBusCount(kEvent, kInput), 0);
    EXPECT_EQ(c.getBusCount(kEvent, kOutput), 0);
    for (BusDirection dir : {kInput, kOutput}) {
        BusInfo bus;
        // Filled with a pattern so that numbers the component fails to write do not match by
        // accident.
        std::memset(&bus, 0x55, sizeof bus);
        ASSERT_EQ(c.getBusInfo(kAudio, dir, 0, bus), kResultOk);
        EXPECT_EQ(bus.mediaType, kAudio);
        EXPECT_EQ(bus.direction, dir);
        EXPECT_EQ(bus.channelCount, 2);
        EXPECT_NE(bus.name[0], 0);
        EXPECT_EQ(bus.busType, kMain);
        // Compared as a whole, so any further flag beside the default-active one fails too.
        EXPECT_EQ(bus.flags, uint32(BusInfo::kDefaultActive));
        // Starts as 0, which is not the stereo value, so the match below shows that the call wrote
        // its answer.
        SpeakerArrangement arrangement = 0;
        EXPECT_EQ(effect.processor->getBusArrangement(dir, 0, arrangement), kResultOk);
        EXPECT_EQ(arrangement, kArrangementStereo);
    }
    // One index past the end, one below zero, an event bus where there are none, and a direction
    // that is neither input nor output.
    struct Case {
        MediaType type;
        BusDirection dir;
        int32 index;
    } outOfRange[] = {{kAudio, kInput, 1}, {kAudio, kOutput, -1}, {kEvent, kInput, 0}, {kAudio, 2, 0}};
    for (const Case& bad : outOfRange) {
        BusInfo bus{};
        SpeakerArrangement arrangement = 0;
        EXPECT_NE(c.getBusInfo(bad.type, bad.dir, bad.index, bus), kResultOk) << bad.type << bad.dir << bad.index;
        EXPECT_NE(c.activateBus(bad.type, bad.dir, bad.index, 1), kResultOk) << bad.type << bad.dir << bad.index;
        // This call takes no media type. The event case would therefore ask about audio input 0,
        // which exists, and has to be left out.
        if (bad.type == kAudio)
            EXPECT_NE(effect.processor->getBusArrangement(bad.dir, bad.index, arrangement), kResultOk);
    }
}

TEST_F(Vst3Test, OnlyStereoInAndOutIsAcceptedAndTheBusesStayStereo)
{
    Bare effect;
    ASSERT_NE(effect.processor, nullptr);
    IAudioProcessor& p = *effect.processor;
    // An arrangement is a set of bits, one for each speaker: 0x3F has six bits set, the six
    // channels of 5.1.
    SpeakerArrangement stereo = kArrangementStereo, mono = kArrangementMono, empty = kArrangementEmpty,
                       surround = 0x3F;
    SpeakerArrangement twoStereo[2] = {kArrangementStereo, kArrangementStereo};
    // The null arrays come with a count of 1, so the pointers have to be checked before any entry
    // is read.
    struct Case {
        const char* what;
        SpeakerArrangement* ins;
        int32 numIns;
        SpeakerArrangement* outs;
        int32 numOuts;
    } refused[] = {
        {"mono in", &mono, 1, &stereo, 1},   {"mono out", &stereo, 1, &mono, 1},
        {"empty", &empty, 1, &empty, 1},     {"5.1 out", &stereo, 1, &surround, 1},
        {"no buses", nullptr, 0, nullptr, 0}, {"two inputs", twoStereo, 2, &stereo, 1},
        {"null arrays", nullptr, 1, nullptr, 1},
    };
    for (const Case& c : refused) {
        // The answer has to be exactly kResultFalse, the reply for an arrangement that is not
        // supported. A host may then ask which one is in force, and both directions must still say
        // stereo.
        EXPECT_EQ(p.setBusArrangements(c.ins, c.numIns, c.outs, c.numOuts), kResultFalse) << c.what;
        SpeakerArrangement now = 0;
        EXPECT_EQ(p.getBusArrangement(kInput, 0, now), kResultOk);
        EXPECT_EQ(now, kArrangementStereo) << c.what;
        EXPECT_EQ(p.getBusArrangement(kOutput, 0, now), kResultOk);
        EXPECT_EQ(now, kArrangementStereo) << c.what;
    }
    // Comes after the refusals on the same instance, so it also shows that none of them left it
    // unable to accept stereo.
    EXPECT_EQ(p.setBusArrangements(&stereo, 1, &stereo, 1), kResultTrue);
}

TEST_F(Vst3Test, ThirtyTwoBitSamplesOnly)
{
    Bare effect;
    ASSERT_NE(effect.processor, nullptr);
    EXPECT_EQ(effect.processor->canProcessSampleSize(kSample32), kResultTrue);
    EXPECT_EQ(effect.processor->canProcessSampleSize(kSample64), kResultFalse);
    ProcessSetup setup{kRealtime, kSample64, 512, 48000.0};
    // The size is refused at set-up as well as in the query above, since a host might go ahead
    // without having asked.
    EXPECT_EQ(effect.processor->setupProcessing(setup), kResultFalse);

    // A 64-bit process call is refused and touches nothing.
    Stereo in = test::variedSignal(256, 44100.0), out(256);
    // With the left output at 0.25, a call that wrote silence would be noticed just like one that
    // wrote audio.
    std::fill(out.left.begin(), out.left.end(), 0.25f);
    const Stereo before = out;
    Call call(in, out, 0, 256);
    // The label alone is changed and the buffers still hold 32-bit floats, so the refusal has to
    // come from the label before any sample is touched.
    call.data.symbolicSampleSize = kSample64;
    EXPECT_NE(effect.processor->process(call.data), kResultOk);
    EXPECT_TRUE(out == before);
}

// The stated tail is compared with a measurement. The DSP chain is run directly, one sample at a
// time, and the longest stretch from the quantiser's last non-zero value to the last audible
// output is taken as the least the tail may be.
TEST_F(Vst3Test, NoParametersNoEditorNoLatencyAndAShortTail)
{
    Bare effect;
    ASSERT_NE(effect.controller, nullptr);
    IEditController& e = *effect.controller;
    EXPECT_EQ(e.getParameterCount(), 0);
    ParameterInfo info{};
    EXPECT_NE(e.getParameterInfo(0, info), kResultOk);
    EXPECT_EQ(e.createView("editor"), nullptr);
    // No separate controller class exists, so this call has to fail. The host then asks the
    // component itself for the controller interface, as Bare does.
    TUID controllerId{};
    EXPECT_NE(effect.component->getControllerClassId(controllerId), kResultOk);
    EXPECT_EQ(effect.processor->getLatencySamples(), 0u);

    // The stated tail: finite, at most a second, and no shorter than the
    // low-pass sections take to settle below the last bit of 24-bit audio
    // once the quantiser is silent, for the loudest inputs of a few kinds.
    for (double rate : {8000.0, 11025.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0}) {
        // The instance is never activated in this test, so set-up may be repeated for each rate.
        ProcessSetup setup{kRealtime, kSample32, 512, rate};
        ASSERT_EQ(effect.processor->setupProcessing(setup), kResultOk);
        const uint32 tail = effect.processor->getTailSamples();
        EXPECT_GT(tail, 0u);
        // A count of samples equal to the rate is one second, so at 8000 Hz the limit is 8000
        // samples.
        EXPECT_LE(tail, uint32(rate)) << rate;
        int32 settled = 0;
        for (int kind = 0; kind < 3; ++kind) {
            // Each kind of input starts on a new chain, so nothing left from the one before can
            // lengthen or hide its decay.
            dsp::VoiceChain chain = test::freshChain(float(rate));
            // A quarter of a second of signal, then half a second of zeros in which the chain can
            // settle: at 8000 Hz that is 2000 loud samples out of 6000.
            const int32 loud = int32(rate / 4), total = loud + int32(rate / 2);
            int32 lastSound = -1, lastLoud = -1;
            for (int32 i = 0; i < total; ++i) {
                float l = 0.0f;
                if (i < loud) {
                    // Kind 0 is a 3000 Hz square wave at full scale, kind 1 a sine close under
                    // half the rate (3600 Hz at 8000 Hz), kind 2 a 1000 Hz sine. Both sines peak
                    // at 2.5, well above full scale.
                    const double phase = double(i) * (kind == 0 ? 3000.0 : kind == 1 ? 0.45 * rate : 1000.0) / rate;
                    // Subtracting the floor leaves the position within the current period: below
                    // one half the square wave is 1, from there on it is -1.
                    l = kind == 0 ? (phase - std::floor(phase) < 0.5 ? 1.0f : -1.0f)
                                  : float(2.5 * std::sin(6.283185307179586 * phase));
                }
                float r = -l, outL = 0, outR = 0;
                const float* ins[2] = {&l, &r};
                float* outs[2] = {&outL, &outR};
                dsp::processVoiceChain(chain, ins, outs, 1);
                // The quantiser may go on giving non-zero values after the input has stopped, so
                // the decay is timed from its last one and not from the end of the loud part.
                if (chain.quantLeft || chain.quantRight) lastSound = i;
                // The threshold is 2 to the power -24, about 0.00000006, and either channel
                // reaching it keeps the sample counted as audible.
                if (std::fabs(outL) >= 0x1p-24f || std::fabs(outR) >= 0x1p-24f) lastLoud = i;
            }
            // If the quantiser is last heard at sample 2100 and the output at 2400, this kind
            // needs 300 samples. A negative difference cannot lower the maximum, which starts at
            // 0.
            settled = std::max(settled, lastLoud - lastSound);
        }
        // Both sides are widened to 64 bits, so the unsigned tail and the signed measurement
        // compare by value.
        EXPECT_GE(int64(tail), int64(settled)) << rate << " Hz";
    }
}

// ---- results, state, references through the host's sequence --------------

TEST_F(Vst3Test, EveryCallOfTheNormalSequenceAnswersExactlyZero)
{
    host::HostApplication application;
    host::ComponentHandler handler;
    PClassInfo info{};
    ASSERT_EQ(test::factory()->getClassInfo(0, &info), kResultOk);
    void* object = nullptr;
    ASSERT_EQ(test::factory()->createInstance(info.cid, IComponent::iid.data(), &object), 0);
    auto* component = static_cast<IComponent*>(object);
    auto* controller = query<IEditController>(component);
    auto* processor = query<IAudioProcessor>(component);
    ASSERT_NE(controller, nullptr);
    ASSERT_NE(processor, nullptr);

    SpeakerArrangement stereo = kArrangementStereo;
    // The largest block is 1024 frames, the same as the audio call below, so that call uses the
    // full size that was announced.
    ProcessSetup setup{kRealtime, kSample32, 1024, 48000.0};
    host::MemoryStream saved;
    Stereo in = test::variedSignal(3000, 48000.0), out(3000);
    // Built once and processed twice in the sequence, with the flush in between, so the second run
    // reads the same input frames again.
    Call audio(in, out, 0, 1024);
    Call flush(in, out, 0, 0);
    // A host that has no audio to pass sends a call of this shape: no frames, no buses and null
    // bus arrays. It has to succeed as well.
    flush.data.numInputs = flush.data.numOutputs = 0;
    flush.data.inputs = flush.data.outputs = nullptr;

    // Ardour's order, with the state round trips a session save and load make.
    const struct {
        const char* what;
        std::function<tresult()> call;
    } sequence[] = {
        {"component initialize", [&] { return component->initialize(&application); }},
        {"controller initialize", [&] { return controller->initialize(&application); }},
        {"setComponentHandler", [&] { return controller->setComponentHandler(&handler); }},
        {"component getState", [&] { return component->getState(&saved); }},
        {"setComponentState", [&] { return controller->setComponentState(&saved); }},
        {"setupProcessing", [&] { return processor->setupProcessing(setup); }},
        {"activateBus in", [&] { return component->activateBus(kAudio, kInput, 0, 1); }},
        {"activateBus out", [&] { return component->activateBus(kAudio, kOutput, 0, 1); }},
        {"setBusArrangements", [&] { return processor->setBusArrangements(&stereo, 1, &stereo, 1); }},
        {"setActive(true)", [&] { return component->setActive(1); }},
        {"setProcessing(true)", [&] { return processor->setProcessing(1); }},
        {"process", [&] { return processor->process(audio.data); }},
        {"flush", [&] { return processor->process(flush.data); }},
        {"process again", [&] { return processor->process(audio.data); }},
        {"controller getState", [&] { return controller->getState(&saved); }},
        {"setProcessing(false)", [&] { return processor->setProcessing(0); }},
        {"setActive(false)", [&] { return component->setActive(0); }},
        {"component setState", [&] { return component->setState(&saved); }},
        {"controller setState", [&] { return controller->setState(&saved); }},
        {"setComponentState again", [&] { return controller->setComponentState(&saved); }},
        {"setActive(true) again", [&] { return component->setActive(1); }},
        {"setProcessing(true) again", [&] { return processor->setProcessing(1); }},
        {"setProcessing(false) again", [&] { return processor->setProcessing(0); }},
        {"setActive(false) again", [&] { return component->setActive(0); }},
        {"setComponentHandler(null)", [&] { return controller->setComponentHandler(nullptr); }},
        {"controller terminate", [&] { return controller->terminate(); }},
        {"component terminate", [&] { return component->terminate(); }},
    };
    // Compared with a literal zero because a host may treat any other value as a failure. A step
    // that fails does not stop the loop, so the terminates still run and the later checks can tell
    // more.
    for (const auto& step : sequence) EXPECT_EQ(step.call(), 0) << step.what;

    // Nothing was written, and nothing the host lent is still held.
    EXPECT_TRUE(saved.bytes().empty());
    // Each of these host objects counts one reference of its own, so 1 means that the effect holds
    // none.
    EXPECT_EQ(application.references(), 1u);
    EXPECT_EQ(handler.references(), 1u);
    EXPECT_EQ(saved.references(), 1u);
    // The two queried faces go first, so that the component's release is the last and has to
    // answer 0.
    processor->release();
    controller->release();
    EXPECT_EQ(component->release(), 0u);
}

// Reference counts on the host's own objects show what the effect keeps. A count of 2 is the
// test's own reference plus one held by the effect, and 1 means that it has let go.
TEST_F(Vst3Test, WhatTheHostLendsIsKeptUntilTheLastTerminateOrANullHandler)
{
    host::HostApplication application;
    host::ComponentHandler handler, another;
    {
        host::Vst3Effect effect(test::factory());  // both initializations and a handler
        ASSERT_TRUE(effect.ready()) << effect.error();
        IEditController* controller = effect.controller();
        ASSERT_EQ(controller->setComponentHandler(&handler), kResultOk);
        EXPECT_EQ(handler.references(), 2u);
        EXPECT_EQ(effect.handler.references(), 1u);  // the one it replaced
        // A new handler takes the old one's place: the old count falls from 2 to 1 while the new
        // one rises from 1 to 2.
        ASSERT_EQ(controller->setComponentHandler(&another), kResultOk);
        EXPECT_EQ(handler.references(), 1u);
        EXPECT_EQ(another.references(), 2u);
        ASSERT_EQ(controller->setComponentHandler(nullptr), kResultOk);
        EXPECT_EQ(another.references(), 1u);
        // A handler is set once more so that the teardown has one to give up, which is checked
        // after the block.
        ASSERT_EQ(controller->setComponentHandler(&handler), kResultOk);
        // The component and the controller were both initialized with this context, yet the count
        // is 2 and not 3: they are one object, which keeps one reference for both.
        EXPECT_EQ(effect.application.references(), 2u);
        // One terminate of two: the context is still needed.
        ASSERT_EQ(controller->terminate(), kResultOk);
        EXPECT_EQ(effect.application.references(), 2u);
        // Makes up for the terminate above, so the two in the teardown again match two
        // initializations.
        ASSERT_EQ(controller->initialize(&effect.application), kResultOk);
    }  // its teardown: null handler, two terminates, releases
    EXPECT_EQ(handler.references(), 1u);

    // A host that terminates once per initialize, however many, with a null
    // context, and one that never terminates: nothing is left held.
    for (int initializations : {1, 3}) {
        Bare effect;
        // The first call brings the context and the later ones pass null, which must neither fail
        // nor replace the context already kept.
        for (int i = 0; i < initializations; ++i) EXPECT_EQ(effect.component->initialize(i == 0 ? &application : nullptr), 0);
        EXPECT_EQ(effect.controller->setComponentHandler(&handler), 0);
        // The handler has not been cleared by the host here, so the last terminate has to give it
        // up along with the context. With three initializations that is the third call.
        for (int i = 0; i < initializations; ++i) EXPECT_EQ(effect.component->terminate(), 0);
        EXPECT_EQ(application.references(), 1u) << initializations;
        EXPECT_EQ(handler.references(), 1u) << initializations;
        // Terminating once more than initialized is harmless.
        EXPECT_EQ(effect.component->terminate(), 0);
    }
    {
        // No terminate follows, so it is the object's destruction, at the last release in Bare's
        // destructor, that has to return both references.
        Bare effect;
        effect.component->initialize(&application);
        effect.controller->setComponentHandler(&handler);
    }
    EXPECT_EQ(application.references(), 1u);
    EXPECT_EQ(handler.references(), 1u);
}

TEST_F(Vst3Test, StateIsEmptyAndAnyStreamLoads)
{
    Bare effect;
    ASSERT_NE(effect.component, nullptr);
    host::MemoryStream written;
    EXPECT_EQ(effect.component->getState(&written), kResultOk);
    EXPECT_EQ(effect.controller->getState(&written), kResultOk);
    EXPECT_TRUE(written.bytes().empty());

    // A limit of 1 << 20 is far above the largest case's 1000 bytes, so those reads are not cut
    // short. The limits 3 and 0 lie below the 64 bytes on offer and make a read come back short or
    // empty.
    struct Case {
        const char* what;
        std::vector<char> bytes;
        vst3::int64 readLimit;
    } streams[] = {
        {"empty", {}, 1 << 20},
        {"a saved tag", {'W', 'v', '0', '7'}, 1 << 20},
        {"garbage", std::vector<char>(1000, '\xA5'), 1 << 20},
        {"truncated reads", std::vector<char>(64, '\x01'), 3},
        {"a stream that gives nothing", std::vector<char>(64, '\x01'), 0},
    };
    for (const Case& c : streams) {
        // All three loads share one stream that is not rewound in between, so each call starts
        // wherever the one before left it.
        host::MemoryStream stream(c.bytes);
        stream.readLimit = c.readLimit;
        EXPECT_EQ(effect.component->setState(&stream), kResultOk) << c.what;
        EXPECT_EQ(effect.controller->setState(&stream), kResultOk) << c.what;
        EXPECT_EQ(effect.controller->setComponentState(&stream), kResultOk) << c.what;
        // The stream belongs to the host, and a count of 1 shows that no call kept a reference to
        // it.
        EXPECT_EQ(stream.references(), 1u) << c.what;
    }
    // There is no state to load, so even a missing stream counts as success.
    EXPECT_EQ(effect.component->setState(nullptr), kResultOk);
    EXPECT_EQ(effect.controller->setComponentState(nullptr), kResultOk);
}

// ---- audio ----------------------------------------------------------------

// Switching on again starts from silence (Editions/Restart); setProcessing
// alone, off and on, keeps the past: a loud stretch cut off shows in what
// follows.
TEST_F(Vst3Test, SetProcessingAloneKeepsThePast)
{
    // Two renders of the same quiet passage are compared, one on an instance that has just played
    // the loud stretch and one on a new instance. If the processing switch cleared the past, they
    // would be equal.
    const double rate = 48000.0;
    const test::CutOffThenQuiet signal = test::cutOffThenQuiet(rate);
    const Stereo &loud = signal.loud, &quiet = signal.quiet;
    Stereo continued, fresh;
    test::onFreshThread([&] {
        host::Vst3Effect effect(test::factory());
        ASSERT_TRUE(effect.configure(rate, 4096) && effect.start()) << effect.error();
        // The result is dropped, as this render is needed just for what it leaves behind in the
        // effect.
        test::processThrough(effect, loud, test::kChangingBlocks, false);
        // The instance stays active throughout: a setActive off and on here would start it from
        // silence and defeat the test.
        ASSERT_EQ(effect.processor()->setProcessing(0), kResultOk);
        ASSERT_EQ(effect.processor()->setProcessing(1), kResultOk);
        continued = test::processThrough(effect, quiet, test::kChangingBlocks, false);
    });
    test::onFreshThread([&] {
        // The loud stretch is rendered on this thread too, so both threads have processed the same
        // material before the quiet part. What differs is the instance, which vst2Render makes
        // anew for each call.
        test::vst2Render(loud, float(rate), test::kChangingBlocks);
        fresh = test::vst2Render(quiet, float(rate), test::kChangingBlocks);
    });
    // Here a difference is the proof: the traces of the loud stretch must be audible in the
    // continued render.
    EXPECT_FALSE(continued == fresh);
}

TEST_F(Vst3Test, OutOfOrderCallsAreHarmless)
{
    const double rate = 96000.0;
    const Stereo in = test::variedSignal(8000, rate);
    Stereo expected44100, expected;
    // Each reference render gets a fresh thread, as do the VST 3 renders it is compared with, so
    // both sides start from the same conditions.
    test::onFreshThread([&] { expected44100 = test::vst2Render(in, 44100.0f, test::kChangingBlocks); });
    test::onFreshThread([&] { expected = test::vst2Render(in, float(rate), test::kChangingBlocks); });

    // Processing before initialize, setup and activation: the 44100 Hz design
    // of a new instance, as in the VST 2 edition.
    Stereo before;
    test::onFreshThread([&] {
        Bare effect;
        // The signal is copied because a process call takes its input through pointers that are
        // not const.
        Stereo source = in, out(in.frames());
        test::forEachBlock(in.frames(), test::kChangingBlocks, [&](std::size_t at, int32 n) {
            Call call(source, out, at, n);
            EXPECT_EQ(effect.processor->process(call.data), kResultOk);
        });
        before = out;
    });
    // The signal was made for 96000 Hz but no rate was ever given to this instance, so it has to
    // match the reference rendered at 44100 Hz.
    EXPECT_TRUE(before == expected44100);

    // The scanner's switch-off of an object never switched on, activation
    // twice, setup refused while active (the rate stays), calls without
    // audio between every block: the render is the plain one.
    Stereo out(in.frames());
    test::onFreshThread([&] {
        Bare effect;
        IAudioProcessor& p = *effect.processor;
        IComponent& c = *effect.component;
        EXPECT_EQ(p.setProcessing(0), kResultOk);
        EXPECT_EQ(c.setActive(0), kResultOk);
        ProcessSetup setup{kRealtime, kSample32, 4096, rate};
        ASSERT_EQ(p.setupProcessing(setup), kResultOk);
        ASSERT_EQ(c.setActive(1), kResultOk);
        ProcessSetup other{kRealtime, kSample32, 4096, 22050.0};
        // The refusal must also leave the 96000 Hz design alone. That shows in the final
        // comparison, which would fail if 22050 had taken effect.
        EXPECT_EQ(p.setupProcessing(other), kResultFalse);
        EXPECT_EQ(c.setActive(1), kResultOk);
        EXPECT_EQ(p.setProcessing(1), kResultOk);
        Stereo source = in;
        test::forEachBlock(in.frames(), test::kChangingBlocks, [&](std::size_t at, int32 n) {
            // A copy of the whole output, taken before the calls without audio, shows a write
            // anywhere and not just within the current block.
            Stereo untouched = out;
            // Four ways to bring no audio: good buffers with no frames, frames with no buses,
            // buses with no channels, and stereo buses whose channel pointers are null.
            Call zero(source, out, at, 0);
            Call noBuses(source, out, at, n);
            noBuses.data.numInputs = noBuses.data.numOutputs = 0;
            noBuses.data.inputs = noBuses.data.outputs = nullptr;
            Call emptyBuses(source, out, at, n);
            emptyBuses.inBus.numChannels = emptyBuses.outBus.numChannels = 0;
            emptyBuses.inBus.channelBuffers32 = emptyBuses.outBus.channelBuffers32 = nullptr;
            Call nullBuffers(source, out, at, n);
            nullBuffers.in[0] = nullBuffers.in[1] = nullBuffers.out[0] = nullBuffers.out[1] = nullptr;
            // An arbitrary pattern that differs from 0 and from 3, so any write to the flags would
            // be seen.
            nullBuffers.outBus.silenceFlags = 0x5A;
            for (Call* flush : {&zero, &noBuses, &emptyBuses, &nullBuffers})
                EXPECT_EQ(p.process(flush->data), kResultOk);
            EXPECT_TRUE(out == untouched);
            EXPECT_EQ(nullBuffers.outBus.silenceFlags, 0x5Au);
            Call call(source, out, at, n);
            call.inBus.silenceFlags = 3;  // says the input is silent; it is not
            // The output flags start out claiming silence on both channels. The call writes audio,
            // so it has to reset them to 0, or a host could skip what was written.
            call.outBus.silenceFlags = 3;
            EXPECT_EQ(p.process(call.data), kResultOk);
            EXPECT_EQ(call.outBus.silenceFlags, 0u);
        });
    });
    // Equality over the whole length also shows that none of the calls in between moved the
    // effect's state, since a shift by even one sample would carry into the blocks after it.
    EXPECT_TRUE(out == expected);
}

// Before each proper block come three calls that cannot be processed as stereo. They must silence
// the outputs they do have and leave the effect as it was, so the proper blocks still add up to
// the plain render.
TEST_F(Vst3Test, ABusWithoutAStereoPairGetsSilenceAndDrawsNoNoise)
{
    const Stereo in = test::variedSignal(4000, 44100.0);
    Stereo expected, out(in.frames());
    // The instance below is given no rate and runs at its initial 44100 Hz, so the reference uses
    // that rate and the same blocks of 500 frames.
    test::onFreshThread([&] { expected = test::vst2Render(in, 44100.0f, {500}); });
    test::onFreshThread([&] {
        Bare effect;
        Stereo source = in, junk(500);
        for (std::size_t at = 0; at < in.frames(); at += 500) {
            // A mono input, a missing right output and a null pointer array.
            for (int kind = 0; kind < 3; ++kind) {
                // Refilled before each call, so the zeros expected afterwards were written by that
                // call and are not left from the one before.
                std::fill(junk.left.begin(), junk.left.end(), 0.5f);
                std::fill(junk.right.begin(), junk.right.end(), 0.5f);
                Call odd(source, out, at, 500);
                // The outputs are led away into the spare buffers, so the render in out is written
                // by the proper call alone.
                odd.out[0] = junk.left.data();
                odd.out[1] = junk.right.data();
                if (kind == 0) odd.inBus.numChannels = 1;
                if (kind == 1) odd.out[1] = nullptr;
                if (kind == 2) odd.inBus.channelBuffers32 = nullptr;
                EXPECT_EQ(effect.processor->process(odd.data), kResultOk);
                EXPECT_EQ(junk.left, std::vector<float>(500, 0.0f)) << kind;
                // In kind 1 the right pointer was null, so the spare right buffer was out of the
                // call's reach and still holds 0.5.
                if (kind != 1) EXPECT_EQ(junk.right, std::vector<float>(500, 0.0f)) << kind;
                // Each channel has one bit, left 1 and right 2: with both silenced the flags are
                // 3, and with just the left one there they are 1.
                EXPECT_EQ(odd.outBus.silenceFlags, kind == 1 ? 1u : 3u) << kind;  // the channels silenced
            }
            // The same 500 frames are now processed properly. Had any of the three calls above
            // advanced the filters or drawn noise, this block would already differ from the
            // reference.
            Call call(source, out, at, 500);
            effect.processor->process(call.data);
        }
    });
    EXPECT_TRUE(out == expected);
}
