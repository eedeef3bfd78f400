// The chime clock: the caption that shows the local time to the second, and
// the quarter-hour chimes of one to four calls, one second apart.
//
// All of its state is static storage, zero when the process starts. The
// window procedure drives it: ClockTick for every clock-timer message,
// ChimeTick for every chime-timer message.
#ifndef PENDRILLO_CLOCK_CHIME_CLOCK_H
#define PENDRILLO_CLOCK_CHIME_CLOCK_H

#include <cstdint>

#include "platform/platform.h"

namespace pendrillo {

// Timer identifiers on the main window, and their periods.
enum : unsigned { ID_TIMER_CLOCK = 1, ID_TIMER_CHIME = 2 };
enum : unsigned { CLOCK_PERIOD_MS = 200, CHIME_PERIOD_MS = 1000 };

// The sound of one call; played by bare name so that the platform's search
// for sound files (the current directory first) finds it.
extern const char kSoundFile[];

// Time of day; the minute comes before the hour.
struct time {
    uint8_t ti_min;
    uint8_t ti_hour;
    uint8_t ti_hund;  // hundredths of a second
    uint8_t ti_sec;
};

// Reads the local time once; the date is dropped.
void gettime(time* t);

extern time zeit;              // the latest sample
extern int32_t sek_alt;        // second of the caption written last
extern char fenstertitel[100]; // the caption written last

// One sample of the clock: rewrites the caption when the second has changed
// and starts the chime of a quarter hour that has just begun.
void ClockTick(WindowHandle hwnd);

// Plays the first call of a chime at once and arms the chime timer for
// `count` further calls, one a second.
void StartChime(WindowHandle hwnd, int32_t count);

// One tick of the chime timer: the next call, or the end of the chime.
void ChimeTick(WindowHandle hwnd);

// The one sound call of the program, also made by the Test Sound command.
void PlayCall();

// Back to the state of a freshly started process. A running program never
// needs it; tests start every case from here.
void ResetClockTick();
void ResetChimeSequencer();

}  // namespace pendrillo

#endif
