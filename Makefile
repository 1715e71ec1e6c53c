# Top-level commands. `make test` installs what is missing, builds everything, runs every
# test, then builds the unit tests again under AddressSanitizer and UndefinedBehaviorSanitizer
# and runs them, then builds everything under ThreadSanitizer and runs the tiers there.
# `make demo` installs what is missing, builds the cloud driver and the stand-in engine, and
# runs a short isql session with the driver in both engine modes.
JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
CMAKE_FLAGS ?=

.PHONY: all deps configure build test unit-test asan-test tsan-test demo clean bench

all: build

deps:
	@bash scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZU_WERROR=ON $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# After ctest, which gives every case a process of its own, each unit binary runs whole as one
# process, in its own order and shuffled (scripts/run-unit-once.sh).
unit-test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	bash scripts/run-unit-once.sh $(BUILD) -j $(JOBS)

asan-test: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DZU_WERROR=ON -DZU_SANITIZE=ON -DZU_BUILD_PEERS=OFF $(CMAKE_FLAGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS) -L 'unit|direct'

# The unit, direct and dm tiers under ThreadSanitizer, with the stand-in engine; the hosted
# Java VM's own frames are suppressed (scripts/tsan.supp). A report fails its test. The cases
# that run pyodbc, DBD::ODBC or isql are left out: an interpreter built without the sanitizer
# cannot load a driver built with it; so are the stand-in engine's own Java tests (engine.*),
# which hold no instrumented code and run in the plain build.
TSAN_CLIENT_CASES = Pyodbc|DbdOdbc|Isql|FastExecutemany|demo_session|^engine\.
tsan-test: deps
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZU_WERROR=ON -DZU_TSAN=ON $(CMAKE_FLAGS)
	cmake --build $(TSAN_BUILD) -j $(JOBS)
	cd $(TSAN_BUILD) && TSAN_OPTIONS="suppressions=$(CURDIR)/scripts/tsan.supp second_deadlock_stack=1" \
		ctest --output-on-failure -j $(JOBS) -L 'unit|direct|dm' -E '$(TSAN_CLIENT_CASES)'

test: unit-test asan-test tsan-test

demo: configure
	cmake --build $(BUILD) --target cloudrv cloudrvR engine_jar -j $(JOBS)
	@bash scripts/demo.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD)

# ---- the fetch benchmark (not part of `make test`)
bench: configure
	cmake --build $(BUILD) --target fetch_bench -j $(JOBS)
	$(BUILD)/bin/fetch_bench

# ---- the cloud driver against the engine's own JDBC (part of `make bench`, not of `make test`)
bench: cloud-bench
.PHONY: cloud-bench
cloud-bench: configure
	cmake --build $(BUILD) --target cloud_bench -j $(JOBS)
	$(BUILD)/bin/cloud_bench
