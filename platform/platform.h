// The few operating-system services the chime clock needs, as plain C++.
// The Windows side lives in platform/win32.cpp; the native tests link a
// simulated one instead. Nothing here names a window-system type.
#ifndef PENDRILLO_PLATFORM_PLATFORM_H
#define PENDRILLO_PLATFORM_PLATFORM_H

namespace pendrillo {

// A window, as far as the clock is concerned: something to write a caption
// on and to hang timers from. On Windows it is the HWND itself.
using WindowHandle = void*;

// Local wall-clock time of day, as the platform reports it.
struct LocalTime {
    unsigned hour;         // 0..23
    unsigned minute;       // 0..59
    unsigned second;       // 0..59
    unsigned millisecond;  // 0..999
};

LocalTime ReadLocalTime();
void SetCaption(WindowHandle window, const char* text);
// Starts playing a sound file by name and returns at once; a sound of ours
// still playing is cut off.
void PlaySoundAsync(const char* file);
// The full name of the file `name` (plain ASCII, no folder) beside the
// program's own exe, in a form that the ANSI sound call can carry: the long
// form when the ANSI code page holds every character of it and it stays
// under the 128 characters Windows documents for multimedia file names,
// else the folder's short form under the same conditions, else `name`
// itself. Works it out anew on each call, into storage of its own that the
// next call overwrites: the shell calls it once, at start-up.
const char* FileBesideProgram(const char* name);
// Stops a sound of ours still playing, and returns once it has stopped.
void StopSound();
// Arms a periodic timer, or restarts its period if it already runs.
void ArmTimer(WindowHandle window, unsigned id, unsigned period_ms);
// Stops a timer; harmless when it does not run.
void StopTimer(WindowHandle window, unsigned id);

}  // namespace pendrillo

#endif
