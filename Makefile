# Thin wrapper over CMake. `make check` and `make demo` install what is missing first.
BUILD      ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 20
PREFIX     ?= /usr/local
DESTDIR    ?=
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_ARGS ?=

.PHONY: all deps configure check release-check asan-check fuzz demo install bench bench-callgrind clean

all: configure
	cmake --build $(BUILD) -j $(JOBS) --target twin

deps:
	@sh scripts/install-deps

configure:
	@test -f $(BUILD)/CMakeCache.txt || cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_ARGS)

check: deps configure
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The release program as a distribution takes it: hardening-check passes, and the same sources
# built again in another folder give the same bytes.
release-check: configure
	@TWIN_RELEASE_DEPS=1 sh scripts/install-deps
	cmake --build $(BUILD) -j $(JOBS) --target twin
	JOBS=$(JOBS) sh scripts/check-release $(BUILD)

# The same tests in a build with AddressSanitizer and UndefinedBehaviorSanitizer.
asan-check: deps
	@test -f $(ASAN_BUILD)/CMakeCache.txt || cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DTWIN_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS)

# The libFuzzer targets (clang, with ASan and UBSan), each run for FUZZ_SECONDS on its corpus.
fuzz:
	@TWIN_FUZZ_DEPS=1 sh scripts/install-deps
	@test -f $(FUZZ_BUILD)/CMakeCache.txt || cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTWIN_FUZZ=ON -DTWIN_TESTS=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets
	sh scripts/run-fuzz $(FUZZ_BUILD) $(FUZZ_SECONDS)

# Runs twin on the terminal in a fresh $(BUILD)/demo, on a generated sample user base; the run
# log twin10ms.log is left there.
demo: deps configure
	cmake --build $(BUILD) -j $(JOBS) --target twin make_sample
	rm -rf $(BUILD)/demo && mkdir -p $(BUILD)/demo
	cd $(BUILD)/demo && ../make_sample && { ../twin; echo "twin ended with exit code $$?"; }
	@echo "run log: $(BUILD)/demo/twin10ms.log"

# Builds every benchmark program and runs each; they print their own figures.
bench: configure
	cmake --build $(BUILD) -j $(JOBS) --target twin benches
	@for b in $(BUILD)/bench_*; do [ -x "$$b" ] && echo "== $$b" && "$$b"; done

# Instructions per report and per record read (valgrind's callgrind), also beyond the floor
# program, and the top functions.
bench-callgrind: configure
	cmake --build $(BUILD) -j $(JOBS) --target twin make_sample twin_floor
	@sh bench/callgrind-per-report $(BUILD)

install: all
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
