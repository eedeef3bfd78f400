// The caption clock and the quarter-hour checks, driven through a simulated
// machine whose wall clock can be set, jumped and paused.
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "clock/chime_clock.h"
#include "tests/sim/chimes.h"
#include "tests/sim/simulation.h"

namespace pendrillo {
namespace {

using sim::At;
using sim::Civil;
using sim::kHour;
using sim::kMinute;
using sim::kSecond;
using sim::QuarterChime;
using sim::QuarterChimes;
using sim::Simulation;
using sim::ToWall;
using sim::WallMs;

std::string Caption(int hour, int minute, int second) {
    char text[64];
    std::snprintf(text, sizeof text, "Aktuelle Uhrzeit: %02d:%02d:%02d", hour, minute, second);
    return text;
}

std::string CaptionAt(WallMs t) {
    const Civil c = sim::ToCivil(t);
    return Caption(c.hour, c.minute, c.second);
}

TEST(Gettime, KeepsHourMinuteSecondAndHundredthsAndDropsTheDate) {
    struct Case {
        Civil wall;
        uint8_t hour, minute, second, hundredths;
    } cases[] = {
        {{2026, 12, 31, 23, 59, 58, 999}, 23, 59, 58, 99},
        {{2027, 1, 1, 0, 0, 0, 0}, 0, 0, 0, 0},
        {{2026, 3, 2, 9, 5, 7, 15}, 9, 5, 7, 1},
        {{2026, 3, 2, 12, 30, 45, 509}, 12, 30, 45, 50},
    };
    for (const Case& c : cases) {
        Simulation sim(ToWall(c.wall));
        time t{};
        gettime(&t);
        EXPECT_EQ(t.ti_hour, c.hour);
        EXPECT_EQ(t.ti_min, c.minute);
        EXPECT_EQ(t.ti_sec, c.second);
        EXPECT_EQ(t.ti_hund, c.hundredths);
    }
}

TEST(Gettime, RecordIsFourBytesMinuteFirst) {
    static_assert(sizeof(time) == 4);
    static_assert(offsetof(time, ti_min) == 0 && offsetof(time, ti_hour) == 1 &&
                  offsetof(time, ti_hund) == 2 && offsetof(time, ti_sec) == 3);
}

TEST(Caption, ShowsTheTimeAsTwoDigitFieldsOnThe24HourClock) {
    struct Case {
        int hour, minute, second;
    } cases[] = {{9, 5, 7}, {0, 0, 0}, {23, 59, 59}, {12, 34, 56}, {10, 10, 10}, {0, 0, 1}};
    for (const Case& c : cases) {
        const WallMs shown = At(c.hour, c.minute, c.second);
        // Start two seconds early so that the second changes on the way in.
        Simulation sim(shown - 2 * kSecond + 50);
        sim.StartProgram();
        sim.RunUntilWall(shown + 150);
        const std::string expected = Caption(c.hour, c.minute, c.second);
        EXPECT_EQ(sim.caption(), expected);
        EXPECT_EQ(std::string(uhr.fenstertitel), expected);
        EXPECT_EQ(std::strlen(uhr.fenstertitel), 26u);
    }
}

TEST(Gate, StartAtMidnightShowsNothingUntilTheSecondTurns) {
    // The start value of the time shown is midnight, so samples in its
    // second end at the gate and the first caption comes about 1.2 s after
    // arming. Second 0 of any other minute is a time not yet shown.
    struct Case {
        WallMs start;
        int64_t first_caption_at;  // machine time after arming
        std::string caption;
    } cases[] = {
        {ToWall({2026, 12, 31, 23, 59, 59, 950}), 1200, "Aktuelle Uhrzeit: 00:00:01"},
        {At(10, 19, 59, 950), 200, Caption(10, 20, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(sim::Format(c.start));
        Simulation sim(c.start);
        sim.StartProgram();
        sim.RunFor(c.first_caption_at - 1);
        EXPECT_EQ(sim.caption_writes(), 0u);
        sim.RunFor(1);
        EXPECT_EQ(sim.caption(), c.caption);
    }
}

TEST(Gate, WritesTheCaptionOncePerSecondAtTheFirstSampleOfIt) {
    Simulation sim(At(10, 20, 5, 300));
    sim.KeepCaptions();
    sim.StartProgram();
    sim.RunFor(10 * kSecond);
    // Samples at :05.5, :05.7, :05.9, :06.1, ...: the first sample shows
    // second 5, then the first sample in each new second shows it.
    ASSERT_EQ(sim.captions().size(), 11u);
    EXPECT_EQ(sim.captions()[0], std::make_pair(int64_t{200}, Caption(10, 20, 5)));
    for (size_t i = 1; i < sim.captions().size(); ++i) {
        EXPECT_EQ(sim.captions()[i].first, 800 + static_cast<int64_t>(i - 1) * 1000);
        EXPECT_EQ(sim.captions()[i].second, Caption(10, 20, 5 + static_cast<int>(i)));
    }
}

TEST(Gate, LateTickShowsTheCurrentSecondAndSkipsThoseBetween) {
    Simulation sim(At(10, 20, 10, 50));
    sim.KeepCaptions();
    sim.StartProgram();
    sim.RunFor(500);  // shows 10:20:10
    sim.Stall(2500);  // the thread is busy; the timer fires once afterwards
    sim.RunFor(1);
    EXPECT_EQ(sim.caption(), Caption(10, 20, 13));
    for (const auto& entry : sim.captions()) {
        EXPECT_NE(entry.second, Caption(10, 20, 11));
        EXPECT_NE(entry.second, Caption(10, 20, 12));
    }
}

TEST(Gate, TheFirstSampleAfterAPauseOfWholeMinutesShowsItsTime) {
    // The sample after a pause of whole minutes shows the same second as
    // the caption before it, in another minute: it is a new time, shown at
    // once. Waiting for the next second would show a minute-old caption.
    enum Way { kSuspend, kClockSetForward };
    struct Case {
        int64_t pause;
        int hour, minute;  // of the caption after it, at second 30
    } cases[] = {{kMinute, 10, 21}, {2 * kMinute, 10, 22}, {kHour, 11, 20}};
    for (const Case& c : cases) {
        for (Way way : {kSuspend, kClockSetForward}) {
            SCOPED_TRACE(testing::Message() << (way == kSuspend ? "suspend" : "clock set forward")
                                            << " of " << c.pause / kSecond << " s");
            Simulation sim(At(10, 20, 29, 950));
            sim.StartProgram();
            sim.RunUntilWall(At(10, 20, 30, 500));
            ASSERT_EQ(sim.caption(), Caption(10, 20, 30));
            const uint64_t writes = sim.caption_writes();
            if (way == kSuspend)
                sim.Stall(c.pause);
            else
                sim.wall_clock().Advance(c.pause);
            sim.RunFor(200);  // the next tick: at once after a suspend
            EXPECT_EQ(sim.caption(), Caption(c.hour, c.minute, 30));
            EXPECT_EQ(sim.caption_writes(), writes + 1);
            EXPECT_TRUE(sim.calls().empty());
        }
    }
}

TEST(Gate, AMinuteStalledAcrossAQuarterChimesAtTheResumeInItsMinute) {
    // Held up from the second before the quarter for a whole minute, the
    // clock resumes inside the quarter's minute, at the second it stopped
    // in: its first sample shows the quarter's minute and starts its chime.
    struct Case {
        int hour, minute, calls;
    } cases[] = {{10, 15, 1}, {11, 0, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.hour << ':' << c.minute);
        const WallMs quarter = At(c.hour, c.minute, 0);
        Simulation sim(quarter - 1050);
        sim.StartProgram();
        sim.RunUntilWall(quarter - 500);
        ASSERT_EQ(sim.caption(), CaptionAt(quarter - 500));
        sim.Stall(kMinute);
        const int64_t resumed = sim.mono();
        sim.RunFor(1);
        EXPECT_EQ(sim.caption(), Caption(c.hour, c.minute, 59));
        sim.RunFor(10 * kSecond);
        ASSERT_EQ(static_cast<int>(sim.calls().size()), c.calls);
        for (size_t i = 0; i < sim.calls().size(); ++i)
            EXPECT_EQ(sim.calls()[i].mono, resumed + static_cast<int64_t>(i) * kSecond);
    }
}

struct QuarterCase {
    int hour, minute, calls;
};

void PrintTo(const QuarterCase& q, std::ostream* os) {
    *os << q.hour << ':' << q.minute << " -> " << q.calls << " calls";
}

class EachQuarter : public testing::TestWithParam<QuarterCase> {};

TEST_P(EachQuarter, ChimesItsCallsOneSecondApartOnceInItsMinute) {
    const QuarterCase q = GetParam();
    const WallMs quarter = At(q.hour, q.minute, 0);
    Simulation sim(quarter - 10 * kSecond + 50);
    sim.KeepCaptions();
    sim.StartProgram();
    sim.RunUntilWall(quarter + 70 * kSecond);  // the whole minute and beyond

    std::vector<sim::SoundCall> calls;  // those made in the minute
    for (const auto& call : sim.calls())
        if (sim::ToCivil(call.wall).minute == q.minute)
            calls.push_back(call);
    ASSERT_EQ(static_cast<int>(calls.size()), q.calls);
    if (q.calls == 0)
        return;
    // The first call comes at the first sample of the minute, none before.
    EXPECT_EQ(calls.size(), sim.calls().size());
    EXPECT_GE(calls[0].wall, quarter);
    EXPECT_LT(calls[0].wall, quarter + 200);
    for (size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].mono, calls[0].mono + static_cast<int64_t>(i) * kSecond);
        EXPECT_EQ(calls[i].file, Simulation::kSoundPath);
    }
    // The caption already shows the quarter's minute when the first call sounds.
    bool found = false;
    for (const auto& [mono, text] : sim.captions())
        if (mono == calls[0].mono)
            found = text == Caption(q.hour, q.minute, 0);
    EXPECT_TRUE(found);
}

INSTANTIATE_TEST_SUITE_P(QuarterTable, EachQuarter,
                         testing::Values(QuarterCase{10, 15, 1}, QuarterCase{10, 30, 2},
                                         QuarterCase{10, 45, 3}, QuarterCase{11, 0, 4},
                                         QuarterCase{0, 0, 4},  // midnight: the hour plays no part
                                         QuarterCase{13, 0, 4}, QuarterCase{10, 1, 0},
                                         QuarterCase{10, 16, 0}, QuarterCase{10, 44, 0},
                                         QuarterCase{10, 59, 0}));

TEST(StartInsideAQuarterMinute, ChimesAtTheFirstSampleWhateverTheSecond) {
    struct Case {
        WallMs start;
        int calls;
    } cases[] = {
        {At(10, 15, 30), 1},
        {At(11, 0, 20), 4},
        {At(10, 45, 59, 700), 3},  // first sample at :59.9, still in the minute
        {At(10, 30, 59, 900), 0},  // first sample at 10:31:00.1, too late
    };
    for (const Case& c : cases) {
        Simulation sim(c.start);
        sim.StartProgram();
        sim.RunFor(10 * kSecond);
        ASSERT_EQ(static_cast<int>(sim.calls().size()), c.calls) << sim::Format(c.start);
        if (c.calls > 0) {
            EXPECT_EQ(sim.calls()[0].mono, 200);
        }
    }
}

TEST(Midnight, ShowsZerosAndChimesTheFullHour) {
    Simulation sim(ToWall({2026, 12, 31, 23, 59, 58, 900}));
    sim.StartProgram();
    sim.RunUntilWall(ToWall({2027, 1, 1, 0, 0, 0, 150}));
    EXPECT_EQ(sim.caption(), "Aktuelle Uhrzeit: 00:00:00");
    sim.RunFor(10 * kSecond);
    EXPECT_EQ(QuarterChimes(sim.calls()), (std::vector<QuarterChime>{{0, 0, 4}}));
}

TEST(UninterruptedRunning, ADayChimesEveryQuarterInTurn) {
    Simulation sim(At(0, 1, 30));
    sim.StartProgram();
    sim.RunFor(24 * kHour);
    std::vector<QuarterChime> expected;
    for (int quarter = 1; quarter <= 96; ++quarter) {
        const int minutes = quarter * 15;
        const int minute = minutes % 60;
        expected.push_back({(minutes / 60) % 24, minute, minute == 0 ? 4 : minute / 15});
    }
    EXPECT_EQ(QuarterChimes(sim.calls()), expected);
}

// A pause (suspend, or a clock set forward across them) that swallows m
// quarter minutes after 12:15 has chimed; afterwards the clock runs on for
// two hours. Every quarter reached after the pause chimes with its count;
// the missed ones are not made up, and nothing sounds at the wake.
class MissedQuarters : public testing::TestWithParam<int> {};

TEST_P(MissedQuarters, EveryQuarterAfterThePauseStillChimes) {
    const int m = GetParam();
    Simulation sim(At(11, 59, 50));
    sim.StartProgram();
    sim.RunUntilWall(At(12, 16, 0));
    ASSERT_EQ(QuarterChimes(sim.calls()), (std::vector<QuarterChime>{{12, 0, 4}, {12, 15, 1}}));

    const WallMs last_missed = At(12, 15, 0) + m * 15 * kMinute;
    sim.Stall(last_missed + kMinute + 5 * kSecond - sim.wall_clock().Now());
    const size_t calls_before_wake = sim.calls().size();
    sim.RunFor(2 * kSecond);
    EXPECT_EQ(sim.calls().size(), calls_before_wake) << "late chime after the wake";

    sim.RunFor(2 * kHour);
    std::vector<QuarterChime> expected = {{12, 0, 4}, {12, 15, 1}};
    for (int k = m + 1; k <= m + 8; ++k) {
        const int minutes = 12 * 60 + 15 + k * 15;
        const int minute = minutes % 60;
        expected.push_back({(minutes / 60) % 24, minute, minute == 0 ? 4 : minute / 15});
    }
    EXPECT_EQ(QuarterChimes(sim.calls()), expected);
}

INSTANTIATE_TEST_SUITE_P(Pauses, MissedQuarters, testing::Range(1, 9));

TEST(ClockSetBack, AcrossAQuarterChimesItAgainAndThenEveryQuarterInTurn) {
    Simulation sim(At(10, 29, 50));
    sim.StartProgram();
    sim.RunUntilWall(At(10, 31, 0));
    sim.wall_clock().SetNow(At(10, 14, 0));
    sim.RunUntilWall(At(11, 1, 0));
    EXPECT_EQ(QuarterChimes(sim.calls()),
              (std::vector<QuarterChime>{
                  {10, 30, 2}, {10, 15, 1}, {10, 30, 2}, {10, 45, 3}, {11, 0, 4}}));
}

TEST(ClockSetBack, IntoTheMinuteThatHasJustChimedStaysSilent) {
    struct Case {
        const char* name;
        WallMs set_to;
    } cases[] = {
        {"within the minute", At(10, 15, 5, 30)},
        {"just before the minute", At(10, 14, 50, 30)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Simulation sim(At(10, 14, 50));
        sim.StartProgram();
        sim.RunUntilWall(At(10, 15, 40));
        sim.wall_clock().SetNow(c.set_to);
        sim.RunUntilWall(At(10, 31, 0));
        EXPECT_EQ(QuarterChimes(sim.calls()),
                  (std::vector<QuarterChime>{{10, 15, 1}, {10, 30, 2}}));
    }
}

TEST(ClockSetForward, TheSameQuarterAnHourLaterChimes) {
    Simulation sim(At(10, 14, 50));
    sim.StartProgram();
    sim.RunUntilWall(At(10, 16, 0));
    sim.wall_clock().SetNow(At(11, 14, 50));
    sim.RunUntilWall(At(11, 16, 0));
    EXPECT_EQ(QuarterChimes(sim.calls()), (std::vector<QuarterChime>{{10, 15, 1}, {11, 15, 1}}));
}

TEST(DaylightSaving, ShiftsOfAnHourLeaveEveryQuarterChimingInItsTurn) {
    struct Case {
        const char* name;
        WallMs jump_at, jump_to;
        std::vector<QuarterChime> expected;
    } cases[] = {
        {"spring forward 02:00 -> 03:00",
         At(2, 0, 0),
         At(3, 0, 0),
         {{1, 30, 2}, {1, 45, 3}, {3, 0, 4}, {3, 15, 1}, {3, 30, 2}}},
        {"fall back 03:00 -> 02:00",
         At(3, 0, 0),
         At(2, 0, 0),
         {{2, 30, 2},
          {2, 45, 3},
          {2, 0, 4},
          {2, 15, 1},
          {2, 30, 2},
          {2, 45, 3},
          {3, 0, 4},
          {3, 15, 1},
          {3, 30, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Simulation sim(c.jump_at - 40 * kMinute + 50);
        sim.StartProgram();
        sim.RunUntilWall(c.jump_at);
        sim.wall_clock().SetNow(c.jump_to);
        sim.RunFor(c.jump_at - c.jump_to > 0 ? 95 * kMinute : 35 * kMinute);
        EXPECT_EQ(QuarterChimes(sim.calls()), c.expected);
    }
}

}  // namespace
}  // namespace pendrillo
