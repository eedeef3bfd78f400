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

// The longest file name the multimedia calls take, its terminating null
// among them.
constexpr int kMaxSoundName = 128;

// Into the ANSI code page, when every character has a place of its own in
// it (no look-alike, no '?') and the result fits `ansi`.
bool CarriedInAnsi(const wchar_t* wide, char (&ansi)[kMaxSoundName]) {
    BOOL lossy = FALSE;
    return WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, -1, ansi, sizeof ansi, nullptr,
                               &lossy) > 0 &&
           !lossy;
}

// `path`, `length` characters long, with its last part (after the last
// backslash) replaced by `name`; false when that does not fit.
bool ReplaceFileName(wchar_t (&path)[MAX_PATH], DWORD length, const char* name) {
    wchar_t* part = path + length;
    while (part > path && part[-1] != L'\\')
        --part;
    for (; *name; ++name, ++part) {
        if (part == path + MAX_PATH - 1)
            return false;
        *part = static_cast<unsigned char>(*name);
    }
    *part = L'\0';
    return true;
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

// The sound call passes its name on in the ANSI code page, and Windows'
// search for a bare name does not document the program's folder: a full
// name is the one way to be sure of the file beside the program.
const char* FileBesideProgram(const char* name) {
    static char carried[kMaxSoundName];
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH || !ReplaceFileName(path, length, name))
        return name;
    if (CarriedInAnsi(path, carried))
        return carried;
    // With short names turned off on the volume this is the long form
    // again, and carried no better.
    wchar_t short_path[MAX_PATH];
    const DWORD short_length = GetShortPathNameW(path, short_path, MAX_PATH);
    if (short_length > 0 && short_length < MAX_PATH && CarriedInAnsi(short_path, carried))
        return carried;
    return name;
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
