// The chime clock's platform operations on Windows: one thin wrapper per
// call, so that no Windows type reaches the clock.
#include <windows.h>
#include <mmsystem.h>

#include "platform/platform.h"

namespace pendrillo {

namespace {

HWND AsHwnd(WindowHandle window) {
    return static_cast<HWND>(window);
}

}  // namespace

LocalTime ReadLocalTime() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    return LocalTime{now.wHour, now.wMinute, now.wSecond, now.wMilliseconds};
}

void SetCaption(WindowHandle window, const char* text) {
    SetWindowTextA(AsHwnd(window), text);
}

void PlaySoundAsync(const char* file) {
    // No SND_NODEFAULT: a missing file still gives the default sound. No
    // SND_NOSTOP: a call cuts off the one still playing.
    sndPlaySoundA(file, SND_ASYNC);
}

void StopSound() {
    // Without SND_ASYNC the call waits until the sound has stopped.
    sndPlaySoundA(nullptr, 0);
}

void ArmTimer(WindowHandle window, unsigned id, unsigned period_ms) {
    SetTimer(AsHwnd(window), id, period_ms, nullptr);
}

void StopTimer(WindowHandle window, unsigned id) {
    KillTimer(AsHwnd(window), id);
}

}  // namespace pendrillo
