// Plays one chime as a series of calls, one second apart, driven by the
// chime timer of the main window.
#include "clock/chime_clock.h"

namespace pendrillo {

const char kSoundFile[] = "trellum.wav";

namespace {

// Calls still to come after the one that sounded last.
int32_t trellum_anzahl;

}  // namespace

void PlayCall() {
    PlaySoundAsync(kSoundFile);
}

void StartChime(WindowHandle hwnd, int32_t count) {
    PlayCall();
    trellum_anzahl = count;
    // Re-arming a running chime timer restarts its period from now, so a
    // chime started during another drops the calls still due from it.
    ArmTimer(hwnd, ID_TIMER_CHIME, CHIME_PERIOD_MS);
}

void ChimeTick(WindowHandle hwnd) {
    if (trellum_anzahl > 0) {
        --trellum_anzahl;
        PlayCall();
    } else {
        // The timer runs one period past the last call.
        StopTimer(hwnd, ID_TIMER_CHIME);
    }
}

void ResetChimeSequencer() {
    trellum_anzahl = 0;
}

}  // namespace pendrillo
