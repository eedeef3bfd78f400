// The chime clock's platform operations, served by the running simulation.
#include "platform/platform.h"
#include "tests/sim/simulation.h"

namespace pendrillo {

using sim::Simulation;

// Every operation here looks up the running simulation at the moment of the call, so one made
// while none exists aborts in Current().
LocalTime ReadLocalTime() {
    return Simulation::Current().ReadLocalTime();
}

void SetCaption(WindowHandle window, const char* text) {
    Simulation::Current().SetCaption(window, text);
}

// The log entry keeps its own copy of the name, so the caller may reuse its buffer.
void PlaySoundAsync(const char* file) {
    Simulation::Current().PlaySound(file);
}

void StopSound() {
    Simulation::Current().StopSound();
}

void ArmTimer(WindowHandle window, unsigned id, unsigned period_ms) {
    Simulation::Current().ArmTimer(window, id, period_ms);
}

void StopTimer(WindowHandle window, unsigned id) {
    Simulation::Current().StopTimer(window, id);
}

}  // namespace pendrillo
