// The chime clock's platform operations against the real Windows API.
#include <windows.h>

#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"

namespace pendrillo {
namespace {

unsigned MillisecondsOfDay(const SYSTEMTIME& t) {
    return ((t.wHour * 60u + t.wMinute) * 60u + t.wSecond) * 1000u + t.wMilliseconds;
}

unsigned MillisecondsOfDay(const LocalTime& t) {
    return ((t.hour * 60u + t.minute) * 60u + t.second) * 1000u + t.millisecond;
}

// The wrapper's reading is bracketed by two direct ones, so the test needs no tolerance however
// slowly it runs.
TEST(ReadLocalTime, LiesBetweenTwoReadingsOfGetLocalTime) {
    for (int attempt = 0; attempt < 10; ++attempt) {
        SYSTEMTIME before, after;
        GetLocalTime(&before);
        const LocalTime now = ReadLocalTime();
        GetLocalTime(&after);
        if (MillisecondsOfDay(after) < MillisecondsOfDay(before))
            continue;  // midnight passed in between; read again
        EXPECT_LE(MillisecondsOfDay(before), MillisecondsOfDay(now));
        EXPECT_LE(MillisecondsOfDay(now), MillisecondsOfDay(after));
        EXPECT_LT(now.hour, 24u);
        // The sum alone would take 1500 ms for 1 s and 500 ms, so the field's range is checked
        // separately.
        EXPECT_LT(now.millisecond, 1000u);
        return;
    }
    FAIL() << "the clock kept crossing midnight";
}

TEST(ReadLocalTime, IsLocalTimeNotUniversalTime) {
    // Only a time zone whose offset is no whole number of hours tells the
    // two apart by their minutes: CTest gives the test one.
    SYSTEMTIME local, universal;
    GetLocalTime(&local);
    GetSystemTime(&universal);
    const LocalTime now = ReadLocalTime();
    ASSERT_FALSE(local.wMinute == universal.wMinute && local.wSecond == universal.wSecond)
        << "local time equals universal time to the second here, so it cannot tell them apart: "
           "run it with a TZ whose offset is no whole number of hours, as "
           "tests/platform/CMakeLists.txt gives it";
    EXPECT_EQ(now.minute, local.wMinute);
}

class Window : public testing::Test {
protected:
    void SetUp() override {
        hwnd_ = CreateWindowExA(0, "STATIC", "before", WS_OVERLAPPEDWINDOW, 0, 0, 100, 50, NULL,
                                NULL, GetModuleHandleA(NULL), NULL);
        ASSERT_NE(hwnd_, nullptr);
    }
    // Destroying the window also destroys its timers, so one left armed by a failed test cannot
    // reach the next.
    void TearDown() override { DestroyWindow(hwnd_); }

    // Pumps the thread's messages for `ms`; returns the times, after the
    // start, at which WM_TIMER with `id` arrived for our window.
    std::vector<DWORD> TimerMessages(unsigned id, DWORD ms) {
        std::vector<DWORD> arrivals;
        const DWORD start = GetTickCount();
        // Unsigned subtraction keeps the elapsed time right even when the tick count wraps to 0.
        while (GetTickCount() - start < ms) {
            MSG msg;
            while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
                if (msg.message == WM_TIMER && msg.hwnd == hwnd_ && msg.wParam == id)
                    arrivals.push_back(GetTickCount() - start);
                else
                    DispatchMessageA(&msg);
            }
            // Sleeps until input arrives, but at most 10 ms, so the deadline is still checked when
            // no message comes.
            MsgWaitForMultipleObjects(0, NULL, FALSE, 10, QS_ALLINPUT);
        }
        return arrivals;
    }

    HWND hwnd_ = nullptr;
};

TEST_F(Window, SetCaptionIsWhatTheWindowReadsBack) {
    SetCaption(hwnd_, "Aktuelle Uhrzeit: 09:05:07");
    char text[100];
    GetWindowTextA(hwnd_, text, sizeof text);
    EXPECT_STREQ(text, "Aktuelle Uhrzeit: 09:05:07");
}

TEST_F(Window, ArmedTimerDeliversMessagesWithItsIdentifier) {
    ArmTimer(hwnd_, 2, 100);
    const std::vector<DWORD> arrivals = TimerMessages(2, 1000);
    StopTimer(hwnd_, 2);
    EXPECT_GE(arrivals.size(), 2u);
    if (!arrivals.empty()) {
        // The tick count advances in coarse steps, hence 10 ms of slack below the period of 100.
        EXPECT_GE(arrivals[0], 90u) << "came before its period";
    }
}

TEST_F(Window, RearmingRestartsThePeriodFromNow) {
    ArmTimer(hwnd_, 2, 600);
    // Runs half the first period; the arrivals do not matter here.
    TimerMessages(2, 300);
    ArmTimer(hwnd_, 2, 600);
    // Had the first arming gone on, a message would come 300 ms from here.
    const std::vector<DWORD> arrivals = TimerMessages(2, 1500);
    StopTimer(hwnd_, 2);
    ASSERT_FALSE(arrivals.empty());
    // 550 lies well above the 300 ms left of the first arming and just under the full 600.
    EXPECT_GE(arrivals[0], 550u);
}

TEST_F(Window, StoppedTimerSendsNoMoreAndStoppingAgainIsHarmless) {
    ArmTimer(hwnd_, 1, 50);
    // Shows the timer firing first, so that the silence checked at the end, eight periods long,
    // can only come from the stop.
    EXPECT_FALSE(TimerMessages(1, 500).empty());
    StopTimer(hwnd_, 1);
    StopTimer(hwnd_, 1);
    StopTimer(hwnd_, 2);  // never armed
    EXPECT_TRUE(TimerMessages(1, 400).empty());
}

}  // namespace
}  // namespace pendrillo
