// wirevoice-demo-voice OUT.wav: a few seconds of speech-like sound for the
// demo, made here so that the project ships no recording. A small formant
// synthesiser: a glottal pulse train with a falling, accented pitch, and
// aspiration noise, through five cascaded formant resonators that glide from
// sound to sound, plus band-limited noise for the fricatives and bursts. It
// says, roughly, "hello, this is the wire voice - one, two, three, four".
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <vector>

namespace {

constexpr int kRateHz = 44100;
constexpr double kPi = std::numbers::pi;

struct Sound {
    const char* symbol;
    double f1Hz, f2Hz, f3Hz;
    double voicing;     // glottal source level
    double aspiration;  // noise through the formants (h)
    double frication;   // noise through the fricative resonator
    double fricationHz, fricationBandwidthHz;
};

// Formants of an adult male voice; 0 formants keep the previous ones.
const Sound kSounds[] = {
    {"a", 730, 1090, 2440, 1.0, 0, 0, 0, 0},        {"e", 530, 1840, 2480, 1.0, 0, 0, 0, 0},
    {"i", 270, 2290, 3010, 0.9, 0, 0, 0, 0},        {"I", 390, 1990, 2550, 0.9, 0, 0, 0, 0},
    {"o", 570, 840, 2410, 1.0, 0, 0, 0, 0},         {"u", 300, 870, 2240, 0.9, 0, 0, 0, 0},
    {"@", 560, 1480, 2520, 0.9, 0, 0, 0, 0},        {"l", 360, 1000, 2700, 0.55, 0, 0, 0, 0},
    {"r", 420, 1300, 1600, 0.6, 0, 0, 0, 0},        {"w", 300, 610, 2200, 0.5, 0, 0, 0, 0},
    {"n", 250, 1700, 2600, 0.35, 0, 0, 0, 0},       {"h", 0, 0, 0, 0.0, 0.5, 0, 0, 0},
    {"s", 320, 1700, 2600, 0.0, 0, 0.35, 5500, 1800}, {"z", 320, 1700, 2600, 0.3, 0, 0.2, 5500, 1800},
    {"f", 340, 1100, 2300, 0.0, 0, 0.12, 4000, 5000}, {"v", 340, 1100, 2300, 0.35, 0, 0.06, 4000, 5000},
    {"th", 320, 1400, 2600, 0.0, 0, 0.1, 4500, 5000}, {"dh", 320, 1400, 2600, 0.35, 0, 0.05, 4500, 5000},
    {"T", 0, 0, 0, 0.0, 0.2, 0.4, 3800, 2500},     {"_", 0, 0, 0, 0.0, 0, 0, 0, 0},
};

struct Segment {
    const char* symbol;
    int durationMs;
    bool stressed = false;
};

// Each phrase starts a fresh fall of pitch.
const std::vector<std::vector<Segment>> kPhrases = {
    {{"_", 250}, {"h", 70}, {"e", 90, true}, {"l", 70}, {"o", 150}, {"u", 70}, {"_", 200},
     {"dh", 50}, {"I", 90}, {"s", 110}, {"I", 70}, {"z", 80}, {"dh", 40}, {"@", 60}, {"w", 70},
     {"a", 140, true}, {"I", 80}, {"r", 90}, {"v", 60}, {"o", 140, true}, {"I", 90}, {"s", 170}, {"_", 400}},
    {{"w", 80}, {"@", 140, true}, {"n", 120}, {"_", 180}, {"_", 40}, {"T", 25}, {"u", 210, true}, {"_", 180},
     {"th", 90}, {"r", 60}, {"i", 210, true}, {"_", 180}, {"f", 100}, {"o", 190, true}, {"r", 110}, {"_", 350}},
};

const Sound& sound(const char* symbol)
{
    for (const Sound& s : kSounds)
        if (std::strcmp(s.symbol, symbol) == 0) return s;
    return kSounds[0];
}

// The same noise on every machine.
struct Noise {
    std::uint32_t state = 12345;
    double next()
    {
        state = state * 1664525u + 1013904223u;
        return double(state >> 8) / double(1u << 23) - 1.0;
    }
};

// A two-pole resonator with unity gain at 0 Hz (Klatt's form).
struct Resonator {
    double y1 = 0, y2 = 0;
    double step(double x, double hz, double bandwidthHz)
    {
        const double t = 1.0 / kRateHz;
        const double c = -std::exp(-2 * kPi * bandwidthHz * t);
        const double b = 2 * std::exp(-kPi * bandwidthHz * t) * std::cos(2 * kPi * hz * t);
        const double y = (1 - b - c) * x + b * y1 + c * y2;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// Values glide towards their targets instead of jumping.
struct Glide {
    double value;
    double step(double target, double timeConstantMs)
    {
        value += (target - value) * (1.0 - std::exp(-1000.0 / (timeConstantMs * kRateHz)));
        return value;
    }
};

std::vector<float> synthesise()
{
    std::vector<float> out;
    Noise noise;
    Resonator formants[5], fricative;
    Glide f1{500}, f2{1500}, f3{2500}, voicing{0}, aspiration{0}, frication{0}, fricHz{5000}, fricBw{2000};
    double glottalPhase = 0, previousPulse = 0;
    for (const std::vector<Segment>& phrase : kPhrases) {
        int total = 0;
        for (const Segment& s : phrase) total += s.durationMs * kRateHz / 1000;
        int at = 0;
        for (const Segment& segment : phrase) {
            const Sound& target = sound(segment.symbol);
            const int frames = segment.durationMs * kRateHz / 1000;
            for (int i = 0; i < frames; ++i, ++at) {
                // Pitch: a fall over the phrase, a rise on stressed vowels, a little jitter.
                const double along = double(at) / total;
                double pitchHz = 135.0 - 45.0 * along;
                if (segment.stressed) pitchHz += 22.0 * std::sin(kPi * double(i) / frames);
                pitchHz *= 1.0 + 0.006 * noise.next();

                if (target.f1Hz > 0) {
                    f1.step(target.f1Hz, 18);
                    f2.step(target.f2Hz, 18);
                    f3.step(target.f3Hz, 18);
                }
                const double voiced = voicing.step(target.voicing, 10);
                const double breath = aspiration.step(target.aspiration, 6);
                const double hiss = frication.step(target.frication, 6);
                if (target.fricationHz > 0) {
                    fricHz.step(target.fricationHz, 5);
                    fricBw.step(target.fricationBandwidthHz, 5);
                }

                // Rosenberg's pulse: opens over 40 % of the period, closes over 16 %.
                glottalPhase += pitchHz / kRateHz;
                if (glottalPhase >= 1) glottalPhase -= 1;
                double pulse = 0;
                if (glottalPhase < 0.4) pulse = 0.5 * (1 - std::cos(kPi * glottalPhase / 0.4));
                else if (glottalPhase < 0.56) pulse = std::cos(kPi * (glottalPhase - 0.4) / 0.32);
                const double radiated = (pulse - previousPulse) * 20.0;  // lips: a first difference
                previousPulse = pulse;

                double x = voiced * radiated + breath * 0.3 * noise.next();
                const double formantHz[5] = {f1.value, f2.value, f3.value, 3300, 3750};
                const double bandwidthHz[5] = {60, 90, 150, 250, 300};
                for (int k = 0; k < 5; ++k) x = formants[k].step(x, formantHz[k], bandwidthHz[k]);
                const double fric = fricative.step(noise.next(), fricHz.value, fricBw.value) - fricative.y2;
                out.push_back(float(x + hiss * 4.0 * fric));
            }
        }
    }
    // Leave 6 dB of headroom.
    float peak = 0;
    for (float v : out) peak = std::max(peak, std::fabs(v));
    if (peak > 0)
        for (float& v : out) v *= 0.5f / peak;
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: wirevoice-demo-voice OUT.wav   (a mono 16-bit WAV of about 4 s)\n");
        return argc == 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) ? 0 : 2;
    }
    const std::vector<float> voice = synthesise();
    SF_INFO info{};
    info.samplerate = kRateHz;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(argv[1], SFM_WRITE, &info);
    if (!file) {
        std::fprintf(stderr, "wirevoice-demo-voice: cannot write %s: %s\n", argv[1], sf_strerror(nullptr));
        return 1;
    }
    const sf_count_t written = sf_writef_float(file, voice.data(), sf_count_t(voice.size()));
    if (sf_close(file) != 0 || written != sf_count_t(voice.size())) {
        std::fprintf(stderr, "wirevoice-demo-voice: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
