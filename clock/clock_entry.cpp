// Where the window procedure hands over to the chime clock. The program and
// the simulation the clock is tested on both come in here, so that the
// tests drive exactly what the program runs.
#include "clock/chime_clock.h"

namespace pendrillo {

void StartClock(WindowHandle main_window, const char* sound_file) {
    uhr.hwnd_clock = main_window;
    uhr.sound_file = sound_file;
    ArmTimer(main_window, ID_TIMER_CLOCK, CLOCK_PERIOD_MS);
}

void OnTimer(WindowHandle window, unsigned id) {
    if (window == nullptr || window != uhr.hwnd_clock)
        return;
    if (id == ID_TIMER_CLOCK)
        ClockTick(window);
    if (id == ID_TIMER_CHIME)
        ChimeTick(window);
}

void TestSound() {
    PlayCall();
}

void StopClock(WindowHandle window) {
    StopTimer(window, ID_TIMER_CLOCK);
    StopTimer(window, ID_TIMER_CHIME);
    // The process ends next, and a call still sounding would end with it
    // anyway. Stopped first, its thread is done before the process ends:
    // under Wine, ending the process while that thread still opens the
    // sound device can abort it inside the sound server's library.
    StopSound();
}

}  // namespace pendrillo
