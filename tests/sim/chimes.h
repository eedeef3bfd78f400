// Reading a simulation's sound calls as chimes.
#ifndef PENDRILLO_TESTS_SIM_CHIMES_H
#define PENDRILLO_TESTS_SIM_CHIMES_H

#include <ostream>
#include <vector>

#include "tests/sim/simulation.h"

namespace pendrillo::sim {

struct Chime {
    int64_t first_mono;
    WallMs first_wall;
    int calls;
};

// Groups calls that follow one another exactly one second apart.
inline std::vector<Chime> GroupChimes(const std::vector<SoundCall>& calls) {
    std::vector<Chime> chimes;
    for (const SoundCall& call : calls) {
        if (!chimes.empty()) {
            Chime& last = chimes.back();
            if (call.mono == last.first_mono + last.calls * kSecond) {
                ++last.calls;
                continue;
            }
        }
        chimes.push_back(Chime{call.mono, call.wall, 1});
    }
    return chimes;
}

// The minute of the day in which a chime began, as HH:MM, and its calls.
struct QuarterChime {
    int hour, minute, calls;
    bool operator==(const QuarterChime&) const = default;
};

inline void PrintTo(const QuarterChime& q, std::ostream* os) {
    *os << q.hour << ':' << (q.minute < 10 ? "0" : "") << q.minute << " x" << q.calls;
}

inline std::vector<QuarterChime> QuarterChimes(const std::vector<SoundCall>& calls) {
    std::vector<QuarterChime> out;
    for (const Chime& chime : GroupChimes(calls)) {
        const Civil c = ToCivil(chime.first_wall);
        out.push_back(QuarterChime{c.hour, c.minute, chime.calls});
    }
    return out;
}

}  // namespace pendrillo::sim

#endif
