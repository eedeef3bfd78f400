// A simulated machine for the chime clock: a wall clock that can be set and
// jumped, the main window's periodic timers, and a sound device that records
// every call. It stands in for the Windows platform in the native build.
#ifndef PENDRILLO_TESTS_SIM_SIMULATION_H
#define PENDRILLO_TESTS_SIM_SIMULATION_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "clock/chime_clock.h"
#include "platform/platform.h"

namespace pendrillo::sim {

// Local wall-clock time in milliseconds since 1970-01-01 00:00 local time.
using WallMs = int64_t;

constexpr int64_t kSecond = 1000;
constexpr int64_t kMinute = 60 * kSecond;
constexpr int64_t kHour = 60 * kMinute;
constexpr int64_t kDay = 24 * kHour;

struct Civil {
    int year, month, day, hour, minute, second, millisecond;
};

WallMs ToWall(const Civil& c);
Civil ToCivil(WallMs t);
// Shorthand for a time on an arbitrary fixed day (2026-03-02).
WallMs At(int hour, int minute, int second, int millisecond = 0);
std::string Format(WallMs t);  // "YYYY-MM-DD HH:MM:SS.mmm"

// The wall clock: one method to read it.
class Clock {
public:
    virtual ~Clock() = default;
    virtual WallMs Now() const = 0;
};

// A wall clock that moves only when told to.
class SimpleTestClock : public Clock {
public:
    WallMs Now() const override { return now_; }
    void SetNow(WallMs t) { now_ = t; }
    void Advance(int64_t ms) { now_ += ms; }

private:
    WallMs now_ = 0;
};

struct SoundCall {
    int64_t mono;  // machine time of the call, in ms
    WallMs wall;   // what the wall clock read then
    std::string file;
};

struct TimerEvent {
    enum Kind { kArmed, kStopped } kind;
    unsigned id;
    int64_t mono;
};

// The simulated machine. One exists at a time; the platform operations of
// the chime clock reach it through Current(). Creating one also resets the
// chime clock, so each test starts as a freshly started program.
class Simulation {
public:
    explicit Simulation(WallMs wall_at_start);
    ~Simulation();
    Simulation(const Simulation&) = delete;
    Simulation& operator=(const Simulation&) = delete;

    static Simulation& Current();

    // The full name of the sound, as the shell hands it to the clock at
    // start-up.
    static constexpr char kSoundPath[] = "C:\\Zeit\\Pendrillo\\trellum.wav";

    // What the window procedure does, through the clock's own entry points:
    // start-up (the clock timer is armed on the main window), the Test Sound
    // command, a close request, and a timer message that someone posted to
    // a window of the program.
    void StartProgram();
    void TestSound();
    void Close();
    void PostTimer(WindowHandle window, unsigned id);

    // Lets machine time pass with the message loop running: timers fire at
    // their periods and their messages reach the chime clock as the window
    // procedure hands them on. The wall clock moves with machine time.
    void RunFor(int64_t ms);
    void RunUntilMono(int64_t mono);
    void RunUntilWall(WallMs wall);  // in running time, no jump
    // Time passes with no message dispatched. A timer that fell due
    // meanwhile, once or many times, gives one message as soon as the loop
    // runs again, and its next at its next due time, which stays on the grid
    // of periods counted from its arming: Wine's server moves a timer on in
    // whole periods from its last due time, and Windows restarts a timer's
    // countdown at each expiry, not when its message is taken.
    //
    // It is a busy thread, exactly. It is also a sleep of the system where
    // timers count machine time through the sleep, as Windows' tick count
    // does. Where they do not (Wine's server counts its timers by Linux's
    // monotonic clock, which stands still while the machine is suspended),
    // a sleep leaves the timers' grid where it was and moves the wall clock
    // alone, which is wall_clock().Advance.
    void Stall(int64_t ms);

    // Each sound call from now on holds the thread this long before it
    // returns, as a call that waits for a sound still playing to stop does
    // (under Wine, a few ms to about 50 ms). The call is logged as it is
    // entered; timers that fall due meanwhile are taken after it.
    void SetSoundCallBlocks(int64_t ms) { sound_call_blocks_ = ms; }

    SimpleTestClock& wall_clock() { return wall_; }
    int64_t mono() const { return mono_; }
    WindowHandle window() const { return window_; }
    // The program's other window, which carries no timers.
    WindowHandle hidden_window() const { return hidden_window_; }
    bool TimerArmed(unsigned id) const { return timers_[id].armed; }

    const std::vector<SoundCall>& calls() const { return calls_; }
    // How often the sound still playing was stopped.
    unsigned sound_stops() const { return sound_stops_; }
    const std::vector<TimerEvent>& timer_events() const { return timer_events_; }
    const std::string& caption() const { return caption_; }
    // Every caption written, with the machine time; kept only when asked,
    // since a long run writes millions.
    void KeepCaptions() { keep_captions_ = true; }
    const std::vector<std::pair<int64_t, std::string>>& captions() const { return captions_; }
    uint64_t caption_writes() const { return caption_writes_; }

    // Called with the wall time of every clock-timer tick, before the clock
    // samples it; lets a test follow the clock with a model of its own.
    std::function<void(WallMs)> on_clock_tick;

    // Platform side, called by the fake operations.
    LocalTime ReadLocalTime() const;
    void SetCaption(WindowHandle window, const char* text);
    void PlaySound(const char* file);
    void StopSound();
    void ArmTimer(WindowHandle window, unsigned id, unsigned period_ms);
    void StopTimer(WindowHandle window, unsigned id);

private:
    struct Timer {
        bool armed;
        int64_t period;
        int64_t due;
    };
    Timer& TimerById(unsigned id);
    void MoveToNextDue(Timer& timer) const;
    void Fire(unsigned id);

    SimpleTestClock wall_;
    int64_t mono_ = 0;
    int window_storage_[2] = {};
    WindowHandle window_ = &window_storage_[0];
    WindowHandle hidden_window_ = &window_storage_[1];
    Timer timers_[ID_TIMER_CHIME + 1] = {};  // by identifier
    std::vector<SoundCall> calls_;
    unsigned sound_stops_ = 0;
    int64_t sound_call_blocks_ = 0;
    std::vector<TimerEvent> timer_events_;
    std::string caption_;
    bool keep_captions_ = false;
    std::vector<std::pair<int64_t, std::string>> captions_;
    uint64_t caption_writes_ = 0;
};

}  // namespace pendrillo::sim

#endif
