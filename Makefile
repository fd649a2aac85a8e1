# Every target first makes sure the Debian packages are there.
JOBS ?= $(shell nproc)
CMAKE_GEN := -G Ninja
# A compiler cache, when the machine has one, shared by every checkout of the
# tree (paths are taken relative to the checkout).
ifneq ($(shell command -v ccache),)
CMAKE_GEN += -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache
export CCACHE_BASEDIR ?= $(CURDIR)
export CCACHE_NOHASHDIR ?= 1
# The test programs compile against a precompiled header, which ccache only
# caches with these.
export CCACHE_SLOPPINESS ?= pch_defines,time_macros,include_file_mtime,include_file_ctime
endif
# The sanitizer builds use clang: it compiles the test files about twice as
# fast as gcc, and libFuzzer needs it.
SAN_CC := -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14
# A sanitizer's report needs only the line tables to name files and lines;
# full debug info makes every object a fifth larger and slower to write and
# link. (A debugger wants a tree configured by hand, with plain -g.)
SAN_CC += -DCMAKE_C_FLAGS_DEBUG=-gline-tables-only -DCMAKE_CXX_FLAGS_DEBUG=-gline-tables-only
# One tree for the tests and the fuzz targets under ASan and UBSan: the
# libraries are compiled once for both.
ASAN_CONFIG = cmake -S . -B build/asan $(CMAKE_GEN) $(SAN_CC) -DCMAKE_BUILD_TYPE=Debug \
	-DVELOTAK_SANITIZE=address,undefined -DVELOTAK_FUZZ=ON
# Tests run two per core: many of them spend much of their time waiting on
# sockets, child programs and timers, and with one per core the cores idle
# through a third of the run.
TEST_JOBS ?= $(shell echo $$(( $(JOBS) * 2 )))
FUZZ_SECONDS ?= 60
# Seconds of wall clock the CI fuzz run shares out among all targets, their
# start-ups and seed loading included.
FUZZ_CI_BUDGET ?= 260
TSAN_SUITES ?= tests_platform tests_foundation tests_imcore tests_storage tests_ovtp tests_e2e tests_app tests_screens tests_oscar tests_icq tests_flows
space := $(subst ,, )

.PHONY: all deps run test bench fuzz fuzz-ci tsan clean skin-sheet screens format format-check

all: deps
	cmake -S . -B build/release $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DVELOTAK_TESTS=OFF
	cmake --build build/release -j $(JOBS)

deps:
	@tools/install-deps

# The program with build/run/ as its folder, beside the demo network on
# loopback; LOCALNET_ARGS go to the network (e.g. --seed 7).
run: all
	tools/run-local $(LOCALNET_ARGS)

test: deps
	$(ASAN_CONFIG)
	cmake --build build/asan -j $(JOBS)
	cd build/asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
		../../tools/with-memory-tmp ctest --output-on-failure -j $(TEST_JOBS) --timeout 300

bench: deps
	cmake -S . -B build/bench $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DVELOTAK_TESTS=OFF -DVELOTAK_BENCH=ON
	cmake --build build/bench -j $(JOBS)
	@for b in build/bench/bench/bench_*; do [ -x "$$b" ] && echo "== $$b" && "$$b" || true; done

fuzz: deps
	$(ASAN_CONFIG)
	cmake --build build/asan -j $(JOBS) --target fuzzers
	tools/run-fuzzers build/asan/fuzz $(FUZZ_SECONDS)

# The short run CI does: every target from its seeds, all of them together in
# about five minutes.
fuzz-ci:
	FUZZ_BUDGET=$(FUZZ_CI_BUDGET) $(MAKE) fuzz

# The suites that run threads, under ThreadSanitizer. Every test in these
# executables runs (picked by the label each test carries), so new threading
# tests in their folders are covered.
tsan: deps
	cmake -S . -B build/tsan $(CMAKE_GEN) $(SAN_CC) -DCMAKE_BUILD_TYPE=Debug -DVELOTAK_SANITIZE=thread
	cmake --build build/tsan -j $(JOBS) --target $(TSAN_SUITES)
	cd build/tsan && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
		../../tools/with-memory-tmp ctest --output-on-failure -j $(TEST_JOBS) --timeout 300 -L '^($(subst $(space),|,$(TSAN_SUITES)))$$'

# A contact sheet of every skin image, both scales and both schemes, for review.
skin-sheet: deps
	cmake -S . -B build/release $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DVELOTAK_TESTS=OFF
	cmake --build build/release -j $(JOBS) --target skin-sheet
	@echo "contact sheet: build/release/skin-sheet.png"

# Every screen of the program, both sizes and both colour schemes, written to
# build/screens/ with an index.html to look at them (nothing is compared).
SCREENS_DIR ?= $(CURDIR)/build/screens
screens: deps
	$(ASAN_CONFIG)
	cmake --build build/asan -j $(JOBS) --target tests_screens
	rm -f $(SCREENS_DIR)/*.png $(SCREENS_DIR)/index.html
	# One run per screen size: a process measures its screen once.
	for size in 240x320 480x640; do \
		VELOTAK_SOURCE_DIR=$(CURDIR) VELOTAK_SCREENS_DIR=$(SCREENS_DIR) build/asan/tests/tests_screens \
			--gtest_filter="*$$size/Gallery.*" || exit 1; \
	done
	@echo "screens: $(SCREENS_DIR)/index.html"

# One style across the tree: `make format` rewrites, `make format-check` (CI)
# fails on the first file that differs from it.
FORMAT_FILES = git ls-files '*.cpp' '*.h'
format: deps
	$(FORMAT_FILES) | xargs clang-format -i

format-check: deps
	$(FORMAT_FILES) | xargs clang-format --dry-run --Werror

clean:
	rm -rf build
