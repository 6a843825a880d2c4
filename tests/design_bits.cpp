// Prints the bit patterns of both filter designs for every whole rate from
// 1 Hz to 200000 Hz, the usual rates above and a geometric sweep from there
// to the largest designable rate, one line per rate, so that
// builds for different systems can be compared with cmp or diff. The design
// calls the C library's sin and cos, which differ between systems.
//     wirevoice-design-bits OUT.txt
#include <bit>
#include <cstdint>
#include <cstdio>

#include "design.h"
#include "design_values.h"
#include "voice_chain.h"

namespace {

void printSet(std::FILE* out, const dsp::FilterSet& set)
{
    for (float v : test::designValues(set)) std::fprintf(out, " %08X", unsigned(std::bit_cast<std::uint32_t>(v)));
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: wirevoice-design-bits OUT.txt\n");
        return 2;
    }
    std::FILE* out = std::fopen(argv[1], "wb");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    std::fprintf(out, "# rate, then omega sinOmega cosOmega alpha a0 a1 a2 b0 b1 b2 of lowPass and of highPass\n");
    dsp::VoiceChain chain{};
    dsp::resetVoiceChain(chain);
    const std::int32_t above[] = {352800, 384000, 705600, 768000};
    auto print = [&](std::int32_t rateHz) {
        dsp::updateCoefficients(chain, float(rateHz));
        std::fprintf(out, "%d", chain.designRate);
        printSet(out, chain.lowPass);
        printSet(out, chain.highPass);
        std::fputc('\n', out);
    };
    for (std::int32_t rateHz = 1; rateHz <= 200000; ++rateHz) print(rateHz);
    for (std::int32_t rateHz : above) print(rateHz);
    for (std::int64_t rateHz = 200001; rateHz < 0x80000000LL; rateHz += rateHz / 20000 + 1)
        print(std::int32_t(rateHz));
    print(0x7FFFFF80);  // the largest float below 2^31
    return std::fclose(out) == 0 ? 0 : 1;
}
