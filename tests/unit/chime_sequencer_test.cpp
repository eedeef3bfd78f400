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

// A stall (the thread busy, the host starved) from `stall_from` after the
// start, for `stall_ms`: the call it held back comes when it ends, and each
// later call a full period after the one before, never sooner. A sound call
// that holds the thread (waiting for the sound before it to stop) stretches
// no period: each call's second counts from the start of the call before.
TEST(ChimeSequencer, CountNGivesNPlusOneCallsAPeriodApartAndStopsOnePeriodAfterTheLast) {
    const int64_t t0 = 5000;
    struct Case {
        int count;
        int64_t stall_from, stall_ms;  // no stall where stall_ms is 0
        std::vector<int64_t> calls;
        int64_t stopped_at;
        int64_t sound_call_ms = 0;  // how long each sound call holds the thread
    } cases[] = {
        {0, 0, 0, {t0}, t0 + 1000},
        {1, 0, 0, {t0, t0 + 1000}, t0 + 2000},
        {2, 0, 0, {t0, t0 + 1000, t0 + 2000}, t0 + 3000},
        {3, 0, 0, {t0, t0 + 1000, t0 + 2000, t0 + 3000}, t0 + 4000},
        // A full hour's chime held back at each of its ticks in turn.
        {3, 500, 800, {t0, t0 + 1300, t0 + 2300, t0 + 3300}, t0 + 4300},
        {3, 1900, 800, {t0, t0 + 1000, t0 + 2700, t0 + 3700}, t0 + 4700},
        {3, 2800, 600, {t0, t0 + 1000, t0 + 2000, t0 + 3400}, t0 + 4400},
        {3, 3500, 700, {t0, t0 + 1000, t0 + 2000, t0 + 3000}, t0 + 4200},
        // Longer than a period, and longer than two.
        {3, 50, 1500, {t0, t0 + 1550, t0 + 2550, t0 + 3550}, t0 + 4550},
        {3, 50, 2500, {t0, t0 + 2550, t0 + 3550, t0 + 4550}, t0 + 5550},
        {1, 200, 3000, {t0, t0 + 3200}, t0 + 4200},
        // Sound calls that each hold the thread 50 ms.
        {1, 0, 0, {t0, t0 + 1000}, t0 + 2000, 50},
        {3, 0, 0, {t0, t0 + 1000, t0 + 2000, t0 + 3000}, t0 + 4000, 50},
        {3, 1900, 800, {t0, t0 + 1000, t0 + 2700, t0 + 3700}, t0 + 4700, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "count " << c.count << ", stall from t0 + " << c.stall_from << " for "
                     << c.stall_ms << " ms, sound calls of " << c.sound_call_ms << " ms");
        Simulation sim(At(10, 7, 0));
        sim.SetSoundCallBlocks(c.sound_call_ms);
        sim.StartProgram();
        sim.RunUntilMono(t0);
        StartChime(sim.window(), c.count);
        if (c.stall_ms > 0) {
            sim.RunUntilMono(t0 + c.stall_from);
            sim.Stall(c.stall_ms);
        }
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
