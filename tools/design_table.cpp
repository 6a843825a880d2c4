// Prints both filter designs for a sample rate, with the bit pattern of
// every value: wirevoice-design [RATE_HZ]
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "design.h"
#include "start_up.h"
#include "voice_chain.h"

namespace {

// Nine significant digits are enough to read a float back exactly, and the bit pattern beside it
// shows differences that rounded decimals could hide: 1.0f prints as 1 and 0x3F800000.
void printValue(const char* name, float lowPass, float highPass)
{
    std::printf("%-9s %16.9g 0x%08X %16.9g 0x%08X\n", name, double(lowPass),
                unsigned(std::bit_cast<std::uint32_t>(lowPass)), double(highPass),
                unsigned(std::bit_cast<std::uint32_t>(highPass)));
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 2 || (argc == 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")))) {
        std::fprintf(stderr, "usage: wirevoice-design [RATE_HZ]   (default 44100)\n");
        return argc > 2 ? 2 : 0;
    }
    float rate = 44100.0f;
    if (argc == 2) {
        char* end = nullptr;
        // strtof leaves end at the first character it could not use. Nothing read leaves it at
        // argv[1], and trailing text leaves it on a character other than the terminator, so
        // "48000Hz" is refused instead of being taken as 48000. Whether the number makes sense as
        // a rate is left to startVoiceChain.
        rate = std::strtof(argv[1], &end);
        if (end == argv[1] || *end != '\0') {
            std::fprintf(stderr, "wirevoice-design: not a sample rate: %s\n", argv[1]);
            return 2;
        }
    }
    dsp::VoiceChain chain{};
    if (!dsp::startVoiceChain(chain, rate)) {
        std::fprintf(stderr, "wirevoice-design: %s Hz is not a usable sample rate (1 Hz to below 2^31 Hz)\n", argv[1]);
        return 2;
    }
    const dsp::FilterSet& lp = chain.lowPass;
    const dsp::FilterSet& hp = chain.highPass;
    // The heading width of 27 matches a printValue column: 16 for the decimal, one space and 10
    // for 0x with eight digits. Change both formats together.
    std::printf("designRate %d Hz\n%-9s %27s %27s\n", chain.designRate, "", "lowPass", "highPass");
    printValue("omega", lp.design.omega, hp.design.omega);
    printValue("sinOmega", lp.design.sinOmega, hp.design.sinOmega);
    printValue("cosOmega", lp.design.cosOmega, hp.design.cosOmega);
    printValue("alpha", lp.design.alpha, hp.design.alpha);
    printValue("a0", lp.coefficients.a0, hp.coefficients.a0);
    printValue("a1", lp.coefficients.a1, hp.coefficients.a1);
    printValue("a2", lp.coefficients.a2, hp.coefficients.a2);
    printValue("b0", lp.coefficients.b0, hp.coefficients.b0);
    printValue("b1", lp.coefficients.b1, hp.coefficients.b1);
    printValue("b2", lp.coefficients.b2, hp.coefficients.b2);
    return 0;
}
