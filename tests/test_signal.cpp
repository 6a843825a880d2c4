// Writes the tests' long varied signal as a raw file for wirevoice-raw-render, so
// that every build under comparison processes the very same input bits.
//     wirevoice-test-signal FRAMES RATE_HZ OUT.f32
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "support.h"

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: wirevoice-test-signal FRAMES RATE_HZ OUT.f32\n");
        return 2;
    }
    const test::Stereo s = test::variedSignal(std::strtoul(argv[1], nullptr, 10), std::strtod(argv[2], nullptr));
    std::vector<float> interleaved;
    for (std::size_t i = 0; i < s.frames(); ++i) {
        interleaved.push_back(s.left[i]);
        interleaved.push_back(s.right[i]);
    }
    std::FILE* f = std::fopen(argv[3], "wb");
    if (!f) return 1;
    const bool written = std::fwrite(interleaved.data(), sizeof(float), interleaved.size(), f) == interleaved.size();
    return std::fclose(f) == 0 && written ? 0 : 1;
}
