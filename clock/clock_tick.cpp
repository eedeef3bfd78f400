// The caption clock and the quarter-hour checks.
#include <cstring>

#include "clock/chime_clock.h"

namespace pendrillo {

constinit ClockState uhr;

namespace {

struct Quarter {
    uint8_t minute;
    int32_t ClockState::*latch;
    int32_t further_calls;  // calls after the first: 1, 2, 3 or 4 in all
};

// In the order of the checks.
const Quarter kQuarters[] = {
    {15, &ClockState::viertel, 0},
    {30, &ClockState::halb, 1},
    {45, &ClockState::dreiviertel, 2},
    {0, &ClockState::ganz, 3},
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

// A quarter is due in its minute unless it is the one that chimed last, in
// the same hour: that is a clock set back into the minute that has just
// chimed, and it stays silent. The same quarter in another hour chimes.
// The sample carries no date, so the same quarter of the same hour met again
// a whole number of days later (a suspend, or the clock set forward, of about
// a day) looks exactly like that and stays silent once; the next quarter
// chimes as usual.
bool QuarterIsDue(const Quarter& q, const time& t) {
    return t.ti_min == q.minute && (uhr.*q.latch == 0 || t.ti_hour != uhr.schlag_stunde);
}

// The quarter that chimes now is the only one whose chime is the latest.
void MarkChimed(const Quarter& q, const time& t) {
    uhr.viertel = uhr.halb = uhr.dreiviertel = uhr.ganz = 0;
    uhr.*q.latch = 1;
    uhr.schlag_stunde = t.ti_hour;
}

int32_t SecondOfDay(const time& t) {
    return t.ti_hour * 3600 + t.ti_min * 60 + t.ti_sec;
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
    gettime(&uhr.zeit);
    // Four samples in five fall in the second already shown. The whole time
    // of day is compared, not the second alone: after a pause of whole
    // minutes (a host that held the clock up, a clock set forward) the
    // sample shows the same second of another minute, and waiting for the
    // next second would show a minute-old caption meanwhile and could let
    // a quarter's minute pass unchimed.
    const int32_t shown = SecondOfDay(uhr.zeit);
    if (shown == uhr.sek_alt)
        return;
    uhr.sek_alt = shown;
    FormatCaption(uhr.fenstertitel, uhr.zeit);
    SetCaption(hwnd, uhr.fenstertitel);
    for (const Quarter& q : kQuarters) {
        if (QuarterIsDue(q, uhr.zeit)) {
            MarkChimed(q, uhr.zeit);
            StartChime(hwnd, q.further_calls);
        }
    }
}

void ResetChimeClock() {
    uhr = ClockState{};
}

}  // namespace pendrillo
