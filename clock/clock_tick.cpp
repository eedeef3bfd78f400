// The caption clock and the quarter-hour checks.
#include <cstring>

#include "clock/chime_clock.h"

namespace pendrillo {

time zeit;
int32_t sek_alt;  // 0 at start: counts as if second 0 had been shown
char fenstertitel[100];

namespace {

// One latch per quarter. A set latch means that quarter has chimed and no
// other quarter has chimed since.
int32_t viertel;      // quarter past
int32_t halb;         // half past
int32_t dreiviertel;  // quarter to
int32_t ganz;         // full hour

// The hour in which the last chime began. With the latches it tells a
// clock set back into the minute that has just chimed (same quarter, same
// hour: stay silent) from the same quarter met again an hour or more later.
int32_t schlag_stunde;

struct Quarter {
    uint8_t minute;
    int32_t* latch;
    int32_t further_calls;  // calls after the first: 1, 2, 3 or 4 in all
};

// In the order of the checks.
const Quarter kQuarters[] = {
    {15, &viertel, 0},
    {30, &halb, 1},
    {45, &dreiviertel, 2},
    {0, &ganz, 3},
};

const char kCaptionPrefix[] = "Aktuelle Uhrzeit: ";

char* PutTwoDigits(char* out, unsigned value) {
    out[0] = static_cast<char>('0' + value / 10);
    out[1] = static_cast<char>('0' + value % 10);
    return out + 2;
}

// "Aktuelle Uhrzeit: HH:MM:SS", 24-hour clock, two digits each.
void FormatCaption(char* out, const time& t) {
    std::memcpy(out, kCaptionPrefix, sizeof kCaptionPrefix - 1);
    out += sizeof kCaptionPrefix - 1;
    out = PutTwoDigits(out, t.ti_hour);
    *out++ = ':';
    out = PutTwoDigits(out, t.ti_min);
    *out++ = ':';
    out = PutTwoDigits(out, t.ti_sec);
    *out = '\0';
}

bool QuarterIsDue(const Quarter& q, const time& t) {
    return t.ti_min == q.minute && (*q.latch == 0 || t.ti_hour != schlag_stunde);
}

// The quarter that chimes now is the only one whose chime is the latest.
void MarkChimed(const Quarter& q, const time& t) {
    viertel = halb = dreiviertel = ganz = 0;
    *q.latch = 1;
    schlag_stunde = t.ti_hour;
}

}  // namespace

void gettime(time* t) {
    const LocalTime now = ReadLocalTime();
    t->ti_hour = static_cast<uint8_t>(now.hour);
    t->ti_min = static_cast<uint8_t>(now.minute);
    t->ti_sec = static_cast<uint8_t>(now.second);
    t->ti_hund = static_cast<uint8_t>(now.millisecond / 10);
}

void ClockTick(WindowHandle hwnd) {
    gettime(&zeit);
    // Four samples in five fall in the second already shown. Only the
    // second is compared, so a sample after a pause of whole minutes waits
    // for the next change of the second.
    if (zeit.ti_sec == sek_alt)
        return;
    sek_alt = zeit.ti_sec;
    FormatCaption(fenstertitel, zeit);
    SetCaption(hwnd, fenstertitel);
    for (const Quarter& q : kQuarters) {
        if (QuarterIsDue(q, zeit)) {
            MarkChimed(q, zeit);
            StartChime(hwnd, q.further_calls);
        }
    }
}

void ResetClockTick() {
    zeit = time{};
    sek_alt = 0;
    std::memset(fenstertitel, 0, sizeof fenstertitel);
    viertel = halb = dreiviertel = ganz = 0;
    schlag_stunde = 0;
}

}  // namespace pendrillo
