// What one clock tick costs, how long a simulated year of ticks takes, and
// whether a tick ever touches the heap. The year and the heap's figures are
// taken first and handed to Google Benchmark as context: it prints them at
// the head of its report, and its JSON (--benchmark_out) holds them beside
// the ticks' timings.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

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

std::string Formatted(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

void YearOfTicks() {
    Simulation sim(At(0, 0, 0, 100));
    sim.StartProgram();
    const uint64_t allocations_before = allocations.load();
    const auto begin = std::chrono::steady_clock::now();
    sim.RunFor(365 * kDay);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    const double ticks = 365.0 * kDay / 200;
    benchmark::AddCustomContext("simulated year: ticks of 200 ms", Formatted("%.0f", ticks));
    benchmark::AddCustomContext("simulated year: wall time (s)", Formatted("%.2f", seconds));
    benchmark::AddCustomContext("simulated year: ns a tick, simulation included",
                                Formatted("%.1f", seconds * 1e9 / ticks));
    benchmark::AddCustomContext("simulated year: sound calls", std::to_string(sim.calls().size()));
    benchmark::AddCustomContext("simulated year: heap allocations",
                                std::to_string(allocations.load() - allocations_before));
}

}  // namespace
}  // namespace pendrillo

int main(int argc, char** argv) {
    using pendrillo::AllocationsPerMillionTicks;
    using pendrillo::Formatted;
    benchmark::Initialize(&argc, argv);
    benchmark::AddCustomContext("heap allocations per tick ending at the gate",
                                Formatted("%.6f", AllocationsPerMillionTicks(false) / 1e6));
    benchmark::AddCustomContext("heap allocations per tick passing the gate",
                                Formatted("%.6f", AllocationsPerMillionTicks(true) / 1e6));
    pendrillo::YearOfTicks();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
