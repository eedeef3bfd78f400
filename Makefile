# The front door. `make run` starts the clock, `make test` runs every test
# level; both install what is missing and build first.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: setup build check-settings run test bench bench-program soak reliability stress-run dist clean

setup:
	@bash scripts/setup.sh

# A checkout's path, and BUILD, may hold spaces and quotes. So no target or
# prerequisite names a path, and recipes take paths from the environment,
# which make exports and no shell splits ("$$BUILD"). Configuring comes
# once, where the build folder has no cache yet (scripts/build.py). make
# run's build is quiet, for its terminal shows make run's own lines alone:
# a line where there is work, the build's output where it fails. (A
# target's variable holds for what it depends on.)
export BUILD
run: build_options = --quiet
build: setup
	@/usr/bin/python3 -m scripts.build $(build_options) "$$BUILD" $(JOBS)

# A PENDRILLO_* variable of the environment that is no setting gets a line
# that names the nearest setting, before the build (pendrillo/environment.py);
# the command goes on.
check-settings: setup
	@/usr/bin/python3 -m pendrillo.environment $(firstword $(MAKECMDGOALS))

# Every Python command runs as a module from the checkout's root, where
# Python finds the packages beside it (pendrillo/, wineworld/, bench/).
run: check-settings build
	@/usr/bin/python3 -m pendrillo "$$BUILD"

# First one line on which Wine this host gets and what it tests (CTest
# shows a test's own output only when it fails). Two tests a CPU: most of
# a test under Wine waits on the clock's real time (its quarter, a call a
# second after the one before). At one a CPU a fresh clone's tests kept
# 29 % of the CPUs busy on average, at two 42 %, and took 53 s, not 73 s.
test: check-settings build
	@/usr/bin/python3 -m wineworld kind
	ctest --test-dir "$$BUILD" --output-on-failure -j $$((2 * $(JOBS)))

.PHONY: format
# The C++ rewritten in the house's style (.clang-format), as the test
# lint.format wants it.
format: setup
	@/usr/bin/python3 -m scripts.lint format

# Google Benchmark's own JSON of the run goes to $(BUILD)/bench/ too.
bench: build
	@mkdir -p "$$BUILD/bench"
	"$$BUILD/clock_bench" --benchmark_out="$$BUILD/bench/clock_bench.json" --benchmark_out_format=json

# The long runs write a results file, and render it, under $(BUILD)/, so
# that a run leaves the checkout clean; DOCS=1 refreshes the published ones
# in docs/ instead (docs/benchmarks.md gives the commands that render a
# results file again and compare two). Debian's Python, for its
# matplotlib; both drive the program through the clock's steps
# (pendrillo/clock.py) in a Wine world of their own (wineworld/). PIECES=1
# adds a floor per piece of the design floor to the program benchmark.
DOCS ?=
docs_option = $(if $(filter 1,$(DOCS)),--docs)
PIECES ?=

# SECONDS=, ROUNDS=, LAG_STARTS= and START_UPS= give the program benchmark
# those settings of the script's (whose --help says each and its default),
# for a short run: docs/benchmarks.md gives one.
SECONDS ?=
ROUNDS ?=
LAG_STARTS ?=
START_UPS ?=
bench_program_options = $(if $(SECONDS),--seconds '$(SECONDS)') $(if $(ROUNDS),--rounds '$(ROUNDS)') \
  $(if $(LAG_STARTS),--lag-starts '$(LAG_STARTS)') $(if $(START_UPS),--start-ups '$(START_UPS)') \
  $(if $(filter 1,$(PIECES)),--pieces) $(docs_option)
bench-program: check-settings build
	/usr/bin/python3 -m bench.program_bench "$$BUILD" $(bench_program_options)

# An hour of the real program under Wine, measured (SOAK_MINUTES= shortens it).
SOAK_MINUTES ?= 60
soak: check-settings build
	/usr/bin/python3 -m bench.soak "$$BUILD" --minutes $(SOAK_MINUTES) $(docs_option)

# The full-size reliability runs: the simulated year, 50 racing starts, a
# storm of 20000 stray messages, a minute's stall across the full hour, and
# make run ended by Ctrl-C twice, 36 rounds (STRESS_ROUNDS=).
STRESS_ROUNDS ?= 36
reliability: build
	PENDRILLO_RACE_ROUNDS=50 PENDRILLO_STORM_MESSAGES=20000 PENDRILLO_STRESS_ROUNDS=$(STRESS_ROUNDS) \
	  ctest --test-dir "$$BUILD" -C stress --output-on-failure -V \
	  -R 'TroubledClock|wine\.|e2e\.test_reliability|e2e\.test_sound\.StalledThroughAMinute|terminal\.make_run_stress'

# make run ended by Ctrl-C twice, round after round, alone.
stress-run: build
	PENDRILLO_STRESS_ROUNDS=$(STRESS_ROUNDS) \
	  ctest --test-dir "$$BUILD" -C stress --output-on-failure -V -R 'terminal\.make_run_stress'


# The release for Windows users in dist/: the zip, the installer and their
# SHA256SUMS, packed from the build's program, the one make test tests. It
# runs no test itself: run make test first.
dist: build
	bash packaging/make_dist.sh "$$BUILD" dist

clean:
	rm -rf "$$BUILD"
