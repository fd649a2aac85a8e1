# Every target first makes sure the Debian packages are there.
JOBS ?= $(shell nproc)
CMAKE_GEN := -G Ninja
FUZZ_SECONDS ?= 60

.PHONY: all deps test bench fuzz fuzz-ci tsan clean skin-sheet

all: deps
	cmake -S . -B build/release $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DVELOTAK_TESTS=OFF
	cmake --build build/release -j $(JOBS)

deps:
	@tools/install-deps

test: deps
	cmake -S . -B build/asan $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DVELOTAK_SANITIZE=address,undefined
	cmake --build build/asan -j $(JOBS)
	cd build/asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
		ctest --output-on-failure -j $(JOBS) --timeout 300

bench: deps
	cmake -S . -B build/bench $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DVELOTAK_TESTS=OFF -DVELOTAK_BENCH=ON
	cmake --build build/bench -j $(JOBS)
	@for b in build/bench/bench/bench_*; do [ -x "$$b" ] && echo "== $$b" && "$$b" || true; done

fuzz: deps
	cmake -S . -B build/fuzz $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELOTAK_TESTS=OFF -DVELOTAK_FUZZ=ON \
		-DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14
	cmake --build build/fuzz -j $(JOBS)
	tools/run-fuzzers build/fuzz/fuzz $(FUZZ_SECONDS)

# The short run CI does: every target for a few seconds from its seeds.
fuzz-ci:
	$(MAKE) fuzz FUZZ_SECONDS=10

# A contact sheet of every skin image, both scales and both schemes, for review.
skin-sheet: deps
	cmake -S . -B build/release $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DVELOTAK_TESTS=OFF
	cmake --build build/release -j $(JOBS) --target skin-sheet
	@echo "contact sheet: build/release/skin-sheet.png"

clean:
	rm -rf build
