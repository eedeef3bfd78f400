// The clock as the window procedure meets it: the state a process starts
// with, start-up, timer messages for either window, Test Sound and close.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "clock/chime_clock.h"
#include "tests/sim/chimes.h"
#include "tests/sim/simulation.h"

namespace pendrillo {
namespace {

using sim::At;
using sim::kDay;
using sim::kMinute;
using sim::kSecond;
using sim::QuarterChime;
using sim::QuarterChimes;
using sim::Simulation;

// Taken before any test runs: the clock's state as this process started.
const ClockState kAtProcessStart = uhr;

void ExpectStartState(const ClockState& s) {
    EXPECT_EQ(s.zeit.ti_min, 0);
    EXPECT_EQ(s.zeit.ti_hour, 0);
    EXPECT_EQ(s.zeit.ti_hund, 0);
    EXPECT_EQ(s.zeit.ti_sec, 0);
    EXPECT_EQ(s.sek_alt, 0) << "0 counts as if midnight had been shown";
    EXPECT_EQ(std::memcmp(s.fenstertitel, ClockState{}.fenstertitel, sizeof s.fenstertitel), 0);
    EXPECT_EQ(s.fenstertitel[0], '\0');
    EXPECT_EQ(s.viertel, 0);
    EXPECT_EQ(s.halb, 0);
    EXPECT_EQ(s.dreiviertel, 0);
    EXPECT_EQ(s.ganz, 0);
    EXPECT_EQ(s.schlag_stunde, 0);
    EXPECT_EQ(s.trellum_anzahl, 0);
    EXPECT_EQ(s.hwnd_clock, nullptr);
    EXPECT_EQ(s.sound_file, kSoundFile) << "the bare name until the shell hands over the full one";
}

TEST(StartState, TheProcessAndEveryTestStartFromTheSameZeroes) {
    {
        SCOPED_TRACE("as the process started");
        ExpectStartState(kAtProcessStart);
    }
    // A simulation that has run leaves its marks; the next one starts afresh.
    {
        Simulation sim(At(10, 59, 58));
        sim.StartProgram();
        sim.RunFor(3 * kSecond);
        ASSERT_EQ(uhr.ganz, 1);
    }
    Simulation sim(At(10, 0, 0));
    SCOPED_TRACE("as a test starts");
    ExpectStartState(uhr);
}

TEST(TimerMessages, OnlyTheMainWindowsTwoTimersReachTheClock) {
    // Start in a quarter minute, so that a tick through the gate would chime
    // at once; the clock's own timer does, as the control.
    struct Case {
        const char* name;
        bool started;
        WindowHandle (*window)(const Simulation&);
        unsigned id;
        bool ticks;
    } cases[] = {
        {"clock timer before start-up", false, [](const Simulation& s) { return s.window(); },
         ID_TIMER_CLOCK, false},
        {"clock timer for the hidden window", true,
         [](const Simulation& s) { return s.hidden_window(); }, ID_TIMER_CLOCK, false},
        {"chime timer for the hidden window", true,
         [](const Simulation& s) { return s.hidden_window(); }, ID_TIMER_CHIME, false},
        {"an unknown timer", true, [](const Simulation& s) { return s.window(); }, 3, false},
        {"no window", true, [](const Simulation&) -> WindowHandle { return nullptr; },
         ID_TIMER_CLOCK, false},
        {"the clock timer for the main window", true,
         [](const Simulation& s) { return s.window(); }, ID_TIMER_CLOCK, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Simulation sim(At(10, 15, 7));
        if (c.started)
            sim.StartProgram();
        sim.PostTimer(c.window(sim), c.id);
        EXPECT_EQ(sim.caption_writes(), c.ticks ? 1u : 0u);
        EXPECT_EQ(sim.calls().size(), c.ticks ? 1u : 0u);
    }
}

TEST(TimerMessages, AStrayChimeTimerForTheMainWindowEndsNoRunningChime) {
    // Posted by someone else in the middle of a full hour, it counts as one
    // of the chime's own ticks: the next call comes early, none is added.
    Simulation sim(At(10, 59, 58, 950));
    sim.StartProgram();
    sim.RunUntilWall(At(11, 0, 0, 500));
    ASSERT_EQ(sim.calls().size(), 1u);
    sim.PostTimer(sim.window(), ID_TIMER_CHIME);
    sim.RunFor(10 * kSecond);
    EXPECT_EQ(sim.calls().size(), 4u);
}

TEST(Close, DuringAChimeStopsBothTimersAndTheSoundAndNoCallFollows) {
    Simulation sim(At(10, 59, 58, 950));
    sim.StartProgram();
    sim.RunUntilWall(At(11, 0, 1, 500));
    ASSERT_EQ(sim.calls().size(), 2u);
    ASSERT_TRUE(sim.TimerArmed(ID_TIMER_CHIME));
    ASSERT_EQ(sim.sound_stops(), 0u) << "a chime and its calls stop no sound";
    sim.Close();
    EXPECT_EQ(sim.sound_stops(), 1u) << "the call still sounding stops";
    sim.RunFor(kMinute);
    EXPECT_EQ(sim.calls().size(), 2u);
    EXPECT_FALSE(sim.TimerArmed(ID_TIMER_CLOCK));
    EXPECT_FALSE(sim.TimerArmed(ID_TIMER_CHIME));
}

// The latch remembers the hour of the last chime but not its day. Known
// limit, kept on purpose: the clock's sample carries no date.
TEST(KnownLimit, TheSameQuarterOfTheSameHourADayLaterStaysSilentOnce) {
    enum Way { kSuspend, kClockSetForward };
    for (Way way : {kSuspend, kClockSetForward}) {
        SCOPED_TRACE(way == kSuspend ? "a suspend of a day" : "the clock set forward a day");
        Simulation sim(At(10, 14, 50));
        sim.StartProgram();
        sim.RunUntilWall(At(10, 15, 10));
        ASSERT_EQ(QuarterChimes(sim.calls()), (std::vector<QuarterChime>{{10, 15, 1}}));
        if (way == kSuspend)
            sim.Stall(kDay);
        else
            sim.wall_clock().Advance(kDay);
        sim.RunFor(16 * kMinute);  // wakes at 10:15:10 the next day, runs past 10:30
        EXPECT_EQ(QuarterChimes(sim.calls()),
                  (std::vector<QuarterChime>{{10, 15, 1}, {10, 30, 2}}));
    }
}

}  // namespace
}  // namespace pendrillo
