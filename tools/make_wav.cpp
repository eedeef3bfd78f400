// Writes the chime's call, "trellum.wav": a cuckoo's two falling notes, a
// major third apart, well under a second so that calls one second apart
// never overlap. 16-bit mono PCM, which every Windows plays.
//
//   make_wav OUTPUT.wav
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int kRate = 22050;
constexpr double kPi = 3.14159265358979323846;

struct Note {
    double start_s;
    double length_s;
    double frequency_hz;
    double loudness;  // 0..1
};

// "Cu-ckoo": the high note short, the low one longer and softer.
const Note kCall[] = {
    {0.00, 0.20, 659.26, 0.80},  // E5
    {0.26, 0.36, 523.25, 0.65},  // C5
};
constexpr double kLength_s = 0.70;

// A soft attack and an exponential fade keep the notes from clicking and
// give them the hollow, blown sound of a cuckoo pipe.
double Envelope(double t, double length) {
    const double attack = 0.015;
    if (t < attack)
        return t / attack;
    const double release = 0.04;
    const double fade = std::exp(-2.5 * (t - attack) / length);
    return t > length - release ? fade * (length - t) / release : fade;
}

double Pipe(double phase) {
    return std::sin(phase) + 0.25 * std::sin(2 * phase) + 0.08 * std::sin(3 * phase);
}

std::vector<int16_t> Render() {
    std::vector<int16_t> samples(static_cast<size_t>(kLength_s * kRate));
    for (size_t i = 0; i < samples.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        double value = 0;
        for (const Note& note : kCall) {
            const double local = t - note.start_s;
            if (local >= 0 && local < note.length_s)
                value += note.loudness * Envelope(local, note.length_s) *
                         Pipe(2 * kPi * note.frequency_hz * local) / 1.33;
        }
        samples[i] = static_cast<int16_t>(std::lround(value * 30000));
    }
    return samples;
}

void Put16(std::FILE* f, uint16_t v) {
    const unsigned char b[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
    std::fwrite(b, 1, 2, f);
}

void Put32(std::FILE* f, uint32_t v) {
    Put16(f, static_cast<uint16_t>(v));
    Put16(f, static_cast<uint16_t>(v >> 16));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_wav OUTPUT.wav\n");
        return 2;
    }
    const std::vector<int16_t> samples = Render();
    const uint32_t data_bytes = static_cast<uint32_t>(samples.size() * 2);
    std::FILE* f = std::fopen(argv[1], "wb");
    if (!f) {
        std::perror(argv[1]);
        return 1;
    }
    std::fwrite("RIFF", 1, 4, f);
    Put32(f, 36 + data_bytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    Put32(f, 16);  // format chunk size
    Put16(f, 1);   // PCM
    Put16(f, 1);   // mono
    Put32(f, kRate);
    Put32(f, kRate * 2);  // bytes per second
    Put16(f, 2);          // block align
    Put16(f, 16);         // bits per sample
    std::fwrite("data", 1, 4, f);
    Put32(f, data_bytes);
    for (int16_t s : samples)
        Put16(f, static_cast<uint16_t>(s));
    return std::fclose(f) == 0 ? 0 : 1;
}
