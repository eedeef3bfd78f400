// The chime clock: the caption that shows the local time to the second, and
// the quarter-hour chimes of one to four calls, one second apart.
//
// The window procedure drives it through four entry points: StartClock once
// the main window exists, OnTimer for every timer message, TestSound for the
// menu command and StopClock for a close request. Everything it remembers is
// one record in static storage, zero when the process starts.
#ifndef PENDRILLO_CLOCK_CHIME_CLOCK_H
#define PENDRILLO_CLOCK_CHIME_CLOCK_H

#include <cstdint>

#include "platform/platform.h"

namespace pendrillo {

// Timer identifiers on the main window, and their periods.
enum : unsigned { ID_TIMER_CLOCK = 1, ID_TIMER_CHIME = 2 };
enum : unsigned { CLOCK_PERIOD_MS = 200, CHIME_PERIOD_MS = 1000 };

// The sound of one call: the file of this name beside the program. Until
// the shell hands over its full name (StartClock), the clock plays it by
// this bare name.
extern const char kSoundFile[];

// Time of day; the minute comes before the hour.
struct time {
    uint8_t ti_min;
    uint8_t ti_hour;
    uint8_t ti_hund;  // hundredths of a second
    uint8_t ti_sec;
};

// Everything the chime clock remembers. The initialisers are the state of a
// freshly started process, and the only place where it is written down: the
// process starts from them, and so does every test.
struct ClockState {
    time zeit{};               // the latest sample
    int32_t sek_alt = 0;       // second of the day (hour, minute and second)
                               // of the caption written last; 0 counts as if
                               // midnight, 00:00:00, had been shown
    char fenstertitel[100]{};  // the caption written last

    // One latch per quarter. A set latch means that quarter has chimed and
    // no other quarter has chimed since.
    int32_t viertel = 0;      // quarter past
    int32_t halb = 0;         // half past
    int32_t dreiviertel = 0;  // quarter to
    int32_t ganz = 0;         // full hour
    // The hour in which the last chime began; see QuarterIsDue.
    int32_t schlag_stunde = 0;

    int32_t trellum_anzahl = 0;  // calls still to come in the running chime

    WindowHandle hwnd_clock = nullptr;    // the main window, which carries the timers
    const char* sound_file = kSoundFile;  // what every call plays
};

extern constinit ClockState uhr;

// Start-up: the clock lives on the main window, and its timer starts now.
// Every call from now on plays `sound_file`, which has to stay as it is for
// the life of the process.
void StartClock(WindowHandle main_window, const char* sound_file);

// A timer message for `window`. Only the main window's two timers reach the
// clock: anyone may post a timer message to any window, and one handed on
// for the hidden window would turn its title into the time.
void OnTimer(WindowHandle window, unsigned id);

// The Test Sound command: one call, the running chime left alone.
void TestSound();

// A close request to `window`: both timers stop, so no call follows, and a
// call still sounding stops.
void StopClock(WindowHandle window);

// Reads the local time once; the date is dropped.
void gettime(time* t);

// One sample of the clock: rewrites the caption when the time it shows has
// changed and starts the chime of a quarter hour that has just begun.
void ClockTick(WindowHandle hwnd);

// Arms the chime timer for `count` further calls, one a second, and plays
// the first call at once.
void StartChime(WindowHandle hwnd, int32_t count);

// One tick of the chime timer: the next call, or the end of the chime.
void ChimeTick(WindowHandle hwnd);

// The one sound call of the program.
void PlayCall();

// Back to the state of a freshly started process. A running program never
// needs it; tests start every case from here.
void ResetChimeClock();

}  // namespace pendrillo

#endif
