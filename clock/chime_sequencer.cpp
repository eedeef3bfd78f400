// Plays one chime as a series of calls, one second apart, driven by the
// chime timer of the main window.
#include "clock/chime_clock.h"

namespace pendrillo {

const char kSoundFile[] = "trellum.wav";

void PlayCall() {
    PlaySoundAsync(uhr.sound_file);
}

void StartChime(WindowHandle hwnd, int32_t count) {
    uhr.trellum_anzahl = count;
    // Re-arming a running chime timer restarts its period from now, so a
    // chime started during another drops the calls still due from it.
    // Armed before the call, as each later call is (ChimeTick): the sound
    // call may wait for a sound still playing to stop, and the second
    // call's period counts from the first call's start, not its return.
    ArmTimer(hwnd, ID_TIMER_CHIME, CHIME_PERIOD_MS);
    PlayCall();
}

void ChimeTick(WindowHandle hwnd) {
    if (uhr.trellum_anzahl > 0) {
        --uhr.trellum_anzahl;
        // Each call's second counts from this one. A timer keeps the grid
        // it was armed on, so a tick taken late (a busy or starved host)
        // would be followed by the next one on the old grid, well under a
        // second later, cutting the late call short. Re-arming restarts the
        // period from now. Armed before the call: the sound call may wait
        // for a sound still playing to stop. If it fails, the running timer
        // goes on as before.
        ArmTimer(hwnd, ID_TIMER_CHIME, CHIME_PERIOD_MS);
        PlayCall();
    } else {
        // The timer runs one period past the last call.
        StopTimer(hwnd, ID_TIMER_CHIME);
    }
}

}  // namespace pendrillo
