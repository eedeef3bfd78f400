// What one clock tick costs, how long a simulated year of ticks takes, and
// whether a tick ever touches the heap.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>

#include <benchmark/benchmark.h>

#include "clock/chime_clock.h"
#include "tests/sim/simulation.h"

// Every allocation in the process is counted: operator new directly, and
// malloc through the linker's --wrap. The replacement operators pair malloc
// with free on purpose.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
static std::atomic<uint64_t> allocations{0};

extern "C" void* __real_malloc(size_t size);
extern "C" void* __wrap_malloc(size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __real_malloc(size);
}
void* operator new(size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, size_t) noexcept {
    std::free(p);
}

namespace pendrillo {
namespace {

using sim::At;
using sim::kDay;
using sim::kSecond;
using sim::Simulation;

// Every sample in the second already shown: the tick ends at the gate.
void BM_ClockTickEndingAtTheGate(benchmark::State& state) {
    Simulation sim(At(10, 20, 5, 100));
    ClockTick(sim.window());
    for (auto _ : state)
        ClockTick(sim.window());
}
BENCHMARK(BM_ClockTickEndingAtTheGate);

// Every sample in a new second: caption formatted and written, quarter checks.
void BM_ClockTickPassingTheGate(benchmark::State& state) {
    Simulation sim(At(10, 20, 5, 100));
    for (auto _ : state) {
        sim.wall_clock().Advance(kSecond);
        ClockTick(sim.window());
    }
}
BENCHMARK(BM_ClockTickPassingTheGate);

uint64_t AllocationsPerMillionTicks(bool passing_the_gate) {
    Simulation sim(At(10, 20, 5, 100));
    ClockTick(sim.window());  // the fake's caption buffer grows once here
    const uint64_t before = allocations.load();
    for (int i = 0; i < 1000000; ++i) {
        if (passing_the_gate)  // a new second each time, never a quarter minute
            sim.wall_clock().SetNow(At(10, 20, i % 60, 100));
        ClockTick(sim.window());
    }
    return allocations.load() - before;
}

void YearOfTicks() {
    Simulation sim(At(0, 0, 0, 100));
    sim.StartProgram();
    const uint64_t allocations_before = allocations.load();
    const auto begin = std::chrono::steady_clock::now();
    sim.RunFor(365 * kDay);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    const uint64_t year_allocations = allocations.load() - allocations_before;
    std::printf(
        "one simulated year of 200 ms ticks: %llu ticks in %.2f s of wall time "
        "(%.1f ns a tick, simulation included), %zu sound calls, "
        "%llu heap allocations\n",
        static_cast<unsigned long long>(365 * kDay / 200), seconds,
        seconds * 1e9 / (365.0 * kDay / 200), sim.calls().size(),
        static_cast<unsigned long long>(year_allocations));
}

}  // namespace
}  // namespace pendrillo

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("heap allocations per tick ending at the gate: %.6f\n",
                pendrillo::AllocationsPerMillionTicks(false) / 1e6);
    std::printf("heap allocations per tick passing the gate:   %.6f\n",
                pendrillo::AllocationsPerMillionTicks(true) / 1e6);
    pendrillo::YearOfTicks();
    return 0;
}
