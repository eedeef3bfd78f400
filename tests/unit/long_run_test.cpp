// Long simulated runs with the troubles a desktop clock meets: suspends of
// seconds to days, a busy thread, the clock set forward and back, setting it
// back into the minute that has just chimed, and daylight-saving shifts on
// their real dates. A model follows every clock tick from outside and says
// which chimes are due; the calls the clock made must be exactly those.
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "tests/sim/simulation.h"

namespace pendrillo {
namespace {

using sim::Civil;
using sim::kDay;
using sim::kHour;
using sim::kMinute;
using sim::kSecond;
using sim::Simulation;
using sim::ToCivil;
using sim::ToWall;
using sim::WallMs;

// What a user expects of the clock, written from the outside: a sample of a
// time not shown last (its hour, minute or second new) is a tick through the
// gate; such a tick in a quarter minute chimes unless the last chime was for
// the same quarter of the same hour.
// That is a clock set back into the minute that has just chimed, but also a
// suspend or a clock set forward of about a whole day that wakes in that
// quarter minute: the key has no date, like the clock's own, so this model
// cannot tell the two apart either (clock_entry_test pins that limit).
class QuarterModel {
public:
    struct Due {
        int64_t mono;
        int calls;
    };

    void OnClockTick(WallMs wall, int64_t mono) {
        const Civil c = ToCivil(wall);
        const int shown = c.hour * 3600 + c.minute * 60 + c.second;
        if (shown == shown_)
            return;
        shown_ = shown;
        ++ticks_through_gate_;
        const int key = c.minute % 15 == 0 ? c.hour * 60 + c.minute : -1;
        const bool new_visit = key != visiting_key_;
        visiting_key_ = key;
        if (key < 0)
            return;
        quarter_visits_ += new_visit;
        if (key == last_chimed_key_) {
            silent_returns_ += new_visit;
            return;
        }
        last_chimed_key_ = key;
        due_.push_back(Due{mono, c.minute == 0 ? 4 : c.minute / 15});
    }

    // The call times these chimes give: one a second, each chime cut short
    // by the start of the next.
    std::vector<int64_t> CallTimes() const {
        std::vector<int64_t> times;
        for (size_t i = 0; i < due_.size(); ++i) {
            for (int k = 0; k < due_[i].calls; ++k) {
                const int64_t t = due_[i].mono + k * kSecond;
                if (i + 1 < due_.size() && t >= due_[i + 1].mono)
                    break;
                times.push_back(t);
            }
        }
        return times;
    }

    size_t chimes() const { return due_.size(); }
    uint64_t ticks_through_gate() const { return ticks_through_gate_; }
    uint64_t quarter_visits() const { return quarter_visits_; }
    uint64_t silent_returns() const { return silent_returns_; }

private:
    int shown_ = 0;  // second of the day; the clock starts as if midnight was shown
    int last_chimed_key_ = -1;
    int visiting_key_ = -1;  // quarter minute of the latest tick, or -1
    uint64_t ticks_through_gate_ = 0;
    uint64_t quarter_visits_ = 0;
    uint64_t silent_returns_ = 0;
    std::vector<Due> due_;
};

int Weekday(WallMs t) {  // 0 = Sunday
    const int64_t days = t / kDay;
    return static_cast<int>((days + 4) % 7);
}

WallMs LastSundayAt(int year, int month, int hour) {
    const int next_month = month % 12 + 1;
    const int next_year = month == 12 ? year + 1 : year;
    WallMs day = ToWall({next_year, next_month, 1, 0, 0, 0, 0}) - kDay;
    while (Weekday(day) != 0)
        day -= kDay;
    return day + hour * kHour;
}

struct Shift {
    WallMs at;
    int64_t by;
    bool done;
};

struct Tally {
    uint64_t suspends = 0, whole_minutes = 0, busy = 0, forward = 0, back = 0, back_into_chimed = 0,
             dst = 0;
};

// Runs the clock for `duration` of machine time from New Year 2027 with a
// trouble every few minutes to hours, and compares every call with the model.
void RunTroubledClock(int64_t duration, uint64_t seed, const char* label) {
    const WallMs start = ToWall({2027, 1, 1, 0, 0, 7, 130});
    Simulation sim(start);
    QuarterModel model;
    sim.on_clock_tick = [&](WallMs wall) { model.OnClockTick(wall, sim.mono()); };
    // Central European rules: forward at 02:00 in late March, back at 03:00
    // in late October. A running clock makes the shift at its instant; one
    // that slept or was set across it makes it at once afterwards.
    std::vector<Shift> shifts = {{LastSundayAt(2027, 3, 2), kHour, false},
                                 {LastSundayAt(2027, 10, 3), -kHour, false}};
    Tally tally;
    auto shift_if_passed = [&] {
        for (Shift& shift : shifts) {
            if (!shift.done && sim.wall_clock().Now() >= shift.at) {
                sim.wall_clock().Advance(shift.by);
                shift.done = true;
                ++tally.dst;
            }
        }
    };
    std::mt19937_64 random(seed);
    auto uniform = [&](int64_t lo, int64_t hi) {
        return std::uniform_int_distribution<int64_t>(lo, hi)(random);
    };
    auto log_uniform = [&](int64_t lo, int64_t hi) {
        const double x = std::uniform_real_distribution<double>(std::log(lo), std::log(hi))(random);
        return static_cast<int64_t>(std::exp(x));
    };

    sim.StartProgram();
    while (sim.mono() < duration) {
        int64_t run = log_uniform(kMinute, 6 * kHour);
        for (const Shift& shift : shifts) {
            const WallMs now = sim.wall_clock().Now();
            if (!shift.done && shift.at > now && shift.at <= now + run) {
                sim.RunFor(shift.at - now);
                run -= shift.at - now;
                shift_if_passed();
            }
        }
        sim.RunFor(run);

        const int trouble = static_cast<int>(uniform(0, 99));
        // A stall during a chime delays its remaining calls, as late timer
        // messages do; the model keeps to chimes whose timer runs freely.
        if (trouble < 50)
            while (sim.TimerArmed(ID_TIMER_CHIME))
                sim.RunFor(kSecond);
        if (trouble < 10) {
            // To the millisecond: the sample after it shows the second of
            // the caption before it, in another minute.
            sim.Stall(uniform(1, 180) * kMinute);
            ++tally.whole_minutes;
        } else if (trouble < 35) {
            sim.Stall(log_uniform(kSecond, 3 * kDay));
            ++tally.suspends;
        } else if (trouble < 50) {
            sim.Stall(uniform(300, 5 * kSecond));
            ++tally.busy;
        } else if (trouble < 70) {
            sim.wall_clock().Advance(log_uniform(kSecond, 3 * kHour));
            ++tally.forward;
        } else if (trouble < 90) {
            sim.wall_clock().Advance(-log_uniform(kSecond, 2 * kHour));
            ++tally.back;
        } else if (!sim.calls().empty()) {
            // Back to just before, or into, the minute of the latest chime.
            const WallMs chimed = sim.calls().back().wall;
            const WallMs minute = chimed - chimed % kMinute;
            sim.wall_clock().SetNow(minute + uniform(-20 * kSecond, 50 * kSecond));
            ++tally.back_into_chimed;
        }
        shift_if_passed();
    }

    std::vector<int64_t> actual;
    for (const auto& call : sim.calls())
        actual.push_back(call.mono);
    const std::vector<int64_t> expected = model.CallTimes();
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i)
        ASSERT_EQ(actual[i], expected[i])
            << "call " << i << " at " << sim::Format(sim.calls()[i].wall) << ", the one before at "
            << (i > 0 ? sim::Format(sim.calls()[i - 1].wall) : "-") << " mono "
            << (i > 0 ? actual[i - 1] : 0);
    EXPECT_EQ(tally.dst, 2u);

    std::printf(
        "%s: %.1f days of machine time, %llu ticks through the gate, %llu quarter minutes "
        "reached, %zu chimes, %zu calls, %llu silent returns into a chimed minute; "
        "%llu suspends, %llu of whole minutes, %llu busy stalls, %llu clock sets forward, "
        "%llu back, %llu back into a chimed minute, %llu daylight-saving shifts\n",
        label, static_cast<double>(sim.mono()) / kDay,
        static_cast<unsigned long long>(model.ticks_through_gate()),
        static_cast<unsigned long long>(model.quarter_visits()), model.chimes(), actual.size(),
        static_cast<unsigned long long>(model.silent_returns()),
        static_cast<unsigned long long>(tally.suspends),
        static_cast<unsigned long long>(tally.whole_minutes),
        static_cast<unsigned long long>(tally.busy), static_cast<unsigned long long>(tally.forward),
        static_cast<unsigned long long>(tally.back),
        static_cast<unsigned long long>(tally.back_into_chimed),
        static_cast<unsigned long long>(tally.dst));
}

TEST(TroubledClock, AYearOfSuspendsClockChangesAndDaylightSaving) {
    RunTroubledClock(365 * kDay, 20271, "simulated year");
}

}  // namespace
}  // namespace pendrillo
