#include "tests/sim/simulation.h"

#include <cstdio>
#include <cstdlib>

namespace pendrillo::sim {

namespace {

Simulation* current = nullptr;

// The simulation's own sanity checks hold in every build type.
void Require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "simulation misused: %s\n", what);
        std::abort();
    }
}

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's method).
int64_t DaysFromCivil(int y, int m, int d) {
    // Years here start in March, which puts the leap day last. For 2026-03-02, era is 5, yoe 26,
    // doy 1 and doe 9497, giving day 20514.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int* y, int* m, int* d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    // Takes the leap days out before dividing. On the era's last day, doe 146096, this gives
    // 145999 / 365 = 399; without the final term it would be 400.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    *y = static_cast<int>(yoe + era * 400 + (*m <= 2));
}

int64_t FloorDiv(int64_t a, int64_t b) {
    // Division truncates towards zero, so a negative inexact quotient is lowered by one: -1 ms
    // falls on day -1, which ToCivil reads as 23:59:59.999.
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

}  // namespace

WallMs ToWall(const Civil& c) {
    return DaysFromCivil(c.year, c.month, c.day) * kDay + c.hour * kHour + c.minute * kMinute +
           c.second * kSecond + c.millisecond;
}

Civil ToCivil(WallMs t) {
    const int64_t days = FloorDiv(t, kDay);
    int64_t rest = t - days * kDay;
    Civil c{};
    CivilFromDays(days, &c.year, &c.month, &c.day);
    c.hour = static_cast<int>(rest / kHour);
    rest %= kHour;
    c.minute = static_cast<int>(rest / kMinute);
    rest %= kMinute;
    c.second = static_cast<int>(rest / kSecond);
    c.millisecond = static_cast<int>(rest % kSecond);
    return c;
}

WallMs At(int hour, int minute, int second, int millisecond) {
    return ToWall({2026, 3, 2, hour, minute, second, millisecond});
}

std::string Format(WallMs t) {
    const Civil c = ToCivil(t);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", c.year, c.month, c.day,
                  c.hour, c.minute, c.second, c.millisecond);
    return text;
}

Simulation::Simulation(WallMs wall_at_start) {
    Require(current == nullptr, "one simulation at a time");
    // Set before ResetChimeClock(), so a platform call made during the reset would find this
    // simulation.
    current = this;
    wall_.SetNow(wall_at_start);
    // Room for a year of chimes, so that the call log does not touch the
    // heap while the clock runs.
    calls_.reserve(1 << 17);
    timer_events_.reserve(1 << 17);
    caption_.reserve(sizeof uhr.fenstertitel);
    ResetChimeClock();
}

Simulation::~Simulation() {
    current = nullptr;
}

Simulation& Simulation::Current() {
    Require(current != nullptr, "no simulation running");
    return *current;
}

void Simulation::StartProgram() {
    StartClock(window_, kSoundPath);
}

void Simulation::TestSound() {
    // Without the qualifier this would call itself.
    pendrillo::TestSound();
}

void Simulation::Close() {
    StopClock(window_);
}

void Simulation::PostTimer(WindowHandle window, unsigned id) {
    // Bypasses Fire, so on_clock_tick is not called and no due time is moved on.
    OnTimer(window, id);
}

void Simulation::RunFor(int64_t ms) {
    RunUntilMono(mono_ + ms);
}

void Simulation::RunUntilWall(WallMs wall) {
    // The distance is fixed here; setting the wall clock during the run does not change how long
    // it lasts.
    RunFor(wall - wall_.Now());
}

void Simulation::RunUntilMono(int64_t end) {
    for (;;) {
        // The timer that fell due first; at a tie the lower identifier goes
        // first.
        unsigned next_id = 0;
        int64_t next_due = end + 1;
        for (unsigned id = 0; id <= ID_TIMER_CHIME; ++id) {
            if (timers_[id].armed && timers_[id].due < next_due) {
                next_due = timers_[id].due;
                next_id = id;
            }
        }
        if (next_due > end)
            break;
        // A timer that fell due during a stall is taken at once.
        const int64_t taken = next_due > mono_ ? next_due : mono_;
        wall_.Advance(taken - mono_);
        mono_ = taken;
        MoveToNextDue(timers_[next_id]);
        Fire(next_id);
    }
    // A sound call that blocked may have carried the thread past the end.
    if (end > mono_) {
        wall_.Advance(end - mono_);
        mono_ = end;
    }
}

// As the platform does: a timer's due times keep the grid of periods
// counted from its arming, whenever its message was taken, and the periods
// that passed while it waited fold into the one message.
void Simulation::MoveToNextDue(Timer& timer) const {
    timer.due += ((mono_ - timer.due) / timer.period + 1) * timer.period;
}

void Simulation::Stall(int64_t ms) {
    mono_ += ms;
    wall_.Advance(ms);
}

// A timer message reaches the window procedure, which hands it on.
void Simulation::Fire(unsigned id) {
    if (id == ID_TIMER_CLOCK && on_clock_tick)
        on_clock_tick(wall_.Now());
    OnTimer(window_, id);
}

Simulation::Timer& Simulation::TimerById(unsigned id) {
    Require(id >= ID_TIMER_CLOCK && id <= ID_TIMER_CHIME, "the clock has two timers");
    return timers_[id];
}

LocalTime Simulation::ReadLocalTime() const {
    const Civil c = ToCivil(wall_.Now());
    return LocalTime{static_cast<unsigned>(c.hour), static_cast<unsigned>(c.minute),
                     static_cast<unsigned>(c.second), static_cast<unsigned>(c.millisecond)};
}

void Simulation::SetCaption(WindowHandle window, const char* text) {
    Require(window == window_, "the clock has one window");
    caption_ = text;
    ++caption_writes_;
    if (keep_captions_)
        captions_.emplace_back(mono_, caption_);
}

void Simulation::PlaySound(const char* file) {
    calls_.push_back(SoundCall{mono_, wall_.Now(), file});
    Stall(sound_call_blocks_);
}

void Simulation::StopSound() {
    ++sound_stops_;
}

void Simulation::ArmTimer(WindowHandle window, unsigned id, unsigned period_ms) {
    Require(window == window_, "the clock has one window");
    // Arming a timer that already runs replaces its entry, so the period starts again from now.
    TimerById(id) = Timer{true, period_ms, mono_ + period_ms};
    timer_events_.push_back(TimerEvent{TimerEvent::kArmed, id, mono_});
}

void Simulation::StopTimer(WindowHandle window, unsigned id) {
    Require(window == window_, "the clock has one window");
    // Stopping a timer that is not armed changes nothing here but is still logged.
    TimerById(id).armed = false;
    timer_events_.push_back(TimerEvent{TimerEvent::kStopped, id, mono_});
}

}  // namespace pendrillo::sim
