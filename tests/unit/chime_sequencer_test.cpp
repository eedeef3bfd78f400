// The chime sequencer on its own: chimes started directly at chosen machine
// times, in a minute that is no quarter, with the simulated chime timer
// driving the repeats.
#include <vector>

#include <gtest/gtest.h>

#include "clock/chime_clock.h"
#include "tests/sim/simulation.h"

namespace pendrillo {
namespace {

using sim::At;
using sim::kSecond;
using sim::Simulation;
using sim::TimerEvent;

std::vector<int64_t> CallTimes(const Simulation& sim) {
    std::vector<int64_t> times;
    for (const auto& call : sim.calls())
        times.push_back(call.mono);
    return times;
}

// Machine times at which the chime timer was stopped.
std::vector<int64_t> ChimeTimerStops(const Simulation& sim) {
    std::vector<int64_t> times;
    for (const TimerEvent& e : sim.timer_events())
        if (e.id == ID_TIMER_CHIME && e.kind == TimerEvent::kStopped)
            times.push_back(e.mono);
    return times;
}

TEST(ChimeSequencer, CountNGivesNPlusOneCallsAndStopsOnePeriodAfterTheLast) {
    const int64_t t0 = 5000;
    struct Case {
        int count;
        std::vector<int64_t> calls;
        int64_t stopped_at;
    } cases[] = {
        {0, {t0}, t0 + 1000},
        {1, {t0, t0 + 1000}, t0 + 2000},
        {2, {t0, t0 + 1000, t0 + 2000}, t0 + 3000},
        {3, {t0, t0 + 1000, t0 + 2000, t0 + 3000}, t0 + 4000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        Simulation sim(At(10, 7, 0));
        sim.StartProgram();
        sim.RunUntilMono(t0);
        StartChime(sim.window(), c.count);
        sim.RunFor(10 * kSecond);
        EXPECT_EQ(CallTimes(sim), c.calls);
        EXPECT_EQ(ChimeTimerStops(sim), std::vector<int64_t>{c.stopped_at});
        EXPECT_FALSE(sim.TimerArmed(ID_TIMER_CHIME));
        for (const auto& call : sim.calls())
            EXPECT_EQ(call.file, Simulation::kSoundPath);
    }
}

TEST(ChimeSequencer, NewStartReplacesTheCountAndRestartsThePeriod) {
    // A full hour at t0, then a quarter past at t0 + 1.5 s (a clock change):
    // the calls still due from the first chime are dropped.
    const int64_t t0 = 3000;
    Simulation sim(At(11, 7, 0));
    sim.StartProgram();
    sim.RunUntilMono(t0);
    StartChime(sim.window(), 3);
    sim.RunUntilMono(t0 + 1500);
    StartChime(sim.window(), 0);
    sim.RunFor(10 * kSecond);
    EXPECT_EQ(CallTimes(sim), (std::vector<int64_t>{t0, t0 + 1000, t0 + 1500}));
    EXPECT_EQ(ChimeTimerStops(sim), std::vector<int64_t>{t0 + 2500});
}

TEST(ChimeSequencer, TestSoundAddsOneCallAndLeavesTheChimeAlone) {
    const int64_t t0 = 3000;
    Simulation sim(At(11, 7, 0));
    sim.StartProgram();
    sim.RunUntilMono(t0);
    StartChime(sim.window(), 3);
    sim.RunUntilMono(t0 + 1300);
    sim.TestSound();
    sim.RunFor(10 * kSecond);
    EXPECT_EQ(CallTimes(sim),
              (std::vector<int64_t>{t0, t0 + 1000, t0 + 1300, t0 + 2000, t0 + 3000}));
    EXPECT_EQ(ChimeTimerStops(sim), std::vector<int64_t>{t0 + 4000});
    for (const auto& call : sim.calls())
        EXPECT_EQ(call.file, Simulation::kSoundPath) << "the same sound as the chime's";
}

TEST(ChimeSequencer, TestSoundWhileIdleArmsNoTimer) {
    Simulation sim(At(11, 7, 0));
    sim.TestSound();
    sim.RunFor(5 * kSecond);
    EXPECT_EQ(CallTimes(sim), std::vector<int64_t>{0});
    EXPECT_TRUE(sim.timer_events().empty());
}

TEST(ChimeSequencer, StrayTickWhileIdlePlaysNothingAndStopsTheTimer) {
    Simulation sim(At(11, 7, 0));
    ChimeTick(sim.window());
    EXPECT_TRUE(sim.calls().empty());
    EXPECT_EQ(ChimeTimerStops(sim), std::vector<int64_t>{0});
}

}  // namespace
}  // namespace pendrillo
